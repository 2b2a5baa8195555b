/*
 * Covers the file helpers: reading whole files as text or bytes, file size, creating and deleting
 * folders, removing trees without following links, the program folder, file times, name checks,
 * real letter case on disk, writing lines and adding execute bits. Each test works inside a
 * TTempAppDir and compares the returned texts exactly. The helpers return Ok or an error text
 * built from the function name, the path and, for some, the system's strerror reason.
 */
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// The system's text for an error number, as the file operations name it.
QString SystemReason(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Returns the rights and the setuid, setgid and sticky bits (mask 07777), or 0 when stat fails.
mode_t ModeOf(const QString &Path)
{
    struct stat Status {};
    return ::stat(QFile::encodeName(Path).constData(), &Status) == 0 ? (Status.st_mode & 07777) : 0;
}
} // namespace

// An empty file replaces old data with an empty text. A NUL and CRLF survive, so the 7 bytes
// "a\0b\r\nЯ" give 6 characters, because Я takes two UTF-8 bytes. Entries under /proc report size
// 0, so a reader that went by the size would return nothing there.
TEST(FileOperations, ReadAllTextReturnsEveryByte)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("empty"), QByteArray()));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("nul"), QByteArray("a\0b\r\nЯ", 7)));
    QString Data = QStringLiteral("old");
    EXPECT_EQ(ReadAllText(Dir.FilePath(QStringLiteral("empty")), Data), Ok);
    EXPECT_TRUE(Data.isEmpty());
    EXPECT_EQ(ReadAllText(Dir.FilePath(QStringLiteral("nul")), Data), Ok);
    EXPECT_EQ(Data, QString::fromUtf8(QByteArray("a\0b\r\nЯ", 7)));
    EXPECT_EQ(Data.size(), 6);
    // A process-table entry reports size 0 and still has content.
    ASSERT_EQ(QFileInfo(QStringLiteral("/proc/self/status")).size(), 0);
    EXPECT_EQ(ReadAllText(QStringLiteral("/proc/self/status"), Data), Ok);
    EXPECT_TRUE(Data.startsWith(QStringLiteral("Name:"))) << Data.left(40).toStdString();
    // Bytes that are not UTF-8 come back unchanged from the bytes reader.
    const QByteArray Raw("\xff\xfe\0\x80\xd0\xaf\xd0", 7);
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("raw"), Raw));
    QByteArray Bytes("old");
    EXPECT_EQ(ReadAllBytes(Dir.FilePath(QStringLiteral("raw")), Bytes), Ok);
    EXPECT_EQ(Bytes, Raw);
    EXPECT_EQ(ReadAllBytes(Dir.FilePath(QStringLiteral("empty")), Bytes), Ok);
    EXPECT_TRUE(Bytes.isEmpty());
    EXPECT_EQ(ReadAllBytes(Dir.FilePath(QStringLiteral("missing")), Bytes),
              QStringLiteral("ReadAllBytes: File ") + Dir.FilePath(QStringLiteral("missing")) + QStringLiteral(" not found"));
}

// A failed read leaves Data as it was, and a symlink is read as its target. The mode-0 case runs
// only for non-root users, since root can still open the file. Its text ends with " - " and a
// reason.
TEST(FileOperations, ReadAllTextFailuresLeaveTheDataAlone)
{
    TTempAppDir Dir;
    const QString Missing = Dir.FilePath(QStringLiteral("missing.txt"));
    QString Data = QStringLiteral("kept");
    EXPECT_EQ(ReadAllText(Missing, Data), QStringLiteral("ReadAllText: File ") + Missing + QStringLiteral(" not found"));
    EXPECT_EQ(Data, QStringLiteral("kept"));
    // A link counts as the file it points to.
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("target"), "via link"));
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("target")), Dir.FilePath(QStringLiteral("link"))));
    EXPECT_EQ(ReadAllText(Dir.FilePath(QStringLiteral("link")), Data), Ok);
    EXPECT_EQ(Data, QStringLiteral("via link"));
    if (geteuid() != 0) {
        const QString Locked = Dir.FilePath(QStringLiteral("locked"));
        ASSERT_TRUE(Dir.WriteFile(QStringLiteral("locked"), "x"));
        ASSERT_EQ(chmod(QFile::encodeName(Locked).constData(), 0), 0);
        Data = QStringLiteral("kept");
        EXPECT_TRUE(ReadAllText(Locked, Data).startsWith(QStringLiteral("ReadAllText: Can not open file ") + Locked + QStringLiteral(" - ")));
        EXPECT_EQ(Data, QStringLiteral("kept"));
    }
}

