// The address lookup of the start-up: it runs between the address keys and
// the classroom-server keys, its address becomes ClientIP, and a failure is
// shown while the start-up goes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include "Fendrake/Client/uFendrakeClient.h"
#include "Lib/uIni.h"
#include "Lib/umyip.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uStartup.h"
#include "Tarnivo/uTask.h"
#include "tests/Tarnivo/ShippedProgramDir.h"
#include "tests/support/NextModal.h"

namespace {

// Tests assign StartupAddressLookup and other globals; SetUp saves the lookup and TearDown puts
// the touched globals back to the values other tests expect.
class StartupAddressLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedLookup = StartupAddressLookup;
        ASSERT_TRUE(App.CopyShippedFiles());
    }
    void TearDown() override
    {
        // The form is destroyed before the ini file is closed and the globals are reset.
        Form.reset();
        (void)CloseIniFile();
        StartupAddressLookup = FSavedLookup;
        ShowAddressLookupFailure = nullptr;
        InternetPageAddress = QStringLiteral("http://example.com/index.php");
        FendrakeServerAddress.clear();
        ClientIP = QStringLiteral("127.0.0.1");
        ResetTaskSettings();
        ResetProcessorDescription();
        SetMonitorSize(80, 72);
        (void)ResizeMemory(1000);
    }
    TShippedProgramDir App;
    std::unique_ptr<TMainForm> Form;

private:
    std::function<TMyIPData()> FSavedLookup;
};

TEST_F(StartupAddressLookupTest, RunsAfterTheAddressKeysAndGivesClientIP)
{
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Network]\nInternetPageAddress=http://127.0.0.2/a.php\n"
                                            "FendrakeServerAddress=127.0.0.9\n")));
    ASSERT_EQ(OpenIniFile(), QStringLiteral("Ok"));
    QString AddressSeen, ServerSeen;
    // Records both address keys as they stand when the lookup runs; the second field of the
    // returned data is what becomes ClientIP.
    StartupAddressLookup = [&] {
        AddressSeen = InternetPageAddress;
        ServerSeen = FendrakeServerAddress;
        return TMyIPData{QStringLiteral("127.0.0.2"), QStringLiteral("10.1.2.3"), QStringLiteral("Ok")};
    };
    ASSERT_EQ(ReadStartupSettings(), QStringLiteral("Ok"));
    EXPECT_EQ(AddressSeen, QStringLiteral("http://127.0.0.2/a.php"));
    EXPECT_EQ(ServerSeen, QString()) << "the classroom-server keys are read after the lookup";
    EXPECT_EQ(ClientIP, QStringLiteral("10.1.2.3"));
}

TEST_F(StartupAddressLookupTest, FailureIsShownAndTheStartupGoesOn)
{
    // Listening on port 0 takes a free port; the server closes at the end of the block, so a
    // connection to that port is refused.
    quint16 ClosedPort = 0;
    {
        QTcpServer Server;
        ASSERT_TRUE(Server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        ClosedPort = Server.serverPort();
    }
    const QString Page = QStringLiteral("http://127.0.0.2:%1/index.php").arg(ClosedPort);
    ASSERT_TRUE(App.WriteIni(QStringLiteral("[Network]\nInternetPageAddress=") + Page + QLatin1Char('\n')));
    StartupAddressLookup = nullptr; // the real lookup
    ClientIP = QStringLiteral("10.9.9.9");

    QString Shown;
    // Takes the text of the next modal message box and closes it, so the start-up does not wait on
    // an answer.
    TNextModal Answer([&Shown](QWidget *Modal) {
        if (auto *Box = qobject_cast<QMessageBox *>(Modal))
            Shown = Box->text();
        Modal->close();
    });
    Form = std::make_unique<TMainForm>();
    Form->show();
    // Waits up to 5 seconds for FirstFormActivation to be cleared before checking the outcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
    EXPECT_EQ(Shown, QStringLiteral("Не удается получить содержимое страницы ") + Page +
                         QStringLiteral(" - ошибка подключения"));
    // A failed lookup leaves ClientIP at 127.0.0.1.
    EXPECT_EQ(ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->StartAction->isEnabled()) << "the start-up stopped at the failed lookup";
}

} // namespace
