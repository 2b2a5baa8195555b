#pragma once
// File helpers serialised by the process-wide file lock.

#include <QDateTime>
#include <QFile>
#include <QString>

[[nodiscard]] QString ThreadSafeCreateFolder(const QString &Path);
[[nodiscard]] QString ThreadSafeDeleteFile(const QString &FilePath);
[[nodiscard]] QString ThreadSafeMkdir(const QString &FilePath);
[[nodiscard]] QString ThreadSafeDeleteDirectory(const QString &Path); // does not follow symbolic links
[[nodiscard]] qint64 GetFileSize(const QString &FilePath);           // -1 when missing
[[nodiscard]] QString AppDir();                                      // no trailing delimiter
[[nodiscard]] QString GetFileData(const QString &FilePath, qint64 &FileSize, QDateTime &CreationDateTime,
                                  QDateTime &LastAccessDateTime, QDateTime &LastWriteDateTime);
[[nodiscard]] QString IsGoodFileName(const QString &FName);
[[nodiscard]] QString RealFileName(const QString &FileName);
[[nodiscard]] QString RealDirName(const QString &FileName);
[[nodiscard]] QString WritelnToTextFile(QFile &F, const QString &s);
// The whole file decoded as UTF-8 (a sequence that is not UTF-8 reads as U+FFFD).
[[nodiscard]] QString ReadAllText(const QString &FilePath, QString &Data);
// The whole file, every byte as it is.
[[nodiscard]] QString ReadAllBytes(const QString &FilePath, QByteArray &Data);
[[nodiscard]] QString MakeExecutable(const QString &FileName);
