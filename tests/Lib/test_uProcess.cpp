/*
 * Exercises the Linux process helpers: starting programs detached or waiting for them, finding
 * processes by name, listing them, and ending them by signal. Most tests copy /bin/sh under a
 * random unique name into the temporary program folder, so a name search cannot hit unrelated
 * processes. The copy runs the Forever script until it is signalled. The helpers read
 * /proc/<pid>/cmdline and /proc/<pid>/status to see what the library really did. TChildren sends
 * SIGKILL at scope end to every listed process still alive, so a failed assertion leaves nothing
 * running.
 */
#include "Lib/uProcess.h"
#include "Lib/uTypes.h"
#include "tests/support/ProcessAlive.h"
#include "tests/support/TempAppDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A name that no other process on the machine carries.
QString UniqueName(const char *Prefix)
{
    // Gives prefix, pid and eight zero-padded hex digits. The pid separates parallel test runs,
    // and the random part separates tests within one run.
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(Prefix))
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Copies /bin/sh to Folder/Name as an executable file; its path.
QString CopyShell(const QString &Folder, const QString &Name)
{
    const QString Path = QDir(Folder).filePath(Name);
    // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions returning
    // void. A failed copy marks the test failed and still returns the path.
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), Path));
    // Adds the owner and group execute bits to whatever rights the copy received.
    EXPECT_TRUE(QFile::setPermissions(Path, QFile::permissions(Path) | QFile::ExeOwner | QFile::ExeGroup));
    return Path;
}

// A shell script that runs until it is signalled.
const QString Forever = QStringLiteral("while :; do sleep 1; done");

