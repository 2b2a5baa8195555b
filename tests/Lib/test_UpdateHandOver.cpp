// The whole update, end to end: a newer version offered by an HTTPS mirror
// on loopback is downloaded by the update check and handed to the real
// updater program, which ends the running program, backs it up, unpacks the
// archive over it and starts the new version. The program is a stand-in
// running in a temporary program folder; a test input plugin presses Enter in
// the updater's window, as its user does.
#include "Lib/UpdateTransfer.h"
#include "Lib/uUpdateApplication.h"
#include "tests/Updater/ZipBuilder.h"
#include "tests/peers/HttpsMirror.h"
#include "tests/support/ProcessAlive.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace uUpdateApplication;

namespace {

// Yes to every question.
class TAgreeingUser : public TUpdateDialogs {
public:
    QStringList Shown;
    void ShowAlert(const QString &Caption, const QString &Text) override { Shown.append(Caption + QLatin1Char('|') + Text); }
    bool AskYesNo(const QString &Caption, const QString &, TQuestionKind) override
    {
        Shown.append(Caption);
        return true;
    }
    void DownloadProgress(qint64, qint64) override {}
    void DownloadEnded() override {}
    bool MayHandOver() override { return true; }
};

// Sets environment variables for the processes started meanwhile.
class TEnvironment {
public:
    void Set(const char *Name, const QByteArray &Value)
    {
        FSaved.append({Name, qgetenv(Name), qEnvironmentVariableIsSet(Name)});
        qputenv(Name, Value);
    }
    ~TEnvironment()
    {
        for (auto It = FSaved.crbegin(); It != FSaved.crend(); ++It) {
            if (It->WasSet)
                qputenv(It->Name, It->Value);
            else
                qunsetenv(It->Name);
        }
    }

private:
    struct TSaved {
        const char *Name;
        QByteArray Value;
        bool WasSet;
    };
    QList<TSaved> FSaved;
};

QByteArray ReadAll(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool CopyExecutable(const QString &From, const QString &To)
{
    return QFile::copy(From, To) && QFile::setPermissions(To, QFile::permissions(To) | QFile::ExeOwner);
}

// Ids of the processes whose executable is the file Path.
QList<qint64> ProcessesOf(const QString &Path)
{
    QList<qint64> Ids;
    for (const QString &Entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool IsNumber = false;
        const qint64 Id = Entry.toLongLong(&IsNumber);
        if (IsNumber && QFileInfo(QStringLiteral("/proc/%1/exe").arg(Id)).canonicalFilePath() == Path)
            Ids.append(Id);
    }
    return Ids;
}

struct TKillOnExit {
    QList<qint64> Ids;
    ~TKillOnExit()
    {
        for (const qint64 Id : Ids)
            if (Id > 0 && IsAlive(quint64(Id)))
                ::kill(pid_t(Id), SIGKILL);
    }
};

} // namespace

TEST(UpdateHandOver, DownloadedVersionReplacesAndRestartsTheRunningProgram)
{
    // The running program: a shell under a name no other process has.
    const QString Target = QStringLiteral("tvhandover_%1_%2")
                               .arg(::getpid())
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    TTempAppDir Program(Target);
    const QString Folder = QFileInfo(Program.Path()).canonicalFilePath();
    const QString TargetPath = Folder + QLatin1Char('/') + Target;
    const QString UpdaterPath = Folder + QStringLiteral("/Update");
    ASSERT_TRUE(CopyExecutable(QStringLiteral("/bin/sh"), TargetPath));
    ASSERT_TRUE(CopyExecutable(QStringLiteral(TARNIVO_BIN_DIR "/Update"), UpdaterPath));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Update.ini"), Folder + QStringLiteral("/Update.ini")));
    const QByteArray OldProgram = ReadAll(TargetPath);
    TKillOnExit Cleanup;
    qint64 Running = 0;
    ASSERT_TRUE(QProcess::startDetached(TargetPath, {QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done")},
                                        Folder, &Running));
    Cleanup.Ids.append(Running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessesOf(TargetPath).contains(Running); }, 5000));

    // The mirror offers 3.0.0.0: the new program marks its start, and a new updater comes along.
    const QByteArray NewProgram = "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/started\"\n";
    QTemporaryDir Work;
    const QString ZipPath = Work.filePath(QStringLiteral("archive.zip"));
    ASSERT_TRUE(WriteZip(ZipPath, {{Target, NewProgram, 0644}, {QStringLiteral("Update"), "the next updater", 0755}}));
    SetUpdateCaCertificatesForTesting({TrustedTestAuthority().Authority});
    THttpsMirror Mirror;
    Mirror.ServeVersion(QStringLiteral("3.0.0.0"));
    Mirror.Serve(QStringLiteral("/Programs/tarnivo/") + Target + QStringLiteral(".zip"), ReadAll(ZipPath));
    SetMirrorsForTesting({Mirror.Base()});

    TAgreeingUser User;
    QString Result;
    {
        // The updater inherits these: headless, with the plugin that presses Enter.
        TEnvironment Environment;
        Environment.Set("QT_QPA_PLATFORM", "offscreen");
        Environment.Set("QT_PLUGIN_PATH", TARNIVO_TEST_PLUGIN_DIR);
        Environment.Set("QT_QPA_GENERIC_PLUGINS", "tarnivoupdateenter");
        const QByteArray Asan = qgetenv("ASAN_OPTIONS");
        Environment.Set("ASAN_OPTIONS", Asan + (Asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        Result = CheckForUpdates(User);
    }
    SetMirrorsForTesting({});
    SetUpdateCaCertificatesForTesting({});
    ASSERT_EQ(Result, QStringLiteral("Ok"));
    EXPECT_EQ(User.Shown, QStringList({QStringLiteral("Доступно обновление"), QStringLiteral("Вопрос")}));

    const QString Started = Folder + QStringLiteral("/started");
    const bool NewVersionStarted = QTest::qWaitFor([&] { return QFileInfo::exists(Started); }, 60000);
    // The updater ends by itself after starting the new version.
    const bool UpdaterEnded = QTest::qWaitFor([&] { return ProcessesOf(UpdaterPath).isEmpty(); }, 30000);
    Cleanup.Ids.append(ProcessesOf(UpdaterPath));
    ASSERT_TRUE(NewVersionStarted) << "the new version was not started";
    EXPECT_TRUE(UpdaterEnded);

    EXPECT_FALSE(IsAlive(quint64(Running))) << "the running program was not ended";
    EXPECT_EQ(ReadAll(Folder + QStringLiteral("/UpdateBackups/") + Target), OldProgram) << "no backup";
    EXPECT_EQ(ReadAll(TargetPath), NewProgram) << "not replaced";
    EXPECT_TRUE(QFileInfo(TargetPath).isExecutable());
    EXPECT_NE(ReadAll(Started).trimmed().toLongLong(), 0);
    EXPECT_EQ(ReadAll(Folder + QStringLiteral("/Update.new")), QByteArray("the next updater"));
}
