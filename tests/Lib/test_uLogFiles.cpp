/*
 * Exercises the logging library: start-up from the settings file's [Logging] section, a dated log
 * file placed beside the program, the record format, filtering by level, pruning of old log files,
 * rotation by size, and the in-memory cache of recent texts that error records dump into the file.
 * Most tests build a TTempAppDir that stands as the program's folder and call StartLogging with an
 * ini text. They then write through WriteToLog or WriteErrorToLog, read the file back through
 * CurrentLogRecords or CurrentLogText, and read the cache through LogCacheContents. Globals such
 * as LogFilePath, LogFileCreated, LogLevel and MaxLogFileSize are read, and in one test set,
 * directly. The cache-only test starts each case with ResetLoggingForTesting instead of a folder.
 */
#include "Lib/uCriticalSection.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// First line of every new log file; LogLines puts it in front of the records, so a test can
// compare a whole file with one list.
const QString Header = QStringLiteral("Date       Time:         Thread: Level: Message");

// The lines of the current log file, header first, records as "level: text".
QStringList LogLines()
{
    // CurrentLogRecords leaves the header out, so it is added back here.
    return QStringList({Header}) + TTempAppDir::CurrentLogRecords();
}

// Inclusive range of texts "text From" to "text To"; when From > To the list is empty, as
// Numbered(1, 0) is in the zero-stored cache case.
QStringList Numbered(int From, int To)
{
    QStringList Texts;
    for (int I = From; I <= To; ++I)
        Texts.append(QStringLiteral("text %1").arg(I));
    return Texts;
}

} // namespace

// Checks the file name as the program's prefix plus eight date digits and six time digits, checks
// where the file lies, and checks the layout of one record line.
TEST(LogFile, StartsWithTheHeaderInADatedFileBesideTheProgram)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\n")), Ok);
    // LogFileCreated turns true once StartLogging has succeeded.
    EXPECT_TRUE(LogFileCreated);
    WriteToLog(1, QStringLiteral("Application Started"));
    EXPECT_TRUE(QFileInfo(LogFilePath).fileName().contains(
        QRegularExpression(QStringLiteral("^Tarnivo \\d{8} \\d{6}\\.log$"))))
        << LogFilePath.toStdString();
    // The log lies directly in the program's folder, not in a subfolder.
    EXPECT_EQ(QFileInfo(LogFilePath).absolutePath(), QFileInfo(Dir.Path()).absoluteFilePath());
    const QString Text = TTempAppDir::CurrentLogText();
    EXPECT_TRUE(Text.startsWith(Header + QLatin1Char('\n')));
    const QStringList Lines = Text.split(QLatin1Char('\n'));
    ASSERT_GE(Lines.size(), 2);
    // A record is "dd.mm.yyyy hh:mm:ss.zzz: thread: level: text". Level 1 is written as "01", and
    // the thread field is CurrentThreadID() of the thread that wrote it.
    EXPECT_TRUE(Lines[1].contains(QRegularExpression(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: %1: 01: Application Started$")
            .arg(CurrentThreadID()))))
        << Lines[1].toStdString();
}