QByteArray RawCmdLine(quint64 Id)
{
    QFile F(QStringLiteral("/proc/%1/cmdline").arg(Id));
    // The kernel's argument list, with a NUL after every argument. It comes back empty once the
    // process is gone.
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// The processes that carry Name, once there is at least one (up to 5 s).
TProcessesID WaitForProcess(const QString &Name)
{
    // Polls every 20 ms because a child started a moment ago may not be listed yet. It returns at
    // the first non-empty result, or empty after 5 s.
    TProcessesID Ids;
    const QDeadlineTimer Deadline(5000);
    while (!Deadline.hasExpired()) {
        EXPECT_EQ(FindProcessByName(Name, Ids), Ok);
        if (!Ids.isEmpty())
            break;
        QThread::msleep(20);
    }
    return Ids;
}

// True when process Id ignores SIGTERM (its SigIgn mask has bit 15 set).
bool IgnoresTerm(quint64 Id)
{
    // SigIgn is a hex mask in which bit n-1 stands for signal n. SIGTERM is 15, so the code shifts
    // by 14: a mask of 0x4000 gives true.
    QFile F(QStringLiteral("/proc/%1/status").arg(Id));
    if (!F.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &Line : F.readAll().split('\n'))
        if (Line.startsWith("SigIgn:"))
            return (Line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Ends the processes a test started, whatever happened in it.
struct TChildren {
    TProcessesID Ids;
    // SIGKILL cannot be trapped, so this also ends the shell that ignores SIGTERM.
    ~TChildren()
    {
        for (quint64 Id : Ids)
            if (IsAlive(Id))
                ::kill(pid_t(Id), SIGKILL);
    }
};

} // namespace

// ExecuteAsync must pass each argument as one argv entry, so "a b" stays a single argument. The
// child must also run in its own process group and session.
TEST(Processes, StartedChildGetsExactArgumentsAndRunsOnItsOwn)
{
    TTempAppDir App;
    const QString Name = UniqueName("tvshell");
    const QString Program = CopyShell(App.Path(), Name);
    const QStringList Args = {QStringLiteral("-c"), Forever, QStringLiteral("a b"), QStringLiteral("c")};

    ASSERT_EQ(ExecuteAsync(Program, Args), Ok);
    TChildren Children;
    Children.Ids = WaitForProcess(Name);
    ASSERT_EQ(Children.Ids.size(), 1);
    const quint64 Id = Children.Ids[0];

    // Expected cmdline: program path, NUL, then each argument followed by NUL.
    QByteArray Expected = QFile::encodeName(Program) + '\0';
    for (const QString &A : Args)
        Expected += A.toUtf8() + '\0';
    EXPECT_EQ(RawCmdLine(Id), Expected);
    // getpgid(0) and getsid(0) give this test process's own group and session.
    EXPECT_NE(::getpgid(pid_t(Id)), ::getpgid(0)) << "the child shares our process group";
    EXPECT_NE(::getsid(pid_t(Id)), ::getsid(0)) << "the child shares our session";

    TProcessesInfo List;
    // Every listed process must carry an ExePath. For the child, Name is the bare file name and
    // ExePath holds the full NUL-separated command line.
    ASSERT_EQ(GetProcessList(List), Ok);
    bool Listed = false;
    for (const TProcessInfo &P : List) {
        EXPECT_FALSE(P.ExePath.isEmpty()) << P.PID;
        if (P.PID == Id) {
            Listed = true;
            EXPECT_EQ(P.Name, Name);
            EXPECT_EQ(P.ExePath.toUtf8(), Expected);
        }
    }
    EXPECT_TRUE(Listed);
}

// Three processes match Target by name: the target itself, a same-named copy in another folder,
// and Other, which only has Target among its arguments. ForceTerminateProcess must end only the
// first of these.
TEST(Processes, AskingToEndSignalsOnlyTheTargetExecutable)
{
    TTempAppDir App;
    const QString Target = UniqueName("tvtarget");
    CopyShell(App.Path(), Target);
    // The same file name in another folder, and another program that has the
    // target's name among its arguments: both are found by name, neither may
    // be signalled.
    QTemporaryDir Elsewhere;
    const QString SameNameElsewhere = CopyShell(Elsewhere.path(), Target);
    const QString Other = CopyShell(App.Path(), UniqueName("tvother"));

    TChildren Children;
    // A bare name is resolved in the program folder; see the FindProgram test below.
    ASSERT_EQ(ExecuteAsync(Target, {QStringLiteral("-c"), Forever}), Ok) << "started by bare name from AppDir";
    ASSERT_EQ(ExecuteAsync(SameNameElsewhere, {QStringLiteral("-c"), Forever}), Ok);
    ASSERT_EQ(ExecuteAsync(Other, {QStringLiteral("-c"), Forever, Target}), Ok);
    const QDeadlineTimer Deadline(5000);
    // WaitForProcess returns as soon as one process is found, so it is called again until all
    // three are listed.
    while (!Deadline.hasExpired() && Children.Ids.size() < 3) {
        Children.Ids = WaitForProcess(Target);
        QThread::msleep(20);
    }
    ASSERT_EQ(Children.Ids.size(), 3);

    TProcessesID TargetIds;
    for (quint64 Id : Children.Ids)
        if (RawCmdLine(Id).startsWith(QFile::encodeName(App.FilePath(Target)) + '\0'))
            TargetIds.append(Id);
    ASSERT_EQ(TargetIds.size(), 1);

    EXPECT_EQ(ForceTerminateProcess(Target, 10), Ok);

    for (quint64 Id : Children.Ids)
        EXPECT_EQ(IsAlive(Id), !TargetIds.contains(Id)) << Id;
}

// Matching is case-sensitive and finds the name anywhere in the process's path. A prefix of the
// name matches, folder plus name matches, and the upper-case form and a longer name do not.
TEST(Processes, FindingByNameMatchesAnySubstringCaseSensitively)
{
    TTempAppDir App;
    const QString Name = UniqueName("tvFind");
    const QString Program = CopyShell(App.Path(), Name);
    TChildren Children;
    ASSERT_EQ(ExecuteAsync(Program, {QStringLiteral("-c"), Forever}), Ok);
    Children.Ids = WaitForProcess(Name);
    ASSERT_EQ(Children.Ids.size(), 1);

    struct Case {
        QString Name;
        bool Found;
    };
    const Case Cases[] = {
        {Name, true},
        {Name.left(Name.size() - 3), true},                  // the first letters of the file name
        {QDir(App.Path()).dirName() + "/" + Name, true},      // a folder on the path with the name
        {Name.toUpper(), false},                             // other letter case
        {Name + QStringLiteral("x"), false},
    };
    for (const Case &C : Cases) {
        TProcessesID Ids;
        ASSERT_EQ(FindProcessByName(C.Name, Ids), Ok);
        EXPECT_EQ(Ids.contains(Children.Ids[0]), C.Found) << C.Name.toStdString();
    }
}

// A search with no match empties the list, even though it held 42 before. Ending a name that
// nothing carries returns Ok.
TEST(Processes, NothingMatchingMeansNothingSignalled)
{
    TTempAppDir App;
    const QString Name = UniqueName("tvnobody");
    TProcessesID Ids{42};
    EXPECT_EQ(FindProcessByName(Name, Ids), Ok);
    EXPECT_TRUE(Ids.isEmpty());
    EXPECT_EQ(ForceTerminateProcess(Name, 10), Ok);
}

// The failure text is the program name, a space, the arguments each followed by a space, and then
// the launcher's own reason. With no arguments this leaves two spaces; with "a b" and "c" it gives
// " a b c ". The size check confirms that a reason follows.
TEST(Processes, StartFailuresNameTheProgramAndArguments)
{
    TTempAppDir App;
    const QString Missing = UniqueName("tvmissing");
    struct Case {
        QStringList Args;
        QString Expected;
    };
    const Case Cases[] = {
        {{}, QStringLiteral("ExecuteAsync: Ошибка запуска программы ") + Missing + QStringLiteral("  ")},
        {{QStringLiteral("a b"), QStringLiteral("c")},
         QStringLiteral("ExecuteAsync: Ошибка запуска программы ") + Missing + QStringLiteral(" a b c ")},
    };
    for (const Case &C : Cases) {
        const QString Result = ExecuteAsync(Missing, C.Args);
        EXPECT_TRUE(Result.startsWith(C.Expected)) << Result.toStdString();
        EXPECT_GT(Result.size(), C.Expected.size()) << "no launcher message";
    }
    // ExecuteSync reports under its own prefix.
    EXPECT_TRUE(ExecuteSync(Missing, {}).startsWith(QStringLiteral("ExecuteSync: Ошибка запуска программы ")));
    // A file that exists but cannot be run.
    ASSERT_TRUE(App.WriteFile(QStringLiteral("plain"), "not a program"));
    // A file that exists but is not a program also fails to start.
    EXPECT_TRUE(ExecuteAsync(App.FilePath("plain"), {}).startsWith(QStringLiteral("ExecuteAsync: ")));
}

// The current folder is searched neither directly nor through PATH entries that point at it, and
// the program folder wins over PATH. An explicit "./" path is still found.
TEST(Processes, BareNamesComeFromTheProgramFolderOrPathNeverTheCurrentFolder)
{
    TTempAppDir App;
    QTemporaryDir Current, OnPath;
    const QString InCurrent = UniqueName("tvcwd");
    CopyShell(Current.path(), InCurrent);
    const QString InApp = UniqueName("tvapp");
    CopyShell(App.Path(), InApp);
    const QString InPath = UniqueName("tvpath");
    CopyShell(OnPath.path(), InPath);
    // Also a copy of the program folder's one on PATH: the program folder wins.
    CopyShell(OnPath.path(), InApp);

    const QString OldCurrent = QDir::currentPath();
    const QByteArray OldPath = qgetenv("PATH");
    ASSERT_TRUE(QDir::setCurrent(Current.path()));
    // "." and the empty entry between the two colons both stand for the current folder under POSIX
    // rules; "relative" is a relative entry too.
    qputenv("PATH", ".::relative:" + QFile::encodeName(OnPath.path()));

    EXPECT_EQ(FindProgram(InCurrent), QString());
    EXPECT_EQ(FindProgram(InApp), App.FilePath(InApp));
    EXPECT_EQ(FindProgram(InPath), QDir(OnPath.path()).filePath(InPath));
    EXPECT_EQ(FindProgram(QStringLiteral("./") + InCurrent), QDir(Current.path()).filePath(InCurrent));
    EXPECT_NE(ExecuteSync(InCurrent, {QStringLiteral("-c"), QStringLiteral("true")}), Ok);

    qputenv("PATH", OldPath);
    QDir::setCurrent(OldCurrent);
}

TEST(Processes, SyncStartWaitsForTheEnd)
{
    TTempAppDir App;
    const QString Marker = App.FilePath("marker");
    // With sh -c, the first argument after the script becomes $0, so the marker path reaches the
    // script as $0.
    ASSERT_EQ(ExecuteSync(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo done > \"$0\""), Marker}),
              Ok);
    // ExecuteSync returns only after the 0.2 s sleep and the echo, so the marker is complete when
    // it is read.
    EXPECT_EQ(App.ReadFile("marker"), QByteArray("done\n"));
    // A program that reads its input finds it empty and ends.
    ASSERT_EQ(ExecuteSync(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cat > \"$0\""), Marker}), Ok);
    EXPECT_EQ(App.ReadFile("marker"), QByteArray());
}

