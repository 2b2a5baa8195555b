/*
 * Keeps an append-only text record of an update's steps: a header line, one line per step ("T",
 * "D" or "R" followed by percent-encoded paths relative to the program folder), and the
 * single-letter marks "C" and "U". Open starts a record and Load rebuilds the steps from one that
 * was left behind. Each Add call writes its line before the step joins FSteps, and Flush makes
 * those lines durable. Restore undoes the steps in reverse order, while Commit marks the update as
 * standing and Finish removes the kept copies. Both Restore and Finish end in Close, which empties
 * the journal and removes the record only when nothing failed.
 */
#include "Updater/UpdateJournal.h"

#include "Lib/uStrings.h"
#include "Lib/uTypes.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {

// The first line of every record: what the file is and its layout.
const QByteArray RecordHeader = "UpdateRecord 1";
// A record is a few lines a file; anything far larger is not one.
constexpr qint64 MaxRecordSize = 64 * 1024 * 1024;

// Percent-encoding the file-system bytes keeps spaces and line ends out of a field, so Load can
// split lines on '\n' and fields on ' '. Load undoes it with fromPercentEncoding and decodeName.
QByteArray Encoded(const QString &Path) { return QFile::encodeName(Path).toPercentEncoding(); }

// A path of the record, relative to the program folder, with no part that
// leads out of it.
bool IsInside(const QString &Relative)
{
    // For example, "lib/x.so" passes, while "/etc/x", "lib//x.so" (an empty part) and "a/../b"
    // fail.
    if (Relative.isEmpty() || Relative.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &Part : Relative.split(QLatin1Char('/')))
        if (Part.isEmpty() || Part == QStringLiteral(".") || Part == QStringLiteral(".."))
            return false;
    return true;
}

QString Failure(const QString &Path, int Error) { return Path + QStringLiteral(": ") + ErrnoText(Error); }

// Device and inode together name one file, so two links to it compare equal even under different
// paths.
bool SameFile(const struct stat &A, const struct stat &B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

} // namespace

QString ListFailures(const QStringList &Failures)
{
    // With 13 failures, the first 10 are joined and "; и ещё файлов: 3" follows; mid returns the
    // whole list when it is shorter.
    constexpr qsizetype Named = 10;
    QString Text = Failures.mid(0, Named).join(QStringLiteral("; "));
    if (Failures.size() > Named)
        Text += QStringLiteral("; и ещё файлов: ") + QString::number(Failures.size() - Named);
    return Text;
}

TUnpackJournal::~TUnpackJournal()
{
    // A journal dropped without Restore or Finish leaves its record for the
    // next updater.
    if (FRecordFd >= 0)
        ::close(FRecordFd);
}

