// Numbers, operands, line numbers and labels of the command language.
#include "tests/Tarnivo/InterpreterMachine.h"

namespace {

using InterpreterParse = InterpreterMachine;

struct TNumberCase {
    const char *Text;
    // Passed to ParseNumber: when false, nothing is recorded in the statistics.
    bool Count;
    const char *Result;
    quint64 Value; // checked on success
    // Expected statistics rows, each written as category:name=count.
    QStringList Counted;
};

TEST_F(InterpreterParse, NumberNotations)
{
    // Overflow is not an error: 2^64 wraps to 0, and 17 hex F's leave all bits set. A trailing H
    // or O picks the base before the digits are read. So "12gh" reads 12 as hex (18) and fails at
    // G, and the message shows the text without its suffix. "8o" fails at once in octal, so 0 is
    // counted. B is no suffix, so "101B" is read as decimal.
    const TNumberCase Cases[] = {
        {"255", true, "Ok", 255, {"2:255=1"}},
        {"0FFH", true, "Ok", 255, {"2:255=1"}},
        {"0ffh", true, "Ok", 255, {"2:255=1"}},
        {"377o", true, "Ok", 255, {"2:255=1"}},
        {"377O", true, "Ok", 255, {"2:255=1"}},
        {"0AH", true, "Ok", 10, {"2:10=1"}},
        {"007", true, "Ok", 7, {"2:7=1"}},
        {"0AH", false, "Ok", 10, {}},
        {"18446744073709551616", true, "Ok", 0, {"2:0=1"}},
        {"FFFFFFFFFFFFFFFFFH", true, "Ok", ~quint64(0), {"2:18446744073709551615=1"}},
        // Failures count what was read before the offending character.
        {"12G", true, "Неверный символ G в параметре 12G", 0, {"2:12=1"}},
        {"12gh", true, "Неверный символ G в параметре 12g", 0, {"2:18=1"}},
        {"12GH", true, "Неверный символ G в параметре 12G", 0, {"2:18=1"}},
        {"8o", true, "Неверный символ 8 в параметре 8", 0, {"2:0=1"}},
        {"-5", true, "Неверный символ - в параметре -5", 0, {"2:0=1"}},
        {"+5", true, "Неверный символ + в параметре +5", 0, {"2:0=1"}},
        {"0x1F", true, "Неверный символ x в параметре 0x1F", 0, {"2:0=1"}},
        {"101B", true, "Неверный символ B в параметре 101B", 0, {"2:101=1"}},
        {"12ж", true, "Неверный символ ж в параметре 12ж", 0, {"2:12=1"}},
        {"1жh", true, "Неверный символ Ж в параметре 1ж", 0, {"2:1=1"}},
        {"12G", false, "Неверный символ G в параметре 12G", 0, {}},
        // Nothing to read: nothing is counted.
        {"", true, "Отсутствует число", 0, {}},
        {"H", true, "Отсутствует число", 0, {}},
        {"o", true, "Отсутствует число", 0, {}},
    };
    // Statistics are cleared for each case, and Value starts at 12345 so a success must overwrite
    // it. Value is checked only when the expected result is Ok.
    for (const TNumberCase &C : Cases) {
        SCOPED_TRACE(C.Text);
        Statistics.Clear();
        quint64 Value = 12345;
        EXPECT_EQ(Interp.ParseNumber(U(C.Text), C.Count, Value), U(C.Result));
        if (IsOk(U(C.Result))) {
            EXPECT_EQ(Value, C.Value);
        }
        EXPECT_EQ(StatisticsRows(), C.Counted);
    }
}

struct TOperandCase {
    const char *Cpu;
    const char *Text;
    const char *Result;
    TParamType Type;
    // Register index for ptRegister, the value for ptValue, the address for ptAddress.
    qint64 Value0;
    // Byte index within the register (0 low, 1 high) or -1 for the whole register; checked only
    // for registers.
    qint64 Value1;
    QStringList Counted;
};

TEST_F(InterpreterParse, OperandForms)
{
    const char *P = PupilsCpu;
    const char *W = WordCpu;
    // Byte names are formed from a register's first letter plus L or H, so SL is byte 0 of SP
    // (index 4) and PH is byte 1 of PC (index 5). Address arithmetic wraps: [A-5] with A = 3 gives
    // 2^64 - 2. "[AH]" fails because A is one byte wide here. With BX = 1203h, [BH] is 12h and
    // [BL+2] is 3 + 2 = 5.
    const TOperandCase Cases[] = {
        // Registers and byte parts, any case; an offset after a register outside brackets is ignored.
        {P, "A", "Ok", ptRegister, 0, -1, {}},
        {P, "d", "Ok", ptRegister, 3, -1, {}},
        {P, "AH", "Ok", ptRegister, 0, 1, {}},
        {P, "al", "Ok", ptRegister, 0, 0, {}},
        {P, "SL", "Ok", ptRegister, 4, 0, {}},
        {P, "PH", "Ok", ptRegister, 5, 1, {}},
        {P, "A+5", "Ok", ptRegister, 0, -1, {}},
        {P, "B-", "Ok", ptRegister, 1, -1, {}},
        {P, "B+A", "Ok", ptRegister, 1, -1, {}},
        {W, "AH", "Ok", ptRegister, 0, 1, {}},
        {W, "bl", "Ok", ptRegister, 1, 0, {}},
        {W, "A", "Неверный символ A в параметре A", ptValue, 0, 0, {"2:0=1"}},
        // Numbers and addresses.
        {P, "5", "Ok", ptValue, 5, 0, {"2:5=1"}},
        {P, "1000", "Ok", ptValue, 1000, 0, {"2:1000=1"}},
        {P, "0AH", "Ok", ptValue, 10, 0, {"2:10=1"}},
        {P, "FFH", "Ok", ptValue, 255, 0, {"2:255=1"}},
        {P, "[10]", "Ok", ptAddress, 10, 0, {"2:10=1"}},
        {P, "[ 10 ]", "Ok", ptAddress, 10, 0, {"2:10=1"}},
        {P, "[999]", "Ok", ptAddress, 999, 0, {"2:999=1"}},
        {P, "[1000]", "Адрес 1000 находится за пределами памяти", ptValue, 0, 0, {"2:1000=1"}},
        {P, "[10+5]", "Неверный символ + в параметре 10+5", ptValue, 0, 0, {"2:10=1"}},
        // Register-based addresses (A = 3, B = 7, SP = 1000; AX..DX: BX = 1203h).
        {P, "[A]", "Ok", ptAddress, 3, 0, {}},
        {P, "[A+5]", "Ok", ptAddress, 8, 0, {"2:5=1"}},
        {P, "[ a + 5 ]", "Ok", ptAddress, 8, 0, {"2:5=1"}},
        {P, "[A+0AH]", "Ok", ptAddress, 13, 0, {"2:10=1"}},
        {P, "[B-5]", "Ok", ptAddress, 2, 0, {"2:5=1"}},
        {P, "[A+]", "Ok", ptAddress, 3, 0, {}},
        {P, "[A-5]", "Адрес 18446744073709551614 находится за пределами памяти", ptValue, 0, 0, {"2:5=1"}},
        {P, "[A+997]", "Адрес 1000 находится за пределами памяти", ptValue, 0, 0, {"2:997=1"}},
        {P, "[SP]", "Адрес 1000 находится за пределами памяти", ptValue, 0, 0, {}},
        {P, "[A+5+3]", "Неверный символ + в параметре 5+3", ptValue, 0, 0, {"2:5=1"}},
        {P, "[A+[5]]", "Недопустимый тип операнда", ptValue, 0, 0, {"2:5=1"}},
        {P, "[A+B]", "Недопустимый тип операнда", ptValue, 0, 0, {}},
        {P, "[A+[B+1]]", "Недопустимый тип операнда", ptValue, 0, 0, {"2:1=1"}},
        {P, "[A+[999+1]]", "Неверный символ + в параметре 999+1", ptValue, 0, 0, {"2:999=1"}},
        {P, "[A+[1000]]", "Адрес 1000 находится за пределами памяти", ptValue, 0, 0, {"2:1000=1"}},
        {P, "[AH]", "Номер байта 1 превышает размер регистра A( 1)", ptValue, 0, 0, {}},
        {W, "[BL+2]", "Ok", ptAddress, 5, 0, {"2:2=1"}},
        {W, "[BH]", "Ok", ptAddress, 0x12, 0, {}},
        // Brackets.
        {P, "[]", "Отсутствует число", ptValue, 0, 0, {}},
        {P, "[", "Ожидается \"]\"", ptValue, 0, 0, {}},
        {P, "[5", "Ожидается \"]\"", ptValue, 0, 0, {}},
        {P, "]", "Неверный символ ] в параметре ]", ptValue, 0, 0, {"2:0=1"}},
        {P, "", "Отсутствует число", ptValue, 0, 0, {}},
        {P, "-5", "Неверный символ - в параметре -5", ptValue, 0, 0, {"2:0=1"}},
    };
    for (const TOperandCase &C : Cases) {
        SCOPED_TRACE(C.Text);
        Load(C.Cpu);
        // Compares pointers; this works because every case stores either the P or the W pointer.
        if (C.Cpu == P) {
            Reg("A") = 3;
            Reg("B") = 7;
        } else {
            Reg("BX") = 0x1203;
        }
        // Type and Value are preset, so a success must set them.
        TParamType Type = ptValue;
        TParamValue Value{0, 0};
        const QString Result = Interp.ParseParam(U(C.Text), Type, Value);
        EXPECT_EQ(Result, U(C.Result));
        if (IsOk(Result)) {
            EXPECT_EQ(Type, C.Type);
            EXPECT_EQ(Value[0], quint64(C.Value0));
            if (C.Type == ptRegister) {
                EXPECT_EQ(Value[1], quint64(C.Value1));
            }
        }
        EXPECT_EQ(StatisticsRows(), C.Counted);
    }
}

// The 20000 levels pass only if ParseParam handles this depth without running out of stack.
// Balanced brackets give the type error and count only the innermost 5. With one closing bracket
// missing, the error names the bracket and nothing is counted.
TEST_F(InterpreterParse, DeeplyNestedOffsetsFailWithoutExhaustingTheStack)
{
    Reg("A") = 3;
    const int Depth = 20000;
    const QString Text = QStringLiteral("[A+").repeated(Depth) + QStringLiteral("5") + QStringLiteral("]").repeated(Depth);
    TParamType Type = ptValue;
    TParamValue Value{0, 0};
    EXPECT_EQ(Interp.ParseParam(Text, Type, Value), QStringLiteral("Недопустимый тип операнда"));
    EXPECT_EQ(StatisticsRows(), QStringList({"2:5=1"}));
    Statistics.Clear();
    const QString Unclosed = QStringLiteral("[A+").repeated(Depth) + QStringLiteral("5") + QStringLiteral("]").repeated(Depth - 1);
    EXPECT_EQ(Interp.ParseParam(Unclosed, Type, Value), QStringLiteral("Ожидается \"]\""));
    EXPECT_TRUE(StatisticsRows().isEmpty());
}

TEST_F(InterpreterParse, LineNumbersFindLabelsOrReadNumbers)
{
    ASSERT_EQ(SetProgram({"nop", "Loop1: nop", "Метка: nop"}), Ok);
    struct TCase {
        const char *Text;
        const char *Result;
        quint64 Line;
        QStringList Counted;
    } Cases[] = {
        {"loop1", "Ok", 2, {"3:LOOP1=1"}},
        {"LOOP1", "Ok", 2, {"3:LOOP1=1"}},
        {"метка", "Ok", 3, {"3:МЕТКА=1"}},
        {"0AH", "Ok", 10, {}},
        {"2", "Ok", 2, {}},
        {"0", "Ok", 0, {}}, // the range is the jump's business
        {"loop2", "Неверный символ l в параметре loop2", 0, {}},
        {"foo", "Неверный символ F в параметре fo", 0, {}},
        {"", "Отсутствует число", 0, {}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Text);
        Statistics.Clear();
        // Line starts at 999, so a success must overwrite it; it is checked only on Ok.
        quint64 Line = 999;
        EXPECT_EQ(Interp.ParseLineNumber(U(C.Text), Line), U(C.Result));
        if (IsOk(U(C.Result))) {
            EXPECT_EQ(Line, C.Line);
        }
        EXPECT_EQ(StatisticsRows(), C.Counted);
    }
}

// SetProgram removes "name:" from each line and keeps the rest: the text after the colon stays,
// trailing blanks go, and in "x:y:" only x is declared. A duplicate stops the run with its line
// number, and only the lines before it are kept.
TEST_F(InterpreterParse, LabelDeclarations)
{
    struct TCase {
        QStringList Lines;
        const char *Result;
        QStringList Labels; // "name@line"
        QStringList Program;
    } Cases[] = {
        {{}, "Ok", {}, {}},
        {{"Loop1: mov a, 5", "  L2:", "\tL3:\tnop ", "x", "mov a, 1"},
         "Ok",
         {"Loop1@1", "L2@2", "L3@3"},
         {" mov a, 5", "", "\tnop", "x", "mov a, 1"}},
        // Not declarations: a first character that is no letter, a blank
        // before the colon, one character, another character in the name.
        {{"_start: nop", "1a: nop", "L1 : nop", "a", ":", "a-b: nop"},
         "Ok",
         {},
         {"_start: nop", "1a: nop", "L1 : nop", "a", ":", "a-b: nop"}},
        {{"Цикл_2:nop", "a1_:", "x:y:"}, "Ok", {"Цикл_2@1", "a1_@2", "x@3"}, {"nop", "", "y:"}},
        // A duplicate (letter case ignored) stops the collection.
        {{"L1: nop", "l1: hlt", "L3: nop"}, "Повторное объявление метки l1 в строке 2", {"L1@1"}, {" nop"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Lines.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(SetProgram(C.Lines), U(C.Result));
        QStringList Labels;
        for (const TProgLabel &L : Interp.ProgLabels())
            Labels << L.Name + QLatin1Char('@') + QString::number(L.LineNum);
        EXPECT_EQ(Labels, C.Labels);
        EXPECT_EQ(Interp.TheProgram(), C.Program);
    }
    // LabelLineNum ignores case and returns -1 for an unknown name.
    ASSERT_EQ(SetProgram({"a: nop", "Bb: nop"}), Ok);
    EXPECT_EQ(Interp.LabelLineNum(QStringLiteral("BB")), 2);
    EXPECT_EQ(Interp.LabelLineNum(QStringLiteral("c")), -1);
}

} // namespace
