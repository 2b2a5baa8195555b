/*
 * Tests TMemIni, which holds an ini file in memory, and the application settings file built on it.
 * TMemIni is expected to keep comments, blank lines and key order and to match names regardless of
 * case. It returns each value raw after the first '=' and writes back only after a change, through
 * UpdateFile or its destructor, and it throws std::runtime_error when reading or writing fails.
 * The SettingsFile cases cover the path derived from the executable and the single global IniFile
 * managed by OpenIniFile and CloseIniFile. They also cover the defaults an empty file leaves and
 * how reads and writes are traced to the log cache and the log file.
 */
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// The sample mixes ';' and '#' comment lines, spaces around '=', a ';' after a value, and values
// holding '=', quotes, a backslash and '%'. It checks that only whole-line comments are skipped
// and that values are never interpreted.
const char *const SampleIni =
    "; leading comment\n"
    "\n"
    "[Registers]\n"
    "; the order of the keys matters\n"
    "PC=16\n"
    "AX = 16 ; not a comment\n"
    "# hash comment\n"
    "BX=a,b;\"c\"\\d%e\n"
    "CX=x=y\n"
    "\n"
    "[Logging]\n"
    "LogLevel=5\n";

} // namespace

TEST(MemIni, ReadsSectionsAndKeysInFileOrderWithRawValues)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("p.cpu"), SampleIni));
    TMemIni Ini(Dir.FilePath(QStringLiteral("p.cpu")));

    // Sections come back in file order, not sorted.
    EXPECT_EQ(Ini.ReadSections(), QStringList({QStringLiteral("Registers"), QStringLiteral("Logging")}));
    EXPECT_EQ(Ini.ReadSection(QStringLiteral("Registers")),
              QStringList({QStringLiteral("PC"), QStringLiteral("AX"), QStringLiteral("BX"), QStringLiteral("CX")}));
    // The spaces around '=' are trimmed from both the key and the value. A ';' later on the line
    // stays part of the value.
    EXPECT_EQ(Ini.ReadString(QStringLiteral("Registers"), QStringLiteral("AX"), QString()), QStringLiteral("16 ; not a comment"));
    EXPECT_EQ(Ini.ReadString(QStringLiteral("Registers"), QStringLiteral("BX"), QString()), QStringLiteral("a,b;\"c\"\\d%e"));
    // Only the first '=' splits the line, so "x=y" stays whole as the value.
    EXPECT_EQ(Ini.ReadString(QStringLiteral("Registers"), QStringLiteral("CX"), QString()), QStringLiteral("x=y"));
    // Names are found regardless of letter case; comments are no keys.
    EXPECT_EQ(Ini.ReadString(QStringLiteral("registers"), QStringLiteral("pc"), QString()), QStringLiteral("16"));
    EXPECT_FALSE(Ini.ValueExists(QStringLiteral("Registers"), QStringLiteral("# hash comment")));
    EXPECT_TRUE(Ini.SectionExists(QStringLiteral("LOGGING")));
    EXPECT_FALSE(Ini.SectionExists(QStringLiteral("Missing")));
    // A missing section yields the caller's default.
    EXPECT_EQ(Ini.ReadString(QStringLiteral("Missing"), QStringLiteral("PC"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_TRUE(Ini.ReadSection(QStringLiteral("Missing")).isEmpty());
}

TEST(MemIni, TypedReadsFallBackToTheDefaultUnlessWellFormed)
{
    // Only plain decimal text with an optional sign that fits the target width counts as a number.
    // For example, 2147483648 falls back to 7 in ReadInteger but passes ReadInt64, and
    // 9223372036854775808 fails both. ReadBool gives false for a zero number or "false" in any
    // letter case and true for a nonzero number. Other text here yields the default, true.
    struct Case { const char *Value; qint32 Int; qint64 Int64; bool Bool; };
    // Defaults passed: 7, 7 and true.
    const Case Cases[] = {
        {"42", 42, 42, true},
        {"+42", 42, 42, true},
        {"-42", -42, -42, true},
        {"0", 0, 0, false},
        {"-0", 0, 0, false},
        {"2147483647", 2147483647, 2147483647LL, true},
        {"-2147483648", qint32(-2147483647 - 1), -2147483648LL, true},
        {"2147483648", 7, 2147483648LL, true},
        {"9223372036854775807", 7, 9223372036854775807LL, true},
        {"-9223372036854775808", 7, qint64(-9223372036854775807LL - 1), true},
        {"9223372036854775808", 7, 7, true},
        {"0x10", 7, 7, true},
        {"$10", 7, 7, true},
        {"1 2", 7, 7, true},
        {"1.5", 7, 7, true},
        {"-", 7, 7, true},
        {"", 7, 7, true},
        {"true", 7, 7, true},
        {"false", 7, 7, false},
        {"FALSE", 7, 7, false},
        {"False", 7, 7, false},
        {"falsey", 7, 7, true},
        {"١٢", 7, 7, true}, // digits of another script are no decimal digits here
    };
    TTempAppDir Dir;
    // Builds one section [S] in which key Ki holds the value of row i. For example, K7=2147483648.
    QByteArray Text = "[S]\n";
    for (int I = 0; I < int(std::size(Cases)); ++I)
        Text += "K" + QByteArray::number(I) + "=" + Cases[I].Value + "\n";
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("t.ini"), Text));
    TMemIni Ini(Dir.FilePath(QStringLiteral("t.ini")));
    for (int I = 0; I < int(std::size(Cases)); ++I) {
        const QString Key = QStringLiteral("K%1").arg(I);
        EXPECT_EQ(Ini.ReadInteger(QStringLiteral("S"), Key, 7), Cases[I].Int) << Cases[I].Value;
        EXPECT_EQ(Ini.ReadInt64(QStringLiteral("S"), Key, 7), Cases[I].Int64) << Cases[I].Value;
        EXPECT_EQ(Ini.ReadBool(QStringLiteral("S"), Key, true), Cases[I].Bool) << Cases[I].Value;
    }
    // A missing key yields the default, here false.
    EXPECT_FALSE(Ini.ReadBool(QStringLiteral("S"), QStringLiteral("Missing"), false));
    // "True" in any case is yes whatever the default.
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("b.ini"), "[S]\nA=true\nB=TRUE\nC=True\n"));
    TMemIni Bools(Dir.FilePath(QStringLiteral("b.ini")));
    for (const char *Key : {"A", "B", "C"})
        EXPECT_TRUE(Bools.ReadBool(QStringLiteral("S"), QLatin1String(Key), false)) << Key;
    EXPECT_EQ(Ini.ReadInteger(QStringLiteral("S"), QStringLiteral("Missing"), -3), -3);
}

