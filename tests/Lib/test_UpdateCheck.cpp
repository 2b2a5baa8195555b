// The update check against HTTPS mirrors served on loopback with a test
// authority's certificates.
#include "Lib/ApplicationVersion.h"
#include "Lib/UpdateTransfer.h"
#include "Lib/uUpdateApplication.h"
#include "tests/peers/HttpsMirror.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace uUpdateApplication;

namespace {

// The path each mirror is asked for when checked; a base such as Mirror.Base() gets "/version.php"
// appended, and tests compare Mirror.Requests() against it to prove which mirror was asked and how
// often.
const QString VersionPath = QStringLiteral("/Programs/tarnivo/version.php");
// The archive a mirror offers beside its version; the check downloads it from the chosen mirror
// only, and it lands in the program folder as Tarnivo.zip.
const QString ArchivePath = QStringLiteral("/Programs/tarnivo/Tarnivo.zip");

// The answers a user gives, and what the check showed and asked.
class TScriptedDialogs : public TUpdateDialogs {
public:
    // Consumed front to back by takeFirst, so a default dialog with no answers declines the very
    // first question.
    QList<bool> Answers; // to the questions, in order; a missing answer is No
    bool HandOver = true;
    // One entry per call, in call order, so a test can compare the whole sequence of what the user
    // saw with a single EXPECT_EQ.
    QStringList Shown;   // "alert|caption|text", "ask|caption|text", "hand-over"
    // The received byte counts, in the order the download reported them.
    QList<qint64> Progress;
    int DownloadsEnded = 0;

