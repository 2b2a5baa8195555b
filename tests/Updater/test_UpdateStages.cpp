/*
 * Tests the updater's unpacking, checks and staged update against real folders built for each
 * test. ExtractFiles, CheckArchive, CheckFolderWritable and CheckTarget are called directly.
 * TUnpackJournal is driven through its record, Restore, Finish and Load cycle. TUpdateStages::Run
 * is run with a TRecordingView, which captures each stage text and progress value so the tests can
 * assert which stages ran and in what order. Several tests change process-wide state (umask, a
 * file size limit, a signal handler, the hard-link switch) only around the call under test and put
 * it back at once.
 */
#include "Updater/UpdateStages.h"

#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"
#include "tests/Updater/RefusedArchives.h"
#include "tests/Updater/StandIn.h"
#include "tests/Updater/ZipBuilder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Updater;

namespace {

// Passed as the updater's own name to every call. The first test shows that a top-level entry of
// this name lands as Update.new.
const QString Own = QStringLiteral("Update");
// The program name given to ExtractFiles and CheckArchive. The rights test shows that a top-level
// entry of this name without stored rights gets 0755.
const QString Target = QStringLiteral("Tarnivo");

// What the stages showed.
struct TRecordingView : TUpdateView {
    // Stage texts in the order ShowStage was called, compared with the Stage* constants to prove
    // which stages ran.
    QStringList Stages;
    // Every percentage passed to ShowProgress; it stays empty when the backup copies nothing.
    QList<int> Progress;
    void ShowStage(const QString &Text) override { Stages.append(Text); }
    void ShowProgress(int Percent) override { Progress.append(Percent); }
};

// Uses lstat, so a symbolic link reports its own mode, not its target's. The 07777 mask keeps the
// set-user-ID, set-group-ID and sticky bits along with the permission bits. A missing path yields
// 0, which the tests read as nothing there.
mode_t ModeOf(const QString &Path)
{
    struct stat Status {};
    return ::lstat(QFile::encodeName(Path).constData(), &Status) == 0 ? Status.st_mode & 07777 : 0;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Builds the start of every unpacking error. With an empty Reason it is only the prefix, which the
// tests use with startsWith, then check that the full text is longer so that some reason followed.
QString UnpackFailure(const QString &ZipName, const QString &Reason)
{
    return QStringLiteral("TMainForm.ExtractFiles: Не удается распаковать архив ") + ZipName + QStringLiteral(". ") + Reason;
}

// Every entry below Folder, as paths relative to it; folders end in "/".
QStringList FilesBelow(const QString &Folder)
{
    QStringList Files;
    QDir Dir(Folder);
    // System and Hidden make the listing include dot files and broken symbolic links, so no
    // leftover can hide from the comparisons.
    for (const QFileInfo &Info : Dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
        // Only real folders are descended. A link to a folder, such as the escape link, is listed
        // as a plain name, so its target's contents never appear.
        if (Info.isDir() && !Info.isSymLink()) {
            Files.append(Info.fileName() + QLatin1Char('/'));
            for (const QString &Inner : FilesBelow(Info.filePath()))
                Files.append(Info.fileName() + QLatin1Char('/') + Inner);
        } else {
            Files.append(Info.fileName());
        }
    }
    // Sorted by code point at each level, so uppercase names come before lowercase ones, as in the
    // expected lists.
    Files.sort();
    return Files;
}

// A program that marks its start in the file "started" beside it.
const QByteArray StartMarker = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";

// Polls for up to 5000 ms while running the Qt event loop. Used to wait for the "started" file
// that the StartMarker script writes beside itself when it is actually launched.
bool WaitForFile(const QString &Path)
{
    return QTest::qWaitFor([&] { return QFileInfo::exists(Path); }, 5000);
}

} // namespace

// Unpacks a mixed archive over a folder that already holds an empty Update. Both the top-level
// Update entry and sub/Update land with the .new ending, Update.exe keeps its name, and the
// existing empty Update stays as it was.
TEST(UpdateUnpacking, EntriesLandUnderTheirNamesAndTheUpdaterAsUpdateNew)
{
    QTemporaryDir Dir;
    const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    ASSERT_TRUE(WriteZip(Zip, {
                                  {QStringLiteral("Update"), "new updater", 0755},
                                  {QStringLiteral("Update.exe"), "windows updater"},
                                  {QStringLiteral("sub/Tarnivo"), "in a subfolder", 0755},
                                  {QStringLiteral("sub/Update"), "not at the top"},
                                  {QStringLiteral("Tarnivo"), "new program", 0750},
                                  {QStringLiteral("readme.txt"), "text", 0640},
                                  {QStringLiteral("tool"), "anybody may write me", 0777},
                                  {QStringLiteral("data.txt"), "and me", 0666},
                                  TZipEntry::Folder(QStringLiteral("docs/")),
                              }));
    // This empty file takes the place of the running updater and must still be empty afterwards.
    ASSERT_TRUE(QFile(Dir.filePath(QStringLiteral("Update"))).open(QIODevice::WriteOnly));

    ASSERT_EQ(ExtractFiles(Zip, Dir.path(), Own, Target), Ok);

    struct Case {
        QString Path;
        QByteArray Data;
        mode_t Mode;
    };
    // A Mode of 0 means that entry's rights are not checked. 0777 becomes 0755 and 0666 becomes
    // 0644, so only the group and other write bits (0022) are cleared, while 0750 and 0640 pass
    // through unchanged.
    const Case Cases[] = {
        {QStringLiteral("Update.new"), "new updater", 0755},
        {QStringLiteral("Update.exe"), "windows updater", 0},
        {QStringLiteral("sub/Tarnivo"), "in a subfolder", 0755},
        {QStringLiteral("sub/Update.new"), "not at the top", 0},
        {QStringLiteral("Tarnivo"), "new program", 0750},
        {QStringLiteral("readme.txt"), "text", 0640},
        // Nobody but the owner may change a file of the program.
        {QStringLiteral("tool"), "anybody may write me", 0755},
        {QStringLiteral("data.txt"), "and me", 0644},
    };
    for (const Case &C : Cases) {
        EXPECT_EQ(ReadAll(Dir.filePath(C.Path)), C.Data) << C.Path.toStdString();
        if (C.Mode != 0) {
            EXPECT_EQ(ModeOf(Dir.filePath(C.Path)), C.Mode) << C.Path.toStdString();
        }
    }
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Update"))), QByteArray()) << "the running updater is overwritten";
    EXPECT_TRUE(QFileInfo(Dir.filePath(QStringLiteral("docs"))).isDir());
    // The complete listing proves nothing extra was written, and that the empty docs/ folder entry
    // was created.
    EXPECT_EQ(FilesBelow(Dir.path()),
              (QStringList{"Tarnivo", "Tarnivo.zip", "Update", "Update.exe", "Update.new", "data.txt", "docs/",
                           "readme.txt", "sub/", "sub/Tarnivo", "sub/Update.new", "tool"}))
        << "no temporary file is left";
}

// Each case pairs an entry with a file that may already exist and the rights expected afterwards.
// Files without Unix rights get 0644, except the top-level program and updater names, which get
// 0755; folders default to 0755. Stored rights are used minus group and other write and minus the
// set-user-ID, set-group-ID and sticky bits: 04755 gives 0755, and 03777 gives 0777 minus 0022,
// which is 0755. Rights of a replaced file, such as 0777 on readme.txt, are never carried over.
TEST(UpdateUnpacking, RightsComeFromTheArchiveAloneAndNeverLetOthersWrite)
{
    // Builds a folder entry with the given rights, or marks it as having no Unix rights when Mode
    // is empty.
    const auto Folder = [](const QString &Name, std::optional<mode_t> Mode) {
        TZipEntry Entry = TZipEntry::Folder(Name);
        Entry.Mode = Mode;
        Entry.NoUnixRights = !Mode;
        return Entry;
    };
    struct Case {
        const char *What;
        TZipEntry Entry;
        QString OnDisk;
        mode_t Before; // the rights of the file it replaces; 0: none there
        mode_t Expected;
    };
    const Case Cases[] = {
        {"a file without rights", TZipEntry::Foreign(QStringLiteral("data.txt"), "d"), QStringLiteral("data.txt"), 0, 0644},
        {"one replacing a set-user-ID file", TZipEntry::Foreign(QStringLiteral("tool"), "t"), QStringLiteral("tool"), 04766, 0644},
        {"the program without rights", TZipEntry::Foreign(QStringLiteral("Tarnivo"), "p"), QStringLiteral("Tarnivo"), 0600, 0755},
        {"the updater without rights", TZipEntry::Foreign(QStringLiteral("Update"), "u"), QStringLiteral("Update.new"), 0, 0755},
        {"the program's name lower down", TZipEntry::Foreign(QStringLiteral("sub/Tarnivo"), "p"), QStringLiteral("sub/Tarnivo"), 0, 0644},
        {"stored rights", {QStringLiteral("readme.txt"), "r", 0640}, QStringLiteral("readme.txt"), 0777, 0640},
        {"stored rights anybody may write", {QStringLiteral("open.txt"), "o", 0666}, QStringLiteral("open.txt"), 0, 0644},
        {"set-user-ID stored", {QStringLiteral("suid"), "s", 04755}, QStringLiteral("suid"), 0, 0755},
        {"set-group-ID and sticky stored", {QStringLiteral("sgid"), "s", 03777}, QStringLiteral("sgid"), 0, 0755},
        {"a folder with stored rights", Folder(QStringLiteral("private/"), 0700), QStringLiteral("private"), 0, 0700},
        {"a sticky folder anybody may write", Folder(QStringLiteral("shared/"), 01777), QStringLiteral("shared"), 0, 0755},
        {"a folder without rights", Folder(QStringLiteral("plain/"), std::nullopt), QStringLiteral("plain"), 0, 0755},
        {"a folder made for a file", {QStringLiteral("deep/inner.txt"), "i", 0600}, QStringLiteral("deep"), 0, 0755},
    };
    // Nothing may depend on the umask of whoever starts the updater.
    const mode_t Umask = ::umask(0);
    // The folder and the old files are made while umask is 0. umask is restored right after
    // ExtractFiles returns, before the result is asserted.
    QTemporaryDir Dir;
    QList<TZipEntry> Entries;
    for (const Case &C : Cases) {
        Entries.append(C.Entry);
        // Files with a nonzero Before are made first, so their entry replaces an existing file.
        // chmod sets those rights exactly, whatever the umask.
        if (C.Before != 0) {
            QFile Old(Dir.filePath(C.OnDisk));
            ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
            ASSERT_EQ(::chmod(QFile::encodeName(Old.fileName()).constData(), C.Before), 0);
        }
    }
    const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    ASSERT_TRUE(WriteZip(Zip, Entries));
    // A journal is passed so the replaced files can be put back at the end.
    TUnpackJournal Journal;
    const QString Result = ExtractFiles(Zip, Dir.path(), Own, Target, &Journal);
    ::umask(Umask);

    ASSERT_EQ(Result, Ok);
    for (const Case &C : Cases)
        EXPECT_EQ(ModeOf(Dir.filePath(C.OnDisk)), C.Expected) << C.What;
    // Put back, the replaced files have their own rights again.
    ASSERT_EQ(Journal.Restore(), Ok);
    // Restore gives tool its 04766 back, including the set-user-ID bit the unpacked copy lost, so
    // the journal keeps the old file's own rights.
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("tool"))), mode_t(04766));
}

