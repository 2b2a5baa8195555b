// Random programs run twice: through the fast path that full-speed runs take
// (RunLines in batches of random sizes, stopping at random breakpoint marks,
// DoCommand for the marked lines) and through the plain reference path (the
// text of every line decoded anew when it runs, the general executors, one
// DoCommand per line). Both runs must leave the same machine, statistics,
// messages and message cache.
#include <gtest/gtest.h>

#include "Lib/uLogFiles.h"
#include "Lib/uRandom.h"
#include "tests/Tarnivo/InterpreterMachine.h"
#include "Tarnivo/VideoHistory.h"

#include <QStringList>

#include <vector>

namespace {

// Everything a run leaves behind.
struct TRunState {
    // Set by SetProgram when decoding fails, otherwise by RunReference or RunFast: an error or HLT
    // text with its line, "finished", "budget" or a bad line number.
    QString End; // how the run ended, as run control would show it
    // Lines run, counted the same way on both paths: a line that fails or halts is still counted,
    // and the fast path adds each batch's Executed.
    qint64 Executed = 0;
    std::vector<quint64> Registers;
    std::array<bool, 2> Flags{};
    TMemory Memory;
    QStringList Statistics;
    QStringList Subroutines;
    qint32 CursorX = 0;
    qint32 CursorY = 0;
    quint16 Port = 0;
    std::size_t Snapshots = 0; // the screen history: how many, and the newest
    TMemory LastSnapshot;
    // The interpreter's next line number after the last line ran; it can differ from the counter
    // when AfterLine stopped before copying it.
    qint64 NextLNum = 0;
    // The log cache is compared as well, so the fast path must produce the same trace records as
    // the reference path, even at levels that filter the file.
    QStringList Cache;
};

// Returns the entry at index Random(size), so Choices must not be empty.
QString Pick(const QStringList &Choices)
{
    return Choices[Random(qint32(Choices.size()))];
}

// Letter case as a pupil might mix it.
QString AnyCase(const QString &Text)
{
    // Each of the three forms is equally likely, so every keyword and register reaches the parser
    // upper-cased, lower-cased and as written.
    switch (Random(3)) {
    case 0:
        return Text.toUpper();
    case 1:
        return Text.toLower();
    default:
        return Text;
    }
}

// Builds random program text for one processor: FRegisters supplies the register names and
// FLineCount bounds the numeric jump targets. Many lines are deliberately malformed, so the two
// paths must also agree on error messages and on where the run stops.
class TProgramMaker {
public:
    TProgramMaker(QStringList Registers, qint32 LineCount) : FRegisters(std::move(Registers)), FLineCount(LineCount) {}

    // Six slots in ten give a decimal below 20. The rest give a decimal below 1200, a hex value
    // with a leading 0 and an H or h suffix (Random(256) = 171 gives "0AB" plus the suffix), an
    // octal value with an O or o suffix, or a fixed bad or extreme text.
    QString Number()
    {
        switch (Random(10)) {
        case 0:
            return QString::number(Random(1200));
        case 1:
            return QStringLiteral("0") + QString::number(Random(256), 16).toUpper() + Pick({"H", "h"});
        case 2:
            return QString::number(Random(64), 8) + Pick({"O", "o"});
        case 3:
            // These cover a decimal larger than 64 bits, a bad digit, an empty text, a suffix with
            // no digits, a sign and a C-style prefix. The parse tests show the error text that
            // each of these forms produces.
            return Pick({"99999999999999999999", "0FFFFFFFFFFFFFFFFH", "12G", "", "H", "-5", "0x1F", "7FFFFFFFh"});
        default:
            return QString::number(Random(20));
        }
    }

    QString Register() { return AnyCase(Pick(FRegisters)); }

