/*
 * Logs to a dated file beside the executable and keeps the latest texts in an in-memory ring,
 * which is dumped into the file after each error record. Every record first enters the ring,
 * whether or not its level passes LogLevel. Only passing records reach the file, prefixed with
 * time, thread id, level and an indent that grows with the thread's stack of traced calls. Start,
 * end and error records push and pop that per-thread stack and time each call. All shared state
 * sits in one TLogState reached through State() under the file lock; records reach a file only
 * after MakeNewLogFile has made one.
 */
#include "Lib/uLogFiles.h"

#include "Lib/uCriticalSection.h"
#include "Lib/uIni.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

// Defaults, overwritten by LoadSettings from the Logging section and restored by
// ResetLoggingForTesting.
qint32 LogLevel = 1;
qint32 MaxLogFiles = 15;
qint64 MaxLogFileSize = 150000000;
bool CollectFunctionsStatistics = false;
qint32 UserCommandLogLevel = 2;
qint32 CommandParsingLogLevel = 10;
QString LogFilePath;
bool LogFileCreated = false;

namespace {

const QString LogSection = QStringLiteral("Logging");
const QString LineBreak = QStringLiteral("\n");
const QString HeaderLine = QStringLiteral("Date       Time:         Thread: Level: Message");

// A cached record keeps the parts of its text; they are joined only when the
// cache is read, so that filtered-out trace records cost one store. A record
// is either owned (a kind and up to two texts held by the cache) or
// referenced (a static format with a text its owner keeps alive and a number,
// see StoreLogCacheRecord).
enum class TCacheKind : quint8 { Plain, Start, Finished, Error };

// One ring entry. Format decides which of its two forms is in use: a referenced record, or an
// owned Kind with the texts A and B.
struct TCacheSlot {
    const TLogCacheFormat *Format = nullptr; // a referenced record
    const QString *Ref = nullptr;
    quint64 Number = 0;
    TCacheKind Kind = TCacheKind::Plain;
    QString A;
    QString B;

