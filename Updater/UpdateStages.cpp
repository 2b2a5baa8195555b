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
#include <QSet>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <zip.h>

#include <climits>
#include <cstdint>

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
    mode_t Mode = 0;             // the rights it gets
    qint64 Size = 0;             // of its data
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

// What every entry's plan needs to know.
struct TPlanContext {
    QString OutputDir;
    QString OwnName;
    QString Target;
    qint64 NameMax = 255; // bytes of a file name in OutputDir
};

// The endings of the temporary names beside a file; ".part" is the longer.
const QString TemporaryEnding = QStringLiteral(".part");
const QString KeptEnding = QStringLiteral(".old");
// A name beside a file: its name, a point, 8 hexadecimal digits, the ending.
constexpr qint64 TemporaryExtra = 1 + 8 + 5;

// The rights no file or folder of an update gets beyond: nobody but the
// owner may change it, and no set-user-ID, set-group-ID or sticky bit.
constexpr mode_t RightsMask = 0755;
constexpr mode_t FileDefault = 0644;
constexpr mode_t ProgramDefault = 0755;
constexpr mode_t FolderDefault = 0755;

// A name beside Path that nothing has: Path, a point, 8 hexadecimal digits
// and Ending.
QString FreeName(const QString &Path, const QString &Ending)
{
    QString Name;
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        Name = Path + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) + Ending;
        struct stat Existing {};
        if (::lstat(QFile::encodeName(Name).constData(), &Existing) != 0 && errno == ENOENT)
            break;
    }
    return Name;
}

