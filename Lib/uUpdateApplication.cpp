/*
 * Installs a pending updater and runs the interactive update check. At start, Init promotes
 * "Update.new" by copying it to a fresh temporary file beside "Update", making that executable and
 * renaming it over the old updater. CheckForUpdates asks every mirror for its version reply, picks
 * the newest answer and compares it with ApplicationVersion. Through the TUpdateDialogs callbacks
 * it asks before downloading the archive and before starting the updater, which is launched
 * without waiting. Failures travel as Ok-convention texts, and exceptions from the check are
 * turned into such text.
 */
#include "Lib/uUpdateApplication.h"

#include "Lib/ApplicationVersion.h"
#include "Lib/UpdateTransfer.h"
#include "Lib/uAppPath.h"
#include "Lib/uFileCopyThread.h"
#include "Lib/uProcess.h"
#include "Lib/uStrings.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"
#include "Tarnivo/uProgramVersion.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>
#include <memory>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace uUpdateApplication {

namespace {

// This name prefixes the failure texts of the updater installation.
const QString ProcName = QStringLiteral("UpdateUpdater");

QString InAppDir(const QString &Name) { return AppDir() + QLatin1Char('/') + Name; }

// Creates a new empty file beside Target under a name of its own; "Ok" and
// its path in TempPath, or the failure text.
QString CreateTempFile(const QString &Target, QString &TempPath)
{
    // Each attempt uses a random suffix with O_EXCL, so success always means a newly created file.
    // A name already taken is retried, up to 100 times, and any other error ends the loop at once.
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        // The suffix is eight zero-padded hex digits, for example Target + ".0a1b2c3d".
        TempPath = Target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int Fd = ::open(QFile::encodeName(TempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // The descriptor is closed at once, and only the reserved name is handed back.
        if (Fd >= 0) {
            ::close(Fd);
            return Ok;
        }
        const int Error = errno;
        if (Error != EEXIST)
            return MakeError(ProcName,
                             QStringLiteral("Cannot create temporary file ") + TempPath + QStringLiteral(": ") + ErrnoText(Error));
    }
    return MakeError(ProcName, QStringLiteral("Cannot create a temporary file beside ") + Target);
}

QString NotFound(const QString &Source) { return MakeError(ProcName, QStringLiteral("File ") + Source + QStringLiteral(" not found")); }

} // namespace

QString Init()
{
    if (HasUpdateForUpdater()) {
        const QString Result = UpdateUpdater();
        if (!IsOk(Result))
            return Result;
    }
    return Ok;
}

bool HasUpdateForUpdater() { return QFileInfo::exists(InAppDir(PendingUpdater)); }

QString UpdateUpdater()
{
    const QString Source = InAppDir(PendingUpdater);
    const QString Target = InAppDir(Updater);
    if (!QFileInfo::exists(Source))
        return NotFound(Source);

    QString Temp;
    // The temporary file lies beside Target, so the rename below stays within one folder and
    // replaces Target in a single step.
    QString Result = CreateTempFile(Target, Temp);
    if (!IsOk(Result))
        return Result;
    Result = CopyFileWithProgress(Source, Temp);
    if (!IsOk(Result) && !QFileInfo::exists(Source))
        Result = NotFound(Source); // it disappeared after the test above
    if (IsOk(Result))
        Result = MakeExecutable(Temp);
    const QByteArray TempName = QFile::encodeName(Temp);
    const QByteArray TargetName = QFile::encodeName(Target);
    // Each step runs only while Result is Ok, so the first failure skips the rest.
    if (IsOk(Result) && std::rename(TempName.constData(), TargetName.constData()) != 0) {
        const int Error = errno; // before any text is built
        Result = MakeError(ProcName, QStringLiteral("Cannot replace ") + Target + QStringLiteral(": ") + ErrnoText(Error));
    }
    if (!IsOk(Result)) {
        // On any failure the temporary file is removed and the updater is not renamed over.
        QFile::remove(Temp);
        return Result;
    }
    // "Update.new" is deleted only after the new updater is in place. If this deletion fails, the
    // next start copies it again.
    return ThreadSafeDeleteFile(Source);
}

namespace {

// The line end of texts shown to the user.
#ifdef Q_OS_WIN
const QString LineEnd = QStringLiteral("\r\n");
#else
const QString LineEnd = QStringLiteral("\n");
#endif

// A version reply is a few lines; more than this is not read.
constexpr qint64 VersionReplyLimit = 64 * 1024;

// Stays empty unless a test sets mirrors, and Mirrors uses it only when it is not empty.
QStringList TestMirrors;

// The running program's file name without folder and extension.
QString ProgramFileName() { return QFileInfo(AppExecutablePath()).completeBaseName(); }

// The lines of a text whose lines end with LF, CR LF or CR; a line end at
// the very end starts no further line.
QStringList SplitLines(const QString &Text)
{
    // "\r\n" comes first in the pattern, so a CR LF pair splits once rather than twice.
    static const QRegularExpression LineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList Lines = Text.split(LineBreak);
    // Only one trailing empty line is dropped: "1.2\n\n" gives "1.2" and "".
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    return Lines;
}

// Text without blanks and control characters at both ends.
QString TrimBlanks(const QString &Text)
{
    // Code units up to 0x20, Unicode spaces and control characters all count as blanks.
    auto IsBlank = [](QChar C) { return C.unicode() <= 0x20 || C.isSpace() || C.category() == QChar::Other_Control; };
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && IsBlank(Text[Begin]))
        ++Begin;
    while (End > Begin && IsBlank(Text[End - 1]))
        --End;
    return Text.mid(Begin, End - Begin);
}

struct TMirrorData {
    QString URL;
    std::unique_ptr<TApplicationVersion> LatestVersion;
    QString CheckingResult;
};

QString RunCheck(TUpdateDialogs &Dialogs)
{
    // ApplicationVersion is created here when not yet set, so the comparison below never
    // dereferences a null pointer.
    if (!ApplicationVersion)
        ApplicationVersion = std::make_unique<TApplicationVersion>();

    std::vector<TMirrorData> Mirrored;
    QString Errors;
    // Every mirror is asked in turn, even after one answers. Failures are collected one line each
    // for the message shown when none answers.
    for (const QString &Base : Mirrors()) {
        TMirrorData Data;
        Data.URL = Base;
        auto Version = std::make_unique<TApplicationVersion>();
        Data.CheckingResult = CheckMirror(Base, *Version);
        if (IsOk(Data.CheckingResult))
            Data.LatestVersion = std::move(Version);
        else
            Errors += Base + QStringLiteral(": ") + Data.CheckingResult + LineEnd;
        Mirrored.push_back(std::move(Data));
    }

    const TMirrorData *Newest = nullptr;
    // Only a strictly greater version replaces the current pick, so among equal versions the first
    // mirror listed is kept.
    for (const TMirrorData &Data : Mirrored)
        if (Data.LatestVersion && (!Newest || *Data.LatestVersion > *Newest->LatestVersion))
            Newest = &Data;
    if (!Newest)
        return MakeError(QStringLiteral("CheckForUpdates"),
                         QStringLiteral("Не удается обновить программу - ни одно из зеркал обновления недоступно:") +
                             LineEnd + Errors);

    // A mirror version equal to or older than the installed one counts as up to date.
    if (!(*Newest->LatestVersion > *ApplicationVersion)) {
        Dialogs.ShowAlert(QStringLiteral("Обновление"), QStringLiteral("У вас установлена последняя версия."));
        return Ok;
    }
    if (!Dialogs.AskYesNo(QStringLiteral("Доступно обновление"),
                          QStringLiteral("Найдена новая версия ") + Newest->LatestVersion->AsString() +
                              QStringLiteral(". Хотите скачать?"),
                          TUpdateDialogs::qkConfirmation))
        return Ok;

    // The archive is named after the running program's file, so a program file "prog" fetches Base
    // + "/prog.zip".
    const QString UpdateURL = MirrorAddress(Newest->URL, ProgramFileName() + QStringLiteral(".zip"));
    const QString Downloaded = DownloadUpdate(
        UpdateURL, [&Dialogs](qint64 Received, qint64 Total) { Dialogs.DownloadProgress(Received, Total); });
    // DownloadEnded is called whatever the download's outcome, before its result is checked.
    Dialogs.DownloadEnded();
    if (!IsOk(Downloaded))
        return Downloaded;

    if (!Dialogs.AskYesNo(QStringLiteral("Вопрос"),
                          QStringLiteral("Установить обновление? Приложение при этом должно перезапуститься."),
                          TUpdateDialogs::qkWarning))
        return Ok;
    // A false answer leaves the downloaded archive in place and still returns Ok.
    if (!Dialogs.MayHandOver())
        return Ok;
    return InstallUpdate();
}

} // namespace

