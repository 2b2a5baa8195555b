/*
 * Generates the arithmetic and logic exercises. Each generator builds a tree shape in
 * ArithmExpression, and SetParameters fills its leaves with random numbers until every operation's
 * step is valid, within a shared evaluation budget. When the budget runs out, FillExpression
 * redraws the operations of the same shape and starts over, at most ExpressionAttempts times in
 * all. FinishExpression then picks the result register and the subroutine count, logs the task and
 * hands over to TaskPresenter. Test mode overwrites three- and four-operation trees with fixed
 * numbers.
 */
#include "Tarnivo/ArithmTasks.h"

#include "Lib/uLogFiles.h"
#include "Lib/uRandom.h"
#include "Lib/uTypes.h"
#include "Tarnivo/TaskPresenter.h"
#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"

#include <functional>

namespace {

// This prefix of Calculate's text makes SetParameters stop at once, since new leaf numbers cannot
// cure an unknown code.
const QString UnknownOperationText = QStringLiteral("Неизвестная операция");

// The leaf's 0 is a placeholder that SetParameters replaces before any use.
std::unique_ptr<TArithmNode> Leaf()
{
    return std::make_unique<TArithmNode>(opValue, 0);
}

// Right stays null for NOT, which has one operand.
std::unique_ptr<TArithmNode> Node(qint32 Operation, std::unique_ptr<TArithmNode> Left,
                                  std::unique_ptr<TArithmNode> Right = nullptr)
{
    auto N = std::make_unique<TArithmNode>(Operation, 0);
    N->Operand1 = std::move(Left);
    N->Operand2 = std::move(Right);
    return N;
}

qint32 RandomOperation()
{
    return Random(4) + 1;
}

// Gives every operation node of the tree a newly drawn operation.
void RedrawOperations(TArithmNode *N, const std::function<qint32()> &Draw)
{
    // Leaves and the tree's shape stay as they are, and only operation nodes get a new code.
    if (N == nullptr || N->Operation == opValue)
        return;
    N->Operation = Draw();
    RedrawOperations(N->Operand1.get(), Draw);
    RedrawOperations(N->Operand2.get(), Draw);
}

// Fills ArithmExpression, drawing new operations (with Draw) for the same
// shape whenever an attempt spends its budget. Without Draw the operations
// stay as they are.
QString FillExpression(QString Result, const std::function<qint32()> &Draw)
{
    // The passed-in Result counts as attempt 1, so at most ExpressionAttempts-1 further fills
    // happen. Only HangText is retried, and any other failure text is returned as it is.
    for (qint32 Attempt = 1; Result == HangText && Attempt < ExpressionAttempts; ++Attempt) {
        if (Draw)
            RedrawOperations(ArithmExpression.get(), Draw);
        Result = SetParameters(ArithmExpression.get());
    }
    return Result;
}

// The fixed expressions of test mode, written into the filled random tree
// of the same shape.
void SetLeaf(TArithmNode &N, qint32 Value)
{
    N.Operation = opValue;
    N.Value = Value;
}

void SetTestModeExpression(qint32 TaskType)
{
    // This needs the tree that CreateMultiOperationsExpression grows for 3 or 4 operations: a root
    // with two operation children, and for four operations a right child whose Operand2 is an
    // operation node. In type 3 the result is (152+30)-(301 wrapped to 45), which gives 137. In
    // type 4 it is 152/30=5 minus 47*126 wrapped to 34, which gives 227.
    TArithmNode &Root = *ArithmExpression;
    Root.Operation = opSub;
    TArithmNode &Left = *Root.Operand1;
    TArithmNode &Right = *Root.Operand2;
    SetLeaf(*Left.Operand1, 152);
    SetLeaf(*Left.Operand2, 30);
    if (TaskType == Operations3ID) {
        Left.Operation = opAdd;
        Right.Operation = opAdd;
        SetLeaf(*Right.Operand1, 47);
        SetLeaf(*Right.Operand2, 254);
    } else {
        Left.Operation = opDiv;
        Right.Operation = opMul;
        SetLeaf(*Right.Operand1, 47);
        TArithmNode &Sum = *Right.Operand2;
        Sum.Operation = opAdd;
        SetLeaf(*Sum.Operand1, 254);
        SetLeaf(*Sum.Operand2, 128);
    }
    (void)Root.Calculate();
}

qint32 RequiredSubroutines(qint32 TaskType)
{
    // Task types without subroutines get 0.
    switch (TaskType) {
    case Operations4ID: return Random(2) + 2;
    case Operations5ID: return Random(3) + 2;
    case Operations6ID: return Random(4) + 2;
    default: return 0;
    }
}

// What every arithmetic and logic generator does once its tree is filled.
QString FinishExpression(qint32 TaskType, const QString &Filled)
{
    // A failed fill is passed on unchanged, and no register is picked.
    if (!IsOk(Filled))
        return Filled;
    if (TestMode && (TaskType == Operations3ID || TaskType == Operations4ID))
        SetTestModeExpression(TaskType);
    TaskResultReg = RandomRegIndex(8);
    // An 8-bit register is tried first, and a 16-bit one only when RandomRegIndex gives -1.
    if (TaskResultReg == -1)
        TaskResultReg = RandomRegIndex(16);
    // Any index outside RegisterDescriptions, including a -1 from the second call, stops the task
    // here, before the index is used.
    if (TaskResultReg < 0 || TaskResultReg >= qint32(RegisterDescriptions.size()))
        return NoResultRegisterText;
    TaskSubroutinesCount = RequiredSubroutines(TaskType);
    QString Line = QStringLiteral("Задано выражение ") + ArithmExpression->AsString() + QStringLiteral(" -> ") +
                   RegisterDescriptions[size_t(TaskResultReg)].Name;
    // This relies on Operations4ID..Operations6ID being consecutive codes.
    if (TaskType >= Operations4ID && TaskType <= Operations6ID)
        Line += QStringLiteral(" подпрограмм: ") + QString::number(TaskSubroutinesCount);
    WriteToLog(1, Line);
    return TaskPresenter().Execute();
}

// Types 5 to 8 and 19 to 21: one operation over one or two leaves.
QString NextSingleOperationTask(qint32 TaskType, qint32 Operation)
{
    ArithmExpression.reset();
    SaveVideoHistory = false;
    // The tree is replaced before the Data check, so ArithmExpression changes even when
    // NotImplementedText is returned.
    ArithmExpression = Operation == opNot ? Node(opNot, Leaf()) : Node(Operation, Leaf(), Leaf());
    if (!Tasks[size_t(TaskType)].Data.isEmpty())
        return NotImplementedText;
    // With no Draw, each retry keeps the single operation and only draws new numbers.
    return FinishExpression(TaskType, FillExpression(SetParameters(ArithmExpression.get()), nullptr));
}

// Types 9 to 11: v o1 (v o2 v), each operation drawn by Draw.
QString NextTwoOperationsTask(qint32 TaskType, const std::function<qint32()> &Draw)
{
    SaveVideoHistory = false;
    // Both operations are drawn before the old tree is freed. The same Draw is used again on every
    // redraw, so, for example, the no-sub/div type only ever sees * and +.
    const qint32 First = Draw();
    const qint32 Second = Draw();
    ArithmExpression.reset();
    ArithmExpression = Node(First, Leaf(), Node(Second, Leaf(), Leaf()));
    if (!Tasks[size_t(TaskType)].Data.isEmpty())
        return NotImplementedText;
    return FinishExpression(TaskType, FillExpression(SetParameters(ArithmExpression.get()), Draw));
}

// Types 12 to 15: OpsNum random operations in the shape AddNodes grows.
QString NextMultiOperationsTask(qint32 TaskType, qint32 OpsNum)
{
    SaveVideoHistory = false;
    // Unlike the single- and two-operation generators, this one checks Data before any tree is
    // built.
    if (!Tasks[size_t(TaskType)].Data.isEmpty())
        return NotImplementedText;
    ArithmExpression.reset();
    return FinishExpression(TaskType, FillExpression(CreateMultiOperationsExpression(OpsNum), RandomOperation));
}

qint32 MulOrAdd()
{
    return RandomReal() < 0.5 ? opMul : opAdd;
}

qint32 DivOrSub()
{
    return RandomReal() < 0.5 ? opDiv : opSub;
}

} // namespace

