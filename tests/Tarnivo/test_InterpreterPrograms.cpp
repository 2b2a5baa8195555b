// Whole small programs run end to end: the end state of the machine, the
// statistics rows in creation order, and the error text as run control shows it.
#include "tests/Tarnivo/InterpreterMachine.h"

#include "Lib/uLogFiles.h"
#include "tests/support/TempAppDir.h"

namespace {

using InterpreterPrograms = InterpreterMachine;

TEST_F(InterpreterPrograms, CountingLoopSumsTheCounter)
{
    // C counts 10 down to 0, so A = 10 + 9 + … + 1 = 55. Rows appear in creation order: the
    // operand 0 is counted before its MOV row, and the label LOOP1 is counted on each LOOP, ten
    // times.
    const TRunEnd End = Run({"mov a, 0", "mov c, 0AH ; ten", "Loop1: add a, c", "loop loop1", "hlt"});
    EXPECT_EQ(End.Message, Ok);
    EXPECT_TRUE(End.Halted);
    EXPECT_EQ(End.Line, 5);
    EXPECT_EQ(Reg("A"), 55u);
    EXPECT_EQ(Reg("C"), 0u);
    EXPECT_FALSE(Flags[FlagZIndex]);
    EXPECT_FALSE(Flags[FlagCIndex]);
    EXPECT_EQ(StatisticsRows(),
              QStringList({"2:0=1", "1:MOV=2", "2:10=1", "1:ADD=10", "3:LOOP1=10", "1:LOOP=10"}));
}

TEST_F(InterpreterPrograms, SubroutinesRecordTheirLength)
{
    // Each call pushes its return line. A doubles twice, 3 to 12, and both returns bring SP back
    // to 1000.
    const TRunEnd End = Run({
        "mov a, 3",      // 1
        "call Double",   // 2
        "call double",   // 3
        "hlt",           // 4
        "Double: add a, a", // 5
        "nop",           // 6
        "ret",           // 7
    });
    EXPECT_EQ(End.Message, Ok);
    EXPECT_TRUE(End.Halted);
    EXPECT_EQ(Reg("A"), 12u);
    EXPECT_EQ(Reg("SP"), 1000u);
    EXPECT_TRUE(Subroutines.empty());
    EXPECT_EQ(TheMemory[998], 4) << "the last return line pushed";
    // The subroutine row reads calls/lines: DOUBLE was called twice, and its shortest run was two
    // lines (add, nop) before RET.
    EXPECT_EQ(StatisticsRows(), QStringList({"2:3=1", "1:MOV=1", "3:DOUBLE=2", "1:CALL=2", "4:DOUBLE=2/2",
                                             "1:ADD=2", "1:RET=2"}));
    EXPECT_EQ(Statistics.MinSubroutineLength(), 2);
}

TEST_F(InterpreterPrograms, NestedCallsCloseInnermostFirst)
{
    // OUTER's row is created at its call, before the INNER label row. Its length of 1 counts only
    // its own call line and leaves out Inner's two nops.
    const TRunEnd End = Run({
        "call Outer", // 1
        "hlt",        // 2
        "Outer: call Inner", // 3
        "ret",        // 4
        "Inner: nop", // 5
        "nop",        // 6
        "ret",        // 7
    });
    EXPECT_EQ(End.Message, Ok);
    EXPECT_EQ(End.Line, 2);
    EXPECT_EQ(StatisticsRows(), QStringList({"3:OUTER=1", "1:CALL=2", "4:OUTER=1/1", "3:INNER=1", "4:INNER=1/2",
                                             "1:RET=2"}));
}

TEST_F(InterpreterPrograms, DrawsALetter)
{
    // INT 16 with A = 2 moves the cursor to column D = 3. INT 10h with A = 10 draws the glyph for
    // B = 65 into memory, eight rows 10 cells apart at address 3 + Row * 10.
    const TRunEnd End = Run({"mov a, 2", "mov d, 3", "int 16", "mov a, 10", "mov b, 65", "int 10h", "hlt"});
    EXPECT_EQ(End.Message, Ok);
    EXPECT_EQ(CursorX, 3);
    EXPECT_EQ(CursorY, 0);
    for (qint32 Row = 0; Row < 8; ++Row)
        EXPECT_EQ(TheMemory[std::size_t(3 + Row * 10)], Font8x8[std::size_t(65 * 8 + Row)]) << Row;
    EXPECT_EQ(StatisticsRows(), QStringList({"2:2=1", "1:MOV=4", "2:3=1", "2:16=2", "1:INT 16=2", "2:10=1",
                                             "2:65=1"}));
}

// With the shipped processor the cursor reaches every text row: the row in
// D's high byte, the column in its low byte; A, B and C keep 8 bits.
TEST_F(InterpreterPrograms, ShippedProcessorPutsTheCursorOnAnyRow)
{
    // TARNIVO_SOURCE_DIR gives the path to the source tree's data folder.
    QFile Shipped(QStringLiteral(TARNIVO_SOURCE_DIR "/data/Pupils.cpu"));
    ASSERT_TRUE(Shipped.open(QIODevice::ReadOnly));
    const QByteArray Description = Shipped.readAll();
    Load(Description.constData());
    const TRunEnd End = Run({"mov a, 2", "mov dh, 8", "mov dl, 9", "int 16", "mov a, 10", "mov b, 65", "int 16",
                             "mov a, 250", "add a, 10", "mov c, a", "hlt"});
    EXPECT_EQ(End.Message, Ok);
    EXPECT_EQ(CursorX, 9);
    EXPECT_EQ(CursorY, 8);
    // Text row 8 starts at 8 pixel rows × 8 × 10 cells, so column 9 is address 649.
    EXPECT_EQ(TheMemory[std::size_t(8 * 8 * 10 + 9)], Font8x8[std::size_t(65 * 8)]);
    EXPECT_EQ(Reg("D"), 0x0809u);
    EXPECT_EQ(Reg("A"), 4u) << "A wraps at 8 bits";
    EXPECT_EQ(Reg(CounterRegisterIndex), 4u) << "C stays the loop counter";
}

TEST_F(InterpreterPrograms, LoopToTheFirstLineContinuesAtIt)
{
    // C starts at 0, so LOOP wraps it and the body runs 256 times. The last ADD takes A from 255
    // to 0 and leaves both flags set.
    const TRunEnd End = Run({"L: add a, 1", "loop L", "hlt"});
    EXPECT_EQ(End.Message, Ok);
    EXPECT_TRUE(End.Halted);
    EXPECT_EQ(Reg("A"), 0u) << "256 additions wrap the 8-bit register";
    EXPECT_EQ(Reg("C"), 0u);
    EXPECT_TRUE(Flags[FlagZIndex]);
    EXPECT_TRUE(Flags[FlagCIndex]);
    EXPECT_EQ(Statistics.PropertyValue(CatCommand, QStringLiteral("ADD")), 256);
}

TEST_F(InterpreterPrograms, EndsAndErrorsAsRunControlShowsThem)
{
    struct TCase {
        const char *Cpu;
        QStringList Lines;
        const char *Message;
        qint64 Line;
        bool Halted;
    } Cases[] = {
        {PupilsCpu, {"mov a, 5", "div a, 0", "hlt"}, "На ноль делить нельзя в строке 2", 2, false},
        {PupilsCpu, {"nop", "", "FOO"}, "Неизвестная команда FOO в строке 3", 3, false},
        {PupilsCpu, {"mov a, 1", "add a, 2"}, "Ok", 3, false},
        {PupilsCpu, {}, "Ok", 1, false},
        {PupilsCpu, {"ret"}, "Выход за пределы памяти в строке 1", 1, false},
        {PupilsCpu, {"jp 5", "hlt"}, "Неверный номер строки 5 в строке 1", 1, false},
        {PupilsCpu, {"L1: nop", "l1: hlt"}, "Повторное объявление метки l1 в строке 2", 0, false},
        // A return line of 0 leaves the counter below 1: run control stops at that line.
        {WordCpu, {"push ax", "ret"}, "Неверный номер строки 0 в строке 2", 2, false},
        // SUB on the 16-bit counter wraps modulo 2^16: 2 - 5 runs on at line 65534.
        {PupilsCpu, {"nop", "sub pc, 5"}, "Ok", 65534, false},
        {PupilsCpu, {"jp 3", "hlt", "add pc, 10", "hlt"}, "Ok", 14, false},
        {PupilsCpu, {"mov a, 134", "mov c, 7", "int 21", "hlt"}, "Ok", 4, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Lines.join(QLatin1Char('|')).toStdString());
        Load(C.Cpu);
        const TRunEnd End = Run(C.Lines);
        EXPECT_EQ(End.Message, U(C.Message));
        EXPECT_EQ(End.Line, C.Line);
        EXPECT_EQ(End.Halted, C.Halted);
    }
}

TEST_F(InterpreterPrograms, DelayIsAskedOfRunControl)
{
    // Both INT 21 calls add their delay to End.DelayMs, 140 ms in total with these registers.
    const TRunEnd End = Run({"mov a, 134", "mov c, 7", "int 21", "int 21", "hlt"});
    EXPECT_EQ(End.Message, Ok);
    EXPECT_EQ(End.DelayMs, 140u);
}

TEST_F(InterpreterPrograms, KeyboardQueryReadsTheHeldKey)
{
    ASSERT_EQ(SetProgram({"int 22"}), Ok);
    // Host.Key stands for the held key, and INT 22 copies it into A.
    Host.Key = 38;
    ASSERT_TRUE(Exec(1).IsOk());
    EXPECT_EQ(Reg("A"), 38u);
}

TEST_F(InterpreterPrograms, EachRunDecodesItsOwnProgram)
{
    // Same line count and texts, labels on other lines: the second run must
    // not replay what the first decoded.
    EXPECT_EQ(Run({"jp x", "x: mov a, 1", "hlt", "mov a, 2"}).Message, Ok);
    EXPECT_EQ(Reg("A"), 1u);
    EXPECT_EQ(Run({"jp x", "mov a, 1", "hlt", "x: mov a, 2"}).Message, Ok);
    EXPECT_EQ(Reg("A"), 2u);
    // A replayed line counts again and reads the machine anew.
    EXPECT_EQ(Run({"mov b, 2", "L: mov a, [b+10]", "add b, 1", "cmp b, 5", "jnz L", "hlt"}).Message, Ok);
    EXPECT_EQ(Statistics.PropertyValue(CatNumber, QStringLiteral("10")), 3);
    EXPECT_EQ(Statistics.PropertyValue(CatLabel, QStringLiteral("L")), 3);
}

TEST_F(InterpreterPrograms, TraceRecordsStayInStep)
{
    // With the command level logged, every executor opens and closes its
    // record on every path; a later success still returns "Ok".
    TTempAppDir App;
    // Level 10 comes from the settings text given to StartLogging, and the level is checked before
    // relying on it.
    ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=10\n")), Ok);
    ASSERT_EQ(LogLevel, 10);
    // Each of these single lines fails in a different executor: a missing parameter, division by
    // zero, a push, a jump, a return, IN and INT.
    const QStringList Failing = {"mov a", "div a, 0", "push 5", "jp 99", "ret 1", "in 5, 1", "int 99"};
    for (const QString &Text : Failing) {
        ASSERT_EQ(SetProgram({Text}), Ok);
        EXPECT_FALSE(Exec(1).IsOk()) << Text.toStdString();
    }
    ASSERT_EQ(SetProgram({"mov a, 1", "push a", "call 4", "ret", "nop"}), Ok);
    for (qint64 Line = 1; Line <= 4; ++Line)
        EXPECT_EQ(Exec(Line).Result, Ok) << Line;
    const QString Log = App.CurrentLogText();
    EXPECT_TRUE(Log.contains(QStringLiteral("TMainForm.DoMov"))) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("На ноль делить нельзя")));
    EXPECT_TRUE(Log.contains(QStringLiteral("push a when Stack pointer=1000")));
    EXPECT_TRUE(Log.contains(QStringLiteral("call 4 when Stack pointer=999")));
    EXPECT_TRUE(Log.contains(QStringLiteral("ret  when Stack pointer=997")));
    EXPECT_TRUE(Log.contains(QStringLiteral("int 99")));
}

TEST_F(InterpreterPrograms, FilteredTraceStillReturnsOk)
{
    TTempAppDir App;
    ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=1\n")), Ok);
    // At level 1 the command record is not written to the file but still reaches the log cache.
    const TRunEnd End = Run({"mov a, 1", "div a, 0"});
    EXPECT_EQ(End.Message, QStringLiteral("На ноль делить нельзя в строке 2"));
    EXPECT_FALSE(App.CurrentLogText().contains(QStringLiteral("TMainForm.DoMov finished")));
    EXPECT_TRUE(LogCacheContents().join(QLatin1Char('\n')).contains(QStringLiteral("TMainForm.DoMov")));
}

} // namespace