    // Weights out of 12: register 4, number 3, then one each for a direct address, a register
    // address, a register address plus an offset, a nested offset and a fixed malformed text.
    QString Operand()
    {
        switch (Random(12)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return Register();
        case 4:
        case 5:
        case 6:
            return Number();
        case 7:
            // Direct addresses go up to 1099, so some fall past the 1000 cells that the parse
            // tests show for the pupils' processor.
            return QStringLiteral("[") + QString::number(Random(1100)) + QStringLiteral("]");
        case 8:
            return QStringLiteral("[") + Register() + QStringLiteral("]");
        case 9:
            return QStringLiteral("[") + Register() + Pick({"+", "-", " + ", " - "}) + Number() + QStringLiteral("]");
        case 10:
            // The OperandForms cases show that a nested operand with a register inside is refused
            // with "Недопустимый тип операнда".
            return QStringLiteral("[") + Register() + QStringLiteral("+[") + Register() + QStringLiteral("+")
                + Number() + QStringLiteral("]]");
        default:
            // Fixed fragments: an unclosed bracket, a stray bracket, empty brackets, two registers
            // added, an offset outside brackets, padded spaces and stack-pointer addresses.
            return Pick({"[5", "]", "[]", "[B+C]", "A+1", "[ 900 ]", "[SP]", "[SP-1]"});
        }
    }

    QString Target()
    {
        switch (Random(5)) {
        case 0:
        case 1:
            return AnyCase(QStringLiteral("L") + QString::number(Random(4) + 1));
        case 2:
            return QString::number(Random(FLineCount + 2));
        case 3:
            return QString::number(Random(FLineCount + 1), 16) + QStringLiteral("h");
        default:
            return Pick({"nowhere", "", "1x", "0"});
        }
    }

    // One line in six gets a trailing comment whose comma must not be read as a parameter
    // separator.
    QString Comment() { return Random(6) == 0 ? QStringLiteral(" ; note, with a comma") : QString(); }

    // Weights out of 20: five two-operand commands, one IN with a fixed port, two NOT/PUSH/POP,
    // three jumps or calls, one INT, one RET/NOP/HLT, one junk line and six plain MOVs.
    QString Command()
    {
        switch (Random(20)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: {
            const QString Word = AnyCase(Pick({"MOV", "ADD", "SUB", "CMP", "MUL", "DIV", "MOD", "AND", "OR", "IN"}));
            // One time in 25 the second parameter is left out.
            if (Random(25) == 0)
                return Word + QLatin1Char(' ') + Operand(); // no second parameter
            return Word + QLatin1Char(' ') + Operand() + Pick({",", ", ", " , "}) + Operand() + Comment();
        }
        case 5:
            return QStringLiteral("IN ") + Register() + QStringLiteral(", ") + Pick({"3DAh", "986", "5", "[10]"});
        case 6:
        case 7:
            // PUSH and POP appear twice in the list, so each is twice as likely as NOT.
            return AnyCase(Pick({"NOT", "PUSH", "POP", "PUSH", "POP"})) + QLatin1Char(' ') + Operand() + Comment();
        case 8:
        case 9:
        case 10:
            return AnyCase(Pick({"JP", "JZ", "JNZ", "JC", "JNC", "LOOP", "CALL"})) + QLatin1Char(' ') + Target()
                + Comment();
        case 11:
            // 10H is included as well: DrawsALetter counts "int 10h" under the same INT 16 row, so
            // it reaches the same service as "16". An empty service number and "x" give parse
            // failures.
            return AnyCase(QStringLiteral("INT ")) + Pick({"16", "16", "16", "22", "21", "10H", "17", "", "x"});
        case 12:
            return AnyCase(Pick({"RET", "RET", "RET", "NOP", "HLT"})) + Pick({"", "", "", " ; done", " 1"});
        case 13:
            return Pick({"", "   ", "; a comment", "\t", "FOO 1", "MOV\tA,1", "HLT;"});
        default:
            // Moves that set up the services and the stack.
            return QStringLiteral("MOV ") + Pick(FRegisters) + QStringLiteral(", ") + QString::number(Random(12));
        }
    }

