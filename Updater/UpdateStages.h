#pragma once
// The updater's work, without a window: the five stages that install a
// downloaded version of a program in the program folder (end the running
// program, back up its file, unpack the archive, set execute rights, start
// it again), and the safe unpacking of the archive.

#include <QString>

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

// Unpacks every entry of the archive ZipName into OutputDir. The entries are
// checked before anything is written: absolute names, ".." parts,
// backslashes, symbolic links and names that lead through a symbolic link
// on disk refuse the whole archive. Each file is written under a temporary
// name in its folder and renamed into place once complete; permission bits
// stored in the archive are kept. "Ok", or MakeError of "TMainForm.ExtractFiles"
// and "Не удается распаковать архив " + ZipName + ". " + the reason. Files
// already in place when a later one fails stay.
[[nodiscard]] QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName);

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

// The update of one program. Run it again after a failure to retry; the
// backup made by an earlier run of the same object is kept, never replaced
// by the partly updated file.
class TUpdateStages {
public:
    // ProgramDir: the folder that holds the program, its archive
    // "<Target>.zip" and the updater, whose own file name is OwnName.
    TUpdateStages(const QString &ProgramDir, const QString &Target, const QString &OwnName, TUpdateView &View);

    [[nodiscard]] TUpdateOutcome Run();

    [[nodiscard]] QString TargetPath() const;
    [[nodiscard]] QString ArchivePath() const;
    [[nodiscard]] QString BackupPath() const;

private:
    [[nodiscard]] QString EndTarget();
    [[nodiscard]] QString BackUp();
    [[nodiscard]] QString MakeTargetExecutable();
    void OnCopying(qint64 Current, qint64 Total);

    QString FProgramDir;
    QString FTarget;
    QString FOwnName;
    TUpdateView &FView;
    bool FBackupMade = false;
};

} // namespace Updater
