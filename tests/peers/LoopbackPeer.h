#pragma once
// A server for the tests on a loopback address and an ephemeral port, in a
// thread of its own (the code under test blocks the test's thread while it
// waits for replies). Each accepted connection is handed to the handler in
// turn; what the connection received is recorded. Every wait is bounded.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// Longest a peer waits for the client at any point.
inline constexpr int PeerWaitMs = 5000;

// One accepted connection as the handler sees it. Reads wait at most
// PeerWaitMs; everything read is recorded.
class TPeerConnection {
public:
    TPeerConnection(QTcpSocket &Socket, int Index) : Socket(Socket), Index(Index) {}

    // Reads up to Count bytes (fewer when the client stops sending or closes).
    QByteArray Read(qint64 Count)
    {
        QByteArray Bytes;
        while (Bytes.size() < Count) {
            if (Socket.bytesAvailable() == 0 && !Socket.waitForReadyRead(PeerWaitMs))
                break;
            Bytes.append(Socket.read(Count - Bytes.size()));
        }
        Received.append(Bytes);
        return Bytes;
    }
    // Reads until Marker has arrived (inclusive) or the client stops.
    QByteArray ReadUntil(const QByteArray &Marker)
    {
        QByteArray Bytes;
        while (!Bytes.contains(Marker)) {
            if (Socket.bytesAvailable() == 0 && !Socket.waitForReadyRead(PeerWaitMs))
                break;
            Bytes.append(Socket.read(1));
        }
        Received.append(Bytes);
        return Bytes;
    }
    // Reads whatever arrives until the client closes the connection.
    void Drain()
    {
        while (Socket.state() == QAbstractSocket::ConnectedState || Socket.bytesAvailable() > 0) {
            if (Socket.bytesAvailable() == 0 && !Socket.waitForReadyRead(PeerWaitMs))
                break;
            Received.append(Socket.readAll());
        }
    }
    void Write(const QByteArray &Bytes)
    {
        Socket.write(Bytes);
        while (Socket.bytesToWrite() > 0 && Socket.waitForBytesWritten(PeerWaitMs)) {
        }
    }
    void Close() { Socket.disconnectFromHost(); }

    QTcpSocket &Socket;
    const int Index;        // 0 for the first connection
    QByteArray Received;    // every byte read from the client
};

class TLoopbackPeer {
public:
    using THandler = std::function<void(TPeerConnection &)>;

    TLoopbackPeer(const QHostAddress &Address, THandler Handler) : FHandler(std::move(Handler))
    {
        std::promise<quint16> Listening;
        std::future<quint16> Port = Listening.get_future();
        FThread = std::thread([this, Address, &Listening] { Run(Address, Listening); });
        FPort = Port.get();
    }
    ~TLoopbackPeer()
    {
        FStop = true;
        FThread.join();
    }
    TLoopbackPeer(const TLoopbackPeer &) = delete;
    TLoopbackPeer &operator=(const TLoopbackPeer &) = delete;

    // 0 when the address could not be bound.
    [[nodiscard]] quint16 Port() const { return FPort; }
    // What each finished connection received, in the order of connecting.
    [[nodiscard]] QList<QByteArray> Received() const
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FReceived;
    }
    // Waits (bounded) until Count connections have been handled completely.
    bool WaitForConnections(int Count) const
    {
        for (int Waited = 0; Waited < 2 * PeerWaitMs; Waited += 10) {
            if (Received().size() >= Count)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

private:
    void Run(const QHostAddress &Address, std::promise<quint16> &Listening)
    {
        QTcpServer Server;
        if (!Server.listen(Address, 0)) {
            Listening.set_value(0);
            return;
        }
        Listening.set_value(Server.serverPort());
        int Index = 0;
        while (!FStop) {
            if (!Server.waitForNewConnection(20))
                continue;
            std::unique_ptr<QTcpSocket> Socket(Server.nextPendingConnection());
            if (!Socket)
                continue;
            TPeerConnection Connection(*Socket, Index++);
            FHandler(Connection);
            Connection.Drain();
            Socket->abort();
            std::lock_guard<std::mutex> Lock(FMutex);
            FReceived.append(Connection.Received);
        }
    }

    THandler FHandler;
    std::thread FThread;
    std::atomic<bool> FStop = false;
    quint16 FPort = 0;
    mutable std::mutex FMutex;
    QList<QByteArray> FReceived;
};
