#pragma once
// Keeping the programs up to date. At every start of the emulator, before
// its settings file is opened, a new copy of the updater program that a
// previous update left beside the emulator ("Update.new") is installed as
// the updater ("Update").

#include <QString>

namespace uUpdateApplication {

// File name of the updater program in the program's folder.
inline const QString Updater = QStringLiteral("Update");
// The pending updater left by an update.
inline const QString PendingUpdater = QStringLiteral("Update.new");

// Installs a pending updater when there is one: "Ok", or the failure text of
// the installation. Reads no setting and writes no log.
[[nodiscard]] QString Init();

// True when "Update.new" lies in the program's folder.
[[nodiscard]] bool HasUpdateForUpdater();

// Replaces the updater by "Update.new": copies it to a temporary file beside
// the updater, makes that executable, renames it over "Update" (so the
// updater is never half-written) and deletes "Update.new".
[[nodiscard]] QString UpdateUpdater();

} // namespace uUpdateApplication