// Gives -1 for a missing path, otherwise the size in bytes.
TEST(FileOperations, FileSizeIsMinusOneWhenMissing)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("empty"), QByteArray()));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("five"), "12345"));
    EXPECT_EQ(GetFileSize(Dir.FilePath(QStringLiteral("missing"))), -1);
    EXPECT_EQ(GetFileSize(Dir.FilePath(QStringLiteral("empty"))), 0);
    EXPECT_EQ(GetFileSize(Dir.FilePath(QStringLiteral("five"))), 5);
}

// ThreadSafeMkdir makes one level and appends the strerror text: ENOENT when the parent is
// missing, EEXIST when the folder exists, ENOTDIR under a file. ThreadSafeCreateFolder makes the
// whole chain, takes an existing folder as Ok, and on failure gives only its prefix and the path,
// so for an empty path the text ends with a space. ThreadSafeDeleteFile fails both for a missing
// path and for a folder.
TEST(FileOperations, FolderCreationAndDeletionTexts)
{
    TTempAppDir Dir;
    const QString Deep = Dir.FilePath(QStringLiteral("a/b"));
    EXPECT_EQ(ThreadSafeMkdir(Deep), QStringLiteral("Error creating directory ") + Deep + QStringLiteral(": ") + SystemReason(ENOENT));
    EXPECT_EQ(ThreadSafeCreateFolder(Deep), Ok);
    EXPECT_TRUE(QFileInfo(Deep).isDir());
    EXPECT_EQ(ThreadSafeCreateFolder(Deep), Ok); // already there
    EXPECT_EQ(ThreadSafeMkdir(Deep), QStringLiteral("Error creating directory ") + Deep + QStringLiteral(": ") + SystemReason(EEXIST));
    EXPECT_EQ(ThreadSafeMkdir(Deep + QStringLiteral("/c")), Ok);
    EXPECT_EQ(ThreadSafeCreateFolder(QString()), QStringLiteral("ThreadSafeCreateFolder: Error creation Folder "));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("file"), "x"));
    const QString UnderFile = Dir.FilePath(QStringLiteral("file/sub"));
    // The system's reason is named, also where the rights would not stop root.
    EXPECT_EQ(ThreadSafeMkdir(UnderFile), QStringLiteral("Error creating directory ") + UnderFile + QStringLiteral(": ") + SystemReason(ENOTDIR));
    EXPECT_EQ(ThreadSafeCreateFolder(UnderFile), QStringLiteral("ThreadSafeCreateFolder: Error creation Folder ") + UnderFile);

    const QString Missing = Dir.FilePath(QStringLiteral("missing"));
    EXPECT_EQ(ThreadSafeDeleteFile(Missing), QStringLiteral("ThreadSafeDeleteFile: Error deleting file ") + Missing);
    EXPECT_EQ(ThreadSafeDeleteFile(Dir.FilePath(QStringLiteral("file"))), Ok);
    EXPECT_FALSE(QFile::exists(Dir.FilePath(QStringLiteral("file"))));
    EXPECT_EQ(ThreadSafeDeleteFile(Deep), QStringLiteral("ThreadSafeDeleteFile: Error deleting file ") + Deep);
    EXPECT_EQ(ThreadSafeDeleteDirectory(Missing), QStringLiteral("Error deleting directory ") + Missing);
}

