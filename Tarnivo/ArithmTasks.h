#pragma once
// The generators of the arithmetic exercises (types 5 to 15) and the logic
// exercises (types 19 to 21). Each builds an expression tree as
// ArithmExpression, fills its leaves with numbers from 1 to 255 until every
// step of the evaluation stays within 0..255, picks the register that must
// receive the result and, for the larger expressions, the number of
// subroutines the pupil must write.
//
// Filling a tree retries each subtree until its own step is valid; a total
// budget of evaluations per attempt keeps unlucky combinations of operations
// from running for minutes: when it is spent, the generator draws new
// operations for the same shape and tries again, a bounded number of times.
//
// User-interface thread only.

#include <QString>

#include "Tarnivo/ArithmNode.h"

// How many tries SetParameters makes per node before it gives up.
inline constexpr qint32 SetParametersTries = 10001;
// Evaluations one attempt to fill a tree may use in all.
inline constexpr qint64 SetParametersBudget = 20000;
// Attempts, each with newly drawn operations of the same shape.
inline constexpr qint32 ExpressionAttempts = 50;

inline const QString HangText = QStringLiteral("Зависание при подборе параметров");
inline const QString NoResultRegisterText =
    QStringLiteral("В описании процессора нет 8- или 16-битного регистра для результата");

// Fills the leaves of the subtree with Random (255) + 1 until Calculate
// answers "Ok" for every operation node, each node retrying its children up
// to SetParametersTries times and the whole call evaluating at most Budget
// times (Budget is used up in place). "Ok", an "Неизвестная операция" text,
// or HangText.
[[nodiscard]] QString SetParameters(TArithmNode *OpNode, qint64 &Budget);
// The same with a budget of SetParametersBudget.
[[nodiscard]] QString SetParameters(TArithmNode *OpNode);

// Grows the tree below OpNode (an operation node without operands), right
// side first, using up OpsCount operation nodes, each with the operation
// Random (4) + 1. Always "Ok".
[[nodiscard]] QString AddNodes(TArithmNode *OpNode, qint32 &OpsCount);
// ArithmExpression := a tree of OpsNum random operations, filled by
// SetParameters; its result.
[[nodiscard]] QString CreateMultiOperationsExpression(qint32 OpsNum);

[[nodiscard]] QString NextAddTask();
[[nodiscard]] QString NextSubTask();
[[nodiscard]] QString NextMulTask();
[[nodiscard]] QString NextDivTask();
[[nodiscard]] QString NextOperations2NoSubDivTask();
[[nodiscard]] QString NextOperations2SubDivTask();
[[nodiscard]] QString NextOperations2Task();
[[nodiscard]] QString NextOperations3Task();
[[nodiscard]] QString NextOperations4Task();
[[nodiscard]] QString NextOperations5Task();
[[nodiscard]] QString NextOperations6Task();
[[nodiscard]] QString NextNotTask();
[[nodiscard]] QString NextAndTask();
[[nodiscard]] QString NextOrTask();
