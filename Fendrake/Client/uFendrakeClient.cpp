/*
 * Implements the classroom server client. Each public operation opens a socket through TConnection
 * and stores it in the global TCPClient. It sends length-prefixed command blocks, reads reply
 * blocks, and relies on TConnection's destructor to close the socket on every return path. Waits
 * use deadlines built from FendrakeTCPTimeout, and WriteAll and ReadExactly cut each deadline into
 * single bounded waits. TransferFile holds the file exchange shared by _SendFileToFendrake,
 * SendFileToFendrake and SendPictureToFendrakePrinter: a command, an "Ok" reply, the contents as
 * one block, then a final reply.
 */
#include "Fendrake/Client/uFendrakeClient.h"

#include "Lib/uCriticalSection.h"
#include "Lib/uHostResolve.h"
#include "Lib/uLogFiles.h"
#include "Lib/uThreadSafeFileOperations.h"
#include "Lib/uTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>

#include <limits>
#include <memory>

namespace {

// Used only as the initial value of PupilsDir; the result ends with a separator, so JoinPath adds
// none after it.
QString DefaultPupilsDir()
{
    return QDir::homePath() + QDir::separator() + QStringLiteral("Ученик") + QDir::separator();
}

const QString NotConnected = QStringLiteral("TCP Client not connected");

// Files are sent in pieces of this size, each waited for.
constexpr qint64 SendChunkSize = 64 * 1024;
// How often a print file is named again when another program created the
// chosen name between the choice and the creation.
constexpr int CreateAttempts = 100;

// Every wait of the client is bounded, also for a time-out set to zero or less.
int WaitMs()
{
    // A time-out of 0 or below becomes 1 ms, so a negative value never reaches the Qt waitFor
    // calls, which read -1 as no time-out; the default 10000 stays 10000.
    return FendrakeTCPTimeout > 0 ? FendrakeTCPTimeout : 1;
}

// The longest an exchange (a command and its reply, or a reply alone) may last in all.
qint64 ExchangeMs()
{
    // With the default time-out of 10000 ms an exchange may last 20000 ms; the qint64 keeps the
    // doubling of a large time-out from overflowing int.
    return 2 * qint64(WaitMs());
}

QDeadlineTimer ExchangeDeadline()
{
    return QDeadlineTimer(ExchangeMs());
}

QString ExchangeTooLong()
{
    return QStringLiteral("Обмен с сервером Fendrake не уложился в %1 мс").arg(ExchangeMs());
}

// One wait: at most the time-out and never past Deadline; 0 once it has passed.
int WaitMs(const QDeadlineTimer &Deadline)
{
    // A forever deadline reports -1 from remainingTime, so it is handled first and gets the plain
    // time-out. Otherwise the remaining time is clamped: 3500 ms left with a 10000 ms time-out
    // gives 3500, and an expired deadline gives 0, which callers treat as failure without waiting.
    if (Deadline.isForever())
        return WaitMs();
    return int(qBound(qint64(0), Deadline.remainingTime(), qint64(WaitMs())));
}

// Why a wait that ended without bytes failed.
QString WaitFailure(const QIODevice &Device, const QDeadlineTimer &Deadline)
{
    // An expired deadline takes precedence, so a wait cut short by the exchange limit is reported
    // as that limit and not by the device's own text.
    return Deadline.hasExpired() ? ExchangeTooLong() : Device.errorString();
}

QString JoinPath(const QString &Folder, const QString &Name)
{
    // An empty folder gives the bare name, and a folder already ending in a separator gets none
    // added, so PupilsDir plus "a.png" never doubles it.
    if (Folder.isEmpty() || Folder.endsWith(QDir::separator()))
        return Folder + Name;
    return Folder + QDir::separator() + Name;
}

QByteArray LengthPrefix(qint32 Length)
{
    // The length is stored as four little-endian bytes whatever the host order: 300 becomes 2C 01
    // 00 00.
    QByteArray Bytes(4, '\0');
    qToLittleEndian<qint32>(Length, Bytes.data());
    return Bytes;
}

// Writes Bytes and waits until the socket has handed them all to the
// system, by Deadline (forever: as long as each wait sees progress); an
// empty text, or why not.
QString WriteAll(QTcpSocket &Socket, const QByteArray &Bytes, const QDeadlineTimer &Deadline)
{
    // A short write is reported at once; otherwise the loop waits until the socket's write buffer
    // is empty, each wait cut to what the deadline still allows.
    if (Socket.write(Bytes) != Bytes.size())
        return Socket.errorString();
    while (Socket.bytesToWrite() > 0) {
        const int Wait = WaitMs(Deadline);
        if (Wait == 0 || !Socket.waitForBytesWritten(Wait))
            return WaitFailure(Socket, Deadline);
    }
    return QString();
}

// Reads exactly Count bytes by Deadline; an empty text, or why not.
QString ReadExactly(QIODevice &Device, qint64 Count, const QDeadlineTimer &Deadline, QByteArray &Bytes)
{
    // Count bytes are reserved up front, so callers must bound Count first; ReceiveFendrakeBlock
    // checks the length against MaxFendrakeBlockSize before calling.
    Bytes.clear();
    Bytes.reserve(Count);
    while (Bytes.size() < Count) {
        if (Device.bytesAvailable() == 0) {
            // A buffer or a file brings no more bytes by waiting.
            if (!Device.isSequential())
                return QStringLiteral("Блок данных оборван: получено %1 из %2 байт").arg(Bytes.size()).arg(Count);
            const int Wait = WaitMs(Deadline);
            if (Wait == 0 || !Device.waitForReadyRead(Wait))
                return WaitFailure(Device, Deadline);
        }
        // Only the missing bytes are requested, so bytes of a following block stay in the device.
        Bytes.append(Device.read(Count - Bytes.size()));
    }
    return QString();
}

// A whole decimal number, optionally signed, with nothing but blanks in front.
bool ParseWhole(const QString &Text, qint32 &Value)
{
    // Leading blanks pass but trailing ones do not: " 4961" parses, while "4961 " and "49x" fail;
    // toInt then rejects values outside 32 bits such as "3000000000".
    static const QRegularExpression Whole(QStringLiteral("^ *[+-]?[0-9]+$"));
    if (!Whole.match(Text).hasMatch())
        return false;
    bool Converted = false;
    Value = Text.trimmed().toInt(&Converted);
    return Converted;
}

// Closes the connection when the scope ends, whatever path leaves it.
class TConnection {
public:
    TConnection() = default;
    ~TConnection()
    {
        // Only a connection this object opened is closed; when Open failed because TCPClient was
        // already set, that existing socket is left alone.
        if (FOpen)
            (void)DisconnectFromFendrake();
    }
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;
    [[nodiscard]] QString Open()
    {
        const QString Result = ConnectToFendrake();
        FOpen = IsOk(Result);
        return Result;
    }

private:
    bool FOpen = false;
};

QString SendCommand(const QString &Cmd, const QDeadlineTimer &Deadline)
{
    WriteToLog(2, QStringLiteral("Sending command ") + Cmd);
    const QString Failure = QStringLiteral("Не удается отправить команду ") + Cmd + QStringLiteral(". ");
    if (TCPClient == nullptr)
        return Failure + NotConnected;
    // The length counts UTF-8 bytes of prefix and command, not characters, so a Cyrillic character
    // adds two.
    const QByteArray Payload = (FendrakeCommandPrefix() + Cmd).toUtf8();
    const QString Error = WriteAll(*TCPClient, LengthPrefix(qint32(Payload.size())) + Payload, Deadline);
    if (!Error.isEmpty())
        return Failure + Error;
    return Ok;
}

QString GetData(QString &Data, const QDeadlineTimer &Deadline)
{
    WriteToLog(2, QStringLiteral("Gettting data from Fendrake"));
    const QString Failure = QStringLiteral("Error recieving data from Fendrake ");
    // Data is cleared first, so every failure leaves it empty.
    Data.clear();
    if (TCPClient == nullptr)
        return Failure + NotConnected;
    QByteArray Payload;
    const QString Received = ReceiveFendrakeBlock(*TCPClient, Deadline, Payload);
    if (!IsOk(Received))
        return Failure + Received;
    Data = QString::fromUtf8(Payload);
    return Ok;
}

// A reply to a file that is not "Ok" is the server's reason; one that gives
// none is named.
QString FileRefused(const QString &Reply, const QString &NameInErrors)
{
    // A blank or whitespace-only reply is replaced by a message naming the file.
    if (Reply.trimmed().isEmpty())
        return QStringLiteral("Сервер Fendrake не принял файл ") + NameInErrors +
               QStringLiteral(" и не сообщил причину");
    return Reply;
}

// The file transfer: the command for RelativePath, the file's contents read
// from FullPath. NameInErrors names the file in the sending failure.
QString TransferFile(const QString &RelativePath, const QString &FullPath, const QString &NameInErrors)
{
    // The path is sent between double quotes; one inside would end it early.
    if (RelativePath.contains(QLatin1Char('"')))
        return QStringLiteral("Путь к файлу не должен содержать кавычку: ") + RelativePath;
    // The connection, the command and its reply by one deadline; the contents
    // as long as they make progress; the final reply by a deadline of its own.
    const QDeadlineTimer Deadline = ExchangeDeadline();
    TConnection Connection;
    const QString Connected = Connection.Open();
    if (!IsOk(Connected))
        return Connected;

    // The file is opened only after the connection succeeds, so a connect failure is reported even
    // when the file is also missing.
    QFile File(FullPath);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удается открыть файл ") + FullPath + QStringLiteral(". ") + File.errorString();
    const qint64 Size = File.size();
    // The block length is a signed 32-bit number, so a larger file cannot be announced.
    if (Size > std::numeric_limits<qint32>::max())
        return QStringLiteral("Не удается отправить файл ") + NameInErrors +
               QStringLiteral(". The file is too large: ") + QString::number(Size) + QStringLiteral(" bytes");

    // The size follows the closing quote directly: "5B/Pupil1/work.png" of 1234 bytes gives the
    // command Sending File "5B/Pupil1/work.png"1234.
    const QString Command = QStringLiteral("Sending File \"") + RelativePath + QLatin1Char('"') + QString::number(Size);
    const QString Sent = SendCommand(Command, Deadline);
    if (!IsOk(Sent))
        return Sent;
    QString Reply;
    const QString Received = GetData(Reply, Deadline);
    if (!IsOk(Received))
        return Received;
    // The server must answer "Ok" before any contents go out; any other reply is its reason for
    // refusing.
    if (!IsOk(Reply))
        return FileRefused(Reply, NameInErrors);

    // An empty file sends no block at all; only the final reply is awaited.
    if (Size > 0) {
        // With a forever deadline each WriteAll wait is bounded by the time-out alone, so a slow
        // but moving upload continues, while a stall lasting one time-out fails.
        const QDeadlineTimer Progress(QDeadlineTimer::Forever);
        QString Failure = WriteAll(*TCPClient, LengthPrefix(qint32(Size)), Progress);
        while (Failure.isEmpty() && !File.atEnd()) {
            const QByteArray Chunk = File.read(SendChunkSize);
            // atEnd was false, so an empty chunk means a read error.
            if (Chunk.isEmpty()) {
                Failure = File.errorString();
                break;
            }
            Failure = WriteAll(*TCPClient, Chunk, Progress);
        }
        if (!Failure.isEmpty())
            return QStringLiteral("Не удается отправить файл ") + NameInErrors + QStringLiteral(". ") + Failure;
    }
    File.close();

    // The final reply gets a fresh exchange deadline, since the upload may have outlasted the
    // first one.
    const QString Final = GetData(Reply, ExchangeDeadline());
    if (!IsOk(Final))
        return Final;
    return IsOk(Reply) ? Reply : FileRefused(Reply, NameInErrors);
}

} // namespace