TEST(MemIni, WriteBackKeepsCommentsOrderAndUnchangedLines)
{
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("w.ini"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("w.ini"), SampleIni));
    {
        TMemIni Ini(Path);
        // Writing through lower-case names updates the existing BX in place. The file keeps the
        // spelling "BX".
        Ini.WriteString(QStringLiteral("registers"), QStringLiteral("bx"), QStringLiteral("new"));
        // DX is a new key. The expected file shows it appended after CX, before the blank line
        // that ends the section.
        Ini.WriteInteger(QStringLiteral("Registers"), QStringLiteral("DX"), -5);
        // The missing section is appended at the end after a blank line, and the boolean is stored
        // as 1.
        Ini.WriteBool(QStringLiteral("System"), QStringLiteral("Flag"), true);
        Ini.WriteString(QStringLiteral("Logging"), QStringLiteral("LogLevel"), QStringLiteral("5")); // unchanged
        EXPECT_TRUE(Ini.NeedUpdate);
        Ini.UpdateFile();
    }
    // Untouched lines, including "AX = 16 ; not a comment" with its spaces, come back byte for
    // byte. Rewritten and new lines take the form Key=Value without spaces.
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("w.ini")),
              QByteArray("; leading comment\n"
                         "\n"
                         "[Registers]\n"
                         "; the order of the keys matters\n"
                         "PC=16\n"
                         "AX = 16 ; not a comment\n"
                         "# hash comment\n"
                         "BX=new\n"
                         "CX=x=y\n"
                         "DX=-5\n"
                         "\n"
                         "[Logging]\n"
                         "LogLevel=5\n"
                         "\n"
                         "[System]\n"
                         "Flag=1\n"));
    // The written file reads back with the same values.
    TMemIni Again(Path);
    EXPECT_EQ(Again.ReadInteger(QStringLiteral("Registers"), QStringLiteral("DX"), 0), -5);
    EXPECT_TRUE(Again.ReadBool(QStringLiteral("System"), QStringLiteral("Flag"), false));
    EXPECT_EQ(Again.ReadSection(QStringLiteral("Registers")).last(), QStringLiteral("DX"));
}