QString MirrorAddress(const QString &Base, const QString &Rest)
{
    return Base.endsWith(QLatin1Char('/')) ? Base + Rest : Base + QLatin1Char('/') + Rest;
}

QStringList Mirrors() { return TestMirrors.isEmpty() ? ProgramMirrors : TestMirrors; }

void SetMirrorsForTesting(const QStringList &Bases) { TestMirrors = Bases; }

QString CheckForUpdates(TUpdateDialogs &Dialogs)
{
    // Any std::exception from the check becomes a failure text, so none escapes to the caller.
    try {
        return RunCheck(Dialogs);
    } catch (const std::exception &E) {
        return MakeError(QStringLiteral("CheckForUpdates"), QString::fromLocal8Bit(E.what()));
    }
}

namespace {

const QString CheckMirrorFailed = QStringLiteral("Не удалось проверить обновления: ");

} // namespace

QString CheckMirror(const QString &URL, TApplicationVersion &LatestVersion)
{
    const QString &Prefix = CheckMirrorFailed;
    QByteArray Reply;
    // The reply collects in memory, capped by MaxBytes at VersionReplyLimit.
    QBuffer Sink(&Reply);
    Sink.open(QIODevice::WriteOnly);
    THttpGetOptions Options;
    Options.MaxBytes = VersionReplyLimit;
    Options.Pace = THttpGetOptions::WholeWithinWindow;
    const QString Result = HttpGet(MirrorAddress(URL, QStringLiteral("version.php")), Sink, Options);
    // A transfer failure carries the CheckMirror name and the same prefix as a short reply.
    if (!IsOk(Result))
        return MakeError(QStringLiteral("CheckMirror"), Prefix + Result);
    return ReadVersionReply(Reply, LatestVersion);
}