// Each case follows a good Tarnivo entry with bad entries, and expects the whole archive refused
// before anything is written, with a reason naming the first bad entry. The program folder holds
// an escape link pointing outside, a notes file and a docs folder, so conflicts with what is on
// disk can be tested. CheckArchive must return the identical text, so the check made before an
// update refuses exactly what unpacking refuses.
TEST(UpdateUnpacking, UnsafeEntriesRefuseTheWholeArchive)
{
    struct Case {
        const char *What;
        QList<TZipEntry> Bad;
        QString Reason; // the start of the refusal
        // When set, the first bad entry is renamed inside the written archive. This yields a name
        // WriteZip was not given, such as a second "Tarnivo".
        QByteArray StoredAs = {}; // the first bad entry's name, rewritten in the archive
        // Runs on the finished archive to set what the builder does not write, such as the
        // encryption flag or compression method 6.
        std::function<bool(const QString &Zip)> Alter = {}; // changes the written archive
    };
    // 250 bytes fit a 255-byte name limit, but the expected message counts 264 bytes with the
    // temporary ending. The check must therefore include that 14-byte ending.
    const QString LongName(250, QLatin1Char('n'));
    QString DeepPath;
    // 21 levels of 200-character folder names, each with a slash, give 4221 characters. Adding
    // "file" makes the path 4225 characters before the program folder is prepended.
    for (int Level = 0; Level < 21; ++Level)
        DeepPath += QString(200, QLatin1Char('a' + Level)) + QLatin1Char('/');
    DeepPath += QStringLiteral("file");
    // Order matters in several cases. In "under an entry's file that comes later", lib/x precedes
    // lib, so the check must weigh all names, not only earlier ones. In "the updater under both
    // names", Update lands as Update.new and so collides with a literal Update.new entry.
    // "./UpdateBackups//Tarnivo" shows that names are compared after normalisation.
    const Case Cases[] = {
        {"climbing out", {{QStringLiteral("../outside/evil"), "x"}}, QStringLiteral("Entry \"../outside/evil\" leads out of the folder")},
        {"climbing out inside a path", {{QStringLiteral("sub/../../outside/evil"), "x"}}, QStringLiteral("Entry \"sub/../../outside/evil\" leads out")},
        {"absolute", {{QStringLiteral("/tmp/evil"), "x"}}, QStringLiteral("Entry \"/tmp/evil\" has an absolute name")},
        {"backslash", {{QStringLiteral("..\\outside\\evil"), "x"}}, QStringLiteral("Entry \"..\\outside\\evil\" contains a backslash")},
        {"symbolic link", {TZipEntry::SymLink(QStringLiteral("link"), "../outside")}, QStringLiteral("Entry \"link\" is a symbolic link")},
        {"through a link on disk", {{QStringLiteral("escape/evil"), "x"}}, QStringLiteral("Entry \"escape/evil\" leads through the symbolic link ")},
        {"over the backup", {{QStringLiteral("UpdateBackups/Tarnivo"), "x"}}, QStringLiteral("Entry \"UpdateBackups/Tarnivo\" lies in the backup folder UpdateBackups")},
        {"over the backup by another path", {{QStringLiteral("./UpdateBackups//Tarnivo"), "x"}}, QStringLiteral("Entry \"./UpdateBackups//Tarnivo\" lies in the backup folder")},
        {"a file for the backup folder", {{QStringLiteral("UpdateBackups"), "x"}}, QStringLiteral("Entry \"UpdateBackups\" lies in the backup folder")},
        {"the same name twice", {{QStringLiteral("Tarnivx"), "second"}}, QStringLiteral("Entry \"Tarnivo\" occurs twice"), "Tarnivo"},
        {"the same file by another name", {{QStringLiteral("./Tarnivo"), "second"}}, QStringLiteral("Entry \"./Tarnivo\" names the same file as entry \"Tarnivo\"")},
        {"the updater under both names", {{QStringLiteral("Update"), "u"}, {QStringLiteral("Update.new"), "n"}}, QStringLiteral("Entry \"Update.new\" names the same file as entry \"Update\"")},
        {"a file and a folder of one name", {TZipEntry::Folder(QStringLiteral("Tarnivo/"))}, QStringLiteral("Entry \"Tarnivo/\" names the same file as entry \"Tarnivo\"")},
        {"under an entry's file", {{QStringLiteral("Tarnivo/sub/x"), "x"}}, QStringLiteral("Entry \"Tarnivo/sub/x\" lies under the file \"Tarnivo\"")},
        {"under an entry's file that comes later", {{QStringLiteral("lib/x"), "x"}, {QStringLiteral("lib"), "y"}}, QStringLiteral("Entry \"lib/x\" lies under the file \"lib\"")},
        {"under a file on disk", {{QStringLiteral("notes/x"), "x"}}, QStringLiteral("Entry \"notes/x\" lies under the file <program>/notes")},
        {"a folder over a file on disk", {TZipEntry::Folder(QStringLiteral("notes/"))}, QStringLiteral("Entry \"notes/\" lies under the file <program>/notes")},
        {"a file over a folder on disk", {{QStringLiteral("docs"), "x"}}, QStringLiteral("Entry \"docs\" would replace the folder <program>/docs")},
        {"the updater's lock file", {{QStringLiteral("Update.lock"), "x"}}, QStringLiteral("Entry \"Update.lock\" would replace the lock file of the updater")},
        {"encrypted", {{QStringLiteral("secret"), "x"}}, QStringLiteral("Entry \"secret\" is encrypted"), {},
         [](const QString &Zip) { return MarkEncrypted(Zip, "secret"); }},
        {"compressed by a method nobody reads", {{QStringLiteral("imploded"), "x"}},
         QStringLiteral("Entry \"imploded\" is compressed by method 6, which cannot be unpacked"), {},
         [](const QString &Zip) { return SetCompressionMethod(Zip, "imploded", 6); }},
        // The name fits; with the ending of its temporary file beside it, it does not.
        {"a name too long with the temporary ending", {{LongName, "x"}},
         QStringLiteral("Entry \"%1\" is too long for the file system: the name \"%1\" takes 264 bytes with the temporary ending, at most 255 are allowed").arg(LongName)},
        {"a path too long", {{DeepPath, "x"}}, QStringLiteral("Entry \"%1\" gives a path of ").arg(DeepPath)},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        QTemporaryDir Root;
        ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("program")));
        ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("outside")));
        const QString Program = Root.filePath(QStringLiteral("program"));
        const QString Outside = Root.filePath(QStringLiteral("outside"));
        // Makes program/escape a symbolic link to outside; an entry written through it would land
        // outside the program folder.
        ASSERT_TRUE(QFile::link(Outside, Program + QStringLiteral("/escape")));
        ASSERT_TRUE(QFile(Program + QStringLiteral("/notes")).open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir(Program).mkdir(QStringLiteral("docs")));
        const QString Zip = Root.filePath(QStringLiteral("Tarnivo.zip"));
        // A good entry before the bad one: nothing at all may be written.
        ASSERT_TRUE(WriteZip(Zip, QList<TZipEntry>{{QStringLiteral("Tarnivo"), "new"}} + C.Bad));
        if (!C.StoredAs.isEmpty()) {
            ASSERT_TRUE(RenameStoredEntries(Zip, C.Bad.first().Name.toUtf8(), C.StoredAs));
        }
        if (C.Alter) {
            ASSERT_TRUE(C.Alter(Zip));
        }

        const QString Result = ExtractFiles(Zip, Program, Own, Target);
        // Reason is copied because QString::replace changes the string in place. <program> stands
        // for the program folder in the expected reasons.
        QString Reason = C.Reason;
        EXPECT_TRUE(Result.startsWith(UnpackFailure(Zip, Reason.replace(QStringLiteral("<program>"), Program))))
            << Result.toStdString();
        EXPECT_EQ(CheckArchive(Zip, Program, Own, Target), Result) << "the check before the update finds it too";
        // The listing must be exactly what the setup made, so the good Tarnivo entry before the
        // bad one was not written either.
        EXPECT_EQ(FilesBelow(Program), (QStringList{"docs/", "escape", "notes"}));
        EXPECT_EQ(FilesBelow(Outside), QStringList());
        // Confirms the absolute-name case left nothing at its literal path.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil")));
    }
}

