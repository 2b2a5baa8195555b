/*
 * Builds, prints, evaluates and inspects the arithmetic and logic expression trees, using the
 * Operations table for each code's symbol, priority and operand count. Calculate walks the tree
 * bottom-up and wraps every step into 0..255, while AsString, CountOf and GetValues are read-only
 * walks of the same tree. Every walk first checks Operation against the table's range, so an
 * unknown code is printed as a number and is never used as an index.
 */
#include "Tarnivo/ArithmNode.h"

#include "Lib/uTypes.h"

// The entries are in code order, so Operations[opDiv] is the "/" entry. Operands decides whether
// Operand2 is visited at all, and Priority decides the brackets in AsString.
const TOperations Operations = {{
    {QString(), 0, 0},
    {QStringLiteral("+"), 5, 2},
    {QStringLiteral("-"), 5, 2},
    {QStringLiteral("*"), 4, 2},
    {QStringLiteral("/"), 4, 2},
    {QStringLiteral(" V "), 3, 2},
    {QStringLiteral(" && "), 2, 2},
    {QStringLiteral("\u00AC"), 1, 1},
}};

namespace {

// Only codes 1..LastOperation are valid table indexes here: opValue is excluded, and so is
// anything else.
bool KnownOperation(qint32 Op)
{
    return Op >= opAdd && Op <= LastOperation;
}

} // namespace

bool TArithmNode::HasTwoOperands() const
{
    return KnownOperation(Operation) && Operations[size_t(Operation)].Operands == 2;
}

QString TArithmNode::AsString() const
{
    // A leaf, or a node with an unknown code, prints only its number.
    if (Operation == opValue || !KnownOperation(Operation))
        return QString::number(Value);
    const TOperation &Op = Operations[size_t(Operation)];
    const auto Text = [](const TArithmNode *Node) { return Node ? Node->AsString() : QString(); };
    if (Op.Operands == 1)
        return Op.Name + Text(Operand1.get());

    const auto Priority = [](const TArithmNode *Node) {
        return Node && KnownOperation(Node->Operation) ? Operations[size_t(Node->Operation)].Priority : 0;
    };
    QString Left = Text(Operand1.get());
    // The left side is bracketed only when it binds strictly more loosely, so a-b+c keeps its
    // left-to-right reading without brackets.
    if (Operand1 && Operand1->Operation != opValue && Priority(Operand1.get()) > Op.Priority)
        Left = QLatin1Char('(') + Left + QLatin1Char(')');
    QString Right = Text(Operand2.get());
    // The right side is bracketed from equal priority up, so 5-(3-2) keeps its brackets. For the
    // same reason, in test mode 3, 152+30-(47+254) is printed with brackets only on the right.
    if (Operand2 && Operand2->Operation != opValue && Priority(Operand2.get()) >= Op.Priority) {
        // Only a right operand carrying the same + or * as its parent may drop its brackets,
        // because regrouping those does not change the result.
        const bool Associative = (Operation == opAdd || Operation == opMul) && Operand2->Operation == Operation;
        if (!Associative)
            Right = QLatin1Char('(') + Right + QLatin1Char(')');
    }
    return Left + Op.Name + Right;
}

QString TArithmNode::Calculate()
{
    if (Operation == opValue)
        return Ok;
    if (!KnownOperation(Operation))
        return QStringLiteral("Неизвестная операция ") + QString::number(Operation);
    // The children are recomputed first so that A and B are current. Their status texts are
    // dropped: only this node's own step is reported.
    if (Operand1)
        (void)Operand1->Calculate();
    if (HasTwoOperands() && Operand2)
        (void)Operand2->Calculate();
    const qint32 A = Operand1 ? Operand1->Value : 0;
    const qint32 B = Operand2 ? Operand2->Value : 0;
    switch (Operation) {
    case opAdd: {
        // The sum is computed in 64 bits before wrapping. For example, 47+254=301 gives Value 45
        // and "Переполнение".
        const qint64 Sum = qint64(A) + B;
        Value = qint32(Sum % 256);
        return Sum >= 256 ? QStringLiteral("Переполнение") : Ok;
    }
    case opSub: {
        const qint64 Difference = qint64(A) - B;
        // A negative difference is wrapped into 0..255 rather than kept negative. For example,
        // 30-47=-17 gives ((-17%256)+256)%256=239.
        if (Difference < 0) {
            Value = qint32(((Difference % 256) + 256) % 256);
            return QStringLiteral("Отрицательное число");
        }
        Value = qint32(Difference % 256);
        return Ok;
    }
    case opMul: {
        // Here Value keeps its earlier contents, and SetParameters treats this text as a failed
        // try.
        if (A == 1 || B == 1)
            return QStringLiteral("Умножение на 1");
        const qint64 Product = qint64(A) * B;
        Value = qint32(((Product % 256) + 256) % 256);
        return Product >= 256 ? QStringLiteral("Переполнение") : Ok;
    }
    case opDiv:
        if (B == 0)
            return QStringLiteral("Деление на 0");
        // This rejects a quotient of 0, so A/B is at least 1 whenever the step succeeds.
        if (A < B)
            return QStringLiteral("Числитель меньше знаменателя");
        Value = A / B;
        return Ok;
    case opOr:
        Value = (A | B) & 255;
        return Ok;
    case opAnd:
        Value = (A & B) & 255;
        return Ok;
    case opNot:
        // The operand is inverted as an 8-bit value: 152 gives 103. Operand2 is never read for
        // NOT.
        Value = ~quint8(A) & 255;
        return Ok;
    default:
        return QStringLiteral("Неизвестная операция ") + QString::number(Operation);
    }
}

qint32 TArithmNode::CountOf(qint32 TheOperation) const
{
    // A leaf ends the count, and an operation node counts itself.
    if (Operation == opValue)
        return 0;
    qint32 Count = Operation == TheOperation ? 1 : 0;
    if (Operand1)
        Count += Operand1->CountOf(TheOperation);
    if (HasTwoOperands() && Operand2)
        Count += Operand2->CountOf(TheOperation);
    return Count;
}

void TArithmNode::GetValues(TValues &Values) const
{
    if (Operation == opValue) {
        // A linear search keeps the first-seen order and only bumps the count for a repeated
        // number.
        for (TValue &Entry : Values)
            if (Entry.Val == Value) {
                ++Entry.Count;
                return;
            }
        Values.push_back({Value, 1});
        return;
    }
    if (Operand1)
        Operand1->GetValues(Values);
    if (HasTwoOperands() && Operand2)
        Operand2->GetValues(Values);
}
