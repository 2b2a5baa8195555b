#include "Updater/UpdateStages.h"

#include "Lib/uFileCopyThread.h"
#include "Lib/uLogFiles.h"
#include "Lib/uProcess.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uStrings.h"
#include "Lib/uTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {

QString Join(const QString &Folder, const QString &Name) { return Folder + QLatin1Char('/') + Name; }

// One archive entry as it will be written.
struct TPlannedEntry {
    zip_uint64_t Index = 0;
    QString Name;                // as stored in the archive
    QString Path;                // absolute path on disk
    bool IsFolder = false;
    std::optional<mode_t> Mode;  // permission bits stored in the archive
};

struct TZipCloser {
    void operator()(zip_t *Archive) const { zip_discard(Archive); }
};
using TZipArchive = std::unique_ptr<zip_t, TZipCloser>;

QString OpenFailure(int Code)
{
    zip_error_t Error;
    zip_error_init_with_code(&Error, Code);
    const QString Text = QString::fromLocal8Bit(zip_error_strerror(&Error));
    zip_error_fini(&Error);
    return Text;
}

// Checks entry Index and works out where it goes: "Ok" and Entry, or the
// reason the archive is refused.
QString PlanEntry(zip_t *Archive, zip_uint64_t Index, const QString &OutputDir, const QString &OwnName,
                  std::optional<TPlannedEntry> &Entry)
{
    Entry.reset();
    const char *Raw = zip_get_name(Archive, Index, ZIP_FL_ENC_GUESS);
    if (Raw == nullptr)
        return QString::fromLocal8Bit(zip_strerror(Archive));
    const QString Name = QString::fromUtf8(Raw);
    const QString Quoted = QLatin1Char('"') + Name + QLatin1Char('"');
    if (Name.isEmpty())
        return QStringLiteral("Entry %1 has no name").arg(Index);
    if (Name.startsWith(QLatin1Char('/')))
        return QStringLiteral("Entry %1 has an absolute name").arg(Quoted);
    if (Name.contains(QLatin1Char('\\')))
        return QStringLiteral("Entry %1 contains a backslash").arg(Quoted);

    TPlannedEntry Planned;
    Planned.Index = Index;
    Planned.Name = Name;
    zip_uint8_t OpSys = 0;
    zip_uint32_t Attributes = 0;
    if (zip_file_get_external_attributes(Archive, Index, 0, &OpSys, &Attributes) == 0 && OpSys == ZIP_OPSYS_UNIX) {
        const mode_t StoredMode = mode_t(Attributes >> 16);
        if (S_ISLNK(StoredMode))
            return QStringLiteral("Entry %1 is a symbolic link").arg(Quoted);
        // No file of an update may be writable by the group or by others.
        if ((StoredMode & 0777) != 0)
            Planned.Mode = StoredMode & 0755;
        Planned.IsFolder = S_ISDIR(StoredMode);
    }
    Planned.IsFolder = Planned.IsFolder || Name.endsWith(QLatin1Char('/'));

    QStringList Parts;
    for (const QString &Part : Name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (Part == QStringLiteral(".."))
            return QStringLiteral("Entry %1 leads out of the folder").arg(Quoted);
        if (Part != QStringLiteral("."))
            Parts.append(Part);
    }
    if (Parts.isEmpty())
        return Ok; // the output folder itself
    // The backup just made must survive the archive.
    if (Parts.first() == UpdateBackupsDir && (Parts.size() > 1 || !Planned.IsFolder))
        return QStringLiteral("Entry %1 lies in the backup folder %2").arg(Quoted, UpdateBackupsDir);
    if (!Planned.IsFolder)
        Parts.last() = NameOnDisk(Parts.last(), OwnName);

    // Every folder on the way must be a real folder (or not exist yet): a
    // symbolic link there would carry the file out of the output folder.
    // A file there would stop the folder being made, and a folder where the
    // file goes would stop it being put in place.
    QString Path = OutputDir;
    for (qsizetype I = 0; I < Parts.size(); ++I) {
        Path = Join(Path, Parts[I]);
        const bool OnTheWay = I + 1 < Parts.size() || Planned.IsFolder;
        const QFileInfo OnDisk(Path);
        if (OnTheWay && OnDisk.isSymLink())
            return QStringLiteral("Entry %1 leads through the symbolic link %2").arg(Quoted, Path);
        if (OnTheWay && OnDisk.exists() && !OnDisk.isDir())
            return QStringLiteral("Entry %1 lies under the file %2").arg(Quoted, Path);
        if (!OnTheWay && OnDisk.isDir() && !OnDisk.isSymLink())
            return QStringLiteral("Entry %1 would replace the folder %2").arg(Quoted, Path);
    }
    Planned.Path = Path;
    Entry = Planned;
    return Ok;
}

