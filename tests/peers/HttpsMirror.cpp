/*
 * Serves canned HTTPS replies on 127.0.0.1. The constructor sets up TLS with the authority's
 * server certificate and key, then listens on a port the system picks. The Serve methods fill a
 * table of replies keyed by path. Answer collects each socket's bytes until the request head is
 * complete, records the request line and path, and writes the stored reply or a 404. Then it
 * closes the connection, leaves it open, or drips the rest. The table is read when a request
 * arrives, so replies must be registered before the client asks.
 */
#include "tests/peers/HttpsMirror.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

THttpsMirror::THttpsMirror(const TTestAuthority &Authority)
{
    QSslConfiguration Config = QSslConfiguration::defaultConfiguration();
    Config.setLocalCertificate(Authority.ServerCertificate);
    Config.setPrivateKey(Authority.ServerKey);
    // Clients are not asked for a certificate of their own.
    Config.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(Config);
    QObject::connect(&FServer, &QTcpServer::pendingConnectionAvailable, &FServer, [this] {
        // One signal may stand for several connections, so the queue is emptied each time.
        while (FServer.hasPendingConnections()) {
            auto *Socket = qobject_cast<QSslSocket *>(FServer.nextPendingConnection());
            if (!Socket)
                continue;
            // The lambda's context is FServer, so it stops firing once the server is gone.
            QObject::connect(Socket, &QSslSocket::readyRead, &FServer, [this, Socket] { Answer(Socket); });
            QObject::connect(Socket, &QSslSocket::disconnected, Socket, &QObject::deleteLater);
            // A request that arrived before readyRead was connected raises no new signal, so it is
            // answered here.
            if (Socket->bytesAvailable() > 0)
                Answer(Socket);
        }
    });
    // Port 0 lets the system choose; Url reads the real port from serverPort().
    if (!FServer.listen(QHostAddress::LocalHost, 0))
        qFatal("the test mirror cannot listen: %s", qPrintable(FServer.errorString()));
}

THttpsMirror::~THttpsMirror() { FServer.close(); }

QString THttpsMirror::Url(const QString &Path) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(FServer.serverPort()) + Path;
}

void THttpsMirror::Serve(const QString &Path, const QByteArray &Body)
{
    FResponses[Path] = {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n",
                        Body, TResponse::Complete};
}

void THttpsMirror::ServeStatus(const QString &Path, int Code, const QByteArray &Reason, const QByteArray &ExtraHeaders)
{
    // ExtraHeaders is inserted as it stands before Content-Length, so each of its lines must end
    // in "\r\n", for example "Location: /x\r\n".
    FResponses[Path] = {"HTTP/1.1 " + QByteArray::number(Code) + ' ' + Reason + "\r\n" + ExtraHeaders +
                            "Content-Length: 0\r\nConnection: close\r\n\r\n",
                        {}, TResponse::Complete};
}

void THttpsMirror::ServePartial(const QString &Path, qint64 AnnouncedLength, const QByteArray &Sent,
                                TResponse::TEnd End)
{
    // With AnnouncedLength 100 and 40 bytes in Sent, the client gets 40 of the 100 bytes it was
    // promised.
    FResponses[Path] = {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(AnnouncedLength) +
                            "\r\nConnection: close\r\n\r\n",
                        Sent, End};
}

void THttpsMirror::ServeDripping(const QString &Path, qint64 Length, qint64 Bytes, qint32 Ms)
{
    TResponse Response;
    // The body stays empty, so Answer's drip count starts at 0.
    Response.Head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Length) + "\r\nConnection: close\r\n\r\n";
    Response.DripTotal = Length;
    Response.DripBytes = Bytes;
    Response.DripMs = Ms;
    FResponses[Path] = Response;
}

void THttpsMirror::ServeVersion(const QString &Version)
{
    Serve(QStringLiteral("/Programs/tarnivo/version.php"), Version.toUtf8() + "\r\nTarnivo\r\n");
}

void THttpsMirror::Answer(QSslSocket *Socket)
{
    // Partial requests wait here, per socket, until the blank line after the headers arrives.
    QByteArray &Pending = FPending[Socket];
    Pending += Socket->readAll();
    const qsizetype HeadEnd = Pending.indexOf("\r\n\r\n");
    if (HeadEnd < 0)
        return;
    const QByteArray RequestLine = Pending.left(Pending.indexOf("\r\n"));
    // Any bytes after the head are dropped together with the entry.
    FPending.remove(Socket);
    FRequestLines.append(QString::fromLatin1(RequestLine));
    const QList<QByteArray> Parts = RequestLine.split(' ');
    // The lookup uses the exact second word: "GET /a?x HTTP/1.1" gives "/a?x", which does not
    // match a reply stored for "/a".
    const QString Path = Parts.size() >= 2 ? QString::fromLatin1(Parts[1]) : QString();
    FRequests.append(Path);

    const auto Found = FResponses.constFind(Path);
    TResponse Response;
    if (Found != FResponses.constEnd())
        Response = *Found;
    else
        Response = {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", {}, TResponse::Complete};
    Socket->write(Response.Head + Response.Body);
    if (Response.DripTotal > 0) {
        // The timer belongs to the socket and ends with it.
        auto *Timer = new QTimer(Socket);
        // Shared so that the timer's copy of Drip and the direct call below count the same bytes.
        auto Sent = std::make_shared<qint64>(Response.Body.size());
        const auto Drip = [Socket, Timer, Sent, Response] {
            // Length 10, 4 bytes every 50 ms: pieces of 4, 4 and 2, then the connection closes.
            const qint64 Piece = qMin(Response.DripBytes, Response.DripTotal - *Sent);
            Socket->write(QByteArray(Piece, 'd'));
            *Sent += Piece;
            if (*Sent >= Response.DripTotal) {
                Timer->stop();
                Socket->disconnectFromHost();
            }
        };
        QObject::connect(Timer, &QTimer::timeout, Socket, Drip);
        Timer->start(Response.DripMs);
        // The first piece goes out at once, not after the first interval.
        Drip();
        return;
    }
    if (Response.End == TResponse::StallAfterBody)
        return; // the socket stays open and silent until the mirror is destroyed
    // Complete or not, the connection ends once the bytes are out.
    Socket->disconnectFromHost();
}
