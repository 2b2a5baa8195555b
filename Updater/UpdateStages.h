#pragma once
// The updater's work, without a window: the five stages that install a
// downloaded version of a program in the program folder (end the running
// program, back up its file, unpack the archive, set execute rights, start
// it again), and the safe unpacking of the archive.

#include "Lib/uProcess.h"
#include "Updater/UpdateGuards.h"
#include "Updater/UpdateJournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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
inline const QString StageUndoing = QStringLiteral("Отмена прерванного обновления");

// "Ok" when Target is a plain file name (not empty, no folder part, not "."
// or ".."), else the text that refuses it.
[[nodiscard]] QString CheckTarget(const QString &Target);

// The name under which an archive entry's file is written: when its file
// name is OwnName (the updater's own file name), the extension is replaced
// by ".new" (".new" is appended to a name without one), so the running
// updater is never overwritten.
[[nodiscard]] QString NameOnDisk(const QString &EntryPath, const QString &OwnName);

// Opens the archive ZipName and checks every entry as ExtractFiles does,
// writing nothing: "Ok", or the text ExtractFiles would fail with.
[[nodiscard]] QString CheckArchive(const QString &ZipName, const QString &OutputDir, const QString &OwnName,
                                   const QString &Target);

// Unpacks every entry of the archive ZipName into OutputDir. The entries are
// checked before anything is written: absolute names, ".." parts,
// backslashes, symbolic links, names that lead through a symbolic link or a
// file on disk or through another entry's file, a file in place of a folder
// on disk, entries inside the backup folder or for the updater's lock file,
// two entries for the same file, encrypted entries, compression methods that
// cannot be unpacked, names or paths too long for the file system (with the
// temporary ending) and files on disk that would be replaced but cannot be
// read refuse the whole archive. Each file is written under a temporary name
// in its folder and renamed into place once complete. Rights never depend on
// the umask or on the file replaced: stored rights are kept without the
// group's and others' write bits and without the set-user-ID, set-group-ID
// and sticky bits; a file without stored rights gets 0644 (0755 for Target
// and OwnName at the top), a folder 0755. "Ok", or MakeError of
// "TMainForm.ExtractFiles" and "Не удается распаковать архив " + ZipName +
// ". " + the reason. Files already in place when a later one fails stay; with
// a Journal, every step is recorded there first (with a copy of each file
// replaced) so that the caller can put the old files back.
[[nodiscard]] QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName,
                                   const QString &Target, TUnpackJournal *Journal = nullptr);

// "Ok" when a file can be created (and removed again) in Folder, else the
// text naming the folder (What says which it is) and the system's reason.
[[nodiscard]] QString CheckFolderWritable(const QString &Folder, const QString &What = QStringLiteral("папку программы"));

// Whether an unpacking keeps a replaced file as a second link to it (else
// as a copy, as on a file system without links); for tests only.
void SetHardLinksForTesting(bool Allowed);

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

// The update of one program. Only one update of a program folder runs at a
// time. Nothing is ended before the archive, its entries, the program folder
// and the backup folder have been checked. From the ending of the program
// until the folder is whole again (all new, or all old) and the program has
// been started, termination signals are held. When a stage fails after the
// ending, the files the unpacking replaced are put back and the processes
// that were ended are started again; the error text says so. Every step is
// recorded in UpdateBackups/ first, so that an update cut off by SIGKILL or a
// power cut is undone by the next one before it goes on. Run it again after
// a failure to retry; the backup made by an earlier run of the same object is
// kept, never replaced by the partly updated file.
class TUpdateStages {
public:
    // ProgramDir: the folder that holds the program, its archive
    // "<Target>.zip" and the updater, whose own file name is OwnName.
    TUpdateStages(const QString &ProgramDir, const QString &Target, const QString &OwnName, TUpdateView &View);

    // Takes the folder's update lock for the life of the object: "Ok", or
    // UpdateRunningText while another updater holds it.
    [[nodiscard]] QString Lock();
    // Undoes the update that a record in the backup folder shows was cut off
    // (or finishes it when the record says it stood), says so in the log and
    // through the view: "Ok" (also when there is none) or what stopped it;
    // the record then stays. Needs the lock.
    [[nodiscard]] QString FinishInterrupted();

    // Takes the lock and finishes an interrupted update first. An error
    // raised by a stage or by the view fails the update with its message,
    // after the same putting back as a failing stage.
    [[nodiscard]] TUpdateOutcome Run();

    [[nodiscard]] QString TargetPath() const;
    [[nodiscard]] QString ArchivePath() const;
    [[nodiscard]] QString BackupPath() const;
    [[nodiscard]] QString RecordPath() const;

private:
    [[nodiscard]] TUpdateOutcome RunStages();
    [[nodiscard]] QString MakeBackupFolder();
    // The backup folder can take the backup and the program can be read.
    [[nodiscard]] QString CheckBackup() const;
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
    TUpdateLock FLock;
    // Held from the ending of the program to the end of the run.
    std::unique_ptr<TSignalHold> FHold;
};

} // namespace Updater