// First, an archive that does not exist must fail with the unpack prefix followed by a reason.
// Then the stored bytes of Tarnivo are damaged, so the failure shows only when its check sum is
// compared at the end. The old program must survive and no temporary file may remain, while
// first.txt, unpacked earlier, stays.
TEST(UpdateUnpacking, MissingOrDamagedArchiveFailsAndLeavesNoHalfWrittenFile)
{
    QTemporaryDir Dir;
    const QString Missing = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    const QString Result = ExtractFiles(Missing, Dir.path(), Own, Target);
    EXPECT_TRUE(Result.startsWith(UnpackFailure(Missing, QString()))) << Result.toStdString();
    EXPECT_GT(Result.size(), UnpackFailure(Missing, QString()).size()) << "no reason given";

    // The program's bytes damaged in the archive: its check sum fails at the end.
    const QByteArray NewProgram(300000, 'n');
    ASSERT_TRUE(WriteZip(Missing, {{QStringLiteral("first.txt"), "fine"}, {QStringLiteral("Tarnivo"), NewProgram}}));
    // Corrupts the stored data of the Tarnivo entry after the archive is written.
    ASSERT_TRUE(DamageStoredData(Missing, NewProgram));
    {
        // The old program, which the failed entry must not replace.
        QFile Old(Dir.filePath(QStringLiteral("Tarnivo")));
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write("old program");
    }

    EXPECT_TRUE(ExtractFiles(Missing, Dir.path(), Own, Target).startsWith(UnpackFailure(Missing, QString())));
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Tarnivo"))), QByteArray("old program"));
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("first.txt"))), QByteArray("fine")) << "entries before the failure stay";
    // Only these three names remain: no partly written Tarnivo and no kept copy.
    EXPECT_EQ(FilesBelow(Dir.path()), (QStringList{"Tarnivo", "Tarnivo.zip", "first.txt"}));
}