    [[nodiscard]] QString Text() const
    {
        // A referenced slot is formatted on every read, so its text reflects the referenced string
        // as it is at that moment.
        if (Format != nullptr)
            return LogCacheFormatText(*Format, Ref, Number);
        switch (Kind) {
        case TCacheKind::Start:
            return A + QLatin1Char(' ') + B + QStringLiteral(" starting");
        case TCacheKind::Finished:
            return A + QStringLiteral(" finished");
        case TCacheKind::Error:
            return A + QStringLiteral(" error: ") + B;
        case TCacheKind::Plain:
            break;
        }
        return A;
    }
};

// The two blocks of LogCacheBlockSize texts as one ring: the cache shows the
// texts of the block being filled after the whole block before it, that is
// the last Stored texts while fewer than a block were stored, else the last
// LogCacheBlockSize + (Stored mod LogCacheBlockSize).
constexpr qint32 RingSize = 2 * LogCacheBlockSize;

struct TLogState {
    std::array<TCacheSlot, RingSize> Ring;
    qint32 RingPos = 0; // the next slot
    quint64 Stored = 0; // texts stored since the start
    QList<TThreadLoggingData> Threads;
    QString BaseLogPath;       // "<executable without extension>.log"
    bool FileStarted = false;  // a dated log file was made in this run
    bool FailureReported = false;
    TMonotonicClock Clock = nullptr;
};

// Every member is read and changed under the file lock.
TLogState &State()
{
    static TLogState S;
    return S;
}

qint64 NowMs()
{
    if (TMonotonicClock Clock = State().Clock)
        return Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The slot of the next text. Caller holds the file lock.
inline TCacheSlot &NextSlot()
{
    TLogState &S = State();
    TCacheSlot &Slot = S.Ring[std::size_t(S.RingPos)];
    // Wraps without a modulo. Stored counts every text ever stored, overwritten ones included.
    S.RingPos = S.RingPos == RingSize - 1 ? 0 : S.RingPos + 1;
    ++S.Stored;
    return Slot;
}

// Caller holds the file lock.
void StoreInCache(TCacheKind Kind, const QString &A, const QString &B = QString())
{
    TCacheSlot &Slot = NextSlot();
    // Clearing Format and Ref turns a referenced slot back into an owned one; otherwise Text would
    // still format the old reference.
    Slot.Format = nullptr;
    Slot.Ref = nullptr;
    Slot.Kind = Kind;
    Slot.A = A;
    Slot.B = B;
}

// Caller holds the file lock.
QStringList CacheTexts()
{
    const TLogState &S = State();
    // Example with a block size of 100: Stored 40 shows 40 texts, and Stored 250 shows 100 + 50 =
    // 150, the last 150 stored.
    const quint64 Count = S.Stored < quint64(LogCacheBlockSize) ? S.Stored
                                                                 : LogCacheBlockSize + S.Stored % LogCacheBlockSize;
    QStringList Texts;
    Texts.reserve(qsizetype(Count));
    // Adding RingSize before the modulo keeps the start index non-negative when Count exceeds
    // RingPos.
    qint32 Pos = (S.RingPos + RingSize - qint32(Count)) % RingSize;
    for (quint64 I = 0; I < Count; ++I) {
        Texts.append(S.Ring[std::size_t(Pos)].Text());
        Pos = Pos == RingSize - 1 ? 0 : Pos + 1;
    }
    return Texts;
}

// Only the first of consecutive failures goes to stderr. A later successful append clears the
// flag, so the next failure after a recovery is reported again.
void ReportFailure(const QString &Message)
{
    TLogState &S = State();
    if (S.FailureReported)
        return;
    S.FailureReported = true;
    std::fputs((Message + LineBreak).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Appends Text to the current log file. Caller holds the file lock.
void AppendToLogFile(const QString &Text)
{
    // The file is reopened for every record, so a log file deleted between records is created
    // again by the append.
    QFile File(LogFilePath);
    const QByteArray Bytes = Text.toUtf8();
    if (!File.open(QIODevice::WriteOnly | QIODevice::Append) || File.write(Bytes) != Bytes.size() || !File.flush()) {
        ReportFailure(QStringLiteral("Log file ") + LogFilePath + QStringLiteral(" cannot be written: ") + File.errorString());
        return;
    }
    File.close();
    State().FailureReported = false;
}

// Pads with leading zeros to MaxLogLevelDigits; with 2 digits, level 5 becomes '05'. Longer
// numbers are left as they are.
QString LevelText(qint32 Level)
{
    QString Text = QString::number(Level);
    if (Text.size() < MaxLogLevelDigits)
        Text.prepend(QString(MaxLogLevelDigits - Text.size(), QLatin1Char('0')));
    return Text;
}

// Index of the thread's entry, added when missing. Caller holds the file lock.
qint32 ThreadEntry(quint64 ThreadID)
{
    const qint32 N = ThreadNum(ThreadID);
    return N >= 0 ? N : AddThread(ThreadID);
}

// Computed once and cached; InitLogFile also sets it directly.
QString BaseLogPath()
{
    TLogState &S = State();
    if (S.BaseLogPath.isEmpty())
        S.BaseLogPath = AppFilePathWithoutExt() + QStringLiteral(".log");
    return S.BaseLogPath;
}

// Writes a misuse of the trace stack as a level-1 record of the calling
// thread and returns its text.
QString Misuse(const QString &FunctionName, const QString &Rest)
{
    const QString Text = QStringLiteral("Error in logging!!! Function ") + FunctionName + QLatin1Char(' ') + Rest;
    WriteToLog(1, Text);
    return Text;
}

QString OtherThreadMisuse(const QString &FunctionName, const char *Call, quint64 ThreadID)
{
    return Misuse(FunctionName, QLatin1String(Call) + QStringLiteral(" calls for other thread (") + QString::number(ThreadID)
                                    + QLatin1Char('!'));
}

// "" (two double quotes) names the top of an empty stack.
bool TopIs(const TThreadLoggingData &Entry, const QString &FunctionName, QString &TopName)
{
    if (Entry.FunctionCallingStack.isEmpty()) {
        TopName = QStringLiteral("\"\"");
        return false;
    }
    TopName = Entry.FunctionCallingStack.last().Name;
    return TopName == FunctionName;
}

// Statistics are a per-thread list with one entry per name, created on the first start or end and
// then searched linearly.
void CountCall(TThreadLoggingData &Entry, const QString &FunctionName, bool Start)
{
    for (TFunctionStatistics &Stat : Entry.FunctionsStatistics)
        if (Stat.Name == FunctionName) {
            ++(Start ? Stat.StartCount : Stat.EndCount);
            return;
        }
    TFunctionStatistics Stat;
    Stat.Name = FunctionName;
    (Start ? Stat.StartCount : Stat.EndCount) = 1;
    Entry.FunctionsStatistics.append(Stat);
}

// Pops the top call and returns its running time as text. Caller holds the
// file lock and has checked that the top is the routine.
QString PopCall(TThreadLoggingData &Entry, qint64 Now)
{
    // Elapsed uses the NowMs clock, which tests can replace through SetTraceClockForTesting.
    const qint64 Elapsed = Now - Entry.FunctionCallingStack.last().StartMs;
    Entry.FunctionCallingStack.removeLast();
    // Removes the 2 spaces that WriteFunctionStartToLog added, so the start and end records of one
    // call line up.
    Entry.Spaces -= 2;
    return TraceDurationText(Elapsed);
}

} // namespace

namespace uLogFiles {

// A missing or malformed key keeps the value the variable already holds.
QString LoadSettings()
{
    if (IniFile == nullptr)
        return QStringLiteral("Ini-file is not opened");
    LogLevel = IniFile->ReadInteger(LogSection, QStringLiteral("LogLevel"), LogLevel);
    MaxLogFiles = IniFile->ReadInteger(LogSection, QStringLiteral("MaxLogFiles"), MaxLogFiles);
    MaxLogFileSize = IniFile->ReadInt64(LogSection, QStringLiteral("MaxLogFileSize"), MaxLogFileSize);
    CollectFunctionsStatistics =
        IniFile->ReadBool(LogSection, QStringLiteral("CollectFunctionsStatistics"), CollectFunctionsStatistics);
    UserCommandLogLevel = IniFile->ReadInteger(LogSection, QStringLiteral("UserCommandLogLevel"), UserCommandLogLevel);
    return Ok;
}

QString Init()
{
    return InitLogFile();
}

} // namespace uLogFiles

// Opens the settings file first if needed, because LogLevel and the limits come from it. With
// LogLevel 0, no file is made and records stay in the ring only. LogFileCreated is still set, so
// tracing starts anyway.
QString InitLogFile()
{
    InitCriticalSection();
    if (IniFile == nullptr) {
        const QString Result = OpenIniFile();
        if (!IsOk(Result))
            return Result;
    }
    {
        TFileLock Lock;
        State().BaseLogPath = AppFilePathWithoutExt() + QStringLiteral(".log");
        LogFilePath = State().BaseLogPath;
    }
    if (LogLevel > 0) {
        QString Result = DeleteOldLogFiles();
        if (IsOk(Result))
            Result = MakeNewLogFile();
        if (!IsOk(Result))
            return Result;
    }
    LogFileCreated = true;
    return Ok;
}

QString CloseLogFile()
{
    DoneCriticalSection();
    return Ok;
}

// Keeps the MaxLogFiles names that sort last and removes the rest; a negative MaxLogFiles counts
// as 0. It runs before MakeNewLogFile, so MaxLogFiles old files plus the new one remain. Example:
// 15 allowed and 18 found removes the first 3 in sort order.
QString DeleteOldLogFiles()
{
    TFileLock Lock;
    const QFileInfo Base(BaseLogPath());
    const QString Prefix = Base.completeBaseName(); // the program's name
    const QString Suffix = QStringLiteral(".log");
    QDir Dir = Base.absoluteDir();
    QStringList Names;
    const QStringList Entries =
        Dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &Name : Entries)
        if (Name.startsWith(Prefix) && Name.endsWith(Suffix) && Name.size() >= Prefix.size() + Suffix.size())
            Names.append(Name);
    std::sort(Names.begin(), Names.end()); // dated names: oldest first
    const qsizetype Excess = Names.size() - std::max<qsizetype>(MaxLogFiles, 0);
    for (qsizetype I = 0; I < Excess; ++I)
        (void)QFile::remove(Dir.filePath(Names[I])); // a failed deletion is ignored
    return Ok;
}

namespace {

// The dated name a new log file gets now.
QString DatedLogPath()
{
    // Cuts the four characters of '.log' and inserts the local time, so 'tool.log' becomes 'tool
    // yyyyMMdd hhmmss.log'. Two files made within the same second get the same name.
    const QString Base = BaseLogPath();
    return Base.left(Base.size() - 4) + QDateTime::currentDateTime().toString(QStringLiteral(" yyyyMMdd hhmmss"))
           + QStringLiteral(".log");
}

} // namespace

// Truncate makes a reused name start over with only the header. LogFilePath points to the new name
// even when creating the file fails, and FileStarted then keeps its previous value.
QString MakeNewLogFile()
{
    TFileLock Lock;
    LogFilePath = DatedLogPath();
    QFile File(LogFilePath);
    const QByteArray Header = (HeaderLine + LineBreak).toUtf8();
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Header) != Header.size() || !File.flush())
        return QStringLiteral("Cannot create log file ") + LogFilePath + QStringLiteral(": ") + File.errorString();
    State().FileStarted = true;
    return Ok;
}

