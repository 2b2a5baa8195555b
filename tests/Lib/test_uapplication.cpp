/*
 * Tests the start-up order of uapplication::Init: a waiting Update.new first replaces the Update
 * program, then the settings file is opened and logging starts. Each test works in a TTempAppDir
 * and writes the files it needs. It then checks the result text, the IniFile and LogFileCreated
 * globals, and the exact folder listing, which would show any leftover temporary file. A failed
 * updater install, or a missing settings file, stops Init before the later steps.
 */
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uUpdateApplication.h"
#include "Lib/uapplication.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Lists every entry, hidden ones included, in name order, so a leftover file of any kind shows up
// in the comparisons.
QStringList Entries(const TTempAppDir &App)
{
    return QDir(App.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Masking the file permissions with this set checks that the installed updater is executable by
// owner, group and others.
constexpr QFile::Permissions ExecuteAll = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

TEST(ApplicationInit, InstallsTheWaitingUpdaterThenStartsSettingsAndLog)
{
    TTempAppDir App;
    ASSERT_TRUE(App.WriteFile("Update", "old updater"));
    ASSERT_TRUE(App.WriteFile("Update.new", "new updater"));
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Logging]\nLogLevel=1\n")));

    EXPECT_EQ(uapplication::Init(), QStringLiteral("Ok"));

    EXPECT_EQ(App.ReadFile("Update"), QByteArray("new updater"));
    EXPECT_EQ(QFileInfo(App.FilePath("Update")).permissions() & ExecuteAll, ExecuteAll);
    EXPECT_FALSE(QFileInfo::exists(App.FilePath("Update.new")));
    EXPECT_NE(IniFile, nullptr);
    EXPECT_TRUE(LogFileCreated);
    const QStringList Logs = App.LogFiles();
    ASSERT_EQ(Logs.size(), 1);
    // Only the settings file, the installed updater and one log file may remain. Sorting matches
    // the Name order that Entries uses.
    QStringList Expected{"Tarnivo.ini", "Update", Logs[0]};
    Expected.sort();
    EXPECT_EQ(Entries(App), Expected) << "a temporary file was left";
    const QStringList Lines = TTempAppDir::CurrentLogText().split(QLatin1Char('\n'));
    // The second log line must carry level 01 and the start message.
    ASSERT_GE(Lines.size(), 2);
    EXPECT_TRUE(Lines[1].contains(QStringLiteral("01")) && Lines[1].contains(QStringLiteral("Application Started")))
        << Lines[1].toStdString();
}

TEST(ApplicationInit, UpdaterIsInstalledBeforeTheSettingsFileIsLookedFor)
{
    TTempAppDir App;
    ASSERT_TRUE(App.WriteFile("Update.new", "new updater"));

    // Init reports the missing settings file by its full path, yet Update has already been
    // replaced, so the updater step runs first. No settings are loaded and no log is set up.
    EXPECT_EQ(uapplication::Init(),
              QStringLiteral("Файл настроек приложения ") + App.IniPath() + QStringLiteral(" не найден"));

    EXPECT_EQ(App.ReadFile("Update"), QByteArray("new updater"));
    EXPECT_EQ(IniFile, nullptr);
    EXPECT_FALSE(LogFileCreated);
    EXPECT_TRUE(App.LogFiles().isEmpty());
}

TEST(ApplicationInit, FailingUpdaterInstallationStopsBeforeTheSettings)
{
    TTempAppDir App;
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Logging]\nLogLevel=1\n")));
    ASSERT_TRUE(App.WriteFile("Update.new", "new updater"));
    // An "Update" that cannot be replaced: a folder with something in it.
    ASSERT_TRUE(QDir(App.Path()).mkpath("Update/inside"));

    const QString Result = uapplication::Init();

    // The failure text begins with the UpdateUpdater prefix and the target path. Update.new stays
    // unchanged, and Init stops before settings and logging.
    EXPECT_TRUE(Result.startsWith(QStringLiteral("UpdateUpdater: Cannot replace ") + App.FilePath("Update")))
        << Result.toStdString();
    EXPECT_EQ(IniFile, nullptr);
    EXPECT_TRUE(App.LogFiles().isEmpty());
    EXPECT_EQ(App.ReadFile("Update.new"), QByteArray("new updater"));
    EXPECT_EQ(Entries(App), (QStringList{"Tarnivo.ini", "Update", "Update.new"})) << "a temporary file was left";
}

TEST(ApplicationInit, WithoutAWaitingUpdaterNothingIsTouched)
{
    TTempAppDir App;
    ASSERT_TRUE(App.WriteFile("Update", "old updater"));
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Logging]\nLogLevel=0\n")));

    // With no Update.new, HasUpdateForUpdater is false and Init leaves Update alone. Log level 0
    // still sets LogFileCreated, although no file is written.
    EXPECT_FALSE(uUpdateApplication::HasUpdateForUpdater());
    EXPECT_EQ(uapplication::Init(), QStringLiteral("Ok"));

    EXPECT_EQ(App.ReadFile("Update"), QByteArray("old updater"));
    EXPECT_EQ(Entries(App), (QStringList{"Tarnivo.ini", "Update"})) << "log level 0 writes no log file";
    EXPECT_TRUE(LogFileCreated);
}

TEST(ApplicationInit, UpdaterInstallationWithoutTheFileReportsIt)
{
    TTempAppDir App;
    // Called directly with no Update.new, UpdateUpdater reports the missing path and creates
    // nothing.
    EXPECT_EQ(uUpdateApplication::UpdateUpdater(),
              QStringLiteral("UpdateUpdater: File ") + App.FilePath("Update.new") + QStringLiteral(" not found"));
    EXPECT_TRUE(Entries(App).isEmpty());
}
