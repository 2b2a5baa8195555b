#include "Lib/uProcess.h"

#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uStrings.h"
#include "Lib/uTypes.h"
#include "Lib/uWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ProcDir = QStringLiteral("/proc");

bool IsExecutableFile(const QString &Path)
{
    const QFileInfo Info(Path);
    return Info.isFile() && ::access(QFile::encodeName(Path).constData(), X_OK) == 0;
}

QString StartFailure(const QString &Routine, const QString &ACommand, const QStringList &AParams,
                     const QString &Message)
{
    return MakeError(Routine, QStringLiteral("Ошибка запуска программы ") + ACommand + QLatin1Char(' ') +
                                  AParams.join(QLatin1Char(' ')) + QLatin1Char(' ') + Message);
}

// The scan of the process table shared by GetProcessList and
// FindProcessByName: calls Visit(id, command line bytes as read) for every
// process with a non-empty command line, in listing order. A process that vanishes during
// the scan is skipped; another failure to read a command line ends the scan
// with that result.
template <typename TVisit>
QString ScanProcesses(TVisit Visit)
{
    const QStringList Entries = QDir(ProcDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &Entry : Entries) {
        bool IsNumber = false;
        const qint32 Id = Entry.toInt(&IsNumber);
        if (!IsNumber)
            continue;
        const QString CmdLinePath = ProcDir + QLatin1Char('/') + Entry + QStringLiteral("/cmdline");
        if (!QFileInfo::exists(CmdLinePath))
            continue;
        QByteArray CmdLine;
        const QString Result = ReadAllBytes(CmdLinePath, CmdLine);
        if (!IsOk(Result)) {
            if (!QFileInfo::exists(ProcDir + QLatin1Char('/') + Entry))
                continue; // ended while we looked
            return Result;
        }
        if (CmdLine.isEmpty())
            continue;
        Visit(Id, CmdLine);
    }
    return Ok;
}

// The executable of process Id as /proc/<id>/exe shows it, without the mark
// that its file has been deleted or replaced; empty when it cannot be read
// (the process has ended, is a zombie or a kernel thread, or is not ours).
QString ProcessExecutable(quint64 Id)
{
    const QByteArray Link = QFile::encodeName(ProcDir + QLatin1Char('/') + QString::number(Id) + QStringLiteral("/exe"));
    QByteArray Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlink(Link.constData(), Target.data(), size_t(Target.size()));
    if (Length <= 0 || Length >= Target.size())
        return QString();
    Target.truncate(Length);
    static const QByteArray DeletedMark(" (deleted)");
    if (Target.endsWith(DeletedMark))
        Target.chop(DeletedMark.size());
    return QFile::decodeName(Target);
}

// True once process Id has ended: it is gone or a zombie, or its id now
// belongs to another program. While a process exits its executable link is
// released before it becomes a zombie; it counts as running until then.
bool HasEnded(quint64 Id, const QString &Target)
{
    QFile Stat(ProcDir + QLatin1Char('/') + QString::number(Id) + QStringLiteral("/stat"));
    if (!Stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray Line = Stat.readAll();
    // "<id> (<name>) <state> ...": the name may hold blanks and brackets.
    const qsizetype NameEnd = Line.lastIndexOf(')');
    if (NameEnd < 0 || NameEnd + 2 >= Line.size())
        return true;
    const char State = Line[NameEnd + 2];
    if (State == 'Z' || State == 'X' || State == 'x')
        return true;
    const QString Exe = ProcessExecutable(Id);
    return !Exe.isEmpty() && Exe != Target;
}

bool IsOwnedByUs(quint64 Id)
{
    struct stat Status {};
    const QByteArray Dir = QFile::encodeName(ProcDir + QLatin1Char('/') + QString::number(Id));
    return ::stat(Dir.constData(), &Status) == 0 && Status.st_uid == ::getuid();
}

// Path as /proc/<pid>/exe would show the file: symbolic links resolved when
// it exists, else the cleaned absolute path.
QString ExecutableFilePath(const QString &Path)
{
    const QString Canonical = QFileInfo(Path).canonicalFilePath();
    return Canonical.isEmpty() ? QDir::cleanPath(QFileInfo(Path).absoluteFilePath()) : Canonical;
}

// The file that ForceTerminateProcess matches executables against.
QString TargetExecutable(const QString &ExeName)
{
    QString Path = FindProgram(ExeName);
    if (Path.isEmpty())
        Path = ExeName.contains(QLatin1Char('/')) ? QFileInfo(ExeName).absoluteFilePath()
                                                  : AppDir() + QLatin1Char('/') + ExeName;
    return ExecutableFilePath(Path);
}

} // namespace

