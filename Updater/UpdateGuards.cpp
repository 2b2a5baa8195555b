/*
 * Guards for the updater. TUpdateLock keeps an exclusive flock on a lock file in the program
 * folder for as long as the object lives, so a second updater gets UpdateRunningText. TSignalHold
 * replaces the handlers of four termination signals with one that only records the first signal.
 * When the outermost hold ends, it restores the previous handlers, logs the signal and raises it
 * again. Holds are counted, so nested holds share one installation.
 */
#include "Updater/UpdateGuards.h"

#include "Lib/uLogFiles.h"
#include "Lib/uStrings.h"
#include "Lib/uTypes.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {

constexpr std::array<int, 4> HeldSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t Arrived = 0;
int Holds = 0;
// Previous dispositions, stored in the order of HeldSignals and put back by the last destructor.
std::array<struct sigaction, HeldSignals.size()> Before{};

extern "C" void RememberSignal(int Signal)
{
    // Only the first signal is kept; later ones during the same hold are dropped.
    if (Arrived == 0)
        Arrived = Signal;
}

} // namespace

TUpdateLock::~TUpdateLock()
{
    if (FFd >= 0)
        ::close(FFd);
}

QString TUpdateLock::Acquire(const QString &ProgramDir)
{
    if (Held())
        return Ok;
    const QString Path = ProgramDir + QLatin1Char('/') + UpdateLockName;
    const QByteArray Name = QFile::encodeName(Path);
    // A lock file removed or replaced between its opening and its locking is
    // nobody's lock: the file under the name is locked again.
    for (int Attempt = 0; Attempt < 10; ++Attempt) {
        int Fd = ::open(Name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        // A folder that cannot be written still allows a read-only descriptor, which flock can
        // lock as well.
        if (Fd < 0 && (errno == EACCES || errno == EROFS))
            Fd = ::open(Name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (Fd < 0)
            return QStringLiteral("Не удается открыть файл ") + Path + QStringLiteral(": ") + ErrnoText(errno);
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
            const int Error = errno;
            ::close(Fd);
            // EWOULDBLOCK means another process holds the lock.
            if (Error == EWOULDBLOCK)
                return UpdateRunningText;
            return QStringLiteral("Не удается заблокировать файл ") + Path + QStringLiteral(": ") + ErrnoText(Error);
        }
        struct stat Locked {};
        struct stat Named {};
        // The descriptor's device and inode must match what the name points to now; lstat makes a
        // symbolic link put under the name count as a replacement.
        if (::fstat(Fd, &Locked) == 0 && ::lstat(Name.constData(), &Named) == 0 && Locked.st_dev == Named.st_dev &&
            Locked.st_ino == Named.st_ino) {
            FFd = Fd;
            return Ok;
        }
        ::close(Fd);
    }
    return QStringLiteral("Не удается заблокировать файл ") + Path + QStringLiteral(": его всё время заменяют");
}

TSignalHold::TSignalHold()
{
    // Only the outermost hold installs handlers and clears any earlier signal.
    if (Holds++ > 0)
        return;
    Arrived = 0;
    struct sigaction Action {};
    Action.sa_handler = RememberSignal;
    Action.sa_flags = SA_RESTART;
    // While the handler runs, all four signals are blocked; SA_RESTART resumes system calls they
    // interrupt.
    sigemptyset(&Action.sa_mask);
    for (const int Signal : HeldSignals)
        sigaddset(&Action.sa_mask, Signal);
    for (size_t I = 0; I < HeldSignals.size(); ++I)
        ::sigaction(HeldSignals[I], &Action, &Before[I]);
}

TSignalHold::~TSignalHold()
{
    if (--Holds > 0)
        return;
    for (size_t I = 0; I < HeldSignals.size(); ++I)
        ::sigaction(HeldSignals[I], &Before[I], nullptr);
    // The handlers are restored first, so the raised signal meets its previous disposition.
    const int Signal = Arrived;
    Arrived = 0;
    if (Signal == 0)
        return;
    const char *Name = ::sigabbrev_np(Signal);
    WriteToLog(1, QStringLiteral("Получен сигнал SIG%1 во время обновления; папка программы цела, программа обновления завершается")
                      .arg(QString::fromLatin1(Name ? Name : "?")));
    ::raise(Signal);
}

// The recorded signal's number, or 0 while none arrived.
int TSignalHold::Held() { return Arrived; }

} // namespace Updater