TEST(MemIni, ValueWithLineBreakStaysOneEntry)
{
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("n.ini"));
    {
        // A missing file gives an empty object instead of throwing.
        TMemIni Ini(Path); // missing file: empty content
        EXPECT_TRUE(Ini.ReadSections().isEmpty());
        Ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\n[X]\r\nb"));
        Ini.UpdateFile();
    }
    TMemIni Again(Path);
    EXPECT_EQ(Again.ReadSections(), QStringList({QStringLiteral("S")}));
    // Each CR and LF in the value becomes a space, so "\r\n" leaves two spaces and "[X]" can never
    // start a section of its own.
    EXPECT_EQ(Again.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("a [X]  b"));
}

TEST(MemIni, ReleaseWritesOnlyAfterAWrite)
{
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("r.ini"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("r.ini"), "[A]\nK = 1\n"));
    // The file time is set an hour back, so any rewrite would show as a changed modification time.
    const QDateTime Stamp = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        ASSERT_TRUE(F.setFileTime(Stamp, QFileDevice::FileModificationTime));
    }
    {
        // A read alone leaves NeedUpdate unset, so the destructor must not touch the file.
        TMemIni Ini(Path);
        (void)Ini.ReadString(QStringLiteral("A"), QStringLiteral("K"), QString());
    }
    EXPECT_EQ(QFileInfo(Path).lastModified(), Stamp);
    {
        TMemIni Ini(Path);
        Ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"));
    } // the destructor saves the unsaved write
    // The rewritten line loses the spaces of "K = 1".
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("r.ini")), QByteArray("[A]\nK=2\n"));
}

TEST(MemIni, UnreadableFileThrows)
{
    // Root ignores file permissions, so the unreadable file could still be read.
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("u.ini"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("u.ini"), "[A]\n"));
    // Mode 0 removes every permission, so constructing over the file must throw.
    ASSERT_EQ(chmod(QFile::encodeName(Path).constData(), 0), 0);
    EXPECT_THROW(TMemIni Ini(Path), std::runtime_error);
}

TEST(MemIni, FailedWriteBackThrowsItsMessage)
{
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("gone/d.ini")); // the folder does not exist
    // Constructing on a missing file succeeds. The failure comes only at UpdateFile, and no file
    // is left behind.
    TMemIni Ini(Path);
    Ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("1"));
    try {
        Ini.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &E) {
        EXPECT_TRUE(QString::fromUtf8(E.what()).startsWith(QStringLiteral("Cannot write file ") + Path)) << E.what();
    }
    EXPECT_FALSE(QFileInfo::exists(Path));
}

TEST(MemIni, FolderInPlaceOfTheFileCannotBeRead)
{
    TTempAppDir Dir;
    ASSERT_TRUE(QDir().mkdir(Dir.FilePath(QStringLiteral("d.ini"))));
    // A folder at the file's path makes the constructor throw, just as an unreadable file does.
    EXPECT_THROW(TMemIni Ini(Dir.FilePath(QStringLiteral("d.ini"))), std::runtime_error);
}