// The journal records the files the unpacking replaced or created, so Restore can undo them and
// Finish can make them permanent. Three rounds share one journal, which must be empty after each
// Restore or Finish so it can record the next unpacking.
TEST(UpdateUnpacking, JournalPutsBackWhatTheUnpackingReplaced)
{
    QTemporaryDir Dir;
    const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    ASSERT_TRUE(WriteZip(Zip, {{QStringLiteral("Tarnivo"), "new program", 0755},
                               {QStringLiteral("Update"), "new updater", 0755},
                               {QStringLiteral("fresh.txt"), "new file"},
                               {QStringLiteral("sub/deeper/inner"), "new in new folders"},
                               TZipEntry::Folder(QStringLiteral("empty/"))}));
    const auto WriteOld = [&](const QString &Name, const QByteArray &Data, mode_t Mode) {
        QFile File(Dir.filePath(Name));
        return File.open(QIODevice::WriteOnly) && File.write(Data) == Data.size() &&
               ::chmod(QFile::encodeName(File.fileName()).constData(), Mode) == 0;
    };
    // The old program's rights differ from the archive's, so Restore must bring back 0750 as well
    // as the content.
    ASSERT_TRUE(WriteOld(QStringLiteral("Tarnivo"), "old program", 0750));
    // Update.new already exists, so the Update entry, which lands as Update.new, replaces it.
    ASSERT_TRUE(WriteOld(QStringLiteral("Update.new"), "old waiting updater", 0700));
    const QStringList Before = FilesBelow(Dir.path());

    TUnpackJournal Journal;
    ASSERT_EQ(ExtractFiles(Zip, Dir.path(), Own, Target, &Journal), Ok);
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Tarnivo"))), QByteArray("new program"));
    // The count matches the four file entries (Tarnivo, Update as Update.new, fresh.txt and
    // sub/deeper/inner); the folder entry empty/ does not add one.
    EXPECT_EQ(Journal.Files().size(), 4);

    ASSERT_EQ(Journal.Restore(), Ok);
    EXPECT_TRUE(Journal.IsEmpty());
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Tarnivo"))), QByteArray("old program"));
    EXPECT_EQ(ModeOf(Dir.filePath(QStringLiteral("Tarnivo"))), mode_t(0750));
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Update.new"))), QByteArray("old waiting updater"));
    // The new files and folders are gone, no kept copy is left.
    EXPECT_EQ(FilesBelow(Dir.path()), Before);

    // A new folder that something else was put into stays.
    ASSERT_EQ(ExtractFiles(Zip, Dir.path(), Own, Target, &Journal), Ok);
    // A stray file goes into the created folder sub. Restore removes sub/deeper and its file but
    // must keep sub, since it is no longer empty.
    ASSERT_TRUE(QFile(Dir.filePath(QStringLiteral("sub/stray"))).open(QIODevice::WriteOnly));
    ASSERT_EQ(Journal.Restore(), Ok);
    EXPECT_EQ(FilesBelow(Dir.path()), Before + QStringList({QStringLiteral("sub/"), QStringLiteral("sub/stray")}));

    // Kept: the copies go, the new files stay.
    ASSERT_EQ(ExtractFiles(Zip, Dir.path(), Own, Target, &Journal), Ok);
    // Finish keeps the new files and drops the kept copies of the old ones, so only archive names
    // and the stray file remain.
    ASSERT_EQ(Journal.Finish(), Ok);
    EXPECT_TRUE(Journal.IsEmpty());
    EXPECT_EQ(ReadAll(Dir.filePath(QStringLiteral("Update.new"))), QByteArray("new updater"));
    EXPECT_EQ(FilesBelow(Dir.path()), (QStringList{"Tarnivo", "Tarnivo.zip", "Update.new", "empty/", "fresh.txt", "sub/",
                                                   "sub/deeper/", "sub/deeper/inner", "sub/stray"}));
}

// Nothing can be created under /proc, so making the output folder fails with ENOENT, whether the
// folder is needed for a file's path or for a folder entry. The failure must name the folder and
// the system's error text, and leave the journal without files, so Restore has nothing to do.
TEST(UpdateUnpacking, FolderThatCannotBeMadeNamesTheSystemsReason)
{
    // Nothing can be made in the process table, whoever asks.
    const QString Output = QStringLiteral("/proc/tvupdate_%1").arg(::getpid());
    struct Case {
        const char *What;
        TZipEntry Entry;
    };
    const Case Cases[] = {
        {"a file's folders", {QStringLiteral("sub/inner"), "x"}},
        {"a folder entry", TZipEntry::Folder(QStringLiteral("sub/"))},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        QTemporaryDir Dir;
        const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
        ASSERT_TRUE(WriteZip(Zip, {C.Entry}));
        TUnpackJournal Journal;
        EXPECT_EQ(ExtractFiles(Zip, Output, Own, Target, &Journal),
                  UnpackFailure(Zip, QStringLiteral("Cannot create folder ") + Output + QStringLiteral(": ") +
                                         QString::fromLocal8Bit(std::strerror(ENOENT))));
        EXPECT_FALSE(Journal.HasFiles());
        EXPECT_EQ(Journal.Restore(), Ok);
    }
}

// On success, CheckFolderWritable must leave the folder empty after its trial. On failure it must
// report the folder together with the system's error text.
TEST(UpdateUnpacking, FolderCheckNamesTheSystemsReason)
{
    QTemporaryDir Dir;
    EXPECT_EQ(CheckFolderWritable(Dir.path()), Ok);
    EXPECT_EQ(FilesBelow(Dir.path()), QStringList()) << "the trial file stays";
    // No file can be made in the process table, whoever asks.
    EXPECT_EQ(CheckFolderWritable(QStringLiteral("/proc")),
              QStringLiteral("Не удается записать в папку программы /proc: ") + QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// Bad targets (empty, dot names, anything containing a slash) must be refused both by CheckTarget
// and by Run, before any stage text is shown or the backup folder is made; Run shows exactly
// CheckTarget's message. Names with spaces or inner dots are accepted.
TEST(UpdateStages, TargetMustBeAPlainFileName)
{
    for (const QString &Bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("sub/Tarnivo"),
                               QStringLiteral("/usr/bin/Tarnivo"), QStringLiteral("../Tarnivo")}) {
        EXPECT_NE(CheckTarget(Bad), Ok) << Bad.toStdString();
        // A fresh application folder for each bad name, so a backup folder left by one case cannot
        // affect another.
        TTempAppDir App(Own);
        TRecordingView View;
        TUpdateStages Stages(App.Path(), Bad, Own, View);
        const TUpdateOutcome Outcome = Stages.Run();
        EXPECT_EQ(Outcome.Shown, CheckTarget(Bad));
        EXPECT_TRUE(View.Stages.isEmpty()) << "a stage ran for " << Bad.toStdString();
        EXPECT_FALSE(QFileInfo::exists(App.FilePath(UpdateBackupsDir)));
    }
    for (const QString &Good : {QStringLiteral("Tarnivo"), QStringLiteral("Quorvel"), QStringLiteral("my program.bin")})
        EXPECT_EQ(CheckTarget(Good), Ok) << Good.toStdString();
}

// For every archive in RefusedArchives, Run must fail within the closing stage, before the running
// program is ended. Only StageClosing is shown, the program stays alive with its old bytes, no
// backup folder exists and the escaping entry was not written. Shown is StageResult wrapped by
// MakeError with UpdateTraceName.
TEST(UpdateStages, ArchiveThatCannotBeInstalledEndsNothing)
{
    for (const TRefusedArchive &C : RefusedArchives()) {
        SCOPED_TRACE(C.What);
        TTempAppDir App(Own);
        TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
        ASSERT_TRUE(Running.Start());
        const QByteArray OldProgram = ReadAll(Running.Path());
        const QString Zip = App.FilePath(QStringLiteral("Tarnivo.zip"));
        ASSERT_TRUE(WriteRefusedArchive(C, Zip));
        TRecordingView View;
        TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

        const TUpdateOutcome Outcome = Stages.Run();

        EXPECT_TRUE(Outcome.StageResult.startsWith(UnpackFailure(Zip, C.Reason))) << Outcome.StageResult.toStdString();
        EXPECT_GT(Outcome.StageResult.size(), UnpackFailure(Zip, QString()).size()) << "no reason given";
        EXPECT_EQ(Outcome.Shown, MakeError(UpdateTraceName, Outcome.StageResult));
        EXPECT_EQ(View.Stages, QStringList{StageClosing});
        // Exactly one start: the refusal neither ended nor restarted the program.
        ASSERT_EQ(Running.Starts().size(), 1);
        EXPECT_TRUE(IsAlive(Running.Starts().first())) << "the running program was ended";
        EXPECT_EQ(ReadAll(Running.Path()), OldProgram);
        EXPECT_FALSE(QFileInfo::exists(App.FilePath(UpdateBackupsDir)));
        EXPECT_FALSE(QFileInfo::exists(App.FilePath(EscapingEntry())));
    }
}

// A read-only program folder must be caught in the closing stage with EACCES, before the running
// program is ended.
TEST(UpdateStages, UnwritableProgramFolderEndsNothing)
{
    // Root ignores folder permission bits, so a 0555 folder would still be writable for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the rights of a folder do not stop root";
    TTempAppDir App(Own);
    TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
    ASSERT_TRUE(Running.Start());
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), "new"}}));
    // 0555 removes every write bit from the program folder.
    ASSERT_EQ(::chmod(QFile::encodeName(App.Path()).constData(), 0555), 0);
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    // Write rights are given back right after Run so the temporary folder can be removed.
    const TUpdateOutcome Outcome = Stages.Run();
    ::chmod(QFile::encodeName(App.Path()).constData(), 0755);

    // StageResult is the bare message, while Shown is that message wrapped by MakeError.
    const QString Expected = QStringLiteral("Не удается записать в папку программы ") + App.Path() + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(EACCES));
    EXPECT_EQ(Outcome.StageResult, Expected);
    EXPECT_EQ(Outcome.Shown, MakeError(UpdateTraceName, Expected));
    EXPECT_EQ(View.Stages, QStringList{StageClosing});
    ASSERT_EQ(Running.Starts().size(), 1);
    EXPECT_TRUE(IsAlive(Running.Starts().first()));
}

