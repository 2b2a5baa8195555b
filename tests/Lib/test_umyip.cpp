#include "Lib/umyip.h"
#include "tests/peers/HttpTestPeers.h"
#include "tests/support/TempAppDir.h"

#include <gtest/gtest.h>

namespace {

// The lookup's settings for one test, restored afterwards; the log started
// at level 2 in a temporary program folder.
class AddressLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=2\n")), QStringLiteral("Ok"));
    }
    void TearDown() override
    {
        InternetPageAddress = QStringLiteral("http://example.com/index.php");
        InternetPageProxy.clear();
        InternetPageProxyPort = QStringLiteral("3128");
        InternetPageTimeout = 10000;
    }
    static QStringList LogLinesWith(const QString &Text)
    {
        return TTempAppDir::CurrentLogRecords().filter(Text);
    }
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
    const QString Failure =
        QStringLiteral("Не удается получить содержимое страницы ") + InternetPageAddress + QStringLiteral(" - ошибка подключения");
    EXPECT_EQ(Data.Status, Failure);
    EXPECT_EQ(Data.ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Data.ServerIP, QString());
    EXPECT_EQ(LogLinesWith(QStringLiteral("страницы")), QStringList{QStringLiteral("01: ") + Failure});
    EXPECT_TRUE(LogLinesWith(QStringLiteral("ClientIP")).isEmpty());
}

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
    ASSERT_TRUE(Page.WaitForConnections(1));
    EXPECT_TRUE(Page.Received().value(0).startsWith("GET /index.php HTTP/1.0\r\nHost: 127.0.0.2:"))
        << Page.Received().value(0).toStdString();
}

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

} // namespace
