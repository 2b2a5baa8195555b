// The arithmetic and logic generators: valid numbers in every step over many
// seeded draws, the shapes, the result register, the required subroutines,
// the fixed expressions of test mode and the searches that cannot succeed.
#include "tests/Tarnivo/TaskFixture.h"

#include "Tarnivo/ArithmTasks.h"
#include "Tarnivo/TaskSequence.h"

#include <QTemporaryDir>

#include <functional>
#include <set>

namespace {

// The tree's shape: "v" for a leaf, "(left o right)" or "(o operand)".
QString Shape(const TArithmNode &N)
{
    // Only the tree's structure is compared; which operation sits at each node is left to
    // ExpectValid.
    if (N.Operation == opValue)
        return QStringLiteral("v");
    // A one-operand node, such as NOT, prints as "(o" followed by its operand and ")".
    if (!N.HasTwoOperands())
        return QStringLiteral("(o") + Shape(*N.Operand1) + QLatin1Char(')');
    return QLatin1Char('(') + Shape(*N.Operand1) + QStringLiteral("o") + Shape(*N.Operand2) + QLatin1Char(')');
}

// Every leaf 1..255 and every operation node's own step valid.
void ExpectValid(TArithmNode &N, std::set<qint32> &Ops)
{
    if (N.Operation == opValue) {
        EXPECT_TRUE(N.Value >= 1 && N.Value <= 255) << N.Value;
        return;
    }
    Ops.insert(N.Operation);
    ExpectValid(*N.Operand1, Ops);
    if (N.HasTwoOperands())
        ExpectValid(*N.Operand2, Ops);
    // Children are checked first, so every step in the tree gets checked; Calculate on its own
    // judges only the node's own step. Recomputing must leave the stored value unchanged (Before)
    // and return Ok, and Ops collects each operation seen.
    const qint32 Before = N.Value;
    EXPECT_EQ(N.Calculate(), QStringLiteral("Ok")) << N.AsString().toStdString();
    EXPECT_EQ(N.Value, Before);
    EXPECT_TRUE(N.Value >= 0 && N.Value <= 255);
}

using ArithmTasks = TaskFixture;

// For each type, 200 seeded draws must all succeed with the listed shape and only allowed
// operations. Because the sets are compared for equality, the draws together must also use every
// allowed operation, every listed subroutine count and every 8-bit register as the result.
TEST_F(ArithmTasks, EveryStepOfEveryDrawIsValid)
{
    const int Draws = 200;
    const struct {
        qint32 Type;
        const char *Shape;
        std::set<qint32> AllowedOps;
        std::set<qint32> Subroutines;
    } Cases[] = {
        {AddID, "(vov)", {opAdd}, {0}},
        {SubID, "(vov)", {opSub}, {0}},
        {MulID, "(vov)", {opMul}, {0}},
        {DivID, "(vov)", {opDiv}, {0}},
        {Operations2NoSubDivID, "(vo(vov))", {opAdd, opMul}, {0}},
        {Operations2SubDivID, "(vo(vov))", {opSub, opDiv}, {0}},
        {Operations2ID, "(vo(vov))", {opAdd, opSub, opMul, opDiv}, {0}},
        {Operations3ID, "((vov)o(vov))", {opAdd, opSub, opMul, opDiv}, {0}},
        {Operations4ID, "((vov)o(vo(vov)))", {opAdd, opSub, opMul, opDiv}, {2, 3}},
        {Operations5ID, "((vov)o((vov)o(vov)))", {opAdd, opSub, opMul, opDiv}, {2, 3, 4}},
        {Operations6ID, "((vov)o((vov)o(vo(vov))))", {opAdd, opSub, opMul, opDiv}, {2, 3, 4, 5}},
        {NotID, "(ov)", {opNot}, {0}},
        {AndID, "(vov)", {opAnd}, {0}},
        {OrID, "(vov)", {opOr}, {0}},
    };
    for (const auto &C : Cases) {
        std::set<qint32> Ops, Subroutines, ResultRegs;
        for (int i = 0; i < Draws; ++i) {
            ASSERT_EQ(GenerateTask(C.Type), QStringLiteral("Ok")) << C.Type;
            ASSERT_TRUE(ArithmExpression);
            ASSERT_EQ(Shape(*ArithmExpression), QString::fromLatin1(C.Shape)) << C.Type;
            ExpectValid(*ArithmExpression, Ops);
            Subroutines.insert(TaskSubroutinesCount);
            ResultRegs.insert(TaskResultReg);
        }
        EXPECT_EQ(Ops, C.AllowedOps) << C.Type;
        EXPECT_EQ(Subroutines, C.Subroutines) << C.Type;
        // Every 8-bit register of the shipped processor, and only those.
        const TRegistersIndexes Bytes = RegistersList(8);
        EXPECT_EQ(ResultRegs, std::set<qint32>(Bytes.cbegin(), Bytes.cend())) << C.Type;
        EXPECT_FALSE(SaveVideoHistory);
    }
    // Each successful generation shows the task once: 14 types × 200 draws = 2800.
    EXPECT_EQ(Presenter.Shown, 14 * Draws);
}

// Each draw's two leaves must meet its operation's rule and give the right value. The sum must be
// at most 255 and the subtrahend no larger than A. Multiplication has no factor of 1 and a product
// below 256, and the divisor is nonzero and no larger than the dividend.
TEST_F(ArithmTasks, OneOperationDrawsKeepToTheByteRange)
{
    const struct {
        qint32 Type;
        bool (*Holds)(qint32 A, qint32 B, qint32 Value);
    } Cases[] = {
        {AddID, [](qint32 A, qint32 B, qint32 V) { return A + B <= 255 && V == A + B; }},
        {SubID, [](qint32 A, qint32 B, qint32 V) { return B <= A && V == A - B; }},
        {MulID, [](qint32 A, qint32 B, qint32 V) { return A != 1 && B != 1 && A * B < 256 && V == A * B; }},
        {DivID, [](qint32 A, qint32 B, qint32 V) { return B != 0 && B <= A && V == A / B; }},
        {AndID, [](qint32 A, qint32 B, qint32 V) { return V == (A & B); }},
        {OrID, [](qint32 A, qint32 B, qint32 V) { return V == (A | B); }},
    };
    for (const auto &C : Cases)
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(GenerateTask(C.Type), QStringLiteral("Ok"));
            const qint32 A = ArithmExpression->Operand1->Value;
            const qint32 B = ArithmExpression->Operand2->Value;
            ASSERT_TRUE(A >= 1 && A <= 255 && B >= 1 && B <= 255) << A << " " << B;
            EXPECT_TRUE(C.Holds(A, B, ArithmExpression->Value)) << C.Type << ": " << A << ", " << B;
        }
}