// The tree holds hidden entries, a link to a folder, a link to a file and a broken link. All of
// them go, links included, while the file outside the tree that a link points to stays. A link
// given as the folder is removed itself, with or without a trailing slash. A real folder named
// with "//" is still removed, and a plain file is refused and kept.
TEST(FileOperations, DeleteDirectoryRemovesTheTreeButNotWhatLinksPointTo)
{
    TTempAppDir Dir;
    ASSERT_EQ(ThreadSafeCreateFolder(Dir.FilePath(QStringLiteral("tree/sub/.hidden"))), Ok);
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("tree/sub/f.txt"), "x"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("tree/.dot"), "x"));
    ASSERT_EQ(ThreadSafeCreateFolder(Dir.FilePath(QStringLiteral("outside"))), Ok);
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("outside/keep.txt"), "keep"));
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("outside")), Dir.FilePath(QStringLiteral("tree/sub/dirlink"))));
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("outside/keep.txt")), Dir.FilePath(QStringLiteral("tree/filelink"))));
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("nowhere")), Dir.FilePath(QStringLiteral("tree/broken"))));
    EXPECT_EQ(ThreadSafeDeleteDirectory(Dir.FilePath(QStringLiteral("tree"))), Ok);
    EXPECT_FALSE(QFileInfo::exists(Dir.FilePath(QStringLiteral("tree"))));
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
    // A link given as the folder: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("outside")), Dir.FilePath(QStringLiteral("toplink"))));
    EXPECT_EQ(ThreadSafeDeleteDirectory(Dir.FilePath(QStringLiteral("toplink"))), Ok);
    EXPECT_FALSE(QFileInfo(Dir.FilePath(QStringLiteral("toplink"))).isSymLink());
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
    // Also when it is named with a trailing delimiter, as folders often are.
    ASSERT_TRUE(QFile::link(Dir.FilePath(QStringLiteral("outside")), Dir.FilePath(QStringLiteral("toplink"))));
    EXPECT_EQ(ThreadSafeDeleteDirectory(Dir.FilePath(QStringLiteral("toplink/"))), Ok);
    EXPECT_FALSE(QFileInfo(Dir.FilePath(QStringLiteral("toplink"))).isSymLink());
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
    ASSERT_EQ(ThreadSafeCreateFolder(Dir.FilePath(QStringLiteral("slashed/sub"))), Ok);
    EXPECT_EQ(ThreadSafeDeleteDirectory(Dir.FilePath(QStringLiteral("slashed//"))), Ok);
    EXPECT_FALSE(QFileInfo::exists(Dir.FilePath(QStringLiteral("slashed"))));
    // A plain file is no folder.
    const QString File = Dir.FilePath(QStringLiteral("outside/keep.txt"));
    EXPECT_EQ(ThreadSafeDeleteDirectory(File), QStringLiteral("Error deleting directory ") + File);
    EXPECT_TRUE(QFile::exists(File));
}

TEST(FileOperations, AppDirIsTheProgramFolderWithoutDelimiter)
{
    TTempAppDir Dir;
    // AppDir is the absolute program folder, with no trailing '/'.
    EXPECT_EQ(AppDir(), QFileInfo(Dir.Path()).absoluteFilePath());
    EXPECT_FALSE(AppDir().endsWith(QLatin1Char('/')));
}

// The modification time is set two days back, so it cannot match the current time by chance. The
// creation time must lie within 60 s of now, because the file was just written.
TEST(FileOperations, GetFileDataReportsSizeAndTimes)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("data.bin"), "123456"));
    const QString Path = Dir.FilePath(QStringLiteral("data.bin"));
    const QDateTime Written = QDateTime::currentDateTime().addDays(-2);
    {
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::ReadWrite));
        // QFile::setFileTime needs the file to be open.
        ASSERT_TRUE(F.setFileTime(Written, QFileDevice::FileModificationTime));
    }
    qint64 Size = -5;
    QDateTime Created, Accessed, Modified;
    EXPECT_EQ(GetFileData(Path, Size, Created, Accessed, Modified), Ok);
    EXPECT_EQ(Size, 6);
    EXPECT_EQ(Modified.toSecsSinceEpoch(), Written.toSecsSinceEpoch());
    EXPECT_LE(qAbs(Created.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(Accessed.isValid());

    const QString Missing = Dir.FilePath(QStringLiteral("missing"));
    Size = -5;
    EXPECT_EQ(GetFileData(Missing, Size, Created, Accessed, Modified),
              QStringLiteral("GetFileData: Не удается получить данные файла ") + Missing);
    // On failure the outputs stay as they were, so Size keeps -5.
    EXPECT_EQ(Size, -5);
    // A broken link is found but has no status of its own to report.
    const QString Broken = Dir.FilePath(QStringLiteral("broken"));
    ASSERT_TRUE(QFile::link(Missing, Broken));
    // A broken link gets a second message, different from the one for a missing path, because the
    // link is found but its target cannot be read.
    EXPECT_EQ(GetFileData(Broken, Size, Created, Accessed, Modified),
              QStringLiteral("GetFileData: Не удается получить сведения о файле ") + Broken);
}

TEST(FileOperations, GoodFileNames)
{
    struct Case { const char *Name, *Result; };
    const Case Cases[] = {
        {"", "Неверное имя"},
        {"a:b", "Имя содержит недопустимые символы"},
        {" name", "Имя не должно начинаться с пробела"},
        {"\tname", "Имя не должно начинаться с пробела"},
        {".name", "Имя не должно начинаться с точки"},
        {"my.file.txt", "Ok"},
        {"Программа 1", "Ok"},
        {" a*b", "Имя содержит недопустимые символы"},
        {"\nname", "Ok"},
        {"a*", "Имя содержит недопустимые символы"},
        {"a|", "Имя содержит недопустимые символы"},
        {"a\\", "Имя содержит недопустимые символы"},
        {"a\"", "Имя содержит недопустимые символы"},
        {"a<", "Имя содержит недопустимые символы"},
        {"a>", "Имя содержит недопустимые символы"},
        {"a?", "Имя содержит недопустимые символы"},
        {"a/", "Имя содержит недопустимые символы"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(IsGoodFileName(QString::fromUtf8(C.Name)), QString::fromUtf8(C.Result)) << C.Name;
}

// The match ignores letter case, Cyrillic included, and returns the folder as given plus the name
// as spelt on disk. RealFileName matches files only and RealDirName folders only. A bare name is
// looked up in the current folder and returned bare, and the current folder is set back
// afterwards.
TEST(FileOperations, RealNamesTakeTheLetterCaseOnDisk)
{
    TTempAppDir Dir;
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("prog.asm"), "x"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("файл.txt"), "x"));
    ASSERT_EQ(ThreadSafeCreateFolder(Dir.FilePath(QStringLiteral("Sub"))), Ok);
    const QString Folder = Dir.Path() + QLatin1Char('/');
    EXPECT_EQ(RealFileName(Folder + QStringLiteral("PROG.ASM")), Folder + QStringLiteral("prog.asm"));
    EXPECT_EQ(RealFileName(Folder + QStringLiteral("ФАЙЛ.TXT")), Folder + QStringLiteral("файл.txt"));
    EXPECT_EQ(RealFileName(Folder + QStringLiteral("SUB")), QString()); // only a folder of that name
    EXPECT_EQ(RealDirName(Folder + QStringLiteral("SUB")), Folder + QStringLiteral("Sub"));
    EXPECT_EQ(RealDirName(Folder + QStringLiteral("prog.asm")), QString());
    EXPECT_EQ(RealFileName(Folder + QStringLiteral("none")), QString());
    // A bare name is looked up in the current folder.
    const QString Previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.Path()));
    EXPECT_EQ(RealFileName(QStringLiteral("Prog.Asm")), QStringLiteral("prog.asm"));
    ASSERT_TRUE(QDir::setCurrent(Previous));
}