QString ReadVersionReply(const QByteArray &Reply, TApplicationVersion &LatestVersion)
{
    const QStringList Lines = SplitLines(QString::fromUtf8(Reply));
    // A one-line or empty reply is rejected even when that line holds a valid version, and only
    // the first line is parsed.
    if (Lines.size() < 2)
        return MakeError(QStringLiteral("CheckMirror"),
                         CheckMirrorFailed + QStringLiteral("ответ зеркала короче двух строк"));
    return LatestVersion.FromString(TrimBlanks(Lines.first()));
}

QString DownloadUpdate(const QString &UpdateURL, const std::function<void(qint64 Received, qint64 Total)> &Progress)
{
    const QString ProcName = QStringLiteral("DownloadUpdate");
    const QString Prefix = QStringLiteral("Не удалось загрузить обновление: ");
    const QString FileName = ExtractFileNameFromURL(UpdateURL);
    // "." and ".." would name folders, not a file, and a URL ending in "/" gives "index.html".
    if (FileName.isEmpty() || FileName == QLatin1String(".") || FileName == QLatin1String(".."))
        return MakeError(ProcName, Prefix + QStringLiteral("no file name in ") + UpdateURL);

    // QSaveFile writes to a temporary file and replaces the archive of that name only on commit.
    QSaveFile File(AppDir() + QLatin1Char('/') + FileName);
    // Unbuffered: a failing write shows at once, with errno telling why,
    // instead of in a flush inside commit.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return MakeError(ProcName, Prefix + File.errorString());
    THttpGetOptions Options;
    Options.Pace = THttpGetOptions::SteadyFlow;
    Options.Progress = Progress;
    const QString Result = HttpGet(UpdateURL, File, Options);
    if (!IsOk(Result)) {
        // The partial data is discarded, and any earlier archive of that name stays as it was.
        File.cancelWriting();
        return MakeError(ProcName, Prefix + Result);
    }
    // errno is cleared first, so a nonzero value after commit comes from the commit itself.
    errno = 0;
    if (!File.commit()) {
        const int Error = errno; // the device's own text may be only "Unknown error"
        return MakeError(ProcName, Prefix + (Error != 0 ? ErrnoText(Error) : File.errorString()));
    }
    return Ok;
}

QString InstallUpdate()
{
    // On Windows the updater is started with its .exe suffix, elsewhere by its bare name.
    QString Program = AppDir() + QLatin1Char('/') + Updater;
#ifdef Q_OS_WIN
    Program += QStringLiteral(".exe");
#endif
    return ExecuteAsync(Program, {ProgramFileName()}, AppDir());
}

} // namespace uUpdateApplication
