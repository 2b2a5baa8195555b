/*
 * Holds the exercise configuration and the current exercise's globals, and parses what the
 * start-up reads into them. ParseTaskData turns one [Tasks] value into a count or a per-computer
 * content, and ReadWordsFile fills a type's word list. Both match addresses against ClientIP, so
 * it must be set first. The effect helpers change character rasters in place, phase by phase.
 * ResetTaskSettings gives every global its start value. It also runs while this file's globals are
 * initialised, after Tasks and TaskSettingKeys, which are defined above it.
 */
#include "Tarnivo/uTask.h"

#include "Lib/uTypes.h"

#include <QFile>

TTasks Tasks;
bool TestMode = false;
QString ClientIP;
// Start values come from ResetTaskSettings.
qint32 LetterTaskXMin, LetterTaskXMax, LetterTaskYMin, LetterTaskYMax;
qint32 WordTaskXMin, WordTaskXMax, WordTaskYMin, WordTaskYMax;
QString WordsFileName;
QString Game1ProgramFileName;

qint32 CurrentTaskType = 1;
qint32 TaskNumber = 0;
qint32 TaskInBlockNumber = 0;
QString TaskChars;
TTaskCharRasters TaskCharRasters;
qint32 TaskX = 0;
qint32 TaskY = 0;
std::unique_ptr<TArithmNode> ArithmExpression;
qint32 TaskResultReg = 0;
qint32 TaskSubroutinesCount = 0;
qint32 EffectNum = 0;
QStringList Game1ProgramLines;

// Entry 0 is empty; type ids start at 1.
const std::array<QString, LastTaskID + 1> TaskSettingKeys = {
    QString(),
    QStringLiteral("LetterInAnyCoords"),
    QStringLiteral("LetterAtSpecifiedCoords"),
    QStringLiteral("WordInAnyCoords"),
    QStringLiteral("WordAtSpecifiedCoords"),
    QStringLiteral("Add"),
    QStringLiteral("Sub"),
    QStringLiteral("Mul"),
    QStringLiteral("Div"),
    QStringLiteral("Operations2NoSubDiv"),
    QStringLiteral("Operations2SubDiv"),
    QStringLiteral("Operations2"),
    QStringLiteral("Operations3"),
    QStringLiteral("Operations4"),
    QStringLiteral("Operations5"),
    QStringLiteral("Operations6"),
    QStringLiteral("Game1"),
    QStringLiteral("Game2"),
    QStringLiteral("Game3"),
    QStringLiteral("Not"),
    QStringLiteral("And"),
    QStringLiteral("Or"),
    QStringLiteral("Effect"),
};

namespace {

// The name the failure texts use; three differ from the settings keys.
QString TaskIniName(qint32 Id)
{
    // Only these three differ; every other id, including 0, uses its settings key.
    switch (Id) {
    case WordInAnyCoordsID: return QStringLiteral("WordsInAnyCoords");
    case WordAtSpecifiedCoordsID: return QStringLiteral("WordAtSpecifiedCoordsCoords");
    case EffectID: return QStringLiteral("Effects");
    default: return TaskSettingKeys[size_t(Id)];
    }
}

bool ValidTaskID(qint32 TaskID)
{
    return TaskID >= 1 && TaskID <= LastTaskID;
}

// Trims white space and control characters from both ends.
QString TrimmedText(const QString &S)
{
    // Unlike QString::trimmed, this also removes control characters that are not white space, such
    // as NUL.
    const auto Blank = [](QChar C) { return C.isSpace() || C.category() == QChar::Other_Control; };
    qsizetype Start = 0;
    qsizetype End = S.size();
    while (Start < End && Blank(S[Start]))
        ++Start;
    while (End > Start && Blank(S[End - 1]))
        --End;
    return S.mid(Start, End - Start);
}

} // namespace

QString ParseTaskData(qint32 TaskID, const QString &Data)
{
    if (!ValidTaskID(TaskID))
        return QStringLiteral("Неизвестный тип задания ") + QString::number(TaskID);
    TTask &Task = Tasks[size_t(TaskID)];
    // Without a colon the value is a count: "3" sets Num to 3, while "abc" or an empty value fails
    // and leaves Num unchanged.
    if (!Data.contains(QLatin1Char(':'))) {
        bool Converted = false;
        const qint32 Num = Data.toInt(&Converted);
        if (!Converted)
            return QStringLiteral("Ошибка в ini-файле - неверное число ") + Data;
        Task.Num = Num;
        return Ok;
    }
    QString Rest = Data;
    while (!Rest.isEmpty()) {
        const qsizetype Colon = Rest.indexOf(QLatin1Char(':'));
        const QString Address = Colon < 0 ? Rest.trimmed() : Rest.left(Colon).trimmed();
        Rest = Colon < 0 ? QString() : Rest.mid(Colon + 1);
        if (Address == ClientIP) {
            const qsizetype End = Rest.indexOf(QLatin1Char(';'));
            // The content is kept untrimmed, up to the next ";" or the end, and the type then
            // holds exactly one exercise.
            Task.Data = End < 0 ? Rest : Rest.left(End);
            Task.Num = 1;
            return Ok;
        }
        const qsizetype End = Rest.indexOf(QLatin1Char(';'));
        if (End >= 0)
            Rest = Rest.mid(End + 1);
        if (!Rest.contains(QLatin1Char(':')))
            break;
    }
    return QStringLiteral("Не найдена привязка задания ") + QString::number(TaskID) + QStringLiteral(" - ") +
           Task.IniName;
}

