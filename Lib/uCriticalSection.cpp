#include "Lib/uCriticalSection.h"
#include "Lib/uTypes.h"
// Placeholder: the foundation work replaces this file.
QRecursiveMutex *CriticalSection = nullptr;
QRecursiveMutex *FileCriticalSection = nullptr;
QRecursiveMutex *DebugCriticalSection = nullptr;
bool CriticalSectionInitialized = false;
qint32 CriticalSectionCounter = 0;
QStringList CriticalSectionCallers;
bool DebugCriticalSections = false;
qint32 CriticalSectionsLogLevel = 1000;
void InitCriticalSection() {}
void DoneCriticalSection() {}
void EnterFileCriticalSection(bool) {}
void LeaveFileCriticalSection(bool) {}
QString CallersString() { return CriticalSectionCallers.join(QLatin1Char(';')); }
namespace uCriticalSection {
void EnterCriticalSection(const QString &, qint32) {}
void LeaveCriticalSection(const QString &, qint32) {}
QString LoadSettings() { return Ok; }
}
