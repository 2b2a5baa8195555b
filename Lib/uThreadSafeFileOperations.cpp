/*
 * File and folder helpers that report through the Ok convention, most of them holding a TFileLock
 * while they run. Deletion walks folder trees itself, so links are removed rather than followed.
 * Name lookups match case-insensitively against a folder listing, and whole-file reads loop until
 * no more data comes. Failures come back as texts, some built with MakeError and some plain.
 */
#include "Lib/uThreadSafeFileOperations.h"

#include "Lib/uAppPath.h"
#include "Lib/uCriticalSection.h"
#include "Lib/uStrings.h"
#include "Lib/uTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Removes Path and everything below it without following symbolic links:
// a link is removed itself, never what it points to.
bool RemoveTree(const QString &Path)
{
    // A link, even one to a folder, and any non-folder are removed as a single entry; only real
    // folders are descended into.
    const QFileInfo Info(Path);
    if (Info.isSymLink() || !Info.isDir())
        return QFile::remove(Path);
    bool Removed = true;
    const QFileInfoList Entries =
        QDir(Path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // RemoveTree is evaluated before Removed, so every entry is still tried after an earlier
    // failure.
    for (const QFileInfo &Entry : Entries)
        Removed = RemoveTree(Entry.filePath()) && Removed;
    // The folder itself goes last, once emptied, and the result is false if it or any entry could
    // not be removed.
    return QDir().rmdir(Path) && Removed;
}

// Finds the on-disk spelling of a name by case-insensitive comparison with its folder's listing,
// keeping the folder part exactly as given. It returns empty text when nothing of the wanted kind
// matches. The listing is sorted by name, so among several case variants the first in that order
// wins.
QString RealName(const QString &FileName, bool Folders)
{
    TFileLock Lock;
    const qsizetype Slash = FileName.lastIndexOf(QLatin1Char('/'));
    const QString FolderPart = FileName.left(Slash + 1); // with its trailing delimiter
    const QString NamePart = FileName.mid(Slash + 1);
    // A name with no folder part is sought in the current folder.
    const QDir Folder(FolderPart.isEmpty() ? QStringLiteral(".") : FolderPart);
    const QFileInfoList Entries = Folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
    for (const QFileInfo &Entry : Entries) {
        if (Entry.isDir() != Folders) // a symbolic link counts as what it points to
            continue;
        if (Entry.fileName().compare(NamePart, Qt::CaseInsensitive) == 0)
            return FolderPart + Entry.fileName();
    }
    return QString();
}

} // namespace

QString ThreadSafeCreateFolder(const QString &Path)
{
    TFileLock Lock;
    // mkpath creates missing parents and also succeeds when the folder already exists.
    if (Path.isEmpty() || !QDir().mkpath(Path))
        return MakeError(QStringLiteral("ThreadSafeCreateFolder"), QStringLiteral("Error creation Folder ") + Path);
    return Ok;
}

QString ThreadSafeDeleteFile(const QString &FilePath)
{
    TFileLock Lock;
    if (!QFile::remove(FilePath))
        return MakeError(QStringLiteral("ThreadSafeDeleteFile"), QStringLiteral("Error deleting file ") + FilePath);
    return Ok;
}

QString ThreadSafeMkdir(const QString &FilePath)
{
    TFileLock Lock;
    // One level only; an existing folder (or anything else there) is a failure.
    if (::mkdir(QFile::encodeName(FilePath).constData(), 0777) != 0) {
        // errno is copied first, since building the message may change it. The mode 0777 is
        // narrowed by the process umask.
        const int Error = errno;
        return QStringLiteral("Error creating directory ") + FilePath + QStringLiteral(": ") +
               ErrnoText(Error);
    }
    return Ok;
}

QString ThreadSafeDeleteDirectory(const QString &Path)
{
    TFileLock Lock;
    // A trailing delimiter would make a link to a folder name the folder it
    // points to: the link itself is what goes.
    QString Folder = Path;
    // The size > 1 test keeps a lone "/" intact.
    while (Folder.size() > 1 && Folder.endsWith(QLatin1Char('/')))
        Folder.chop(1);
    const QFileInfo Info(Folder);
    // A link is accepted even when it dangles, and RemoveTree then removes it as a single entry.
    if (Folder.isEmpty() || !(Info.isDir() || Info.isSymLink()) || !RemoveTree(Folder))
        return QStringLiteral("Error deleting directory ") + Path;
    return Ok;
}

qint64 GetFileSize(const QString &FilePath)
{
    TFileLock Lock;
    const QFileInfo Info(FilePath);
    // A missing file gives -1, which stays distinct from an empty file's 0.
    if (!Info.exists())
        return -1;
    return Info.size();
}

QString AppDir()
{
    // absolutePath drops the executable's own name, leaving its folder with no trailing delimiter.
    return QFileInfo(AppExecutablePath()).absolutePath();
}