// TFailingView throws from ShowStage, so the exception surfaces as the chosen stage begins. Run
// must report the exception's text as StageResult and undo as much as had been done. Failing at
// StageClosing leaves the program running with one start. Failing at StageBackup starts the ended
// program again, giving two starts. Failing at StageRights also puts the unpacked files back. In
// every case the new folder sub is gone and the program keeps its old bytes.
TEST(UpdateStages, ErrorRaisedAfterTheEndingPutsTheProgramBackAndStartsItAgain)
{
    // The view stands for any stage work that raises an error (memory
    // running out, say) when the stage of that text begins.
    struct TFailingView : TRecordingView {
        QString FailAt;
        void ShowStage(const QString &Text) override
        {
            // The text is recorded before the throw, so the test can see the stage it failed at.
            TRecordingView::ShowStage(Text);
            if (Text == FailAt)
                throw std::runtime_error("out of luck");
        }
    };
    struct Case {
        QString FailAt;
        QString Notes; // after the error's message
        // The number of starts Running must show: 1 means the program was never ended, 2 that it
        // was ended and started again.
        int Starts;
    };
    const QString Restarted = QStringLiteral("Программа Tarnivo запущена снова.");
    const Case Cases[] = {
        {StageClosing, QString(), 1},
        {StageBackup, QLatin1Char('\n') + Restarted, 2},
        {StageRights, QStringLiteral("\nПрежние файлы восстановлены. ") + Restarted, 2},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.FailAt.toStdString());
        TTempAppDir App(Own);
        TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
        ASSERT_TRUE(Running.Start());
        const QByteArray OldProgram = ReadAll(Running.Path());
        ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")),
                             {{QStringLiteral("Tarnivo"), "new", 0755}, {QStringLiteral("sub/new.txt"), "new"}}));
        TFailingView View;
        View.FailAt = C.FailAt;
        TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

        const TUpdateOutcome Outcome = Stages.Run();

        EXPECT_EQ(Outcome.StageResult, QStringLiteral("out of luck"));
        EXPECT_EQ(Outcome.Shown, QStringLiteral("out of luck") + C.Notes);
        EXPECT_EQ(View.Stages.last(), C.FailAt);
        // Waits for the expected count of starts rather than checking once.
        EXPECT_TRUE(Running.WaitForStarts(C.Starts)) << Running.Starts().size() << " starts";
        EXPECT_TRUE(IsAlive(Running.Starts().last()));
        EXPECT_EQ(ReadAll(Running.Path()), OldProgram);
        EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("sub")))) << "the new folder stays";
    }
}

// A 20 MiB program makes the backup report progress, expected as 40, 80 and 100. The archive
// passes the check, but data.bin after Tarnivo is damaged, so unpacking fails after Tarnivo has
// already been replaced, and the backed-up program must be restored. No program was running, so
// none is started again and the StartMarker script never runs.
TEST(UpdateStages, BackupOf20MiBMovesTheBarAndAFailedUnpackingPutsTheProgramBack)
{
    TTempAppDir App(Own);
    const QByteArray Program(20 * 1024 * 1024, 'p');
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), Program));
    // The archive passes the check, but a file after the program is damaged:
    // the program has been replaced when the unpacking fails.
    const QString Zip = App.FilePath(QStringLiteral("Tarnivo.zip"));
    const QByteArray Data(300000, 'd');
    ASSERT_TRUE(WriteZip(Zip, {{QStringLiteral("Tarnivo"), StartMarker, 0755}, {QStringLiteral("data.bin"), Data}}));
    ASSERT_TRUE(DamageStoredData(Zip, Data));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    const TUpdateOutcome Outcome = Stages.Run();

    EXPECT_EQ(View.Progress, (QList<int>{40, 80, 100}));
    EXPECT_EQ(ReadAll(App.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))), Program);
    EXPECT_EQ(View.Stages, (QStringList{StageClosing, StageBackup, StageUnpacking}));
    EXPECT_TRUE(Outcome.StageResult.startsWith(UnpackFailure(Zip, QStringLiteral("Cannot read data.bin from the archive: "))))
        << Outcome.StageResult.toStdString();
    // Nothing was running: the files are put back, nothing is started.
    EXPECT_EQ(Outcome.Shown, MakeError(UpdateTraceName, Outcome.StageResult) + QStringLiteral("\nПрежние файлы восстановлены."));
    EXPECT_TRUE(ReadAll(App.FilePath(QStringLiteral("Tarnivo"))) == Program) << "the program was not put back";
    // Update.lock and the backup remain after the failed run; no kept copy or temporary file does.
    EXPECT_EQ(FilesBelow(App.Path()), (QStringList{"Tarnivo", "Tarnivo.zip", "Update.lock", "UpdateBackups/", "UpdateBackups/Tarnivo"}));
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("started"))));
}

// With no program in the folder, the backup stage makes the backup folder but copies nothing, so
// no progress is shown, and all five stages run. The rights stage turns the stored 0644 into 0755,
// and the archive is left in place after the start.
TEST(UpdateStages, WithoutTheProgramNoBackupIsMadeAndTheUpdateGoesOn)
{
    TTempAppDir App(Own);
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0644}}));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    const TUpdateOutcome Outcome = Stages.Run();

    EXPECT_TRUE(Outcome.Succeeded()) << Outcome.Shown.toStdString();
    EXPECT_EQ(View.Stages, (QStringList{StageClosing, StageBackup, StageUnpacking, StageRights, StageStarting}));
    EXPECT_TRUE(View.Progress.isEmpty());
    EXPECT_TRUE(QFileInfo(App.FilePath(UpdateBackupsDir)).isDir());
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))));
    EXPECT_EQ(ModeOf(App.FilePath(QStringLiteral("Tarnivo"))), mode_t(0755)) << "made executable";
    EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started")))) << "the new program was not started";
    EXPECT_TRUE(QFileInfo::exists(App.FilePath(QStringLiteral("Tarnivo.zip")))) << "the archive stays";
}

