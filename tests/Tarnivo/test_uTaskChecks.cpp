// The exercise checks on machine states left by real programs run through the
// interpreter: letters and words (first occurrence, the text-output service),
// arithmetic (result, commands, numbers, subroutines), games (speed slider,
// the butterfly counter, hero and butterfly) and screen effects.
#include "tests/Tarnivo/InterpreterMachine.h"

#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uTaskChecks.h"

namespace {

// Three distinct 8-byte rasters, one byte per pixel row, which the checks look for on the screen.
constexpr TTaskCharRaster LetterA{0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00};
constexpr TTaskCharRaster LetterB{0x7C, 0x40, 0x40, 0x7C, 0x42, 0x42, 0x7C, 0x00};
constexpr TTaskCharRaster LetterC{0x3C, 0x42, 0x40, 0x40, 0x40, 0x42, 0x3C, 0x00};

// Program lines that store Raster byte by byte at byte column X, pixel row Y
// of the 10-byte-wide screen.
QStringList Draw(const TTaskCharRaster &Raster, int X, int Y)
{
    QStringList Lines;
    // Byte r goes to address (Y + r) * 10 + X. For example, column 3 at row 8 starts at 83 and
    // moves down by 10 per row.
    for (int r = 0; r < 8; ++r)
        Lines << QStringLiteral("mov [%1], %2").arg((Y + r) * 10 + X).arg(Raster[size_t(r)]);
    return Lines;
}

// The text-output service used once (the cursor is set, nothing drawn).
const QStringList SetCursor{"mov a, 2", "mov d, 0", "int 16"};

// Runs programs through InterpreterMachine and resets the global task settings inside its setup
// and teardown, so each check starts from the default table.
class TaskChecks : public InterpreterMachine {
protected:
    void SetUp() override
    {
        InterpreterMachine::SetUp();
        ResetTaskSettings();
    }
    void TearDown() override
    {
        ResetTaskSettings();
        InterpreterMachine::TearDown();
    }

