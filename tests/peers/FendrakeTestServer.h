#pragma once
// A classroom server for the tests on 127.0.0.1: it speaks the block
// protocol (32-bit little-endian length, then the payload). Each connection
// runs the script of its index (the last script serves any further ones);
// what the client sent is recorded byte for byte.

#include "Fendrake/Client/uFendrakeClient.h"
#include "tests/peers/LoopbackPeer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

// A block as it travels: the payload's length, little-endian, then the payload.
inline QByteArray FendrakeBlock(const QByteArray &Payload)
{
    QByteArray Bytes(4, '\0');
    qToLittleEndian<qint32>(qint32(Payload.size()), Bytes.data());
    return Bytes + Payload;
}

inline QByteArray FendrakeBlock(const QString &Text)
{
    return FendrakeBlock(Text.toUtf8());
}

// Reads one block's payload from the client (empty when it sends none).
inline QByteArray ReadFendrakeBlock(TPeerConnection &Connection)
{
    const QByteArray Length = Connection.Read(4);
    if (Length.size() < 4)
        return QByteArray();
    return Connection.Read(qFromLittleEndian<qint32>(Length.constData()));
}

// Sends Payload as a block one byte at a time, GapMs between the bytes;
// stops early when the client closes the connection.
inline void TrickleFendrakeBlock(TPeerConnection &Connection, const QByteArray &Payload, int GapMs)
{
    const QByteArray Bytes = FendrakeBlock(Payload);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        if (i > 0 && (Connection.Socket.state() != QAbstractSocket::ConnectedState ||
                      Connection.Socket.waitForDisconnected(GapMs)))
            return;
        Connection.Write(Bytes.mid(i, 1));
    }
}

class TFendrakeTestServer : public TLoopbackPeer {
public:
    explicit TFendrakeTestServer(std::vector<THandler> Scripts)
        : TLoopbackPeer(QHostAddress(QStringLiteral("127.0.0.1")),
                        [Scripts = std::move(Scripts)](TPeerConnection &Connection) {
                            if (!Scripts.empty())
                                Scripts[std::min<size_t>(size_t(Connection.Index), Scripts.size() - 1)](Connection);
                        })
    {
    }

    // A script that reads one command and answers it with Reply.
    static THandler Answer(const QString &Reply)
    {
        return [Reply](TPeerConnection &Connection) {
            ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(Reply));
        };
    }
    // A script that reads one command and trickles Reply, GapMs between its bytes.
    static THandler Trickle(const QString &Reply, int GapMs)
    {
        return [Reply, GapMs](TPeerConnection &Connection) {
            ReadFendrakeBlock(Connection);
            TrickleFendrakeBlock(Connection, Reply.toUtf8(), GapMs);
        };
    }
    // A script that takes a file: "Ok" to the command, reads the contents
    // (when the announced size is not zero), then answers Final.
    static THandler TakeFile(const QString &Final = QStringLiteral("Ok"))
    {
        return [Final](TPeerConnection &Connection) {
            const QByteArray Command = ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
            if (!Command.endsWith("\"0"))
                ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(Final));
        };
    }
};

// The client's settings for one test: the server on 127.0.0.1 (Use gives
// its port), a short time-out, the pupils' folder in a temporary folder.
// Everything is restored afterwards.
class TFendrakeTestSettings {
public:
    TFendrakeTestSettings()
    {
        PupilsDir = Pupils.path() + QStringLiteral("/");
        FendrakeServerAddress = QStringLiteral("127.0.0.1");
        FendrakeTCPTimeout = 3000;
    }
    ~TFendrakeTestSettings()
    {
        FendrakeServerAddress.clear();
        FendrakePort = QStringLiteral("32010");
        FendrakeTCPTimeout = 10000;
        PupilsDir = QDir::homePath() + QStringLiteral("/Ученик/");
    }
    TFendrakeTestSettings(const TFendrakeTestSettings &) = delete;
    TFendrakeTestSettings &operator=(const TFendrakeTestSettings &) = delete;
    static void Use(const TLoopbackPeer &Server) { FendrakePort = QString::number(Server.Port()); }

    QTemporaryDir Pupils;
};