// An archive holding only Tarnivo.exe unpacks but fails the rights stage, which needs Tarnivo
// itself. The message carries the error code, and the unpacked .exe is removed when the files are
// put back. A second Run on the same TUpdateStages with a complete archive then succeeds and makes
// the present .exe executable too.
TEST(UpdateStages, RightsStageNeedsTheProgramAndTheWindowsFileOnlyWhenPresent)
{
    TTempAppDir App(Own);
    // The archive holds only the Windows file; the program itself is missing.
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo.exe"), "exe", 0644}}));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    const TUpdateOutcome Outcome = Stages.Run();

    const QString Expected = QStringLiteral("MakeExecutable: Error getting information about file ") +
                             App.FilePath(QStringLiteral("Tarnivo")) + QStringLiteral(". Error code=2");
    EXPECT_EQ(Outcome.StageResult, Expected);
    EXPECT_EQ(Outcome.Shown, MakeError(UpdateTraceName, Expected) + QStringLiteral("\nПрежние файлы восстановлены."));
    EXPECT_EQ(View.Stages.last(), StageRights);
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("started"))));
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(QStringLiteral("Tarnivo.exe")))) << "the unpacked file stays";

    // With the program, a Windows file present is made executable too.
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")),
                         {{QStringLiteral("Tarnivo"), StartMarker, 0644}, {QStringLiteral("Tarnivo.exe"), "exe", 0644}}));
    // The same object runs again after a failed run.
    EXPECT_TRUE(Stages.Run().Succeeded());
    EXPECT_EQ(ModeOf(App.FilePath(QStringLiteral("Tarnivo.exe"))), mode_t(0755));
    EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started"))));
}

// A first run fails after the backup. A second, successful run must keep the backup of the
// original program instead of copying the program file as it now stands, even though that file
// changed between the attempts.
TEST(UpdateStages, RetryKeepsTheBackupOfTheOriginalProgram)
{
    TTempAppDir App(Own);
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "original"));
    // The unpacking fails after the backup.
    const QByteArray Data(300000, 'd');
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), "first attempt"}, {QStringLiteral("data.bin"), Data}}));
    ASSERT_TRUE(DamageStoredData(App.FilePath(QStringLiteral("Tarnivo.zip")), Data));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);
    ASSERT_FALSE(Stages.Run().Succeeded());
    ASSERT_EQ(ReadAll(App.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))), QByteArray("original"));
    EXPECT_EQ(ReadAll(App.FilePath(QStringLiteral("Tarnivo"))), QByteArray("original"));

    // Between the attempts the program file changed (say, by hand).
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "half new"));
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0755}}));
    // Cleared so first() shows where the retry begins.
    View.Stages.clear();
    EXPECT_TRUE(Stages.Run().Succeeded());
    EXPECT_EQ(View.Stages.first(), StageClosing) << "a retry starts again at stage 1";
    EXPECT_EQ(ReadAll(App.FilePath(QStringLiteral("UpdateBackups/Tarnivo"))), QByteArray("original"));
    EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started"))));
}

// A plain file with the backup folder's name makes its creation fail with EEXIST. The failure
// comes in stage one, before the running program is ended, and here Shown equals StageResult with
// no MakeError wrapper.
TEST(UpdateStages, BackupFolderThatCannotBeMadeFailsStageOneAndEndsNothing)
{
    TTempAppDir App(Own);
    TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
    ASSERT_TRUE(Running.Start());
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), "new"}}));
    ASSERT_TRUE(App.WriteFile(UpdateBackupsDir, "a file in the way"));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);
    const TUpdateOutcome Outcome = Stages.Run();
    EXPECT_EQ(Outcome.Shown, QStringLiteral("Error creating directory ") + App.FilePath(UpdateBackupsDir) + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(Outcome.StageResult, Outcome.Shown);
    EXPECT_EQ(View.Stages, QStringList{StageClosing});
    ASSERT_EQ(Running.Starts().size(), 1);
    EXPECT_TRUE(IsAlive(Running.Starts().first()));
}

// Two things block the backup: a file where the folder goes, and a folder where the backup file
// goes. Both must fail in the closing stage with the running program left alive; <program> in the
// reason is replaced by the folder's path.
TEST(UpdateStages, BackupThatCannotBeMadeEndsNothing)
{
    struct Case {
        const char *What;
        QString InTheWay; // made a folder when it ends in "/", else a file
        QString Reason;
    };
    const Case Cases[] = {
        {"a file where the backup folder goes", UpdateBackupsDir,
         QStringLiteral("Error creating directory <program>/UpdateBackups: ") + QString::fromLocal8Bit(std::strerror(EEXIST))},
        {"a folder where the backup goes", UpdateBackupsDir + QStringLiteral("/Tarnivo/"),
         QStringLiteral("Не удается сохранить резервную копию программы: <program>/UpdateBackups/Tarnivo - это папка")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        TTempAppDir App(Own);
        TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
        ASSERT_TRUE(Running.Start());
        ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), "new"}}));
        // mkpath accepts the trailing slash and makes UpdateBackups/Tarnivo as a folder.
        if (C.InTheWay.endsWith(QLatin1Char('/'))) {
            ASSERT_TRUE(QDir(App.Path()).mkpath(C.InTheWay));
        } else {
            ASSERT_TRUE(App.WriteFile(C.InTheWay, "in the way"));
        }
        TRecordingView View;
        TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

        const TUpdateOutcome Outcome = Stages.Run();

        EXPECT_EQ(Outcome.Shown, QString(C.Reason).replace(QStringLiteral("<program>"), App.Path()));
        EXPECT_EQ(Outcome.StageResult, Outcome.Shown);
        EXPECT_EQ(View.Stages, QStringList{StageClosing});
        ASSERT_EQ(Running.Starts().size(), 1);
        EXPECT_TRUE(IsAlive(Running.Starts().first()));
    }
}

// Caps the size of any file this process writes at 1 MiB, so copying the 3 MiB program fails. The
// error must name the .part file under the backup folder together with EFBIG. The earlier backup
// must remain untouched, no partial copy or record may be left, and the program keeps its full
// size.
TEST(UpdateStages, FailedBackupCopyKeepsTheEarlierBackupAndNamesTheReason)
{
    TTempAppDir App(Own);
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), QByteArray(3 * 1024 * 1024, 'p')));
    ASSERT_TRUE(QDir(App.Path()).mkdir(UpdateBackupsDir));
    ASSERT_TRUE(App.WriteFile(UpdateBackupsDir + QStringLiteral("/Tarnivo"), "the earlier backup"));
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0755}}));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    // No file of this process may grow beyond 1 MiB: the copy runs out of room.
    struct rlimit Before {};
    // The current limits are saved so they can be restored after Run.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Before), 0);
    struct rlimit Small = Before;
    // Only the soft limit is lowered; the hard limit stays, so the old soft limit can be set again
    // afterwards.
    Small.rlim_cur = 1024 * 1024;
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; with the
    // signal ignored, the write fails with EFBIG instead.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    const TUpdateOutcome Outcome = Stages.Run();
    ::setrlimit(RLIMIT_FSIZE, &Before);
    // The previous handler goes back after the limit does.
    std::signal(SIGXFSZ, OldHandler);

    EXPECT_TRUE(Outcome.StageResult.startsWith(QStringLiteral("Write error on file \"") + App.FilePath(UpdateBackupsDir)))
        << Outcome.StageResult.toStdString();
    EXPECT_TRUE(Outcome.StageResult.endsWith(QStringLiteral(".part\": ") + QString::fromLocal8Bit(std::strerror(EFBIG))))
        << Outcome.StageResult.toStdString();
    EXPECT_EQ(App.ReadFile(UpdateBackupsDir + QStringLiteral("/Tarnivo")), QByteArray("the earlier backup"));
    EXPECT_EQ(FilesBelow(App.FilePath(UpdateBackupsDir)), QStringList{QStringLiteral("Tarnivo")}) << "a partial copy or the record stays";
    EXPECT_EQ(App.ReadFile(QStringLiteral("Tarnivo")).size(), 3 * 1024 * 1024);
}