QString FendrakeServerAddress;
QString FendrakePort = QStringLiteral("32010");
qint32 FendrakeTCPTimeout = 10000;
QString PupilsDir = DefaultPupilsDir();
TNetworkPrinterFormat NetworkPrinterFormat = tPNG;
const QString PrintingFileDirInPupilsDir =
    QStringLiteral("Для печати") + QDir::separator() + QStringLiteral("Файлы");
QTcpSocket *TCPClient = nullptr;

QString FendrakeCommandPrefix()
{
    return FendrakeProtocolVersion + QLatin1Char(';') + QDir::separator() + QLatin1Char(';');
}

QString ConnectToFendrake()
{
    WriteToLog(2, QStringLiteral("Connecting to ") + FendrakeServerAddress + QLatin1Char(':') + FendrakePort);
    if (FendrakeServerAddress.isEmpty())
        return QStringLiteral("Не указан адрес сервера Fendrake (FendrakeServerAddress)");
    const QString Failure = QStringLiteral("Не удается подключиться к серверу Fendrake. ");
    // Only one connection exists at a time; a second connect fails instead of replacing the global
    // socket.
    if (TCPClient != nullptr)
        return Failure + QStringLiteral("A connection is already open");
    bool PortValid = false;
    const quint16 Port = FendrakePort.toUShort(&PortValid);
    // Text that is not a 16-bit number, and port 0, are rejected.
    if (!PortValid || Port == 0)
        return Failure + QStringLiteral("Invalid port ") + FendrakePort;

    // One time-out covers both the name lookup and the connect; whatever the lookup uses is taken
    // from the connect's wait.
    const QDeadlineTimer Deadline(WaitMs());
    const QHostAddress Address = ResolveIPv4(FendrakeServerAddress, Deadline);
    if (Address.isNull())
        return Failure + QStringLiteral("Host not found: ") + FendrakeServerAddress;
    auto Socket = std::make_unique<QTcpSocket>();
    Socket->connectToHost(Address, Port);
    // Clamped to at least 1 ms, so the connect gets a positive wait even when the lookup has used
    // up the deadline.
    if (!Socket->waitForConnected(int(qMax<qint64>(1, Deadline.remainingTime()))))
        return Failure + Socket->errorString();
    // The unique_ptr owns the socket until the connect succeeds, so each failure path deletes it;
    // only on success does the global take it over.
    TCPClient = Socket.release();
    return Ok;
}

