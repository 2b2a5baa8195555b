/*
 * Exercises CopyFileWithProgress, WaitForFileCopy and TFileCopyThread on real files in temporary
 * folders. TRecorder wraps one copy and captures what its progress, completion and error callbacks
 * saw. That includes whether each callback ran on the application's main thread and whether
 * progress came after completion. The cases cover an empty source, a 20 MiB copy with exact
 * progress per block, five ways to fail, a source that yields less than its reported size, a
 * self-deleting thread and a thread that cannot start. On failure the expected single error text
 * equals the returned result and names the path at fault.
 */
#include "Lib/uFileCopyThread.h"
#include "Lib/uTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Fills Size bytes, each drawn from 0 to 255, from a generator seeded with 42, so every run writes
// the same content.
QByteArray RandomBytes(qint64 Size)
{
    QByteArray B(Size, Qt::Uninitialized);
    QRandomGenerator Generator(42);
    for (qint64 I = 0; I < Size; ++I)
        B[I] = char(Generator.bounded(256));
    return B;
}

// ASSERT inside a void helper returns only from the helper. A failed write marks the test failed,
// but the calling test keeps running.
void WriteFile(const QString &Path, const QByteArray &Data)
{
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    ASSERT_EQ(F.write(Data), Data.size());
}

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadFile(const QString &Path)
{
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// What the callbacks of one copy saw.
struct TRecorder {
    // Each (Current, Total) pair, in arrival order.
    QList<QPair<qint64, qint64>> Progress;
    int Completions = 0;
    QStringList Errors;
    // Starts true and stays true only while every callback runs on qApp's thread. Once false it
    // never turns back.
    bool AllOnUiThread = true;
    // Becomes true if any progress call arrives after a completion call has been counted.
    bool ProgressAfterCompletion = false;

    void Check() { AllOnUiThread = AllOnUiThread && QThread::currentThread() == qApp->thread(); }
    // Returns whatever CopyFileWithProgress returns, Ok or the error text. Every callback first
    // records its thread through Check.
    QString Copy(const QString &From, const QString &To)
    {
        return CopyFileWithProgress(
            From, To,
            [this](qint64 Current, qint64 Total) {
                Check();
                ProgressAfterCompletion = ProgressAfterCompletion || Completions > 0;
                Progress.append({Current, Total});
            },
            [this](TFileCopyThread *Sender) {
                Check();
                EXPECT_NE(Sender, nullptr);
                ++Completions;
            },
            [this](const QString &Text) {
                Check();
                Errors.append(Text);
            });
    }
};

} // namespace

TEST(FileCopyThread, EmptySourceGivesEmptyCopyAndOneCompletion)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath("empty"), QByteArray());
    TRecorder R;
    EXPECT_EQ(R.Copy(Dir.filePath("empty"), Dir.filePath("copy")), Ok);
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath("copy")));
    EXPECT_EQ(QFileInfo(Dir.filePath("copy")).size(), 0);
    // An empty source produces no progress call at all, yet still exactly one completion.
    EXPECT_TRUE(R.Progress.isEmpty());
    EXPECT_EQ(R.Completions, 1);
    EXPECT_TRUE(R.Errors.isEmpty());
}

TEST(FileCopyThread, LargeFileReportsEveryBlockOnTheUiThread)
{
    QTemporaryDir Dir;
    const QByteArray Data = RandomBytes(20 * MiB);
    WriteFile(Dir.filePath("big"), Data);
    // Write something first, so that truncation of an existing copy shows.
    WriteFile(Dir.filePath("copy"), QByteArray(30 * MiB, 'x'));
    bool TimerRan = false;
    // A zero-delay timer fires only when the event loop runs. TimerRan therefore shows that
    // waiting for the copy kept processing events instead of blocking.
    QTimer::singleShot(0, [&TimerRan] { TimerRan = true; });

    TRecorder R;
    EXPECT_EQ(R.Copy(Dir.filePath("big"), Dir.filePath("copy")), Ok);

    // The expected steps imply blocks of 8 MiB: 8, then 16, then the 4 MiB remainder reaching 20.
    // Total stays 20 MiB in every report.
    const QList<QPair<qint64, qint64>> Expected = {{8 * MiB, 20 * MiB}, {16 * MiB, 20 * MiB}, {20 * MiB, 20 * MiB}};
    EXPECT_EQ(R.Progress, Expected);
    EXPECT_EQ(R.Completions, 1);
    EXPECT_FALSE(R.ProgressAfterCompletion);
    EXPECT_TRUE(R.Errors.isEmpty());
    EXPECT_TRUE(R.AllOnUiThread);
    EXPECT_TRUE(TimerRan) << "events were not processed while waiting";
    // A full comparison also shows that the older 30 MiB content was cut down to the new 20 MiB.
    EXPECT_TRUE(ReadFile(Dir.filePath("copy")) == Data);
}