mode_t DefaultFileMode()
{
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

// The mode of a new file at Path: the stored one, else that of the file it
// replaces, else the default for new files.
mode_t FileMode(const TPlannedEntry &Entry)
{
    if (Entry.Mode)
        return *Entry.Mode;
    struct stat Existing {};
    if (::lstat(QFile::encodeName(Entry.Path).constData(), &Existing) == 0 && S_ISREG(Existing.st_mode))
        return Existing.st_mode & 07777;
    return DefaultFileMode();
}

// Creates a new empty file beside Path under a name of its own; its
// descriptor (and name in TempPath), or -1 with the reason in Error.
int CreateTempFile(const QString &Path, QString &TempPath, QString &Error)
{
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        TempPath = Path + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int Fd = ::open(QFile::encodeName(TempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd >= 0)
            return Fd;
        const int Code = errno;
        if (Code != EEXIST) {
            Error = QStringLiteral("Cannot create file %1: %2").arg(TempPath, ErrnoText(Code));
            return -1;
        }
    }
    Error = QStringLiteral("Cannot create a temporary file beside %1").arg(Path);
    return -1;
}

bool WriteAll(int Fd, const char *Data, qint64 Size)
{
    while (Size > 0) {
        const ssize_t Written = ::write(Fd, Data, size_t(Size));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return false;
        Data += Written;
        Size -= Written;
    }
    return true;
}

// Keeps the file at Path under a new name beside it (a second link to it,
// else a copy): "Ok" and the name in Saved, or the reason.
QString KeepOldFile(const QString &Path, QString &Saved)
{
    const QByteArray From = QFile::encodeName(Path);
    int Error = 0;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        Saved = Path + QStringLiteral(".%1.old").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (::link(From.constData(), QFile::encodeName(Saved).constData()) == 0)
            return Ok;
        Error = errno;
        if (Error != EEXIST)
            break;
    }
    // A file system without links: a copy does as well.
    if (Error != EEXIST && QFileInfo(Path).isFile() && !QFileInfo::exists(Saved) && QFile::copy(Path, Saved))
        return Ok;
    return QStringLiteral("Cannot keep a copy of %1: %2").arg(Path, ErrnoText(Error));
}

// Makes Folder and every missing folder above it, one level at a time, the
// new ones recorded in Journal: "Ok", or the folder that could not be made
// and the system's reason.
QString MakeFolders(const QString &Folder, TUnpackJournal *Journal)
{
    QStringList Missing;
    for (QString Level = QDir::cleanPath(Folder); !QFileInfo(Level).isDir();) {
        Missing.prepend(Level);
        const QString Parent = QFileInfo(Level).path();
        if (Parent == Level)
            break;
        Level = Parent;
    }
    for (const QString &Level : std::as_const(Missing)) {
        if (::mkdir(QFile::encodeName(Level).constData(), 0777) != 0) {
            const int Error = errno;
            if (Error == EEXIST && QFileInfo(Level).isDir())
                continue;
            return QStringLiteral("Cannot create folder %1: %2").arg(Level, ErrnoText(Error));
        }
        if (Journal)
            Journal->AddFolder(Level);
    }
    return Ok;
}