// Worked out once per thread on first use: the kernel thread id on Linux, elsewhere Qt's thread
// handle taken as a number.
quint64 CurrentThreadID()
{
#ifdef Q_OS_LINUX
    static thread_local const quint64 Id = quint64(::syscall(SYS_gettid));
#else
    static thread_local const quint64 Id = quint64(quintptr(QThread::currentThreadId()));
#endif
    return Id;
}

void WriteToLog(qint32 Level, const QString &S, quint64 ThreadID)
{
    try {
        TFileLock Lock;
        StoreInCache(TCacheKind::Plain, S);
        // The text enters the ring before the level check, so a record filtered out of the file
        // can still appear in a later cache dump.
        if (Level > LogLevel || LogFilePath.isEmpty() || !State().FileStarted)
            return;
        // An oversized file is kept until a new dated name is free of it:
        // the same name would wipe the records just written.
        if (MaxLogFileSize > 0 && GetFileSize(LogFilePath) > MaxLogFileSize && DatedLogPath() != LogFilePath) {
            (void)DeleteOldLogFiles();
            (void)MakeNewLogFile();
        }
        // ThreadID 0 means the calling thread.
        const quint64 Id = ThreadID != 0 ? ThreadID : CurrentThreadID();
        // The entry of Id may belong to another thread; its current indentation is then used.
        const qint32 Spaces = State().Threads[ThreadEntry(Id)].Spaces;
        const QString Separator = QStringLiteral(": ");
        AppendToLogFile(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")) + Separator
                        + QString::number(Id) + Separator + LevelText(Level) + Separator
                        + QString(std::max(Spaces, 0), QLatin1Char(' ')) + S + LineBreak);
    } catch (const std::exception &E) {
        ReportFailure(QStringLiteral("Logging failed: ") + QString::fromLocal8Bit(E.what()));
    }
}

