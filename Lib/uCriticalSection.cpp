/*
 * Holds three process-wide recursive mutexes as static objects reached through pointers, and
 * counts how deeply the main lock is entered. Callers take CriticalSection themselves and then
 * call EnterCriticalSection or LeaveCriticalSection, which update the counter and, while
 * DebugCriticalSections is set, a stack of caller names, all under the debug lock. LoadSettings
 * reads both switches from the settings file, which must already be open.
 */
#include "Lib/uCriticalSection.h"

#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"

namespace {
// The locks live as long as the process: code on any thread may log at any
// time, also before InitCriticalSection and after DoneCriticalSection.
QRecursiveMutex MainLock;
QRecursiveMutex FileLock;
QRecursiveMutex DebugLock;

// Bookkeeping messages are written only while LogLevel is at least CriticalSectionsLogLevel, which
// is 1000 until LoadSettings reads another value.
bool BookkeepingLogged()
{
    return LogLevel >= CriticalSectionsLogLevel;
}
} // namespace

QRecursiveMutex *CriticalSection = &MainLock;
QRecursiveMutex *FileCriticalSection = &FileLock;
QRecursiveMutex *DebugCriticalSection = &DebugLock;
bool CriticalSectionInitialized = false;
qint32 CriticalSectionCounter = 0;
QStringList CriticalSectionCallers;
bool DebugCriticalSections = false;
qint32 CriticalSectionsLogLevel = 1000;

// Resets the depth under the debug lock; the caller stack is left as it is.
void InitCriticalSection()
{
    CriticalSectionInitialized = true;
    QMutexLocker Locker(DebugCriticalSection);
    CriticalSectionCounter = 0;
}

// Only clears the flag; the locks, counter and caller stack stay as they are.
void DoneCriticalSection()
{
    CriticalSectionInitialized = false;
}

// The flag is ignored; being recursive, the lock may be taken again by the same thread, and each
// enter needs its own leave.
void EnterFileCriticalSection(bool)
{
    FileCriticalSection->lock();
}

void LeaveFileCriticalSection(bool)
{
    FileCriticalSection->unlock();
}

// Takes no lock itself; Enter and Leave call it while they hold the debug lock.
QString CallersString()
{
    return CriticalSectionCallers.join(QLatin1Char(';'));
}

namespace uCriticalSection {

void EnterCriticalSection(const QString &Caller, qint32 FuncLogLevel)
{
    QMutexLocker Locker(DebugCriticalSection);
    // The depth is counted even when DebugCriticalSections is off; only the stack of names depends
    // on it.
    ++CriticalSectionCounter;
    if (DebugCriticalSections) {
        CriticalSectionCallers.append(Caller);
        if (BookkeepingLogged())
            WriteToLog(FuncLogLevel, QStringLiteral("EnterCriticalSection, now CriticalSectionCallers are ")
                                         + QString::number(CriticalSectionCounter) + QStringLiteral(": ")
                                         + CallersString() + QStringLiteral("  in ") + Caller);
    } else if (BookkeepingLogged()) {
        WriteToLog(FuncLogLevel, QStringLiteral("EnterCriticalSection ") + QString::number(CriticalSectionCounter)
                                     + QStringLiteral("  in ") + Caller);
    }
}

void LeaveCriticalSection(const QString &Caller, qint32 FuncLogLevel)
{
    QMutexLocker Locker(DebugCriticalSection);
    --CriticalSectionCounter;
    const QString Proc = QStringLiteral("LeaveCriticalSection");
    // Below zero the counter stays negative, the error is logged, and the stack of names is not
    // touched.
    if (CriticalSectionCounter < 0) {
        WriteErrorToLog(Proc, QStringLiteral("CriticalSectionCounter=") + QString::number(CriticalSectionCounter));
    } else if (DebugCriticalSections) {
        if (BookkeepingLogged())
            WriteToLog(FuncLogLevel, QStringLiteral("LeaveCriticalSection when CriticalSectionCallers are ")
                                         + QString::number(CriticalSectionCounter + 1) + QStringLiteral(": ")
                                         + CallersString() + QStringLiteral(" in ") + Caller);
        if (!CriticalSectionCallers.isEmpty()) {
            // A mismatched caller is logged, yet the last name is still removed, so the stack
            // keeps pace with the counter.
            if (CriticalSectionCallers.last() != Caller)
                WriteErrorToLog(Proc, QStringLiteral("Last EnterCriticalSection caller is ") + CriticalSectionCallers.last()
                                          + QStringLiteral(", but LeaveCriticalSectionCaller Caller is ") + Caller);
            CriticalSectionCallers.removeLast();
        } else {
            WriteErrorToLog(Proc, QStringLiteral("Extra LeaveCriticalSection - CriticalSectionCallers us empty in ") + Caller);
        }
    } else if (BookkeepingLogged()) {
        WriteToLog(FuncLogLevel, QStringLiteral("LeaveCriticalSection ") + QString::number(CriticalSectionCounter + 1)
                                     + QStringLiteral(" in ") + Caller);
    }
}

QString LoadSettings()
{
    if (IniFile == nullptr)
        return QStringLiteral("Ini-file is not opened");
    // The current values serve as defaults, so a missing key leaves each setting unchanged.
    DebugCriticalSections = IniFile->ReadBool(QStringLiteral("System"), QStringLiteral("DebugCriticalSections"), DebugCriticalSections);
    CriticalSectionsLogLevel = IniFile->ReadInteger(QStringLiteral("Logging"), QStringLiteral("CriticalSectionsLogLevel"),
                                                    CriticalSectionsLogLevel);
    return Ok;
}

} // namespace uCriticalSection
