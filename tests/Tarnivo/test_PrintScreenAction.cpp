// The main window's print action: Ctrl+P hands the screen picture to the
// print dialog, and a result other than "Ok" is shown in an alert box.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

#include "Lib/uerrormessage.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uMain.h"
#include "Tarnivo/uTask.h"
#include "Tarnivo/uprintsettings.h"
#include "tests/Tarnivo/ShippedProgramDir.h"
#include "tests/peers/FendrakeTestServer.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/ModalScript.h"

namespace {

class PrintScreenActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The CUPS connection is pointed at a socket path inside the pupils' test folder before
        // the window starts; TearDown clears it.
        UseCupsServer(Settings.Pupils.filePath(QStringLiteral("no-cupsd.sock")).toLocal8Bit());
        ASSERT_TRUE(App.CopyShippedFiles());
        Form = std::make_unique<TMainForm>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
    }
    void TearDown() override
    {
        Form.reset();
        UseCupsServer(QByteArray());
        ResetTaskSettings();
        ResetProcessorDescription();
        SetMonitorSize(80, 72);
        (void)ResizeMemory(1000);
    }
    TFendrakeTestSettings Settings;
    TShippedProgramDir App;
    // Dialog is the print settings window whose PrintingBitmap the test reads when the print
    // dialog opens.
    TPrintSettingsForm Dialog;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(PrintScreenActionTest, CtrlPHandsTheScreenToTheDialog)
{
    ASSERT_TRUE(Form->PrintScreenAction->isEnabled());
    EXPECT_EQ(Form->PrintScreenAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    // 0x80 sets the first pixel of the first byte; with the 80-wide screen drawn 320 wide each
    // virtual pixel is 4 x 4, so picture pixel (0, 0) is lit and (4, 0) is the next, unlit, one.
    TheMemory[0] = 0x80; // the top-left pixel
    // The test server gives one canned answer, and the print server address is pointed at it.
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900"))});
    FendrakeServerAddress = QStringLiteral("127.0.0.1"); // the shipped settings name no server
    Settings.Use(Server);
    QImage Handed;
    QString Alert;
    // The first modal is the print dialog, whose handed bitmap is copied before it is closed as
    // cancelled; the second is the alert window whose text is read.
    TModalScript Script({[&](QWidget *Modal) {
                             if (Dialog.PrintingBitmap)
                                 Handed = *Dialog.PrintingBitmap;
                             Modal->close(); // cancelled
                         },
                         [&](QWidget *Modal) {
                             if (auto *Window = qobject_cast<TErrorMessage *>(Modal))
                                 Alert = Window->Memo1->toPlainText();
                             Modal->close();
                         }});
    QTest::keyClick(Form.get(), Qt::Key_P, Qt::ControlModifier);
    // Both steps of the script must have run within 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Script.Done(); }, 5000));
    ASSERT_EQ(Handed.size(), QSize(320, 288));
    EXPECT_EQ(Handed.pixel(0, 0), qRgb(0, 128, 0));
    // QImage::pixel returns opaque colours, so the alpha bits are added to ScreenColor before
    // comparing.
    EXPECT_EQ(Handed.pixel(4, 0), QRgb(ScreenColor) | 0xff000000);
    EXPECT_EQ(Alert, QStringLiteral("Отменено"));
}

TEST_F(PrintScreenActionTest, NoPrintersIsAnAlert)
{
    // With no print server address no print dialog opens, and the only modal is the alert.
    FendrakeServerAddress.clear();
    QString Alert;
    TModalScript Script({[&](QWidget *Modal) {
        if (auto *Window = qobject_cast<TErrorMessage *>(Modal))
            Alert = Window->Memo1->toPlainText();
        Modal->close();
    }});
    Form->PrintScreenAction->trigger();
    EXPECT_EQ(Alert, QStringLiteral("Принтеры не найдены"));
}

} // namespace