// Level 0 passes any LogLevel of 0 or more. The ring dump that follows shows the texts that led up
// to the error, this record included.
void WriteErrorToLog(const QString &ProcedureName, const QString &S, quint64 ThreadID)
{
    WriteToLog(0, ProcedureName + QStringLiteral(": Error!!! ") + S, ThreadID);
    WriteLogCache();
}

// Ring only: the level is ignored and nothing reaches the file.
void AddToLogCache(qint32 Level, const QString &S)
{
    Q_UNUSED(Level);
    TFileLock Lock;
    StoreInCache(TCacheKind::Plain, S);
}

// The dump is enclosed by marker lines. It is written only when a dated log file exists, whatever
// the level.
void WriteLogCache()
{
    try {
        TFileLock Lock;
        if (LogFilePath.isEmpty() || !State().FileStarted)
            return;
        QStringList Lines = CacheTexts();
        Lines.prepend(QStringLiteral("---LogCache:"));
        Lines.append(QStringLiteral("---LogCache end"));
        AppendToLogFile(Lines.join(LineBreak) + LineBreak);
    } catch (const std::exception &E) {
        ReportFailure(QStringLiteral("Logging failed: ") + QString::fromLocal8Bit(E.what()));
    }
}

QString LogCacheFormatText(const TLogCacheFormat &Format, const QString *Text, quint64 Number)
{
    QString Result;
    Result.append(Format.Head).append(Format.Gap);
    if (Text != nullptr)
        Result.append(*Text);
    Result.append(Format.Tail);
    switch (Format.Number) {
    case TLogCacheFormat::NoNumber:
        break;
    case TLogCacheFormat::UnsignedNumber:
        Result += QString::number(Number);
        break;
    case TLogCacheFormat::SignedNumber:
        Result += QString::number(qint64(Number));
        break;
    }
    return Result;
}