// Writes the file of Entry: its data goes to a temporary file beside it,
// which replaces the old file only when complete. With a Journal the old
// file is kept and the replacement recorded. "Ok" or the reason.
QString WriteEntry(zip_t *Archive, const TPlannedEntry &Entry, TUnpackJournal *Journal)
{
    const QString Made = MakeFolders(QFileInfo(Entry.Path).path(), Journal);
    if (!IsOk(Made))
        return Made;

    zip_file_t *Source = zip_fopen_index(Archive, Entry.Index, 0);
    if (Source == nullptr)
        return QString::fromLocal8Bit(zip_strerror(Archive));
    QString TempPath;
    QString Error;
    const int Fd = CreateTempFile(Entry.Path, TempPath, Error);
    if (Fd < 0) {
        zip_fclose(Source);
        return Error;
    }

    QByteArray Buffer(1 << 16, Qt::Uninitialized);
    while (Error.isEmpty()) {
        const zip_int64_t Read = zip_fread(Source, Buffer.data(), zip_uint64_t(Buffer.size()));
        if (Read < 0)
            Error = QStringLiteral("Cannot read %1 from the archive: %2")
                        .arg(QFileInfo(Entry.Path).fileName(), QString::fromLocal8Bit(zip_file_strerror(Source)));
        else if (Read == 0)
            break;
        else if (!WriteAll(Fd, Buffer.constData(), Read))
            Error = QStringLiteral("Cannot write %1: %2").arg(TempPath, ErrnoText(errno));
    }
    zip_fclose(Source);
    if (Error.isEmpty() && ::fchmod(Fd, FileMode(Entry)) != 0)
        Error = QStringLiteral("Cannot set the rights of %1: %2").arg(TempPath, ErrnoText(errno));
    if (::close(Fd) != 0 && Error.isEmpty())
        Error = QStringLiteral("Cannot write %1: %2").arg(TempPath, ErrnoText(errno));
    QString Saved;
    struct stat Existing {};
    if (Error.isEmpty() && Journal && ::lstat(QFile::encodeName(Entry.Path).constData(), &Existing) == 0) {
        const QString Kept = KeepOldFile(Entry.Path, Saved);
        if (!IsOk(Kept))
            Error = Kept;
    }
    if (Error.isEmpty() &&
        std::rename(QFile::encodeName(TempPath).constData(), QFile::encodeName(Entry.Path).constData()) != 0)
        Error = QStringLiteral("Cannot replace %1: %2").arg(Entry.Path, ErrnoText(errno));
    if (!Error.isEmpty()) {
        ::unlink(QFile::encodeName(TempPath).constData());
        if (!Saved.isEmpty())
            ::unlink(QFile::encodeName(Saved).constData());
        return Error;
    }
    if (Journal)
        Journal->Add(Entry.Path, Saved);
    return Ok;
}

// Opens the archive ZipName and plans every entry into OutputDir: "Ok",
// or the reason the archive is refused.
QString OpenAndPlan(const QString &ZipName, const QString &OutputDir, const QString &OwnName, TZipArchive &Archive,
                    QList<TPlannedEntry> &Plan)
{
    int Code = 0;
    Archive.reset(zip_open(QFile::encodeName(ZipName).constData(), ZIP_RDONLY, &Code));
    if (!Archive)
        return OpenFailure(Code);
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    if (Count < 0)
        return QString::fromLocal8Bit(zip_strerror(Archive.get()));

    QHash<QString, QString> NameOfPath;
    QHash<QString, QString> NameOfFile;
    for (zip_uint64_t Index = 0; Index < zip_uint64_t(Count); ++Index) {
        std::optional<TPlannedEntry> Entry;
        const QString Result = PlanEntry(Archive.get(), Index, OutputDir, OwnName, Entry);
        if (!IsOk(Result))
            return Result;
        if (!Entry)
            continue;
        // Two entries for one file: which of them would be installed is
        // anybody's guess.
        const auto Earlier = NameOfPath.constFind(Entry->Path);
        if (Earlier != NameOfPath.cend()) {
            const QString Quoted = QLatin1Char('"') + Entry->Name + QLatin1Char('"');
            if (*Earlier == Entry->Name)
                return QStringLiteral("Entry %1 occurs twice").arg(Quoted);
            return QStringLiteral("Entry %1 names the same file as entry \"%2\"").arg(Quoted, *Earlier);
        }
        NameOfPath.insert(Entry->Path, Entry->Name);
        if (!Entry->IsFolder)
            NameOfFile.insert(Entry->Path, Entry->Name);
        Plan.append(*Entry);
    }
    // A file of the archive where another entry needs a folder.
    for (const TPlannedEntry &Entry : std::as_const(Plan)) {
        QString Above = Entry.Path;
        for (qsizetype Slash = Above.lastIndexOf(QLatin1Char('/')); Slash > OutputDir.size();
             Slash = Above.lastIndexOf(QLatin1Char('/'))) {
            Above.truncate(Slash);
            const auto File = NameOfFile.constFind(Above);
            if (File != NameOfFile.cend())
                return QStringLiteral("Entry \"%1\" lies under the file \"%2\"").arg(Entry.Name, *File);
        }
    }
    return Ok;
}

QString Unpack(const QString &ZipName, const QString &OutputDir, const QString &OwnName, TUnpackJournal *Journal)
{
    TZipArchive Archive;
    QList<TPlannedEntry> Plan;
    const QString Planned = OpenAndPlan(ZipName, OutputDir, OwnName, Archive, Plan);
    if (!IsOk(Planned))
        return Planned;
    for (const TPlannedEntry &Entry : Plan) {
        const QString Result = Entry.IsFolder ? MakeFolders(Entry.Path, Journal) : WriteEntry(Archive.get(), Entry, Journal);
        if (!IsOk(Result))
            return Result;
    }
    return Ok;
}

