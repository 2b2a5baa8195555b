// The expression tree: evaluation with its validity texts, the written form,
// the leaf numbers and the operation counts.
#include <gtest/gtest.h>

#include "Tarnivo/ArithmNode.h"

namespace {

using TNodePtr = std::unique_ptr<TArithmNode>;

// A leaf: an opValue node holding Value.
TNodePtr V(qint32 Value)
{
    return std::make_unique<TArithmNode>(opValue, Value);
}

// Builds an operation node. Right is null for one-operand operations such as opNot. Value is the
// node's value before Calculate, which lets tests see whether Calculate overwrote it.
TNodePtr Op(qint32 Operation, TNodePtr Left, TNodePtr Right = nullptr, qint32 Value = 0)
{
    auto N = std::make_unique<TArithmNode>(Operation, Value);
    N->Operand1 = std::move(Left);
    N->Operand2 = std::move(Right);
    return N;
}

// Each case calculates one step on two leaves and checks the returned text and the node's value
// afterwards. Results wrap to a byte: 200 + 100 = 300 gives 44, 5 − 9 gives 252, and 16 × 16 = 256
// gives 0. Where the step is refused before computing (a factor of 1, division by 0, a smaller
// numerator, an unknown operation), the value stays 99.
TEST(ArithmNode, CalculateCases)
{
    const struct {
        const char *Name;
        qint32 Operation, A, B;
        const char *Result;
        qint32 Value; // 99: the node's value before the call, unchanged
    } Cases[] = {
        {"200 + 100 overflows", opAdd, 200, 100, "Переполнение", 44},
        {"200 + 55", opAdd, 200, 55, "Ok", 255},
        {"5 - 9 is negative", opSub, 5, 9, "Отрицательное число", 252},
        {"9 - 9", opSub, 9, 9, "Ok", 0},
        {"1 * 200", opMul, 1, 200, "Умножение на 1", 99},
        {"200 * 1", opMul, 200, 1, "Умножение на 1", 99},
        {"16 * 16 overflows", opMul, 16, 16, "Переполнение", 0},
        {"15 * 17", opMul, 15, 17, "Ok", 255},
        {"7 / 0", opDiv, 7, 0, "Деление на 0", 99},
        {"3 / 7", opDiv, 3, 7, "Числитель меньше знаменателя", 99},
        {"200 / 7", opDiv, 200, 7, "Ok", 28},
        {"12 AND 10", opAnd, 12, 10, "Ok", 8},
        {"12 OR 10", opOr, 12, 10, "Ok", 14},
        {"unknown operation", 9, 1, 2, "Неизвестная операция 9", 99},
    };
    for (const auto &C : Cases) {
        TNodePtr N = Op(C.Operation, V(C.A), V(C.B), 99);
        EXPECT_EQ(N->Calculate(), QString::fromUtf8(C.Result)) << C.Name;
        EXPECT_EQ(N->Value, C.Value) << C.Name;
    }
    // NOT of a byte is 255 minus the operand: 255 − 5 = 250.
    TNodePtr Not = Op(opNot, V(5));
    EXPECT_EQ(Not->Calculate(), QStringLiteral("Ok"));
    EXPECT_EQ(Not->Value, 250);
}

TEST(ArithmNode, OnlyTheRootsOwnStepIsReported)
{
    // (200 + 100) - 20: the inner sum wraps to 44, the root's step is valid.
    TNodePtr N = Op(opSub, Op(opAdd, V(200), V(100)), V(20));
    // The result is Ok although the inner step overflowed, so checking a whole tree means calling
    // Calculate on each node, as ExpectValid in the task tests does.
    EXPECT_EQ(N->Calculate(), QStringLiteral("Ok"));
    EXPECT_EQ(N->Value, 24);
}

// A right operand is bracketed when its operation is looser, or equal under − or /. So 3−(4−5)
// keeps its brackets while 3+4+5 and 3*4*5 drop them. A left operand is bracketed only when
// looser, so 3−4−5 drops them.
TEST(ArithmNode, AsStringBracketsLooserOperands)
{
    struct TCase {
        const char *Name;
        TNodePtr Tree;
        const char *Text;
    };
    std::vector<TCase> Cases;
    Cases.push_back({"sum times 5", Op(opMul, Op(opAdd, V(3), V(4)), V(5)), "(3+4)*5"});
    Cases.push_back({"3 times sum", Op(opMul, V(3), Op(opAdd, V(4), V(5))), "3*(4+5)"});
    Cases.push_back({"3 minus difference", Op(opSub, V(3), Op(opSub, V(4), V(5))), "3-(4-5)"});
    Cases.push_back({"3 plus sum", Op(opAdd, V(3), Op(opAdd, V(4), V(5))), "3+4+5"});
    Cases.push_back({"3 plus product", Op(opAdd, V(3), Op(opMul, V(4), V(5))), "3+4*5"});
    Cases.push_back({"3 times product", Op(opMul, V(3), Op(opMul, V(4), V(5))), "3*4*5"});
    Cases.push_back({"3 minus sum", Op(opSub, V(3), Op(opAdd, V(4), V(5))), "3-(4+5)"});
    Cases.push_back({"3 divided by product", Op(opDiv, V(3), Op(opMul, V(4), V(5))), "3/(4*5)"});
    Cases.push_back({"difference minus 5", Op(opSub, Op(opSub, V(3), V(4)), V(5)), "3-4-5"});
    Cases.push_back({"12 and 10", Op(opAnd, V(12), V(10)), "12 && 10"});
    Cases.push_back({"12 or 10", Op(opOr, V(12), V(10)), "12 V 10"});
    Cases.push_back({"not 5", Op(opNot, V(5)), "\u00AC5"});
    Cases.push_back({"two sums", Op(opSub, Op(opAdd, V(152), V(30)), Op(opAdd, V(47), V(254))), "152+30-(47+254)"});
    for (const TCase &C : Cases)
        EXPECT_EQ(C.Tree->AsString(), QString::fromUtf8(C.Text)) << C.Name;
}

// GetValues pairs each leaf number with how often it occurs: 7 twice and 3 once. The operation
// counts cover the whole tree: two multiplications and one addition here.
TEST(ArithmNode, LeafNumbersAndOperationCounts)
{
    TNodePtr N = Op(opMul, Op(opAdd, V(7), V(3)), V(7));
    TValues Values;
    N->GetValues(Values);
    EXPECT_EQ(Values, (TValues{{7, 2}, {3, 1}}));

    TNodePtr M = Op(opMul, Op(opMul, V(2), V(3)), Op(opAdd, V(4), V(5)));
    EXPECT_EQ(M->MulNum(), 2);
    EXPECT_EQ(M->AddNum(), 1);
    EXPECT_EQ(M->NotNum(), 0);
    EXPECT_EQ(M->SubNum(), 0);
    EXPECT_EQ(M->DivNum(), 0);
    TNodePtr Not = Op(opNot, V(5));
    EXPECT_EQ(Not->NotNum(), 1);
}

} // namespace
