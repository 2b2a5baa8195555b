#pragma once
// Copying a file on a worker thread in large blocks, with progress,
// completion and failure handed to the user-interface thread, and a waiting
// copy routine that keeps the window alive.

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class TFileCopyThread;

// Bytes copied so far and the size of the source.
using TFileCopyProgress = std::function<void(qint64 Current, qint64 Total)>;
using TFileCopyComplete = std::function<void(TFileCopyThread *Sender)>;
using TFileCopyError = std::function<void(const QString &ErrorText)>;

inline constexpr qint32 FileCopyThreadStackSize = 4 * 1024 * 1024;
inline constexpr qint32 FileCopyBlockSize = 8 * 1024 * 1024;

// The callbacks run on the user-interface thread (the application's main
// thread) as synchronised calls: the worker waits until each has run, so the
// user-interface thread must keep processing events while the copy runs.
//
// Created suspended; set the callbacks, choose FreeOnTerminate, then start().
// With FreeOnTerminate on (the default) the object deletes itself after it
// has finished (from the event loop) and must not be touched after start().
// A caller that waits for the end switches it off, reads ErrorMessage()
// after isFinished() and deletes the object itself.
class TFileCopyThread : public QThread {
    Q_OBJECT
public:
    TFileCopyThread(const QString &SourceFile, const QString &DestFile, qint32 BufferSize);
    ~TFileCopyThread() override;

    TFileCopyProgress OnProgress;
    TFileCopyComplete OnComplete;
    TFileCopyError OnError;
    bool FreeOnTerminate = true;

    // Empty, or the error text of a failed copy; read it after the thread has
    // finished.
    [[nodiscard]] QString ErrorMessage() const { return FErrorMessage; }

protected:
    void run() override;

private:
    friend QString WaitForFileCopy(TFileCopyThread &Thread);
    // Records and reports that the thread could not be started.
    void FailToStart();
    void Copy();
    void UpdateProgress();
    void CompleteProcess();
    void ErrorProcess();
    // Runs Method on the user-interface thread and waits until it has run.
    void Synchronize(void (TFileCopyThread::*Method)());

    QString FSourceFile;
    QString FDestFile;
    qint32 FBufferSize;
    qint64 SourceFileSize = 0;
    qint64 TotalRead = 0;
    QString FErrorMessage;
    std::atomic<bool> FDestroying{false};
};

// Starts Thread with FreeOnTerminate off and waits for its end, processing
// events and sleeping 50 ms in turn. "Ok", or the copy's error text; a thread
// that cannot be started ends the wait at once with its own error text, also
// handed to OnError.
[[nodiscard]] QString WaitForFileCopy(TFileCopyThread &Thread);

// Copies SourcePath to DestPath on a TFileCopyThread in blocks of 8 MiB and
// waits for the end, processing events and sleeping 50 ms in turn. Any
// callback may be empty. "Ok", or the copy's error text. When it returns,
// every callback of the copy has run and the worker has ended.
[[nodiscard]] QString CopyFileWithProgress(const QString &SourcePath, const QString &DestPath,
                                           const TFileCopyProgress &TheOnProgress = {},
                                           const TFileCopyComplete &TheOnComplete = {},
                                           const TFileCopyError &TheOnError = {});