QString GetFileData(const QString &FilePath, qint64 &FileSize, QDateTime &CreationDateTime, QDateTime &LastAccessDateTime,
                    QDateTime &LastWriteDateTime)
{
    const QFileInfo Info(FilePath);
    // A dangling link passes this test with size 0. On Unix, stat then follows the link and fails,
    // so it ends in the second error text.
    if (FilePath.isEmpty() || !(Info.exists() || Info.isSymLink()))
        return QStringLiteral("GetFileData: Не удается получить данные файла ") + FilePath;
    FileSize = Info.exists() ? Info.size() : 0;
    const QString StatusError = QStringLiteral("GetFileData: Не удается получить сведения о файле ") + FilePath;
#ifdef Q_OS_UNIX
    struct stat Status {};
    if (::stat(QFile::encodeName(FilePath).constData(), &Status) != 0)
        return StatusError;
    // CreationDateTime receives the last status-change time, matching metadataChangeTime on other
    // systems.
    CreationDateTime = QDateTime::fromSecsSinceEpoch(Status.st_ctime);
    LastAccessDateTime = QDateTime::fromSecsSinceEpoch(Status.st_atime);
    LastWriteDateTime = QDateTime::fromSecsSinceEpoch(Status.st_mtime);
#else
    if (!Info.exists())
        return StatusError;
    CreationDateTime = Info.metadataChangeTime();
    LastAccessDateTime = Info.lastRead();
    LastWriteDateTime = Info.lastModified();
#endif
    return Ok;
}

QString IsGoodFileName(const QString &FName)
{
    if (FName.isEmpty())
        return QStringLiteral("Неверное имя");
    // Any of *, |, \, :, ", <, >, ? or / anywhere rejects the name. The checks run in order, so
    // only the first failure is reported.
    for (const QChar C : FName)
        if (QStringView(u"*|\\:\"<>?/").contains(C))
            return QStringLiteral("Имя содержит недопустимые символы");
    // Only the first character is tested for a blank, and tabs count as blanks too.
    if (IsSpaceChar(FName))
        return QStringLiteral("Имя не должно начинаться с пробела");
    if (FName.startsWith(QLatin1Char('.')))
        return QStringLiteral("Имя не должно начинаться с точки");
    return Ok;
}

QString RealFileName(const QString &FileName)
{
    return RealName(FileName, false);
}

QString RealDirName(const QString &FileName)
{
    return RealName(FileName, true);
}

QString WritelnToTextFile(QFile &F, const QString &s)
{
    TFileLock Lock;
    if (!F.isOpen() || !F.isWritable())
        return QStringLiteral("File not open for writing");
    // Each line is UTF-8 encoded and ends with a single LF, whatever the platform.
    const QByteArray Bytes = (s + QLatin1Char('\n')).toUtf8();
    // A short write fails just like a failed flush, and the device's error text is returned as is,
    // without MakeError.
    if (F.write(Bytes) != Bytes.size() || !F.flush())
        return F.errorString();
    return Ok;
}

namespace {

// The whole file as bytes; failures named after Routine.
QString ReadWholeFile(const QString &Routine, const QString &FilePath, QByteArray &Data)
{
    TFileLock Lock;
    // isFile rejects folders and missing paths alike.
    if (!QFileInfo(FilePath).isFile())
        return MakeError(Routine, QStringLiteral("File ") + FilePath + QStringLiteral(" not found"));
    QFile File(FilePath);
    if (!File.open(QIODevice::ReadOnly))
        return MakeError(Routine, QStringLiteral("Can not open file ") + FilePath + QStringLiteral(" - ") + File.errorString());
    // Read until no more bytes come: files such as the process table's
    // entries report a size of 0 and still have content.
    QByteArray Bytes;
    char Buffer[65536];
    for (;;) {
        const qint64 Count = File.read(Buffer, sizeof(Buffer));
        if (Count < 0)
            return MakeError(Routine, QStringLiteral("Error reading file ") + FilePath + QStringLiteral(" - ") + File.errorString());
        if (Count == 0)
            break;
        Bytes.append(Buffer, Count);
    }
    // Data is assigned only on success, so a failure leaves the caller's array unchanged.
    Data = Bytes;
    return Ok;
}

} // namespace

QString ReadAllBytes(const QString &FilePath, QByteArray &Data)
{
    return ReadWholeFile(QStringLiteral("ReadAllBytes"), FilePath, Data);
}

QString ReadAllText(const QString &FilePath, QString &Data)
{
    QByteArray Bytes;
    const QString Result = ReadWholeFile(QStringLiteral("ReadAllText"), FilePath, Bytes);
    // The bytes are decoded only on success, so Data keeps its previous value after a failure.
    if (IsOk(Result))
        Data = QString::fromUtf8(Bytes);
    return Result;
}

QString MakeExecutable(const QString &FileName)
{
#ifdef Q_OS_UNIX
    const QByteArray Path = QFile::encodeName(FileName);
    // errno is read before any text is built: building may change it.
    struct stat Status {};
    if (::stat(Path.constData(), &Status) != 0) {
        const int Error = errno;
        return MakeError(QStringLiteral("MakeExecutable"), QStringLiteral("Error getting information about file ") + FileName
                                                               + QStringLiteral(". Error code=") + QString::number(Error));
    }
    // The permission and special bits are kept and execute is added for owner, group and others;
    // mode 0644 becomes 0755.
    if (::chmod(Path.constData(), (Status.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0) {
        const int Error = errno;
        return MakeError(QStringLiteral("MakeExecutable"), QStringLiteral("Error setting getting rights for file ")
                                                               + FileName + QStringLiteral(". Error code=")
                                                               + QString::number(Error));
    }
#else
    // On other systems nothing is changed and the result is always Ok.
    Q_UNUSED(FileName);
#endif
    return Ok;
}
