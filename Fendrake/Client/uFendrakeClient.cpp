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
    return FendrakeTCPTimeout > 0 ? FendrakeTCPTimeout : 1;
}

QString JoinPath(const QString &Folder, const QString &Name)
{
    if (Folder.isEmpty() || Folder.endsWith(QDir::separator()))
        return Folder + Name;
    return Folder + QDir::separator() + Name;
}

QByteArray LengthPrefix(qint32 Length)
{
    QByteArray Bytes(4, '\0');
    qToLittleEndian<qint32>(Length, Bytes.data());
    return Bytes;
}

// Writes Bytes and waits until the socket has handed them all to the
// system; an empty text, or the socket's error description.
QString WriteAll(QTcpSocket &Socket, const QByteArray &Bytes)
{
    if (Socket.write(Bytes) != Bytes.size())
        return Socket.errorString();
    while (Socket.bytesToWrite() > 0)
        if (!Socket.waitForBytesWritten(WaitMs()))
            return Socket.errorString();
    return QString();
}

// Reads exactly Count bytes; each wait for more lasts at most the time-out.
QString ReadExactly(QTcpSocket &Socket, qint64 Count, QByteArray &Bytes)
{
    Bytes.clear();
    Bytes.reserve(Count);
    while (Bytes.size() < Count) {
        if (Socket.bytesAvailable() == 0 && !Socket.waitForReadyRead(WaitMs()))
            return Socket.errorString();
        Bytes.append(Socket.read(Count - Bytes.size()));
    }
    return QString();
}

