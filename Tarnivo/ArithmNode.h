#pragma once
// The expression tree of the arithmetic and logic exercises. Every value
// lives in 0..255 (an 8-bit register); Calculate wraps each step into that
// range and reports the root's own step that left it, so that a generator can
// draw new numbers until every step is valid.
//
// User-interface thread only.

#include <QString>

#include <array>
#include <memory>
#include <vector>

// Operation codes.
inline constexpr qint32 opValue = 0; // a leaf: a number
inline constexpr qint32 opAdd = 1;
inline constexpr qint32 opSub = 2;
inline constexpr qint32 opMul = 3;
inline constexpr qint32 opDiv = 4; // integer division
inline constexpr qint32 opOr = 5;
inline constexpr qint32 opAnd = 6;
inline constexpr qint32 opNot = 7;
inline constexpr qint32 LastOperation = opNot;

struct TOperation {
    QString Name;         // how the operation is written in the expression
    qint32 Priority = 0;  // smaller binds more tightly
    qint32 Operands = 0;  // 1 or 2
};
// Indexed by the operation code; entry 0 (a leaf) is unused.
using TOperations = std::array<TOperation, LastOperation + 1>;
extern const TOperations Operations;

// A leaf number and how many leaves carry it.
struct TValue {
    qint32 Val = 0;
    qint32 Count = 0;
    friend bool operator==(const TValue &, const TValue &) = default;
};
using TValues = std::vector<TValue>;

class TArithmNode {
public:
    TArithmNode(qint32 TheOperation, qint32 TheValue) : Operation(TheOperation), Value(TheValue) {}
    TArithmNode(const TArithmNode &) = delete;
    TArithmNode &operator=(const TArithmNode &) = delete;
    ~TArithmNode() = default;

    qint32 Operation = opValue;
    // A leaf's number; an operation node's result of the last Calculate.
    qint32 Value = 0;
    std::unique_ptr<TArithmNode> Operand1; // the left operand (NOT's only one)
    std::unique_ptr<TArithmNode> Operand2; // the right operand of a two-operand operation

    // True for a node with an operation of two operands.
    [[nodiscard]] bool HasTwoOperands() const;

    // The expression written out: operands that bind more loosely than their
    // parent in brackets, a + (b + c) and a * (b * c) without.
    [[nodiscard]] QString AsString() const;
    // Recomputes Value of every operation node of the subtree, each step
    // wrapped into 0..255; "Ok" or what went wrong in this node's own step:
    // "Переполнение", "Отрицательное число", "Умножение на 1", "Деление на 0",
    // "Числитель меньше знаменателя", "Неизвестная операция <code>".
    [[nodiscard]] QString Calculate();

    // How many nodes of the subtree carry the operation.
    [[nodiscard]] qint32 AddNum() const { return CountOf(opAdd); }
    [[nodiscard]] qint32 SubNum() const { return CountOf(opSub); }
    [[nodiscard]] qint32 MulNum() const { return CountOf(opMul); }
    [[nodiscard]] qint32 DivNum() const { return CountOf(opDiv); }
    [[nodiscard]] qint32 NotNum() const { return CountOf(opNot); }
    [[nodiscard]] qint32 CountOf(qint32 TheOperation) const;

    // Adds the subtree's leaf numbers to Values, left to right, counting
    // repeats: each number stands where it is first met.
    void GetValues(TValues &Values) const;
};