QString FindProgram(const QString &ACommand)
{
    if (ACommand.isEmpty())
        return QString();
    if (ACommand.contains(QLatin1Char('/')))
        return QFileInfo(ACommand).absoluteFilePath(); // the launcher reports what is wrong with it
    const QString InAppDir = AppDir() + QLatin1Char('/') + ACommand;
    if (IsExecutableFile(InAppDir))
        return InAppDir;
    const QStringList Folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &Folder : Folders) {
        if (!QDir::isAbsolutePath(Folder))
            continue; // a relative entry would mean the current folder
        const QString Candidate = QDir(Folder).filePath(ACommand);
        if (IsExecutableFile(Candidate))
            return Candidate;
    }
    return QString();
}

namespace {

// Sets Launcher up for ACommand and AParams: "Ok", or the failure text of
// Routine when there is no such program.
QString PrepareLauncher(QProcess &Launcher, const QString &Routine, const QString &ACommand,
                        const QStringList &AParams)
{
    const QString Program = FindProgram(ACommand);
    if (Program.isEmpty())
        return StartFailure(Routine, ACommand, AParams, ErrnoText(ENOENT));
    Launcher.setProgram(Program);
    Launcher.setArguments(AParams);
    return Ok;
}

} // namespace

QString ExecuteAsync(const QString &ACommand, const QStringList &AParams, const QString &WorkingDir)
{
    QProcess Launcher;
    const QString Prepared = PrepareLauncher(Launcher, QStringLiteral("ExecuteAsync"), ACommand, AParams);
    if (!IsOk(Prepared))
        return Prepared;
    if (!WorkingDir.isEmpty())
        Launcher.setWorkingDirectory(WorkingDir);
    // startDetached gives the child a session and process group of its own
    // and does not wait for it.
    if (!Launcher.startDetached())
        return StartFailure(QStringLiteral("ExecuteAsync"), ACommand, AParams, Launcher.errorString());
    return Ok;
}

QString ExecuteSync(const QString &ACommand, const QStringList &AParams)
{
    QProcess Launcher;
    const QString Prepared = PrepareLauncher(Launcher, QStringLiteral("ExecuteSync"), ACommand, AParams);
    if (!IsOk(Prepared))
        return Prepared;
    Launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    // Nothing ever writes to the child: a child reading its input sees its end.
    Launcher.setStandardInputFile(QProcess::nullDevice());
    Launcher.setChildProcessModifier([] { ::setpgid(0, 0); });
    Launcher.start();
    if (!Launcher.waitForStarted(-1))
        return StartFailure(QStringLiteral("ExecuteSync"), ACommand, AParams, Launcher.errorString());
    Launcher.waitForFinished(-1);
    return Ok;
}

QString GetProcessList(TProcessesInfo &List)
{
    if (!QFileInfo(ProcDir).isDir())
        return MakeError(QStringLiteral("GetProcessList"), QStringLiteral("/proc directory not found"));
    List.clear();
    const QString Result = ScanProcesses([&List](qint32 Id, const QByteArray &Bytes) {
        const QString CmdLine = QFile::decodeName(Bytes);
        const QString Program = CmdLine.section(QChar(0), 0, 0);
        List.append({quint32(Id), Program.section(QLatin1Char('/'), -1), CmdLine});
    });
    if (!IsOk(Result))
        List.clear();
    return Result;
}