    // Every line takes a label prefix one time in four. With only four names and case ignored,
    // duplicates are common, and SetProgram then fails before anything runs; that failure text is
    // what both runs must agree on.
    QStringList Program()
    {
        QStringList Lines;
        for (qint32 n = 1; n <= FLineCount; ++n) {
            QString Line;
            if (Random(4) == 0)
                Line = AnyCase(QStringLiteral("L") + QString::number(Random(4) + 1)) + QStringLiteral(": ");
            Lines << Line + Command();
        }
        return Lines;
    }

private:
    QStringList FRegisters;
    qint32 FLineCount;
};

// A fixed trace clock, so records written at different moments in the two runs can still compare
// equal in the log cache.
qint64 FixedClock()
{
    return 5000;
}

class InterpreterDifferential : public InterpreterMachine {
protected:
    // Turns the reference path off and resets logging before the base teardown, so no test leaves
    // either one set for the next.
    void TearDown() override
    {
        Interp.SetReferencePath(false);
        ResetLoggingForTesting();
        InterpreterMachine::TearDown();
    }

    // The machine as the program finds it: random registers and flags.
    struct TStart {
        std::vector<quint64> Registers;
        std::array<bool, 2> Flags{};
        // Stored in Host.Key; it is 65 one time in three, otherwise 0.
        quint16 Key = 0;
        // Stored in SaveVideoHistory; it is true one time in four.
        bool History = false;
        // Indexed by line number: slot 0 is unused and a 1 marks a breakpoint line, as RunLines
        // reads it.
        std::vector<quint8> Marks;
        // Batch sizes for RunFast, used in a cycle by index modulo 64.
        std::vector<qint64> Batches;
    };

    static TStart RandomStart(qint32 LineCount)
    {
        TStart S;
        for (std::size_t i = 0; i < Registers.size(); ++i) {
            const quint64 Mask = RegisterDescriptions[i].Mask;
            // One register in three starts at 0. Otherwise a 30-bit random value times 977 reaches
            // higher bits, and the register's Mask cuts it to the register's width.
            S.Registers.push_back(Random(3) == 0 ? 0 : (quint64(Random(1 << 30)) * 977u) & Mask);
        }
        // One time in four the stack pointer is any value below 1003, so pushes and returns can
        // land anywhere, including out of range; otherwise it is MemorySize.
        S.Registers[std::size_t(StackPointerRegisterIndex)] = Random(4) == 0 ? quint64(Random(1003)) : MemorySize;
        // The program counter holds 1-based line numbers, so every run starts at the first line.
        S.Registers[std::size_t(ProgramCounterRegisterIndex)] = 1;
        S.Flags = {Random(2) == 1, Random(2) == 1};
        S.Key = quint16(Random(3) == 0 ? 65 : 0);
        S.History = Random(4) == 0;
        S.Marks.assign(std::size_t(LineCount) + 1, 0);
        for (qint32 Line = 1; Line <= LineCount; ++Line)
            S.Marks[std::size_t(Line)] = Random(8) == 0 ? 1 : 0;
        for (int i = 0; i < 64; ++i)
            S.Batches.push_back(1 + Random(Random(2) == 0 ? 4 : 60));
        return S;
    }

