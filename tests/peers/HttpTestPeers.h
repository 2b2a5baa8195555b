#pragma once
// The address lookup's peers for the tests: a web page on 127.0.0.2 (so the
// client's end of the connection is 127.0.0.1) and an HTTP proxy on
// 127.0.0.3 that forwards a request to the page named in its first line.

#include "tests/peers/LoopbackPeer.h"

#include <QUrl>

// Answers every request with Status and a small page, then closes (HTTP/1.0).
class THttpTestServer : public TLoopbackPeer {
public:
    explicit THttpTestServer(const QByteArray &Status = "HTTP/1.0 200 OK")
        : TLoopbackPeer(QHostAddress(QStringLiteral("127.0.0.2")), [Status](TPeerConnection &Connection) {
              Connection.ReadUntil("\r\n\r\n");
              const QByteArray Body = "<html><body>page</body></html>";
              Connection.Write(Status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                               QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
              Connection.Close();
          })
    {
    }
    [[nodiscard]] QString Url() const
    {
        return QStringLiteral("http://127.0.0.2:%1/index.php").arg(Port());
    }
};

// Takes "GET http://host:port/path HTTP/1.0", asks the page itself with the
// path alone and hands the reply back unchanged.
class THttpTestProxy : public TLoopbackPeer {
public:
    THttpTestProxy()
        : TLoopbackPeer(QHostAddress(QStringLiteral("127.0.0.3")), [](TPeerConnection &Connection) {
              const QByteArray Request = Connection.ReadUntil("\r\n\r\n");
              const QList<QByteArray> Words = Request.left(Request.indexOf("\r\n")).split(' ');
              const QUrl Target(QString::fromLatin1(Words.value(1)));
              QTcpSocket Page;
              Page.connectToHost(Target.host(), quint16(Target.port(80)));
              if (Words.size() != 3 || !Page.waitForConnected(PeerWaitMs)) {
                  Connection.Write("HTTP/1.0 502 Bad Gateway\r\n\r\n");
                  Connection.Close();
                  return;
              }
              const QByteArray Path = Target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
              Page.write(Words[0] + ' ' + Path + ' ' + Words[2] + Request.mid(Request.indexOf("\r\n")));
              while (Page.state() == QAbstractSocket::ConnectedState || Page.bytesAvailable() > 0) {
                  if (Page.bytesAvailable() == 0 && !Page.waitForReadyRead(PeerWaitMs))
                      break;
                  Connection.Write(Page.readAll());
              }
              Connection.Close();
          })
    {
    }
};
