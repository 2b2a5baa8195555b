#include "Lib/uUpdateApplication.h"

#include "Lib/uFileCopyThread.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace uUpdateApplication {

namespace {

const QString ProcName = QStringLiteral("UpdateUpdater");

QString InAppDir(const QString &Name) { return AppDir() + QLatin1Char('/') + Name; }

QString ErrnoText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Creates a new empty file beside Target under a name of its own; "Ok" and
// its path in TempPath, or the failure text.
QString CreateTempFile(const QString &Target, QString &TempPath)
{
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        TempPath = Target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int Fd = ::open(QFile::encodeName(TempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0) {
            ::close(Fd);
            return Ok;
        }
        const int Error = errno;
        if (Error != EEXIST)
            return MakeError(ProcName,
                             QStringLiteral("Cannot create temporary file ") + TempPath + QStringLiteral(": ") + ErrnoText(Error));
    }
    return MakeError(ProcName, QStringLiteral("Cannot create a temporary file beside ") + Target);
}

QString NotFound(const QString &Source) { return MakeError(ProcName, QStringLiteral("File ") + Source + QStringLiteral(" not found")); }

} // namespace

QString Init()
{
    if (HasUpdateForUpdater()) {
        const QString Result = UpdateUpdater();
        if (!IsOk(Result))
            return Result;
    }
    return Ok;
}

bool HasUpdateForUpdater() { return QFileInfo::exists(InAppDir(PendingUpdater)); }

QString UpdateUpdater()
{
    const QString Source = InAppDir(PendingUpdater);
    const QString Target = InAppDir(Updater);
    if (!QFileInfo::exists(Source))
        return NotFound(Source);

    QString Temp;
    QString Result = CreateTempFile(Target, Temp);
    if (!IsOk(Result))
        return Result;
    Result = CopyFileWithProgress(Source, Temp);
    if (!IsOk(Result) && !QFileInfo::exists(Source))
        Result = NotFound(Source); // it disappeared after the test above
    if (IsOk(Result))
        Result = MakeExecutable(Temp);
    const QByteArray TempName = QFile::encodeName(Temp);
    const QByteArray TargetName = QFile::encodeName(Target);
    if (IsOk(Result) && std::rename(TempName.constData(), TargetName.constData()) != 0) {
        const int Error = errno; // before any text is built
        Result = MakeError(ProcName, QStringLiteral("Cannot replace ") + Target + QStringLiteral(": ") + ErrnoText(Error));
    }
    if (!IsOk(Result)) {
        QFile::remove(Temp);
        return Result;
    }
    return ThreadSafeDeleteFile(Source);
}

} // namespace uUpdateApplication