QString ReadWordsFile(qint32 TaskID, const QString &FileName)
{
    if (!ValidTaskID(TaskID))
        return QStringLiteral("Неизвестный тип задания ") + QString::number(TaskID);
    TTaskStrings &Words = Tasks[size_t(TaskID)].Strings;
    // Cleared first, so any failure below leaves the type with no words.
    Words.clear();
    const auto Failure = [&](const QString &Reason) {
        return QStringLiteral("Не удается прочитать словарь для задания ") + QString::number(TaskID) +
               QStringLiteral(" из файла ") + FileName + QStringLiteral(" - ") + Reason;
    };
    const QString TooLarge = QStringLiteral("файл больше %1 МиБ (%2 байт)")
                                 .arg(MaxWordsFileSize / (1024 * 1024))
                                 .arg(MaxWordsFileSize);
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return Failure(File.errorString());
    if (File.size() > MaxWordsFileSize)
        return Failure(TooLarge);
    // A file whose size is not known beforehand (a device, a pipe) is cut
    // off just past the limit all the same.
    QByteArray Bytes = File.read(MaxWordsFileSize + 1);
    if (File.error() != QFileDevice::NoError)
        return Failure(File.errorString());
    if (Bytes.size() > MaxWordsFileSize)
        return Failure(TooLarge);
    // The UTF-8 byte-order mark is dropped so that it does not stick to the first word or address.
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    for (QString Line : QString::fromUtf8(Bytes).split(QLatin1Char('\n'))) {
        const qsizetype Colon = Line.indexOf(QLatin1Char(':'));
        if (Colon >= 0) {
            if (TrimmedText(Line.left(Colon)) != ClientIP)
                continue;
            Line = Line.mid(Colon + 1);
        }
        // A blank line, or an address with nothing after it, gives no word:
        // an empty word would be drawn by any program.
        const QString Word = TrimmedText(Line);
        if (!Word.isEmpty())
            Words.append(Word.toUpper());
    }
    return Ok;
}

void SetSmileToRaster()
{
    // Replaces all rasters with a single copy of the smiley.
    TaskCharRasters.assign(1, SmileRaster);
}

void ApplyEffectFase(TTaskCharRaster &Raster, qint32 Effect, qint32 F)
{
    // Effects 1..8 index the mask row by phase, which must be 0..7. Inversion ignores the phase,
    // and an effect outside 0..8 leaves the raster unchanged.
    const bool Masked = Effect >= EffectZero12345678 && Effect <= LastEffectNum;
    if (Masked && (F < 0 || F > 7))
        return;
    for (quint8 &Row : Raster) {
        // Each call flips every bit whatever F is, e.g. 0x0F becomes 0xF0, so a second call
        // restores the row.
        if (Effect == EffectInversion)
            Row = quint8(~Row);
        else if (Effect <= EffectZero43211234 && Masked)
            Row &= EffectMasks[size_t(Effect)][size_t(F)];
        else if (Masked)
            Row |= EffectMasks[size_t(Effect)][size_t(F)];
    }
}

void BuildEffectFase(qint32 F)
{
    if (!TaskCharRasters.empty())
        ApplyEffectFase(TaskCharRasters.front(), EffectNum, F);
}

QString BinByte(quint8 B)
{
    QString Text;
    for (int i = 0; i < 8; ++i) {
        // The low bit is prepended before shifting, so after eight steps the top bit stands first:
        // 6 gives "00000110".
        Text.prepend((B & 1) ? QLatin1Char('1') : QLatin1Char('0'));
        B >>= 1;
    }
    return Text;
}

void ResetTaskSettings()
{
    // Type 1 starts with one exercise and all others with none.
    for (qint32 Id = 0; Id <= LastTaskID; ++Id)
        Tasks[size_t(Id)] = TTask{Id == 1 ? 1 : 0, TaskIniName(Id), QString(), TTaskStrings()};
    TestMode = false;
    ClientIP = QStringLiteral("127.0.0.1");
    LetterTaskXMin = 0; LetterTaskXMax = 9; LetterTaskYMin = 0; LetterTaskYMax = 1;
    WordTaskXMin = 0; WordTaskXMax = 7; WordTaskYMin = 0; WordTaskYMax = 1;
    WordsFileName = QStringLiteral("words.dat");
    Game1ProgramFileName.clear();

    CurrentTaskType = 1;
    TaskNumber = 0;
    TaskInBlockNumber = 0;
    TaskChars.clear();
    TaskCharRasters.clear();
    TaskX = 0;
    TaskY = 0;
    ArithmExpression.reset();
    TaskResultReg = 0;
    TaskSubroutinesCount = 0;
    EffectNum = 0;
    Game1ProgramLines.clear();
}

namespace {
// The initial values are those of ResetTaskSettings.
const bool TaskSettingsInitialised = (ResetTaskSettings(), true);
} // namespace
