// The exercise table from the settings values, the word lists, the effect
// phases and the binary form of a byte.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/uTask.h"

namespace {

// The global task table is reset before and after each test, since ParseTaskData and ReadWordsFile
// write into Tasks.
class TaskConfiguration : public ::testing::Test {
protected:
    void SetUp() override { ResetTaskSettings(); }
    void TearDown() override { ResetTaskSettings(); }

    // Writes Bytes as they are to words.dat in the temporary directory and returns the path. Every
    // call reuses that name and truncates the file, so a later call replaces the earlier list.
    QString WriteWords(const QByteArray &Bytes)
    {
        const QString Path = Dir.filePath(QStringLiteral("words.dat"));
        QFile File(Path);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Bytes);
        return Path;
    }
    QTemporaryDir Dir;
};

TEST_F(TaskConfiguration, InitialTableGivesOneLetterExercise)
{
    // After a reset, only the letter exercise has a count of 1; every other id from 2 to
    // LastTaskID has 0.
    EXPECT_EQ(Tasks[LetterInAnyCoordsID].Num, 1);
    for (qint32 Id = 2; Id <= LastTaskID; ++Id)
        EXPECT_EQ(Tasks[Id].Num, 0) << Id;
    // IniName is the text that the error messages below carry after the task's number.
    EXPECT_EQ(Tasks[WordInAnyCoordsID].IniName, QStringLiteral("WordsInAnyCoords"));
    EXPECT_EQ(Tasks[WordAtSpecifiedCoordsID].IniName, QStringLiteral("WordAtSpecifiedCoordsCoords"));
    EXPECT_EQ(Tasks[EffectID].IniName, QStringLiteral("Effects"));
    EXPECT_EQ(Tasks[AddID].IniName, QStringLiteral("Add"));
    // CurrentTaskType also starts at 1 after a reset.
    EXPECT_EQ(CurrentTaskType, 1);
}

TEST_F(TaskConfiguration, ParseTaskDataCases)
{
    // A plain number becomes Num directly, zero and negatives included. Any other value is read as
    // ';'-separated address:data pairs: the pair whose address matches ClientIP after trimming
    // sets Data, with its blanks kept, and Num 1. An empty segment after a trailing ';' is
    // skipped.
    const struct {
        const char *Name;
        qint32 Id;
        const char *Client;
        const char *Value;
        const char *Result;
        qint32 Num;
        const char *Data;
    } Cases[] = {
        {"count", AddID, "127.0.0.1", "3", "Ok", 3, ""},
        {"zero", AddID, "127.0.0.1", "0", "Ok", 0, ""},
        {"negative", AddID, "127.0.0.1", "-2", "Ok", -2, ""},
        {"letters", SubID, "127.0.0.1", "abc", "Ошибка в ini-файле - неверное число abc", 0, ""},
        {"empty", SubID, "127.0.0.1", "", "Ошибка в ini-файле - неверное число ", 0, ""},
        {"second computer", WordInAnyCoordsID, "10.0.0.2", "10.0.0.1:КОТ;10.0.0.2:ДОМ", "Ok", 1, "ДОМ"},
        {"first computer", WordInAnyCoordsID, "10.0.0.1", "10.0.0.1:КОТ;10.0.0.2:ДОМ", "Ok", 1, "КОТ"},
        {"address with blanks", LetterInAnyCoordsID, "10.0.0.2", " 10.0.0.1 :А; 10.0.0.2 : Б ", "Ok", 1, " Б "},
        {"trailing separator", LetterInAnyCoordsID, "10.0.0.2", "10.0.0.1:А;10.0.0.2:Б;", "Ok", 1, "Б"},
        {"unlisted computer", WordInAnyCoordsID, "10.0.0.3", "10.0.0.1:КОТ;10.0.0.2:ДОМ",
         "Не найдена привязка задания 3 - WordsInAnyCoords", 0, ""},
        {"unlisted effect", EffectID, "10.0.0.3", "10.0.0.1:1", "Не найдена привязка задания 22 - Effects", 0, ""},
    };
    for (const auto &C : Cases) {
        ResetTaskSettings();
        // ResetTaskSettings gives the letter exercise Num 1. Zeroing it makes every case start
        // from 0, so the Num check shows only what parsing set.
        Tasks[C.Id].Num = 0;
        ClientIP = QString::fromLatin1(C.Client);
        EXPECT_EQ(ParseTaskData(C.Id, QString::fromUtf8(C.Value)), QString::fromUtf8(C.Result)) << C.Name;
        // Num is checked only on success. Data is checked in every case, and a failed parse must
        // leave it empty.
        if (QString::fromUtf8(C.Result) == QStringLiteral("Ok")) {
            EXPECT_EQ(Tasks[C.Id].Num, C.Num) << C.Name;
        }
        EXPECT_EQ(Tasks[C.Id].Data, QString::fromUtf8(C.Data)) << C.Name;
    }
}

