#include "Lib/umyip.h"
#include "tests/peers/HttpTestPeers.h"
#include "tests/support/TempAppDir.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <cerrno>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

// The status the tests expect when the page at Address could not be fetched. It contains the whole
// address, so build it only after InternetPageAddress has its final port.
QString FailureFor(const QString &Address)
{
    return QStringLiteral("Не удается получить содержимое страницы ") + Address + QStringLiteral(" - ошибка подключения");
}

// A page on 127.0.0.2 that answers the request with Reply and closes.
TLoopbackPeer::THandler Replying(const QByteArray &Reply)
{
    // Reply is captured by value, so the handler keeps its own copy for the peer's thread. Reading
    // to the blank line takes the whole request header before anything is written.
    return [Reply](TPeerConnection &Connection) {
        Connection.ReadUntil("\r\n\r\n");
        Connection.Write(Reply);
        // Closing is what ends the reply, which is how a body without Content-Length ends (the
        // "ended by the close" case below).
        Connection.Close();
    };
}

// A page that never ends: after its header it writes as fast as the socket
// takes, until the client goes away (at most PeerWaitMs). It writes
// straight to the socket and retries at once when the socket is full, so the
// client finds new bytes waiting after nearly every read.
TLoopbackPeer::THandler Endless()
{
    return [](TPeerConnection &Connection) {
        Connection.ReadUntil("\r\n\r\n");
        Connection.Write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
        // The raw descriptor is needed for ::send and its errno.
        const int Socket = int(Connection.Socket.socketDescriptor());
        const QByteArray Chunk(256 * 1024, 'x');
        const QDeadlineTimer Writing(PeerWaitMs);
        // EAGAIN only means the socket buffer is full, so the loop retries. MSG_NOSIGNAL turns a
        // write after the client has gone into an error rather than SIGPIPE, and that error stops
        // the loop.
        while (!Writing.hasExpired())
            if (::send(Socket, Chunk.constData(), size_t(Chunk.size()), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                break;
        Connection.Close();
    };
}

// The lookup's settings for one test, restored afterwards; the log started
// at level 2 in a temporary program folder.
class AddressLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test, so the log checks never run without a log.
        ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=2\n")), QStringLiteral("Ok"));
    }
    void TearDown() override
    {
        // Tests change these globals; assigning the same values here means every test starts from
        // the same settings.
        InternetPageAddress = QStringLiteral("http://example.com/index.php");
        InternetPageProxy.clear();
        InternetPageProxyPort = QStringLiteral("3128");
        InternetPageTimeout = 10000;
    }
    static QStringList LogLinesWith(const QString &Text)
    {
        // Keeps, in log order, each record that contains Text anywhere; records carry their "01: "
        // style prefixes, as the expectations show.
        return TTempAppDir::CurrentLogRecords().filter(Text);
    }
    // Listening on port 0 picks a free port. The server is destroyed on return, so nothing listens
    // there when the lookup connects. Returns 0 if listening fails.
    static quint16 ClosedPort(const char *Address)
    {
        QTcpServer Server;
        if (!Server.listen(QHostAddress(QString::fromLatin1(Address)), 0))
            return 0;
        return Server.serverPort();
    }
    TTempAppDir App;
};

TEST_F(AddressLookup, NoServerGivesTheFailureAndTheLoopbackAddress)
{
    InternetPageAddress = QStringLiteral("http://127.0.0.2:%1/index.php").arg(ClosedPort("127.0.0.2"));
    const TMyIPData Data = GetClientIP();
    const QString Failure = FailureFor(InternetPageAddress);
    EXPECT_EQ(Data.Status, Failure);
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Data.ServerIP, QString());
    EXPECT_EQ(LogLinesWith(QStringLiteral("страницы")), QStringList{QStringLiteral("01: ") + Failure});
    EXPECT_TRUE(LogLinesWith(QStringLiteral("ClientIP")).isEmpty());
}

// A 404 still counts as reaching the page, with status Ok and both addresses. The request must be
// an HTTP/1.0 GET of the path with a Host header of host and port.
TEST_F(AddressLookup, AnyHttpStatusGivesBothAddresses)
{
    THttpTestServer Page("HTTP/1.0 404 Not Found");
    ASSERT_NE(Page.Port(), 0);
    InternetPageAddress = Page.Url();
    const TMyIPData Data = GetClientIP();
    EXPECT_EQ(Data.Status, QStringLiteral("Ok"));
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Data.ServerIP, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(LogLinesWith(QStringLiteral("IP")),
              (QStringList{QStringLiteral("01: ClientIP: 127.0.0.1"),
                           QStringLiteral("02: InternetPage ") + InternetPageAddress + QStringLiteral(" IP: 127.0.0.2")}));
    // Waiting for the connection first means the server has recorded the request before Received
    // is read.
    ASSERT_TRUE(Page.WaitForConnections(1));
    EXPECT_TRUE(Page.Received().value(0).startsWith("GET /index.php HTTP/1.0\r\nHost: 127.0.0.2:"))
        << Page.Received().value(0).toStdString();
}