QString DisconnectFromFendrake()
{
    if (TCPClient == nullptr)
        return QStringLiteral("DisconnectFromFendrake: TCP Client not connected");
    // The global is cleared before the abort, so it never points at a socket being destroyed;
    // abort drops unsent data and closes at once, and the unique_ptr deletes the socket on return.
    std::unique_ptr<QTcpSocket> Socket(TCPClient);
    TCPClient = nullptr;
    Socket->abort();
    return Ok;
}

QString SendCommandToFendrake(const QString &Cmd)
{
    // Each call gets a fresh exchange deadline of its own.
    return SendCommand(Cmd, ExchangeDeadline());
}

QString GetDataFromFendrake(QString &Data)
{
    return GetData(Data, ExchangeDeadline());
}

QString ReceiveFendrakeBlock(QIODevice &Device, const QDeadlineTimer &Deadline, QByteArray &Payload)
{
    Payload.clear();
    QByteArray Bytes;
    // The length and the payload are read against the same deadline.
    QString Error = ReadExactly(Device, 4, Deadline, Bytes);
    if (!Error.isEmpty())
        return Error;
    const qint32 Length = qFromLittleEndian<qint32>(Bytes.constData());
    // Both limits are checked before ReadExactly reserves that many bytes; a length of 0 gives an
    // empty payload and "Ok".
    if (Length < 0)
        return QStringLiteral("Неверная длина блока данных: %1").arg(Length);
    if (Length > MaxFendrakeBlockSize)
        return QStringLiteral("A block of %1 bytes is longer than %2 bytes").arg(Length).arg(MaxFendrakeBlockSize);
    Error = ReadExactly(Device, Length, Deadline, Payload);
    if (!Error.isEmpty()) {
        // A partial payload is not left to the caller.
        Payload.clear();
        return Error;
    }
    return Ok;
}