// With LogLevel=1, levels 0 and 1 reach the file and level 2 does not. The cache still takes every
// level, as bare text with no level prefix.
TEST(LogFile, LevelsAboveTheSettingReachOnlyTheCache)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=1\n")), Ok);
    WriteToLog(0, QStringLiteral("zero"));
    WriteToLog(1, QStringLiteral("one"));
    WriteToLog(2, QStringLiteral("two"));
    EXPECT_EQ(LogLines(), QStringList({Header, QStringLiteral("00: zero"), QStringLiteral("01: one")}));
    // Only the last three cache entries are compared, because the cache may already hold texts
    // from start-up.
    EXPECT_EQ(LogCacheContents().mid(LogCacheContents().size() - 3),
              QStringList({QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")}));
}

// Levels below 10 get a leading zero, while 100 and -1 are written as they are. A newline in the
// text splits it into two file lines, and the second has no prefix. Non-ASCII text survives the
// round trip through the file.
TEST(LogFile, LevelFieldIsPaddedToTwoDigitsAndTextKeptUnchanged)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=100\n")), Ok);
    WriteToLog(5, QStringLiteral("five"));
    WriteToLog(100, QStringLiteral("hundred"));
    WriteToLog(-1, QStringLiteral("minus"));
    WriteToLog(1, QStringLiteral("first\nsecond: ünïcode Привет"));
    EXPECT_EQ(LogLines(), QStringList({Header, QStringLiteral("05: five"), QStringLiteral("100: hundred"),
                                       QStringLiteral("-1: minus"), QStringLiteral("01: first"),
                                       QStringLiteral("second: ünïcode Привет")}));
}

// With no StartLogging no log file exists, yet both records are cached. The error record is cached
// as "Proc: Error!!! text".
TEST(LogFile, RecordsBeforeInitialisationReachOnlyTheCache)
{
    TTempAppDir Dir;
    WriteToLog(0, QStringLiteral("early"));
    WriteErrorToLog(QStringLiteral("Proc"), QStringLiteral("early error"));
    EXPECT_TRUE(Dir.LogFiles().isEmpty());
    EXPECT_EQ(LogCacheContents(), QStringList({QStringLiteral("early"), QStringLiteral("Proc: Error!!! early error")}));
}

// LogLevel=0 still sets LogFileCreated, but it creates no file and prunes nothing, even with
// MaxLogFiles=0. Both records still reach the cache, which therefore holds exactly two texts.
TEST(LogFile, LevelZeroMakesNoFileButMarksTheLogInitialised)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("Tarnivo 20200101 000000.log"), "old"));
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=0\nMaxLogFiles=0\n")), Ok);
    EXPECT_TRUE(LogFileCreated);
    WriteToLog(0, QStringLiteral("dropped"));
    WriteErrorToLog(QStringLiteral("Proc"), QStringLiteral("dropped too"));
    // Nothing pruned, nothing created.
    EXPECT_EQ(Dir.LogFiles(), QStringList({QStringLiteral("Tarnivo 20200101 000000.log")}));
    EXPECT_EQ(LogCacheContents().size(), 2);
}

// Each case is {existing, MaxLogFiles, remaining}. With 20 old files and a limit of 15, 15 old
// files plus the new one make 16. With 3 old files all are kept, which gives 4. A limit of 0 or -2
// keeps no old file, only the new one. The names differ only in their date, so name order is age
// order. The two files outside the log-name pattern must be left alone.
TEST(LogFile, StartUpPrunesOldFilesOldestFirstByName)
{
    struct Case { int Existing; int MaxFiles; int Remaining; };
    const Case Cases[] = {{20, 15, 16}, {3, 15, 4}, {5, 0, 1}, {5, -2, 1}};
    for (const Case &C : Cases) {
        TTempAppDir Dir;
        QStringList Old;
        for (int I = 0; I < C.Existing; ++I)
            Old.append(QStringLiteral("Tarnivo 2020%1 000000.log").arg(1001 + I)); // Oct 01 onwards
        for (const QString &Name : Old)
            ASSERT_TRUE(Dir.WriteFile(Name, "x"));
        ASSERT_TRUE(Dir.WriteFile(QStringLiteral("Other 20200101 000000.log"), "x"));
        ASSERT_TRUE(Dir.WriteFile(QStringLiteral("Tarnivo.ini.bak"), "x"));
        ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFiles=%1\n").arg(C.MaxFiles)), Ok);
        const QStringList Remaining = Dir.LogFiles();
        // The checks below rely on LogFiles listing names in sorted order, so the new file, dated
        // now, comes last.
        ASSERT_EQ(Remaining.size(), C.Remaining) << C.Existing << " " << C.MaxFiles;
        // The newest old files and the new one survive.
        const QStringList Kept = Old.mid(Old.size() - (C.Remaining - 1));
        EXPECT_EQ(Remaining.mid(0, Kept.size()), Kept);
        EXPECT_EQ(Remaining.last(), QFileInfo(LogFilePath).fileName());
        EXPECT_TRUE(QFile::exists(Dir.FilePath(QStringLiteral("Other 20200101 000000.log"))));
        EXPECT_TRUE(QFile::exists(Dir.FilePath(QStringLiteral("Tarnivo.ini.bak"))));
    }
}

