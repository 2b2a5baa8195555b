#include "Lib/uFileCopyThread.h"

#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Lib/uWait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <exception>
#include <memory>
#include <sys/stat.h>

namespace {

struct TCopyFailure {
    QString Text;
};

[[noreturn]] void Fail(const QString &Text) { throw TCopyFailure{Text}; }

// True when Path names the same file as the open descriptor Fd (the same
// device and inode: the same path, another path or a hard link).
bool IsSameFile(int Fd, const QString &Path)
{
    struct stat Open {};
    struct stat Other {};
    if (::fstat(Fd, &Open) != 0 || ::stat(QFile::encodeName(Path).constData(), &Other) != 0)
        return false;
    return Open.st_dev == Other.st_dev && Open.st_ino == Other.st_ino;
}

} // namespace

TFileCopyThread::TFileCopyThread(const QString &SourceFile, const QString &DestFile, qint32 BufferSize)
    : FSourceFile(SourceFile), FDestFile(DestFile), FBufferSize(BufferSize)
{
    setStackSize(FileCopyThreadStackSize);
    // finished() is emitted by the worker; the slot runs in this object's
    // (the creating) thread once the thread has ended.
    connect(this, &QThread::finished, this, [this] {
        if (FreeOnTerminate)
            deleteLater();
    });
}

TFileCopyThread::~TFileCopyThread()
{
    if (isRunning()) {
        // The worker may be waiting for a synchronised call: let it pass
        // without running callbacks, stop the loop and wait for the end.
        FDestroying = true;
        requestInterruption();
        while (!wait(QDeadlineTimer(10)))
            if (QCoreApplication::instance() != nullptr)
                QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
}

void TFileCopyThread::run()
{
    try {
        Copy();
    } catch (const TCopyFailure &E) {
        FErrorMessage = E.Text;
    } catch (const std::exception &E) {
        FErrorMessage = QString::fromLocal8Bit(E.what());
    } catch (...) {
        FErrorMessage = QStringLiteral("Unknown error while copying \"%1\"").arg(FSourceFile);
    }
    if (!FErrorMessage.isEmpty())
        Synchronize(&TFileCopyThread::ErrorProcess);
}

void TFileCopyThread::FailToStart()
{
    FErrorMessage = QStringLiteral("Unable to start the thread copying \"%1\"").arg(FSourceFile);
    ErrorProcess();
}

void TFileCopyThread::Copy()
{
    if (FBufferSize <= 0)
        Fail(QStringLiteral("Invalid block size %1").arg(FBufferSize));
    QByteArray Buffer(FBufferSize, Qt::Uninitialized);

    QFile Source(FSourceFile);
    if (!Source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        Fail(QStringLiteral("Unable to open file \"%1\": %2").arg(FSourceFile, Source.errorString()));
    SourceFileSize = Source.size();
    if (IsSameFile(Source.handle(), FDestFile))
        Fail(QStringLiteral("Cannot copy file \"%1\" onto itself").arg(FSourceFile));

    QFile Dest(FDestFile);
    if (!Dest.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        Fail(QStringLiteral("Unable to create file \"%1\": %2").arg(FDestFile, Dest.errorString()));

    TotalRead = 0;
    while (!isInterruptionRequested()) {
        const qint64 BytesRead = Source.read(Buffer.data(), Buffer.size());
        if (BytesRead < 0)
            Fail(QStringLiteral("Read error on file \"%1\": %2").arg(FSourceFile, Source.errorString()));
        if (BytesRead == 0) {
            // The source ended before the size measured at the start.
            if (TotalRead < SourceFileSize)
                Fail(QStringLiteral("File \"%1\" became shorter while it was being copied").arg(FSourceFile));
            break;
        }
        // A short write (a disk filling up) is followed by another, which
        // then fails with the system's reason.
        for (qint64 Written = 0; Written < BytesRead;) {
            const qint64 Now = Dest.write(Buffer.constData() + Written, BytesRead - Written);
            if (Now <= 0)
                Fail(QStringLiteral("Write error on file \"%1\": %2").arg(FDestFile, Dest.errorString()));
            Written += Now;
        }
        TotalRead += BytesRead;
        Synchronize(&TFileCopyThread::UpdateProgress);
        if (TotalRead >= SourceFileSize)
            break;
    }

    Dest.unsetError();
    Dest.close();
    if (Dest.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Write error on file \"%1\": %2").arg(FDestFile, Dest.errorString()));
    Source.close();

    if (isInterruptionRequested())
        Fail(QStringLiteral("Copying of \"%1\" was stopped").arg(FSourceFile));
    Synchronize(&TFileCopyThread::CompleteProcess);
}

void TFileCopyThread::UpdateProgress()
{
    if (OnProgress)
        OnProgress(TotalRead, SourceFileSize);
}

void TFileCopyThread::CompleteProcess()
{
    if (OnComplete)
        OnComplete(this);
}

void TFileCopyThread::ErrorProcess()
{
    if (OnError)
        OnError(FErrorMessage);
}

void TFileCopyThread::Synchronize(void (TFileCopyThread::*Method)())
{
    QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr || FDestroying)
        return;
    // Callbacks never let an exception cross back to the worker.
    QMetaObject::invokeMethod(
        App,
        [this, Method] {
            if (FDestroying)
                return;
            try {
                (this->*Method)();
            } catch (const std::exception &E) {
                WriteErrorToLog(QStringLiteral("TFileCopyThread"), QString::fromLocal8Bit(E.what()));
            } catch (...) {
                WriteErrorToLog(QStringLiteral("TFileCopyThread"), QStringLiteral("unknown error in a callback"));
            }
        },
        Qt::BlockingQueuedConnection);
}

QString CopyFileWithProgress(const QString &SourcePath, const QString &DestPath,
                             const TFileCopyProgress &TheOnProgress, const TFileCopyComplete &TheOnComplete,
                             const TFileCopyError &TheOnError)
{
    auto Thread = std::make_unique<TFileCopyThread>(SourcePath, DestPath, FileCopyBlockSize);
    Thread->OnProgress = TheOnProgress;
    Thread->OnComplete = TheOnComplete;
    Thread->OnError = TheOnError;
    return WaitForFileCopy(*Thread);
}

QString WaitForFileCopy(TFileCopyThread &Thread)
{
    Thread.FreeOnTerminate = false;
    Thread.start();
    // A thread that could not be created is neither running nor finished,
    // and it never will be.
    if (!Thread.isRunning() && !Thread.isFinished())
        Thread.FailToStart();
    while (Thread.isRunning())
        ProcessEventsAndSleep(WaitStepMs);
    Thread.wait();
    const QString Error = Thread.ErrorMessage();
    return Error.isEmpty() ? Ok : Error;
}
