#pragma once
// Archives the updater must refuse before it ends the running program
// "Tarnivo", with the start of the reason it gives for each.

#include "tests/Updater/ZipBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>
#include <unistd.h>

namespace {

struct TRefusedArchive {
    const char *What;
    std::optional<QList<TZipEntry>> Entries; // none: Bytes are the archive file, or no file when empty
    QByteArray Bytes;
    QString Reason; // the start of the reason after the archive's name
};

// An entry name that leads out of the program folder, into its parent.
inline QString EscapingEntry() { return QStringLiteral("../tvescape_%1").arg(::getpid()); }

inline QList<TRefusedArchive> RefusedArchives()
{
    return {
        {"missing", std::nullopt, {}, QString()},
        {"not an archive", std::nullopt, "not an archive", QStringLiteral("Not a zip archive")},
        {"escaping", QList<TZipEntry>{{QStringLiteral("Tarnivo"), "new"}, {EscapingEntry(), "x"}}, {},
         QStringLiteral("Entry \"%1\" leads out of the folder").arg(EscapingEntry())},
        {"over the backup", QList<TZipEntry>{{QStringLiteral("UpdateBackups/Tarnivo"), "x"}}, {},
         QStringLiteral("Entry \"UpdateBackups/Tarnivo\" lies in the backup folder")},
        {"one file twice", QList<TZipEntry>{{QStringLiteral("Tarnivo"), "a"}, {QStringLiteral("./Tarnivo"), "b"}}, {},
         QStringLiteral("Entry \"./Tarnivo\" names the same file")},
        {"under the program's file", QList<TZipEntry>{{QStringLiteral("Tarnivo/x"), "x"}}, {},
         QStringLiteral("Entry \"Tarnivo/x\" lies under the file /")},
    };
}

// Puts the archive of Case at Zip (or nothing there); true on success.
inline bool WriteRefusedArchive(const TRefusedArchive &Case, const QString &Zip)
{
    if (Case.Entries)
        return WriteZip(Zip, *Case.Entries);
    if (Case.Bytes.isEmpty())
        return true;
    QFile File(Zip);
    return File.open(QIODevice::WriteOnly) && File.write(Case.Bytes) == Case.Bytes.size();
}

} // namespace