TEST(FileCopyThread, FailuresReportOneErrorAndTheSameResult)
{
    QTemporaryDir Dir;
    const QByteArray Data("source data");
    WriteFile(Dir.filePath("src"), Data);
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));

    struct Case {
        const char *Name;
        QString From, To;
        QString MentionedPath;
        // Whether To exists after the failure. It does for a folder or for the source itself,
        // because those existed beforehand.
        bool DestinationCreated;
    };
    // MentionedPath is the path the error must name: the missing source, or else the destination.
    // For the destination reached through "folder/.." the message is expected to name the plain
    // source path.
    const Case Cases[] = {
        {"missing source", Dir.filePath("nothing"), Dir.filePath("dest1"), Dir.filePath("nothing"), false},
        {"destination in a missing folder", Dir.filePath("src"), Dir.filePath("no/dest"), Dir.filePath("no/dest"),
         false},
        {"destination is a folder", Dir.filePath("src"), Dir.filePath("folder"), Dir.filePath("folder"), true},
        {"onto itself", Dir.filePath("src"), Dir.filePath("src"), Dir.filePath("src"), true},
        {"onto itself by another path", Dir.filePath("src"), Dir.path() + "/folder/../src", Dir.filePath("src"),
         true},
    };
    for (const Case &C : Cases) {
        TRecorder R;
        const QString Result = R.Copy(C.From, C.To);
        EXPECT_NE(Result, Ok) << C.Name;
        EXPECT_TRUE(Result.contains(C.MentionedPath)) << C.Name << ": " << Result.toStdString();
        EXPECT_EQ(R.Errors, QStringList{Result}) << C.Name;
        EXPECT_EQ(R.Completions, 0) << C.Name;
        EXPECT_TRUE(R.AllOnUiThread) << C.Name;
        EXPECT_EQ(QFileInfo::exists(C.To), C.DestinationCreated) << C.Name;
        // The result without callbacks must match the recorded one. The source must also survive
        // every failure, including the attempts to copy it onto itself.
        EXPECT_TRUE(ReadFile(Dir.filePath("src")) == Data) << C.Name << ": the source changed";
        // Without callbacks the result still reports the failure.
        EXPECT_EQ(CopyFileWithProgress(C.From, C.To), Result) << C.Name;
    }
}

TEST(FileCopyThread, SourceYieldingLessThanItsSizeEndsAsFailure)
{
    // Files of /sys report a size of a page but yield only their few bytes.
    const QString Source = QStringLiteral("/sys/kernel/profiling");
    // Skips unless the file can be read and its reported size is larger than what reading it
    // actually yields.
    if (!QFileInfo(Source).isReadable() || QFileInfo(Source).size() <= ReadFile(Source).size())
        GTEST_SKIP() << "no file that yields less than its size";
    QTemporaryDir Dir;
    TRecorder R;
    const QString Result = R.Copy(Source, Dir.filePath("copy"));
    EXPECT_TRUE(Result.contains(Source)) << Result.toStdString();
    EXPECT_EQ(R.Completions, 0);
    // The short read gives one progress report, then one error and no completion.
    EXPECT_EQ(R.Errors.size(), 1);
    EXPECT_EQ(R.Progress.size(), 1);
}

TEST(FileCopyThread, SelfFreeingThreadDeletesItselfAfterTheCopy)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath("src"), QByteArray("abc"));
    // The third argument is the block size, so three bytes give three progress calls. QPointer
    // turns null once the object is deleted, which the loop below watches for.
    QPointer<TFileCopyThread> Thread = new TFileCopyThread(Dir.filePath("src"), Dir.filePath("dest"), 1);
    int ProgressCalls = 0;
    Thread->OnProgress = [&ProgressCalls](qint64, qint64) { ++ProgressCalls; };
    Thread->start();
    // The loop runs up to 200 rounds of 10 ms. Posted DeferredDelete events are delivered
    // explicitly, so a deferred deletion of the thread object can take effect inside this loop.
    for (int I = 0; I < 200 && !Thread.isNull(); ++I) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
    EXPECT_TRUE(Thread.isNull());
    EXPECT_EQ(ProgressCalls, 3);
    EXPECT_EQ(ReadFile(Dir.filePath("dest")), QByteArray("abc"));
}

TEST(FileCopyThread, ThreadThatCannotStartEndsTheWaitWithItsError)
{
    QTemporaryDir Dir;
    WriteFile(Dir.filePath("src"), QByteArray("abc"));
    TFileCopyThread Thread(Dir.filePath("src"), Dir.filePath("dest"), FileCopyBlockSize);
    QStringList Errors;
    Thread.OnError = [&Errors](const QString &Text) { Errors.append(Text); };
    Thread.setStackSize(1); // below the smallest stack: the thread is never created
    // The thread is never started here, so its failure to start surfaces inside WaitForFileCopy.
    // The expected result is an error naming the source, passed once to OnError, with no
    // destination file created.
    const QString Result = WaitForFileCopy(Thread);
    EXPECT_NE(Result, Ok);
    EXPECT_TRUE(Result.contains(Dir.filePath("src"))) << Result.toStdString();
    EXPECT_EQ(Errors, QStringList{Result});
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("dest")));
}