    // One run of at most Budget lines, the fast way or the reference way.
    TRunState RunOnce(const QStringList &Program, const TStart &Start, bool Reference, bool Traced, qint64 Budget)
    {
        // Logging is reset first, so the cache holds only this run's records.
        ResetLoggingForTesting();
        SetTraceClockForTesting(FixedClock);
        // Both runs of a program use the same level; at level 1 command tracing is filtered out of
        // the file.
        LogLevel = Traced ? CommandParsingLogLevel : 1;
        Interp.SetReferencePath(Reference);
        Prepare();
        // The cursor and the history flag are set here, so both runs start from the same screen
        // state.
        CursorX = 0;
        CursorY = 0;
        SaveVideoHistory = Start.History;
        Host.Key = Start.Key;
        TRunState S;
        // If decoding fails, End keeps that text and nothing runs, but the state is still captured
        // and compared.
        S.End = SetProgram(Program);
        if (IsOk(S.End)) {
            // The start registers and flags are copied in after SetProgram and Prepare, so both
            // runs begin with the same values.
            Registers = Start.Registers;
            Flags = Start.Flags;
            S.End = Reference ? RunReference(Budget, S.Executed) : RunFast(Start, Budget, S.Executed);
        }
        S.Registers = Registers;
        S.Flags = Flags;
        S.Memory = TheMemory;
        S.Statistics = StatisticsRows();
        for (const TSubroutine &Sub : Subroutines)
            S.Subroutines << QStringLiteral("%1/%2/%3").arg(Sub.StartLine).arg(Sub.StatisticsItemIndex).arg(Sub.LinesCount);
        S.CursorX = CursorX;
        S.CursorY = CursorY;
        S.Port = Port03DA;
        S.Snapshots = VideoHistory.size();
        if (!VideoHistory.empty())
            S.LastSnapshot = VideoHistory.back();
        S.NextLNum = Interp.NextLNum;
        S.Cache = LogCacheContents();
        // The history flag and the trace clock are undone so they do not leak into the next run.
        SaveVideoHistory = false;
        SetTraceClockForTesting(nullptr);
        return S;
    }

    // What follows a line, as run control does it: empty to go on.
    QString AfterLine(const TCommandResult &R, qint64 Line)
    {
        // The order of checks matters: an error, then HLT, then a bad next line number, then
        // running past the end.
        if (!R.IsOk())
            return R.Result + QStringLiteral(" в строке ") + QString::number(Line);
        if (R.Outcome == TLineOutcome::Halt)
            return QStringLiteral("HLT в строке ") + QString::number(Line);
        if (Interp.NextLNum < 1)
            return QStringLiteral("Неверный номер строки ") + QString::number(Interp.NextLNum);
        // The counter is written before the end check, so a finished run leaves it one past the
        // last line. For the two-line program in EndsAndErrorsAsRunControlShowsThem it ends at 3.
        Reg(ProgramCounterRegisterIndex) = quint64(Interp.NextLNum);
        if (Interp.NextLNum > Interp.TheProgram().size())
            return QStringLiteral("finished");
        return QString();
    }

    // DoCommand is called once per line: it takes a 0-based index, while the counter holds 1-based
    // lines. Executed is counted before each line, so a failing line is included.
    QString RunReference(qint64 Budget, qint64 &Executed)
    {
        while (Executed < Budget) {
            const qint64 Line = qint64(Reg(ProgramCounterRegisterIndex));
            ++Executed;
            const QString End = AfterLine(Interp.DoCommand(qint32(Line - 1)), Line);
            if (!End.isEmpty())
                return End;
        }
        return QStringLiteral("budget");
    }

