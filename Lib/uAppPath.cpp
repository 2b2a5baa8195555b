/*
 * Reports the executable's absolute path from Qt, unless a test has stored a non-empty override,
 * which then wins.
 */
#include "Lib/uAppPath.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString &OverriddenPath()
{
    static QString Path;
    return Path;
}
} // namespace

QString AppExecutablePath()
{
    if (!OverriddenPath().isEmpty())
        return OverriddenPath();
    return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

void SetAppExecutablePathForTesting(const QString &ExecutablePath)
{
    OverriddenPath() = ExecutablePath;
}
