/*
 * Generates the letter, word, game and effect exercises and steps through the sequence of exercise
 * types. NextTask advances CurrentTaskType and TaskInBlockNumber over the per-type counts in Tasks
 * and dispatches through GenerateTask to one generator. Each generator here sets SaveVideoHistory
 * and fills the shared exercise state (TaskChars, TaskCharRasters, TaskX, TaskY, Game1ProgramLines
 * or EffectNum). It then ends in Present, which logs the exercise and hands it to the registered
 * presenter. A letter's 8 x 8 raster comes from Font8x8 at AlphabetFirstCode plus the letter's
 * position in Alphabet.
 */
#include "Tarnivo/TaskSequence.h"

#include "Lib/uLogFiles.h"
#include "Lib/uRandom.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"
#include "Tarnivo/ArithmTasks.h"
#include "Tarnivo/TaskPresenter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace {

// The characters of a text, a surrogate pair counting as one.
QStringList Characters(const QString &Text)
{
    // A high surrogate takes the next unit with it only when one follows, so "a" plus an emoji
    // gives two entries, and a lone high surrogate at the end stays one entry of length 1.
    QStringList List;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const qsizetype Length = Text[i].isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
        List.append(Text.mid(i, Length));
        i += Length - 1;
    }
    return List;
}

// Each glyph takes 8 consecutive bytes of Font8x8, one per row, so code 3 reads bytes 24..31.
TTaskCharRaster FontRaster(qint32 Code)
{
    TTaskCharRaster Raster{};
    for (size_t Row = 0; Row < Raster.size(); ++Row)
        Raster[Row] = Font8x8[size_t(Code) * 8 + Row];
    return Raster;
}

// The end of every successful generator: the log line, the window, "Ok".
QString Present(const QString &LogLine)
{
    // The presenter's answer becomes the generator's answer, so a window that cannot be shown
    // fails the exercise after the log line is already written.
    TaskSubroutinesCount = 0;
    WriteToLog(1, LogLine);
    return TaskPresenter().Execute();
}

QString CoordsText()
{
    return QStringLiteral(" в координатах: x=") + QString::number(TaskX) + QStringLiteral(", y=") +
           QString::number(TaskY);
}

bool DataSet(qint32 TaskType)
{
    return !Tasks[size_t(TaskType)].Data.isEmpty();
}

// Draws a word of the type's list that differs from TaskChars into Word;
// false when every word equals it.
bool DrawWord(qint32 TaskType, QString &Word)
{
    const TTaskStrings &Words = Tasks[size_t(TaskType)].Strings;
    // An empty list also passes this test and gives false; otherwise at least one word differs, so
    // the loop below ends.
    if (std::all_of(Words.cbegin(), Words.cend(), [](const QString &W) { return W == TaskChars; }))
        return false;
    do
        Word = Words[Random(qint32(Words.size()))];
    while (Word == TaskChars);
    return true;
}

QString AddWordLetters(const QString &Word)
{
    // Only a failure gets the word appended, so the message names the word that held the unknown
    // letter.
    const QString Result = AddLettersToTaskCharRasters(Word);
    return IsOk(Result) ? Result : Result + QStringLiteral(" Слово ") + Word;
}

QString GameFailure(const QString &Reason)
{
    return QStringLiteral("Не удается прочитать файл игры ") + Game1ProgramFileName + QStringLiteral(" - ") + Reason;
}

// TaskChars := one random letter other than the previous ones, with its
// raster, for a type that refuses a set Data.
QString DrawNewLetter(qint32 TaskType)
{
    SaveVideoHistory = false;
    const QString OldLetters = TaskChars;
    // Cleared before the Data check, so a NotImplementedText answer leaves TaskChars and
    // TaskCharRasters empty.
    TaskChars.clear();
    TaskCharRasters.clear();
    if (DataSet(TaskType))
        return NotImplementedText;
    // Excluding the old letters makes the new letter differ from every letter of the previous
    // exercise.
    return AddLetterToTask(OldLetters);
}

} // namespace

QString AddLettersToTaskCharRasters(const QString &Letters)
{
    for (const QString &Letter : Characters(Letters)) {
        // A surrogate pair has size 2 and is never looked up, so it always fails as a letter not
        // in Alphabet.
        const qsizetype Position = Letter.size() == 1 ? Alphabet.indexOf(Letter) : -1;
        if (Position < 0)
            return QStringLiteral("Буква ") + Letter + QStringLiteral(" не найдена в алфавите.");
        TaskCharRasters.push_back(FontRaster(AlphabetFirstCode + qint32(Position)));
    }
    return Ok;
}