QString SetParameters(TArithmNode *OpNode, qint64 &Budget)
{
    // Each try gives every leaf operand a new number and refills every operation child
    // recursively. A failing child ends the try, and TryEnded makes the remaining operands be
    // skipped.
    for (qint32 Try = 0; Try < SetParametersTries; ++Try) {
        bool TryEnded = false;
        for (TArithmNode *Operand : {OpNode->Operand1.get(), OpNode->HasTwoOperands() ? OpNode->Operand2.get() : nullptr}) {
            if (Operand == nullptr || TryEnded)
                continue;
            if (Operand->Operation == opValue) {
                Operand->Value = Random(255) + 1;
                continue;
            }
            const QString Result = SetParameters(Operand, Budget);
            // The budget is shared through the reference, so a spent budget anywhere in the
            // subtree ends the whole fill.
            if (Budget <= 0)
                return HangText;
            TryEnded = !IsOk(Result);
        }
        if (TryEnded)
            continue;
        if (Budget <= 0)
            return HangText;
        // Each evaluation costs one unit: a three-operation tree whose steps all succeed at once
        // uses 3. Calculate re-evaluates the whole subtree, with the leaves already set.
        --Budget;
        const QString Result = OpNode->Calculate();
        if (IsOk(Result) || Result.startsWith(UnknownOperationText))
            return Result;
    }
    return HangText;
}