// With a proxy set, the server address reported is the proxy's. The proxy gets the page's absolute
// URL in its request line, and the page must still be reached through it.
TEST_F(AddressLookup, ThroughAProxyTheFarEndIsTheProxy)
{
    THttpTestServer Page;
    THttpTestProxy Proxy;
    ASSERT_NE(Page.Port(), 0);
    ASSERT_NE(Proxy.Port(), 0);
    InternetPageAddress = Page.Url();
    InternetPageProxy = QStringLiteral("127.0.0.3");
    InternetPageProxyPort = QString::number(Proxy.Port());
    const TMyIPData Data = GetClientIP();
    EXPECT_EQ(Data.Status, QStringLiteral("Ok"));
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Data.ServerIP, QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(Proxy.WaitForConnections(1));
    EXPECT_TRUE(Proxy.Received().value(0).startsWith(("GET " + Page.Url() + " HTTP/1.0\r\n").toLatin1()))
        << Proxy.Received().value(0).toStdString();
    ASSERT_TRUE(Page.WaitForConnections(1));
}

TEST_F(AddressLookup, ServerThatNeverAnswersIsGivenUpOnAtTheTimeOut)
{
    // The peer sleeps 1000 ms after the request, well past the 300 ms timeout, so the lookup must
    // stop waiting on its own. Only the ending of the status is checked.
    InternetPageTimeout = 300;
    TLoopbackPeer Silent(QHostAddress(QStringLiteral("127.0.0.2")), [](TPeerConnection &Connection) {
        Connection.ReadUntil("\r\n\r\n");
        QThread::msleep(1000);
    });
    InternetPageAddress = QStringLiteral("http://127.0.0.2:%1/").arg(Silent.Port());
    const TMyIPData Data = GetClientIP();
    EXPECT_TRUE(Data.Status.endsWith(QStringLiteral(" - ошибка подключения"))) << Data.Status.toStdString();
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
}

// Any non-empty reply the server ends by closing counts, even one with no HTTP header. A close
// with no bytes at all gives the failure status and no server address.
TEST_F(AddressLookup, AnyReplyTheServerEndsCountsButNoReplyDoesNot)
{
    const struct {
        const char *Shape;
        QByteArray Reply;
        bool Counts;
    } Cases[] = {
        {"status 200, ended by the close", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>page</body></html>", true},
        {"status 404 with its length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true},
        {"line ends LF alone", "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html><body>page</body></html>\n", true},
        {"a plain text line", "203.0.113.7\n", true},
        {"a status line alone", "HTTP/1.0 200 OK\r\n", true},
        {"nothing before the close", "", false},
    };
    // Each case gets a new peer on a new port, so the address and the expected failure are rebuilt
    // per case. SCOPED_TRACE labels any failure with the case's shape.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Shape);
        TLoopbackPeer Page(QHostAddress(QStringLiteral("127.0.0.2")), Replying(Case.Reply));
        ASSERT_NE(Page.Port(), 0);
        InternetPageAddress = QStringLiteral("http://127.0.0.2:%1/index.php").arg(Page.Port());
        const TMyIPData Data = GetClientIP();
        EXPECT_EQ(Data.Status, Case.Counts ? QStringLiteral("Ok") : FailureFor(InternetPageAddress));
        EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Data.ServerIP, Case.Counts ? QStringLiteral("127.0.0.2") : QString());
    }
}

// The page never ends, so only an overall limit can end the lookup. With a 300 ms timeout the call
// must return within 2 × 300 + 1000 = 1600 ms, and the unfinished page counts as a failure with no
// server address.
TEST_F(AddressLookup, PageThatNeverEndsIsGivenUpOnAtTheTimeOut)
{
    InternetPageTimeout = 300;
    TLoopbackPeer Page(QHostAddress(QStringLiteral("127.0.0.2")), Endless());
    ASSERT_NE(Page.Port(), 0);
    InternetPageAddress = QStringLiteral("http://127.0.0.2:%1/index.php").arg(Page.Port());
    QElapsedTimer Clock;
    Clock.start();
    const TMyIPData Data = GetClientIP();
    EXPECT_LT(Clock.elapsed(), 2 * InternetPageTimeout + 1000);
    EXPECT_EQ(Data.Status, FailureFor(InternetPageAddress));
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Data.ServerIP, QString());
}

} // namespace
