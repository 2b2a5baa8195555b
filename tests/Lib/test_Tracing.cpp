// Function tracing: the per-thread call stack, its records and misuse texts.
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"

#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// SetUp sets this to 1000, and tests advance it to fix each traced duration exactly.
qint64 FakeNow = 0;
qint64 FakeClock()
{
    return FakeNow;
}

QStringList Records()
{
    return TTempAppDir::CurrentLogRecords();
}

class Tracing : public testing::Test {
protected:
    void SetUp() override
    {
        // LogLevel=5 lets levels up to 5 reach the log file, while the levels 6 and 9 used below
        // only reach the in-memory cache.
        ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=5\n")), Ok);
        FakeNow = 1000;
        SetTraceClockForTesting(FakeClock);
    }
    TTempAppDir Dir;
};

const QString A = QStringLiteral("TUnit.A");
const QString B = QStringLiteral("TUnit.B");

} // namespace

// B runs 15 ms, and A runs 15 + 3723004 = 3723019 ms, shown as 01:02:03.019. Each open call adds
// two spaces, and a call's own start and end records use the indentation outside it. An empty
// parameter text leaves two spaces before "starting".
TEST_F(Tracing, StartAndEndAreWrittenAtTheOuterIndentationWithTheDuration)
{
    EXPECT_EQ(WriteFunctionStartToLog(2, A, QString()), Ok);
    WriteToLog(1, QStringLiteral("inside"));
    EXPECT_EQ(WriteFunctionStartToLog(3, B, QStringLiteral("x=1")), Ok);
    WriteToLog(1, QStringLiteral("deeper"));
    FakeNow += 15;
    EXPECT_EQ(WriteFunctionEndToLog(3, B, QString()), Ok);
    FakeNow += 3723004; // 1 h 2 min 3.004 s
    EXPECT_EQ(WriteFunctionEndToLog(2, A, QStringLiteral("result")), Ok);
    EXPECT_EQ(Records(), QStringList({
                             QStringLiteral("02: TUnit.A  starting"),
                             QStringLiteral("01:   inside"),
                             QStringLiteral("03:   TUnit.B x=1 starting"),
                             QStringLiteral("01:     deeper"),
                             QStringLiteral("03:   TUnit.B finished in 00:00:00.015"),
                             QStringLiteral("02: TUnit.A result finished in 01:02:03.019"),
                         }));
    EXPECT_EQ(ThreadLoggingData().Spaces, 0);
    EXPECT_TRUE(ThreadLoggingData().FunctionCallingStack.isEmpty());
}

// Calls above the level only add text to the cache and never push or pop. That is why ending B,
// which was never started, is no misuse here and nothing reaches the file.
TEST_F(Tracing, LevelAboveTheSettingOnlyCachesAndLeavesTheStackAlone)
{
    EXPECT_EQ(WriteFunctionStartToLog(6, A, QStringLiteral("p1 p2")), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(6, A, QString()), Ok);
    EXPECT_EQ(WriteFunctionExitOnErrorToLog(6, A, QStringLiteral("bad")), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(6, B, QString()), Ok); // never started: no misuse either
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(LogCacheContents(), QStringList({QStringLiteral("TUnit.A p1 p2 starting"), QStringLiteral("TUnit.A finished"),
                                               QStringLiteral("TUnit.A error: bad"), QStringLiteral("TUnit.B finished")}));
    EXPECT_EQ(ThreadNum(CurrentThreadID()), -1);
}

// The misuse text is returned and also written at B's depth, four spaces in, as the third record.
// Both stack entries stay, so B and then A can still be closed in order.
TEST_F(Tracing, EndOfAnotherRoutineIsAMisuseThatKeepsTheStack)
{
    ASSERT_EQ(WriteFunctionStartToLog(1, A, QString()), Ok);
    ASSERT_EQ(WriteFunctionStartToLog(1, B, QString()), Ok);
    const QString Misuse =
        QStringLiteral("Error in logging!!! Function TUnit.A WriteFunctionEnd calling when last function in logging stack is TUnit.B");
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString()), Misuse);
    EXPECT_EQ(ThreadLoggingData().FunctionCallingStack.size(), 2);
    EXPECT_EQ(ThreadLoggingData().Spaces, 4);
    EXPECT_EQ(WriteFunctionEndToLog(1, B, QString()), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString()), Ok);
    EXPECT_EQ(Records()[2], QStringLiteral("01:     ") + Misuse);
}

