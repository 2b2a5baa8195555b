#pragma once
// The program's log: one dated file per start beside the executable, the
// in-memory message cache, and function tracing with a per-thread call stack.
// Logging never throws: a failed write is reported on standard error, once
// until a write succeeds again, and the program goes on.

#include <QString>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QStringView>

// Settings ([Logging]); each is read with its current value as the default.
extern qint32 LogLevel;                 // 1
extern qint32 MaxLogFiles;              // 15
extern qint64 MaxLogFileSize;           // 150000000; <= 0: no size rotation
extern bool CollectFunctionsStatistics; // false
extern qint32 UserCommandLogLevel;      // 2
extern qint32 CommandParsingLogLevel;   // 10 (read by the emulator's start-up)

inline constexpr int MaxLogLevelDigits = 2;
inline constexpr int LogCacheBlockSize = 100;

extern QString LogFilePath;
extern bool LogFileCreated;

struct TFunctionCall {
    QString Name;
    qint64 StartMs = 0; // monotonic clock reading, milliseconds
};
struct TFunctionStatistics {
    QString Name;
    quint64 StartCount = 0;
    quint64 EndCount = 0;
};
struct TThreadLoggingData {
    quint64 ThreadID = 0;
    qint32 Spaces = 0;
    QList<TFunctionCall> FunctionCallingStack;
    QList<TFunctionStatistics> FunctionsStatistics;
};

namespace uLogFiles {
[[nodiscard]] QString LoadSettings();
[[nodiscard]] QString Init();
} // namespace uLogFiles

[[nodiscard]] QString InitLogFile();
QString CloseLogFile();
QString DeleteOldLogFiles();
QString MakeNewLogFile();

// Id of the calling thread as written in the log.
[[nodiscard]] quint64 CurrentThreadID();

void WriteToLog(qint32 Level, const QString &S, quint64 ThreadID = 0);
void WriteErrorToLog(const QString &ProcedureName, const QString &S, quint64 ThreadID = 0);
void AddToLogCache(qint32 Level, const QString &S);
void WriteLogCache();
qint32 ThreadNum(quint64 ThreadID);
qint32 AddThread(quint64 ThreadID);

// Function tracing. Each returns "Ok" or a text reporting a misuse of the
// trace stack. When Level > LogLevel only the message cache is touched.
QString WriteFunctionStartToLog(qint32 Level, const QString &FunctionName,
                                const QString &FunctionParameters, quint64 ThreadID = 0);
QString WriteFunctionEndToLog(qint32 Level, const QString &FunctionName,
                              const QString &FunctionParameters, quint64 ThreadID = 0);
QString WriteFunctionExitOnErrorToLog(qint32 Level, const QString &FunctionName,
                                      const QString &ErrorText, quint64 ThreadID = 0);
quint64 FunctionEndCount(const QString &FunctionName);

// Running time as the end and error records show it: "hh:mm:ss.zzz" below
// one day, else "yy-MM-dd hh:mm:ss.zzz" counted as a date from 30.12.1899.
[[nodiscard]] QString TraceDurationText(qint64 Milliseconds);

// A copy of a thread's logging entry (0: the calling thread); an entry with
// ThreadID 0 when the thread has none.
[[nodiscard]] TThreadLoggingData ThreadLoggingData(quint64 ThreadID = 0);

// Tests: the monotonic clock (milliseconds) that timestamps traced calls;
// nullptr restores the real one.
using TMonotonicClock = qint64 (*)();
void SetTraceClockForTesting(TMonotonicClock Clock);

// A record the message cache keeps without copying texts: its text is Head,
// Gap, the referenced text (when there is one), Tail and the number (when the
// format has one), joined only when the cache is read. The views must stay
// valid for the life of the process (string literals).
struct TLogCacheFormat {
    enum TNumber : quint8 { NoNumber, UnsignedNumber, SignedNumber };
    QStringView Head;
    QStringView Gap;
    QStringView Tail;
    TNumber Number = NoNumber;
};

// One such record, as a writer may keep it before storing it.
struct TLogCacheRecord {
    const TLogCacheFormat *Format = nullptr;
    const QString *Text = nullptr;
    quint64 Number = 0;
};

// The text of such a record.
[[nodiscard]] QString LogCacheFormatText(const TLogCacheFormat &Format, const QString *Text = nullptr,
                                         quint64 Number = 0);
// Stores a record in the message cache, as a filtered-out record is stored.
// The caller holds the file lock (one TFileLock may cover many records) and
// keeps *Text alive and unchanged until it calls ReleaseLogCacheTexts().
void StoreLogCacheRecord(const TLogCacheFormat &Format, const QString *Text = nullptr, quint64 Number = 0);
// A writer that keeps its records for a while and stores them later needs to
// store only the last 2 * LogCacheBlockSize of them: the ones before are
// hidden from every reading. It counts those as stored with this, then
// stores the rest in order. The caller holds the file lock.
void SkipLogCacheRecords(quint64 Count);
// Copies every referenced text into the cache; call it before the owner of
// texts given to StoreLogCacheRecord changes or frees them.
void ReleaseLogCacheTexts();

// The texts of the message cache, oldest first, as a dump writes them.
[[nodiscard]] QStringList LogCacheContents();

// Tests: restores the foundation's global state as at process start. Deletes
// IniFile (saving unsaved writes), resets the logging settings to their
// defaults, LogFilePath to empty and LogFileCreated to false, empties the
// message cache and the thread table, and resets the lock bookkeeping and
// its settings. Call it only while no other thread logs.
void ResetLoggingForTesting();

// A traced routine: the constructor writes the start record; End() or
// Fail() writes the end or error record exactly once (later calls write
// nothing: End() then returns "Ok"). If neither was called, the destructor
// writes an error record ("exception" when an exception is leaving the
// routine, else "left without End or Fail"), so the trace stack never gets
// out of step.
class TTraceScope {
public:
    TTraceScope(qint32 Level, const QString &FunctionName, const QString &FunctionParameters);
    ~TTraceScope();
    TTraceScope(const TTraceScope &) = delete;
    TTraceScope &operator=(const TTraceScope &) = delete;

    // Success: returns the end call's result ("Ok" when the stack is in step).
    [[nodiscard]] QString End();
    // Failure: writes the error record and returns ErrorText unchanged.
    [[nodiscard]] QString Fail(const QString &ErrorText);
    // The start call's result.
    [[nodiscard]] const QString &StartResult() const { return FStartResult; }

private:
    qint32 FLevel;
    QString FName;
    QString FStartResult;
    bool FDone = false;
    int FUncaught = 0; // exceptions in flight when the routine started
};