// While the first TUpdateStages holds the lock, a second one must refuse, both from Lock and from
// Run. It must do so without showing a stage, ending the program or creating the backup folder.
// Destroying the first releases the lock, after which the second runs the whole update.
TEST(UpdateStages, SecondUpdateOfAFolderIsRefusedWhileTheFirstHoldsIt)
{
    TTempAppDir App(Own);
    TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
    ASSERT_TRUE(Running.Start());
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0755}}));
    TRecordingView FirstView;
    // Held in a unique_ptr so it can be destroyed mid-test to release its lock.
    auto First = std::make_unique<TUpdateStages>(App.Path(), QStringLiteral("Tarnivo"), Own, FirstView);
    ASSERT_EQ(First->Lock(), Ok);

    TRecordingView View;
    TUpdateStages Second(App.Path(), QStringLiteral("Tarnivo"), Own, View);
    EXPECT_EQ(Second.Lock(), UpdateRunningText);
    const TUpdateOutcome Refused = Second.Run();
    EXPECT_EQ(Refused.Shown, UpdateRunningText);
    EXPECT_TRUE(View.Stages.isEmpty());
    ASSERT_EQ(Running.Starts().size(), 1);
    EXPECT_TRUE(IsAlive(Running.Starts().first())) << "the program was ended";
    EXPECT_FALSE(QFileInfo::exists(App.FilePath(UpdateBackupsDir)));

    // Once the first is gone, the folder is free.
    First.reset();
    EXPECT_TRUE(Second.Run().Succeeded());
    EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started"))));
}

// Models an updater that stopped midway: a journal recording to Stages.RecordPath() unpacks the
// archive and is destroyed without Restore or Finish, leaving the record and kept copies on disk.
// Marks appended to the record choose the outcome: none means undo, C means the update stood and
// is finished, C then U means undoing had begun and is completed. FinishInterrupted must show
// StageUndoing and a note, log the note and leave the expected files. The next update must back up
// the program as it is then.
TEST(UpdateStages, UpdateCutOffIsUndoneOrFinishedByTheNextUpdater)
{
    struct Case {
        const char *What;
        QByteArray Marks; // added to the record: "C" the update stood, "U" it was being undone
        QByteArray Program;  // the program after the next updater started
        QByteArray Data;
        QString Note;
    };
    const Case Cases[] = {
        {"cut off while unpacking", "", "old program", "old data",
         QStringLiteral("Прерванное обновление отменено, прежние файлы восстановлены.")},
        {"cut off while removing the kept copies", "C\n", "cut-off program", "cut-off data",
         QStringLiteral("Прерванное обновление было завершено, лишние копии файлов удалены.")},
        {"cut off while undoing after the update stood", "C\nU\n", "old program", "old data",
         QStringLiteral("Прерванное обновление отменено, прежние файлы восстановлены.")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        TTempAppDir App(Own);
        // Logging at level 2 so the note can be found among the log records.
        ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=2\n")), Ok);
        ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "old program"));
        ASSERT_TRUE(App.WriteFile(QStringLiteral("data.txt"), "old data"));
        ASSERT_TRUE(QDir(App.Path()).mkdir(UpdateBackupsDir));
        QStringList Before = FilesBelow(App.Path());
        // Log files come from the logging itself and are left out of the comparison.
        Before.removeIf([](const QString &Name) { return Name.endsWith(QStringLiteral(".log")); });
        const QString Zip = App.FilePath(QStringLiteral("Tarnivo.zip"));
        ASSERT_TRUE(WriteZip(Zip, {{QStringLiteral("Tarnivo"), "cut-off program", 0755},
                                   {QStringLiteral("data.txt"), "cut-off data"},
                                   {QStringLiteral("fresh/inner.txt"), "cut-off"}}));
        TRecordingView View;
        TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);
        {
            // An updater that never got to the end: its journal is dropped
            // with the record on disk, the kept copies beside the files.
            TUnpackJournal CutOff;
            // Open ties the journal to the record file, so the record is written on disk while
            // unpacking.
            ASSERT_EQ(CutOff.Open(App.Path(), Stages.RecordPath()), Ok);
            ASSERT_EQ(ExtractFiles(Zip, App.Path(), Own, Target, &CutOff), Ok);
        }
        {
            QFile Record(Stages.RecordPath());
            // Append keeps what the cut-off journal wrote and adds the marks after it.
            ASSERT_TRUE(Record.open(QIODevice::Append));
            Record.write(C.Marks);
        }
        ASSERT_EQ(App.ReadFile(QStringLiteral("Tarnivo")), QByteArray("cut-off program"));

        // The folder is locked before the interrupted update is handled.
        ASSERT_EQ(Stages.Lock(), Ok);
        ASSERT_EQ(Stages.FinishInterrupted(), Ok);
        EXPECT_EQ(View.Stages, (QStringList{StageUndoing, C.Note}));
        EXPECT_TRUE(App.CurrentLogRecords().contains(QStringLiteral("01: ") + C.Note)) << App.CurrentLogText().toStdString();
        EXPECT_EQ(App.ReadFile(QStringLiteral("Tarnivo")), C.Program);
        EXPECT_EQ(App.ReadFile(QStringLiteral("data.txt")), C.Data);
        // Only when the update was undone must the folder match its earlier listing; the lock file
        // and archive are new, so they are left out.
        if (C.Program == "old program") {
            QStringList After = FilesBelow(App.Path());
            After.removeIf([](const QString &Name) {
                return Name.endsWith(QStringLiteral(".log")) || Name == QStringLiteral("Update.lock") || Name == QStringLiteral("Tarnivo.zip");
            });
            EXPECT_EQ(After, Before) << "kept copies, new files or the record stay";
        }

        // The next update backs up the program as it is now, never a file
        // of the update that was cut off.
        ASSERT_TRUE(WriteZip(Zip, {{QStringLiteral("Tarnivo"), StartMarker, 0755}, {QStringLiteral("data.txt"), "new data"}}));
        EXPECT_TRUE(Stages.Run().Succeeded());
        EXPECT_EQ(App.ReadFile(UpdateBackupsDir + QStringLiteral("/Tarnivo")), C.Program);
        EXPECT_EQ(App.ReadFile(QStringLiteral("data.txt")), QByteArray("new data"));
        EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started"))));
        // No file ending in .old or .part, and no record, may survive the successful update.
        for (const QString &File : FilesBelow(App.Path()))
            EXPECT_FALSE(File.endsWith(QStringLiteral(".old")) || File.endsWith(QStringLiteral(".part")) ||
                         File.endsWith(TUnpackJournal::RecordName))
                << File.toStdString();
    }
}

TEST(UpdateStages, DamagedRecordStopsTheUpdateBeforeAnythingIsEnded)
{
    TTempAppDir App(Own);
    TStandIn Running(App.FilePath(QStringLiteral("Tarnivo")));
    ASSERT_TRUE(Running.Start());
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0755}}));
    ASSERT_TRUE(QDir(App.Path()).mkdir(UpdateBackupsDir));
    // A record naming a file outside the program folder is not followed.
    const QString Record = App.FilePath(UpdateBackupsDir + QLatin1Char('/') + TUnpackJournal::RecordName);
    ASSERT_TRUE(App.WriteFile(UpdateBackupsDir + QLatin1Char('/') + TUnpackJournal::RecordName,
                              "UpdateRecord 1\nT Tarnivo.1.part\nR ..%2Foutside\n"));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    const TUpdateOutcome Outcome = Stages.Run();

    EXPECT_EQ(Outcome.Shown, QStringLiteral("Не удалось отменить прерванное обновление: Журнал прерванного обновления ") + Record +
                                 QStringLiteral(" поврежден: строка 3"));
    EXPECT_EQ(View.Stages, QStringList{StageUndoing});
    EXPECT_TRUE(QFileInfo::exists(Record)) << "the record was dropped";
    ASSERT_EQ(Running.Starts().size(), 1);
    EXPECT_TRUE(IsAlive(Running.Starts().first()));
}