void StoreLogCacheRecord(const TLogCacheFormat &Format, const QString *Text, quint64 Number)
{
    // No lock is taken here. Only the pointers are stored, so Format and Text must stay alive
    // until the slot is overwritten or ReleaseLogCacheTexts copies them.
    TCacheSlot &Slot = NextSlot();
    // A and B are reset only when they are non-null, which skips the assignment for slots that are
    // already empty.
    if (!Slot.A.isNull())
        Slot.A = QString();
    if (!Slot.B.isNull())
        Slot.B = QString();
    Slot.Format = &Format;
    Slot.Ref = Text;
    Slot.Number = Number;
}

// Advances as if Count records had been stored, without touching the slots, so skipped positions
// show whatever they held before. Reducing Count modulo RingSize first keeps the sum from
// overflowing.
void SkipLogCacheRecords(quint64 Count)
{
    TLogState &S = State();
    S.Stored += Count;
    S.RingPos = qint32((quint64(S.RingPos) + Count % RingSize) % RingSize);
}

// Turns every referenced slot into an owned copy of its current text. After that, the owners of
// the referenced strings may release them.
void ReleaseLogCacheTexts()
{
    TFileLock Lock;
    for (TCacheSlot &Slot : State().Ring)
        if (Slot.Ref != nullptr) {
            Slot.A = Slot.Text();
            Slot.B = QString();
            Slot.Kind = TCacheKind::Plain;
            Slot.Format = nullptr;
            Slot.Ref = nullptr;
        }
}

QStringList LogCacheContents()
{
    TFileLock Lock;
    return CacheTexts();
}

qint32 ThreadNum(quint64 ThreadID)
{
    TFileLock Lock;
    const QList<TThreadLoggingData> &Threads = State().Threads;
    for (qsizetype I = 0; I < Threads.size(); ++I)
        if (Threads[I].ThreadID == ThreadID)
            return qint32(I);
    return -1;
}

// Does not check for duplicates; ThreadEntry calls ThreadNum before it.
qint32 AddThread(quint64 ThreadID)
{
    TFileLock Lock;
    TThreadLoggingData Entry;
    Entry.ThreadID = ThreadID;
    State().Threads.append(Entry);
    return qint32(State().Threads.size() - 1);
}

