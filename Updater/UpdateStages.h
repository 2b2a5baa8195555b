#pragma once
// The updater's work, without a window: the five stages that install a
// downloaded version of a program in the program folder (end the running
// program, back up its file, unpack the archive, set execute rights, start
// it again), and the safe unpacking of the archive.

#include "Lib/uProcess.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Updater {

// The backup folder inside the program folder.
inline const QString UpdateBackupsDir = QStringLiteral("UpdateBackups");
// The target when the updater is started without one, and the usage line shown then.
inline const QString DefaultTarget = QStringLiteral("Quorvel");
inline const QString UsageText = QStringLiteral("Usage: Plivorn <target_exe>");
// The traced name of the update and of the unpacking.
inline const QString UpdateTraceName = QStringLiteral("TMainForm.TheUpdateActionExecute");
inline const QString ExtractTraceName = QStringLiteral("TMainForm.ExtractFiles");
// How long the running program is given to end, in seconds.
inline constexpr quint32 TargetEndTimeout = 10;

inline const QString StageClosing = QStringLiteral("Закрытие основной программы");
inline const QString StageBackup = QStringLiteral("Создание резервной копии файлов");
inline const QString StageUnpacking = QStringLiteral("Распаковка новых файлов");
inline const QString StageRights = QStringLiteral("Установка прав на запуск");
inline const QString StageStarting = QStringLiteral("Запуск обновлённой программы");

// "Ok" when Target is a plain file name (not empty, no folder part, not "."
// or ".."), else the text that refuses it.
[[nodiscard]] QString CheckTarget(const QString &Target);

// The name under which an archive entry's file is written: when its file
// name is OwnName (the updater's own file name), the extension is replaced
// by ".new" (".new" is appended to a name without one), so the running
// updater is never overwritten.
[[nodiscard]] QString NameOnDisk(const QString &EntryPath, const QString &OwnName);

// What an unpacking replaced, so that it can be put back: for each file
// written, its path and the copy of the file it replaced (kept beside it
// under a name of its own), or no copy when the file is new; and every
// folder it created.
class TUnpackJournal {
public:
    struct TReplaced {
        QString Path;
        QString Saved; // empty: the file did not exist before
    };

    [[nodiscard]] bool IsEmpty() const { return FFiles.isEmpty() && FFolders.isEmpty(); }
    [[nodiscard]] const QList<TReplaced> &Files() const { return FFiles; }
    void Add(const QString &Path, const QString &Saved) { FFiles.append({Path, Saved}); }
    // Path is a folder that did not exist before; its parent is recorded first.
    void AddFolder(const QString &Path) { FFolders.append(Path); }
    // Puts every replaced file back and removes the new ones, the last
    // written first, then the new folders, the last made first (a folder
    // something else was put into stays); "Ok" or the reasons of what could
    // not be put back. The journal is empty afterwards.
    [[nodiscard]] QString Restore();
    // Keeps what was written and removes the kept copies.
    void Discard();

private:
    QList<TReplaced> FFiles;
    QStringList FFolders;
};

// Opens the archive ZipName and checks every entry as ExtractFiles does,
// writing nothing: "Ok", or the text ExtractFiles would fail with.
[[nodiscard]] QString CheckArchive(const QString &ZipName, const QString &OutputDir, const QString &OwnName);

// Unpacks every entry of the archive ZipName into OutputDir. The entries are
// checked before anything is written: absolute names, ".." parts,
// backslashes, symbolic links, names that lead through a symbolic link or a
// file on disk or through another entry's file, a file in place of a folder
// on disk, entries inside the backup folder and two entries for the same
// file refuse the whole archive. Each file is written under a temporary name in
// its folder and renamed into place once complete; permission bits stored in
// the archive are kept without the group's and others' write bits. "Ok", or
// MakeError of "TMainForm.ExtractFiles" and "Не удается распаковать архив " +
// ZipName + ". " + the reason. Files already in place when a later one fails
// stay; with a Journal, every file written is recorded there (with a copy of
// the file it replaced) so that the caller can put the old files back.
[[nodiscard]] QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName,
                                   TUnpackJournal *Journal = nullptr);

// "Ok" when a file can be created (and removed again) in Folder, else the
// text naming the folder and the system's reason.
[[nodiscard]] QString CheckFolderWritable(const QString &Folder);

// What the stages show while they run. Each call lets the window paint
// (and process pending events) before the work goes on.
class TUpdateView {
public:
    virtual ~TUpdateView() = default;
    virtual void ShowStage(const QString &Text) = 0;
    virtual void ShowProgress(int Percent) = 0;
};

// The outcome of one run of the stages: on failure, Shown is the text for
// the error window and StageResult the failing stage's own result (for the
// trace); both are "Ok" on success.
struct TUpdateOutcome {
    QString Shown;
    QString StageResult;
    [[nodiscard]] bool Succeeded() const { return Shown == QStringLiteral("Ok"); }
};

// The update of one program. Nothing is ended before the archive, its
// entries and the program folder have been checked. When a stage fails after
// that, the files the unpacking replaced are put back and the processes that
// were ended are started again; the error text says so. Run it again after a
// failure to retry; the backup made by an earlier run of the same object is
// kept, never replaced by the partly updated file.
class TUpdateStages {
public:
    // ProgramDir: the folder that holds the program, its archive
    // "<Target>.zip" and the updater, whose own file name is OwnName.
    TUpdateStages(const QString &ProgramDir, const QString &Target, const QString &OwnName, TUpdateView &View);

    // An error raised by a stage or by the view fails the update with its
    // message, after the same putting back as a failing stage.
    [[nodiscard]] TUpdateOutcome Run();

    [[nodiscard]] QString TargetPath() const;
    [[nodiscard]] QString ArchivePath() const;
    [[nodiscard]] QString BackupPath() const;

private:
    [[nodiscard]] TUpdateOutcome RunStages();
    [[nodiscard]] QString MakeBackupFolder();
    [[nodiscard]] QString EndTarget();
    // The outcome of a stage that failed with Shown and StageResult after
    // the program was ended: the old files back, the program started again.
    [[nodiscard]] TUpdateOutcome Recover(const QString &Shown, const QString &StageResult);
    [[nodiscard]] QString BackUp();
    [[nodiscard]] QString MakeTargetExecutable();
    void OnCopying(qint64 Current, qint64 Total);

    QString FProgramDir;
    QString FTarget;
    QString FOwnName;
    TUpdateView &FView;
    bool FBackupMade = false;
    // The processes the last run ended and that were not started again.
    TProcessesID FEnded;
    TUnpackJournal FJournal;
};

} // namespace Updater
