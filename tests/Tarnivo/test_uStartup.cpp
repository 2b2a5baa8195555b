/*
 * Checks that ReadStartupSettings turns a settings file into the machine's global state: memory
 * and screen sizes, the exercise table and its word lists, logging and network values, and the
 * processor description with its registers. Each test first calls Open to build a temporary
 * program folder holding the shipped processor description, a two-word list and the given settings
 * text, and then runs ReadStartupSettings. Success returns "Ok"; a failure returns a message whose
 * start the tests match. All of this state is process-wide, so RestoreMachine puts it back before
 * and after each test, and loops close the settings file after each pass.
 */
#include "Fendrake/Client/uFendrakeClient.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/umyip.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStartup.h"
#include "Tarnivo/uTask.h"
#include "tests/support/TempAppDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray ShippedFile(const char *Name)
{
    // TARNIVO_SOURCE_DIR points into the source tree; if the file cannot be opened an empty array
    // is returned.
    QFile File(QStringLiteral(TARNIVO_SOURCE_DIR "/data/") + QString::fromLatin1(Name));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// A program folder with the shipped processor description, a small word
// list and a settings file of the given text, opened as IniFile; the machine
// at its defaults.
class StartupSettings : public ::testing::Test {
protected:
    void Open(const QString &IniText)
    {
        // The helper files are written before the settings file is opened, because reading the
        // settings loads them from the same folder.
        ASSERT_TRUE(App.WriteFile(QStringLiteral("Pupils.cpu"), ShippedFile("Pupils.cpu")));
        ASSERT_TRUE(App.WriteFile(QStringLiteral("words.dat"), QByteArray("кот\nдом\n")));
        ASSERT_TRUE(App.WriteIni(IniText));
        ASSERT_EQ(OpenIniFile(), QStringLiteral("Ok"));
    }
    void SetUp() override { RestoreMachine(); }
    void TearDown() override
    {
        (void)CloseIniFile();
        RestoreMachine();
    }
    // The defaults restored here are the ones EmptyFileGivesEveryDefault expects: 1000 bytes of
    // memory and an 80x72 screen, which needs 720 bytes of video memory.
    static void RestoreMachine()
    {
        ResetProcessorDescription();
        ASSERT_EQ(ResizeMemory(1000), QStringLiteral("Ok"));
        SetMonitorSize(80, 72);
        ResetTaskSettings();
        CommandParsingLogLevel = 10;
        InternetPageAddress = QStringLiteral("http://example.com/index.php");
        FendrakeServerAddress.clear();
        FendrakePort = QStringLiteral("32010");
        FendrakeTCPTimeout = 10000;
    }
    TTempAppDir App;
};

TEST_F(StartupSettings, EmptyFileGivesEveryDefault)
{
    Open(QString());
    ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    EXPECT_EQ(MemorySize, 1000u);
    EXPECT_EQ(TheMemory.size(), 1000u);
    // Width is in pixels, eight to a byte: 80 / 8 = 10 bytes per line, and 10 * 72 = 720 bytes of
    // video.
    EXPECT_EQ(MonitorWidthBytes, 10);
    EXPECT_EQ(VideoMemorySize, 720);
    // The letter bound is one less than the width in bytes (10 - 1 = 9), the word bound three less
    // (10 - 3 = 7); the 96-pixel case checks both again with 11 and 9.
    EXPECT_EQ(LetterTaskXMax, 9);
    EXPECT_EQ(WordTaskXMax, 7);
    EXPECT_FALSE(TestMode);
    // Only exercise 1 is on by default, with a count of one; all the others are off.
    EXPECT_EQ(Tasks[1].Num, 1);
    for (qint32 Id = 2; Id <= LastTaskID; ++Id)
        EXPECT_EQ(Tasks[Id].Num, 0) << Id;
    EXPECT_EQ(WordsFileName, QStringLiteral("words.dat"));
    // The default word list is read from the program's folder for both word types.
    EXPECT_EQ(Tasks[3].Strings, QStringList({QStringLiteral("КОТ"), QStringLiteral("ДОМ")}));
    EXPECT_EQ(Tasks[4].Strings, Tasks[3].Strings);
    EXPECT_EQ(ClientIP, QStringLiteral("127.0.0.1"));
    // The shipped processor description is loaded, registers cleared: SP at the memory's end.
    ASSERT_GE(RegisterDescriptions.size(), 4u);
    // The stack pointer starts one past the last byte, so it equals the memory size.
    EXPECT_EQ(Registers[StackPointerRegisterIndex], 1000u);
    EXPECT_EQ(FendrakePort, QStringLiteral("32010"));
    EXPECT_EQ(FendrakeTCPTimeout, 10000);
}

TEST_F(StartupSettings, ValuesReachTheirOwners)
{
    Open(QStringLiteral("[Logging]\nCommandParsingLogLevel=3\n"
                        "[VirtualHardware]\nMemorySize=2000\nMonitorWidth=96\nMonitorHeight=80\n"
                        "[Network]\nFendrakeServerAddress=teacher\nFendrakePort=4000\nFendrakeTCPTimeout=500\n"
                        "InternetPageAddress=http://127.0.0.1:1/index.php\n"
                        "[Interface]\nTestMode=1\n"
                        "[Tasks]\nLetterInAnyCoords=3\nAdd=2\nEffect=1\nWordInAnyCoordsFile=\nGame1Program=game.asm\n"));
    ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    EXPECT_EQ(CommandParsingLogLevel, 3);
    EXPECT_EQ(TheMemory.size(), 2000u);
    // 96 / 8 = 12 bytes per line, and 12 * 80 = 960 bytes of video.
    EXPECT_EQ(MonitorWidthBytes, 12);
    EXPECT_EQ(VideoMemorySize, 12 * 80);
    EXPECT_EQ(LetterTaskXMax, 11);
    EXPECT_EQ(WordTaskXMax, 9);
    EXPECT_EQ(Registers[StackPointerRegisterIndex], 2000u);
    EXPECT_EQ(FendrakeServerAddress, QStringLiteral("teacher"));
    EXPECT_EQ(FendrakePort, QStringLiteral("4000"));
    EXPECT_EQ(FendrakeTCPTimeout, 500);
    EXPECT_EQ(InternetPageAddress, QStringLiteral("http://127.0.0.1:1/index.php"));
    EXPECT_TRUE(TestMode);
    // Settings names map to exercise numbers: LetterInAnyCoords to 1, Add to 5 and Effect to 22.
    EXPECT_EQ(Tasks[1].Num, 3);
    EXPECT_EQ(Tasks[5].Num, 2);
    EXPECT_EQ(Tasks[22].Num, 1);
    // An empty word-list name for type 3 becomes the default of type 4's name:
    // no list is read for either.
    EXPECT_TRUE(WordsFileName.isEmpty());
    EXPECT_TRUE(Tasks[3].Strings.isEmpty());
    EXPECT_TRUE(Tasks[4].Strings.isEmpty());
    EXPECT_EQ(Game1ProgramFileName, QStringLiteral("game.asm"));
}

TEST_F(StartupSettings, TestModeIsOnOnlyForALeadingOne)
{
    // Only the first character counts: "1yes" turns test mode on, while "yes" and an empty value
    // leave it off.
    const struct { const char *Value; bool On; } Cases[] = {{"1", true}, {"1yes", true}, {"0", false}, {"yes", false}, {"", false}};
    for (const auto &C : Cases) {
        // The flag is reset on each pass, so a true left over from the last case cannot pass a
        // case that expects false.
        TestMode = false;
        Open(QStringLiteral("[Interface]\nTestMode=") + QString::fromLatin1(C.Value) + QStringLiteral("\n"));
        ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
        EXPECT_EQ(TestMode, C.On) << C.Value;
        (void)CloseIniFile();
    }
}

TEST_F(StartupSettings, SizesThatCannotWorkAreRefusedBeforeAllocation)
{
    // 84 is refused while 80 and 96 are accepted, and 84 is not a multiple of eight; the memory
    // must also be able to hold the screen, and 719 is one byte short of the 720 needed.
    const struct { const char *Ini; const char *Start; } Cases[] = {
        {"MemorySize=0", "Неверный размер памяти MemorySize=0"},
        {"MemorySize=16777217", "Неверный размер памяти MemorySize=16777217"},
        {"MemorySize=-5", "Неверный размер памяти MemorySize=-5"},
        {"MonitorWidth=84", "Неверная ширина экрана MonitorWidth=84"},
        {"MonitorWidth=0", "Неверная ширина экрана MonitorWidth=0"},
        {"MonitorHeight=0", "Неверная высота экрана MonitorHeight=0"},
        {"MemorySize=719", "Экран 80x72 (720 байт) не помещается в память размером 719 байт"},
    };
    for (const auto &C : Cases) {
        Open(QStringLiteral("[VirtualHardware]\n") + QString::fromUtf8(C.Ini) + QStringLiteral("\n"));
        const QString Result = ReadStartupSettings();
        EXPECT_TRUE(Result.startsWith(QString::fromUtf8(C.Start))) << qPrintable(Result);
        // Every refusal leaves memory and video sizes as they were, so the checks run before
        // anything is resized.
        EXPECT_EQ(TheMemory.size(), 1000u) << C.Ini;
        EXPECT_EQ(VideoMemorySize, 720) << C.Ini;
        (void)CloseIniFile();
    }
}

TEST_F(StartupSettings, ScreenFillingTheWholeMemoryIsAccepted)
{
    Open(QStringLiteral("[VirtualHardware]\nMemorySize=720\n"));
    EXPECT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    EXPECT_EQ(TheMemory.size(), 720u);
}

TEST_F(StartupSettings, ExerciseFailuresStopTheStartUp)
{
    // The Effect value is bound only to another computer's address, so no binding for exercise 22
    // is found; a word list that cannot be read names its exercise.
    const struct { const char *Tasks; const char *Start; } Cases[] = {
        {"Sub=abc", "Ошибка в ini-файле - неверное число abc"},
        {"Effect=10.0.0.9:1", "Не найдена привязка задания 22 - Effects"},
        {"WordInAnyCoordsFile=missing.dat", "Не удается прочитать словарь для задания 3 из файла "},
        {"WordAtSpecifiedCoordsFile=missing.dat", "Не удается прочитать словарь для задания 4 из файла "},
    };
    for (const auto &C : Cases) {
        // The exercise table is reset on each pass, so no case starts from settings left by the
        // one before.
        RestoreMachine();
        Open(QStringLiteral("[Tasks]\n") + QString::fromUtf8(C.Tasks) + QStringLiteral("\n"));
        const QString Result = ReadStartupSettings();
        EXPECT_TRUE(Result.startsWith(QString::fromUtf8(C.Start))) << Result.toStdString();
        (void)CloseIniFile();
    }
}

TEST_F(StartupSettings, WordListsAndPerComputerValuesReachTheExerciseTable)
{
    ASSERT_TRUE(App.WriteFile(QStringLiteral("mine.dat"), QByteArray("лес\n127.0.0.1:сад\n10.1.1.1:мак\n")));
    // The same rule picks "КИТ" from the per-computer list for exercise 3, and its count becomes
    // 1.
    Open(QStringLiteral("[Tasks]\nWordInAnyCoords=10.1.1.1:ЖУК;127.0.0.1:КИТ\nWordInAnyCoordsFile=mine.dat\n"
                        "WordAtSpecifiedCoords=2\n"));
    ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    EXPECT_EQ(Tasks[3].Num, 1);
    EXPECT_EQ(Tasks[3].Data, QStringLiteral("КИТ"));
    EXPECT_EQ(Tasks[3].Strings, QStringList({QStringLiteral("ЛЕС"), QStringLiteral("САД")}));
    // Type 4's list name defaults to type 3's.
    EXPECT_EQ(Tasks[4].Num, 2);
    EXPECT_EQ(Tasks[4].Strings, Tasks[3].Strings);
}

TEST_F(StartupSettings, OversizedWordListStopsTheStartUp)
{
    ASSERT_TRUE(App.WriteFile(QStringLiteral("huge.dat"), QByteArray("кот\n")));
    {
        QFile File(App.FilePath(QStringLiteral("huge.dat")));
        // Resizing to one byte over the limit refuses the file on its size alone; the message
        // quotes the limit as 4 MiB, 4194304 bytes.
        ASSERT_TRUE(File.resize(MaxWordsFileSize + 1)); // sparse
    }
    Open(QStringLiteral("[Tasks]\nWordInAnyCoordsFile=huge.dat\n"));
    EXPECT_EQ(ReadStartupSettings(), QStringLiteral("Не удается прочитать словарь для задания 3 из файла ") +
                                         App.FilePath(QStringLiteral("huge.dat")) +
                                         QStringLiteral(" - файл больше 4 МиБ (4194304 байт)"));
}

TEST_F(StartupSettings, MissingProcessorDescriptionFailsNamingTheFile)
{
    // The CPU key chooses the description file, and the error gives its full path inside the
    // program folder.
    Open(QStringLiteral("[VirtualHardware]\nCPU=Other.cpu\n"));
    EXPECT_EQ(ReadStartupSettings(), QStringLiteral("Файл описания процессора ") +
                                         App.FilePath(QStringLiteral("Other.cpu")) + QStringLiteral(" не найден"));
}

} // namespace