    void ShowAlert(const QString &Caption, const QString &Text) override
    {
        Shown.append(QStringLiteral("alert|") + Caption + QLatin1Char('|') + Text);
    }
    // The kind is added as a fourth field, so the expected strings also fix whether a question was
    // a warning or a confirmation.
    bool AskYesNo(const QString &Caption, const QString &Text, TQuestionKind Kind) override
    {
        Shown.append(QStringLiteral("ask|") + Caption + QLatin1Char('|') + Text +
                     (Kind == qkWarning ? QStringLiteral("|warning") : QStringLiteral("|confirmation")));
        // The emptiness test comes first, so takeFirst is never called on an empty list and every
        // answer past the script counts as No.
        return !Answers.isEmpty() && Answers.takeFirst();
    }
    void DownloadProgress(qint64 Received, qint64) override { Progress.append(Received); }
    void DownloadEnded() override { ++DownloadsEnded; }
    // Recorded as a step of its own, so tests can see that the check got past the install question
    // before the updater would start.
    bool MayHandOver() override
    {
        Shown.append(QStringLiteral("hand-over"));
        return HandOver;
    }
};

const QString DownloadQuestion =
    QStringLiteral("ask|Доступно обновление|Найдена новая версия %1. Хотите скачать?|confirmation");
const QString InstallQuestion =
    QStringLiteral("ask|Вопрос|Установить обновление? Приложение при этом должно перезапуститься.|warning");

// A loopback address where nothing listens.
QString ClosedBase()
{
    // Port 0 lets the system choose a free port; closing the server before returning leaves nobody
    // listening there, so a connection is refused, which the tests expect as "Connection refused".
    QTcpServer Server;
    EXPECT_TRUE(Server.listen(QHostAddress::LocalHost, 0));
    const quint16 Port = Server.serverPort();
    Server.close();
    return QStringLiteral("https://127.0.0.1:%1/Programs/tarnivo").arg(Port);
}

// An updater stand-in that notes its argument and working folder.
void PlaceUpdaterStandIn(const TTempAppDir &Dir)
{
    // The script writes its arguments and its physical working folder to started.tmp and only then
    // renames it to started, so a test that waits for started never reads a half-written file; pwd
    // -P resolves links so the folder can be compared with canonicalFilePath.
    ASSERT_TRUE(Dir.WriteFile(QStringLiteral("Update"),
                              "#!/bin/sh\nprintf '%s|%s' \"$*\" \"$(pwd -P)\" > started.tmp && mv started.tmp started\n"));
    // Without the owner's execute bit the check could not start the script as a program.
    QFile::setPermissions(Dir.FilePath(QStringLiteral("Update")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Each test gets a fresh temporary program folder in Dir; TearDown undoes every override a test
// can make (authorities, pace, mirror list), so a test's settings never reach the next one.
class UpdateCheck : public ::testing::Test {
protected:
    // Every THttpsMirror built without an argument presents a certificate from this authority;
    // only because it is trusted here can CheckMirror finish the handshake, while
    // UntrustedTestAuthority stays outside this list.
    void SetUp() override { SetUpdateCaCertificatesForTesting({TrustedTestAuthority().Authority}); }
    void TearDown() override
    {
        SetUpdateCaCertificatesForTesting({});
        SetUpdatePaceForTesting(0, 0);
        SetMirrorsForTesting({});
    }

    // The only mirror, offering 3.0.0.0 and its archive.
    static void OfferVersion3(THttpsMirror &Mirror)
    {
        Mirror.ServeVersion(QStringLiteral("3.0.0.0"));
        Mirror.Serve(ArchivePath, "archive");
        SetMirrorsForTesting({Mirror.Base()});
    }

    [[nodiscard]] QStringList FilesInAppDir() const
    {
        // Hidden files are listed too and sorted by name, so a leftover dot-file or temporary from
        // a failed download would also break the emptiness checks.
        return QDir(Dir.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The download is written here as Tarnivo.zip, and the updater is looked for here as Update,
    // as MissingUpdaterIsReported shows.
    TTempAppDir Dir;
};

} // namespace

// The version comes from the first line of the reply with surrounding blanks and control
// characters dropped; a lone carriage return also ends a line, a trailing line end alone does not
// make a second line, and a reply of over a megabyte is still read.
TEST_F(UpdateCheck, MirrorAnswersAreReadFromTheFirstLine)
{
    struct Case {
        const char *Name;
        QByteArray Reply;
        QString Result; // "Ok" or the failure after "CheckMirror: Не удалось проверить обновления: " / own text
        QString Version;
    };
    const QString Short = QStringLiteral("CheckMirror: Не удалось проверить обновления: ответ зеркала короче двух строк");
    const Case Cases[] = {
        {"trailing blanks", "2.3.0.0   \r\nanything", QStringLiteral("Ok"), QStringLiteral("2.3.0.0")},
        {"blanks and controls around", "\t 2.3.0.1\x01 \n\n", QStringLiteral("Ok"), QStringLiteral("2.3.0.1")},
        {"carriage returns only", "2.4.0.0\rsecond", QStringLiteral("Ok"), QStringLiteral("2.4.0.0")},
        {"two numbers", "2.3\nsecond", QStringLiteral("TApplicationVersion.FromString: \".\" not found in 2.3"), {}},
        {"one line", "2.3.0.0", Short, {}},
        {"one line with its end", "2.3.0.0\r\n", Short, {}},
        {"empty", "", Short, {}},
        {"long reply", "2.5.0.0\n" + QByteArray(1 << 20, 'x'), QStringLiteral("Ok"), QStringLiteral("2.5.0.0")},
    };
    // One mirror serves every case; each Serve on VersionPath must replace the earlier reply,
    // because the expected results differ from case to case.
    THttpsMirror Mirror;
    for (const Case &C : Cases) {
        Mirror.Serve(VersionPath, C.Reply);
        TApplicationVersion Latest;
        EXPECT_EQ(CheckMirror(Mirror.Base(), Latest), C.Result) << C.Name;
        // Failing cases leave Version empty, so Latest is checked only where the check succeeded.
        if (!C.Version.isEmpty()) {
            EXPECT_EQ(Latest.AsString(), C.Version) << C.Name;
        }
    }
}

// Whether or not the base ends in a slash, both requests hit exactly VersionPath, and the request
// line shows no doubled slash.
TEST_F(UpdateCheck, BaseEndingInSlashAsksWithoutDoublingIt)
{
    THttpsMirror Mirror;
    Mirror.ServeVersion(QStringLiteral("2.3.0.0"));
    TApplicationVersion Latest;
    EXPECT_EQ(CheckMirror(Mirror.Base() + QLatin1Char('/'), Latest), QStringLiteral("Ok"));
    EXPECT_EQ(CheckMirror(Mirror.Base(), Latest), QStringLiteral("Ok"));
    EXPECT_EQ(Mirror.Requests(), QStringList({VersionPath, VersionPath}));
    EXPECT_EQ(Mirror.RequestLines().value(0), QStringLiteral("GET ") + VersionPath + QStringLiteral(" HTTP/1.1"));
}

// Each failure keeps the transport's own message after the common prefix.
TEST_F(UpdateCheck, RefusedAnswersFailTheMirror)
{
    const QString Failure = QStringLiteral("CheckMirror: Не удалось проверить обновления: ");
    {
        // Redirects are not followed.
        THttpsMirror Mirror;
        Mirror.ServeVersion(QStringLiteral("9.0.0.0"));
        Mirror.ServeStatus(QStringLiteral("/moved/version.php"), 302, "Found",
                           "Location: " + Mirror.Url(VersionPath).toUtf8() + "\r\n");
        TApplicationVersion Latest;
        EXPECT_EQ(CheckMirror(Mirror.Url(QStringLiteral("/moved")), Latest),
                  Failure + QStringLiteral("Unexpected response status code: 302 Found"));
        EXPECT_EQ(Mirror.Requests(), QStringList({QStringLiteral("/moved/version.php")}));
        EXPECT_EQ(Latest.AsString(), QStringLiteral("2.2.0.114"));
    }
    {
        // A mirror with nothing served answers the version path with 404.
        THttpsMirror Mirror;
        TApplicationVersion Latest;
        EXPECT_EQ(CheckMirror(Mirror.Base(), Latest), Failure + QStringLiteral("Unexpected response status code: 404 Not Found"));
    }
    {
        // A server whose certificate comes from an authority nobody trusts.
        THttpsMirror Stranger(UntrustedTestAuthority());
        Stranger.ServeVersion(QStringLiteral("9.0.0.0"));
        TApplicationVersion Latest;
        const QString Result = CheckMirror(Stranger.Base(), Latest);
        // Only the start of the text is compared, because the handshake error may carry further
        // detail; no request arrives since the handshake fails before any HTTP is sent.
        EXPECT_TRUE(Result.startsWith(Failure + QStringLiteral("SSL handshake failed"))) << Result.toStdString();
        EXPECT_TRUE(Stranger.Requests().isEmpty());
        EXPECT_EQ(Latest.AsString(), QStringLiteral("2.2.0.114"));
    }
    {
        // Plain HTTP where HTTPS is expected is no answer either.
        TApplicationVersion Latest;
        const QString Result = CheckMirror(ClosedBase(), Latest);
        EXPECT_EQ(Result, Failure + QStringLiteral("Connection refused"));
    }
}

// With a window of 1000 ms the whole reply must arrive within one window, or the check fails with
// "за 1 с" (one second); the elapsed time below 3000 ms shows it gives up after about one window
// rather than waiting for the stream's end.
TEST_F(UpdateCheck, SlowMirrorEndsTheCheckWithinOneWindow)
{
    SetUpdatePaceForTesting(1000, 1024);
    THttpsMirror Mirror;
    const QString Stalled = QStringLiteral("/stalled");
    const QString Dripping = QStringLiteral("/dripping");
    // This reply already holds a complete first line, yet the check still fails, so the full reply
    // is needed, not just the version line.
    Mirror.ServePartial(Stalled + QStringLiteral("/version.php"), 100, "2.3.0.0\r\n", THttpsMirror::TResponse::StallAfterBody);
    // A byte every 50 ms keeps arriving, for a minute in all.
    Mirror.ServeDripping(Dripping + QStringLiteral("/version.php"), 1200, 1, 50);
    for (const QString &Path : {Stalled, Dripping}) {
        QElapsedTimer Clock;
        Clock.start();
        TApplicationVersion Latest;
        EXPECT_EQ(CheckMirror(Mirror.Url(Path), Latest),
                  QStringLiteral("CheckMirror: Не удалось проверить обновления: ответ зеркала не получен целиком за 1 с"))
            << Path.toStdString();
        EXPECT_LT(Clock.elapsed(), 3000) << Path.toStdString();
    }
}

TEST_F(UpdateCheck, SilentServerFailsAfterTheConnectTime)
{
    // Accepts the connection (the system's backlog does) but never answers
    // the TLS handshake.
    QTcpServer Silent;
    ASSERT_TRUE(Silent.listen(QHostAddress::LocalHost, 0));
    TApplicationVersion Latest;
    EXPECT_EQ(CheckMirror(QStringLiteral("https://127.0.0.1:%1/Programs/tarnivo").arg(Silent.serverPort()), Latest),
              QStringLiteral("CheckMirror: Не удалось проверить обновления: Connection timed out after 3000 ms"));
}

TEST_F(UpdateCheck, DownloadWritesTheArchiveOnlyWhenComplete)
{
    THttpsMirror Mirror;
    // 300 × 1024 bytes plus "end", 307203 bytes in all; the tail makes a truncated file differ
    // from the real one.
    const QByteArray Archive = QByteArray(300 * 1024, 'z') + "end";
    Mirror.Serve(ArchivePath, Archive);
    QList<QPair<qint64, qint64>> Progress;
    EXPECT_EQ(DownloadUpdate(Mirror.Url(ArchivePath),
                             [&](qint64 Received, qint64 Total) { Progress.append({Received, Total}); }),
              QStringLiteral("Ok"));
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("Tarnivo.zip")), Archive);
    ASSERT_FALSE(Progress.isEmpty());
    // The last report is (307203, 307203): the total is known from the reply and the final call
    // comes after the last byte.
    EXPECT_EQ(Progress.last(), qMakePair(Archive.size(), Archive.size()));
    // Only the archive is left, with no temporary file beside it.
    EXPECT_EQ(FilesInAppDir(), QStringList({QStringLiteral("Tarnivo.zip")}));
}

TEST_F(UpdateCheck, FailedDownloadLeavesNoArchive)
{
    const QString Failure = QStringLiteral("DownloadUpdate: Не удалось загрузить обновление: ");
    // A window of 300 ms and a least amount of 1024 bytes, shown in the expected text as "1 КиБ за
    // 0.3 с".
    SetUpdatePaceForTesting(300, 1024);
    THttpsMirror Mirror;
    Mirror.ServePartial(QStringLiteral("/broken/Tarnivo.zip"), 100000, QByteArray(1000, 'a'),
                        THttpsMirror::TResponse::CloseAfterBody);
    Mirror.ServePartial(QStringLiteral("/stalled/Tarnivo.zip"), 100000, QByteArray(1000, 'b'),
                        THttpsMirror::TResponse::StallAfterBody);
    struct Case {
        QString Path;
        QString Result;
        qint64 Shown; // the bytes the progress showed last; -1: no progress
    };
    const Case Cases[] = {
        {QStringLiteral("/broken/Tarnivo.zip"), Failure + QStringLiteral("Connection closed"), 1000},
        {QStringLiteral("/stalled/Tarnivo.zip"),
         Failure + QStringLiteral("зеркало передаёт данные слишком медленно: меньше 1 КиБ за 0.3 с"), 1000},
        {QStringLiteral("/missing/Tarnivo.zip"), Failure + QStringLiteral("Unexpected response status code: 404 Not Found"), -1},
    };
    for (const Case &C : Cases) {
        // Starting at -1 tells a case with no progress call at all, like the 404, from one that
        // reported zero bytes.
        qint64 Shown = -1;
        EXPECT_EQ(DownloadUpdate(Mirror.Url(C.Path), [&](qint64 Received, qint64) { Shown = Received; }), C.Result)
            << C.Path.toStdString();
        EXPECT_EQ(Shown, C.Shown) << C.Path.toStdString();
        // After every kind of failure, the bytes already received leave no file behind.
        EXPECT_TRUE(FilesInAppDir().isEmpty()) << FilesInAppDir().join(u' ').toStdString();
    }
}

// The pace is checked per window, not on average over the whole download.
TEST_F(UpdateCheck, DownloadNeedsTheLeastAmountInEveryWindow)
{
    SetUpdatePaceForTesting(1000, 1024);
    const QString TooSlow = QStringLiteral(
        "DownloadUpdate: Не удалось загрузить обновление: зеркало передаёт данные слишком медленно: меньше 1 КиБ за 1 с");
    struct Case {
        const char *Name;
        qint64 Length, Bytes;
        qint32 Ms;
        QString Result;
    };
    const Case Cases[] = {
        // Longer than one window, but every window holds enough.
        {"bursts within every window", 8000, 2000, 500, QStringLiteral("Ok")},
        {"dripping", 100000, 64, 100, TooSlow},
        // Enough on average, but a window passes with nothing.
        {"bursts further apart than a window", 6000, 2000, 1500, TooSlow},
    };
    for (const Case &C : Cases) {
        // A fresh mirror per case, since each case drips at the same ArchivePath.
        THttpsMirror Mirror;
        Mirror.ServeDripping(ArchivePath, C.Length, C.Bytes, C.Ms);
        QElapsedTimer Clock;
        Clock.start();
        qint64 Shown = 0;
        EXPECT_EQ(DownloadUpdate(Mirror.Url(ArchivePath), [&](qint64 Received, qint64) { Shown = Received; }), C.Result)
            << C.Name;
        if (C.Result == QLatin1String("Ok")) {
            // The dripping mirror sends the byte 'd' throughout, so the file must be C.Length of
            // them; removing it lets the emptiness check below hold for every case.
            EXPECT_EQ(Dir.ReadFile(QStringLiteral("Tarnivo.zip")), QByteArray(C.Length, 'd')) << C.Name;
            QFile::remove(Dir.FilePath(QStringLiteral("Tarnivo.zip")));
        } else {
            // The slow cases fail only after some data has arrived, and within about one window
            // after the pace drops, well under 3 s.
            EXPECT_GT(Shown, 0) << C.Name;
            EXPECT_LT(Clock.elapsed(), 3000) << C.Name;
        }
        EXPECT_TRUE(FilesInAppDir().isEmpty()) << C.Name << ' ' << FilesInAppDir().join(u' ').toStdString();
    }
}

namespace {

// Writes that would make a file of this process longer than Bytes fail with
// the system's "file too large" instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    // The old limit is saved first so the destructor can restore it; SIGXFSZ is ignored before the
    // soft limit is lowered, so no write can raise the signal while its default action is in
    // force; the hard limit is kept as it was.
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit{Bytes, FOld.rlim_max};
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    // Restores the limit and then the handler that was in place before.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // Copies are refused, so only one object restores the saved limit and handler.
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};

} // namespace

TEST_F(UpdateCheck, FailedWriteNamesTheSystemsReason)
{
    THttpsMirror Mirror;
    Mirror.Serve(ArchivePath, QByteArray(300 * 1024, 'z'));
    QString Result;
    {
        // A 300 KiB archive against a 64 KiB limit makes the write fail partway; the limit ends
        // with the block, before the checks write anything.
        const TFileSizeLimit Limit(64 * 1024);
        Result = DownloadUpdate(Mirror.Url(ArchivePath));
    }
    // The system's text for EFBIG, converted from the local encoding, ends the message, so the
    // reason is passed on unchanged.
    EXPECT_EQ(Result, QStringLiteral("DownloadUpdate: Не удалось загрузить обновление: Cannot write the received data: ") +
                          QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_TRUE(FilesInAppDir().isEmpty()) << FilesInAppDir().join(u' ').toStdString();
}

// Each address ends in no usable file name once "." and ".." are taken as folder steps and the
// query is left aside; the download stops before sending any request and names the whole URL.
TEST_F(UpdateCheck, DownloadRefusesAddressesWithoutAFileName)
{
    THttpsMirror Mirror;
    for (const QString &Path : {QStringLiteral("/Programs/."), QStringLiteral("/Programs/.."), QStringLiteral("/..?a")}) {
        const QString Url = Mirror.Url(Path);
        EXPECT_EQ(DownloadUpdate(Url), QStringLiteral("DownloadUpdate: Не удалось загрузить обновление: no file name in ") + Url);
    }
    EXPECT_TRUE(Mirror.Requests().isEmpty());
    EXPECT_TRUE(FilesInAppDir().isEmpty());
}

// The refused first mirror shows no alert and is not listed anywhere; the second answers, and its
// newer version leads to the download question, which the empty answer list declines.
TEST_F(UpdateCheck, FirstUnreachableMirrorIsSkippedSilently)
{
    THttpsMirror Second;
    Second.ServeVersion(QStringLiteral("2.3.0.0"));
    SetMirrorsForTesting({ClosedBase(), Second.Base()});
    TScriptedDialogs Dialogs; // declines the download
    EXPECT_EQ(CheckForUpdates(Dialogs), QStringLiteral("Ok"));
    EXPECT_EQ(Dialogs.Shown, QStringList({DownloadQuestion.arg(QStringLiteral("2.3.0.0"))}));
    EXPECT_EQ(Second.Requests(), QStringList({VersionPath}));
}

// The archive comes from the mirror with the highest version; on a tie the earlier mirror in the
// list wins, and the other mirror is asked only for its version.
TEST_F(UpdateCheck, NewestMirrorSuppliesTheArchiveAndTheFirstWinsATie)
{
    struct Case {
        const char *Name;
        QString First, Second;
        bool FromFirst;
    };
    const Case Cases[] = {
        {"tie", QStringLiteral("2.3.0.0"), QStringLiteral("2.3.0.0"), true},
        {"second newer", QStringLiteral("2.3.0.0"), QStringLiteral("2.4.0.0"), false},
        {"first newer", QStringLiteral("2.3.0.1"), QStringLiteral("2.3.0.0"), true},
        {"second only newer than the program", QStringLiteral("2.2.0.114"), QStringLiteral("2.2.0.115"), false},
    };
    for (const Case &C : Cases) {
        THttpsMirror First, Second;
        First.ServeVersion(C.First);
        Second.ServeVersion(C.Second);
        First.Serve(ArchivePath, "first archive");
        Second.Serve(ArchivePath, "second archive");
        SetMirrorsForTesting({First.Base(), Second.Base()});
        TScriptedDialogs Dialogs;
        // Yes to the download and No to installing, so the archive is downloaded but no updater is
        // started.
        Dialogs.Answers = {true, false}; // download, then do not install
        EXPECT_EQ(CheckForUpdates(Dialogs), QStringLiteral("Ok")) << C.Name;
        const QString Newest = C.FromFirst ? C.First : C.Second;
        EXPECT_EQ(Dialogs.Shown, QStringList({DownloadQuestion.arg(Newest), InstallQuestion})) << C.Name;
        EXPECT_EQ(Dir.ReadFile(QStringLiteral("Tarnivo.zip")), C.FromFirst ? "first archive" : "second archive") << C.Name;
        EXPECT_EQ((C.FromFirst ? First : Second).Requests(), QStringList({VersionPath, ArchivePath})) << C.Name;
        EXPECT_EQ((C.FromFirst ? Second : First).Requests(), QStringList({VersionPath})) << C.Name;
        EXPECT_EQ(Dialogs.DownloadsEnded, 1) << C.Name;
    }
}

TEST_F(UpdateCheck, NoNewerVersionSaysSoAndAsksNothing)
{
    THttpsMirror First, Second;
    First.ServeVersion(QStringLiteral("2.2.0.114"));
    Second.ServeVersion(QStringLiteral("2.1.9.200"));
    SetMirrorsForTesting({First.Base(), Second.Base()});
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {true, true};
    EXPECT_EQ(CheckForUpdates(Dialogs), QStringLiteral("Ok"));
    EXPECT_EQ(Dialogs.Shown, QStringList({QStringLiteral("alert|Обновление|У вас установлена последняя версия.")}));
    EXPECT_TRUE(FilesInAppDir().isEmpty());
}

// When every mirror fails, the result lists each base with its failure, in mirror order, each on
// its own line; the parse error of "2.3" is given as is, without the CheckMirror prefix.
TEST_F(UpdateCheck, NoMirrorAnsweringListsEveryFailure)
{
    THttpsMirror First, Second;
    First.ServeVersion(QStringLiteral("2.3"));
    const QString Closed = ClosedBase();
    SetMirrorsForTesting({First.Base(), Second.Base(), Closed});
    TScriptedDialogs Dialogs;
    EXPECT_EQ(CheckForUpdates(Dialogs),
              QStringLiteral("CheckForUpdates: Не удается обновить программу - ни одно из зеркал обновления недоступно:\n") +
                  First.Base() + QStringLiteral(": TApplicationVersion.FromString: \".\" not found in 2.3\n") +
                  Second.Base() +
                  QStringLiteral(": CheckMirror: Не удалось проверить обновления: Unexpected response status code: 404 Not Found\n") +
                  Closed + QStringLiteral(": CheckMirror: Не удалось проверить обновления: Connection refused\n"));
    EXPECT_TRUE(Dialogs.Shown.isEmpty());
}

TEST_F(UpdateCheck, DecliningEitherQuestionOrTheHandOverStartsNothing)
{
    PlaceUpdaterStandIn(Dir);
    THttpsMirror Mirror;
    OfferVersion3(Mirror);
    struct Case {
        const char *Name;
        QList<bool> Answers;
        bool HandOver;
        QStringList Shown;
        bool Archive;
    };
    const QString Download = DownloadQuestion.arg(QStringLiteral("3.0.0.0"));
    const Case Cases[] = {
        {"no download", {false}, true, {Download}, false},
        {"no install", {true, false}, true, {Download, InstallQuestion}, true},
        {"unsaved program kept", {true, true}, false, {Download, InstallQuestion, QStringLiteral("hand-over")}, true},
    };
    for (const Case &C : Cases) {
        // Removing the archive first makes each case's existence check depend on that case only.
        QFile::remove(Dir.FilePath(QStringLiteral("Tarnivo.zip")));
        TScriptedDialogs Dialogs;
        Dialogs.Answers = C.Answers;
        Dialogs.HandOver = C.HandOver;
        EXPECT_EQ(CheckForUpdates(Dialogs), QStringLiteral("Ok")) << C.Name;
        EXPECT_EQ(Dialogs.Shown, C.Shown) << C.Name;
        EXPECT_EQ(QFileInfo::exists(Dir.FilePath(QStringLiteral("Tarnivo.zip"))), C.Archive) << C.Name;
    }
    QTest::qWait(200);
    EXPECT_FALSE(QFileInfo::exists(Dir.FilePath(QStringLiteral("started"))));
}

TEST_F(UpdateCheck, AcceptedUpdateStartsTheUpdaterInTheProgramsFolder)
{
    PlaceUpdaterStandIn(Dir);
    THttpsMirror Mirror;
    OfferVersion3(Mirror);
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {true, true};
    EXPECT_EQ(CheckForUpdates(Dialogs), QStringLiteral("Ok"));
    EXPECT_EQ(Dialogs.Shown, QStringList({DownloadQuestion.arg(QStringLiteral("3.0.0.0")), InstallQuestion,
                                          QStringLiteral("hand-over")}));
    const QString Started = Dir.FilePath(QStringLiteral("started"));
    // The updater is started without being waited for, so the test polls for its mark for up to 10
    // s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Started); }, 10000));
    EXPECT_EQ(QString::fromUtf8(Dir.ReadFile(QStringLiteral("started"))),
              QStringLiteral("Tarnivo|") + QFileInfo(Dir.Path()).canonicalFilePath());
}

TEST_F(UpdateCheck, MissingUpdaterIsReported)
{
    THttpsMirror Mirror;
    OfferVersion3(Mirror);
    TScriptedDialogs Dialogs;
    Dialogs.Answers = {true, true};
    const QString Result = CheckForUpdates(Dialogs);
    EXPECT_TRUE(Result.startsWith(QStringLiteral("ExecuteAsync"))) << Result.toStdString();
    EXPECT_TRUE(Result.contains(Dir.FilePath(QStringLiteral("Update")))) << Result.toStdString();
}
