// The real updater program, run on a program folder of its own: a running
// stand-in for the emulator is ended, backed up, replaced and started again;
// an archive that cannot be installed leaves it running; a failure after it
// was ended puts it back and starts it again.
// A test input plugin presses Enter in the updater's window once its
// start-up has run, as the user does.
#include "Lib/uTypes.h"
#include "tests/Updater/RefusedArchives.h"
#include "tests/Updater/StandIn.h"
#include "tests/Updater/ZipBuilder.h"
#include "tests/support/ProcessAlive.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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

// A program folder holding the built updater and its settings file.
struct TProgramFolder {
    QTemporaryDir Dir;
    QString Updater = Dir.filePath(QStringLiteral("Update"));

    bool Prepare() const
    {
        return CopyExecutable(QStringLiteral(TARNIVO_BIN_DIR "/Update"), Updater) &&
               QFile::copy(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Update.ini"), FilePath(QStringLiteral("Update.ini")));
    }
    [[nodiscard]] QString FilePath(const QString &Name) const { return Dir.filePath(Name); }
    // The text of the updater's log file; empty while there is none.
    [[nodiscard]] QByteArray Log() const
    {
        const QStringList Logs = QDir(Dir.path()).entryList({QStringLiteral("Update*.log")}, QDir::Files, QDir::Name);
        return Logs.size() == 1 ? ReadAll(FilePath(Logs.first())) : QByteArray();
    }
    // The text of every log file of the updater (two updaters started in
    // different seconds write two).
    [[nodiscard]] QByteArray AllLogs() const
    {
        QByteArray Text;
        for (const QString &Name : QDir(Dir.path()).entryList({QStringLiteral("Update*.log")}, QDir::Files, QDir::Name))
            Text += ReadAll(FilePath(Name));
        return Text;
    }
    // Every file name in the folder.
    [[nodiscard]] QStringList Files() const { return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

// A program folder with the updater and the stand-in "Tarnivo", running.
struct TRunningProgram {
    TProgramFolder Folder;
    TStandIn Running{Folder.FilePath(QStringLiteral("Tarnivo"))};
    QByteArray OldProgram; // its file

    bool Start()
    {
        OldProgram = ReadAll(Running.Path());
        return Folder.Prepare() && Running.Start();
    }
    [[nodiscard]] QString Zip() const { return Folder.FilePath(QStringLiteral("Tarnivo.zip")); }
};

// Starts the updater of Folder for Target from another folder; the test
// plugin presses Enter once its start-up has run.
void StartUpdater(QProcess &Update, const TProgramFolder &Folder, const QString &Target, const QString &WorkingDir,
                  const QString &PressWhen = QString())
{
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TARNIVO_TEST_PLUGIN_DIR));
    Environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tarnivoupdateenter"));
    if (!PressWhen.isEmpty())
        Environment.insert(QStringLiteral("TARNIVO_TEST_PRESS_WHEN"), PressWhen);
    // A sanitized build: Qt's own allocations at exit are not this program's leaks.
    const QString Asan = Environment.value(QStringLiteral("ASAN_OPTIONS"));
    Environment.insert(QStringLiteral("ASAN_OPTIONS"), Asan + (Asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    Update.setProcessEnvironment(Environment);
    Update.setWorkingDirectory(WorkingDir);
    Update.setProcessChannelMode(QProcess::ForwardedChannels);
    Update.start(Folder.Updater, {Target});
}

// Waits until the updater has shown its error (the error window stays open
// and the updater waits), then ends it; the text logged with the error.
QString ShownError(QProcess &Update, const TProgramFolder &Folder)
{
    const QByteArray Mark("!!!Error!!! ");
    const bool Shown = QTest::qWaitFor([&] { return Folder.Log().contains(Mark) || Update.state() == QProcess::NotRunning; }, 60000);
    Update.kill();
    Update.waitForFinished(10000);
    const QByteArray Log = Folder.Log();
    return Shown && Log.contains(Mark) ? QString::fromUtf8(Log.mid(Log.indexOf(Mark) + Mark.size())) : QString();
}

} // namespace

TEST(UpdateProgram, EndsBacksUpReplacesAndRestartsTheRunningProgram)
{
    TProgramFolder Program;
    QTemporaryDir Elsewhere; // the updater is started from another folder
    ASSERT_TRUE(Program.Prepare());
    const QString Updater = Program.Updater;
    const qint64 UpdaterSize = QFileInfo(Updater).size();

    // The stand-in for the emulator: a shell under a name no other process has, running.
    const QString Target = QStringLiteral("tvstandin_%1_%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString TargetPath = Program.FilePath(Target);
    ASSERT_TRUE(CopyExecutable(QStringLiteral("/bin/sh"), TargetPath));
    const QByteArray OldProgram = ReadAll(TargetPath);
    TKillOnExit Old;
    ASSERT_TRUE(QProcess::startDetached(TargetPath, {QStringLiteral("-c"), QStringLiteral("while :; do sleep 1; done")},
                                        Program.Dir.path(), &Old.Id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(Old.Id)).canonicalFilePath() == TargetPath; }, 5000));

    // The new version marks its start with its process id.
    const QByteArray NewProgram = "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/started\"\n";
    ASSERT_TRUE(WriteZip(Program.FilePath(Target + QStringLiteral(".zip")),
                         {{Target, NewProgram, 0644}, {QStringLiteral("Update"), "the next updater", 0755}}));

    QProcess Update;
    StartUpdater(Update, Program, Target, Elsewhere.path());
    ASSERT_TRUE(Update.waitForStarted(10000));
    const bool Finished = Update.waitForFinished(60000);
    if (!Finished)
        Update.kill();
    ASSERT_TRUE(Finished) << "the updater did not finish";
    EXPECT_EQ(Update.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Update.exitCode(), 0);

    EXPECT_FALSE(IsAlive(quint64(Old.Id))) << "the running program was not ended";
    EXPECT_EQ(ReadAll(Program.FilePath(QStringLiteral("UpdateBackups/") + Target)), OldProgram) << "no backup";
    EXPECT_EQ(ReadAll(TargetPath), NewProgram) << "not replaced";
    EXPECT_TRUE(QFileInfo(TargetPath).isExecutable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Program.FilePath(QStringLiteral("started"))); }, 5000))
        << "the new version was not started";
    EXPECT_NE(ReadAll(Program.FilePath(QStringLiteral("started"))).trimmed().toLongLong(), 0);
    EXPECT_EQ(ReadAll(Program.FilePath(QStringLiteral("Update.new"))), QByteArray("the next updater"));
    EXPECT_EQ(QFileInfo(Updater).size(), UpdaterSize) << "the running updater was overwritten";
    for (const QString &File : Program.Files())
        EXPECT_FALSE(File.endsWith(QStringLiteral(".old")) || File.endsWith(QStringLiteral(".part"))) << File.toStdString();

    const QList<QByteArray> Lines = Program.Log().trimmed().split('\n');
    EXPECT_TRUE(Lines.last().contains(": 01: TMainForm.TheUpdateActionExecute finished in ")) << Lines.last().toStdString();
}