QString _SendFileToFendrake(const QString &FilePath)
{
    // The relative path goes into the command unchanged, while the contents are read from
    // PupilsDir joined with it.
    return TransferFile(FilePath, JoinPath(PupilsDir, FilePath), FilePath);
}

QString SendFileToFendrake(const QString &FilePath)
{
    const QChar Delimiter = QDir::separator();
    // With PupilsDir "/home/u/P/" and FilePath "/home/u/P/5B/Pupil1/work.png", Head equals
    // PupilsDir and PathInPupilsDir becomes "5B/Pupil1/work.png".
    const QString Head = FilePath.left(PupilsDir.size());
    if (Head != PupilsDir)
        return QStringLiteral("Файл должен находиться в папке ") + PupilsDir + QStringLiteral(", а находится в ") + Head;
    QString PathInPupilsDir = FilePath.mid(PupilsDir.size());
    // Removes the separator left behind when PupilsDir does not end with one.
    if (PathInPupilsDir.startsWith(Delimiter))
        PathInPupilsDir.remove(0, 1);
    const qsizetype ClassEnd = PathInPupilsDir.indexOf(Delimiter);
    // At least two separators are needed. "5B/Pupil1/work.png" gives ClassEnd 2, PersonalEnd 9 and
    // Personal "Pupil1", while "5B/work.png" fails.
    const qsizetype PersonalEnd = ClassEnd < 0 ? -1 : PathInPupilsDir.indexOf(Delimiter, ClassEnd + 1);
    if (PersonalEnd < 0)
        return QStringLiteral("Файл должен находиться в личной папке внутри папки класса");
    const QString Personal = PathInPupilsDir.mid(ClassEnd + 1, PersonalEnd - ClassEnd - 1);
    if (Personal.startsWith(QLatin1Char(' ')))
        return QStringLiteral("Имя личной папки не должно начинаться с пробела");
    if (Personal.endsWith(QLatin1Char(' ')))
        return QStringLiteral("Имя личной папки не должно оканчиваться пробелом");
    const QFileInfo Info(FilePath);
    // The file is checked only after the path rules pass, so a misplaced path is reported for its
    // place first.
    if (Info.isDir())
        return FilePath + QStringLiteral(" - это папка. Отправлять можно только файлы");
    if (!Info.exists())
        return FilePath + QStringLiteral(" не найден");

    // The server receives the path relative to PupilsDir.
    const QString Result = TransferFile(PathInPupilsDir, FilePath, FilePath);
    if (!IsOk(Result))
        return Result;
    WriteToLog(1, QStringLiteral("Файл ") + FilePath + QStringLiteral(" передан."));
    return Ok;
}