// A closed file gives "File not open for writing". Each call appends the text as UTF-8 with '\n'
// and leaves the file open.
TEST(FileOperations, WritelnAppendsALineAndReportsErrors)
{
    TTempAppDir Dir;
    QFile F(Dir.FilePath(QStringLiteral("out.txt")));
    EXPECT_EQ(WritelnToTextFile(F, QStringLiteral("closed")), QStringLiteral("File not open for writing"));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    EXPECT_EQ(WritelnToTextFile(F, QStringLiteral("first")), Ok);
    EXPECT_EQ(WritelnToTextFile(F, QStringLiteral("второй")), Ok);
    EXPECT_TRUE(F.isOpen());
    F.close();
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("out.txt")), QByteArray("first\nвторой\n"));
    QFile Full(QStringLiteral("/dev/full"));
    // Every write to /dev/full fails because the device is full. Unbuffered makes the failure
    // appear in the write itself, not at a later flush, so the call must return a non-empty error.
    if (Full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString Result = WritelnToTextFile(Full, QStringLiteral("x"));
        EXPECT_NE(Result, Ok);
        EXPECT_FALSE(Result.isEmpty());
    }
}

// The execute bits for owner, group and others are added to the mode already set, and other bits
// are kept: 0644 becomes 0755 and 04600 becomes 04711, keeping setuid. For a missing file the text
// ends with error code 2, ENOENT on Linux.
TEST(FileOperations, MakeExecutableAddsTheExecuteBits)
{
    TTempAppDir Dir;
    const QString Path = Dir.FilePath(QStringLiteral("prog"));
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("prog"), "#!/bin/sh\n"));
    ASSERT_EQ(chmod(QFile::encodeName(Path).constData(), 0644), 0);
    EXPECT_EQ(MakeExecutable(Path), Ok);
    EXPECT_EQ(ModeOf(Path), mode_t(0755));
    ASSERT_EQ(chmod(QFile::encodeName(Path).constData(), 04600), 0);
    EXPECT_EQ(MakeExecutable(Path), Ok);
    EXPECT_EQ(ModeOf(Path), mode_t(04711));
    const QString Missing = Dir.FilePath(QStringLiteral("missing"));
    EXPECT_EQ(MakeExecutable(Missing),
              QStringLiteral("MakeExecutable: Error getting information about file ") + Missing + QStringLiteral(". Error code=2"));
}
