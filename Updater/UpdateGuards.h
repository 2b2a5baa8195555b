#pragma once
// What keeps an update of the program folder whole against other processes:
// one updater at a time per folder, and termination signals held while the
// folder is half old and half new.

#include <QString>

namespace Updater {

// The file in the program folder that an updater holds locked while it runs.
inline const QString UpdateLockName = QStringLiteral("Update.lock");
// What a second updater of the same folder says.
inline const QString UpdateRunningText =
    QStringLiteral("Обновление уже выполняется в другом окне");

// An exclusive lock on UpdateLockName in a program folder, held until the
// object is destroyed or the process ends, however it ends. It is not
// passed on to the programs the updater starts.
class TUpdateLock {
public:
    TUpdateLock() = default;
    ~TUpdateLock();
    TUpdateLock(const TUpdateLock &) = delete;
    TUpdateLock &operator=(const TUpdateLock &) = delete;

    // "Ok" once held (at once when already held), UpdateRunningText when
    // another updater holds it, or why the lock file cannot be used.
    [[nodiscard]] QString Acquire(const QString &ProgramDir);
    [[nodiscard]] bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// Holds SIGTERM, SIGINT, SIGHUP and SIGQUIT while it lives: one that
// arrives is remembered, and when the last hold ends the signals act as
// before and a remembered one is raised again, after a line in the log, so
// the process ends as it was asked to. Holds may nest.
class TSignalHold {
public:
    TSignalHold();
    ~TSignalHold();
    TSignalHold(const TSignalHold &) = delete;
    TSignalHold &operator=(const TSignalHold &) = delete;

    // The signal held so far, 0 when none.
    [[nodiscard]] static int Held();
};

} // namespace Updater