// Returns a copy. An unknown thread gives a default-constructed entry and is not added.
TThreadLoggingData ThreadLoggingData(quint64 ThreadID)
{
    TFileLock Lock;
    const qint32 N = ThreadNum(ThreadID != 0 ? ThreadID : CurrentThreadID());
    return N >= 0 ? State().Threads[N] : TThreadLoggingData();
}

// Under a day the result is 'hh:mm:ss.zzz'; for example, 3723004 ms gives '01:02:03.004'. Longer
// or negative durations are added to the fixed base date in UTC and printed with a two-digit year,
// month and day, so 25 hours ends in '01:00:00.000'.
QString TraceDurationText(qint64 Milliseconds)
{
    constexpr qint64 MsPerDay = 24 * 60 * 60 * 1000;
    if (Milliseconds >= 0 && Milliseconds < MsPerDay)
        return QTime::fromMSecsSinceStartOfDay(int(Milliseconds)).toString(QStringLiteral("hh:mm:ss.zzz"));
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)
        .addMSecs(Milliseconds)
        .toString(QStringLiteral("yy-MM-dd hh:mm:ss.zzz"));
}

void SetTraceClockForTesting(TMonotonicClock Clock)
{
    TFileLock Lock;
    State().Clock = Clock;
}

QString WriteFunctionStartToLog(qint32 Level, const QString &FunctionName, const QString &FunctionParameters,
                                quint64 ThreadID)
{
    TFileLock Lock;
    // A filtered start only stores a ring entry and leaves the stack alone, so it must be paired
    // with an end at the same level, which is filtered too.
    if (Level > LogLevel) {
        StoreInCache(TCacheKind::Start, FunctionName, FunctionParameters);
        return Ok;
    }
    // Now is read before the record is written, so writing the start record counts toward the
    // call's duration.
    const qint64 Now = NowMs();
    WriteToLog(Level, FunctionName + QLatin1Char(' ') + FunctionParameters + QStringLiteral(" starting"), ThreadID);
    // When another thread's id is given, its start record is written but no stack is pushed, and a
    // misuse record follows.
    if (ThreadID != 0 && ThreadID != CurrentThreadID())
        return OtherThreadMisuse(FunctionName, "WriteFunctionStart", ThreadID);
    TThreadLoggingData &Entry = State().Threads[ThreadEntry(CurrentThreadID())];
    Entry.Spaces += 2;
    Entry.FunctionCallingStack.append(TFunctionCall{FunctionName, Now});
    if (CollectFunctionsStatistics)
        CountCall(Entry, FunctionName, true);
    return Ok;
}

QString WriteFunctionEndToLog(qint32 Level, const QString &FunctionName, const QString &FunctionParameters,
                              quint64 ThreadID)
{
    TFileLock Lock;
    if (Level > LogLevel) {
        StoreInCache(TCacheKind::Finished, FunctionName);
        return Ok;
    }
    const qint64 Now = NowMs();
    // Unlike the start, an end for another thread is refused before any record is written.
    if (ThreadID != 0 && ThreadID != CurrentThreadID())
        return OtherThreadMisuse(FunctionName, "WriteFunctionEnd", ThreadID);
    TThreadLoggingData &Entry = State().Threads[ThreadEntry(CurrentThreadID())];
    QString TopName;
    // A mismatched end leaves the stack as it is and writes a misuse record instead.
    if (!TopIs(Entry, FunctionName, TopName))
        return Misuse(FunctionName, QStringLiteral("WriteFunctionEnd calling when last function in logging stack is ") + TopName);
    const QString Duration = PopCall(Entry, Now);
    if (CollectFunctionsStatistics)
        CountCall(Entry, FunctionName, false);
    QString Text = FunctionName;
    if (!FunctionParameters.isEmpty())
        Text += QLatin1Char(' ') + FunctionParameters;
    // The parameters appear only when they are given; the duration is measured from the matching
    // start.
    WriteToLog(Level, Text + QStringLiteral(" finished in ") + Duration);
    return Ok;
}