// Checks what libzip reports of entry Index's data; its size in Size.
QString CheckStoredData(zip_t *Archive, zip_uint64_t Index, const QString &Quoted, qint64 &Size)
{
    zip_stat_t Stat;
    zip_stat_init(&Stat);
    if (zip_stat_index(Archive, Index, 0, &Stat) != 0)
        return QString::fromLocal8Bit(zip_strerror(Archive));
    if ((Stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && Stat.encryption_method != ZIP_EM_NONE)
        return QStringLiteral("Entry %1 is encrypted").arg(Quoted);
    if ((Stat.valid & ZIP_STAT_COMP_METHOD) != 0 && zip_compression_method_supported(Stat.comp_method, 0) == 0)
        return QStringLiteral("Entry %1 is compressed by method %2, which cannot be unpacked").arg(Quoted).arg(Stat.comp_method);
    Size = (Stat.valid & ZIP_STAT_SIZE) != 0 ? qint64(qMin<zip_uint64_t>(Stat.size, quint64(INT64_MAX))) : 0;
    return Ok;
}

// Checks that the names on the way to Path (relative parts Parts below the
// output folder) and Path itself fit the file system, with the temporary
// ending when the entry is a file.
QString CheckLengths(const TPlanContext &Context, const QStringList &Parts, const QString &Path, bool IsFolder,
                     const QString &Quoted)
{
    for (qsizetype I = 0; I < Parts.size(); ++I) {
        const qint64 Extra = I + 1 == Parts.size() && !IsFolder ? TemporaryExtra : 0;
        const qint64 Bytes = QFile::encodeName(Parts[I]).size() + Extra;
        if (Bytes > Context.NameMax)
            return QStringLiteral("Entry %1 is too long for the file system: the name \"%2\" takes %3 bytes with the "
                                  "temporary ending, at most %4 are allowed")
                .arg(Quoted, Parts[I])
                .arg(Bytes)
                .arg(Context.NameMax);
    }
    const qint64 PathBytes = QFile::encodeName(Path).size() + (IsFolder ? 0 : TemporaryExtra);
    if (PathBytes >= PATH_MAX)
        return QStringLiteral("Entry %1 gives a path of %2 bytes with the temporary ending, at most %3 are allowed")
            .arg(Quoted)
            .arg(PathBytes)
            .arg(PATH_MAX - 1);
    return Ok;
}

// Checks entry Index and works out where it goes: "Ok" and Entry, or the
// reason the archive is refused.
QString PlanEntry(zip_t *Archive, zip_uint64_t Index, const TPlanContext &Context, std::optional<TPlannedEntry> &Entry)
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
    std::optional<mode_t> StoredRights;
    zip_uint8_t OpSys = 0;
    zip_uint32_t Attributes = 0;
    if (zip_file_get_external_attributes(Archive, Index, 0, &OpSys, &Attributes) == 0 && OpSys == ZIP_OPSYS_UNIX) {
        const mode_t StoredMode = mode_t(Attributes >> 16);
        if (S_ISLNK(StoredMode))
            return QStringLiteral("Entry %1 is a symbolic link").arg(Quoted);
        if ((StoredMode & 0777) != 0)
            StoredRights = StoredMode & RightsMask;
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
    // The backup just made and the record of the update must survive the archive.
    if (Parts.first() == UpdateBackupsDir && (Parts.size() > 1 || !Planned.IsFolder))
        return QStringLiteral("Entry %1 lies in the backup folder %2").arg(Quoted, UpdateBackupsDir);
    if (Parts.size() == 1 && Parts.first() == UpdateLockName)
        return QStringLiteral("Entry %1 would replace the lock file of the updater").arg(Quoted);
    if (!Planned.IsFolder) {
        const mode_t Default = Parts.size() == 1 && (Parts.first() == Context.Target || Parts.first() == Context.OwnName)
                                   ? ProgramDefault
                                   : FileDefault;
        Planned.Mode = StoredRights.value_or(Default);
        Parts.last() = NameOnDisk(Parts.last(), Context.OwnName);
    } else {
        Planned.Mode = StoredRights.value_or(FolderDefault);
    }
    if (!Planned.IsFolder) {
        const QString Stored = CheckStoredData(Archive, Index, Quoted, Planned.Size);
        if (!IsOk(Stored))
            return Stored;
    }

    // Every folder on the way must be a real folder (or not exist yet): a
    // symbolic link there would carry the file out of the output folder.
    // A file there would stop the folder being made, and a folder where the
    // file goes would stop it being put in place.
    QString Path = Context.OutputDir;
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
    const QString Lengths = CheckLengths(Context, Parts, Path, Planned.IsFolder, Quoted);
    if (!IsOk(Lengths))
        return Lengths;
    // A file replaced is kept for putting back, which may need a copy of it.
    struct stat Existing {};
    if (!Planned.IsFolder && ::lstat(QFile::encodeName(Path).constData(), &Existing) == 0 && S_ISREG(Existing.st_mode)) {
        const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            return QStringLiteral("Entry %1 would replace %2, which cannot be read: %3").arg(Quoted, Path, ErrnoText(errno));
        ::close(Fd);
    }
    Planned.Path = Path;
    Entry = Planned;
    return Ok;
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

bool HardLinks = true;

// Copies the file Path to Saved with its owner and rights, where the system
// allows: the copy is written under a temporary name (recorded in Journal)
// and flushed before it takes the name Saved. "Ok" or the reason.
QString CopyOldFile(const QString &Path, const QString &Saved, TUnpackJournal &Journal)
{
    const QByteArray From = QFile::encodeName(Path);
    const QString Temp = FreeName(Path, TemporaryEnding);
    QString Error = Journal.AddTemporary(Temp);
    if (IsOk(Error))
        Error = Journal.Flush();
    if (!IsOk(Error))
        return Error;
    Error.clear();
    const int Source = ::open(From.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat Old {};
    if (Source < 0 || ::fstat(Source, &Old) != 0 || !S_ISREG(Old.st_mode)) {
        const int Code = Source < 0 ? errno : EINVAL;
        if (Source >= 0)
            ::close(Source);
        return ErrnoText(Code);
    }
    const QByteArray To = QFile::encodeName(Temp);
    const int Copy = ::open(To.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Copy < 0) {
        const int Code = errno;
        ::close(Source);
        return ErrnoText(Code);
    }
    QByteArray Buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t Read = ::read(Source, Buffer.data(), size_t(Buffer.size()));
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read < 0 || (Read > 0 && !WriteAll(Copy, Buffer.constData(), Read))) {
            Error = ErrnoText(errno);
            break;
        }
        if (Read == 0)
            break;
    }
    // The owner first: a change of owner clears the set-user-ID bit.
    (void)::fchown(Copy, Old.st_uid, Old.st_gid);
    (void)::fchmod(Copy, Old.st_mode & 07777);
    if (Error.isEmpty() && ::fdatasync(Copy) != 0)
        Error = ErrnoText(errno);
    ::close(Source);
    if (::close(Copy) != 0 && Error.isEmpty())
        Error = ErrnoText(errno);
    if (Error.isEmpty() && std::rename(To.constData(), QFile::encodeName(Saved).constData()) != 0)
        Error = ErrnoText(errno);
    if (!Error.isEmpty()) {
        ::unlink(To.constData());
        return Error;
    }
    return Ok;
}

// Keeps the file at Path as Saved (a second link to it, else a copy): "Ok"
// or the reason.
QString KeepOldFile(const QString &Path, const QString &Saved, TUnpackJournal &Journal)
{
    if (HardLinks && ::link(QFile::encodeName(Path).constData(), QFile::encodeName(Saved).constData()) == 0)
        return Ok;
    const int Error = HardLinks ? errno : EPERM;
    // A file system without links, or links refused: a copy does as well.
    const QString Copied = Error == EEXIST ? ErrnoText(Error) : CopyOldFile(Path, Saved, Journal);
    if (IsOk(Copied))
        return Ok;
    return QStringLiteral("Cannot keep a copy of %1: %2").arg(Path, Copied);
}

// The levels of Folder that are not folders on disk and not in Known,
// the outermost first.
QStringList MissingFolders(const QString &Folder, const QSet<QString> &Known)
{
    QStringList Missing;
    for (QString Level = QDir::cleanPath(Folder); !Known.contains(Level) && !QFileInfo(Level).isDir();) {
        Missing.prepend(Level);
        const QString Parent = QFileInfo(Level).path();
        if (Parent == Level)
            break;
        Level = Parent;
    }
    return Missing;
}

// Records in Journal every level of Folder that will have to be made and
// is not in Known yet (and adds it there).
QString RecordFolders(const QString &Folder, TUnpackJournal *Journal, QSet<QString> &Known)
{
    for (const QString &Level : MissingFolders(Folder, Known)) {
        Known.insert(Level);
        if (Journal) {
            const QString Recorded = Journal->AddFolder(Level);
            if (!IsOk(Recorded))
                return Recorded;
        }
    }
    return Ok;
}

// Makes Folder and every missing folder above it, one level at a time,
// each listed in Made: "Ok", or the folder that could not be made and the
// system's reason. The new folders get their rights once everything is in
// them (SetFolderRights).
QString MakeFolders(const QString &Folder, QStringList &Made)
{
    for (const QString &Level : MissingFolders(Folder, {})) {
        if (::mkdir(QFile::encodeName(Level).constData(), 0700) != 0) {
            const int Error = errno;
            if (Error == EEXIST && QFileInfo(Level).isDir())
                continue;
            return QStringLiteral("Cannot create folder %1: %2").arg(Level, ErrnoText(Error));
        }
        Made.append(Level);
    }
    return Ok;
}

QString SetFolderRights(const QStringList &Made, const QHash<QString, mode_t> &FolderModes)
{
    for (auto It = Made.crbegin(); It != Made.crend(); ++It)
        if (::chmod(QFile::encodeName(*It).constData(), FolderModes.value(*It, FolderDefault)) != 0)
            return QStringLiteral("Cannot set the rights of %1: %2").arg(*It, ErrnoText(errno));
    return Ok;
}

// A file written under its temporary name, waiting to be put in place.
struct TPending {
    const TPlannedEntry *Entry;
    QString Temp;
};

// Writes the data of Entry to the new file Temp beside its path, with the
// entry's rights: "Ok", or the reason (and no file is left).
QString WriteTemporary(zip_t *Archive, const TPlannedEntry &Entry, const QString &Temp)
{
    zip_file_t *Source = zip_fopen_index(Archive, Entry.Index, 0);
    if (Source == nullptr)
        return QString::fromLocal8Bit(zip_strerror(Archive));
    const QByteArray TempName = QFile::encodeName(Temp);
    const int Fd = ::open(TempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0) {
        const int Code = errno;
        zip_fclose(Source);
        return QStringLiteral("Cannot create file %1: %2").arg(Temp, ErrnoText(Code));
    }

    QString Error;
    QByteArray Buffer(1 << 16, Qt::Uninitialized);
    while (Error.isEmpty()) {
        const zip_int64_t Read = zip_fread(Source, Buffer.data(), zip_uint64_t(Buffer.size()));
        if (Read < 0)
            Error = QStringLiteral("Cannot read %1 from the archive: %2")
                        .arg(QFileInfo(Entry.Path).fileName(), QString::fromLocal8Bit(zip_file_strerror(Source)));
        else if (Read == 0)
            break;
        else if (!WriteAll(Fd, Buffer.constData(), Read))
            Error = QStringLiteral("Cannot write %1: %2").arg(Temp, ErrnoText(errno));
    }
    zip_fclose(Source);
    if (Error.isEmpty() && ::fchmod(Fd, Entry.Mode) != 0)
        Error = QStringLiteral("Cannot set the rights of %1: %2").arg(Temp, ErrnoText(errno));
    if (::close(Fd) != 0 && Error.isEmpty())
        Error = QStringLiteral("Cannot write %1: %2").arg(Temp, ErrnoText(errno));
    if (!Error.isEmpty()) {
        ::unlink(TempName.constData());
        return Error;
    }
    return Ok;
}

// Puts the Pending files in place. With a Journal, each replacement and the
// name under which the replaced file will be kept are recorded and flushed
// to disk first (once for all of them), then each old file is kept and the
// new one renamed over it. "Ok" (Pending is then empty) or the reason.
QString PutInPlace(QList<TPending> &Pending, TUnpackJournal *Journal)
{
    QStringList Saved;
    for (const TPending &File : std::as_const(Pending)) {
        struct stat Existing {};
        const bool Replaces = ::lstat(QFile::encodeName(File.Entry->Path).constData(), &Existing) == 0;
        Saved.append(Journal && Replaces ? FreeName(File.Entry->Path, KeptEnding) : QString());
        if (Journal) {
            const QString Recorded = Journal->AddReplaced(File.Entry->Path, Saved.last());
            if (!IsOk(Recorded))
                return Recorded;
        }
    }
    if (Journal) {
        const QString Flushed = Journal->Flush();
        if (!IsOk(Flushed))
            return Flushed;
    }
    for (qsizetype I = 0; I < Pending.size(); ++I) {
        const QString &Path = Pending[I].Entry->Path;
        if (!Saved[I].isEmpty()) {
            const QString Kept = KeepOldFile(Path, Saved[I], *Journal);
            if (!IsOk(Kept))
                return Kept;
        }
        if (std::rename(QFile::encodeName(Pending[I].Temp).constData(), QFile::encodeName(Path).constData()) != 0)
            return QStringLiteral("Cannot replace %1: %2").arg(Path, ErrnoText(errno));
    }
    Pending.clear();
    return Ok;
}

// Opens the archive ZipName and plans every entry into the output folder:
// "Ok", or the reason the archive is refused. FolderModes: the rights of
// each folder entry.
QString OpenAndPlan(const QString &ZipName, TPlanContext Context, TZipArchive &Archive, QList<TPlannedEntry> &Plan,
                    QHash<QString, mode_t> &FolderModes)
{
    int Code = 0;
    Archive.reset(zip_open(QFile::encodeName(ZipName).constData(), ZIP_RDONLY, &Code));
    if (!Archive)
        return OpenFailure(Code);
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    if (Count < 0)
        return QString::fromLocal8Bit(zip_strerror(Archive.get()));
    const long NameMax = ::pathconf(QFile::encodeName(Context.OutputDir).constData(), _PC_NAME_MAX);
    if (NameMax > 0)
        Context.NameMax = NameMax;

    QHash<QString, QString> NameOfPath;
    QHash<QString, QString> NameOfFile;
    for (zip_uint64_t Index = 0; Index < zip_uint64_t(Count); ++Index) {
        std::optional<TPlannedEntry> Entry;
        const QString Result = PlanEntry(Archive.get(), Index, Context, Entry);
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
        else
            FolderModes.insert(Entry->Path, Entry->Mode);
        Plan.append(*Entry);
    }
    // A file of the archive where another entry needs a folder.
    for (const TPlannedEntry &Entry : std::as_const(Plan)) {
        QString Above = Entry.Path;
        for (qsizetype Slash = Above.lastIndexOf(QLatin1Char('/')); Slash > Context.OutputDir.size();
             Slash = Above.lastIndexOf(QLatin1Char('/'))) {
            Above.truncate(Slash);
            const auto File = NameOfFile.constFind(Above);
            if (File != NameOfFile.cend())
                return QStringLiteral("Entry \"%1\" lies under the file \"%2\"").arg(Entry.Name, *File);
        }
    }
    return Ok;
}

// Files are put in place in groups of this many, or of this many bytes:
// one flush of the record covers a group's new folders and temporary files,
// and one its replacements.
constexpr qsizetype GroupFiles = 64;
constexpr qint64 GroupBytes = 16 * 1024 * 1024;

// Unpacks the entries Plan[First, Last) as one group: records the folders
// to make and the temporary files, makes and writes them, then puts the
// files in place; the files written before a failure are put in place too.
QString UnpackGroup(zip_t *Archive, const QList<TPlannedEntry> &Plan, qsizetype First, qsizetype Last,
                    TUnpackJournal *Journal, QSet<QString> &KnownFolders, QStringList &Made)
{
    QStringList Temps;
    for (qsizetype I = First; I < Last; ++I) {
        const TPlannedEntry &Entry = Plan[I];
        QString Result = RecordFolders(Entry.IsFolder ? Entry.Path : QFileInfo(Entry.Path).path(), Journal, KnownFolders);
        Temps.append(Entry.IsFolder ? QString() : FreeName(Entry.Path, TemporaryEnding));
        if (IsOk(Result) && Journal && !Entry.IsFolder)
            Result = Journal->AddTemporary(Temps.last());
        if (!IsOk(Result))
            return Result;
    }
    if (Journal) {
        const QString Flushed = Journal->Flush();
        if (!IsOk(Flushed))
            return Flushed;
    }

    QString Result = Ok;
    QList<TPending> Written;
    for (qsizetype I = First; I < Last && IsOk(Result); ++I) {
        const TPlannedEntry &Entry = Plan[I];
        Result = MakeFolders(Entry.IsFolder ? Entry.Path : QFileInfo(Entry.Path).path(), Made);
        if (IsOk(Result) && !Entry.IsFolder)
            Result = WriteTemporary(Archive, Entry, Temps[I - First]);
        if (IsOk(Result) && !Entry.IsFolder)
            Written.append({&Entry, Temps[I - First]});
    }
    const QString Placed = PutInPlace(Written, Journal);
    for (const TPending &File : std::as_const(Written))
        ::unlink(QFile::encodeName(File.Temp).constData());
    return IsOk(Result) ? Placed : Result;
}

QString Unpack(const QString &ZipName, const TPlanContext &Context, TUnpackJournal *Journal)
{
    TZipArchive Archive;
    QList<TPlannedEntry> Plan;
    QHash<QString, mode_t> FolderModes;
    QString Result = OpenAndPlan(ZipName, Context, Archive, Plan, FolderModes);
    if (!IsOk(Result))
        return Result;
    QSet<QString> KnownFolders;
    QStringList Made;
    for (qsizetype First = 0; First < Plan.size() && IsOk(Result);) {
        qsizetype Last = First;
        qsizetype Files = 0;
        qint64 Bytes = 0;
        while (Last < Plan.size() && Files < GroupFiles && Bytes < GroupBytes) {
            if (!Plan[Last].IsFolder) {
                ++Files;
                Bytes += Plan[Last].Size;
            }
            ++Last;
        }
        Result = UnpackGroup(Archive.get(), Plan, First, Last, Journal, KnownFolders, Made);
        First = Last;
    }
    if (IsOk(Result))
        Result = SetFolderRights(Made, FolderModes);
    return Result;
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

QString CheckArchive(const QString &ZipName, const QString &OutputDir, const QString &OwnName, const QString &Target)
{
    return UnpackingResult(ZipName, [&] {
        TZipArchive Archive;
        QList<TPlannedEntry> Plan;
        QHash<QString, mode_t> FolderModes;
        return OpenAndPlan(ZipName, {OutputDir, OwnName, Target}, Archive, Plan, FolderModes);
    });
}

QString ExtractFiles(const QString &ZipName, const QString &OutputDir, const QString &OwnName, const QString &Target,
                     TUnpackJournal *Journal)
{
    return UnpackingResult(ZipName, [&] { return Unpack(ZipName, {OutputDir, OwnName, Target}, Journal); });
}

QString CheckFolderWritable(const QString &Folder, const QString &What)
{
    QByteArray Template = QFile::encodeName(Join(Folder, QStringLiteral(".UpdateCheck.XXXXXX")));
    const int Fd = ::mkstemp(Template.data());
    if (Fd < 0) {
        const int Error = errno;
        return QStringLiteral("Не удается записать в ") + What + QLatin1Char(' ') + Folder + QStringLiteral(": ") + ErrnoText(Error);
    }
    ::close(Fd);
    if (::unlink(Template.constData()) != 0) {
        const int Error = errno;
        return QStringLiteral("Не удается удалить файл ") + QFile::decodeName(Template) + QStringLiteral(": ") + ErrnoText(Error);
    }
    return Ok;
}

void SetHardLinksForTesting(bool Allowed) { HardLinks = Allowed; }

TUpdateStages::TUpdateStages(const QString &ProgramDir, const QString &Target, const QString &OwnName, TUpdateView &View)
    : FProgramDir(ProgramDir), FTarget(Target), FOwnName(OwnName), FView(View)
{
}

QString TUpdateStages::TargetPath() const { return Join(FProgramDir, FTarget); }
QString TUpdateStages::ArchivePath() const { return Join(FProgramDir, FTarget + QStringLiteral(".zip")); }
QString TUpdateStages::BackupPath() const { return Join(Join(FProgramDir, UpdateBackupsDir), FTarget); }
QString TUpdateStages::RecordPath() const { return Join(Join(FProgramDir, UpdateBackupsDir), TUnpackJournal::RecordName); }

QString TUpdateStages::Lock() { return FLock.Acquire(FProgramDir); }

QString TUpdateStages::FinishInterrupted()
{
    struct stat Record {};
    if (::lstat(QFile::encodeName(RecordPath()).constData(), &Record) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return Ok;
    FView.ShowStage(StageUndoing);
    // The folder is half old and half new until this is done.
    const TSignalHold Hold;
    TUnpackJournal Left;
    QString Result = TUnpackJournal::Load(FProgramDir, RecordPath(), Left);
    const bool Stood = Left.Finished();
    if (IsOk(Result))
        Result = Stood ? Left.Finish() : Left.Restore();
    if (!IsOk(Result)) {
        Result = (Stood ? QStringLiteral("Не удалось завершить прерванное обновление: ")
                        : QStringLiteral("Не удалось отменить прерванное обновление: ")) + Result;
        WriteToLog(1, Result);
        return Result;
    }
    const QString Note = Stood ? QStringLiteral("Прерванное обновление было завершено, лишние копии файлов удалены.")
                               : QStringLiteral("Прерванное обновление отменено, прежние файлы восстановлены.");
    WriteToLog(1, Note);
    FView.ShowStage(Note);
    return Ok;
}

TUpdateOutcome TUpdateStages::Run()
{
    TUpdateOutcome Outcome;
    try {
        Outcome = RunStages();
    } catch (const std::exception &E) {
        const QString Text = QString::fromLocal8Bit(E.what());
        Outcome = Recover(Text, Text);
    }
    // The folder is whole again: a signal held meanwhile ends the updater now.
    FHold.reset();
    return Outcome;
}

TUpdateOutcome TUpdateStages::RunStages()
{
    FEnded.clear();
    QString Result = CheckTarget(FTarget);
    if (IsOk(Result))
        Result = Lock();
    if (IsOk(Result))
        Result = FinishInterrupted();
    if (!IsOk(Result))
        return {Result, Result};

    FView.ShowStage(StageClosing);
    // Everything that can be known to fail is checked while the program
    // still runs.
    Result = CheckArchive(ArchivePath(), FProgramDir, FOwnName, FTarget);
    if (IsOk(Result))
        Result = CheckFolderWritable(FProgramDir);
    if (!IsOk(Result))
        return {MakeError(UpdateTraceName, Result), Result};
    Result = MakeBackupFolder();
    if (IsOk(Result))
        Result = CheckBackup();
    if (IsOk(Result))
        Result = FJournal.Open(FProgramDir, RecordPath());
    if (!IsOk(Result))
        return {Result, Result};
    FHold = std::make_unique<TSignalHold>();
    Result = EndTarget();
    if (!IsOk(Result))
        return Recover(Result, Result);

    FView.ShowStage(StageBackup);
    Result = BackUp();
    if (!IsOk(Result))
        return Recover(Result, Result);

    FView.ShowStage(StageUnpacking);
    Result = ExtractFiles(ArchivePath(), FProgramDir, FOwnName, FTarget, &FJournal);
    if (!IsOk(Result))
        return Recover(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageRights);
    Result = MakeTargetExecutable();
    if (!IsOk(Result))
        return Recover(MakeError(UpdateTraceName, Result), Result);

    FView.ShowStage(StageStarting);
    // The update stands before the new program can run, so nobody puts the
    // old files back under it.
    Result = FJournal.Commit();
    if (IsOk(Result))
        Result = ExecuteAsync(TargetPath(), {});
    if (!IsOk(Result))
        return Recover(Result, Result);
    const QString Finished = FJournal.Finish();
    if (!IsOk(Finished))
        WriteToLog(1, QStringLiteral("Не удалось удалить копии прежних файлов: ") + Finished);
    return {Ok, Ok};
}

QString TUpdateStages::MakeBackupFolder()
{
    const QString Backups = Join(FProgramDir, UpdateBackupsDir);
    if (QFileInfo(Backups).isDir())
        return Ok;
    const QString Made = ThreadSafeMkdir(Backups);
    // Whatever the umask: nobody but the owner may change the backups.
    if (IsOk(Made) && ::chmod(QFile::encodeName(Backups).constData(), FolderDefault) != 0)
        return QStringLiteral("Error setting the rights of directory ") + Backups + QStringLiteral(": ") + ErrnoText(errno);
    return Made;
}

QString TUpdateStages::CheckBackup() const
{
    QString Result = CheckFolderWritable(Join(FProgramDir, UpdateBackupsDir), QStringLiteral("папку резервных копий"));
    if (!IsOk(Result))
        return Result;
    struct stat Backup {};
    if (::lstat(QFile::encodeName(BackupPath()).constData(), &Backup) == 0 && S_ISDIR(Backup.st_mode))
        return QStringLiteral("Не удается сохранить резервную копию программы: ") + BackupPath() +
               QStringLiteral(" - это папка");
    if (QFileInfo(TargetPath()).isFile()) {
        const int Fd = ::open(QFile::encodeName(TargetPath()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            return QStringLiteral("Не удается прочитать программу ") + TargetPath() + QStringLiteral(": ") + ErrnoText(errno);
        ::close(Fd);
    }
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
    if (FJournal.HasRecord() || !FJournal.IsEmpty()) {
        const bool Replaced = FJournal.HasFiles();
        const QString Restored = FJournal.Restore();
        if (!IsOk(Restored))
            Notes.append(QStringLiteral("Не удалось восстановить прежние файлы: ") + Restored +
                         QStringLiteral(". Программа обновления попробует восстановить их при следующем запуске."));
        else if (Replaced)
            Notes.append(QStringLiteral("Прежние файлы восстановлены."));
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
    // The earlier backup stays whole until the new one is complete.
    const QString Temp = FreeName(BackupPath(), TemporaryEnding);
    QString Result = FJournal.AddTemporary(Temp);
    if (IsOk(Result))
        Result = FJournal.Flush();
    if (IsOk(Result))
        Result = CopyFileWithProgress(TargetPath(), Temp, [this](qint64 Current, qint64 Total) { OnCopying(Current, Total); });
    const QByteArray TempName = QFile::encodeName(Temp);
    struct stat Program {};
    if (IsOk(Result) && ::stat(QFile::encodeName(TargetPath()).constData(), &Program) == 0 &&
        ::chmod(TempName.constData(), Program.st_mode & RightsMask) != 0)
        Result = QStringLiteral("Error setting the rights of file ") + Temp + QStringLiteral(": ") + ErrnoText(errno);
    if (IsOk(Result)) {
        const int Fd = ::open(TempName.constData(), O_WRONLY | O_CLOEXEC);
        if (Fd < 0 || ::fdatasync(Fd) != 0)
            Result = QStringLiteral("Write error on file \"%1\": %2").arg(Temp, ErrnoText(errno));
        if (Fd >= 0)
            ::close(Fd);
    }
    if (IsOk(Result) && std::rename(TempName.constData(), QFile::encodeName(BackupPath()).constData()) != 0)
        Result = QStringLiteral("Не удается сохранить резервную копию программы ") + BackupPath() + QStringLiteral(": ") +
                 ErrnoText(errno);
    if (!IsOk(Result))
        ::unlink(TempName.constData());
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