// NOT has a single leaf and no second operand, and its value is 255 minus the leaf.
TEST_F(ArithmTasks, NotHasOneLeafAndAValueBelow255)
{
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(NextNotTask(), QStringLiteral("Ok"));
        const qint32 Leaf = ArithmExpression->Operand1->Value;
        EXPECT_EQ(ArithmExpression->Value, 255 - Leaf);
        EXPECT_FALSE(ArithmExpression->Operand2);
    }
}

// A one-operation task's log line ends with the result register's name; a five-operation task's
// line adds the subroutine count after it.
TEST_F(ArithmTasks, LogLineNamesTheExpressionTheRegisterAndTheSubroutines)
{
    ASSERT_EQ(NextAddTask(), QStringLiteral("Ok"));
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задано выражение ") + ArithmExpression->AsString() + QStringLiteral(" -> ") +
                                 RegisterDescriptions[size_t(TaskResultReg)].Name);
    ASSERT_EQ(NextOperations5Task(), QStringLiteral("Ok"));
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задано выражение ") + ArithmExpression->AsString() + QStringLiteral(" -> ") +
                                 RegisterDescriptions[size_t(TaskResultReg)].Name + QStringLiteral(" подпрограмм: ") +
                                 QString::number(TaskSubroutinesCount));
}

// In test mode these two types give fixed trees. Values wrap to a byte: 152+30 = 182 and 47+254 =
// 301 → 45, so 182 − 45 = 137. Likewise 152/30 = 5, 254+128 = 382 → 126, and 47 × 126 = 5922 → 34,
// so 5 − 34 → 227.
TEST_F(ArithmTasks, TestModeGivesTheFixedExpressions)
{
    TestMode = true;
    const struct { qint32 Type; const char *Text; qint32 Value; } Cases[] = {
        {Operations3ID, "152+30-(47+254)", 137},
        {Operations4ID, "152/30-47*(254+128)", 227},
    };
    for (const auto &C : Cases) {
        ASSERT_EQ(GenerateTask(C.Type), QStringLiteral("Ok"));
        EXPECT_EQ(ArithmExpression->AsString(), QString::fromLatin1(C.Text));
        EXPECT_EQ(ArithmExpression->Value, C.Value);
        EXPECT_TRUE(LastLogLine().startsWith(QStringLiteral("Задано выражение ") + QString::fromLatin1(C.Text) +
                                             QStringLiteral(" -> ") + RegisterDescriptions[size_t(TaskResultReg)].Name));
    }
    // After the four-operation task the subroutine count is 2 or 3, the same set the random draws
    // of that type give.
    EXPECT_TRUE(TaskSubroutinesCount == 2 || TaskSubroutinesCount == 3);
    // Other types stay random in test mode.
    ASSERT_EQ(NextOperations5Task(), QStringLiteral("Ok"));
}