// A second MakeNewLogFile within the same second produces the same name and recreates the file
// with only the header, so "first run" is gone. If the clock has moved on the names differ and the
// check would prove nothing, so the test is skipped.
TEST(LogFile, StartingAgainWithinTheSameSecondReplacesTheFile)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\n")), Ok);
    WriteToLog(1, QStringLiteral("first run"));
    const QString First = LogFilePath;
    ASSERT_EQ(MakeNewLogFile(), Ok);
    if (LogFilePath != First)
        GTEST_SKIP() << "the clock passed a second boundary";
    EXPECT_EQ(LogLines(), QStringList({Header}));
}

// Four old files with MaxLogFiles=2 leave 20200103, 20200104 and the new file after start-up. The
// current file is then renamed to a 20200109 name, so that the file made by rotation cannot take
// the same name.
TEST(LogFile, OversizedFileIsFollowedByANewPrunedFile)
{
    TTempAppDir Dir;
    for (int I = 0; I < 4; ++I)
        ASSERT_TRUE(Dir.WriteFile(QStringLiteral("Tarnivo 2020010%1 000000.log").arg(I + 1), "x"));
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFiles=2\nMaxLogFileSize=100\n")), Ok);
    EXPECT_EQ(Dir.LogFiles().size(), 3);
    // Move the current file to an older name so that the new file gets another.
    const QString OldName = Dir.FilePath(QStringLiteral("Tarnivo 20200109 000000.log"));
    ASSERT_TRUE(QFile::rename(LogFilePath, OldName));
    LogFilePath = OldName;
    WriteToLog(1, QString(60, QLatin1Char('a'))); // 47 + 1 + 60+ bytes: over the limit afterwards
    // The oversized record stays in the old file. The size is checked only when the next record
    // arrives.
    EXPECT_EQ(LogFilePath, OldName);
    WriteToLog(1, QStringLiteral("after rotation"));
    EXPECT_NE(LogFilePath, OldName);
    // The new file holds only the header and the record that caused the rotation.
    EXPECT_EQ(LogLines(), QStringList({Header, QStringLiteral("01: after rotation")}));
    // Pruned to MaxLogFiles before the new file was made.
    EXPECT_EQ(Dir.LogFiles(), QStringList({QStringLiteral("Tarnivo 20200104 000000.log"),
                                           QStringLiteral("Tarnivo 20200109 000000.log"),
                                           QFileInfo(LogFilePath).fileName()}));
}

// A 3000-byte limit makes 300 records rotate many times within about a second, so several new
// files can share a timestamp. Reading every file in name order must still give all 300 texts, in
// order and without gaps.
TEST(LogFile, RotationsWithinOneSecondLoseNoRecord)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFiles=1000\nMaxLogFileSize=3000\n")), Ok);
    const QStringList Texts = Numbered(1, 300);
    for (const QString &Text : Texts)
        WriteToLog(1, Text);
    QStringList Written;
    for (const QString &Name : Dir.LogFiles()) {
        QFile File(Dir.FilePath(Name));
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        // Only lines with ": 01: text " are kept. Each is cut from "text " onwards, so the
        // timestamp and thread fields drop out.
        for (const QString &Line : QString::fromUtf8(File.readAll()).split(QLatin1Char('\n')))
            if (Line.contains(QLatin1String(": 01: text ")))
                Written.append(Line.mid(Line.indexOf(QLatin1String("text "))));
    }
    EXPECT_EQ(Written, Texts);
}