TEST(UpdateProgram, ArchiveItCannotInstallLeavesTheRunningProgramRunning)
{
    for (const TRefusedArchive &C : RefusedArchives()) {
        SCOPED_TRACE(C.What);
        TRunningProgram Program;
        ASSERT_TRUE(Program.Start());
        ASSERT_TRUE(WriteRefusedArchive(C, Program.Zip()));

        QProcess Update;
        StartUpdater(Update, Program.Folder, QStringLiteral("Tarnivo"), Program.Folder.Dir.path());
        const QString Shown = ShownError(Update, Program.Folder);

        const QString Expected = QStringLiteral("TMainForm.TheUpdateActionExecute: TMainForm.ExtractFiles: Не удается распаковать архив ") +
                                 Program.Zip() + QStringLiteral(". ") + C.Reason;
        EXPECT_TRUE(Shown.startsWith(Expected)) << Shown.toStdString();
        ASSERT_EQ(Program.Running.Starts().size(), 1) << "the program was started again";
        EXPECT_TRUE(IsAlive(Program.Running.Starts().first())) << "the running program was ended";
        EXPECT_EQ(ReadAll(Program.Running.Path()), Program.OldProgram);
        EXPECT_FALSE(QFileInfo::exists(Program.Folder.FilePath(QStringLiteral("UpdateBackups"))));
        EXPECT_FALSE(QFileInfo::exists(Program.Folder.FilePath(EscapingEntry())));
    }
}

