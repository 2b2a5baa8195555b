#pragma once
// What an update changes in the program folder, so that it can be undone:
// every temporary file it makes, every folder it makes and every file it
// puts in place, with the name under which the replaced file is kept.
//
// Opened on a record file, every step is written there before it is taken
// (a file's replacement is flushed to disk before it happens), so that an
// update cut off by SIGKILL or a power cut can be undone by the next updater:
// Load reads such a record back, Restore puts the old files back. A normal
// end removes the record: Finish once the update stands, Restore once it has
// been undone. A record that says the update stood (its kept copies not yet
// all removed) is finished again instead.

#include <QList>
#include <QString>
#include <QStringList>

namespace Updater {

class TUnpackJournal {
public:
    enum class TKind : char {
        Temporary = 'T', // a file of the update's own, removed in any case
        Folder = 'D',    // a folder that did not exist before
        Replaced = 'R',  // a file put in place; Saved keeps the one it replaced
    };
    struct TStep {
        TKind Kind;
        QString Path;
        QString Saved; // Replaced only; empty: the file did not exist before
    };
    struct TReplaced {
        QString Path;
        QString Saved;
    };

    TUnpackJournal() = default;
    ~TUnpackJournal();
    TUnpackJournal(const TUnpackJournal &) = delete;
    TUnpackJournal &operator=(const TUnpackJournal &) = delete;

    // Starts an empty record at RecordPath for the folder ProgramDir (every
    // path recorded lies inside it): "Ok" or the reason it cannot be made.
    [[nodiscard]] QString Open(const QString &ProgramDir, const QString &RecordPath);
    // Reads the record that an update left at RecordPath into Journal (which
    // then owns the record): "Ok", or why it cannot be read.
    [[nodiscard]] static QString Load(const QString &ProgramDir, const QString &RecordPath, TUnpackJournal &Journal);
    // The name of the record file inside the backup folder.
    static inline const QString RecordName = QStringLiteral("Update.journal");

    // Each records a step before it is taken: "Ok", or why it could not be
    // recorded (the step must then not be taken).
    [[nodiscard]] QString AddTemporary(const QString &Path);
    [[nodiscard]] QString AddFolder(const QString &Path);
    [[nodiscard]] QString AddReplaced(const QString &Path, const QString &Saved);
    // Flushes the record to disk.
    [[nodiscard]] QString Flush();

    [[nodiscard]] bool HasRecord() const { return !FRecordPath.isEmpty(); }
    [[nodiscard]] bool IsEmpty() const { return FSteps.isEmpty(); }
    // Some file of the program folder was put in place.
    [[nodiscard]] bool HasFiles() const;
    [[nodiscard]] bool Finished() const { return FFinished; }
    [[nodiscard]] QList<TReplaced> Files() const;

    // Puts every replaced file back and removes the new ones and the
    // temporary files, the last step first, then the new folders (a folder
    // something else was put into stays). A record marked as standing is
    // marked undone first. "Ok", or the files that could not be put back (at
    // most 10 named) with the system's reasons; the record is removed only
    // when everything was put back, else it stays for the next updater. The
    // journal is empty afterwards.
    [[nodiscard]] QString Restore();
    // The update stands: every file is flushed to disk, then the record is
    // marked so (a record marked so is finished, not undone, by the next
    // updater). "Ok", or why not (nothing is marked then).
    [[nodiscard]] QString Commit();
    // Keeps what was put in place: commits when not yet done, removes the
    // kept copies and temporary files, then the record. "Ok", or what could
    // not be removed (the record then stays). The journal is empty afterwards.
    [[nodiscard]] QString Finish();

private:
    [[nodiscard]] QString Append(TKind Kind, const QString &Path, const QString &Saved = QString());
    [[nodiscard]] QString Relative(const QString &Path) const;
    // Writes Line to the record file.
    [[nodiscard]] QString Write(const QByteArray &Line);
    // Flushes every file of the program folder's file system to disk.
    [[nodiscard]] QString SyncFolder() const;
    // Removes the record file and forgets the steps.
    [[nodiscard]] QString Close(bool RemoveRecord);

    QList<TStep> FSteps;
    QString FProgramDir;
    QString FRecordPath;
    int FRecordFd = -1;
    bool FFinished = false;
};

// At most 10 of Failures joined with "; ", then how many more there are.
[[nodiscard]] QString ListFailures(const QStringList &Failures);

} // namespace Updater