// With no 8-bit register the result register is a 16-bit one. With neither (32-bit registers
// only), generation returns NoResultRegisterText, sets TaskResultReg to −1 and shows nothing.
TEST_F(ArithmTasks, ResultRegisterFallsBackTo16BitsAndFailsWithoutEither)
{
    QTemporaryDir Dir;
    // LoadCPUSettings reads a path, so each description is first written to the temporary folder,
    // replacing the previous file.
    const auto Load = [&Dir](const char *Text) {
        ResetProcessorDescription();
        const QString Path = Dir.filePath(QStringLiteral("test.cpu"));
        QFile File(Path);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text);
        File.close();
        EXPECT_EQ(LoadCPUSettings(Path), QStringLiteral("Ok"));
    };
    Load("[Registers]\nAX=16\nBX=16\nCX=16\nDX=16\nSP=16\nPC=16\nE=32\n"
         "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=CX\n");
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(NextSubTask(), QStringLiteral("Ok"));
        EXPECT_EQ(RegisterDescriptions[size_t(TaskResultReg)].Bits, 16);
    }
    Load("[Registers]\nA=32\nB=32\nC=32\nD=32\nSP=32\nPC=32\n"
         "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n");
    const int Shown = Presenter.Shown;
    EXPECT_EQ(NextAddTask(), NoResultRegisterText);
    EXPECT_EQ(TaskResultReg, -1);
    EXPECT_EQ(Presenter.Shown, Shown);
}

// Non-empty Data makes these types answer with the not-implemented text and show nothing.
TEST_F(ArithmTasks, DataIsRefused)
{
    for (qint32 Type : {AddID, Operations2ID, Operations6ID, NotID, OrID}) {
        Tasks[Type].Data = QStringLiteral("1");
        EXPECT_EQ(GenerateTask(Type), QStringLiteral("Не реализовано")) << Type;
    }
    EXPECT_EQ(Presenter.Shown, 0);
}

// AddNodes adds Count operation nodes under Root and counts Count down to 0; Count is Ops − 1
// because Root is itself an operation. The shapes give the order of growth: the right side first,
// then the left, then deeper on the right.
TEST_F(ArithmTasks, GrowingTreesTakesOperationsRightSideFirst)
{
    const struct { qint32 Ops; const char *Shape; } Cases[] = {
        {1, "(vov)"},
        {2, "(vo(vov))"},
        {3, "((vov)o(vov))"},
        {4, "((vov)o(vo(vov)))"},
        {5, "((vov)o((vov)o(vov)))"},
        {6, "((vov)o((vov)o(vo(vov))))"},
    };
    for (const auto &C : Cases) {
        TArithmNode Root(opAdd, 0);
        qint32 Count = C.Ops - 1;
        ASSERT_EQ(AddNodes(&Root, Count), QStringLiteral("Ok"));
        EXPECT_EQ(Count, 0);
        EXPECT_EQ(Shape(Root), QString::fromLatin1(C.Shape)) << C.Ops;
    }
}

// A chain of seven multiplications needs a product of eight factors of at
// least 2: 256 or more, so no filling exists. The search ends anyway.
TEST_F(ArithmTasks, ImpossibleFillingEndsWithTheHangText)
{
    // Each new multiplication takes the chain so far as its left operand and a fresh leaf as its
    // right, giving eight leaves under seven multiplications.
    auto Root = std::make_unique<TArithmNode>(opValue, 0);
    for (int i = 0; i < 7; ++i) {
        auto N = std::make_unique<TArithmNode>(opMul, 0);
        N->Operand1 = std::move(Root);
        N->Operand2 = std::make_unique<TArithmNode>(opValue, 0);
        Root = std::move(N);
    }
    // Budget is passed by reference and used up by the search, which stops with HangText once it
    // reaches zero or below. The call without a budget ends with HangText too.
    qint64 Budget = 5000;
    EXPECT_EQ(SetParameters(Root.get(), Budget), HangText);
    EXPECT_LE(Budget, 0);
    EXPECT_EQ(SetParameters(Root.get()), HangText);
}

TEST_F(ArithmTasks, UnknownOperationIsReported)
{
    // Operation 9 is none of the known ones, so filling reports it by its number.
    TArithmNode Root(9, 0);
    Root.Operand1 = std::make_unique<TArithmNode>(opValue, 0);
    Root.Operand2 = std::make_unique<TArithmNode>(opValue, 0);
    EXPECT_EQ(SetParameters(&Root), QStringLiteral("Неизвестная операция 9"));
}

} // namespace
