// The commands, one line at a time: results, registers, memory, flags, the
// next line and what each line counts in the statistics.
#include "tests/Tarnivo/InterpreterMachine.h"

#include "Tarnivo/VideoHistory.h"

#include <optional>

namespace {

// An 8-bit stack pointer that still starts at MemorySize.
const char *const SmallSpCpu = "[Registers]\nA=8\nB=8\nC=8\nD=8\nSP=8\nPC=16\n"
                               "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n";

// A sentinel written to NextLNum before each line. It lies outside the 30 program lines, so a case
// that expects Next = Untouched proves the line never set the next line, as with HLT or an unknown
// command.
constexpr qint64 Untouched = 77; // NextLNum before the line
constexpr qint32 ProgramLength = 30;

// One line's setup and its expected effects. Designated initializers must name fields in
// declaration order. A field left at its default checks nothing (After, MemAfter), expects no
// change (Z, C) or expects the following line (Next).
struct TCommandCase {
    const char *Cpu = PupilsCpu;
    const char *Line = "";
    // Check puts At into the program-counter register and passes At - 1 to DoCommand as a
    // zero-based index. If At is 20 or 25, the case line replaces that label line.
    qint32 At = 1; // the line's number in a 30-line program (Sub1: on 20, Loop1: on 25)
    TRegValues Before{};
    TMemBytes MemBefore{};
    int ZBefore = 0;
    int CBefore = 0;
    quint16 Port = 0;
    quint16 Key = 0;
    const char *Result = "Ok";
    TRegValues After{};
    TMemBytes MemAfter{};
    // Any value >= 0 is compared as a boolean against the flag after the line, so 0 and 1 are the
    // only meaningful settings besides -1.
    int Z = -1; // -1: unchanged
    int C = -1;
    qint64 Next = 0; // 0: the following line (checked for successful lines)
    // When set, the whole statistics table must equal this list of "category:property=count" rows.
    // An empty list asserts that nothing was counted. When unset, only the category-1 check
    // further down runs.
    std::optional<QStringList> Stats{};
    TLineOutcome Outcome = TLineOutcome::Continue;
    quint32 DelayMs = 0;
};

class InterpreterCommands : public InterpreterMachine {
protected:
    void Check(const TCommandCase &C)
    {
        // Many cases share one test, so every failure message carries the source line that
        // produced it.
        SCOPED_TRACE(C.Line);
        // Loading the register description comes first, so the Reg names in Before and After
        // resolve against this case's CPU.
        Load(C.Cpu);
        QStringList Lines;
        for (qint32 i = 1; i <= ProgramLength; ++i)
            Lines << (i == C.At ? U(C.Line) : i == 20 ? QStringLiteral("Sub1: nop") : i == 25 ? QStringLiteral("Loop1: nop") : QStringLiteral("nop"));
        // A program that does not compile makes the rest of the case meaningless, hence ASSERT
        // rather than EXPECT.
        ASSERT_EQ(SetProgram(Lines), Ok);
        Reg(ProgramCounterRegisterIndex) = quint64(C.At);
        for (const auto &[Name, Value] : C.Before)
            Reg(Name) = Value;
        for (const auto &[Address, Byte] : C.MemBefore)
            TheMemory[Address] = Byte;
        // Both flags are overwritten from the case, so one case's leftover flags never leak into
        // the next.
        Flags = {C.ZBefore != 0, C.CBefore != 0};
        Port03DA = C.Port;
        Host.Key = C.Key;
        // The sentinel is set after SetProgram and the setup, so only DoCommand can change it.
        Interp.NextLNum = Untouched;
        // The snapshots are taken after all setup. The unchanged-state checks below therefore
        // compare against the case's own starting state, not a blank machine.
        const std::vector<quint64> RegistersBefore = Registers;
        const TMemory MemoryBefore = TheMemory;
        const auto FlagsBefore = Flags;

        // DoCommand takes the zero-based line index, one less than the PC value set above.
        const TCommandResult R = Interp.DoCommand(C.At - 1);

        EXPECT_EQ(R.Result, U(C.Result));
        EXPECT_EQ(R.Outcome, C.Outcome);
        EXPECT_EQ(R.DelayMs, C.DelayMs);
        for (const auto &[Name, Value] : C.After)
            EXPECT_EQ(Reg(Name), Value) << Name;
        for (const auto &[Address, Byte] : C.MemAfter)
            EXPECT_EQ(TheMemory[Address], Byte) << "byte " << Address;
        // With Z = -1 the flag must equal its value before the line. For example, DIV and MOD
        // cases leave Z unspecified for C, so a preset C = 1 must survive.
        EXPECT_EQ(Flags[FlagZIndex], C.Z < 0 ? FlagsBefore[FlagZIndex] : C.Z != 0) << "Z";
        EXPECT_EQ(Flags[FlagCIndex], C.C < 0 ? FlagsBefore[FlagCIndex] : C.C != 0) << "C";
        // Only a failing case that lists no expected changes demands full rollback. A case such as
        // PUSH with SP beyond memory names its partial change in After, and that skips this check.
        if (!R.IsOk() && C.After.empty() && C.MemAfter.empty()) {
            EXPECT_EQ(Registers, RegistersBefore) << "a failing line changes no register";
            EXPECT_TRUE(TheMemory == MemoryBefore) << "a failing line changes no memory";
        }
        // An explicit Next is checked even for failing lines, halts and unknown commands. The
        // default follows-on check applies only to successful, non-halting lines.
        if (C.Next != 0) {
            EXPECT_EQ(Interp.NextLNum, C.Next);
        } else if (R.IsOk() && R.Outcome != TLineOutcome::Halt) {
            EXPECT_EQ(Interp.NextLNum, qint64(Reg(ProgramCounterRegisterIndex)) + 1);
        }
        if (C.Stats) {
            EXPECT_EQ(StatisticsRows(), *C.Stats);
        } else {
            // Category 1 counts the mnemonic of a successful line only.
            const QString Mnemonic = U(C.Line).trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
            // For example, "mov a,0FFH" must count exactly one category-1 property, "MOV". A
            // failing line must leave category 1 empty.
            EXPECT_EQ(Statistics.PropertyValue(CatCommand, Mnemonic), R.IsOk() ? 1 : 0);
            EXPECT_EQ(Statistics.CatPropertiesCount(CatCommand), R.IsOk() ? 1 : 0);
        }
    }
};

// Short aliases that keep the case tables on one line each. Oom is the out-of-memory message
// shared by reads, writes, pushes and pops past the last byte.
const char *const P = PupilsCpu;
const char *const W = WordCpu;
const char *const X = WideCpu;
const char *const Oom = "Выход за пределы памяти";

// In these cases memory has 1000 bytes, so address 999 is the last valid byte and SP starts at
// 1000. A value that overflows the destination is reported before its address is checked, as "MOV
// 5000, 300" shows.
TEST_F(InterpreterCommands, Mov)
{
    // "MOV AL, 300" on AX = 0x1200 gives 0x122C: 300 is 0x12C, and only its low byte 0x2C lands in
    // AL. A whole register such as A instead refuses 256 with an overflow. Writes to PC are
    // refused whether the source is a number, a register or memory. "MOV 70000" to PC reports
    // overflow first.
    const TCommandCase Cases[] = {
        {.Line = "MOV A, 255", .ZBefore = 1, .CBefore = 1, .After = {{"A", 255}}},
        {.Line = "mov a,0FFH", .After = {{"A", 255}}},
        {.Cpu = W, .Line = "MOV AX, 65535", .After = {{"AX", 65535}}},
        {.Cpu = W, .Line = "MOV AX, 65536", .Result = "Переполнение регистра AX"},
        {.Line = "MOV A, 256", .Result = "Переполнение регистра A"},
        {.Cpu = W, .Line = "MOV AL, 300", .Before = {{"AX", 0x1200}}, .After = {{"AX", 0x122C}}},
        {.Cpu = W, .Line = "mov ah, 0FFH", .Before = {{"AX", 0x1234}}, .After = {{"AX", 0xFF34}}},
        {.Line = "MOV PC, 5", .Result = "Запись в регистр PC запрещена."},
        {.Line = "MOV PC, A", .Result = "Запись в регистр PC запрещена."},
        {.Line = "MOV PC, [5]", .Result = "Запись в регистр PC запрещена."},
        {.Line = "MOV PC, 70000", .Result = "Переполнение регистра PC"},
        {.Line = "MOV A, B", .Before = {{"B", 7}}, .After = {{"A", 7}}},
        {.Cpu = W, .Line = "MOV AX, BH", .Before = {{"BX", 0x1234}}, .After = {{"AX", 0x12}}},
        {.Cpu = W, .Line = "MOV AL, BX", .Before = {{"AX", 0xFF00}, {"BX", 0x1234}}, .After = {{"AX", 0xFF34}}},
        {.Line = "MOV A, [10]", .MemBefore = {{10, 9}}, .After = {{"A", 9}}},
        {.Line = "MOV A, [B+3]", .Before = {{"B", 7}}, .MemBefore = {{10, 4}}, .After = {{"A", 4}}},
        {.Cpu = W, .Line = "MOV AX, [10]", .MemBefore = {{10, 0x34}, {11, 0x12}}, .After = {{"AX", 0x1234}}},
        {.Cpu = W, .Line = "MOV AX, [999]", .Result = Oom},
        {.Cpu = W, .Line = "MOV AH, [999]", .Before = {{"AX", 0x34}}, .MemBefore = {{999, 0x12}}, .After = {{"AX", 0x1234}}},
        // Memory destinations; a plain number is an address too.
        {.Line = "MOV 100, 5", .MemAfter = {{100, 5}}},
        {.Line = "MOV [100], 255", .MemAfter = {{100, 255}}},
        {.Line = "MOV [5], 300", .Result = "Переполнение ячейки 5"},
        {.Line = "MOV 5000, 300", .Result = "Переполнение ячейки 5000"},
        {.Line = "MOV 1000, 5", .Result = Oom},
        {.Line = "MOV 4294967297, 5", .Result = Oom},
        {.Cpu = W, .Line = "MOV [999], AX", .Before = {{"AX", 0x1234}}, .Result = Oom},
        {.Cpu = W, .Line = "MOV [999], AL", .Before = {{"AX", 0x1234}}, .MemAfter = {{999, 0x34}}},
        {.Cpu = W, .Line = "MOV [10], AX", .Before = {{"AX", 0x1234}}, .MemAfter = {{10, 0x34}, {11, 0x12}}},
        {.Cpu = W, .Line = "MOV [10], AH", .Before = {{"AX", 0x1234}}, .MemAfter = {{10, 0x12}, {11, 0}}},
        {.Line = "MOV [10], [11]", .MemBefore = {{11, 6}}, .MemAfter = {{10, 6}}},
        {.Line = "MOV [10], SP", .MemAfter = {{10, 1000 & 0xFF}, {11, 1000 >> 8}}},
        // Registers of 32 bits and more hold exactly Bits bits.
        {.Cpu = X, .Line = "MOV E, 4294967295", .After = {{"E", 0xFFFFFFFFu}}},
        {.Cpu = X, .Line = "MOV E, 4294967296", .Result = "Переполнение регистра E"},
        {.Cpu = X, .Line = "MOV Q, 18446744073709551615", .After = {{"Q", ~quint64(0)}}},
        {.Cpu = X, .Line = "MOV W, 2147483648", .Result = "Переполнение регистра W"},
        // Operand errors: the source is parsed (and counted) first.
        {.Line = "MOV A", .Result = "У команды MOV должно быть 2 параметра", .Stats = QStringList{}},
        {.Line = "MOV A ; load, 5", .Result = "Неверный символ A в параметре A ; load", .Stats = QStringList{"2:5=1", "2:0=1"}},
        {.Line = "MOV [1000], [2000]", .Result = "Адрес 2000 находится за пределами памяти", .Stats = QStringList{"2:2000=1"}},
        {.Line = "MOV A, 5 ; load", .After = {{"A", 5}}, .Stats = QStringList{"2:5=1", "1:MOV=1"}},
    };
    // Every case reloads its CPU and program inside Check, so order in the table does not matter.
    for (const TCommandCase &C : Cases)
        Check(C);
}

// Z follows the stored result. C follows the out-of-range condition on ADD, SUB, CMP and MUL. DIV,
// MOD, AND, OR and NOT leave C unspecified, and their cases with CBefore = 1 show C is kept.
TEST_F(InterpreterCommands, Arithmetic)
{
    // All ones in 64 bits, used both as a 64-bit operand and as the full value of the 64-bit
    // register Q.
    const quint64 All = ~quint64(0);
    const TCommandCase Cases[] = {
        {.Line = "ADD A, 100", .Before = {{"A", 200}}, .After = {{"A", 44}}, .Z = 0, .C = 1},
        {.Line = "ADD A, 56", .Before = {{"A", 200}}, .After = {{"A", 0}}, .Z = 1, .C = 1},
        {.Line = "ADD A, 55", .Before = {{"A", 200}}, .ZBefore = 1, .CBefore = 1, .After = {{"A", 255}}, .Z = 0, .C = 0},
        {.Cpu = W, .Line = "ADD AL, 1", .Before = {{"AX", 0x12FF}}, .After = {{"AX", 0x1300}}, .Z = 0, .C = 0},
        {.Cpu = W, .Line = "ADD AX, BL", .Before = {{"AX", 1}, {"BX", 0x0102}}, .After = {{"AX", 0x0103}}, .Z = 0, .C = 0},
        {.Line = "ADD A, [10]", .Before = {{"A", 1}}, .MemBefore = {{10, 7}}, .After = {{"A", 8}}, .Z = 0, .C = 0},
        {.Line = "ADD [5], 1", .MemBefore = {{5, 255}}, .MemAfter = {{5, 0}}, .Z = 1, .C = 1},
        {.Line = "ADD 100, 5", .Result = "Первым параметром команды ADD должно быть имя регистра или адрес ячейки памяти"},
        {.Line = "add PC, 2", .At = 1, .After = {{"PC", 3}}, .Z = 0, .C = 0, .Next = 4},
        {.Line = "SUB PC, 1", .At = 1, .After = {{"PC", 0}}, .Z = 1, .C = 0, .Next = 1},
        {.Line = "SUB A, 1", .After = {{"A", 255}}, .Z = 0, .C = 1},
        {.Line = "SUB A, 300", .After = {{"A", 212}}, .Z = 0, .C = 1},
        {.Line = "SUB A, 5", .Before = {{"A", 5}}, .CBefore = 1, .After = {{"A", 0}}, .Z = 1, .C = 0},
        {.Line = "SUB [5], 0", .MemBefore = {{5, 255}}, .ZBefore = 1, .CBefore = 1, .MemAfter = {{5, 255}}, .Z = 0, .C = 0},
        {.Line = "SUB [5], 6", .MemBefore = {{5, 5}}, .MemAfter = {{5, 255}}, .Z = 0, .C = 1},
        {.Line = "SUB 5, 6", .Result = "Первым параметром команды SUB должно быть имя регистра или адрес ячейки памяти"},
        {.Line = "CMP A, 256", .After = {{"A", 0}}, .Z = 1, .C = 1},
        {.Line = "CMP A, 5", .Before = {{"A", 3}}, .After = {{"A", 3}}, .Z = 0, .C = 1},
        {.Line = "CMP A, 3", .Before = {{"A", 3}}, .CBefore = 1, .After = {{"A", 3}}, .Z = 1, .C = 0},
        {.Line = "CMP [5], 1", .MemBefore = {{5, 9}}, .MemAfter = {{5, 9}}, .Z = 0, .C = 0},
        {.Line = "MUL A, 16", .Before = {{"A", 16}}, .After = {{"A", 0}}, .Z = 1, .C = 1},
        {.Line = "MUL A, 15", .Before = {{"A", 17}}, .CBefore = 1, .After = {{"A", 255}}, .Z = 0, .C = 0},
        {.Line = "MUL [5], 3", .MemBefore = {{5, 100}}, .MemAfter = {{5, 44}}, .Z = 0, .C = 1},
        {.Line = "DIV A, 0", .Before = {{"A", 7}}, .CBefore = 1, .Result = "На ноль делить нельзя"},
        {.Line = "DIV A, [5]", .Before = {{"A", 7}}, .Result = "На ноль делить нельзя"},
        {.Cpu = W, .Line = "MOD AX, BX", .Before = {{"AX", 7}}, .Result = "На ноль делить нельзя"},
        {.Line = "DIV A, 2", .Before = {{"A", 201}}, .CBefore = 1, .After = {{"A", 100}}, .Z = 0},
        {.Line = "DIV A, 3", .Before = {{"A", 2}}, .After = {{"A", 0}}, .Z = 1},
        {.Line = "MOD A, 7", .Before = {{"A", 20}}, .ZBefore = 1, .After = {{"A", 6}}, .Z = 0},
        {.Line = "MOD [5], A", .Before = {{"A", 5}}, .MemBefore = {{5, 20}}, .MemAfter = {{5, 0}}, .Z = 1},
        {.Line = "AND A, 0F0H", .Before = {{"A", 0x0F}}, .CBefore = 1, .After = {{"A", 0}}, .Z = 1},
        {.Line = "AND A, B", .Before = {{"A", 0x3C}, {"B", 0x0F}}, .After = {{"A", 0x0C}}, .Z = 0},
        {.Line = "OR A, 300", .After = {{"A", 44}}, .Z = 0},
        {.Line = "OR [5], 256", .MemAfter = {{5, 0}}, .Z = 1},
        {.Line = "OR 5, 1", .Result = "Первым параметром команды OR должно быть имя регистра или адрес ячейки памяти"},
        {.Line = "NOT A", .CBefore = 1, .After = {{"A", 255}}, .Z = 0},
        {.Line = "NOT [5]", .MemBefore = {{5, 255}}, .MemAfter = {{5, 0}}, .Z = 1},
        {.Line = "NOT 5", .Result = "Параметром команды NOT должно быть имя регистра или адрес ячейки памяти"},
        {.Line = "NOT A, B", .Result = "Неверный символ A в параметре A, B"},
        {.Cpu = W, .Line = "NOT AL", .Before = {{"AX", 0x00FF}}, .After = {{"AX", 0xFF00}}, .Z = 0},
        // Below 32 bits the classic rules hold, a 64-bit operand included:
        // 0 + (2^64 - 1) wraps to -1, which is not above Max.
        {.Line = "ADD A, 18446744073709551615", .After = {{"A", All}}, .Z = 0, .C = 0},
        {.Cpu = X, .Line = "ADD W, 1", .Before = {{"W", 0x7FFFFFFF}}, .After = {{"W", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "SUB W, 1", .After = {{"W", 0x7FFFFFFF}}, .Z = 0, .C = 1},
        {.Cpu = X, .Line = "NOT W", .After = {{"W", 0x7FFFFFFF}}, .Z = 0},
        // 32 bits and more: exact unsigned arithmetic modulo 2^Bits.
        {.Cpu = X, .Line = "ADD E, 1", .Before = {{"E", 0xFFFFFFFF}}, .After = {{"E", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "SUB E, 1", .After = {{"E", 0xFFFFFFFF}}, .Z = 0, .C = 1},
        {.Cpu = X, .Line = "MUL E, 2", .Before = {{"E", 0x80000000}}, .After = {{"E", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "MUL E, 2", .Before = {{"E", 0x40000000}}, .CBefore = 1, .After = {{"E", 0x80000000}}, .Z = 0, .C = 0},
        {.Cpu = X, .Line = "NOT E", .After = {{"E", 0xFFFFFFFF}}, .Z = 0},
        {.Cpu = X, .Line = "OR E, 4294967296", .Before = {{"E", 1}}, .After = {{"E", 1}}, .Z = 0},
        {.Cpu = X, .Line = "CMP E, 1", .After = {{"E", 0}}, .Z = 0, .C = 1},
        {.Cpu = X, .Line = "ADD T, 1", .Before = {{"T", 0x1FFFFFFFF}}, .After = {{"T", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "ADD Q, 1", .Before = {{"Q", All}}, .After = {{"Q", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "SUB Q, 1", .After = {{"Q", All}}, .Z = 0, .C = 1},
        {.Cpu = X, .Line = "MUL Q, Q", .Before = {{"Q", 0x100000000}}, .After = {{"Q", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "NOT Q", .After = {{"Q", All}}, .Z = 0},
        {.Cpu = X, .Line = "DIV Q, 3", .Before = {{"Q", All}}, .After = {{"Q", 0x5555555555555555}}, .Z = 0},
        {.Cpu = X, .Line = "ADD H, 1", .Before = {{"H", All >> 1}}, .After = {{"H", 0}}, .Z = 1, .C = 1},
        {.Cpu = X, .Line = "SUB H, 1", .After = {{"H", All >> 1}}, .Z = 0, .C = 1},
    };
    // Each case is independent, because Check reloads the CPU and rebuilds the program.
    for (const TCommandCase &C : Cases)
        Check(C);
}

// Every arithmetic command on registers of 31 to 64 bits, with operands at the
// edges of each width: each line succeeds, and from 32 bits on leaves a value
// that fits its register (the sanitizer build reports any undefined arithmetic
// here).
TEST_F(InterpreterCommands, ArithmeticOnEveryWideRegister)
{
    // WideCpu provides the registers W, E, T, H and Q used below, along with the 31- to 64-bit
    // widths the table pairs with them.
    Load(WideCpu);
    // MOV is absent, because its operands must fit the destination. Every command here accepts any
    // operand width, so each line is expected to succeed.
    const char *const Commands[] = {"ADD", "SUB", "CMP", "MUL", "DIV", "MOD", "AND", "OR"};
    const std::pair<const char *, quint64> Widths[] = {{"W", 31}, {"E", 32}, {"T", 33}, {"H", 63}, {"Q", 64}};
    const quint64 All = ~quint64(0);
    for (const auto &[Name, Bits] : Widths) {
        // Shifting a 64-bit value by 64 is undefined in C++, so the full width takes All directly.
        // For Bits = 33, for example, Mask is 0x1FFFFFFFF.
        const quint64 Mask = Bits == 64 ? All : (quint64(1) << Bits) - 1;
        // Zero is deliberately absent, so DIV and MOD never hit division by zero. All exceeds
        // every mask below 64 bits and checks oversized operands.
        const quint64 Values[] = {1, 2, Mask >> 1, Mask, All};
        for (const quint64 Before : Values) {
            for (const quint64 Operand : Values) {
                for (const char *Command : Commands) {
                    const QString Text = U(Command) + QLatin1Char(' ') + U(Name) + QStringLiteral(", ") + QString::number(Operand);
                    SCOPED_TRACE(Text.toStdString() + " on " + std::to_string(Before));
                    // The register is reset before each command, so the commands do not feed each
                    // other's results.
                    Reg(Name) = Before & Mask;
                    const TCommandResult R = Line(Text);
                    EXPECT_TRUE(R.IsOk()) << R.Result.toStdString();
                    // Below 32 bits the classic signed rules apply, as the W cases in Arithmetic
                    // show. Only from 32 bits is the result required to stay inside the mask.
                    if (Bits >= 32) {
                        EXPECT_EQ(Reg(Name) & ~Mask, 0u);
                    }
                }
                // NOT takes no operand, so it runs once per Before/Operand pair. For Bits = 33 and
                // Before = 1, the expected value is 0x1FFFFFFFE.
                Reg(Name) = Before & Mask;
                EXPECT_TRUE(Line(QStringLiteral("NOT ") + U(Name)).IsOk());
                EXPECT_EQ(Reg(Name), ~(Before & Mask) & Mask);
            }
        }
    }
}

TEST_F(InterpreterCommands, StackJumpsAndSubroutines)
{
    const TCommandCase Cases[] = {
        {.Line = "PUSH A", .Before = {{"A", 5}}, .After = {{"SP", 999}}, .MemAfter = {{999, 5}}, .Stats = QStringList{"1:PUSH=1"}},
        {.Line = "POP B", .Before = {{"SP", 999}}, .MemBefore = {{999, 5}}, .After = {{"B", 5}, {"SP", 1000}}},
        {.Line = "POP B", .Result = Oom},
        {.Cpu = W, .Line = "PUSH AX", .Before = {{"SP", 1}}, .Result = "Переполнение стека"},
        {.Cpu = W, .Line = "PUSH AX", .Before = {{"AX", 0x1234}, {"SP", 2}}, .After = {{"SP", 0}}, .MemAfter = {{0, 0x34}, {1, 0x12}}},
        {.Cpu = W, .Line = "PUSH AL", .Before = {{"AX", 0x1234}}, .After = {{"SP", 998}}, .MemAfter = {{998, 0x34}, {999, 0x12}}},
        {.Cpu = W, .Line = "POP BH", .Before = {{"SP", 998}}, .MemBefore = {{998, 0x34}, {999, 0x12}}, .After = {{"BX", 0x1234}, {"SP", 1000}}},
        {.Line = "PUSH 5", .Result = "Неизвестный тип параметра", .Stats = QStringList{"2:5=1"}},
        {.Line = "PUSH [10]", .Result = "Неизвестный тип параметра", .Stats = QStringList{"2:10=1"}},
        {.Line = "POP 5", .Result = "Неизвестный тип параметра"},
        // A stack pointer beyond memory: the store fails, the pointer stays lowered.
        {.Line = "PUSH A", .Before = {{"SP", 1500}}, .Result = Oom, .After = {{"SP", 1499}}},
        {.Cpu = SmallSpCpu, .Line = "PUSH A", .Before = {{"A", 9}}, .After = {{"SP", 999}}, .MemAfter = {{999, 9}}},
        // POP into the program counter moves the program.
        {.Line = "POP PC", .At = 4, .Before = {{"SP", 998}}, .MemBefore = {{998, 9}}, .After = {{"PC", 9}, {"SP", 1000}}, .Next = 10},
        {.Line = "CALL Sub1", .At = 7, .After = {{"SP", 998}}, .MemAfter = {{998, 8}, {999, 0}}, .Next = 20,
         .Stats = QStringList{"3:SUB1=1", "1:CALL=1", "4:SUB1=1"}},
        {.Line = "call 20 ; sub", .At = 7, .Next = 20, .Stats = QStringList{"1:CALL=1", "4:20 ; SUB=1"}},
        {.Line = "CALL Sub1", .Before = {{"SP", 1}}, .Result = "Переполнение стека", .Stats = QStringList{"3:SUB1=1"}},
        {.Line = "CALL 31", .Result = "Неверный номер строки 31", .Stats = QStringList{}},
        {.Line = "call 0 ; x", .Result = "Неверный номер строки 0 ; x"},
        {.Line = "CALL Sub2", .Result = "Неверный символ S в параметре Sub2"},
        {.Line = "RET", .Before = {{"SP", 999}}, .Result = Oom},
        {.Line = "RET", .Result = Oom},
        {.Line = "RET ; back", .At = 24, .Before = {{"SP", 998}}, .MemBefore = {{998, 8}}, .After = {{"SP", 1000}}, .Next = 8,
         .Stats = QStringList{"1:RET=1"}},
        {.Line = "RET", .Before = {{"SP", 998}}, .MemBefore = {{998, 0x2C}, {999, 0x01}}, .Next = 300},
        {.Line = "RET 1", .Result = "У команды ret не должно быть параметров"},
        {.Line = "JP 0AH", .Next = 10, .Stats = QStringList{"1:JP=1"}},
        {.Line = "jp Sub1 ; far", .Next = 20, .Stats = QStringList{"3:SUB1=1", "1:JP=1"}},
        {.Line = "JP 31", .Result = "Неверный номер строки 31"},
        {.Line = "JZ 0", .ZBefore = 1, .Result = "Неверный номер строки 0"},
        {.Line = "JZ 31", .Result = "Неверный номер строки 31"},
        {.Line = "JZ loop1", .ZBefore = 1, .Next = 25, .Stats = QStringList{"3:LOOP1=1", "1:JZ=1"}},
        {.Line = "JZ loop1", .At = 3, .Next = 4, .Stats = QStringList{"3:LOOP1=1", "1:JZ=1"}},
        {.Line = "JNZ 5", .Next = 5},
        {.Line = "JNZ 5", .ZBefore = 1, .Next = 2, .Stats = QStringList{"1:JNZ=1"}},
        {.Line = "JC 5", .CBefore = 1, .Next = 5},
        {.Line = "JC 5", .Next = 2},
        {.Line = "JNC 5", .Next = 5},
        {.Line = "JNC 5", .CBefore = 1, .Next = 2},
        // LOOP counts down the Counter-role register and continues at its target.
        {.Line = "LOOP 5", .Before = {{"C", 1}}, .After = {{"C", 0}}, .Next = 2},
        {.Line = "LOOP 5", .After = {{"C", 255}}, .Next = 5},
        {.Line = "LOOP Loop1", .Before = {{"C", 3}}, .After = {{"C", 2}}, .Next = 25, .Stats = QStringList{"3:LOOP1=1", "1:LOOP=1"}},
        {.Line = "LOOP 1", .Before = {{"C", 3}}, .After = {{"C", 2}}, .Next = 1},
        {.Line = "LOOP 0", .Before = {{"C", 3}}, .Result = "Неверный номер строки 0"},
        {.Cpu = X, .Line = "LOOP 5", .Before = {{"C", 7}, {"D", 1}}, .After = {{"C", 7}, {"D", 0}}, .Next = 2},
        {.Cpu = W, .Line = "LOOP 5", .After = {{"CX", 65535}}, .Next = 5},
        {.Line = "HLT", .Next = Untouched, .Stats = QStringList{}, .Outcome = TLineOutcome::Halt},
        {.Line = "hlt ; end", .Next = Untouched, .Stats = QStringList{}, .Outcome = TLineOutcome::Halt},
        {.Line = "HLT 1", .Result = "У команды HLT не должно быть параметров", .Next = Untouched},
        {.Line = "NOP", .Stats = QStringList{}},
        {.Line = "NOP x", .Result = "У команды NOP не должно быть параметров", .Next = 2},
    };
    // Each case runs independently, because Check rebuilds the whole machine state before
    // executing it.
    for (const TCommandCase &C : Cases)
        Check(C);
}

// INT 16 takes its function from A: 0 clears bytes up to 719 and leaves 720, and 2 sets the
// cursor. INT 22 copies Host.Key into A, giving 0 with no key. INT 21 function 134 delays C times
// 10 ms, so 50 gives 500; 0 gives no delay outcome. IN reads the port latch into the destination
// and sets Z from the value read.
TEST_F(InterpreterCommands, InterruptsAndPort)
{
    const TCommandCase Cases[] = {
        {.Line = "INT 16", .Before = {{"A", 3}}, .Result = "Неизвестная функция 3 прерывания 16", .Stats = QStringList{"2:16=1"}},
        {.Cpu = W, .Line = "INT 16", .Before = {{"AX", 0x0507}}, .Result = "Неизвестная функция 1287 прерывания 16"},
        {.Line = "INT 21", .Before = {{"A", 135}}, .Result = "Неизвестная функция 135 прерывания 21"},
        {.Line = "INT 17", .Result = "Неизвестное прерывание 17", .Stats = QStringList{"2:17=1"}},
        {.Line = "INT", .Result = "Отсутствует число", .Stats = QStringList{}},
        {.Line = "INT [16]", .Result = "Неверный символ [ в параметре [16]", .Stats = QStringList{"2:0=1"}},
        {.Line = "INT 10H", .Before = {{"A", 2}, {"D", 0x0203}}, .Stats = QStringList{"2:16=1", "1:INT 16=1"}},
        {.Line = "int 16 ; clear", .Before = {{"A", 0}}, .MemBefore = {{5, 9}, {719, 1}, {720, 2}}, .MemAfter = {{5, 0}, {719, 0}, {720, 2}},
         .Stats = QStringList{"2:16=1", "1:INT 16=1"}},
        {.Line = "INT 22", .Before = {{"A", 5}}, .After = {{"A", 0}}, .Stats = QStringList{"2:22=1", "1:INT 22=1"}},
        {.Line = "INT 22", .Key = 37, .After = {{"A", 37}}, .Stats = QStringList{"2:22=1", "1:INT 22=1"}},
        {.Line = "INT 22", .Key = 0x1234, .After = {{"A", 0x1234}}, .Stats = QStringList{"2:22=1", "1:INT 22=1"}},
        {.Line = "INT 21", .Before = {{"A", 134}, {"C", 50}}, .Stats = QStringList{"2:21=1", "1:INT 21=1"},
         .Outcome = TLineOutcome::Delay, .DelayMs = 500},
        {.Line = "INT 21", .Before = {{"A", 134}, {"C", 0}}, .Stats = QStringList{"2:21=1", "1:INT 21=1"}},
        {.Line = "IN A, 3DAh", .CBefore = 1, .Port = 8, .After = {{"A", 8}}, .Z = 0, .C = 1, .Stats = QStringList{"2:986=1", "1:IN=1"}},
        {.Line = "IN A, 3DAh", .Before = {{"A", 5}}, .After = {{"A", 0}}, .Z = 1},
        {.Line = "IN [100], 3DAh", .Port = 8, .MemAfter = {{100, 8}}, .Z = 0},
        {.Line = "IN 5, 3DAh", .Port = 8, .Result = "Первым параметром команды IN должно быть имя регистра или адрес ячейки памяти"},
        {.Line = "IN A", .Result = "У команды IN должно быть 2 параметра"},
        {.Cpu = W, .Line = "IN AX, BX", .Before = {{"BX", 986}}, .Port = 8, .After = {{"AX", 8}}, .Z = 0},
        {.Cpu = W, .Line = "IN AL, BL", .Before = {{"AX", 0xFFFF}, {"BX", 986}}, .Port = 8, .After = {{"AX", 8}}, .Z = 0},
        {.Line = "IN A, [10]", .MemBefore = {{10, 0xDA}}, .Port = 8, .After = {{"A", 0}}, .Z = 1},
    };
    // Check sets Port03DA from each case, so the value left here comes from the last case. That
    // case reads port 0xDA taken from memory byte 10, not 3DAh.
    for (const TCommandCase &C : Cases)
        Check(C);
    EXPECT_EQ(Port03DA, 8) << "only port 3DAh clears the latch";
}

// Reading port 3DAh returns the latch and clears it. The first read gets 8 with Z clear, and the
// second gets 0 with Z set, until something sets the latch again.
TEST_F(InterpreterCommands, PortLatchIsReadOnce)
{
    ASSERT_EQ(SetProgram({"IN A, 3DAh"}), Ok);
    Port03DA = 8;
    ASSERT_TRUE(Exec(1).IsOk());
    EXPECT_EQ(Reg("A"), 8u);
    EXPECT_FALSE(Flags[FlagZIndex]);
    ASSERT_TRUE(Exec(1).IsOk());
    EXPECT_EQ(Reg("A"), 0u);
    EXPECT_TRUE(Flags[FlagZIndex]);
}

TEST_F(InterpreterCommands, TextOutputDrawsAtTheCursor)
{
    // Each case draws one character with INT 16 at cursor column 2, row 1. In the PupilsCpu case A
    // holds the function and B the character code. In the WordCpu case AX = 0x0A41 supplies both.
    struct TCase {
        const char *Cpu;
        TRegValues Before;
        qint32 X, Y;  // the cell drawn into
        qint32 Code;
    } Cases[] = {
        {P, {{"A", 10}, {"B", 65}}, 0, 0, 65},
        {W, {{"AX", 0x0A41}}, 0, 0, 0x41},
    };
    for (const TCase &C : Cases) {
        Load(C.Cpu);
        for (const auto &[Name, Value] : C.Before)
            Reg(Name) = Value;
        CursorX = 2;
        CursorY = 1;
        ASSERT_EQ(Line(QStringLiteral("INT 16")).Result, Ok);
        // The screen is 10 bytes wide and each text row spans 8 pixel rows. Cell (2, 1) therefore
        // starts at byte 1 * 8 * 10 + 2 = 82, and each glyph row lies 10 bytes further on.
        for (qint32 Row = 0; Row < 8; ++Row)
            EXPECT_EQ(TheMemory[std::size_t(82 + Row * 10)], Font8x8[std::size_t(C.Code * 8 + Row)]) << Row;
        EXPECT_EQ(CursorX, 2) << "the cursor does not move";
    }
    // Setting the cursor: one-byte registers take register 3 as a whole,
    // wider ones its bytes (column low, row high).
    Load(P);
    Reg("A") = 2;
    Reg("D") = 4;
    ASSERT_EQ(Line(QStringLiteral("INT 16")).Result, Ok);
    EXPECT_EQ(CursorX, 4);
    EXPECT_EQ(CursorY, 0);
    Load(W);
    Reg("AX") = 0x0200;
    Reg("DX") = 0x0305;
    ASSERT_EQ(Line(QStringLiteral("INT 16")).Result, Ok);
    EXPECT_EQ(CursorX, 5);
    EXPECT_EQ(CursorY, 3);
    // A cell outside memory is refused.
    Load(P);
    // Row 100 starts at byte 100 * 80 + 0 = 8000, beyond the 1000-byte memory. The line fails and
    // its command is not counted.
    CursorY = 100;
    Reg("A") = 10;
    EXPECT_EQ(Line(QStringLiteral("INT 16")).Result, U(Oom));
    EXPECT_EQ(Statistics.PropertyIndex(CatCommand, QStringLiteral("INT 16")), -1);
}

// With history on, putting a character and clearing the screen each add one snapshot, while moving
// the cursor adds none. With history off nothing is recorded.
TEST_F(InterpreterCommands, ScreenServicesTakeOneSnapshotEach)
{
    ASSERT_EQ(SetProgram({"INT 16"}), Ok);
    for (const bool History : {false, true}) {
        SCOPED_TRACE(History);
        SaveVideoHistory = History;
        // Memory and cursor are reset per pass so both passes draw the same character into the
        // same cell.
        ClearMemory();
        CursorX = 0;
        CursorY = 0;
        Reg("A") = 10; // put a character
        Reg("B") = 1;
        ASSERT_TRUE(Exec(1).IsOk());
        EXPECT_EQ(VideoHistory.size(), History ? 1u : 0u);
        Reg("A") = 2; // set the cursor
        Reg("D") = 3;
        ASSERT_TRUE(Exec(1).IsOk());
        EXPECT_EQ(VideoHistory.size(), History ? 1u : 0u);
        Reg("A") = 0; // clear the screen
        ASSERT_TRUE(Exec(1).IsOk());
        EXPECT_EQ(VideoHistory.size(), History ? 2u : 0u);
    }
}

TEST_F(InterpreterCommands, DispatchAndSplitting)
{
    const TCommandCase Cases[] = {
        {.Line = "mov a, 5", .After = {{"A", 5}}},
        {.Line = "MOV A,5", .After = {{"A", 5}}},
        {.Line = "  MOV   A ,  5  ", .After = {{"A", 5}}},
        {.Line = "MOV\tA,5", .Result = "Неизвестная команда MOV\tA,5", .Next = Untouched, .Stats = QStringList{}},
        {.Line = "HLT;", .Result = "Неизвестная команда HLT;", .Next = Untouched},
        {.Line = "Mov2 a", .Result = "Неизвестная команда Mov2", .Next = Untouched},
        {.Line = "Мов A, 1", .Result = "Неизвестная команда Мов", .Next = Untouched},
        {.Line = "; MOV A, 5", .Stats = QStringList{}},
        {.Line = " \t ", .Stats = QStringList{}},
        {.Line = "", .Stats = QStringList{}},
        // A failing line of a command that DoCommand continues still sets the next line.
        {.Line = "ADD A", .Result = "У команды ADD должно быть 2 параметра", .Next = 2},
        {.Line = "SUB A, 5;x,y", .Before = {{"A", 6}}, .After = {{"A", 1}}, .Z = 0, .C = 0},
        {.Line = "MOV [A+1], 7 ; a comment, with a comma", .Before = {{"A", 3}}, .MemAfter = {{4, 7}}},
    };
    for (const TCommandCase &C : Cases)
        Check(C);
    // A line holding only a label is an empty line.
    Prepare();
    ASSERT_EQ(SetProgram({"Loop1:", "jp loop1"}), Ok);
    EXPECT_TRUE(Exec(1).IsOk());
    EXPECT_EQ(Interp.NextLNum, 2);
    EXPECT_TRUE(StatisticsRows().isEmpty());
}

} // namespace
