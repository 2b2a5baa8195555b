// The sequence of exercises and the letter, word, game and effect generators.
#include "tests/Tarnivo/TaskFixture.h"

#include "Lib/uIni.h"
#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/uStartup.h"

namespace {

using TaskSequence = TaskFixture;

// Two exercises of type 1 and one of type 2 give types 1, 1, 2 with numbers 1, 2, 3, while the
// number in the block restarts at 1 when the type changes (1, 2, then 1).
TEST_F(TaskSequence, BlocksFollowTheTypeOrderAndThePassEnds)
{
    // Num is how many exercises of that type one pass holds.
    Tasks[LetterInAnyCoordsID].Num = 2;
    Tasks[LetterAtSpecifiedCoordsID].Num = 1;
    const struct { qint32 Type, Number, InBlock; } Expected[] = {{1, 1, 1}, {1, 2, 2}, {2, 3, 1}};
    for (const auto &E : Expected) {
        ASSERT_EQ(NextTask(), QStringLiteral("Ok"));
        EXPECT_EQ(CurrentTaskType, E.Type);
        EXPECT_EQ(TaskNumber, E.Number);
        EXPECT_EQ(TaskInBlockNumber, E.InBlock);
        EXPECT_EQ(LastLogLine(), QStringLiteral("Задание ") + QString::number(E.Number) + QStringLiteral(" сформировано"));
    }
    // Calling again after the pass gives the same message, keeps the number at 3 and the type at
    // 23, so the end of the pass does not move on.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(NextTask(), QStringLiteral("Все задания выполнены!"));
        EXPECT_EQ(CurrentTaskType, 23);
        EXPECT_EQ(TaskNumber, 3);
    }
    // The presenter received exactly the three generated exercises; the end of the pass shows
    // nothing.
    EXPECT_EQ(Presenter.ShownTypes, (std::vector<qint32>{1, 1, 2}));
}

// The word exercise takes number 1 even though its generator fails and nothing is shown; the
// effect exercise after it then gets number 2.
TEST_F(TaskSequence, SkippedTypesAndAFailedGeneratorUseNoPlace)
{
    // Type 1 skipped; type 3 fails (no word list) but uses its number.
    Tasks[WordInAnyCoordsID].Num = 1;
    Tasks[EffectID].Num = 1;
    EXPECT_EQ(NextTask(), EmptyWordListText3);
    EXPECT_EQ(TaskNumber, 1);
    EXPECT_EQ(Presenter.Shown, 0);
    EXPECT_EQ(NextTask(), QStringLiteral("Ok"));
    EXPECT_EQ(CurrentTaskType, EffectID);
    EXPECT_EQ(TaskNumber, 2);
    EXPECT_EQ(NextTask(), AllTasksCompleteMessage);
}

TEST_F(TaskSequence, NothingConfiguredEndsAtOnce)
{
    // With no count raised, the very first call ends the pass and TaskNumber stays 0.
    EXPECT_EQ(NextTask(), AllTasksCompleteMessage);
    EXPECT_EQ(TaskNumber, 0);
}

TEST_F(TaskSequence, TwoLetterExercisesInARowNeverShareALetter)
{
    // Old holds the previous letter, so each of the 500 draws is checked against the one just
    // before it: one letter, taken from Alphabet, never a repeat, with its font raster and its log
    // line.
    for (int i = 0; i < 500; ++i) {
        const QString Old = TaskChars;
        ASSERT_EQ(NextLetterInAnyCoordsTask(), QStringLiteral("Ok"));
        ASSERT_EQ(TaskChars.size(), 1);
        EXPECT_TRUE(Alphabet.contains(TaskChars));
        EXPECT_NE(TaskChars, Old);
        ASSERT_EQ(TaskCharRasters.size(), 1u);
        EXPECT_EQ(TaskCharRasters[0], FontLetter(TaskChars[0]));
        EXPECT_EQ(LastLogLine(), QStringLiteral("Задана буква ") + TaskChars);
    }
}

