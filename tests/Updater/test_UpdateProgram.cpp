// The real updater program, run on a program folder of its own: a running
// stand-in for the emulator is ended, backed up, replaced and started again.
// A test input plugin presses Enter in the updater's window once its
// start-up has run, as the user does.
#include "Lib/uTypes.h"
#include "tests/Updater/ZipBuilder.h"
#include "tests/support/ProcessAlive.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool CopyExecutable(const QString &From, const QString &To)
{
    return QFile::copy(From, To) && QFile::setPermissions(To, QFile::permissions(To) | QFile::ExeOwner);
}

struct TKillOnExit {
    qint64 Id = 0;
    ~TKillOnExit()
    {
        if (Id > 0 && IsAlive(quint64(Id)))
            ::kill(pid_t(Id), SIGKILL);
    }
};

} // namespace

TEST(UpdateProgram, EndsBacksUpReplacesAndRestartsTheRunningProgram)
{
    QTemporaryDir Program;
    QTemporaryDir Elsewhere; // the updater is started from another folder
    const QString Updater = Program.filePath(QStringLiteral("Update"));
    ASSERT_TRUE(CopyExecutable(QStringLiteral(TARNIVO_BIN_DIR "/Update"), Updater));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Update.ini"), Program.filePath(QStringLiteral("Update.ini"))));
    const qint64 UpdaterSize = QFileInfo(Updater).size();

    // The stand-in for the emulator: a shell under a name no other process has, running.
    const QString Target = QStringLiteral("tvstandin_%1_%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString TargetPath = Program.filePath(Target);
    ASSERT_TRUE(CopyExecutable(QStringLiteral("/bin/sh"), TargetPath));
    const QByteArray OldProgram = ReadAll(TargetPath);
    TKillOnExit Old;
    ASSERT_TRUE(QProcess::startDetached(TargetPath, {QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done")},
                                        Program.path(), &Old.Id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(Old.Id)).canonicalFilePath() == TargetPath; }, 5000));

    // The new version marks its start with its process id.
    const QByteArray NewProgram = "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/started\"\n";
    ASSERT_TRUE(WriteZip(Program.filePath(Target + QStringLiteral(".zip")),
                         {{Target, NewProgram, 0644}, {QStringLiteral("Update"), "the next updater", 0755}}));

    QProcess Update;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TARNIVO_TEST_PLUGIN_DIR));
    Environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tarnivoupdateenter"));
    // A sanitized build: Qt's own allocations at exit are not this program's leaks.
    const QString Asan = Environment.value(QStringLiteral("ASAN_OPTIONS"));
    Environment.insert(QStringLiteral("ASAN_OPTIONS"), Asan + (Asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    Update.setProcessEnvironment(Environment);
    Update.setWorkingDirectory(Elsewhere.path());
    Update.setProcessChannelMode(QProcess::ForwardedChannels);
    Update.start(Updater, {Target});
    ASSERT_TRUE(Update.waitForStarted(10000));
    const bool Finished = Update.waitForFinished(60000);
    if (!Finished)
        Update.kill();
    ASSERT_TRUE(Finished) << "the updater did not finish";
    EXPECT_EQ(Update.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Update.exitCode(), 0);

    EXPECT_FALSE(IsAlive(quint64(Old.Id))) << "the running program was not ended";
    EXPECT_EQ(ReadAll(Program.filePath(QStringLiteral("UpdateBackups/") + Target)), OldProgram) << "no backup";
    EXPECT_EQ(ReadAll(TargetPath), NewProgram) << "not replaced";
    EXPECT_TRUE(QFileInfo(TargetPath).isExecutable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Program.filePath(QStringLiteral("started"))); }, 5000))
        << "the new version was not started";
    EXPECT_NE(ReadAll(Program.filePath(QStringLiteral("started"))).trimmed().toLongLong(), 0);
    EXPECT_EQ(ReadAll(Program.filePath(QStringLiteral("Update.new"))), QByteArray("the next updater"));
    EXPECT_EQ(QFileInfo(Updater).size(), UpdaterSize) << "the running updater was overwritten";

    const QStringList Logs = QDir(Program.path()).entryList({QStringLiteral("Update*.log")}, QDir::Files, QDir::Name);
    ASSERT_EQ(Logs.size(), 1);
    const QList<QByteArray> Lines = ReadAll(Program.filePath(Logs.first())).trimmed().split('\n');
    EXPECT_TRUE(Lines.last().contains(": 01: TMainForm.TheUpdateActionExecute finished in ")) << Lines.last().toStdString();
}