TEST(SettingsFile, PathIsTheExecutableWithoutExtensionPlusIni)
{
    struct Case { const char *Exe, *Expected; };
    // Only the last dot of the file name starts the extension, so "a.b.c" loses ".c". A dot in a
    // folder name, as in "t.v2", is ignored, and a name that only begins with a dot keeps it.
    const Case Cases[] = {
        {"/opt/t/Tarnivo", "/opt/t/Tarnivo"},
        {"/opt/t/Update.exe", "/opt/t/Update"},
        {"/opt/t.v2/Tarnivo", "/opt/t.v2/Tarnivo"},
        {"/opt/a.b.c", "/opt/a.b"},
        {"/opt/.hidden", "/opt/.hidden"},
    };
    for (const Case &C : Cases) {
        SetAppExecutablePathForTesting(QString::fromUtf8(C.Exe));
        EXPECT_EQ(AppFilePathWithoutExt(), QString::fromUtf8(C.Expected)) << C.Exe;
        // The settings path is that stem with ".ini" added.
        EXPECT_EQ(GetIniFilePath(), QString::fromUtf8(C.Expected) + QStringLiteral(".ini"));
    }
    SetAppExecutablePathForTesting(QString());
}

TEST(SettingsFile, OpenTwiceKeepsTheFirstObject)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\nLogLevel=3\n")));
    ASSERT_EQ(OpenIniFile(), Ok);
    TMemIni *First = IniFile;
    EXPECT_EQ(LogLevel, 3);
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\nLogLevel=4\n")));
    // A second open reports this text and reloads nothing, so LogLevel stays 3 although the file
    // now says 4.
    EXPECT_EQ(OpenIniFile(), QStringLiteral("Ini-file already opened"));
    EXPECT_EQ(IniFile, First);
    EXPECT_EQ(LogLevel, 3);
    EXPECT_EQ(CloseIniFile(), Ok);
    EXPECT_EQ(IniFile, nullptr);
    // Closing twice reports "not opened" on the second call.
    EXPECT_EQ(CloseIniFile(), QStringLiteral("Ini-file is not opened"));
    // It may be opened again.
    EXPECT_EQ(OpenIniFile(), Ok);
    // After a close, opening again reads the file afresh, so the new value 4 shows.
    EXPECT_EQ(LogLevel, 4);
}

TEST(SettingsFile, MissingFileIsReportedWithItsPath)
{
    TTempAppDir Dir;
    // The expected message embeds the full settings path, and IniFile stays null after the
    // failure.
    EXPECT_EQ(OpenIniFile(), QStringLiteral("Файл настроек приложения ") + Dir.IniPath() + QStringLiteral(" не найден"));
    EXPECT_EQ(IniFile, nullptr);
}

TEST(SettingsFile, SymbolicLinkToTheFileCountsAsTheFile)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("real.ini"), "[Logging]\nMaxLogFiles=3\n"));
    // The settings path is a symbolic link to real.ini, and opening reads the keys through it.
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("real.ini")), Dir.IniPath()));
    EXPECT_EQ(OpenIniFile(), Ok);
    EXPECT_EQ(MaxLogFiles, 3);
}

TEST(SettingsFile, EmptyFileKeepsEveryDefault)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteIni(QString()));
    EXPECT_EQ(OpenIniFile(), Ok);
    // These are the values left in place when no key overrides them.
    EXPECT_EQ(LogLevel, 1);
    EXPECT_EQ(MaxLogFiles, 15);
    EXPECT_EQ(MaxLogFileSize, 150000000);
    EXPECT_FALSE(CollectFunctionsStatistics);
    EXPECT_EQ(UserCommandLogLevel, 2);
}

TEST(SettingsFile, CloseWritesBackOnceAfterAWrite)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[A]\nK=1\n")));
    ASSERT_EQ(OpenIniFile(), Ok);
    IniFile->WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"));
    // Closing writes the pending change back, rewriting the line as "K=2".
    EXPECT_EQ(CloseIniFile(), Ok);
    EXPECT_EQ(Dir.ReadFile(QFileInfo(Dir.IniPath()).fileName()), QByteArray("[A]\nK=2\n"));
}

