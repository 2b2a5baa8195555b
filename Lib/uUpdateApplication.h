#pragma once
// Keeping the programs up to date. At every start of the emulator, before
// its settings file is opened, a new copy of the updater program that a
// previous update left beside the emulator ("Update.new") is installed as
// the updater ("Update"). On request from the about window, the update check
// asks each mirror for its latest version and, with the user's consent at
// each step, downloads the program's archive into its folder and starts the
// updater, which replaces the program when its own user confirms.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TApplicationVersion;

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

// What the update check asks of its user (the about window shows real
// dialogs; tests answer themselves).
class TUpdateDialogs {
public:
    enum TQuestionKind { qkConfirmation, qkWarning };
    virtual ~TUpdateDialogs() = default;
    // A message box with a caption.
    virtual void ShowAlert(const QString &Caption, const QString &Text) = 0;
    // A question with Yes (the default) and No: true for Yes.
    [[nodiscard]] virtual bool AskYesNo(const QString &Caption, const QString &Text, TQuestionKind Kind) = 0;
    // The download has received Received of Total bytes (Total -1: unknown).
    virtual void DownloadProgress(qint64 Received, qint64 Total) = 0;
    // The download has ended, whatever its outcome.
    virtual void DownloadEnded() = 0;
    // Right before the updater is started (it will end this program): false
    // keeps the program running without starting it.
    [[nodiscard]] virtual bool MayHandOver() = 0;
};

// The whole interactive check: asks the mirrors, offers a newer version,
// downloads it and starts the updater. "Ok" also when the user declines or
// the installed version is the latest; otherwise the text to show.
[[nodiscard]] QString CheckForUpdates(TUpdateDialogs &Dialogs);

// Asks the mirror at the base address URL for its latest version and puts it
// into LatestVersion: "Ok", or the failure text. The whole question ends
// within one UpdateWindowMs, however slowly the mirror answers.
[[nodiscard]] QString CheckMirror(const QString &URL, TApplicationVersion &LatestVersion);

// The version in a mirror's reply body (its first line; a second line must
// follow) into LatestVersion: "Ok", or CheckMirror's failure text.
[[nodiscard]] QString ReadVersionReply(const QByteArray &Reply, TApplicationVersion &LatestVersion);

// Downloads UpdateURL into the program's folder under the file name of the
// address. The body goes into a temporary file that takes the archive's name
// only when complete, so a failed download leaves no partial archive. A
// mirror sending fewer than UpdateMinBytesPerWindow bytes within any
// UpdateWindowMs fails the download as too slow.
[[nodiscard]] QString DownloadUpdate(const QString &UpdateURL,
                                     const std::function<void(qint64 Received, qint64 Total)> &Progress = {});

// Starts the updater of the program's folder (by absolute path, in that
// folder) with the program's file name without extension as its one
// argument, and does not wait for it.
[[nodiscard]] QString InstallUpdate();

// Base + "/" + Rest, without doubling a "/" that ends Base.
[[nodiscard]] QString MirrorAddress(const QString &Base, const QString &Rest);

// The mirrors asked by CheckForUpdates: ProgramMirrors, or those a test set.
[[nodiscard]] QStringList Mirrors();
// Test seam, reached by no setting and no argument: the mirror bases to ask
// instead of the compiled ones (an empty list restores them).
void SetMirrorsForTesting(const QStringList &Bases);

} // namespace uUpdateApplication