QString TUnpackJournal::Open(const QString &ProgramDir, const QString &RecordPath)
{
    (void)Close(false);
    // O_TRUNC empties a record already at the path, O_APPEND sends every write to the end, and
    // O_NOFOLLOW refuses a symbolic link in the last part of the path.
    const int Fd = ::open(QFile::encodeName(RecordPath).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (Fd < 0)
        return QStringLiteral("Не удается создать журнал обновления ") + RecordPath + QStringLiteral(": ") + ErrnoText(errno);
    FRecordFd = Fd;
    FRecordPath = RecordPath;
    FProgramDir = ProgramDir;
    const QString Written = Write(RecordHeader + '\n');
    if (!IsOk(Written))
        (void)Close(true);
    return Written;
}

QString TUnpackJournal::Load(const QString &ProgramDir, const QString &RecordPath, TUnpackJournal &Journal)
{
    (void)Journal.Close(false);
    const QString Damaged = QStringLiteral("Журнал прерванного обновления ") + RecordPath + QStringLiteral(" поврежден");
    QFile File(RecordPath);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удается прочитать журнал прерванного обновления ") + RecordPath + QStringLiteral(": ") +
               File.errorString();
    // The size is checked before reading, and the read is capped one byte past the limit, so a
    // file that grows in between is still caught by the second check.
    if (File.size() > MaxRecordSize)
        return Damaged;
    const QByteArray Text = File.read(MaxRecordSize + 1);
    if (Text.size() > MaxRecordSize)
        return Damaged;

    // The last line is complete only when a line end follows it: one cut off
    // while it was written describes a step that was never taken.
    QList<QByteArray> Lines = Text.split('\n');
    // A complete record ends in '\n', and splitting it leaves one empty element after the last
    // line; that element, or a cut-off line, is dropped here.
    Lines.removeLast();
    QList<TStep> Steps;
    bool Finished = false;
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        const QList<QByteArray> Fields = Lines[I].split(' ');
        const QString Where = QStringLiteral(": строка ") + QString::number(I + 1);
        if (I == 0) {
            if (Lines[I] != RecordHeader)
                return Damaged + Where;
            continue;
        }
        // The last mark says whether the update stood or is being undone.
        if (Fields.size() == 1 && (Fields[0] == "C" || Fields[0] == "U")) {
            // Marks may repeat, and the last one decides: "C" followed by "U" leaves Finished
            // false, so the record is undone.
            Finished = Fields[0] == "C";
            continue;
        }
        const QByteArray Kind = Fields[0];
        const bool Known = Kind == "T" || Kind == "D" || Kind == "R";
        // "R a b" has three fields and is accepted, "T a b" is refused for the extra field, and a
        // lone "D" is refused for having no path.
        if (!Known || Fields.size() < 2 || Fields.size() > (Kind == "R" ? 3 : 2))
            return Damaged + Where;
        QStringList Paths;
        for (qsizetype F = 1; F < Fields.size(); ++F) {
            const QString Relative = QFile::decodeName(QByteArray::fromPercentEncoding(Fields[F]));
            if (!IsInside(Relative))
                return Damaged + Where;
            Paths.append(ProgramDir + QLatin1Char('/') + Relative);
        }
        // The letter is the enum's own value, and Paths.value(1) is empty when there is no second
        // field, which gives an empty Saved.
        Steps.append({TKind(Kind[0]), Paths[0], Paths.value(1)});
    }

    // The record is reopened without truncation so that Restore can append its "U" mark. Journal's
    // fields are set only after this succeeds, so on any failure it stays closed and empty.
    const int Fd = ::open(QFile::encodeName(RecordPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0)
        return QStringLiteral("Не удается открыть журнал прерванного обновления ") + RecordPath + QStringLiteral(": ") +
               ErrnoText(errno);
    Journal.FSteps = Steps;
    Journal.FFinished = Finished;
    Journal.FProgramDir = ProgramDir;
    Journal.FRecordPath = RecordPath;
    Journal.FRecordFd = Fd;
    return Ok;
}

// With FProgramDir "/opt/p", "/opt/p/lib/a" gives "lib/a", but "/opt/pq/a" gives an empty string,
// which IsInside then rejects.
QString TUnpackJournal::Relative(const QString &Path) const
{
    const QString Prefix = FProgramDir + QLatin1Char('/');
    return Path.startsWith(Prefix) ? Path.mid(Prefix.size()) : QString();
}

// Partial writes continue from where they stopped, EINTR retries, and a write of zero bytes is
// reported as EIO so the loop cannot spin.
QString TUnpackJournal::Write(const QByteArray &Line)
{
    const char *Data = Line.constData();
    qsizetype Left = Line.size();
    while (Left > 0) {
        const ssize_t Written = ::write(FRecordFd, Data, size_t(Left));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return QStringLiteral("Не удается записать журнал обновления ") + FRecordPath + QStringLiteral(": ") +
                   ErrnoText(Written < 0 ? errno : EIO);
        Data += Written;
        Left -= Written;
    }
    return Ok;
}

// A journal that was never opened keeps its steps only in memory, which still lets Restore undo
// them within this process. The line is written before FSteps grows, so a failed write leaves
// memory and record in agreement.
QString TUnpackJournal::Append(TKind Kind, const QString &Path, const QString &Saved)
{
    if (HasRecord()) {
        const QString RelativePath = Relative(Path);
        const QString RelativeSaved = Saved.isEmpty() ? QString() : Relative(Saved);
        if (!IsInside(RelativePath) || (!Saved.isEmpty() && !IsInside(RelativeSaved)))
            return QStringLiteral("Файл ") + (IsInside(RelativePath) ? Saved : Path) +
                   QStringLiteral(" лежит вне папки программы ") + FProgramDir;
        QByteArray Line(1, char(Kind));
        Line += ' ' + Encoded(RelativePath);
        if (!Saved.isEmpty())
            Line += ' ' + Encoded(RelativeSaved);
        const QString Written = Write(Line + '\n');
        if (!IsOk(Written))
            return Written;
    }
    FSteps.append({Kind, Path, Saved});
    return Ok;
}

QString TUnpackJournal::AddTemporary(const QString &Path) { return Append(TKind::Temporary, Path); }
QString TUnpackJournal::AddFolder(const QString &Path) { return Append(TKind::Folder, Path); }
QString TUnpackJournal::AddReplaced(const QString &Path, const QString &Saved) { return Append(TKind::Replaced, Path, Saved); }

QString TUnpackJournal::Flush()
{
    // fdatasync makes the appended lines durable without forcing timestamps that the record does
    // not need.
    if (HasRecord() && ::fdatasync(FRecordFd) != 0)
        return QStringLiteral("Не удается записать журнал обновления ") + FRecordPath + QStringLiteral(": ") + ErrnoText(errno);
    return Ok;
}

bool TUnpackJournal::HasFiles() const
{
    for (const TStep &Step : FSteps)
        if (Step.Kind == TKind::Replaced)
            return true;
    return false;
}

QList<TUnpackJournal::TReplaced> TUnpackJournal::Files() const
{
    QList<TReplaced> Files;
    for (const TStep &Step : FSteps)
        if (Step.Kind == TKind::Replaced)
            Files.append({Step.Path, Step.Saved});
    return Files;
}

QString TUnpackJournal::SyncFolder() const
{
    if (!HasRecord())
        return Ok;
    const int Fd = ::open(QFile::encodeName(FProgramDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system that holds the folder, including files renamed into it.
    // errno is saved before close can change it.
    if (Fd < 0 || ::syncfs(Fd) != 0) {
        const int Error = errno;
        if (Fd >= 0)
            ::close(Fd);
        return QStringLiteral("Не удается записать на диск файлы папки ") + FProgramDir + QStringLiteral(": ") + ErrnoText(Error);
    }
    ::close(Fd);
    return Ok;
}

QString TUnpackJournal::Close(bool RemoveRecord)
{
    QString Result = Ok;
    if (FRecordFd >= 0)
        ::close(FRecordFd);
    // HasRecord is read here, before FRecordPath is cleared below. A record that is already gone
    // counts as removed.
    if (RemoveRecord && HasRecord() && ::unlink(QFile::encodeName(FRecordPath).constData()) != 0 && errno != ENOENT)
        Result = Failure(FRecordPath, errno);
    FRecordFd = -1;
    FRecordPath.clear();
    FSteps.clear();
    FFinished = false;
    return Result;
}

QString TUnpackJournal::Restore()
{
    // An update that stood is being undone: a cut-off undoing must go on
    // with the undoing, never with the finishing.
    if (FFinished && HasRecord() && IsOk(Write(QByteArrayLiteral("U\n"))))
        (void)Flush();
    FFinished = false;
    // The folders made may have been given rights that keep even their owner
    // out; what is in them must go first.
    for (const TStep &Step : std::as_const(FSteps)) {
        struct stat Folder {};
        const QByteArray Path = QFile::encodeName(Step.Path);
        // lstat keeps a link that now sits in a made folder's place from being followed. The
        // owner's read, write and search bits are added and all other bits are kept.
        if (Step.Kind == TKind::Folder && ::lstat(Path.constData(), &Folder) == 0 && S_ISDIR(Folder.st_mode))
            (void)::chmod(Path.constData(), (Folder.st_mode & 07777) | S_IRWXU);
    }
    QStringList Failures;
    // The last step comes first: files inside a made folder are removed before its rmdir, and a
    // kept copy comes back before anything recorded earlier is touched.
    for (auto It = FSteps.crbegin(); It != FSteps.crend(); ++It) {
        const QByteArray Path = QFile::encodeName(It->Path);
        switch (It->Kind) {
        case TKind::Temporary:
            if (::unlink(Path.constData()) != 0 && errno != ENOENT)
                Failures.append(Failure(It->Path, errno));
            break;
        case TKind::Folder:
            // A folder that is not empty holds something that was put there by someone else, so it
            // stays.
            if (::rmdir(Path.constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
                Failures.append(Failure(It->Path, errno));
            break;
        case TKind::Replaced: {
            // An empty Saved means nothing existed at Path before, so the new file is simply
            // removed.
            if (It->Saved.isEmpty()) {
                if (::unlink(Path.constData()) != 0 && errno != ENOENT)
                    Failures.append(Failure(It->Path, errno));
                break;
            }
            const QByteArray Saved = QFile::encodeName(It->Saved);
            struct stat Kept {};
            struct stat Current {};
            if (::lstat(Saved.constData(), &Kept) != 0) {
                // Not kept yet, so not replaced yet, or put back already.
                if (errno != ENOENT)
                    Failures.append(Failure(It->Saved, errno));
                break;
            }
            // Kept, but the new file was never put in place: the copy goes.
            const bool Unchanged = ::lstat(Path.constData(), &Current) == 0 && SameFile(Kept, Current);
            // Otherwise rename puts the kept file back over the new one in one step. This also
            // works when Path no longer exists.
            const bool Done = Unchanged ? ::unlink(Saved.constData()) == 0 : std::rename(Saved.constData(), Path.constData()) == 0;
            if (!Done)
                Failures.append(Failure(It->Path, errno));
            break;
        }
        }
    }
    // The old files are on disk before the record that could put them back goes.
    const QString Synced = SyncFolder();
    if (!IsOk(Synced))
        Failures.append(Synced);
    if (!Failures.isEmpty()) {
        (void)Close(false);
        return ListFailures(Failures);
    }
    return Close(true);
}

QString TUnpackJournal::Commit()
{
    // Once finished, Commit writes nothing again, so Finish after Commit, or after loading a
    // record marked "C", does not add a second mark.
    if (FFinished)
        return Ok;
    // The new files are on disk before the record says they stand.
    QString Result = SyncFolder();
    if (IsOk(Result) && HasRecord())
        Result = Write(QByteArrayLiteral("C\n"));
    if (IsOk(Result))
        Result = Flush();
    // Without a record nothing is written, yet the journal still counts as finished once the
    // folder is synced.
    FFinished = IsOk(Result);
    return Result;
}

QString TUnpackJournal::Finish()
{
    const QString Committed = Commit();
    if (!IsOk(Committed))
        return Committed;
    QStringList Failures;
    for (const TStep &Step : std::as_const(FSteps)) {
        // For a replaced file its kept copy goes, and for a temporary file the file itself goes.
        // Folders and replacements of files that did not exist before have nothing to remove.
        const QString &Path = Step.Kind == TKind::Replaced ? Step.Saved : Step.Path;
        if (Step.Kind == TKind::Folder || Path.isEmpty())
            continue;
        if (::unlink(QFile::encodeName(Path).constData()) != 0 && errno != ENOENT)
            Failures.append(Failure(Path, errno));
    }
    // What could not be removed is still named by the record for the next updater.
    const QString Closed = Close(Failures.isEmpty());
    if (!IsOk(Closed))
        Failures.append(Closed);
    return Failures.isEmpty() ? Ok : ListFailures(Failures);
}

} // namespace Updater
