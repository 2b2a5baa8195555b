#pragma once
// Starting other programs, and finding and stopping running ones through the
// Linux process table ("/proc").

#include <QList>
#include <QString>
#include <QStringList>

struct TProcessInfo {
    quint32 PID = 0;
    QString Name;    // file name of the program (first argument, after the last "/")
    QString ExePath; // the whole command line as read: arguments each followed by a NUL
};
using TProcessesInfo = QList<TProcessInfo>;
using TProcessesID = QList<quint64>;

// The absolute path of the program ACommand, or the empty text when there is
// none. A name with a folder is taken as given (relative to the current
// folder); a bare name is looked up, as an executable file, in the program's
// own folder (AppDir), then along the absolute folders of PATH, never in the
// current folder.
[[nodiscard]] QString FindProgram(const QString &ACommand);

// Starts ACommand (see FindProgram) with each element of AParams as exactly
// one argument, in a session and process group of its own, and does not wait.
// WorkingDir, when not empty, is the new process's current folder.
[[nodiscard]] QString ExecuteAsync(const QString &ACommand, const QStringList &AParams,
                                   const QString &WorkingDir = QString());
// The same, in a process group of its own, and waits until it has ended (the
// exit code is not examined).
[[nodiscard]] QString ExecuteSync(const QString &ACommand, const QStringList &AParams);

// Every process with a non-empty command line.
[[nodiscard]] QString GetProcessList(TProcessesInfo &List);
// The ids of every process whose command line contains ProcessName (byte for
// byte, case-sensitively, in any argument), the calling process included.
[[nodiscard]] QString FindProcessByName(const QString &ProcessName, TProcessesID &List);
// Sends SIGTERM (SIGKILL when Force) to PID with kill(2); a failed signal
// (a vanished process included) is a failure.
[[nodiscard]] QString TerminateProcess(quint32 PID, bool Force);
// Asks every running process of the program ExeName (its executable, as
// /proc/<pid>/exe shows it, is the program FindProgram finds, or, when it
// finds none, the file of that name in AppDir) owned by the
// same user to end, never the calling process, and waits up to Timeout
// seconds for them to end while processing events. Processes that vanish on
// the way are skipped. A process still running after Timeout is a failure.
[[nodiscard]] QString ForceTerminateProcess(const QString &ExeName, quint32 Timeout);
// Asks every running process of this user whose executable (as
// /proc/<pid>/exe shows it, also after the file was replaced) is the file
// ExecutablePath to end, never the calling process, and waits up to Timeout
// seconds for them to end while processing events. Unlike
// ForceTerminateProcess it looks up no program by name: only that one file
// counts, however the processes were started. Ended, when given, receives
// the ids of the processes it asked to end that have ended (also when it
// fails because another did not end in time).
[[nodiscard]] QString TerminateProgramProcesses(const QString &ExecutablePath, quint32 Timeout,
                                                TProcessesID *Ended = nullptr);