// Runs Work, an unpacking step on ZipName, and wraps its failure in the
// unpacking's error text.
template <typename TWork>
QString UnpackingResult(const QString &ZipName, TWork Work)
{
    QString Result;
    try {
        Result = Work();
    } catch (const std::exception &E) {
        Result = QString::fromLocal8Bit(E.what());
    }
    if (IsOk(Result))
        return Ok;
    return MakeError(ExtractTraceName, QStringLiteral("Не удается распаковать архив ") + ZipName + QStringLiteral(". ") + Result);
}

} // namespace

QString CheckTarget(const QString &Target)
{
    if (Target.isEmpty())
        return QStringLiteral("Не указана программа для обновления");
    if (Target.contains(QLatin1Char('/')) || Target == QStringLiteral(".") || Target == QStringLiteral(".."))
        return QStringLiteral("Неверное имя программы для обновления: ") + Target +
               QStringLiteral(" (нужно имя файла без папки)");
    return Ok;
}

QString NameOnDisk(const QString &EntryPath, const QString &OwnName)
{
    const qsizetype Slash = EntryPath.lastIndexOf(QLatin1Char('/'));
    const QString Folder = EntryPath.left(Slash + 1);
    const QString FileName = EntryPath.mid(Slash + 1);
    if (FileName != OwnName)
        return EntryPath;
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    return Folder + (Dot > 0 ? FileName.left(Dot) : FileName) + QStringLiteral(".new");
}

QString CheckArchive(const QString &ZipName, const QString &OutputDir, const QString &OwnName)
{
    return UnpackingResult(ZipName, [&] {
        TZipArchive Archive;
        QList<TPlannedEntry> Plan;
        return OpenAndPlan(ZipName, OutputDir, OwnName, Archive, Plan);
    });
}

QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName, TUnpackJournal *Journal)
{
    return UnpackingResult(ZipName, [&] { return Unpack(ZipName, OutputDir, OwnName, Journal); });
}

QString CheckFolderWritable(const QString &Folder)
{
    QByteArray Template = QFile::encodeName(Join(Folder, QStringLiteral(".UpdateCheck.XXXXXX")));
    const int Fd = ::mkstemp(Template.data());
    if (Fd < 0) {
        const int Error = errno;
        return QStringLiteral("Не удается записать в папку программы ") + Folder + QStringLiteral(": ") + ErrnoText(Error);
    }
    ::close(Fd);
    if (::unlink(Template.constData()) != 0) {
        const int Error = errno;
        return QStringLiteral("Не удается удалить файл ") + QFile::decodeName(Template) + QStringLiteral(": ") + ErrnoText(Error);
    }
    return Ok;
}

QString TUnpackJournal::Restore()
{
    QStringList Failures;
    for (auto It = FFiles.crbegin(); It != FFiles.crend(); ++It) {
        const QByteArray Path = QFile::encodeName(It->Path);
        const bool Done = It->Saved.isEmpty() ? ::unlink(Path.constData()) == 0 || errno == ENOENT
                                              : std::rename(QFile::encodeName(It->Saved).constData(), Path.constData()) == 0;
        const int Error = errno;
        if (!Done)
            Failures.append(It->Path + QStringLiteral(": ") + ErrnoText(Error));
    }
    for (auto It = FFolders.crbegin(); It != FFolders.crend(); ++It) {
        if (::rmdir(QFile::encodeName(*It).constData()) == 0)
            continue;
        const int Error = errno;
        if (Error != ENOTEMPTY && Error != EEXIST && Error != ENOENT)
            Failures.append(*It + QStringLiteral(": ") + ErrnoText(Error));
    }
    FFiles.clear();
    FFolders.clear();
    return Failures.isEmpty() ? Ok : Failures.join(QStringLiteral("; "));
}

void TUnpackJournal::Discard()
{
    for (const TReplaced &File : std::as_const(FFiles))
        if (!File.Saved.isEmpty())
            ::unlink(QFile::encodeName(File.Saved).constData());
    FFiles.clear();
    FFolders.clear();
}

TUpdateStages::TUpdateStages(const QString &ProgramDir, const QString &Target, const QString &OwnName, TUpdateView &View)
    : FProgramDir(ProgramDir), FTarget(Target), FOwnName(OwnName), FView(View)
{
}