// A whole decimal number, optionally signed, with nothing but blanks in front.
bool ParseWhole(const QString &Text, qint32 &Value)
{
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

// The file transfer: the command for RelativePath, the file's contents read
// from FullPath. NameInErrors names the file in the sending failure.
QString TransferFile(const QString &RelativePath, const QString &FullPath, const QString &NameInErrors)
{
    // The path is sent between double quotes; one inside would end it early.
    if (RelativePath.contains(QLatin1Char('"')))
        return QStringLiteral("Путь к файлу не должен содержать кавычку: ") + RelativePath;
    TConnection Connection;
    const QString Connected = Connection.Open();
    if (!IsOk(Connected))
        return Connected;

    QFile File(FullPath);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удается открыть файл ") + FullPath + QStringLiteral(". ") + File.errorString();
    const qint64 Size = File.size();
    if (Size > std::numeric_limits<qint32>::max())
        return QStringLiteral("Не удается отправить файл ") + NameInErrors +
               QStringLiteral(". The file is too large: ") + QString::number(Size) + QStringLiteral(" bytes");

    const QString Command = QStringLiteral("Sending File \"") + RelativePath + QLatin1Char('"') + QString::number(Size);
    const QString Sent = SendCommandToFendrake(Command);
    if (!IsOk(Sent))
        return Sent;
    QString Reply;
    const QString Received = GetDataFromFendrake(Reply);
    if (!IsOk(Received))
        return Received;
    if (!IsOk(Reply))
        return Reply;

    if (Size > 0) {
        QString Failure = WriteAll(*TCPClient, LengthPrefix(qint32(Size)));
        while (Failure.isEmpty() && !File.atEnd()) {
            const QByteArray Chunk = File.read(SendChunkSize);
            if (Chunk.isEmpty()) {
                Failure = File.errorString();
                break;
            }
            Failure = WriteAll(*TCPClient, Chunk);
        }
        if (!Failure.isEmpty())
            return QStringLiteral("Не удается отправить файл ") + NameInErrors + QStringLiteral(". ") + Failure;
    }
    File.close();

    const QString Final = GetDataFromFendrake(Reply);
    if (!IsOk(Final))
        return Final;
    return Reply;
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
    if (TCPClient != nullptr)
        return Failure + QStringLiteral("A connection is already open");
    bool PortValid = false;
    const quint16 Port = FendrakePort.toUShort(&PortValid);
    if (!PortValid || Port == 0)
        return Failure + QStringLiteral("Invalid port ") + FendrakePort;

    const QDeadlineTimer Deadline(WaitMs());
    const QHostAddress Address = ResolveIPv4(FendrakeServerAddress, Deadline);
    if (Address.isNull())
        return Failure + QStringLiteral("Host not found: ") + FendrakeServerAddress;
    auto Socket = std::make_unique<QTcpSocket>();
    Socket->connectToHost(Address, Port);
    if (!Socket->waitForConnected(int(qMax<qint64>(1, Deadline.remainingTime()))))
        return Failure + Socket->errorString();
    TCPClient = Socket.release();
    return Ok;
}

QString DisconnectFromFendrake()
{
    if (TCPClient == nullptr)
        return QStringLiteral("DisconnectFromFendrake: TCP Client not connected");
    std::unique_ptr<QTcpSocket> Socket(TCPClient);
    TCPClient = nullptr;
    Socket->abort();
    return Ok;
}

QString SendCommandToFendrake(const QString &Cmd)
{
    WriteToLog(2, QStringLiteral("Sending command ") + Cmd);
    const QString Failure = QStringLiteral("Не удается отправить команду ") + Cmd + QStringLiteral(". ");
    if (TCPClient == nullptr)
        return Failure + NotConnected;
    const QByteArray Payload = (FendrakeCommandPrefix() + Cmd).toUtf8();
    const QString Error = WriteAll(*TCPClient, LengthPrefix(qint32(Payload.size())) + Payload);
    if (!Error.isEmpty())
        return Failure + Error;
    return Ok;
}

QString GetDataFromFendrake(QString &Data)
{
    WriteToLog(2, QStringLiteral("Gettting data from Fendrake"));
    const QString Failure = QStringLiteral("Error recieving data from Fendrake ");
    Data.clear();
    if (TCPClient == nullptr)
        return Failure + NotConnected;
    QByteArray Bytes;
    QString Error = ReadExactly(*TCPClient, 4, Bytes);
    if (!Error.isEmpty())
        return Failure + Error;
    const qint32 Length = qFromLittleEndian<qint32>(Bytes.constData());
    if (Length <= 0)
        return Ok;
    if (Length > MaxFendrakeBlockSize)
        return Failure + QStringLiteral("A block of %1 bytes is longer than %2 bytes").arg(Length).arg(MaxFendrakeBlockSize);
    Error = ReadExactly(*TCPClient, Length, Bytes);
    if (!Error.isEmpty())
        return Failure + Error;
    Data = QString::fromUtf8(Bytes);
    return Ok;
}

QString _SendFileToFendrake(const QString &FilePath)
{
    return TransferFile(FilePath, JoinPath(PupilsDir, FilePath), FilePath);
}

QString SendFileToFendrake(const QString &FilePath)
{
    const QChar Delimiter = QDir::separator();
    const QString Head = FilePath.left(PupilsDir.size());
    if (Head != PupilsDir)
        return QStringLiteral("Файл должен находиться в папке ") + PupilsDir + QStringLiteral(", а находится в ") + Head;
    QString PathInPupilsDir = FilePath.mid(PupilsDir.size());
    if (PathInPupilsDir.startsWith(Delimiter))
        PathInPupilsDir.remove(0, 1);
    const qsizetype ClassEnd = PathInPupilsDir.indexOf(Delimiter);
    const qsizetype PersonalEnd = ClassEnd < 0 ? -1 : PathInPupilsDir.indexOf(Delimiter, ClassEnd + 1);
    if (PersonalEnd < 0)
        return QStringLiteral("Файл должен находиться в личной папке внутри папки класса");
    const QString Personal = PathInPupilsDir.mid(ClassEnd + 1, PersonalEnd - ClassEnd - 1);
    if (Personal.startsWith(QLatin1Char(' ')))
        return QStringLiteral("Имя личной папки не должно начинаться с пробела");
    if (Personal.endsWith(QLatin1Char(' ')))
        return QStringLiteral("Имя личной папки не должно оканчиваться пробелом");
    const QFileInfo Info(FilePath);
    if (Info.isDir())
        return FilePath + QStringLiteral(" - это папка. Отправлять можно только файлы");
    if (!Info.exists())
        return FilePath + QStringLiteral(" не найден");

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
        TConnection Connection;
        const QString Connected = Connection.Open();
        if (!IsOk(Connected))
            return Connected;
        const QString Sent = SendCommandToFendrake(QStringLiteral("GetPrinterPaperSize"));
        if (!IsOk(Sent))
            return Sent;
        const QString Received = GetDataFromFendrake(Reply);
        if (!IsOk(Received))
            return Received;
    }
    const qsizetype Semicolon = Reply.indexOf(QLatin1Char(';'));
    if (Semicolon < 0)
        return QStringLiteral("Ошибка в размерах бумаги принтера - не найдена \";\": ") + Reply;
    const QString WidthText = Reply.left(Semicolon);
    if (!ParseWhole(WidthText, Width))
        return QStringLiteral("Ошибка в ширине бумаги принетра: ") + WidthText;
    const QString HeightText = Reply.mid(Semicolon + 1);
    if (!ParseWhole(HeightText, Height))
        return QStringLiteral("Ошибка в высоте бумаги принетра: ") + HeightText;
    if (Width < 0 || Height < 0)
        return QStringLiteral("Неверный размер бумаги принтера на сервере Fendrake");
    // A page is drawn at this size: an absurd one is refused before anything is allocated.
    if (Width > MaxFendrakePageSide || Height > MaxFendrakePageSide)
        return QStringLiteral("Error recieving data from Fendrake A page of %1 x %2 pixels is larger than %3 pixels a side")
            .arg(Width).arg(Height).arg(MaxFendrakePageSide);
    return Ok;
}

QString CreatePrintingFileName(const QString &Ext)
{
    TFileLock Lock;
    const QString Folder = JoinPath(PupilsDir, PrintingFileDirInPupilsDir);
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
        TFileLock Lock;
        // A folder that cannot be made shows up when the file is created.
        (void)QDir().mkpath(PrintingFileDirPath);
        for (int Attempt = 0;; ++Attempt) {
            PrintingFileName = CreatePrintingFileName(Ext);
            PrintingFileFullPath = JoinPath(PrintingFileDirPath, PrintingFileName);
            QFile File(PrintingFileFullPath);
            // Created exclusively: a file another program made meanwhile stays untouched.
            if (File.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                const bool Written = Write(File) && File.flush();
                File.close();
                if (!Written) {
                    QFile::remove(PrintingFileFullPath);
                    return QStringLiteral("Не удается записать файл ") + PrintingFileFullPath;
                }
                break;
            }
            if (!QFileInfo::exists(PrintingFileFullPath) || Attempt + 1 >= CreateAttempts)
                return QStringLiteral("Не удается создать файл ") + PrintingFileFullPath + QStringLiteral(". ") +
                       File.errorString();
        }
    }
    const QString Sent = _SendFileToFendrake(JoinPath(PrintingFileDirInPupilsDir, PrintingFileName));
    const QString Deleted = ThreadSafeDeleteFile(PrintingFileFullPath);
    return IsOk(Sent) ? Deleted : Sent;
}