TEST_F(TaskSequence, LetterInACellStaysInItsRanges)
{
    // Seen marks each of the 10 by 2 cells drawn; after 1000 draws every cell must have come up,
    // and no draw leaves the ranges x 0 to 9 and y 0 to 1.
    bool Seen[10][2] = {};
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(NextLetterAtSpecifiedCoordsTask(), QStringLiteral("Ok"));
        ASSERT_TRUE(TaskX >= 0 && TaskX <= 9 && TaskY >= 0 && TaskY <= 1) << TaskX << "," << TaskY;
        Seen[TaskX][TaskY] = true;
        EXPECT_EQ(TaskSubroutinesCount, 0);
    }
    for (auto &Column : Seen)
        for (bool Cell : Column)
            EXPECT_TRUE(Cell);
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задана буква ") + TaskChars + QStringLiteral(" в координатах: x=") +
                                 QString::number(TaskX) + QStringLiteral(", y=") + QString::number(TaskY));
}

TEST_F(TaskSequence, PerComputerLettersAreUsedAsGiven)
{
    // Per-computer Data replaces the random draw: each of its letters is used in order, with one
    // raster per letter.
    Tasks[LetterInAnyCoordsID].Data = QStringLiteral("ЖУ");
    ASSERT_EQ(NextLetterInAnyCoordsTask(), QStringLiteral("Ok"));
    EXPECT_EQ(TaskChars, QStringLiteral("ЖУ"));
    EXPECT_EQ(TaskCharRasters, (TTaskCharRasters{FontLetter(u'Ж'), FontLetter(u'У')}));
    // A letter outside Alphabet (a Latin Q here) is refused with a message that names it.
    Tasks[LetterInAnyCoordsID].Data = QStringLiteral("ЖQ");
    EXPECT_EQ(NextLetterInAnyCoordsTask(), QStringLiteral("Буква Q не найдена в алфавите."));
}

TEST_F(TaskSequence, DataIsRefusedByTypesThatDoNotUseIt)
{
    // Each of these generators answers "Не реализовано" when Data is set, instead of using it.
    const struct { qint32 Type; QString (*Generate)(); } Cases[] = {
        {LetterAtSpecifiedCoordsID, NextLetterAtSpecifiedCoordsTask},
        {Game1ID, NextGame1Task},
        {Game2ID, NextGame2Task},
        {Game3ID, NextGame3Task},
        {EffectID, NextEffectTask},
    };
    for (const auto &C : Cases) {
        Tasks[C.Type].Data = QStringLiteral("А");
        EXPECT_EQ(C.Generate(), QStringLiteral("Не реализовано")) << C.Type;
    }
    // The word type with fixed coordinates also refuses Data, even when the list holds that same
    // word; none of these refusals reaches the presenter.
    Tasks[WordAtSpecifiedCoordsID].Strings = QStringList({QStringLiteral("КОТ")});
    Tasks[WordAtSpecifiedCoordsID].Data = QStringLiteral("КОТ");
    EXPECT_EQ(NextWordAtSpecifiedCoordsTask(), QStringLiteral("Не реализовано"));
    EXPECT_EQ(Presenter.Shown, 0);
}

TEST_F(TaskSequence, ExcludingEveryLetterEndsTheDraw)
{
    // The previous letters are excluded from the draw, so with the whole alphabet current there is
    // nothing left to draw and no exercise is shown.
    TaskChars = Alphabet;
    EXPECT_NE(NextLetterInAnyCoordsTask(), QStringLiteral("Ok"));
    EXPECT_EQ(Presenter.Shown, 0);
}