    // Runs batches through RunLines and falls back to a single DoCommand plus AfterLine whenever a
    // batch stops at a mark, and after a batch that runs nothing.
    QString RunFast(const TStart &Start, qint64 Budget, qint64 &Executed)
    {
        const qint64 Count = Interp.TheProgram().size();
        std::size_t NextBatch = 0;
        bool AtMark = false;
        while (Executed < Budget) {
            const qint64 Line = qint64(Reg(ProgramCounterRegisterIndex));
            if (AtMark) {
                // Run control passes a mark with a single line.
                AtMark = false;
                ++Executed;
                const QString End = AfterLine(Interp.DoCommand(qint32(Line - 1)), Line);
                if (!End.isEmpty())
                    return End;
                // After the marked line the loop goes back to batches from the new counter value.
                continue;
            }
            // The sizes are used in a cycle, clipped to the budget left. Example: a listed size of
            // 3 with Executed = 398 and Budget = 400 gives a batch of 2.
            const qint64 Size = std::min(Start.Batches[NextBatch++ % Start.Batches.size()], Budget - Executed);
            const TBatch B = Interp.RunLines(Size, Start.Marks, Count);
            Executed += B.Executed;
            switch (B.End) {
            // RunLines stopped before a marked line, so the next pass runs that line alone, as run
            // control does.
            case TBatchEnd::Mark:
                AtMark = true;
                break;
            case TBatchEnd::Line:
                // A line ended the batch with a result that needs checking, such as an error, HLT
                // or a jump out of range. The line number given is read from the counter after the
                // batch.
                if (const QString End = AfterLine(B.Last, qint64(Reg(ProgramCounterRegisterIndex))); !End.isEmpty())
                    return End;
                break;
            case TBatchEnd::Count:
                if (B.Executed == 0)
                    AtMark = true; // nothing ran: the single line reports why
                break;
            }
        }
        return QStringLiteral("budget");
    }
};

// EXPECT rather than ASSERT, so every differing field of one program is reported. TMemory values
// are compared with == inside EXPECT_TRUE.
void ExpectSameRun(const TRunState &Fast, const TRunState &Reference)
{
    EXPECT_EQ(Fast.End, Reference.End);
    EXPECT_EQ(Fast.Executed, Reference.Executed);
    EXPECT_EQ(Fast.Registers, Reference.Registers);
    EXPECT_EQ(Fast.Flags, Reference.Flags);
    EXPECT_TRUE(Fast.Memory == Reference.Memory);
    EXPECT_EQ(Fast.Statistics, Reference.Statistics);
    EXPECT_EQ(Fast.Subroutines, Reference.Subroutines);
    EXPECT_EQ(Fast.CursorX, Reference.CursorX);
    EXPECT_EQ(Fast.CursorY, Reference.CursorY);
    EXPECT_EQ(Fast.Port, Reference.Port);
    EXPECT_EQ(Fast.Snapshots, Reference.Snapshots);
    EXPECT_TRUE(Fast.LastSnapshot == Reference.LastSnapshot);
    EXPECT_EQ(Fast.NextLNum, Reference.NextLNum);
    EXPECT_EQ(Fast.Cache, Reference.Cache);
}

} // namespace

TEST_F(InterpreterDifferential, RandomProgramsLeaveTheSameStateOnBothPaths)
{
    struct TCpu {
        const char *Description;
        QStringList Registers;
    };
    const TCpu Cpus[] = {
        {PupilsCpu, {"A", "B", "C", "D", "SP", "PC"}},
        {WordCpu, {"AX", "BX", "CX", "DX", "SP", "PC", "AL", "AH", "BL", "CH", "DL"}},
        {WideCpu, {"A", "B", "C", "D", "SP", "PC", "W", "E", "T", "Q"}},
    };
    // A fixed seed, so the same 3000 programs come out every time and a failure can be reproduced.
    SetRandomSeed(20261217);
    int Compared = 0;
    // Stops at the first failing program, so the trace shows one listing. Programs cycle through
    // the three processors.
    for (int Program = 0; Program < 3000 && !HasFailure(); ++Program) {
        const TCpu &Cpu = Cpus[Program % 3];
        Load(Cpu.Description);
        // Programs have 1..14 lines.
        const qint32 LineCount = 1 + Random(14);
        TProgramMaker Maker(Cpu.Registers, LineCount);
        const QStringList Lines = Maker.Program();
        const TStart Start = RandomStart(LineCount);
        const bool Traced = Random(10) == 0;
        // Both runs get the same Start and level. The 400-line budget ends programs that loop
        // forever with "budget" on both paths.
        const TRunState Fast = RunOnce(Lines, Start, false, Traced, 400);
        const TRunState Reference = RunOnce(Lines, Start, true, Traced, 400);
        // Set after the runs and before the comparison, so the program listing is attached to any
        // failed expectation.
        SCOPED_TRACE(Lines.join(QStringLiteral("\n")).toStdString());
        ExpectSameRun(Fast, Reference);
        ++Compared;
    }
    // Confirms the loop ran all 3000 programs and was not cut short by an earlier failure.
    EXPECT_EQ(Compared, 3000);
}