// Limits of 0 and -1 turn rotation off. Three records stay in the first file: header plus 3 gives
// 4 lines.
TEST(LogFile, SizeLimitOfZeroOrBelowNeverRotates)
{
    for (const char *Limit : {"0", "-1"}) {
        TTempAppDir Dir;
        ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFileSize=%1\n").arg(QLatin1String(Limit))), Ok);
        const QString First = LogFilePath;
        for (int I = 0; I < 3; ++I)
            WriteToLog(1, QStringLiteral("record %1").arg(I));
        EXPECT_EQ(LogFilePath, First) << Limit;
        EXPECT_EQ(LogLines().size(), 4) << Limit;
    }
}

// The setting is read as a 64-bit number: 5000000000 is larger than 2147483647 and still comes
// back unchanged.
TEST(LogFile, SizeLimitAboveThirtyTwoBitsIsKept)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFileSize=5000000000\n")), Ok);
    EXPECT_EQ(MaxLogFileSize, 5000000000LL);
}

// MaxLogFileSize=0 keeps rotation from making a new file, so both writes hit the folder that
// replaced the log. The "cannot be written" report must appear on stderr exactly once (find equals
// rfind), and the error text must still reach the cache.
TEST(LogFile, FailedWriteNeitherThrowsNorStopsTheProgram)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nMaxLogFileSize=0\n")), Ok);
    // The log file's place is taken by a folder: every append fails.
    ASSERT_TRUE(QFile::remove(LogFilePath));
    ASSERT_TRUE(QDir().mkdir(LogFilePath));
    testing::internal::CaptureStderr();
    WriteToLog(1, QStringLiteral("lost"));
    WriteErrorToLog(QStringLiteral("Proc"), QStringLiteral("lost too"));
    const std::string Err = testing::internal::GetCapturedStderr();
    EXPECT_NE(Err.find("cannot be written"), std::string::npos) << Err;
    EXPECT_EQ(Err.find("cannot be written"), Err.rfind("cannot be written")) << "reported once: " << Err;
    EXPECT_EQ(LogCacheContents().last(), QStringLiteral("Proc: Error!!! lost too"));
}

TEST(LogFile, UnwritableFolderFailsTheStartWithTheMessage)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\n")));
    // The settings are opened first, so the only failure left is the log folder itself.
    ASSERT_EQ(OpenIniFile(), Ok);
    // The program now appears to live in a folder that does not exist.
    SetAppExecutablePathForTesting(Dir.FilePath(QStringLiteral("missing/Tarnivo")));
    // The executable path now lies in a folder that does not exist. The result begins with "Cannot
    // create log file" and the planned path: folder, "missing/", the program name and a space.
    const QString Result = InitLogFile();
    EXPECT_TRUE(Result.startsWith(QStringLiteral("Cannot create log file ") + Dir.FilePath(QStringLiteral("missing/Tarnivo "))))
        << Result.toStdString();
    EXPECT_FALSE(LogFileCreated);
}

// With no ini file, InitLogFile returns the not-found message naming IniPath. Once the file
// exists, Init opens it without any earlier OpenIniFile, loads LogLevel=7 and sets up the critical
// section.
TEST(LogFile, InitOpensTheSettingsFileWhenNobodyDid)
{
    TTempAppDir Dir;
    EXPECT_EQ(InitLogFile(), QStringLiteral("Файл настроек приложения ") + Dir.IniPath() + QStringLiteral(" не найден"));
    EXPECT_FALSE(LogFileCreated);
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\nLogLevel=7\n")));
    EXPECT_EQ(uLogFiles::Init(), Ok);
    EXPECT_NE(IniFile, nullptr);
    EXPECT_EQ(LogLevel, 7);
    EXPECT_TRUE(CriticalSectionInitialized);
}