TEST_F(TaskConfiguration, WordListKeepsThisComputersLines)
{
    // The file starts with a UTF-8 byte-order mark, which must not end up in the first word. Lines
    // without a colon belong to every computer, while an address before the colon, trimmed, limits
    // a line to that computer. Words are trimmed and upper-cased, and empty lines and a bare colon
    // add nothing. For y this gives КОТ, ДОМ, САД; z:пар belongs to neither x nor y.
    const QString Path = WriteWords("\xEF\xBB\xBF" "кот\n  дом \t\r\nx:лес\ny : сад\n\n:\nz:пар\n");
    ClientIP = QStringLiteral("y");
    ASSERT_EQ(ReadWordsFile(WordInAnyCoordsID, Path), QStringLiteral("Ok"));
    EXPECT_EQ(Tasks[WordInAnyCoordsID].Strings,
              QStringList({QStringLiteral("КОТ"), QStringLiteral("ДОМ"), QStringLiteral("САД")}));

    ClientIP = QStringLiteral("x");
    // The same file read for x gives ЛЕС in place of САД, and the list goes to the id passed in.
    ASSERT_EQ(ReadWordsFile(WordAtSpecifiedCoordsID, Path), QStringLiteral("Ok"));
    EXPECT_EQ(Tasks[WordAtSpecifiedCoordsID].Strings,
              QStringList({QStringLiteral("КОТ"), QStringLiteral("ДОМ"), QStringLiteral("ЛЕС")}));
}

TEST_F(TaskConfiguration, LinesWithoutAWordAddNoWord)
{
    // An empty word would make a word exercise that any program solves.
    ClientIP = QStringLiteral("10.0.0.5");
    const struct {
        const char *Name;
        QByteArray Line;
    } Cases[] = {
        {"empty", ""},
        {"blanks", "  \t "},
        {"carriage return", "\r"},
        {"this computer's address only", "10.0.0.5:"},
        {"address and blanks", " 10.0.0.5 :  \r"},
        {"colon only", ":"},
    };
    for (const auto &C : Cases) {
        // Each bad line sits between two valid words, so the list must be exactly КОТ, ДОМ.
        const QString Path = WriteWords("кот\n" + C.Line + "\nдом\n");
        ASSERT_EQ(ReadWordsFile(WordInAnyCoordsID, Path), QStringLiteral("Ok")) << C.Name;
        EXPECT_EQ(Tasks[WordInAnyCoordsID].Strings, QStringList({QStringLiteral("КОТ"), QStringLiteral("ДОМ")}))
            << C.Name;
    }
}

TEST_F(TaskConfiguration, ListOfOnlyBlankLinesDrawsNoWord)
{
    ClientIP = QStringLiteral("10.0.0.5");
    // Every line is blank, is this computer's address with no word, or belongs to another
    // computer, so nothing is kept.
    const QString Path = WriteWords("\n   \r\n10.0.0.5:\n10.0.0.9:лес\n");
    ASSERT_EQ(ReadWordsFile(WordInAnyCoordsID, Path), QStringLiteral("Ok"));
    EXPECT_TRUE(Tasks[WordInAnyCoordsID].Strings.isEmpty());
    // With an empty list, the next word exercise yields EmptyWordListText3 instead of a word.
    EXPECT_EQ(NextWordInAnyCoordsTask(), EmptyWordListText3);
}

TEST_F(TaskConfiguration, WordListOverTheLimitIsRefusedUnread)
{
    // A sparse file: its size is over the limit, its content is never there.
    Tasks[WordInAnyCoordsID].Strings = QStringList({QStringLiteral("СТАРОЕ")});
    const QString Path = WriteWords("кот\n");
    {
        QFile File(Path);
        // resize pads the file with zero bytes up to one byte past MaxWordsFileSize.
        ASSERT_TRUE(File.resize(MaxWordsFileSize + 1));
    }
    // The message names the task number, the path and the limit of 4 MiB: 4 × 1024 × 1024 =
    // 4194304 bytes.
    EXPECT_EQ(ReadWordsFile(WordInAnyCoordsID, Path),
              QStringLiteral("Не удается прочитать словарь для задания 3 из файла ") + Path +
                  QStringLiteral(" - файл больше 4 МиБ (4194304 байт)"));
    EXPECT_TRUE(Tasks[WordInAnyCoordsID].Strings.isEmpty());

    // A list of exactly the limit is read (the zero bytes trim away).
    {
        QFile File(Path);
        // Shrinking to exactly MaxWordsFileSize keeps the first line, followed by zero bytes.
        ASSERT_TRUE(File.resize(MaxWordsFileSize));
    }
    EXPECT_EQ(ReadWordsFile(WordInAnyCoordsID, Path), QStringLiteral("Ok"));
    EXPECT_EQ(Tasks[WordInAnyCoordsID].Strings, QStringList({QStringLiteral("КОТ")}));
}