QString TUpdateStages::TargetPath() const { return Join(FProgramDir, FTarget); }
QString TUpdateStages::ArchivePath() const { return Join(FProgramDir, FTarget + QStringLiteral(".zip")); }
QString TUpdateStages::BackupPath() const { return Join(Join(FProgramDir, UpdateBackupsDir), FTarget); }

TUpdateOutcome TUpdateStages::Run()
{
    try {
        return RunStages();
    } catch (const std::exception &E) {
        const QString Text = QString::fromLocal8Bit(E.what());
        return Recover(Text, Text);
    }
}

TUpdateOutcome TUpdateStages::RunStages()
{
    FEnded.clear();
    QString Result = CheckTarget(FTarget);
    if (!IsOk(Result))
        return {Result, Result};

    FView.ShowStage(StageClosing);
    // Everything that can be known to fail is checked while the program
    // still runs.
    Result = CheckArchive(ArchivePath(), FProgramDir, FOwnName);
    if (IsOk(Result))
        Result = CheckFolderWritable(FProgramDir);
    if (!IsOk(Result))
        return {MakeError(UpdateTraceName, Result), Result};
    Result = MakeBackupFolder();
    if (!IsOk(Result))
        return {Result, Result};
    Result = EndTarget();
    if (!IsOk(Result))
        return Recover(Result, Result);

    FView.ShowStage(StageBackup);
    Result = BackUp();
    if (!IsOk(Result))
        return Recover(Result, Result);

    FView.ShowStage(StageUnpacking);
    Result = ExtractFiles(ArchivePath(), FProgramDir, FOwnName, &FJournal);
    if (!IsOk(Result))
        return Recover(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageRights);
    Result = MakeTargetExecutable();
    if (!IsOk(Result))
        return Recover(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageStarting);
    Result = ExecuteAsync(TargetPath(), {});
    if (!IsOk(Result))
        return Recover(Result, Result);
    FJournal.Discard();
    return {Ok, Ok};
}

QString TUpdateStages::MakeBackupFolder()
{
    const QString Backups = Join(FProgramDir, UpdateBackupsDir);
    if (!QFileInfo(Backups).isDir())
        return ThreadSafeMkdir(Backups);
    return Ok;
}

QString TUpdateStages::EndTarget()
{
    WriteToLog(1, UpdateTraceName + QStringLiteral("WaitForProcessTerminate(") + FTarget + QLatin1Char(')'));
    return TerminateProgramProcesses(TargetPath(), TargetEndTimeout, &FEnded);
}

TUpdateOutcome TUpdateStages::Recover(const QString &Shown, const QString &StageResult)
{
    QStringList Notes;
    if (!FJournal.IsEmpty()) {
        const QString Restored = FJournal.Restore();
        Notes.append(IsOk(Restored) ? QStringLiteral("Прежние файлы восстановлены.")
                                    : QStringLiteral("Не удалось восстановить прежние файлы: ") + Restored);
    }
    if (!FEnded.isEmpty()) {
        FEnded.clear();
        const QString Started = ExecuteAsync(TargetPath(), {});
        Notes.append(IsOk(Started) ? QStringLiteral("Программа ") + FTarget + QStringLiteral(" запущена снова.")
                                   : QStringLiteral("Не удалось снова запустить программу ") + FTarget + QStringLiteral(": ") + Started);
    }
    if (Notes.isEmpty())
        return {Shown, StageResult};
    return {Shown + QLatin1Char('\n') + Notes.join(QLatin1Char(' ')), StageResult};
}

QString TUpdateStages::BackUp()
{
    // The first backup of this run holds the program as it was; a retry
    // after a failed unpacking would only copy the partly updated file over it.
    if (FBackupMade || !QFileInfo(TargetPath()).isFile())
        return Ok;
    const QString Result =
        CopyFileWithProgress(TargetPath(), BackupPath(), [this](qint64 Current, qint64 Total) { OnCopying(Current, Total); });
    FBackupMade = IsOk(Result);
    return Result;
}

void TUpdateStages::OnCopying(qint64 Current, qint64 Total)
{
    const int Percent = Total > 0 ? int((Current * 200 + Total) / (Total * 2)) : 100;
    FView.ShowProgress(Percent);
}

QString TUpdateStages::MakeTargetExecutable()
{
    QString Result = MakeExecutable(TargetPath());
    const QString WindowsExe = TargetPath() + QStringLiteral(".exe");
    if (IsOk(Result) && QFileInfo::exists(WindowsExe))
        Result = MakeExecutable(WindowsExe);
    return Result;
}

} // namespace Updater