TEST(Processes, TerminateReportsFailedSignals)
{
    // Each id must be rejected with a "TerminateProcess: " message. As a pid_t, 0 stands for the
    // whole process group, INT_MAX+1 becomes negative, and 0xFFFFFFFF becomes -1, which kill
    // applies to every process it may signal.
    for (const quint32 Id : {0u, quint32(INT_MAX) + 1u, 0xFFFFFFFFu}) {
        const QString Result = TerminateProcess(Id, false);
        EXPECT_TRUE(Result.startsWith(QStringLiteral("TerminateProcess: "))) << Id << Result.toStdString();
    }

    TTempAppDir App;
    const QString Name = UniqueName("tvkill");
    TChildren Children;
    ASSERT_EQ(ExecuteAsync(CopyShell(App.Path(), Name), {QStringLiteral("-c"), Forever}), Ok);
    Children.Ids = WaitForProcess(Name);
    ASSERT_EQ(Children.Ids.size(), 1);
    // The loop then gives the child up to 5 s to disappear.
    EXPECT_EQ(TerminateProcess(quint32(Children.Ids[0]), true), Ok);
    const QDeadlineTimer Deadline(5000);
    while (IsAlive(Children.Ids[0]) && !Deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(IsAlive(Children.Ids[0]));
    // A process that has ended (or a free id) leaves nothing to end: "Ok".
    EXPECT_EQ(TerminateProcess(quint32(INT_MAX), false), Ok);
}

// The shell traps TERM with an empty action, so it ignores SIGTERM. The trap is set only after
// start-up, so the test first waits until /proc shows the ignore bit. ForceTerminateProcess must
// then return an error naming the pid after its timeout, and the process is still alive.
TEST(Processes, ProgramThatIgnoresTheRequestIsReportedAfterTheTimeout)
{
    TTempAppDir App;
    const QString Name = UniqueName("tvstubborn");
    TChildren Children;
    ASSERT_EQ(ExecuteAsync(CopyShell(App.Path(), Name),
                           {QStringLiteral("-c"), QStringLiteral("trap '' TERM; ") + Forever}),
              Ok);
    Children.Ids = WaitForProcess(Name);
    ASSERT_EQ(Children.Ids.size(), 1);
    // Wait until the shell ignores SIGTERM (its trap is set).
    const QDeadlineTimer Deadline(5000);
    while (!IgnoresTerm(Children.Ids[0]) && !Deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(IgnoresTerm(Children.Ids[0]));

    const QString Result = ForceTerminateProcess(Name, 1);
    EXPECT_TRUE(Result.startsWith(QStringLiteral("ForceTerminateProcess: "))) << Result.toStdString();
    EXPECT_TRUE(Result.contains(QString::number(Children.Ids[0]))) << Result.toStdString();
    EXPECT_TRUE(IsAlive(Children.Ids[0]));
}

// The program is started directly, through a symlink with another name, and as a same-named copy
// elsewhere. TerminateProgramProcesses must end the processes running this file, the direct one
// and the one started through the link, report them in Ended, and leave the copy running.
TEST(Processes, EndingOneProgramFileSignalsOnlyProcessesRunningThatFile)
{
    TTempAppDir App;
    const QString Name = UniqueName("tvfile");
    const QString Program = CopyShell(App.Path(), Name);
    QTemporaryDir Elsewhere;
    const QString SameNameElsewhere = CopyShell(Elsewhere.path(), Name);
    // Started through a link under another name: it still runs the file.
    const QString Link = App.FilePath(UniqueName("tvlink"));
    ASSERT_TRUE(QFile::link(Program, Link));

    TChildren Children;
    ASSERT_EQ(ExecuteAsync(Program, {QStringLiteral("-c"), Forever}), Ok);
    ASSERT_EQ(ExecuteAsync(Link, {QStringLiteral("-c"), Forever}), Ok);
    ASSERT_EQ(ExecuteAsync(SameNameElsewhere, {QStringLiteral("-c"), Forever}), Ok);
    TProcessesID ViaLink;
    const QDeadlineTimer Deadline(5000);
    // Searching by Name finds the direct process and the copy elsewhere. The link-started process
    // carries the link's name, so it is looked for separately.
    while (!Deadline.hasExpired() && (Children.Ids.size() < 2 || ViaLink.isEmpty())) {
        Children.Ids = WaitForProcess(Name);
        ViaLink = WaitForProcess(QFileInfo(Link).fileName());
        QThread::msleep(20);
    }
    ASSERT_EQ(Children.Ids.size(), 2);
    ASSERT_EQ(ViaLink.size(), 1);
    Children.Ids.append(ViaLink);

    TProcessesID Ended;
    EXPECT_EQ(TerminateProgramProcesses(Program, 10, &Ended), Ok);

    TProcessesID RunningTheFile;
    for (quint64 Id : Children.Ids) {
        const bool RunsOtherFile = RawCmdLine(Id).startsWith(QFile::encodeName(SameNameElsewhere) + '\0');
        EXPECT_EQ(IsAlive(Id), RunsOtherFile) << Id;
        if (!RunsOtherFile)
            RunningTheFile.append(Id);
    }
    // The test sets no order for Ended, so both lists are sorted before comparing.
    std::sort(Ended.begin(), Ended.end());
    std::sort(RunningTheFile.begin(), RunningTheFile.end());
    EXPECT_EQ(Ended, RunningTheFile) << "the ended processes are reported";
    // Nothing runs the file any more: nothing to wait for, nothing ended.
    EXPECT_EQ(TerminateProgramProcesses(Program, 10, &Ended), Ok);
    // The second call also clears Ended, and a path with no file behind it ends nothing and
    // returns Ok.
    EXPECT_TRUE(Ended.isEmpty());
    EXPECT_EQ(TerminateProgramProcesses(App.FilePath(QStringLiteral("missing")), 10), Ok);
}