QString WriteFunctionExitOnErrorToLog(qint32 Level, const QString &FunctionName, const QString &ErrorText,
                                      quint64 ThreadID)
{
    TFileLock Lock;
    if (Level > LogLevel) {
        StoreInCache(TCacheKind::Error, FunctionName, ErrorText);
        return Ok;
    }
    const qint64 Now = NowMs();
    // Unlike start and end, this accepts another thread's id and pops that thread's stack.
    const quint64 Id = ThreadID != 0 ? ThreadID : CurrentThreadID();
    TThreadLoggingData &Entry = State().Threads[ThreadEntry(Id)];
    QString TopName;
    if (!TopIs(Entry, FunctionName, TopName))
        return Misuse(FunctionName, QStringLiteral("WriteFinish calling when last function in logging stack is ") + TopName);
    const QString Duration = PopCall(Entry, Now);
    // Goes through WriteErrorToLog, so a ring dump follows the error record.
    WriteErrorToLog(FunctionName, ErrorText + QStringLiteral(" (after ") + Duration + QLatin1Char(')'), Id);
    return Ok;
}

// Counts are kept only while CollectFunctionsStatistics is on, so 0 also results when statistics
// were off.
quint64 FunctionEndCount(const QString &FunctionName)
{
    TFileLock Lock;
    const qint32 N = ThreadNum(CurrentThreadID());
    if (N < 0)
        return 0;
    for (const TFunctionStatistics &Stat : State().Threads[N].FunctionsStatistics)
        if (Stat.Name == FunctionName)
            return Stat.EndCount;
    return 0;
}

void ResetLoggingForTesting()
{
    // IniFile is released before the lock is taken here. Its destructor still saves unsaved writes
    // and takes the file lock itself when it does.
    delete IniFile;
    IniFile = nullptr;
    OpenedIniFiles.clear();
    TFileLock Lock;
    LogLevel = 1;
    MaxLogFiles = 15;
    MaxLogFileSize = 150000000;
    CollectFunctionsStatistics = false;
    UserCommandLogLevel = 2;
    CommandParsingLogLevel = 10;
    LogFilePath.clear();
    LogFileCreated = false;
    // Replacing the whole state also empties the ring, the thread stacks and the test clock.
    State() = TLogState();
    CriticalSectionInitialized = false;
    CriticalSectionCounter = 0;
    CriticalSectionCallers.clear();
    DebugCriticalSections = false;
    CriticalSectionsLogLevel = 1000;
}

// Stores the number of exceptions in flight at construction, so the destructor can tell an
// unwinding of this scope from destruction inside some other, older unwinding.
TTraceScope::TTraceScope(qint32 Level, const QString &FunctionName, const QString &FunctionParameters)
    : FLevel(Level), FName(FunctionName), FUncaught(std::uncaught_exceptions())
{
    FStartResult = WriteFunctionStartToLog(Level, FunctionName, FunctionParameters);
}

TTraceScope::~TTraceScope()
{
    if (FDone)
        return;
    // A scope left without End or Fail is closed as an error, named 'exception' when an unwinding
    // began after construction.
    const bool Unwinding = std::uncaught_exceptions() > FUncaught;
    (void)WriteFunctionExitOnErrorToLog(FLevel, FName,
                                        Unwinding ? QStringLiteral("exception") : QStringLiteral("left without End or Fail"));
}

QString TTraceScope::End()
{
    // Closing twice is harmless: only the first End or Fail writes anything.
    if (FDone)
        return Ok;
    FDone = true;
    return WriteFunctionEndToLog(FLevel, FName, QString());
}

QString TTraceScope::Fail(const QString &ErrorText)
{
    if (!FDone) {
        FDone = true;
        (void)WriteFunctionExitOnErrorToLog(FLevel, FName, ErrorText);
    }
    // Returns ErrorText, so a caller can fail the trace and return the error in one statement.
    return ErrorText;
}
