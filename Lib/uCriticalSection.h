#pragma once
// The three process-wide re-entrant locks and the bookkeeping of the main lock.
// Lock order wherever more than one is held: main, debug, file.

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

extern QRecursiveMutex *CriticalSection;      // main lock (error stack)
extern QRecursiveMutex *FileCriticalSection;  // file lock (log, settings, file helpers)
extern QRecursiveMutex *DebugCriticalSection; // guards the bookkeeping below
extern bool CriticalSectionInitialized;
extern qint32 CriticalSectionCounter;
extern QStringList CriticalSectionCallers;
extern bool DebugCriticalSections;      // [System] DebugCriticalSections
extern qint32 CriticalSectionsLogLevel; // [Logging] CriticalSectionsLogLevel
inline constexpr qint8 DefaultCSLogLevel = 0;

void InitCriticalSection();
void DoneCriticalSection();

// Take / release one level of the file lock. Log is not used.
void EnterFileCriticalSection(bool Log = false);
void LeaveFileCriticalSection(bool Log = false);

// RAII pair of Enter/LeaveFileCriticalSection.
class TFileLock {
public:
    TFileLock() { EnterFileCriticalSection(); }
    ~TFileLock() { LeaveFileCriticalSection(); }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
};

QString CallersString();

namespace uCriticalSection {
// Bookkeeping of the main lock: the caller takes CriticalSection itself first.
void EnterCriticalSection(const QString &Caller, qint32 FuncLogLevel);
void LeaveCriticalSection(const QString &Caller, qint32 FuncLogLevel);
[[nodiscard]] QString LoadSettings();
} // namespace uCriticalSection