QString FindProcessByName(const QString &ProcessName, TProcessesID &List)
{
    List.clear();
    if (!QFileInfo(ProcDir).isDir())
        return MakeError(QStringLiteral("FindProcessByName"), QStringLiteral("/proc directory not found"));
    const QByteArray Name = QFile::encodeName(ProcessName);
    const QString Result = ScanProcesses([&](qint32 Id, const QByteArray &CmdLine) {
        if (CmdLine.contains(Name))
            List.append(quint64(Id));
    });
    if (!IsOk(Result))
        List.clear();
    return Result;
}

QString TerminateProcess(quint32 PID, bool Force)
{
    // Ids 0 and beyond the signed range would address process groups or
    // every process.
    if (PID == 0 || PID > quint32(INT_MAX))
        return MakeError(QStringLiteral("TerminateProcess"), QStringLiteral("Invalid process id %1").arg(PID));
    if (::kill(pid_t(PID), Force ? SIGKILL : SIGTERM) != 0) {
        const int Error = errno;
        if (Error == ESRCH)
            return Ok; // already ended: nothing left to ask
        return MakeError(QStringLiteral("TerminateProcess"),
                         QStringLiteral("Cannot signal process %1: %2").arg(PID).arg(ErrnoText(Error)));
    }
    return Ok;
}

namespace {

// Sends SIGTERM to every process of Ids that runs the executable Target,
// belongs to this user and is not the calling process, then waits up to
// Timeout seconds for them to end while processing events. Processes that
// vanish on the way are skipped; one still running after Timeout is a
// failure of Routine. Ended, when given, receives the ids of the signalled
// processes that have ended, also on failure.
QString EndProcesses(const QString &Routine, const TProcessesID &Ids, const QString &Target, quint32 Timeout,
                     TProcessesID *Ended = nullptr)
{
    if (Ended)
        Ended->clear();
    const quint64 Self = quint64(::getpid());
    TProcessesID Signalled;
    for (const quint64 Id : Ids) {
        if (Id == Self || Id == 0 || Id > quint64(INT_MAX) || ProcessExecutable(Id) != Target || !IsOwnedByUs(Id))
            continue;
        if (::kill(pid_t(Id), SIGTERM) != 0) {
            const int Error = errno;
            if (Error == ESRCH)
                continue; // ended on its own meanwhile
            return MakeError(Routine, QStringLiteral("Cannot signal process %1: %2").arg(Id).arg(ErrnoText(Error)));
        }
        Signalled.append(Id);
    }

    const QDeadlineTimer Deadline{std::chrono::seconds(Timeout)};
    while (true) {
        Signalled.removeIf([&](quint64 Id) {
            const bool Gone = HasEnded(Id, Target);
            if (Gone && Ended)
                Ended->append(Id);
            return Gone;
        });
        if (Signalled.isEmpty())
            return Ok;
        if (Deadline.hasExpired())
            break;
        ProcessEventsAndSleep(WaitStepMs);
    }
    QStringList Left;
    for (const quint64 Id : Signalled)
        Left.append(QString::number(Id));
    return MakeError(Routine, QStringLiteral("%1 (process %2) did not end within %3 s")
                                  .arg(Target, Left.join(QStringLiteral(", ")))
                                  .arg(Timeout));
}

} // namespace

QString ForceTerminateProcess(const QString &ExeName, quint32 Timeout)
{
    TProcessesID Found;
    const QString Result = FindProcessByName(ExeName, Found);
    if (!IsOk(Result))
        return Result;
    return EndProcesses(QStringLiteral("ForceTerminateProcess"), Found, TargetExecutable(ExeName), Timeout);
}

QString TerminateProgramProcesses(const QString &ExecutablePath, quint32 Timeout, TProcessesID *Ended)
{
    if (Ended)
        Ended->clear();
    if (!QFileInfo(ProcDir).isDir())
        return MakeError(QStringLiteral("TerminateProgramProcesses"), QStringLiteral("/proc directory not found"));
    TProcessesID All;
    const QStringList Entries = QDir(ProcDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &Entry : Entries) {
        bool IsNumber = false;
        const qint32 Id = Entry.toInt(&IsNumber);
        if (IsNumber && Id > 0)
            All.append(quint64(Id));
    }
    return EndProcesses(QStringLiteral("TerminateProgramProcesses"), All, ExecutableFilePath(ExecutablePath), Timeout, Ended);
}