TEST_F(TaskConfiguration, MissingWordListFailsAndLeavesTheListEmpty)
{
    // A stale list again, to show that a failed open empties it too.
    Tasks[WordInAnyCoordsID].Strings = QStringList({QStringLiteral("СТАРОЕ")});
    const QString Path = Dir.filePath(QStringLiteral("none.dat"));
    const QString Result = ReadWordsFile(WordInAnyCoordsID, Path);
    const QString Start = QStringLiteral("Не удается прочитать словарь для задания 3 из файла ") + Path + QStringLiteral(" - ");
    EXPECT_TRUE(Result.startsWith(Start)) << Result.toStdString();
    // Only the start of the message is fixed; the rest is the system's reason.
    EXPECT_GT(Result.size(), Start.size()); // the system's reason follows
    EXPECT_TRUE(Tasks[WordInAnyCoordsID].Strings.isEmpty());
}

TEST(TaskPictures, BinByteWritesTheMostSignificantBitFirst)
{
    // The result always has eight digits with leading zeros kept: 5 is 4 + 1, so bits 2 and 0 are
    // set.
    EXPECT_EQ(BinByte(5), QStringLiteral("00000101"));
    EXPECT_EQ(BinByte(128), QStringLiteral("10000000"));
    EXPECT_EQ(BinByte(0), QStringLiteral("00000000"));
    EXPECT_EQ(BinByte(255), QStringLiteral("11111111"));
}

TEST(TaskPictures, EffectPhasesBuildOnTheSmiley)
{
    // EffectNum is global, so it is saved here and restored at the end.
    const qint32 SavedEffect = EffectNum;
    // Effect 1 darkens columns from the left.
    EffectNum = EffectZero12345678;
    // SetSmileToRaster puts SmileRaster first in TaskCharRasters, and BuildEffectFase changes that
    // front raster in place.
    SetSmileToRaster();
    BuildEffectFase(0);
    EXPECT_EQ(TaskCharRasters.front(), (TTaskCharRaster{0x3C, 0x42, 0x01, 0x25, 0x01, 0x19, 0x42, 0x3C}));
    // The phases build on each other: after phases 1 to 7 follow phase 0, no bit is left.
    for (qint32 F = 1; F <= 7; ++F)
        BuildEffectFase(F);
    EXPECT_EQ(TaskCharRasters.front(), TTaskCharRaster{});

    // Inversion alternates between the inverted and the plain smiley.
    EffectNum = EffectInversion;
    SetSmileToRaster();
    BuildEffectFase(0);
    EXPECT_EQ(TaskCharRasters.front(), (TTaskCharRaster{0xC3, 0xBD, 0x7E, 0x5A, 0x7E, 0x66, 0xBD, 0xC3}));
    // Phase 1 inverts again, which gives back the plain smiley.
    BuildEffectFase(1);
    EXPECT_EQ(TaskCharRasters.front(), SmileRaster);

    // Effect 8 lights the middle columns first; its last phase lights all.
    EffectNum = EffectSet43211234;
    SetSmileToRaster();
    BuildEffectFase(0);
    EXPECT_EQ(TaskCharRasters.front(), (TTaskCharRaster{0x3C, 0x5A, 0x99, 0xBD, 0x99, 0x99, 0x5A, 0x3C}));
    // Runs the remaining phases, up to EffectFasesNum for this effect; the last one leaves every
    // bit set.
    for (qint32 F = 1; F < EffectFasesNum[EffectSet43211234]; ++F)
        BuildEffectFase(F);
    TTaskCharRaster Lit;
    Lit.fill(0xFF);
    EXPECT_EQ(TaskCharRasters.front(), Lit);

    // Without a raster, or with an unknown effect, nothing changes.
    TaskCharRasters.clear();
    // With TaskCharRasters empty, BuildEffectFase must leave it empty.
    BuildEffectFase(0);
    EXPECT_TRUE(TaskCharRasters.empty());
    // 9 is not an effect that BuildEffectFase changes the raster for, so the smiley stays.
    EffectNum = 9;
    SetSmileToRaster();
    BuildEffectFase(0);
    EXPECT_EQ(TaskCharRasters.front(), SmileRaster);
    EffectNum = SavedEffect;
    // Leaves TaskCharRasters empty for later tests.
    TaskCharRasters.clear();
}

} // namespace
