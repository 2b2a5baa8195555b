#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Lib/uIni.h"
// Placeholder: the foundation work replaces this file.
qint32 LogLevel = 1;
qint32 MaxLogFiles = 15;
qint64 MaxLogFileSize = 150000000;
bool CollectFunctionsStatistics = false;
qint32 UserCommandLogLevel = 2;
qint32 CommandParsingLogLevel = 10;
QString LogFilePath;
bool LogFileCreated = false;
namespace uLogFiles {
QString LoadSettings() {
    if (!IniFile) return QStringLiteral("Ini-file is not opened");
    LogLevel = IniFile->ReadInteger(QStringLiteral("Logging"), QStringLiteral("LogLevel"), LogLevel);
    MaxLogFiles = IniFile->ReadInteger(QStringLiteral("Logging"), QStringLiteral("MaxLogFiles"), MaxLogFiles);
    MaxLogFileSize = IniFile->ReadInt64(QStringLiteral("Logging"), QStringLiteral("MaxLogFileSize"), MaxLogFileSize);
    return Ok; }
QString Init() { return InitLogFile(); }
}
QString InitLogFile() { LogFileCreated = true; return Ok; }
QString CloseLogFile() { return Ok; }
QString DeleteOldLogFiles() { return Ok; }
QString MakeNewLogFile() { return Ok; }
quint64 CurrentThreadID() { return 0; }
void WriteToLog(qint32, const QString &, quint64) {}
void WriteErrorToLog(const QString &, const QString &, quint64) {}
void AddToLogCache(qint32, const QString &) {}
void WriteLogCache() {}
qint32 ThreadNum(quint64) { return -1; }
qint32 AddThread(quint64) { return 0; }
QString WriteFunctionStartToLog(qint32, const QString &, const QString &, quint64) { return Ok; }
QString WriteFunctionEndToLog(qint32, const QString &, const QString &, quint64) { return Ok; }
QString WriteFunctionExitOnErrorToLog(qint32, const QString &, const QString &, quint64) { return Ok; }
quint64 FunctionEndCount(const QString &) { return 0; }
TTraceScope::TTraceScope(qint32 Level, const QString &FunctionName, const QString &FunctionParameters)
    : FLevel(Level), FName(FunctionName)
{ FStartResult = WriteFunctionStartToLog(Level, FunctionName, FunctionParameters); }
TTraceScope::~TTraceScope() { if (!FDone) (void)WriteFunctionExitOnErrorToLog(FLevel, FName, QStringLiteral("abandoned")); }
QString TTraceScope::End() { FDone = true; return WriteFunctionEndToLog(FLevel, FName, QString()); }
QString TTraceScope::Fail(const QString &ErrorText) { FDone = true; (void)WriteFunctionExitOnErrorToLog(FLevel, FName, ErrorText); return ErrorText; }
QStringList LogCacheContents() { return {}; }
#include "Lib/uIni.h"
void ResetLoggingForTesting() { delete IniFile; IniFile = nullptr; LogLevel = 1; MaxLogFiles = 15; MaxLogFileSize = 150000000; LogFilePath.clear(); LogFileCreated = false; }