TEST(LogFile, LoadSettingsReadsEveryKeyAndNeedsTheSettingsFile)
{
    TTempAppDir Dir;
    // Without an opened settings file, LoadSettings returns a message and reads nothing.
    EXPECT_EQ(uLogFiles::LoadSettings(), QStringLiteral("Ini-file is not opened"));
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\nLogLevel=3\nMaxLogFiles=4\nMaxLogFileSize=5\n"
                                            "CollectFunctionsStatistics=1\nUserCommandLogLevel=6\nCommandParsingLogLevel=99\n")));
    // OpenIniFile loads every key of [Logging]. CommandParsingLogLevel comes back as 10, not the
    // 99 that was written.
    ASSERT_EQ(OpenIniFile(), Ok);
    EXPECT_EQ(LogLevel, 3);
    EXPECT_EQ(MaxLogFiles, 4);
    EXPECT_EQ(MaxLogFileSize, 5);
    EXPECT_TRUE(CollectFunctionsStatistics);
    EXPECT_EQ(UserCommandLogLevel, 6);
    EXPECT_EQ(CommandParsingLogLevel, 10); // read by the emulator's start-up
}

// The cache holds up to 199 texts. When the 200th arrives the oldest 100 are dropped. With 200
// stored it holds 101..200, with 299 stored 101..299, and with 300 stored the window moves again
// to 201..300.
TEST(MessageCache, KeepsTheLastHundredToHundredNinetyNineTexts)
{
    struct Case { int Stored; int First; };
    const Case Cases[] = {{0, 1}, {1, 1}, {99, 1}, {100, 1}, {101, 1}, {199, 1}, {200, 101}, {201, 101}, {250, 101},
                          {299, 101}, {300, 201}};
    for (const Case &C : Cases) {
        // Each case starts from an empty cache, and the reset after the loop leaves the cache
        // empty for later tests.
        ResetLoggingForTesting();
        for (const QString &Text : Numbered(1, C.Stored))
            AddToLogCache(3, Text);
        EXPECT_EQ(LogCacheContents(), Numbered(C.First, C.Stored)) << C.Stored;
    }
    ResetLoggingForTesting();
}

// The 249 texts at level 5 stay out of the file and reach only the cache. Each error record is
// first written to the file at level 00, then added to the cache, and then the whole cache is
// dumped between "---LogCache:" and "---LogCache end". The cache is not cleared by a dump. After
// the first error it holds 101..249 plus "failed", 150 texts.
TEST(MessageCache, ErrorRecordDumpsTheCacheAndKeepsIt)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\n")), Ok);
    for (const QString &Text : Numbered(1, 249))
        WriteToLog(5, Text);
    WriteErrorToLog(QStringLiteral("Proc"), QStringLiteral("failed"));
    WriteErrorToLog(QStringLiteral("Proc"), QStringLiteral("again"));
    QStringList Expected = {Header, QStringLiteral("00: Proc: Error!!! failed"), QStringLiteral("---LogCache:")};
    Expected += Numbered(101, 249);
    Expected += {QStringLiteral("Proc: Error!!! failed"), QStringLiteral("---LogCache end"),
                 QStringLiteral("00: Proc: Error!!! again"), QStringLiteral("---LogCache:")};
    Expected += Numbered(101, 249); // 251 texts: the window still starts at 101
    Expected += {QStringLiteral("Proc: Error!!! failed"), QStringLiteral("Proc: Error!!! again"),
                 QStringLiteral("---LogCache end")};
    EXPECT_EQ(LogLines(), Expected);
}

// WriteLogCache also dumps on its own. The level-9 text reaches the file only inside the dump
// markers.
TEST(MessageCache, DumpBeforeTheFirstHundredTexts)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\n")), Ok);
    WriteToLog(9, QStringLiteral("detail"));
    WriteLogCache();
    EXPECT_EQ(LogLines(), QStringList({Header, QStringLiteral("---LogCache:"), QStringLiteral("detail"),
                                       QStringLiteral("---LogCache end")}));
}
