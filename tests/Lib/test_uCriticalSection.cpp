/*
 * Checks the lock bookkeeping of uCriticalSection against the log that a temporary application
 * folder produces. Each case starts logging through TTempAppDir with its own settings text. It
 * then calls EnterCriticalSection and LeaveCriticalSection and compares the global
 * CriticalSectionCounter, the CriticalSectionCallers list and the log records with exact
 * expectations. Two cases write those globals directly to reach states that paired calls do not
 * produce. The last cases cover init and done, LoadSettings reading its keys when the settings
 * file opens, and the reentrant file lock shared with another thread.
 */
#include "Lib/uCriticalSection.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The records without the cache dumps that follow errors.
QStringList RecordsWithoutDumps()
{
    // Keeps every record outside a "---LogCache:" … "---LogCache end" block and drops both
    // markers, so the tests compare only what the lock calls wrote. InDump turns on at the opening
    // marker and off at the closing one. If a dump has no end marker, everything after it is
    // dropped.
    QStringList Result;
    bool InDump = false;
    for (const QString &Line : TTempAppDir::CurrentLogRecords()) {
        if (Line == QStringLiteral("---LogCache:"))
            InDump = true;
        else if (Line == QStringLiteral("---LogCache end"))
            InDump = false;
        else if (!InDump)
            Result.append(Line);
    }
    return Result;
}

// These two strings serve only as caller names. Their text shows up in the log records and in
// CriticalSectionCallers.
const QString Push = QStringLiteral("PushError");
const QString Pop = QStringLiteral("PopError");

} // namespace

TEST(Locks, DefaultsOnlyCount)
{
    TTempAppDir Dir;
    // A [Logging] section without LogLevel leaves the default level in place. At that level the
    // test expects only the counter to move (1, then 0), with no callers recorded and no log
    // output.
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\n")), Ok);
    uCriticalSection::EnterCriticalSection(Push, DefaultCSLogLevel);
    EXPECT_EQ(CriticalSectionCounter, 1);
    uCriticalSection::LeaveCriticalSection(Push, DefaultCSLogLevel);
    EXPECT_EQ(CriticalSectionCounter, 0);
    EXPECT_TRUE(CriticalSectionCallers.isEmpty());
    EXPECT_TRUE(TTempAppDir::CurrentLogRecords().isEmpty());
}

TEST(Locks, BookkeepingRecordsWhenTheLogLevelReachesTheirLevel)
{
    TTempAppDir Dir;
    // LogLevel=1000 lets records at levels 0 and 3 through. Each record is prefixed with its level
    // in two digits, and calls made with DefaultCSLogLevel show as 00. Entering Push makes the
    // counter 1 and entering Pop makes it 2. Each leave reports the count held before it drops, so
    // Pop leaves at 2 and Push at 1.
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=1000\n")), Ok);
    uCriticalSection::EnterCriticalSection(Push, DefaultCSLogLevel);
    uCriticalSection::EnterCriticalSection(Pop, 3);
    uCriticalSection::LeaveCriticalSection(Pop, 3);
    uCriticalSection::LeaveCriticalSection(Push, DefaultCSLogLevel);
    EXPECT_EQ(TTempAppDir::CurrentLogRecords(), QStringList({QStringLiteral("00: EnterCriticalSection 1  in PushError"),
                                      QStringLiteral("03: EnterCriticalSection 2  in PopError"),
                                      QStringLiteral("03: LeaveCriticalSection 2 in PopError"),
                                      QStringLiteral("00: LeaveCriticalSection 1 in PushError")}));
}

TEST(Locks, DebugModeRecordsHoldersAndChecksTheReleaseOrder)
{
    TTempAppDir Dir;
    // DebugCriticalSections=1 under [System] switches on the caller list. The assert confirms that
    // StartLogging loaded the setting.
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[Logging]\nLogLevel=1000\n[System]\nDebugCriticalSections=1\n")), Ok);
    ASSERT_TRUE(DebugCriticalSections);
    uCriticalSection::EnterCriticalSection(Push, 0);
    uCriticalSection::EnterCriticalSection(Pop, 0);
    // In debug mode each enter appends its caller, so the list holds the holders in the order they
    // entered. CallersString joins them with ';'.
    EXPECT_EQ(CriticalSectionCallers, QStringList({Push, Pop}));
    EXPECT_EQ(CallersString(), QStringLiteral("PushError;PopError"));
    uCriticalSection::LeaveCriticalSection(Push, 0); // wrong order
    // Leaving as Push while Pop entered last logs an error naming both, yet the list still shrinks
    // by one. The entry left behind is Push, so the removed entry is the last one, Pop, not the
    // named caller.
    EXPECT_EQ(CriticalSectionCallers, QStringList({Push}));
    uCriticalSection::LeaveCriticalSection(Push, 0);
    EXPECT_TRUE(CriticalSectionCallers.isEmpty());
    EXPECT_EQ(RecordsWithoutDumps(),
              QStringList({QStringLiteral("00: EnterCriticalSection, now CriticalSectionCallers are 1: PushError  in PushError"),
                           QStringLiteral("00: EnterCriticalSection, now CriticalSectionCallers are 2: PushError;PopError  in PopError"),
                           QStringLiteral("00: LeaveCriticalSection when CriticalSectionCallers are 2: PushError;PopError in PushError"),
                           QStringLiteral("00: LeaveCriticalSection: Error!!! Last EnterCriticalSection caller is PopError, "
                                          "but LeaveCriticalSectionCaller Caller is PushError"),
                           QStringLiteral("00: LeaveCriticalSection when CriticalSectionCallers are 1: PushError in PushError")}));
}