TEST(UpdateProgram, FailureAfterEndingPutsTheProgramBackAndStartsItAgain)
{
    TRunningProgram Program;
    ASSERT_TRUE(Program.Start());
    // The archive passes every check; its second file is damaged, so the
    // unpacking fails after the program has been replaced.
    const QByteArray Data(300000, 'd');
    ASSERT_TRUE(WriteZip(Program.Zip(), {{QStringLiteral("Tarnivo"), "#!/bin/sh\n", 0755}, {QStringLiteral("data.bin"), Data}}));
    ASSERT_TRUE(DamageStoredData(Program.Zip(), Data));
    const QStringList FilesBefore = Program.Folder.Files();

    QProcess Update;
    StartUpdater(Update, Program.Folder, QStringLiteral("Tarnivo"), Program.Folder.Dir.path());
    const QString Shown = ShownError(Update, Program.Folder);

    EXPECT_TRUE(Shown.startsWith(QStringLiteral("TMainForm.TheUpdateActionExecute: TMainForm.ExtractFiles: Не удается распаковать архив ") +
                                 Program.Zip() + QStringLiteral(". Cannot read data.bin from the archive: ")))
        << Shown.toStdString();
    EXPECT_TRUE(Shown.contains(QStringLiteral("\nПрежние файлы восстановлены. Программа Tarnivo запущена снова.")))
        << Shown.toStdString();
    ASSERT_TRUE(Program.Running.WaitForStarts(2)) << "the program was not started again";
    EXPECT_FALSE(IsAlive(Program.Running.Starts().first())) << "the program was not ended";
    EXPECT_TRUE(IsAlive(Program.Running.Starts().last()));
    EXPECT_EQ(ReadAll(Program.Running.Path()), Program.OldProgram) << "the program was not put back";
    EXPECT_EQ(ReadAll(Program.Folder.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))), Program.OldProgram);
    // Besides the log and the backup folder, the folder is as it was.
    QStringList FilesAfter = Program.Folder.Files();
    FilesAfter.removeIf([](const QString &Name) {
        return Name.endsWith(QStringLiteral(".log")) || Name == QStringLiteral("UpdateBackups") || Name == QStringLiteral("Update.lock");
    });
    EXPECT_EQ(FilesAfter, FilesBefore);
}

namespace {

// A running program with Count data files beside it, and an archive that
// replaces them all: the new program first (the stand-in with bytes added,
// so that it still runs), then the data files, the last of them damaged
// when asked.
struct TLargeUpdate {
    TRunningProgram Program;
    QByteArray NewProgram;
    int Count = 0;

    bool Prepare(int TheCount, bool DamageLast)
    {
        Count = TheCount;
        if (!Program.Start() || !QDir(Program.Folder.Dir.path()).mkdir(QStringLiteral("data")))
            return false;
        NewProgram = Program.OldProgram + "\nthe new version\n";
        QList<TZipEntry> Entries{{QStringLiteral("Tarnivo"), NewProgram, 0755}};
        for (int I = 0; I < Count; ++I) {
            QFile Old(DataPath(I));
            if (!Old.open(QIODevice::WriteOnly) || Old.write(Data(I, "old")) < 0)
                return false;
            Entries.append({QStringLiteral("data/") + QFileInfo(DataPath(I)).fileName(), Data(I, "new")});
        }
        const QByteArray Last(300000, 'l');
        if (DamageLast)
            Entries.append({QStringLiteral("data/last.bin"), Last});
        return WriteZip(Program.Zip(), Entries) && (!DamageLast || DamageStoredData(Program.Zip(), Last));
    }
    [[nodiscard]] QString DataPath(int I) const
    {
        return Program.Folder.FilePath(QStringLiteral("data/f%1").arg(I, 4, 10, QLatin1Char('0')));
    }
    [[nodiscard]] static QByteArray Data(int I, const QByteArray &Version) { return Version + ' ' + QByteArray::number(I); }
    [[nodiscard]] bool IsNew(int I) const { return ReadAll(DataPath(I)) == Data(I, "new"); }