// An empty stack is shown as two quote marks. End misuses name WriteFunctionEnd and error-exit
// misuses name WriteFinish. A mismatched error exit leaves B on the stack.
TEST_F(Tracing, EndAndErrorWithAnEmptyStackNameTwoQuotes)
{
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString()),
              QStringLiteral("Error in logging!!! Function TUnit.A WriteFunctionEnd calling when last function in logging stack is \"\""));
    EXPECT_EQ(WriteFunctionExitOnErrorToLog(1, A, QStringLiteral("e")),
              QStringLiteral("Error in logging!!! Function TUnit.A WriteFinish calling when last function in logging stack is \"\""));
    ASSERT_EQ(WriteFunctionStartToLog(1, B, QString()), Ok);
    EXPECT_EQ(WriteFunctionExitOnErrorToLog(1, A, QStringLiteral("e")),
              QStringLiteral("Error in logging!!! Function TUnit.A WriteFinish calling when last function in logging stack is TUnit.B"));
    EXPECT_EQ(ThreadLoggingData().FunctionCallingStack.size(), 1);
}

TEST_F(Tracing, CallsNamingAnotherThreadAreMisuses)
{
    // Any id other than the caller's own is rejected, and the stack checked below stays empty.
    const quint64 Other = CurrentThreadID() + 1;
    EXPECT_EQ(WriteFunctionStartToLog(1, A, QString(), Other),
              QStringLiteral("Error in logging!!! Function TUnit.A WriteFunctionStart calls for other thread (%1!").arg(Other));
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString(), Other),
              QStringLiteral("Error in logging!!! Function TUnit.A WriteFunctionEnd calls for other thread (%1!").arg(Other));
    EXPECT_TRUE(ThreadLoggingData().FunctionCallingStack.isEmpty());
    // The own id given explicitly is no misuse.
    EXPECT_EQ(WriteFunctionStartToLog(1, A, QString(), CurrentThreadID()), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString(), CurrentThreadID()), Ok);
}

// The level-9 line never reaches the file, yet it appears in the cache dump that follows the
// level-00 error record. The error record carries the 1500 ms duration, keeps the non-Latin text
// unchanged and pops A.
TEST_F(Tracing, ErrorCallWritesALevelZeroRecordAndDumpsTheCache)
{
    WriteToLog(9, QStringLiteral("hidden detail"));
    ASSERT_EQ(WriteFunctionStartToLog(1, A, QStringLiteral("arg")), Ok);
    FakeNow += 1500;
    EXPECT_EQ(WriteFunctionExitOnErrorToLog(1, A, QStringLiteral("Файл не найден")), Ok);
    const QString ErrorText = QStringLiteral("TUnit.A: Error!!! Файл не найден (after 00:00:01.500)");
    EXPECT_EQ(Records(), QStringList({QStringLiteral("01: TUnit.A arg starting"), QStringLiteral("00: ") + ErrorText,
                                      QStringLiteral("---LogCache:"), QStringLiteral("hidden detail"),
                                      QStringLiteral("TUnit.A arg starting"), ErrorText, QStringLiteral("---LogCache end")}));
    EXPECT_TRUE(ThreadLoggingData().FunctionCallingStack.isEmpty());
}

// Three starts and two ends are counted under one entry for A, and the error exit adds to neither
// count. FunctionEndCount matches names case-sensitively, so "tunit.a" finds nothing.
TEST_F(Tracing, StatisticsCountStartsAndEndsPerName)
{
    CollectFunctionsStatistics = true;
    for (int I = 0; I < 3; ++I)
        ASSERT_EQ(WriteFunctionStartToLog(1, A, QString()), Ok);
    for (int I = 0; I < 2; ++I)
        ASSERT_EQ(WriteFunctionEndToLog(1, A, QString()), Ok);
    ASSERT_EQ(WriteFunctionExitOnErrorToLog(1, A, QStringLiteral("e")), Ok); // errors are not counted
    const QList<TFunctionStatistics> Stats = ThreadLoggingData().FunctionsStatistics;
    ASSERT_EQ(Stats.size(), 1);
    EXPECT_EQ(Stats[0].Name, A);
    EXPECT_EQ(Stats[0].StartCount, 3u);
    EXPECT_EQ(Stats[0].EndCount, 2u);
    EXPECT_EQ(FunctionEndCount(A), 2u);
    EXPECT_EQ(FunctionEndCount(QStringLiteral("tunit.a")), 0u);
}

