#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uAppPath.h"
#include "Lib/uTypes.h"
#include <QFileInfo>
// Placeholder: the foundation work replaces this file.
QString ThreadSafeCreateFolder(const QString &) { return Ok; }
QString ThreadSafeDeleteFile(const QString &) { return Ok; }
QString ThreadSafeMkdir(const QString &) { return Ok; }
QString ThreadSafeDeleteDirectory(const QString &) { return Ok; }
qint64 GetFileSize(const QString &) { return -1; }
QString AppDir() { return QFileInfo(AppExecutablePath()).absolutePath(); }
QString GetFileData(const QString &, qint64 &, QDateTime &, QDateTime &, QDateTime &) { return Ok; }
QString IsGoodFileName(const QString &) { return Ok; }
QString RealFileName(const QString &) { return QString(); }
QString RealDirName(const QString &) { return QString(); }
QString WritelnToTextFile(QFile &, const QString &) { return Ok; }
QString ReadAllText(const QString &, QString &) { return Ok; }
QString MakeExecutable(const QString &) { return Ok; }