    // "new" or "old" when the program and every data file are of one
    // version, else how many of each there are.
    [[nodiscard]] QString State() const
    {
        const QByteArray Running = ReadAll(Program.Running.Path());
        int New = Running == NewProgram ? 1 : 0;
        int Old = Running == Program.OldProgram ? 1 : 0;
        for (int I = 0; I < Count; ++I) {
            const QByteArray Now = ReadAll(DataPath(I));
            New += Now == Data(I, "new") ? 1 : 0;
            Old += Now == Data(I, "old") ? 1 : 0;
        }
        if (New == Count + 1 && !QFileInfo::exists(Program.Folder.FilePath(QStringLiteral("data/last.bin"))))
            return QStringLiteral("new");
        if (Old == Count + 1 && !QFileInfo::exists(Program.Folder.FilePath(QStringLiteral("data/last.bin"))))
            return QStringLiteral("old");
        return QStringLiteral("%1 new, %2 old of %3").arg(New).arg(Old).arg(Count + 1);
    }
    // Kept copies, temporary files and the record of an update, anywhere.
    [[nodiscard]] QStringList Leftovers() const
    {
        QStringList Found;
        QDirIterator It(Program.Folder.Dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QString Name = It.next();
            if (Name.endsWith(QStringLiteral(".old")) || Name.endsWith(QStringLiteral(".part")) ||
                Name.endsWith(QStringLiteral("/Update.journal")))
                Found.append(Name);
        }
        return Found;
    }
    // How many of the started programs run.
    [[nodiscard]] int Running() const
    {
        int Alive = 0;
        for (const quint64 Id : Program.Running.Starts())
            Alive += IsAlive(Id) ? 1 : 0;
        return Alive;
    }
    // Waits until the program has been ended and the unpacking has put the
    // first group of files in place, but not the last file.
    bool WaitUntilUnpacking(const QProcess &Update) const
    {
        const QDeadlineTimer Deadline(60000);
        while (!Deadline.hasExpired() && Update.state() != QProcess::NotRunning) {
            if (!IsAlive(Program.Running.Starts().first()) && IsNew(100))
                return !IsNew(Count - 1);
            ::usleep(200);
        }
        return false;
    }
};

// Whether some process holds a lock on the updater's lock file of Folder,
// as the system lists the locks (a look that takes no lock itself).
bool UpdateLockHeld(const TProgramFolder &Folder)
{
    struct stat Lock {};
    if (::stat(QFile::encodeName(Folder.FilePath(QStringLiteral("Update.lock"))).constData(), &Lock) != 0)
        return false;
    const QByteArray Inode = ':' + QByteArray::number(quint64(Lock.st_ino)) + ' ';
    for (const QByteArray &Line : ReadAll(QStringLiteral("/proc/locks")).split('\n'))
        if (Line.contains(" FLOCK ") && Line.contains(Inode))
            return true;
    return false;
}

bool WaitForLog(const TProgramFolder &Folder, const QList<QByteArray> &Marks)
{
    return QTest::qWaitFor(
        [&] {
            const QByteArray Logs = Folder.AllLogs();
            return std::all_of(Marks.cbegin(), Marks.cend(), [&](const QByteArray &Mark) { return Logs.contains(Mark); });
        },
        60000);
}

} // namespace