// Twelve files, f00 to f11, are replaced, then each new file is swapped for a folder with content,
// so Restore can put no old file back. The error lists ten failures, latest first from f11 down to
// f02, each with EISDIR, and then counts the other two; the record file must survive. Once the
// folders are removed, a journal loaded from the record completes the restore.
TEST(UpdateUnpacking, RestoreThatFailsKeepsTheRecordForTheNextUpdater)
{
    QTemporaryDir Dir;
    const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    const QString Record = Dir.filePath(QStringLiteral("record"));
    QList<TZipEntry> Entries;
    QStringList Names;
    for (int I = 0; I < 12; ++I) {
        // Two-digit names with a leading zero keep the sorted listing in numeric order.
        Names.append(QStringLiteral("f%1").arg(I, 2, 10, QLatin1Char('0')));
        QFile Old(Dir.filePath(Names.last()));
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write("old");
        Entries.append({Names.last(), "new"});
    }
    ASSERT_TRUE(WriteZip(Zip, Entries));
    TUnpackJournal Journal;
    ASSERT_EQ(Journal.Open(Dir.path(), Record), Ok);
    ASSERT_EQ(ExtractFiles(Zip, Dir.path(), Own, Target, &Journal), Ok);
    // Something has put a folder with a file in it where each new file was.
    for (const QString &Name : Names) {
        ASSERT_TRUE(QFile::remove(Dir.filePath(Name)));
        ASSERT_TRUE(QDir(Dir.path()).mkpath(Name + QStringLiteral("/inner")));
    }

    const QString Failed = Journal.Restore();
    QStringList Named;
    for (int I = 11; I >= 2; --I)
        Named.append(Dir.filePath(Names[I]) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(Failed, Named.join(QStringLiteral("; ")) + QStringLiteral("; и ещё файлов: 2"));
    ASSERT_TRUE(QFileInfo::exists(Record)) << "the record of what to put back is gone";

    // Once the way is clear, the next updater finishes the putting back.
    for (const QString &Name : Names)
        ASSERT_TRUE(QDir(Dir.filePath(Name)).removeRecursively());
    TUnpackJournal Next;
    // Load rebuilds a journal from the record on disk, as a later updater would.
    ASSERT_EQ(TUnpackJournal::Load(Dir.path(), Record, Next), Ok);
    ASSERT_EQ(Next.Restore(), Ok);
    for (const QString &Name : Names)
        EXPECT_EQ(ReadAll(Dir.filePath(Name)), QByteArray("old")) << Name.toStdString();
    QStringList Expected = Names + QStringList{QStringLiteral("Tarnivo.zip")};
    Expected.sort();
    EXPECT_EQ(FilesBelow(Dir.path()), Expected);
}

// Needs root to give the old file another owner. With hard links turned off, the kept copy cannot
// be a link, yet Restore must bring back owner 4321, group 4322 and rights 04751, set-user-ID
// included.
TEST(UpdateUnpacking, FileKeptAsACopyGetsItsOwnerAndRightsBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    QTemporaryDir Dir;
    const QString Old = Dir.filePath(QStringLiteral("Tarnivo"));
    {
        QFile File(Old);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("old program");
    }
    ASSERT_EQ(::chown(QFile::encodeName(Old).constData(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Old).constData(), 04751), 0);
    const QString Zip = Dir.filePath(QStringLiteral("Tarnivo.zip"));
    ASSERT_TRUE(WriteZip(Zip, {{QStringLiteral("Tarnivo"), "new program", 0755}}));

    // As on a file system without links.
    SetHardLinksForTesting(false);
    TUnpackJournal Journal;
    const QString Result = ExtractFiles(Zip, Dir.path(), Own, Target, &Journal);
    // Switched back on before the result is asserted, so a failed assertion cannot leave links
    // turned off.
    SetHardLinksForTesting(true);
    ASSERT_EQ(Result, Ok);
    ASSERT_EQ(ReadAll(Old), QByteArray("new program"));
    ASSERT_EQ(Journal.Restore(), Ok);

    struct stat Restored {};
    ASSERT_EQ(::stat(QFile::encodeName(Old).constData(), &Restored), 0);
    EXPECT_EQ(ReadAll(Old), QByteArray("old program"));
    EXPECT_EQ(Restored.st_uid, uid_t(4321));
    EXPECT_EQ(Restored.st_gid, gid_t(4322));
    EXPECT_EQ(Restored.st_mode & 07777, mode_t(04751));
    EXPECT_EQ(FilesBelow(Dir.path()), (QStringList{"Tarnivo", "Tarnivo.zip"}));
}

// With umask 0 and an old program at 04777, the backup folder and the backup copy must still be
// 0755. The set-user-ID bit and others' write bit are not carried into the backup.
TEST(UpdateStages, BackupFolderAndBackupKeepOthersOutWhateverTheUmask)
{
    TTempAppDir App(Own);
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "old program"));
    ASSERT_EQ(::chmod(QFile::encodeName(App.FilePath(QStringLiteral("Tarnivo"))).constData(), 04777), 0);
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")), {{QStringLiteral("Tarnivo"), StartMarker, 0755}}));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    // umask(0) returns the old mask, which is restored right after Run.
    const mode_t Umask = ::umask(0);
    const TUpdateOutcome Outcome = Stages.Run();
    ::umask(Umask);

    EXPECT_TRUE(Outcome.Succeeded()) << Outcome.Shown.toStdString();
    EXPECT_EQ(ModeOf(App.FilePath(UpdateBackupsDir)), mode_t(0755));
    EXPECT_EQ(ModeOf(App.FilePath(UpdateBackupsDir + QStringLiteral("/Tarnivo"))), mode_t(0755));
    EXPECT_TRUE(WaitForFile(App.FilePath(QStringLiteral("started"))));
}

// The new program is executable but its interpreter does not exist, so starting fails in
// StageStarting. The update had already stood, yet the old program is put back and fresh.txt is
// removed; the backup and the lock file remain.
TEST(UpdateStages, NewProgramThatCannotStartIsPutBackAfterTheUpdateStood)
{
    TTempAppDir App(Own);
    ASSERT_TRUE(App.WriteFile(QStringLiteral("Tarnivo"), "old program"));
    // Executable, but its interpreter is nowhere.
    ASSERT_TRUE(WriteZip(App.FilePath(QStringLiteral("Tarnivo.zip")),
                         {{QStringLiteral("Tarnivo"), "#!/nonexistent/tvshell\n", 0755}, {QStringLiteral("fresh.txt"), "new"}}));
    TRecordingView View;
    TUpdateStages Stages(App.Path(), QStringLiteral("Tarnivo"), Own, View);

    const TUpdateOutcome Outcome = Stages.Run();

    EXPECT_EQ(View.Stages.last(), StageStarting);
    EXPECT_TRUE(Outcome.Shown.endsWith(QStringLiteral("\nПрежние файлы восстановлены."))) << Outcome.Shown.toStdString();
    EXPECT_EQ(App.ReadFile(QStringLiteral("Tarnivo")), QByteArray("old program"));
    EXPECT_EQ(FilesBelow(App.Path()), (QStringList{"Tarnivo", "Tarnivo.zip", "Update.lock", "UpdateBackups/", "UpdateBackups/Tarnivo"}));
}