TEST(Locks, ExtraReleaseInDebugModeWithAnEmptyList)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[System]\nDebugCriticalSections=1\n")), Ok);
    // This sets the counter to 1 while the list stays empty. Leaving then brings the counter to 0,
    // logs an extra-leave error and leaves the list empty.
    CriticalSectionCounter = 1; // a holder that was counted before debug mode
    uCriticalSection::LeaveCriticalSection(Pop, 0);
    EXPECT_EQ(CriticalSectionCounter, 0);
    EXPECT_TRUE(CriticalSectionCallers.isEmpty());
    EXPECT_EQ(RecordsWithoutDumps(),
              QStringList({QStringLiteral("00: LeaveCriticalSection: Error!!! Extra LeaveCriticalSection - "
                                          "CriticalSectionCallers us empty in PopError")}));
}

TEST(Locks, OneReleaseTooManyMakesTheCounterNegative)
{
    TTempAppDir Dir;
    ASSERT_EQ(Dir.StartLogging(QStringLiteral("[System]\nDebugCriticalSections=1\n")), Ok);
    // This is the opposite mismatch: a caller is in the list but the counter is 0. Leaving drives
    // the counter to -1 and logs that value as the only error, and the list keeps its entry.
    CriticalSectionCallers = QStringList({Push});
    uCriticalSection::LeaveCriticalSection(Push, 0);
    EXPECT_EQ(CriticalSectionCounter, -1);
    EXPECT_EQ(CriticalSectionCallers, QStringList({Push})); // not touched
    EXPECT_EQ(RecordsWithoutDumps(), QStringList({QStringLiteral("00: LeaveCriticalSection: Error!!! CriticalSectionCounter=-1")}));
}

TEST(Locks, InitResetsTheCounterAndLoadSettingsNeedsTheSettingsFile)
{
    TTempAppDir Dir;
    // With no settings file open, LoadSettings returns this text instead of Ok.
    EXPECT_EQ(uCriticalSection::LoadSettings(), QStringLiteral("Ini-file is not opened"));
    CriticalSectionCounter = 5;
    // InitCriticalSection sets the counter to zero, so 5 becomes 0, and sets
    // CriticalSectionInitialized. DoneCriticalSection clears that flag again.
    InitCriticalSection();
    EXPECT_TRUE(CriticalSectionInitialized);
    EXPECT_EQ(CriticalSectionCounter, 0);
    DoneCriticalSection();
    EXPECT_FALSE(CriticalSectionInitialized);
    // The file lock still works after the locks were released.
    EnterFileCriticalSection();
    LeaveFileCriticalSection();
    // After OpenIniFile, the expectations show CriticalSectionsLogLevel read from [Logging] and
    // DebugCriticalSections read from [System].
    ASSERT_TRUE(Dir.WriteIni(QStringLiteral("[Logging]\nCriticalSectionsLogLevel=7\n[System]\nDebugCriticalSections=0\n")));
    ASSERT_EQ(OpenIniFile(), Ok);
    EXPECT_EQ(CriticalSectionsLogLevel, 7);
    EXPECT_FALSE(DebugCriticalSections);
}

TEST(Locks, FileLockIsReentrantAndExcludesOtherThreads)
{
    // This is atomic because the other thread writes it while this thread reads it.
    std::atomic<bool> Entered{false};
    EnterFileCriticalSection();
    EnterFileCriticalSection(); // the same thread again
    // The other thread takes the lock by constructing a TFileLock. It sets Entered only after that
    // construction returns, so Entered shows whether it got past the lock.
    QThread *Other = QThread::create([&] {
        TFileLock Lock;
        Entered = true;
    });
    Other->start();
    LeaveFileCriticalSection();
    // After one leave this thread still holds one level, so the other thread must still be waiting
    // after 100 ms. The second leave frees the lock, and the wait of up to 10 s must then succeed.
    EXPECT_FALSE(Other->wait(100)); // one level is still held
    EXPECT_FALSE(Entered);
    LeaveFileCriticalSection();
    EXPECT_TRUE(Other->wait(10000));
    EXPECT_TRUE(Entered);
    delete Other;
}