    // Lines is taken by value, so appending hlt leaves the caller's list alone. The run must end
    // with Ok and halt within MaxSteps; the checks then read the machine state it left.
    void RunOk(QStringList Lines, int MaxSteps = 100000)
    {
        Lines << "hlt";
        const TRunEnd End = Run(Lines, MaxSteps);
        ASSERT_EQ(End.Message, Ok);
        ASSERT_TRUE(End.Halted);
    }
};

// ---------------------------------------------------------------------------
// Letters

struct TLetterCase {
    const char *Name;
    std::vector<std::pair<int, int>> Copies; // (byte column, pixel row), in drawing order
    bool TextOutput;
    bool AnyCoords;       // type 1
    bool AtColumn3Row1;   // type 2 with TaskX 3, TaskY 1
};

class LetterChecks : public TaskChecks, public ::testing::WithParamInterface<TLetterCase> {};

TEST_P(LetterChecks, FirstOccurrenceDecides)
{
    // TaskChars names a different letter from the raster drawn, yet the checks find it, so the
    // match follows TaskCharRasters.
    const TLetterCase &C = GetParam();
    TaskChars = U("Ж");
    TaskCharRasters = {LetterA};
    // For type 2, TaskX 3 and TaskY 1 mean byte column 3 at pixel row 8: Row8 passes and Row5 does
    // not, so TaskY counts rows of eight pixels.
    TaskX = 3;
    TaskY = 1;
    QStringList Lines;
    // Copies are drawn in list order, but "first" means screen order: top row first, then left to
    // right. A copy at row 0, or at column 1 on row 8, comes before (3, 8) even when it is drawn
    // after it.
    for (const auto &[X, Y] : C.Copies)
        Lines << Draw(LetterA, X, Y);
    // Using the text-output service fails both checks, even when the letter is in place.
    if (C.TextOutput)
        Lines << SetCursor;
    RunOk(Lines);
    EXPECT_EQ(LetterInAnyCoordsTaskComplete(), C.AnyCoords);
    EXPECT_EQ(LetterAtSpecifiedCoordsTaskComplete(), C.AtColumn3Row1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetterChecks,
    ::testing::Values(TLetterCase{"Nothing", {}, false, false, false},
                      TLetterCase{"Row5", {{3, 5}}, false, true, false},
                      TLetterCase{"Row8", {{3, 8}}, false, true, true},
                      TLetterCase{"Row8WithTextOutput", {{3, 8}}, true, false, false},
                      TLetterCase{"EarlierCopyHigher", {{3, 8}, {7, 0}}, false, true, false},
                      TLetterCase{"EarlierCopyLeftOnTheSameRow", {{3, 8}, {1, 8}}, false, true, false},
                      TLetterCase{"LaterCopyLower", {{3, 8}, {0, 20}}, false, true, true},
                      TLetterCase{"LastRowAndColumn", {{9, 64}}, false, true, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TaskChecks, LetterCoordsGivesTheFirstPositionOrMinusOne)
{
    TaskCharRasters = {LetterA};
    // (6, 30) comes first in screen order because row 30 is above row 31, even though (2, 31) is
    // further left.
    RunOk(Draw(LetterA, 6, 30) + Draw(LetterA, 2, 31));
    qint32 X = 0, Y = 0;
    EXPECT_TRUE(LetterCoords(MemoryImage(), 0, X, Y));
    EXPECT_EQ(X, 6);
    EXPECT_EQ(Y, 30);
    // LetterAt tests one exact place, so one pixel row off gives false.
    EXPECT_TRUE(LetterAt(MemoryImage(), 0, 2, 31));
    EXPECT_FALSE(LetterAt(MemoryImage(), 0, 2, 30));
    // An index past the rasters and a raster missing from the screen both give false and set X and
    // Y to -1.
    EXPECT_FALSE(LetterCoords(MemoryImage(), 1, X, Y)) << "no raster 1";
    EXPECT_EQ(X, -1);
    EXPECT_EQ(Y, -1);
    TaskCharRasters = {LetterB};
    EXPECT_FALSE(LetterCoords(MemoryImage(), 0, X, Y));
    EXPECT_EQ(X, -1);
    EXPECT_EQ(Y, -1);
}

// ---------------------------------------------------------------------------
// Words

struct TWordCase {
    const char *Name;
    QStringList Program;
    bool AnyCoords;      // type 3
    bool AtColumn2Row0;  // type 4 with TaskX 2, TaskY 0
    qint32 X, Y;         // what WordCoords finds
};

class WordChecks : public TaskChecks, public ::testing::WithParamInterface<TWordCase> {};

TEST_P(WordChecks, AllLettersSideBySide)
{
    const TWordCase &C = GetParam();
    // The three letters must lie in consecutive bytes on one pixel row, in the order of
    // TaskCharRasters.
    TaskChars = U("АБВ");
    TaskCharRasters = {LetterA, LetterB, LetterC};
    TaskX = 2;
    TaskY = 0;
    RunOk(C.Program);
    EXPECT_EQ(WordInAnyCoordsTaskComplete(), C.AnyCoords);
    EXPECT_EQ(WordAtSpecifiedCoordsTaskComplete(), C.AtColumn2Row0);
    qint32 X = 0, Y = 0;
    // WordCoords reports a find whenever the letters lie in place, even after text output, where
    // both checks fail.
    EXPECT_EQ(WordCoords(MemoryImage(), X, Y), C.X >= 0);
    EXPECT_EQ(X, C.X);
    EXPECT_EQ(Y, C.Y);
}

// In AcrossTheRightEdge the letters start at addresses 3*10+8 = 38, then 39, then 4*10+0 = 40.
// These are consecutive, so the word is found at (8, 3), but that is not TaskX 2, TaskY 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordChecks,
    ::testing::Values(
        TWordCase{"Column2", Draw(LetterA, 2, 0) + Draw(LetterB, 3, 0) + Draw(LetterC, 4, 0), true, true, 2, 0},
        TWordCase{"Column3", Draw(LetterA, 3, 0) + Draw(LetterB, 4, 0) + Draw(LetterC, 5, 0), true, false, 3, 0},
        TWordCase{"LettersApart", Draw(LetterA, 2, 0) + Draw(LetterB, 3, 0) + Draw(LetterC, 5, 0), false, false, -1,
                  -1},
        TWordCase{"WrongOrder", Draw(LetterB, 2, 0) + Draw(LetterA, 3, 0) + Draw(LetterC, 4, 0), false, false, -1, -1},
        TWordCase{"Column2WithTextOutput",
                  Draw(LetterA, 2, 0) + Draw(LetterB, 3, 0) + Draw(LetterC, 4, 0) + SetCursor, false, false, 2, 0},
        // Bytes follow each other: past the right edge the word goes on one pixel row lower.
        TWordCase{"AcrossTheRightEdge", Draw(LetterA, 8, 3) + Draw(LetterB, 9, 3) + Draw(LetterC, 0, 4), true, false, 8,
                  3}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TaskChecks, WordNeverMatchesBeyondTheEndOfTheMemory)
{
    // The memory ends with the screen: the word's last letters would lie beyond it.
    ASSERT_EQ(ResizeMemory(720), Ok);
    TaskCharRasters = {LetterA, LetterB};
    RunOk(Draw(LetterA, 9, 64));
    qint32 X = 0, Y = 0;
    // The partial match at the end gives false and sets X to -1.
    EXPECT_FALSE(WordCoords(MemoryImage(), X, Y));
    EXPECT_EQ(X, -1);
    TaskCharRasters = {LetterA};
    // With A alone, the same place matches.
    EXPECT_TRUE(WordCoords(MemoryImage(), X, Y));
    EXPECT_EQ(X, 9);
    EXPECT_EQ(Y, 64);
}

TEST_F(TaskChecks, AWordWithoutLettersMatchesAtTheFirstPosition)
{
    // An empty word has no letter that can fail, so both checks pass at (0, 0), which TaskX 0 and
    // TaskY 0 name.
    TaskCharRasters.clear();
    TaskX = 0;
    TaskY = 0;
    RunOk({"nop"});
    EXPECT_TRUE(WordInAnyCoordsTaskComplete());
    EXPECT_TRUE(WordAtSpecifiedCoordsTaskComplete());
    // Text output still fails the check.
    RunOk(SetCursor);
    EXPECT_FALSE(WordInAnyCoordsTaskComplete());
}

// ---------------------------------------------------------------------------
// Arithmetic

std::unique_ptr<TArithmNode> Leaf(qint32 Value)
{
    // A leaf holds its value directly.
    return std::make_unique<TArithmNode>(opValue, Value);
}

std::unique_ptr<TArithmNode> Node(qint32 Operation, std::unique_ptr<TArithmNode> A, std::unique_ptr<TArithmNode> B = {})
{
    // Calculate is called once the operands are attached. Its return is dropped, and the tests
    // read the node's Value afterwards.
    auto N = std::make_unique<TArithmNode>(Operation, 0);
    N->Operand1 = std::move(A);
    N->Operand2 = std::move(B);
    (void)N->Calculate();
    return N;
}

struct TArithmCase {
    const char *Name;
    QStringList Program;
    qint32 Subroutines; // TaskSubroutinesCount
    bool Solved;
};

class ArithmChecks : public TaskChecks, public ::testing::WithParamInterface<TArithmCase> {};

// 7 + 3 * 7 = 28 into register A.
TEST_P(ArithmChecks, ResultCommandsNumbersAndSubroutines)
{
    const TArithmCase &C = GetParam();
    // The tree is 7 + (3 * 7), so its numbers are 7, 3 and 7.
    ArithmExpression = Node(opAdd, Leaf(7), Node(opMul, Leaf(3), Leaf(7)));
    ASSERT_EQ(ArithmExpression->Value, 28);
    // The result register is taken by name, so its index is whatever RegWithNameIndex gives for A.
    TaskResultReg = RegWithNameIndex(QStringLiteral("A")).RegIndex;
    // 0 demands no subroutine count, as TwoSubroutinesWithoutRequirement shows by passing.
    TaskSubroutinesCount = C.Subroutines;
    RunOk(C.Program);
    EXPECT_EQ(ArithmComplete(), C.Solved);
}

// The plain solution is 3 * 7 + 7 = 28 in A, using the numbers 3, 7 and 7.
const QStringList Straight{"mov a, 3", "mul a, 7", "add a, 7"};
// Three subroutines of one line each.
const QStringList ThreeSubroutines{"call Three", "call Times7", "call plus7", "hlt", "Three: mov a, 3", "ret",
                                   "Times7: mul a, 7", "ret", "Plus7: add a, 7", "ret"};
const QStringList TwoSubroutines{"mov a, 3", "call Times7", "call Plus7", "hlt", "Times7: mul a, 7", "ret",
                                 "Plus7: add a, 7", "ret"};

// The cases fix the rules. An extra add or sub, or an extra number, fails even when A ends at 28.
// Using 7 three times or once fails, so each number must appear as often as in the tree. The
// number 0 and and/or commands cost nothing. With TaskSubroutinesCount 3, the program needs three
// subroutines, each with a body of at least one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArithmChecks,
    ::testing::Values(
        TArithmCase{"Straight", Straight, 0, true},
        TArithmCase{"ExtraAddOfZero", Straight + QStringList{"add c, 0"}, 0, false},
        TArithmCase{"ZeroIsFree", QStringList{"mov b, 0"} + Straight, 0, true},
        TArithmCase{"ExtraNumberOne", Straight + QStringList{"mov b, 1"}, 0, false},
        TArithmCase{"SevenThreeTimes", Straight + QStringList{"mov b, 7"}, 0, false},
        TArithmCase{"SevenOnce", QStringList{"mov a, 3", "mov b, 7", "mul a, b", "add a, b"}, 0, false},
        TArithmCase{"WrongRegister", QStringList{"mov b, 3", "mul b, 7", "add b, 7"}, 0, false},
        TArithmCase{"ExtraSub", QStringList{"mov a, 3", "mul a, 7", "add a, 7", "sub b, b"}, 0, false},
        TArithmCase{"AndAndOrAreFree", QStringList{"and b, b", "or b, b"} + Straight, 0, true},
        TArithmCase{"ThreeOfThreeSubroutines", ThreeSubroutines, 3, true},
        TArithmCase{"TwoOfThreeSubroutines", TwoSubroutines, 3, false},
        TArithmCase{"TwoSubroutinesWithoutRequirement", TwoSubroutines, 0, true},
        // A subroutine that returns at once has a body of no lines.
        TArithmCase{"EmptySubroutine",
                    QStringList{"call Empty", "call Times7", "call Plus7", "mov a, 3", "mul a, 7", "add a, 7", "hlt",
                                "Empty: ret", "Times7: nop", "ret", "Plus7: nop", "ret"},
                    3, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TaskChecks, ArithmeticWithoutAnExpressionOrRegisterIsNotSolved)
{
    // Index 0 is the register that NOT leaves its result in here.
    TaskResultReg = 0;
    RunOk({"mov a, 255", "not a"});
    // Without an expression, the check fails whatever the registers hold.
    ArithmExpression.reset();
    EXPECT_FALSE(ArithmComplete());
    ArithmExpression = Node(opNot, Leaf(255));
    EXPECT_TRUE(ArithmComplete()) << "NOT 255 is 0, in A";
    // Indexes that name no register, whether negative or too large, give false.
    for (const qint32 Reg : {-1, 6, 1000}) {
        TaskResultReg = Reg;
        EXPECT_FALSE(ArithmComplete()) << Reg;
    }
}

// ---------------------------------------------------------------------------
// Games

struct TGameCase {
    const char *Name;
    QStringList Program;
    qint32 Speed; // of maximum 9
    bool Game1, Game2, Game3;
};

class GameChecks : public TaskChecks, public ::testing::WithParamInterface<TGameCase> {};

TEST_P(GameChecks, FullSpeedAndTheGameState)
{
    const TGameCase &C = GetParam();
    TaskChars = U("ЖФ");
    TaskCharRasters = {LetterA, LetterB};
    RunOk(C.Program);
    // TSpeedSetting pairs the slider's position with its maximum, and every game here needs 9 of
    // 9.
    const TSpeedSetting Speed{C.Speed, 9};
    EXPECT_EQ(Game1Complete(Speed), C.Game1);
    EXPECT_EQ(Game2Complete(Speed), C.Game2);
    EXPECT_EQ(Game3Complete(Speed), C.Game3);
}

// Game 1 needs the byte at 904 to reach 10. Game 2 needs the first raster, the hero, drawn
// anywhere. Game 3 needs both the hero and the second raster, the butterfly. Speed 8 fails each of
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameChecks,
    ::testing::Values(TGameCase{"NineButterflies", {"mov [904], 9"}, 9, false, false, false},
                      TGameCase{"TenButterflies", {"mov [904], 10"}, 9, true, false, false},
                      TGameCase{"TenButterfliesOneStepSlow", {"mov [904], 10"}, 8, false, false, false},
                      TGameCase{"Hero", Draw(LetterA, 4, 40), 9, false, true, false},
                      TGameCase{"HeroAndButterfly", Draw(LetterA, 4, 40) + Draw(LetterB, 0, 3), 9, false, true, true},
                      TGameCase{"HeroAndButterflyOneStepSlow", Draw(LetterA, 4, 40) + Draw(LetterB, 0, 3), 8, false,
                                false, false},
                      TGameCase{"ButterflyOnly", Draw(LetterB, 0, 3), 9, false, false, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(TaskChecks, ButterflyCounterOutsideASmallMemoryIsNotSolved)
{
    // 904 bytes end at address 903, so the counter lies outside memory and game 1 fails. 905 bytes
    // include it, and 200 passes as at least 10.
    ASSERT_EQ(ResizeMemory(904), Ok);
    RunOk({"nop"});
    EXPECT_FALSE(Game1Complete({9, 9}));
    ASSERT_EQ(ResizeMemory(905), Ok);
    RunOk({"mov [904], 200"});
    EXPECT_TRUE(Game1Complete({9, 9}));
}

// ---------------------------------------------------------------------------
// Effects

// The pictures of an effect: the smiley, then every phase in turn.
std::vector<TTaskCharRaster> EffectPictures(qint32 Effect)
{
    // Picture 0 is the smiley, and each phase applies to the previous picture: effect 0 inverts,
    // effects 1 to 4 AND with the phase's mask, and higher effects OR with it. The list holds
    // EffectFasesNum + 1 pictures.
    std::vector<TTaskCharRaster> Pictures{SmileRaster};
    TTaskCharRaster Picture = SmileRaster;
    for (qint32 F = 0; F < EffectFasesNum[size_t(Effect)]; ++F) {
        for (quint8 &Byte : Picture) {
            const quint8 Mask = EffectMasks[size_t(Effect)][size_t(F)];
            Byte = Effect == 0 ? quint8(~Byte) : Effect <= 4 ? quint8(Byte & Mask) : quint8(Byte | Mask);
        }
        Pictures.push_back(Picture);
    }
    return Pictures;
}

QStringList DrawPictures(const std::vector<TTaskCharRaster> &Pictures, int X, int Y)
{
    // All pictures go to the same place, one after another.
    QStringList Lines;
    for (const TTaskCharRaster &P : Pictures)
        Lines << Draw(P, X, Y);
    return Lines;
}

struct TEffectCase {
    const char *Name;
    qint32 Effect;
    std::function<QStringList(const std::vector<TTaskCharRaster> &)> Program;
    bool Solved;
};

class EffectChecks : public TaskChecks, public ::testing::WithParamInterface<TEffectCase> {};

TEST_P(EffectChecks, SmileyThenThePhasesInOrderAtTheSamePlace)
{
    const TEffectCase &C = GetParam();
    EffectNum = C.Effect;
    TaskCharRasters = {LetterA};
    // PhasesOutOfOrder ends on the same final picture as a correct run and still fails. That shows
    // the check judges the screen's history, which is recorded for this run.
    SaveVideoHistory = true;
    // 2000000 steps leave room for the long run in the last case.
    RunOk(C.Program(EffectPictures(C.Effect)), 2000000);
    EXPECT_EQ(EffectComplete(), C.Solved);
    EXPECT_EQ(TaskCharRasters, TTaskCharRasters{LetterA}) << "the check leaves the exercise's rasters alone";
}

using TPictures = std::vector<TTaskCharRaster>;

// PhasesElsewhere draws the phases at column 4, not at the smiley's column 3, so it fails.
// EveryPhaseOfTheSetFromTheMiddle draws at (9, 64), addresses 649 to 719, the last place on the
// screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectChecks,
    ::testing::Values(
        TEffectCase{"SmileyOnly", 1, [](const TPictures &P) { return Draw(P[0], 3, 20); }, false},
        TEffectCase{"EveryPhase", 1, [](const TPictures &P) { return DrawPictures(P, 3, 20); }, true},
        TEffectCase{"EveryPhaseOfTheInversion", 0, [](const TPictures &P) { return DrawPictures(P, 0, 0); }, true},
        TEffectCase{"EveryPhaseOfTheSetFromTheMiddle", 8, [](const TPictures &P) { return DrawPictures(P, 9, 64); },
                    true},
        TEffectCase{"AllButTheLastPhase", 1,
                    [](const TPictures &P) { return DrawPictures(TPictures(P.begin(), P.end() - 1), 3, 20); }, false},
        TEffectCase{"PhasesOutOfOrder", 3,
                    [](const TPictures &P) {
                        // P[1] and P[2] are swapped; every other picture keeps its order.
                        return DrawPictures({P[0], P[2], P[1], P[3], P[4]}, 3, 20);
                    },
                    false},
        TEffectCase{"PhasesElsewhere", 1,
                    [](const TPictures &P) {
                        return Draw(P[0], 3, 20) + DrawPictures(TPictures(P.begin() + 1, P.end()), 4, 20);
                    },
                    false},
        TEffectCase{"OtherDrawingInBetween", 5,
                    [](const TPictures &P) {
                        QStringList Lines;
                        for (size_t i = 0; i < P.size(); ++i)
                            Lines << Draw(P[i], 5, 33) << QStringLiteral("mov [%1], 255").arg(i);
                        return Lines;
                    },
                    true},
        // The effect is judged at the smiley's first place; a later smiley elsewhere does not count.
        TEffectCase{"PhasesAtALaterSmiley", 1,
                    [](const TPictures &P) { return Draw(P[0], 3, 20) + DrawPictures(P, 6, 40); }, false},
        // More than 130000 screen changes before the effect: the answer does not depend on the run's length.
        TEffectCase{"AfterALongRun", 2,
                    [](const TPictures &P) {
                        // 255 outer times 255 inner iterations with two writes each give 255 * 255
                        // * 2 = 130050 changes at 700 and 701 before the pictures.
                        return QStringList{"mov b, 255", "Outer: mov c, 255", "Inner: mov [700], c",
                                           "mov [701], c", "loop Inner", "sub b, 1", "jnz Outer"}
                            + DrawPictures(P, 1, 8);
                    },
                    true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------

TEST_F(TaskChecks, TaskCompleteAsksTheCheckOfTheCurrentType)
{
    // TaskComplete picks the check from CurrentTaskType. The raster, the expression 2 + 3 and
    // result register 0 serve every case.
    TaskCharRasters = {LetterA};
    ArithmExpression = Node(opAdd, Leaf(2), Leaf(3));
    TaskResultReg = 0;
    struct TCase {
        qint32 Type;
        QStringList Program;
        qint32 Speed;
        bool Solved;
        QString Error;
    };
    // AddID and OrID both go to the arithmetic check and pass with 5 in register 0. A smiley alone
    // does not complete the effect.
    const TCase Cases[] = {
        {LetterInAnyCoordsID, Draw(LetterA, 0, 0), 0, true, {}},
        {LetterInAnyCoordsID, {"mov a, 5"}, 0, false, {}},
        {AddID, {"mov a, 2", "add a, 3"}, 0, true, {}},
        {OrID, {"mov a, 2", "add a, 3"}, 0, true, {}},
        {Game1ID, {"mov [904], 10"}, 9, true, {}},
        {Game1ID, {"mov [904], 10"}, 8, false, {}},
        {EffectID, Draw(SmileRaster, 0, 0), 9, false, {}},
        {LastTaskID + 1, Draw(LetterA, 0, 0), 9, false, {}}, // the pass is over: no, silently
        {0, Draw(LetterA, 0, 0), 9, false, U("TaskComplete: Неизвестный тип задания 0")},
        {24, Draw(LetterA, 0, 0), 9, false, U("TaskComplete: Неизвестный тип задания 24")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Type);
        RunOk(C.Program);
        CurrentTaskType = C.Type;
        // Error starts non-empty to show that TaskComplete always sets it: empty for known types
        // and for the type just past LastTaskID, and a message for 0 and 24.
        QString Error = QStringLiteral("stale");
        EXPECT_EQ(TaskComplete({C.Speed, 9}, Error), C.Solved);
        EXPECT_EQ(Error, C.Error);
    }
}

} // namespace