TEST_F(TaskSequence, WordsChangeBetweenExercisesAndFitTheScreen)
{
    // With two words and the current one excluded, the exercises switch between the two words;
    // each has three letters, so three rasters.
    Tasks[WordInAnyCoordsID].Strings = QStringList({QStringLiteral("КОТ"), QStringLiteral("ДОМ")});
    for (int i = 0; i < 20; ++i) {
        const QString Old = TaskChars;
        ASSERT_EQ(NextWordInAnyCoordsTask(), QStringLiteral("Ok"));
        EXPECT_NE(TaskChars, Old);
        EXPECT_EQ(TaskCharRasters.size(), 3u);
        EXPECT_EQ(LastLogLine(), QStringLiteral("Задано слово ") + TaskChars);
    }
    // A four-letter word drawn at column 8 of a 10-byte screen moves to 6;
    // a twelve-letter word gets column -2.
    WordTaskXMin = 8;
    // Fixing both bounds at 8 forces the starting column; ДОМ needs 8 + 3 = 11 bytes on a 10-byte
    // row, so it moves to 10 - 3 = 7.
    WordTaskXMax = 8;
    const struct { const char *Word; qint32 X; } Cases[] = {{"ЛИСА", 6}, {"МАМА", 6}, {"ДОМ", 7}, {"АААААААААААА", -2}};
    for (const auto &C : Cases) {
        // Clearing the current word keeps the one-word list from being refused as "only the
        // current word".
        TaskChars.clear();
        Tasks[WordAtSpecifiedCoordsID].Strings = QStringList({QString::fromUtf8(C.Word)});
        ASSERT_EQ(NextWordAtSpecifiedCoordsTask(), QStringLiteral("Ok")) << C.Word;
        EXPECT_EQ(TaskX, C.X) << C.Word;
        EXPECT_TRUE(TaskY == 0 || TaskY == 1);
    }
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задано слово АААААААААААА в координатах: x=-2, y=") + QString::number(TaskY));
}

TEST_F(TaskSequence, WordFailures)
{
    const QString Ye = QStringLiteral("ЕЛЬ").replace(u'Е', QChar(0x0401)); // Ё
    // Ye is ЕЛЬ with its Е replaced by code point 0x0401; КOТ holds a Latin O. The failing letter
    // and then the word are named in the message.
    const struct { const char *Name; QStringList Words; QString Current; qint32 Type; QString Result; } Cases[] = {
        {"empty list 3", {}, QString(), WordInAnyCoordsID, EmptyWordListText3},
        {"empty list 4", {}, QString(), WordAtSpecifiedCoordsID, EmptyWordListText4},
        {"only the current word 3", {QStringLiteral("КОТ")}, QStringLiteral("КОТ"), WordInAnyCoordsID, EmptyWordListText3},
        {"only the current word 4", {QStringLiteral("КОТ")}, QStringLiteral("КОТ"), WordAtSpecifiedCoordsID, EmptyWordListText4},
        {"letter Ё", {Ye}, QString(), WordInAnyCoordsID,
         QStringLiteral("Буква ") + QChar(0x0401) + QStringLiteral(" не найдена в алфавите. Слово ") + Ye},
        {"latin letter", {QStringLiteral("КOТ")}, QString(), WordAtSpecifiedCoordsID,
         QStringLiteral("Буква O не найдена в алфавите. Слово КOТ")},
    };
    for (const auto &C : Cases) {
        // A list whose only word is the current word fails just as an empty list does, with the
        // text of its own type.
        Tasks[C.Type].Strings = C.Words;
        TaskChars = C.Current;
        EXPECT_EQ(C.Type == WordInAnyCoordsID ? NextWordInAnyCoordsTask() : NextWordAtSpecifiedCoordsTask(), C.Result)
            << C.Name;
    }
    EXPECT_EQ(Presenter.Shown, 0);
}

TEST_F(TaskSequence, EmptyWordGivesAnExerciseWithoutLetters)
{
    // A list holding only an empty word still gives an Ok exercise; the previous letter Ж is
    // replaced by no letters and no rasters.
    Tasks[WordInAnyCoordsID].Strings = QStringList({QString()});
    TaskChars = QStringLiteral("Ж");
    ASSERT_EQ(NextWordInAnyCoordsTask(), QStringLiteral("Ok"));
    EXPECT_TRUE(TaskChars.isEmpty());
    EXPECT_TRUE(TaskCharRasters.empty());
}