QString GetPrinterPaperSizeFromFendrake(qint32 &Width, qint32 &Height)
{
    QString Reply;
    {
        // The inner scope closes the connection before the reply is parsed.
        const QDeadlineTimer Deadline = ExchangeDeadline();
        TConnection Connection;
        const QString Connected = Connection.Open();
        if (!IsOk(Connected))
            return Connected;
        const QString Sent = SendCommand(QStringLiteral("GetPrinterPaperSize"), Deadline);
        if (!IsOk(Sent))
            return Sent;
        const QString Received = GetData(Reply, Deadline);
        if (!IsOk(Received))
            return Received;
    }
    return PrinterPaperSizeFromReply(Reply, Width, Height);
}

QString PrinterPaperSizeFromReply(const QString &Reply, qint32 &Width, qint32 &Height)
{
    // "4961;7016" splits at the first semicolon into Width 4961 and Height 7016; a reply without
    // one fails before either is set.
    const qsizetype Semicolon = Reply.indexOf(QLatin1Char(';'));
    if (Semicolon < 0)
        return QStringLiteral("Ошибка в размерах бумаги принтера - не найдена \";\": ") + Reply;
    const QString WidthText = Reply.left(Semicolon);
    if (!ParseWhole(WidthText, Width))
        return QStringLiteral("Ошибка в ширине бумаги принетра: ") + WidthText;
    const QString HeightText = Reply.mid(Semicolon + 1);
    if (!ParseWhole(HeightText, Height))
        return QStringLiteral("Ошибка в высоте бумаги принетра: ") + HeightText;
    // Negative sizes are rejected here, while zero passes on to FendrakePageSizeAllowed.
    if (Width < 0 || Height < 0)
        return QStringLiteral("Неверный размер бумаги принтера на сервере Fendrake");
    return FendrakePageSizeAllowed(Width, Height);
}

