#include "Lib/umyip.h"

#include "Lib/uHostResolve.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>


QString InternetPageAddress = QStringLiteral("http://example.com/index.php");
QString InternetPageProxy;
QString InternetPageProxyPort = QStringLiteral("3128");
QString InternetPageProxyUser;
QString InternetPageProxyPass;
qint32 InternetPageTimeout = 10000;

namespace {

// Only the reply's start is kept: its status line and headers.
constexpr qsizetype KeptReplyBytes = 64 * 1024;

int Remaining(const QDeadlineTimer &Deadline)
{
    return int(qMax<qint64>(0, Deadline.remainingTime()));
}

QString DottedIPv4(const QHostAddress &Address)
{
    bool IsIPv4 = false;
    const quint32 Value = Address.toIPv4Address(&IsIPv4);
    return IsIPv4 ? QHostAddress(Value).toString() : Address.toString();
}

QByteArray Request(const QUrl &Url, bool ViaProxy)
{
    const QByteArray Target = ViaProxy ? Url.adjusted(QUrl::RemoveFragment).toEncoded()
                                       : Url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                       QUrl::RemoveFragment);
    QByteArray Host = Url.host(QUrl::FullyEncoded).toLatin1();
    if (Url.port() > 0 && Url.port() != 80)
        Host += ':' + QByteArray::number(Url.port());
    QByteArray Text = "GET " + (Target.isEmpty() ? QByteArray("/") : Target) + " HTTP/1.0\r\n";
    Text += "Host: " + Host + "\r\n";
    Text += "User-Agent: Mozilla/4.0 (compatible; Tarnivo)\r\n";
    Text += "Accept: */*\r\n";
    if (ViaProxy && !InternetPageProxyUser.isEmpty())
        Text += "Proxy-Authorization: Basic " +
                (InternetPageProxyUser + QLatin1Char(':') + InternetPageProxyPass).toUtf8().toBase64() + "\r\n";
    Text += "\r\n";
    return Text;
}

// Where the body starts: after the first empty line, its line end CRLF or LF
// alone; -1 while the header block has not ended.
qsizetype BodyStart(const QByteArray &Head)
{
    const qsizetype Lf = Head.indexOf("\n\n");
    const qsizetype CrLf = Head.indexOf("\n\r\n");
    if (CrLf >= 0 && (Lf < 0 || CrLf < Lf))
        return CrLf + 3;
    return Lf >= 0 ? Lf + 2 : -1;
}

// Reads the reply until it ends: its announced length has arrived, or the
// server closes the connection after sending something (HTTP/1.0). A reply
// that is not HTTP, or whose header block has not ended within
// KeptReplyBytes, ends only by the close. False when the deadline passes
// first (checked before every read, so a page that never ends is given up on
// too), the connection breaks, or the server closes before any reply or
// before the announced length.
bool ReadReply(QTcpSocket &Socket, const QDeadlineTimer &Deadline)
{
    QByteArray Head;
    bool HeadRead = false;
    bool Replied = false;
    qint64 BodyRead = 0;
    qint64 BodyLength = -1;
    for (;;) {
        if (Deadline.hasExpired())
            return false;
        if (Socket.bytesAvailable() == 0 &&
            (Socket.state() != QAbstractSocket::ConnectedState || !Socket.waitForReadyRead(Remaining(Deadline))))
            return Replied && Socket.error() == QAbstractSocket::RemoteHostClosedError &&
                   (BodyLength < 0 || BodyRead >= BodyLength);
        const QByteArray Bytes = Socket.readAll();
        Replied = Replied || !Bytes.isEmpty();
        if (HeadRead) {
            BodyRead += Bytes.size();
        } else {
            Head.append(Bytes);
            const qsizetype Start = BodyStart(Head);
            if (Head.size() >= 5 && !Head.startsWith("HTTP/")) {
                HeadRead = true;
            } else if (Start >= 0) {
                HeadRead = true;
                BodyRead = Head.size() - Start;
                for (const QByteArray &Line : Head.left(Start).split('\n')) {
                    const QByteArray Field = Line.trimmed();
                    if (Field.toLower().startsWith("content-length:"))
                        BodyLength = Field.mid(15).trimmed().toLongLong();
                }
            } else if (Head.size() > KeptReplyBytes) {
                HeadRead = true;
            }
            if (HeadRead)
                Head.clear();
        }
        if (BodyLength >= 0 && BodyRead >= BodyLength)
            return true;
    }
}

} // namespace

TMyIPData GetClientIP()
{
    if (NetworkLookupsForbidden())
        qFatal("Address lookup of %s in a program that forbids it", qUtf8Printable(InternetPageAddress));
    TMyIPData Result{QString(), QStringLiteral("127.0.0.1"), QString()};
    const QDeadlineTimer Deadline(InternetPageTimeout);
    const auto Failed = [&Result] {
        Result.Status = QStringLiteral("Не удается получить содержимое страницы ") + InternetPageAddress +
                        QStringLiteral(" - ошибка подключения");
        WriteToLog(1, Result.Status);
        return Result;
    };

    const QUrl Url(InternetPageAddress, QUrl::StrictMode);
    if (!Url.isValid() || Url.host().isEmpty() || Url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0)
        return Failed();
    const bool ViaProxy = !InternetPageProxy.isEmpty();
    bool PortValid = true;
    const quint16 Port = ViaProxy ? InternetPageProxyPort.toUShort(&PortValid) : quint16(Url.port(80));
    if (!PortValid || Port == 0)
        return Failed();
    const QHostAddress Address = ResolveIPv4(ViaProxy ? InternetPageProxy : Url.host(), Deadline);
    if (Address.isNull())
        return Failed();

    QTcpSocket Socket;
    Socket.connectToHost(Address, Port);
    if (!Socket.waitForConnected(Remaining(Deadline)))
        return Failed();
    const QString ClientIP = DottedIPv4(Socket.localAddress());
    const QString ServerIP = DottedIPv4(Socket.peerAddress());

    Socket.write(Request(Url, ViaProxy));
    while (Socket.bytesToWrite() > 0)
        if (!Socket.waitForBytesWritten(Remaining(Deadline)))
            return Failed();
    if (!ReadReply(Socket, Deadline))
        return Failed();
    Socket.abort();

    Result.ClientIP = ClientIP;
    Result.ServerIP = ServerIP;
    WriteToLog(1, QStringLiteral("ClientIP: ") + Result.ClientIP);
    WriteToLog(2, QStringLiteral("InternetPage ") + InternetPageAddress + QStringLiteral(" IP: ") + Result.ServerIP);
    Result.Status = Ok;
    return Result;
}