TEST_F(TaskSequence, GamesKeepTheHeroAndAddAButterfly)
{
    TaskChars = QStringLiteral("А");
    // Game 2 draws one hero letter that differs from the letter current before it.
    ASSERT_EQ(NextGame2Task(), QStringLiteral("Ok"));
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задана игра 2"));
    ASSERT_EQ(TaskChars.size(), 1);
    EXPECT_NE(TaskChars, QStringLiteral("А"));
    const QChar Hero = TaskChars[0];
    for (int i = 0; i < 50; ++i) {
        // Each pass of the loop restores the lone hero, so Game 3 always starts from one letter
        // and adds a second, different one, the butterfly, after it.
        TaskChars = Hero;
        TaskCharRasters = {FontLetter(Hero)};
        ASSERT_EQ(NextGame3Task(), QStringLiteral("Ok"));
        ASSERT_EQ(TaskChars.size(), 2);
        EXPECT_EQ(TaskChars[0], Hero);
        EXPECT_NE(TaskChars[1], Hero);
        EXPECT_EQ(TaskCharRasters, (TTaskCharRasters{FontLetter(Hero), FontLetter(TaskChars[1])}));
    }
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задана игра 3"));

    // Without a letter before it: an all-zero hero raster and one letter.
    TaskChars.clear();
    TaskCharRasters.clear();
    ASSERT_EQ(NextGame3Task(), QStringLiteral("Ok"));
    EXPECT_EQ(TaskChars.size(), 1);
    ASSERT_EQ(TaskCharRasters.size(), 2u);
    EXPECT_EQ(TaskCharRasters[0], TTaskCharRaster{});
    EXPECT_EQ(TaskCharRasters[1], FontLetter(TaskChars[0]));
}

TEST_F(TaskSequence, GameProgramIsReadFromTheProgramFolder)
{
    // The file is written in the program folder with one CRLF line and one LF line; both come back
    // without their line endings.
    ASSERT_TRUE(App.WriteFile(QStringLiteral("game.asm"), QByteArray("MOV A, 1\r\nHLT\n")));
    Game1ProgramFileName = QStringLiteral("game.asm");
    ASSERT_EQ(NextGame1Task(), QStringLiteral("Ok"));
    EXPECT_EQ(Game1ProgramLines, QStringList({QStringLiteral("MOV A, 1"), QStringLiteral("HLT")}));
    EXPECT_EQ(LastLogLine(), QStringLiteral("Задана игра 1"));

    Game1ProgramFileName = QStringLiteral("none.asm");
    // With only a Game 1 exercise configured, NextTask returns the read failure, which begins with
    // the file name. Shown stays at 1, the earlier direct call.
    Tasks[Game1ID].Num = 1;
    Tasks[LetterInAnyCoordsID].Num = 0;
    const QString Result = NextTask();
    EXPECT_TRUE(Result.startsWith(QStringLiteral("Не удается прочитать файл игры none.asm - "))) << Result.toStdString();
    EXPECT_EQ(Presenter.Shown, 1);
}

TEST_F(TaskSequence, EffectsInTestModeStartWithEffect7)
{
    // In test mode the first effect is 7 and Data is ignored; video history saving is switched on.
    TestMode = true;
    Tasks[EffectID].Num = 3;
    Tasks[EffectID].Data = QStringLiteral("ignored in test mode");
    ASSERT_EQ(NextTask(), QStringLiteral("Ok"));
    EXPECT_EQ(EffectNum, 7);
    EXPECT_TRUE(SaveVideoHistory);
    // The effect's own log line is the second last, because NextTask logs "сформировано" after it.
    const QStringList Lines = LogLines();
    ASSERT_GE(Lines.size(), 2);
    EXPECT_EQ(Lines[Lines.size() - 2], QStringLiteral("Задан эффект 7: 10000001 11000011 11100111 11111111 11111111 "
                                                      "11111111 11111111 11111111 "));
    bool Seen[9] = {};
    for (int i = 0; i < 300; ++i) {
        // With the block number at 2 the draw is no longer the first of its block; 300 draws must
        // hit each effect 0 to 8.
        TaskInBlockNumber = 2;
        ASSERT_EQ(NextEffectTask(), QStringLiteral("Ok"));
        ASSERT_TRUE(EffectNum >= 0 && EffectNum <= 8);
        Seen[EffectNum] = true;
    }
    for (bool S : Seen)
        EXPECT_TRUE(S);
}

