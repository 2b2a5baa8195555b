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

// Reads the reply until the server ends it (HTTP/1.0 closes the connection)
// or its announced length has arrived; false when it does not complete
// before the deadline or is not an HTTP reply.
bool ReadReply(QTcpSocket &Socket, const QDeadlineTimer &Deadline)
{
    QByteArray Head;
    qint64 BodyRead = 0;
    qint64 BodyLength = -1;
    qsizetype HeadEnd = -1;
    for (;;) {
        if (Socket.bytesAvailable() == 0) {
            if (Socket.state() != QAbstractSocket::ConnectedState ||
                !Socket.waitForReadyRead(Remaining(Deadline)))
                return HeadEnd >= 0 && Socket.error() == QAbstractSocket::RemoteHostClosedError &&
                       (BodyLength < 0 || BodyRead >= BodyLength);
        }
        const QByteArray Bytes = Socket.readAll();
        if (HeadEnd < 0) {
            Head.append(Bytes);
            if (!Head.startsWith("HTTP/") && Head.size() >= 5)
                return false;
            HeadEnd = Head.indexOf("\r\n\r\n");
            if (HeadEnd < 0) {
                if (Head.size() > KeptReplyBytes)
                    return false;
                continue;
            }
            BodyRead = Head.size() - (HeadEnd + 4);
            for (const QByteArray &Line : Head.left(HeadEnd).split('\n')) {
                const QByteArray Field = Line.trimmed();
                if (Field.toLower().startsWith("content-length:"))
                    BodyLength = Field.mid(15).trimmed().toLongLong();
            }
        } else {
            BodyRead += Bytes.size();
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