TEST(UpdateProgram, SecondUpdaterWhileTheFirstRunsIsRefusedAndOneUpdateIsMade)
{
    struct Case {
        const char *What;
        bool DamageLast;
        QString State;
    };
    const Case Cases[] = {{"an archive damaged at its end", true, QStringLiteral("old")},
                          {"a good archive", false, QStringLiteral("new")}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        TLargeUpdate Update;
        ASSERT_TRUE(Update.Prepare(300, C.DamageLast));
        const TProgramFolder &Folder = Update.Program.Folder;
        // The second starts once the first holds the folder, and is refused
        // at once; the first is let go on only then.
        QTemporaryDir Gates;
        const QString Go = Gates.filePath(QStringLiteral("go"));
        QProcess First;
        QProcess Second;
        StartUpdater(First, Folder, QStringLiteral("Tarnivo"), Folder.Dir.path(), Go);
        ASSERT_TRUE(QTest::qWaitFor([&] { return UpdateLockHeld(Folder); }, 30000));
        StartUpdater(Second, Folder, QStringLiteral("Tarnivo"), Folder.Dir.path());
        EXPECT_TRUE(WaitForLog(Folder, {"!!!Error!!! Обновление уже выполняется в другом окне"})) << Folder.AllLogs().toStdString();
        ASSERT_TRUE(QFile(Go).open(QIODevice::WriteOnly));
        if (C.DamageLast) {
            EXPECT_TRUE(WaitForLog(Folder, {"Прежние файлы восстановлены. Программа Tarnivo запущена снова."}));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return First.state() == QProcess::NotRunning || Second.state() == QProcess::NotRunning; }, 60000));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return Update.State() == C.State && Update.Running() == 1; }, 10000))
            << Update.State().toStdString() << ", running: " << Update.Running();
        EXPECT_EQ(Update.Program.Running.Starts().size(), 2);
        EXPECT_EQ(Update.Leftovers(), QStringList());
        for (QProcess *Updater : {&First, &Second}) {
            Updater->kill();
            Updater->waitForFinished(10000);
        }
    }
}

TEST(UpdateProgram, TerminationSignalWhileUnpackingEndsTheUpdaterOnceTheUpdateStands)
{
    for (const int Signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(Signal));
        TLargeUpdate Update;
        ASSERT_TRUE(Update.Prepare(5000, false));
        QProcess Updater;
        StartUpdater(Updater, Update.Program.Folder, QStringLiteral("Tarnivo"), Update.Program.Folder.Dir.path());
        ASSERT_TRUE(Update.WaitUntilUnpacking(Updater)) << "the unpacking was not caught half done";
        ASSERT_EQ(::kill(pid_t(Updater.processId()), Signal), 0);

        ASSERT_TRUE(Updater.waitForFinished(60000));
        EXPECT_EQ(Updater.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(Updater.exitCode(), Signal);
        EXPECT_EQ(Update.State(), QStringLiteral("new"));
        EXPECT_TRUE(Update.Program.Running.WaitForStarts(2)) << "the new program was not started";
        EXPECT_EQ(Update.Running(), 1);
        EXPECT_EQ(Update.Leftovers(), QStringList());
        EXPECT_TRUE(Update.Program.Folder.AllLogs().contains(QByteArray("Получен сигнал SIG") + ::sigabbrev_np(Signal)));
    }
}

TEST(UpdateProgram, UpdaterKilledWhileUnpackingIsUndoneByTheNextOne)
{
    TLargeUpdate Update;
    ASSERT_TRUE(Update.Prepare(5000, false));
    const TProgramFolder &Folder = Update.Program.Folder;
    QProcess Killed;
    StartUpdater(Killed, Folder, QStringLiteral("Tarnivo"), Folder.Dir.path());
    ASSERT_TRUE(Update.WaitUntilUnpacking(Killed)) << "the unpacking was not caught half done";
    Killed.kill();
    ASSERT_TRUE(Killed.waitForFinished(10000));
    ASSERT_NE(Update.State(), QStringLiteral("new"));
    ASSERT_TRUE(QFileInfo::exists(Folder.FilePath(QStringLiteral("UpdateBackups/Update.journal"))));
    EXPECT_EQ(Update.Running(), 0);

    QProcess Next;
    StartUpdater(Next, Folder, QStringLiteral("Tarnivo"), Folder.Dir.path());
    ASSERT_TRUE(Next.waitForFinished(120000));
    EXPECT_EQ(Next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Next.exitCode(), 0);

    EXPECT_EQ(Update.State(), QStringLiteral("new"));
    EXPECT_EQ(ReadAll(Folder.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))), Update.Program.OldProgram)
        << "the backup is not the old program";
    EXPECT_EQ(Update.Leftovers(), QStringList());
    EXPECT_TRUE(Update.Program.Running.WaitForStarts(2));
    EXPECT_EQ(Update.Running(), 1);
    EXPECT_TRUE(Folder.AllLogs().contains("Прерванное обновление отменено, прежние файлы восстановлены."));
}
