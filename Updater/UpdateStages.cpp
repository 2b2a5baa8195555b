#include "Updater/UpdateStages.h"

#include "Lib/uFileCopyThread.h"
#include "Lib/uLogFiles.h"
#include "Lib/uProcess.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {

QString ErrnoText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

QString Join(const QString &Folder, const QString &Name) { return Folder + QLatin1Char('/') + Name; }

// One archive entry as it will be written.
struct TPlannedEntry {
    zip_uint64_t Index = 0;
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
    zip_uint8_t OpSys = 0;
    zip_uint32_t Attributes = 0;
    if (zip_file_get_external_attributes(Archive, Index, 0, &OpSys, &Attributes) == 0 && OpSys == ZIP_OPSYS_UNIX) {
        const mode_t StoredMode = mode_t(Attributes >> 16);
        if (S_ISLNK(StoredMode))
            return QStringLiteral("Entry %1 is a symbolic link").arg(Quoted);
        if ((StoredMode & 0777) != 0)
            Planned.Mode = StoredMode & 0777;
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
    if (!Planned.IsFolder)
        Parts.last() = NameOnDisk(Parts.last(), OwnName);

    // Every folder on the way must be a real folder (or not exist yet): a
    // symbolic link there would carry the file out of the output folder.
    QString Path = OutputDir;
    for (qsizetype I = 0; I < Parts.size(); ++I) {
        Path = Join(Path, Parts[I]);
        const bool OnTheWay = I + 1 < Parts.size() || Planned.IsFolder;
        if (OnTheWay && QFileInfo(Path).isSymLink())
            return QStringLiteral("Entry %1 leads through the symbolic link %2").arg(Quoted, Path);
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

// Writes the file of Entry: its data goes to a temporary file beside it,
// which replaces the old file only when complete. "Ok" or the reason.
QString WriteEntry(zip_t *Archive, const TPlannedEntry &Entry)
{
    const QString Folder = QFileInfo(Entry.Path).path();
    if (!QDir().mkpath(Folder))
        return QStringLiteral("Cannot create folder %1").arg(Folder);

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
    if (Error.isEmpty() &&
        std::rename(QFile::encodeName(TempPath).constData(), QFile::encodeName(Entry.Path).constData()) != 0)
        Error = QStringLiteral("Cannot replace %1: %2").arg(Entry.Path, ErrnoText(errno));
    if (!Error.isEmpty())
        ::unlink(QFile::encodeName(TempPath).constData());
    return Error.isEmpty() ? Ok : Error;
}

QString Unpack(const QString &ZipName, const QString &OutputDir, const QString &OwnName)
{
    int Code = 0;
    const TZipArchive Archive(zip_open(QFile::encodeName(ZipName).constData(), ZIP_RDONLY, &Code));
    if (!Archive)
        return OpenFailure(Code);
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    if (Count < 0)
        return QString::fromLocal8Bit(zip_strerror(Archive.get()));

    QList<TPlannedEntry> Plan;
    for (zip_uint64_t Index = 0; Index < zip_uint64_t(Count); ++Index) {
        std::optional<TPlannedEntry> Entry;
        const QString Result = PlanEntry(Archive.get(), Index, OutputDir, OwnName, Entry);
        if (!IsOk(Result))
            return Result;
        if (Entry)
            Plan.append(*Entry);
    }
    for (const TPlannedEntry &Entry : Plan) {
        if (Entry.IsFolder) {
            if (!QDir().mkpath(Entry.Path))
                return QStringLiteral("Cannot create folder %1").arg(Entry.Path);
            continue;
        }
        const QString Result = WriteEntry(Archive.get(), Entry);
        if (!IsOk(Result))
            return Result;
    }
    return Ok;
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

QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName)
{
    QString Result;
    try {
        Result = Unpack(ZipName, OutputDir, OwnName);
    } catch (const std::exception &E) {
        Result = QString::fromLocal8Bit(E.what());
    }
    if (IsOk(Result))
        return Ok;
    return MakeError(ExtractTraceName, QStringLiteral("Не удается распаковать архив ") + ZipName + QStringLiteral(". ") + Result);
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
    const auto Failed = [](const QString &Shown, const QString &StageResult) { return TUpdateOutcome{Shown, StageResult}; };

    QString Result = CheckTarget(FTarget);
    if (!IsOk(Result))
        return Failed(Result, Result);

    FView.ShowStage(StageClosing);
    Result = EndTarget();
    if (!IsOk(Result))
        return Failed(Result, Result);

    FView.ShowStage(StageBackup);
    Result = BackUp();
    if (!IsOk(Result))
        return Failed(Result, Result);

    FView.ShowStage(StageUnpacking);
    Result = ExtractFiles(ArchivePath(), FProgramDir, FOwnName);
    if (!IsOk(Result))
        return Failed(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageRights);
    Result = MakeTargetExecutable();
    if (!IsOk(Result))
        return Failed(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageStarting);
    Result = ExecuteAsync(TargetPath(), {});
    if (!IsOk(Result))
        return Failed(Result, Result);
    return {Ok, Ok};
}

QString TUpdateStages::EndTarget()
{
    WriteToLog(1, UpdateTraceName + QStringLiteral("WaitForProcessTerminate(") + FTarget + QLatin1Char(')'));
    const QString Result = TerminateProgramProcesses(TargetPath(), TargetEndTimeout);
    if (!IsOk(Result))
        return Result;
    const QString Backups = Join(FProgramDir, UpdateBackupsDir);
    if (!QFileInfo(Backups).isDir())
        return ThreadSafeMkdir(Backups);
    return Ok;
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