TEST_F(TaskSequence, PresenterFailureIsTheGeneratorsAnswer)
{
    // A non-Ok presenter answer becomes NextTask's result, and the exercise is not logged as
    // formed.
    Presenter.Answer = QStringLiteral("Окно недоступно");
    Tasks[LetterInAnyCoordsID].Num = 1;
    EXPECT_EQ(NextTask(), QStringLiteral("Окно недоступно"));
    EXPECT_FALSE(LastLogLine().endsWith(QStringLiteral("сформировано")));
}

TEST_F(TaskSequence, SameSeedGivesTheSameExercises)
{
    Tasks[LetterInAnyCoordsID].Num = 5;
    Tasks[LetterAtSpecifiedCoordsID].Num = 5;
    // ResetTaskSettings clears the counts, so Run sets them again itself; it then draws until the
    // pass ends, giving 5 + 5 = 10 entries of letters and coordinates.
    const auto Run = [] {
        ResetTaskSettings();
        Tasks[LetterInAnyCoordsID].Num = 5;
        Tasks[LetterAtSpecifiedCoordsID].Num = 5;
        SetRandomSeed(99);
        QStringList Drawn;
        while (IsOk(NextTask()))
            Drawn << TaskChars + QString::number(TaskX) + QString::number(TaskY);
        return Drawn;
    };
    const QStringList First = Run();
    EXPECT_EQ(First.size(), 10);
    EXPECT_EQ(Run(), First);
}

TEST_F(TaskSequence, ShippedWordListHoldsShortWordsOfTheAlphabet)
{
    // The word list is read from the source tree through TARNIVO_SOURCE_DIR, not from a copy.
    ASSERT_EQ(ReadWordsFile(WordInAnyCoordsID, QStringLiteral(TARNIVO_SOURCE_DIR "/data/words.dat")), QStringLiteral("Ok"));
    const QStringList &Words = Tasks[WordInAnyCoordsID].Strings;
    EXPECT_GE(Words.size(), 200);
    // A set of the words is as large as the list only when no word repeats.
    EXPECT_EQ(QSet<QString>(Words.cbegin(), Words.cend()).size(), Words.size());
    for (const QString &Word : Words) {
        EXPECT_TRUE(Word.size() >= 2 && Word.size() <= 8) << Word.toStdString();
        for (QChar Letter : Word)
            EXPECT_TRUE(Alphabet.contains(Letter)) << Word.toStdString();
    }
}

TEST_F(TaskSequence, ShippedSettingsTakeAPupilThroughEveryType)
{
    ASSERT_TRUE(App.CopyShippedFiles());
    // The settings copied into the program folder are loaded as at start-up; the result of closing
    // the file is not checked.
    ASSERT_EQ(OpenIniFile(), QStringLiteral("Ok"));
    ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    (void)CloseIniFile();
    std::vector<qint32> Types;
    QString Result;
    while (IsOk(Result = NextTask()))
        Types.push_back(CurrentTaskType);
    EXPECT_EQ(Result, AllTasksCompleteMessage);
    // The expected order is type 1 twice, then each later type once, up to LastTaskID.
    std::vector<qint32> Expected{1};
    for (qint32 Type = 1; Type <= LastTaskID; ++Type)
        Expected.push_back(Type);
    EXPECT_EQ(Types, Expected);
    // The Game 1 program from the shipped settings was read, and its first line is the game's
    // comment line.
    EXPECT_EQ(Game1ProgramLines.first(), QStringLiteral("; Игра \"Поймай бабочку\"."));
}

} // namespace