QString SetParameters(TArithmNode *OpNode)
{
    // Each call gets a fresh budget, so every attempt in FillExpression has its own 20000
    // evaluations.
    qint64 Budget = SetParametersBudget;
    return SetParameters(OpNode, Budget);
}

QString AddNodes(TArithmNode *OpNode, qint32 &OpsCount)
{
    // Once OpsCount is used up, each new operand is a leaf.
    const auto Make = [&OpsCount]() {
        if (OpsCount <= 0)
            return Leaf();
        --OpsCount;
        return std::make_unique<TArithmNode>(RandomOperation(), 0);
    };
    // Operand2 is made before Operand1, so the right side takes the operations first. With 3
    // remaining, the root gets two operation children, the right child gets a leaf and an
    // operation, and that operation gets two leaves.
    OpNode->Operand2 = Make();
    OpNode->Operand1 = Make();
    if (OpNode->Operand2->Operation != opValue)
        (void)AddNodes(OpNode->Operand2.get(), OpsCount);
    if (OpNode->Operand1->Operation != opValue)
        (void)AddNodes(OpNode->Operand1.get(), OpsCount);
    return Ok;
}

QString CreateMultiOperationsExpression(qint32 OpsNum)
{
    ArithmExpression = std::make_unique<TArithmNode>(RandomOperation(), 0);
    // The root is itself one operation. An OpsNum of 1 or less gives a root with two leaves.
    qint32 OpsCount = OpsNum - 1;
    (void)AddNodes(ArithmExpression.get(), OpsCount);
    return SetParameters(ArithmExpression.get());
}

QString NextAddTask() { return NextSingleOperationTask(AddID, opAdd); }
QString NextSubTask() { return NextSingleOperationTask(SubID, opSub); }
QString NextMulTask() { return NextSingleOperationTask(MulID, opMul); }
QString NextDivTask() { return NextSingleOperationTask(DivID, opDiv); }
QString NextNotTask() { return NextSingleOperationTask(NotID, opNot); }
QString NextAndTask() { return NextSingleOperationTask(AndID, opAnd); }
QString NextOrTask() { return NextSingleOperationTask(OrID, opOr); }
// The two-operation types differ only in how each operation is drawn.
QString NextOperations2NoSubDivTask() { return NextTwoOperationsTask(Operations2NoSubDivID, MulOrAdd); }
QString NextOperations2SubDivTask() { return NextTwoOperationsTask(Operations2SubDivID, DivOrSub); }
QString NextOperations2Task() { return NextTwoOperationsTask(Operations2ID, RandomOperation); }
QString NextOperations3Task() { return NextMultiOperationsTask(Operations3ID, 3); }
QString NextOperations4Task() { return NextMultiOperationsTask(Operations4ID, 4); }
QString NextOperations5Task() { return NextMultiOperationsTask(Operations5ID, 5); }
QString NextOperations6Task() { return NextMultiOperationsTask(Operations6ID, 6); }