QString AddLetterToTask(const QString &ExceptOf)
{
    // Checked first so the drawing loop below ends; an empty Alphabet also leaves nothing.
    const bool AnyLeft =
        std::any_of(Alphabet.cbegin(), Alphabet.cend(), [&ExceptOf](QChar Letter) { return !ExceptOf.contains(Letter); });
    if (!AnyLeft)
        return QStringLiteral("Не удается выбрать букву: исключены все буквы алфавита");
    QChar Letter;
    do
        Letter = Alphabet[Random(qint32(Alphabet.size()))];
    while (ExceptOf.contains(Letter));
    TaskChars += Letter;
    return AddLettersToTaskCharRasters(QString(Letter));
}

QString NextLetterInAnyCoordsTask()
{
    SaveVideoHistory = false;
    const QString OldLetters = TaskChars;
    TaskCharRasters.clear();
    QString Result;
    // A set Data gives the letters verbatim and skips the random draw, so the same letters may
    // repeat.
    if (DataSet(LetterInAnyCoordsID)) {
        TaskChars = Tasks[LetterInAnyCoordsID].Data;
        Result = AddLettersToTaskCharRasters(TaskChars);
    } else {
        TaskChars.clear();
        Result = AddLetterToTask(OldLetters);
    }
    if (!IsOk(Result))
        return Result;
    return Present(QStringLiteral("Задана буква ") + TaskChars);
}

QString NextLetterAtSpecifiedCoordsTask()
{
    const QString Result = DrawNewLetter(LetterAtSpecifiedCoordsID);
    if (!IsOk(Result))
        return Result;
    // The + 1 counts both ends of the range, so Min and Max are both possible.
    TaskX = LetterTaskXMin + Random(LetterTaskXMax - LetterTaskXMin + 1);
    TaskY = LetterTaskYMin + Random(LetterTaskYMax - LetterTaskYMin + 1);
    return Present(QStringLiteral("Задана буква ") + TaskChars + CoordsText());
}

QString NextWordInAnyCoordsTask()
{
    SaveVideoHistory = false;
    if (Tasks[WordInAnyCoordsID].Strings.isEmpty())
        return EmptyWordListText3;
    TaskCharRasters.clear();
    // A set Data fixes the word; otherwise a word unlike the previous TaskChars is drawn.
    QString Word = Tasks[WordInAnyCoordsID].Data;
    if (Word.isEmpty() && !DrawWord(WordInAnyCoordsID, Word))
        return EmptyWordListText3;
    TaskChars = Word;
    const QString Result = AddWordLetters(Word);
    if (!IsOk(Result))
        return Result;
    return Present(QStringLiteral("Задано слово ") + TaskChars);
}

QString NextWordAtSpecifiedCoordsTask()
{
    SaveVideoHistory = false;
    QString Word;
    if (!DrawWord(WordAtSpecifiedCoordsID, Word))
        return EmptyWordListText4;
    TaskChars = Word;
    TaskCharRasters.clear();
    if (DataSet(WordAtSpecifiedCoordsID))
        return NotImplementedText;
    const QString Result = AddWordLetters(Word);
    if (!IsOk(Result))
        return Result;
    const qint32 Letters = qint32(Characters(Word).size());
    TaskX = WordTaskXMin + Random(WordTaskXMax - WordTaskXMin + 1);
    // Keeps the word inside the row: with MonitorWidthBytes 10 and a 4-letter word drawn at 8, 8 +
    // 4 = 12 exceeds 10, so TaskX becomes 6 and the letters fill columns 6..9.
    if (TaskX + Letters > MonitorWidthBytes)
        TaskX = MonitorWidthBytes - Letters;
    TaskY = WordTaskYMin + Random(WordTaskYMax - WordTaskYMin + 1);
    return Present(QStringLiteral("Задано слово ") + TaskChars + CoordsText());
}

QString NextGame1Task()
{
    SaveVideoHistory = false;
    if (DataSet(Game1ID))
        return NotImplementedText;
    if (Game1ProgramFileName.isEmpty())
        return GameFailure(QStringLiteral("имя файла не задано"));
    // The file name is taken relative to the application directory.
    QFile File(QDir(AppDir()).filePath(Game1ProgramFileName));
    if (!File.open(QIODevice::ReadOnly))
        return GameFailure(File.errorString());
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        return GameFailure(File.errorString());
    QString Text = QString::fromUtf8(Bytes);
    // Line ends are normalised, and a final newline gives no extra empty line: "a\r\nb\r\n"
    // becomes "a", "b".
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList Lines = Text.split(QLatin1Char('\n'));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    // The lines are replaced only after the whole file was read, so a read failure keeps the
    // previous program.
    Game1ProgramLines = Lines;
    return Present(QStringLiteral("Задана игра 1"));
}