// The main thread keeps A open with two spaces of indentation while the worker starts and ends B
// from zero. The worker's data stays readable by its id after it finishes. The four records are A
// start, B start, B end and A end.
TEST_F(Tracing, EachThreadHasItsOwnStackAndIndentation)
{
    ASSERT_EQ(WriteFunctionStartToLog(1, A, QString()), Ok);
    QString WorkerResult;
    quint64 WorkerId = 0;
    QThread *Worker = QThread::create([&] {
        WorkerId = CurrentThreadID();
        WorkerResult = WriteFunctionStartToLog(1, B, QString());
        if (IsOk(WorkerResult))
            WorkerResult = WriteFunctionEndToLog(1, B, QString());
    });
    Worker->start();
    Worker->wait();
    delete Worker;
    EXPECT_EQ(WorkerResult, Ok);
    EXPECT_NE(WorkerId, CurrentThreadID());
    EXPECT_EQ(ThreadLoggingData().Spaces, 2);
    EXPECT_EQ(ThreadLoggingData(WorkerId).Spaces, 0);
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString()), Ok);
    const QStringList Lines = Records();
    ASSERT_EQ(Lines.size(), 4);
    EXPECT_EQ(Lines[1], QStringLiteral("01: TUnit.B  starting")); // the worker's records are not indented by A
}

// Below one day the text is hh:mm:ss.zzz. From one day up a yy-mm-dd date is put in front and
// rolls through months and years. For example, 1 day gives 99-12-31 and 33 days gives 00-02-01, so
// the text is not a plain count of days.
TEST(TraceDuration, FormatsBelowAndAboveOneDay)
{
    struct Case { qint64 Ms; const char *Text; };
    const Case Cases[] = {
        {0, "00:00:00.000"},
        {15, "00:00:00.015"},
        {86399999, "23:59:59.999"},
        {86400000, "99-12-31 00:00:00.000"},
        {129600000, "99-12-31 12:00:00.000"}, // one and a half days
        {86400000LL * 33, "00-02-01 00:00:00.000"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(TraceDurationText(C.Ms), QString::fromLatin1(C.Text)) << C.Ms;
}

// Each of the four scopes writes one closing record. A second End writes nothing more, and Fail
// returns its own message after logging it. Unwinding through an exception logs "exception", and
// leaving the scope without End or Fail logs its own error. The filter below keeps only the
// level-00 error lines and the successful finish, leaving out the cache dumps.
TEST_F(Tracing, ScopeWritesExactlyOneClosingRecordOnEveryPath)
{
    {
        TTraceScope Scope(1, A, QString());
        EXPECT_EQ(Scope.StartResult(), Ok);
        EXPECT_EQ(Scope.End(), Ok);
        EXPECT_EQ(Scope.End(), Ok); // nothing more is written
    }
    {
        TTraceScope Scope(1, A, QString());
        EXPECT_EQ(Scope.Fail(QStringLiteral("boom")), QStringLiteral("boom"));
    }
    try {
        TTraceScope Scope(1, A, QString());
        throw std::runtime_error("x");
    } catch (const std::runtime_error &) {
    }
    {
        TTraceScope Scope(1, A, QString());
    }
    EXPECT_TRUE(ThreadLoggingData().FunctionCallingStack.isEmpty());
    QStringList Closing; // record lines that end a call (cache dumps left out)
    for (const QString &Line : Records())
        if (Line.startsWith(QStringLiteral("00: ")) || Line.startsWith(QStringLiteral("01: TUnit.A finished")))
            Closing.append(Line);
    EXPECT_EQ(Closing, QStringList({QStringLiteral("01: TUnit.A finished in 00:00:00.000"),
                                    QStringLiteral("00: TUnit.A: Error!!! boom (after 00:00:00.000)"),
                                    QStringLiteral("00: TUnit.A: Error!!! exception (after 00:00:00.000)"),
                                    QStringLiteral("00: TUnit.A: Error!!! left without End or Fail (after 00:00:00.000)")}));
}

// End returns the misuse while B is still on top and keeps A on the stack, so the explicit ends of
// B and then A that follow both succeed.
TEST_F(Tracing, ScopeEndReportsAMisuseOfTheStack)
{
    TTraceScope Outer(1, A, QString());
    ASSERT_EQ(WriteFunctionStartToLog(1, B, QString()), Ok); // B left open
    EXPECT_NE(Outer.End(), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(1, B, QString()), Ok);
    EXPECT_EQ(WriteFunctionEndToLog(1, A, QString()), Ok);
}