QString FendrakePageSizeAllowed(qint32 Width, qint32 Height)
{
    const QString TooLarge = QStringLiteral("Слишком большой размер бумаги принтера на сервере Fendrake: %1 x %2 - ")
                                 .arg(Width).arg(Height);
    // Each side is checked first, then the product in 64 bits. A page of 100000 x 100000 passes
    // the side check, but its 10000000000 pixels would overflow qint32 and exceed
    // MaxFendrakePagePixels, while 9921 x 14031 is 139201551 pixels and passes.
    if (Width > MaxFendrakePageSide || Height > MaxFendrakePageSide)
        return TooLarge + QStringLiteral("сторона больше %1 пикселей").arg(MaxFendrakePageSide);
    if (qint64(Width) * Height > MaxFendrakePagePixels)
        return TooLarge + QStringLiteral("больше %1 пикселей").arg(MaxFendrakePagePixels);
    return Ok;
}

QString CreatePrintingFileName(const QString &Ext)
{
    // The name is only probed, not created, so SendPictureToFendrakePrinter still creates the file
    // exclusively and retries on a clash.
    TFileLock Lock;
    const QString Folder = JoinPath(PupilsDir, PrintingFileDirInPupilsDir);
    // Numbering starts at 1 and takes the first free number: with Printing1.png present, ".png"
    // gives Printing2.png.
    for (qint64 N = 1;; ++N) {
        const QString Name = QStringLiteral("Printing") + QString::number(N) + Ext;
        if (!QFileInfo::exists(JoinPath(Folder, Name)))
            return Name;
    }
}

QString SendPictureToFendrakePrinter(const QString &Ext, const QString &LogText,
                                     const std::function<bool(QIODevice &File)> &Write)
{
    WriteToLog(2, LogText);
    const QString PrintingFileDirPath = JoinPath(PupilsDir, PrintingFileDirInPupilsDir);
    QString PrintingFileName;
    QString PrintingFileFullPath;
    {
        // The lock covers naming and creation together and is released before the upload.
        TFileLock Lock;
        // A folder that cannot be made shows up when the file is created.
        (void)QDir().mkpath(PrintingFileDirPath);
        for (int Attempt = 0;; ++Attempt) {
            PrintingFileName = CreatePrintingFileName(Ext);
            PrintingFileFullPath = JoinPath(PrintingFileDirPath, PrintingFileName);
            QFile File(PrintingFileFullPath);
            // Created exclusively: a file another program made meanwhile stays untouched.
            if (File.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                // flush makes a write error show before close; a failed write removes the partial
                // file so the name becomes free again.
                const bool Written = Write(File) && File.flush();
                File.close();
                if (!Written) {
                    QFile::remove(PrintingFileFullPath);
                    return QStringLiteral("Не удается записать файл ") + PrintingFileFullPath;
                }
                break;
            }
            // Another name is tried only when the open failed because the file now exists; any
            // other open error, or the hundredth clash, ends with the open's error text.
            if (!QFileInfo::exists(PrintingFileFullPath) || Attempt + 1 >= CreateAttempts)
                return QStringLiteral("Не удается создать файл ") + PrintingFileFullPath + QStringLiteral(". ") +
                       File.errorString();
        }
    }
    const QString Sent = _SendFileToFendrake(JoinPath(PrintingFileDirInPupilsDir, PrintingFileName));
    // The file is deleted whether or not the upload succeeded; a failed upload's reason takes
    // precedence over the delete's result.
    const QString Deleted = ThreadSafeDeleteFile(PrintingFileFullPath);
    return IsOk(Sent) ? Deleted : Sent;
}