QString NextGame2Task()
{
    const QString Result = DrawNewLetter(Game2ID);
    if (!IsOk(Result))
        return Result;
    return Present(QStringLiteral("Задана игра 2"));
}

QString NextGame3Task()
{
    SaveVideoHistory = false;
    const QString OldLetters = TaskChars;
    if (DataSet(Game3ID))
        return NotImplementedText;
    const QString Hero = TaskChars.left(1);
    // The hero stays; the butterfly is drawn until it differs from the hero.
    do {
        TaskChars = Hero;
        TaskCharRasters.resize(1, TTaskCharRaster{});
        const QString Result = AddLetterToTask(OldLetters);
        if (!IsOk(Result))
            return Result;
    } while (TaskChars.size() > 1 && TaskChars[1] == TaskChars[0]);
    return Present(QStringLiteral("Задана игра 3"));
}

QString NextEffectTask()
{
    // Unlike the other generators, the effect exercise records the screen, since the effect check
    // reads the video history.
    SaveVideoHistory = true;
    // In test mode the first exercise of the block always gets EffectSet12344321, and a set Data
    // is ignored.
    if (TestMode)
        EffectNum = TaskInBlockNumber == 1 ? EffectSet12344321 : Random(LastEffectNum + 1);
    else if (DataSet(EffectID))
        return NotImplementedText;
    else
        EffectNum = Random(LastEffectNum + 1);
    QString Line = QStringLiteral("Задан эффект ") + QString::number(EffectNum) + QStringLiteral(": ");
    // The log line lists each mask of the effect in binary, separated by spaces.
    for (const quint8 Mask : EffectMasks[size_t(EffectNum)])
        Line += BinByte(Mask) + QLatin1Char(' ');
    return Present(Line);
}

QString GenerateTask(qint32 TaskType)
{
    switch (TaskType) {
    case LetterInAnyCoordsID: return NextLetterInAnyCoordsTask();
    case LetterAtSpecifiedCoordsID: return NextLetterAtSpecifiedCoordsTask();
    case WordInAnyCoordsID: return NextWordInAnyCoordsTask();
    case WordAtSpecifiedCoordsID: return NextWordAtSpecifiedCoordsTask();
    case AddID: return NextAddTask();
    case SubID: return NextSubTask();
    case MulID: return NextMulTask();
    case DivID: return NextDivTask();
    case Operations2NoSubDivID: return NextOperations2NoSubDivTask();
    case Operations2SubDivID: return NextOperations2SubDivTask();
    case Operations2ID: return NextOperations2Task();
    case Operations3ID: return NextOperations3Task();
    case Operations4ID: return NextOperations4Task();
    case Operations5ID: return NextOperations5Task();
    case Operations6ID: return NextOperations6Task();
    case Game1ID: return NextGame1Task();
    case Game2ID: return NextGame2Task();
    case Game3ID: return NextGame3Task();
    case NotID: return NextNotTask();
    case AndID: return NextAndTask();
    case OrID: return NextOrTask();
    case EffectID: return NextEffectTask();
    default: return QStringLiteral("Неизвестный тип задания ") + QString::number(TaskType);
    }
}

QString NextTask()
{
    try {
        if (CurrentTaskType > LastTaskID)
            return AllTasksCompleteMessage;
        ++TaskInBlockNumber;
        // A type below 1 (the start) or a used-up block moves on, skipping types whose Num is
        // below 1; e.g. with Num 2, 0, 1 the calls give type 1 twice, then type 3 once.
        if (CurrentTaskType < 1 || Tasks[size_t(CurrentTaskType)].Num < TaskInBlockNumber) {
            TaskInBlockNumber = 1;
            do
                ++CurrentTaskType;
            while (CurrentTaskType <= LastTaskID && Tasks[size_t(CurrentTaskType)].Num < 1);
            if (CurrentTaskType > LastTaskID) {
                // Pins the type past the last, so every later call answers at the first check.
                CurrentTaskType = LastTaskID + 1;
                return AllTasksCompleteMessage;
            }
        }
        // Counted before generating, so a failed exercise still takes its number.
        ++TaskNumber;
        const QString Result = GenerateTask(CurrentTaskType);
        if (IsOk(Result))
            WriteToLog(1, QStringLiteral("Задание ") + QString::number(TaskNumber) + QStringLiteral(" сформировано"));
        return Result;
    } catch (const std::exception &E) {
        return QStringLiteral("Не удается сформировать задание: ") + QString::fromLocal8Bit(E.what());
    } catch (...) {
        return QStringLiteral("Не удается сформировать задание");
    }
}