TEST(SettingsFile, ReadsAreTracedOnlyOnceTheLogExists)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=5\n[A]\nK=v\n")), Ok);
    // Opening read the logging keys before the log existed: nothing traced.
    for (const QString &Text : LogCacheContents())
        EXPECT_FALSE(Text.contains(QStringLiteral("TMemIni"))) << Text.toStdString();
    // A clock that always returns 0 makes every duration 00:00:00.000, so the records can be
    // compared exactly.
    SetTraceClockForTesting([]() -> qint64 { return 0; }); // durations of 0
    EXPECT_EQ(IniFile->ReadString(QStringLiteral("A"), QStringLiteral("K"), QString()), QStringLiteral("v"));
    IniFile->WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("w"));
    const QString Prefix = Dir.IniPath() + QStringLiteral(": A: K");
    // At LogLevel 5 each read or write adds a starting and a finished record to the cache, and the
    // finished record carries the duration. The log file also gets the starting record at level
    // 05.
    EXPECT_EQ(LogCacheContents(), QStringList({QStringLiteral("TMemIni.ReadString ") + Prefix + QStringLiteral(" starting"),
                                               QStringLiteral("TMemIni.ReadString finished in 00:00:00.000"),
                                               QStringLiteral("TMemIni.WriteString ") + Prefix + QStringLiteral("=w starting"),
                                               QStringLiteral("TMemIni.WriteString finished in 00:00:00.000")}));
    EXPECT_TRUE(TTempAppDir::CurrentLogText().contains(QStringLiteral(": 05: TMemIni.ReadString ") + Prefix + QStringLiteral(" starting")));
}

TEST(SettingsFile, TraceAtTheDefaultLevelOnlyReachesTheCache)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[A]\nK=v\n")), Ok);
    (void)IniFile->ReadString(QStringLiteral("A"), QStringLiteral("K"), QString());
    EXPECT_EQ(CloseIniFile(), Ok);
    // At the default level the cache still gets the pairs, now without durations, and closing adds
    // a Destroy pair. The expectation after this one shows that none of them reach the log file.
    EXPECT_EQ(LogCacheContents(), QStringList({QStringLiteral("TMemIni.ReadString ") + Dir.IniPath() + QStringLiteral(": A: K starting"),
                                               QStringLiteral("TMemIni.ReadString finished"),
                                               QStringLiteral("TMemIni.Destroy ") + Dir.IniPath() + QStringLiteral(" starting"),
                                               QStringLiteral("TMemIni.Destroy finished")}));
    EXPECT_FALSE(TTempAppDir::CurrentLogText().contains(QStringLiteral("TMemIni")));
}

TEST(SettingsFile, RegisteredFileIsNotLoadedAndItsTraceEndsInOneErrorRecord)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=5\n[A]\nK=v\n")), Ok);
    SetTraceClockForTesting([]() -> qint64 { return 0; });
    // With the path registered in OpenedIniFiles, a new TMemIni on it refuses to load, so K is not
    // found.
    OpenedIniFiles.append(Dir.IniPath());
    {
        TMemIni Refused(Dir.IniPath());
        EXPECT_FALSE(Refused.ValueExists(QStringLiteral("A"), QStringLiteral("K")));
    }
    // The refused construction must leave the calling stack empty, and it produces one error
    // record with its duration. No record may report an error in logging itself.
    EXPECT_TRUE(ThreadLoggingData().FunctionCallingStack.isEmpty());
    const QStringList Records = TTempAppDir::CurrentLogRecords();
    const QString Create = QStringLiteral("TMemIni.Create");
    EXPECT_TRUE(Records.contains(QStringLiteral("00: ") + Create + QStringLiteral(": Error!!! Ini-file ") + Dir.IniPath()
                                 + QStringLiteral(" already opened (after 00:00:00.000)")))
        << Records.join(QLatin1Char('\n')).toStdString();
    for (const QString &Record : Records)
        EXPECT_FALSE(Record.contains(QStringLiteral("Error in logging"))) << Record.toStdString();
}
