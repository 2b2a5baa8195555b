// The print dialog under the offscreen platform, printing to a classroom
// server on loopback and to a print queue of a cupsd of the test's own.
#include "Fendrake/Client/uFendrakeClient.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/ScreenPainter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uprintsettings.h"
#include "tests/peers/FendrakeTestServer.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/ModalScript.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The screen picture of an 80 x 72 screen (320 x 288) with the given
// memory bytes set, as the main window hands it to the dialog.
QImage Screen(std::initializer_list<std::pair<int, quint8>> Bytes = {})
{
    // Static, so the buffer that State points to stays alive beyond the call. Each call refills it
    // with 1000 zero bytes before setting the given ones.
    static std::vector<quint8> Memory;
    Memory.assign(1000, 0);
    for (const auto &[Index, Value] : Bytes)
        Memory[size_t(Index)] = Value;
    TScreenState State;
    State.Memory = Memory.data();
    State.MemorySize = qint64(Memory.size());
    State.ScreenColor = QColor::fromRgb(QRgb(ScreenColor));
    return RenderScreenPicture(State);
}

// The colour a lit screen pixel has in the rendered picture.
const QRgb Lit = qRgb(0, 128, 0);

// Rows of Picture holding a dark pixel that is not a lit screen pixel.
int FirstDarkRow(const QImage &Picture, int From)
{
    // Scans from row From downward, a whole row at a time, and returns the first row with a pixel
    // of grey level below 100 that is not Lit. Returns -1 when no such row exists.
    for (int y = From; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            if (qGray(Picture.pixel(x, y)) < 100 && Picture.pixel(x, y) != Lit)
                return y;
    return -1;
}

// Closes the error window, keeping its text.
TModalScript::TAction ReadError(QString &Text)
{
    // Text is captured by reference, so the string must outlive the script. Windows that are not
    // error messages are simply closed.
    return [&Text](QWidget *Modal) {
        if (auto *Window = qobject_cast<TErrorMessage *>(Modal))
            Text = Window->Memo1->toPlainText();
        Modal->close();
    };
}

// Each test talks to a loopback classroom server through Settings and to a cups socket chosen in
// SetUp; the dialog is one object for the whole test.
class PrintDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Settings.Pupils.isValid());
        // No local printers unless a test starts a print server of its own.
        UseCupsServer(Settings.Pupils.filePath(QStringLiteral("no-cupsd.sock")).toLocal8Bit());
    }
    // An empty path hands printing back to the default server.
    void TearDown() override { UseCupsServer(QByteArray()); }
    void Use(const TLoopbackPeer &Server)
    {
        // Port 0 means the server is not listening.
        ASSERT_NE(Server.Port(), 0);
        Settings.Use(Server);
    }
    [[nodiscard]] QStringList Items() const
    {
        QStringList Names;
        for (int i = 0; i < Form.PrintersBox->count(); ++i)
            Names.append(Form.PrintersBox->itemText(i));
        return Names;
    }
    // A file script that keeps the picture it receives.
    TLoopbackPeer::THandler KeepFile()
    {
        // Answers two blocks with Ok. The first block read is dropped; the second, the page image,
        // is kept in Received.
        return [this](TPeerConnection &Connection) {
            ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
            Received = ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
        };
    }
    // setText changes the text without key events, but still emits textChanged.
    static void Type(QLineEdit *Edit, const QString &Text) { Edit->setText(Text); }

    TFendrakeTestSettings Settings;
    TPrintSettingsForm Form;
    QByteArray Received;
};

TEST_F(PrintDialog, EachPrinterIsListedOnceAndEscCancels)
{
    // The answer is the page size in pixels, width then height, as the 640 x 900 page read back
    // later shows.
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900"))});
    Use(Server);
    const QImage Picture = Screen();
    // Two rounds check that opening the dialog again does not list the server's printer twice.
    for (int Round = 0; Round < 2; ++Round) {
        QStringList Listed;
        TModalScript Script({[&](QWidget *) {
            Listed = Items();
            QTest::keyClick(Form.AuthorsEdit, Qt::Key_Escape); // reaches the window through the field
        }});
        // Cancelling returns this text and leaves PrintingBitmap null again.
        EXPECT_EQ(Form.Execute(Picture), QStringLiteral("Отменено"));
        EXPECT_EQ(Listed, QStringList{FendrakePrinterName});
        EXPECT_EQ(Form.PrintingBitmap, nullptr);
    }
}

TEST_F(PrintDialog, NoServerAndNoPrintersShowsNothing)
{
    FendrakeServerAddress.clear();
    bool Shown = false;
    TModalScript Script({[&](QWidget *Modal) {
        Shown = true;
        Modal->close();
    }});
    // With neither a server address nor local printers, Execute returns at once without showing a
    // dialog.
    EXPECT_EQ(Form.Execute(Screen()), QStringLiteral("Принтеры не найдены"));
    // Gives a late modal window time to appear before Shown is checked.
    QTest::qWait(50);
    EXPECT_FALSE(Shown);
}

TEST_F(PrintDialog, PrintsThePageOnTheServersPrinter)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900")), KeepFile()});
    Use(Server);
    const QImage Picture = Screen({{0, 0x80}}); // the top-left pixel: a 4 x 4 square at (0, 0)
    TModalScript Script({[&](QWidget *) {
        Form.RegionButtons->button(1)->setChecked(true); // the whole screen
        Type(Form.AuthorsEdit, QStringLiteral("Иванов"));
        // The click is queued, so it runs after this script step returns and inside the dialog's
        // own event loop.
        QTimer::singleShot(0, Form.PrintBtn, &QPushButton::click);
    }});
    ASSERT_EQ(Form.Execute(Picture), QStringLiteral("Ok"));
    // Two connections are expected: the page-size query, then the file.
    ASSERT_TRUE(Server.WaitForConnections(2));
    const QImage Page = QImage::fromData(Received, "PNG");
    ASSERT_EQ(Page.size(), QSize(640, 900));
    // 100 % of k = min(640 div 320, 900 div 288) = 2: the screen is 640 x 576.
    EXPECT_EQ(Page.pixel(0, 0), Lit);
    EXPECT_EQ(Page.pixel(7, 7), Lit);
    EXPECT_EQ(Page.pixel(8, 8), QRgb(ScreenColor) | 0xff000000);
    EXPECT_EQ(Page.pixel(639, 575), QRgb(ScreenColor) | 0xff000000);
    // The screen ends at row 576; below it the page is white.
    EXPECT_EQ(Page.pixel(0, 580), qRgb(255, 255, 255));
    // The authors' line starts 20 rows below the screen and must begin within the next 12 rows.
    const int Text = FirstDarkRow(Page, 576);
    EXPECT_GE(Text, 596) << "the authors' line starts after the gap";
    EXPECT_LT(Text, 596 + 12);
    // No print file is left behind in the pupils' printing folder.
    EXPECT_TRUE(QDir(PupilsDir + PrintingFileDirInPupilsDir).entryList(QDir::Files).isEmpty());
}

TEST_F(PrintDialog, SignatureIsRequiredOnlyWhenTheBoxIsChecked)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900")), KeepFile()});
    Use(Server);
    const QImage Picture = Screen({{0, 0x80}});
    // Setting the picture and choosing the printer directly skips Execute's modal loop, so
    // PrintActionExecute can be called by hand.
    Form.PrintingBitmap = &Picture;
    ASSERT_EQ(Form.SelectPrinter(FendrakePrinterName), QStringLiteral("Ok"));
    ASSERT_TRUE(Server.WaitForConnections(1));
    struct TCase {
        bool Required;
        QString Authors;
        bool Prints;
    };
    // Spaces count as a filled signature, and an unchecked box needs none.
    for (const TCase &Case : {TCase{true, QString(), false}, TCase{true, QStringLiteral("   "), true},
                              TCase{false, QString(), true}}) {
        SCOPED_TRACE(Case.Authors.size());
        // The result is reset each round so that acceptance by this round can be seen.
        Form.setResult(QDialog::Rejected);
        Form.AuthorsBox->setChecked(Case.Required);
        Type(Form.AuthorsEdit, Case.Authors);
        const int Before = int(Server.Received().size());
        QString Error;
        TModalScript Script({ReadError(Error)});
        Form.PrintActionExecute();
        if (Case.Prints) {
            EXPECT_EQ(Form.result(), QDialog::Accepted);
            EXPECT_TRUE(Server.WaitForConnections(Before + 1));
            EXPECT_EQ(Error, QString());
        } else {
            // Without a signature an error window appears, the result stays Rejected and the
            // server gets no file.
            EXPECT_EQ(Form.result(), QDialog::Rejected) << "the dialog closed";
            EXPECT_EQ(Error, QStringLiteral("Необходимо заполнить информацию об авторах работы!"));
            QTest::qWait(50);
            EXPECT_EQ(Server.Received().size(), Before) << "something was sent";
        }
    }
    Form.PrintingBitmap = nullptr;
}

TEST_F(PrintDialog, EmptyScreenImageIsReportedAndNothingIsSent)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900")), KeepFile()});
    Use(Server);
    const QImage Picture = Screen();
    Form.PrintingBitmap = &Picture;
    ASSERT_EQ(Form.SelectPrinter(FendrakePrinterName), QStringLiteral("Ok"));
    Type(Form.AuthorsEdit, QStringLiteral("Иванов"));
    QString Error;
    TModalScript Script({ReadError(Error)});
    Form.PrintActionExecute();
    // An all-zero screen is refused before anything is sent.
    EXPECT_EQ(Error, QStringLiteral("Не удается распечатать изображение - Изображение на экране не найдено"));
    ASSERT_TRUE(Server.WaitForConnections(1));
    QTest::qWait(50);
    // Only the page-size query reached the server.
    EXPECT_EQ(Server.Received().size(), 1) << "a page went to the server";
    Form.PrintingBitmap = nullptr;
}

TEST_F(PrintDialog, UnreachableServerIsShownAndPrintingDisabled)
{
    {
        // Listening on a free loopback port and closing at the end of the block leaves a port that
        // refuses connections.
        QTcpServer Closed;
        ASSERT_TRUE(Closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        FendrakePort = QString::number(Closed.serverPort());
    }
    QString Error;
    bool PrintEnabled = true;
    // The first step reads the error window; the second reads the dialog's print button and
    // cancels.
    TModalScript Script({ReadError(Error), [&](QWidget *Modal) {
                             PrintEnabled = Form.PrintBtn->isEnabled();
                             Modal->close();
                         }});
    EXPECT_EQ(Form.Execute(Screen()), QStringLiteral("Отменено"));
    // The reason ends with the system's own connection error text.
    EXPECT_EQ(Error, QStringLiteral("Не удается выбрать принтер Принтер на сервере - Не удается подключиться к серверу "
                                    "Fendrake. Connection refused"));
    EXPECT_FALSE(PrintEnabled);
}

TEST_F(PrintDialog, PageWithTooManyPixelsCannotBeChosen)
{
    // 30000 x 30000 is 900,000,000 pixels, above the 150,000,000 limit, so the printer is refused
    // and printing disabled.
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("30000;30000"))});
    Use(Server);
    EXPECT_EQ(Form.SelectPrinter(FendrakePrinterName),
              QStringLiteral("Не удается выбрать принтер Принтер на сервере - Слишком большой размер бумаги принтера "
                             "на сервере Fendrake: 30000 x 30000 - больше 150000000 пикселей"));
    EXPECT_FALSE(Form.PrintAction->isEnabled());
}

TEST_F(PrintDialog, FileReplyWithANegativeLengthIsShownWithItsReason)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900")),
                                [](TPeerConnection &Connection) {
                                    ReadFendrakeBlock(Connection);
                                    // A raw four-byte reply stands in place of an Ok block; the
                                    // error message reports it as a negative length.
                                    Connection.Write(QByteArray::fromHex("fbffffff"));
                                }});
    Use(Server);
    const QImage Picture = Screen({{0, 0x80}});
    Form.PrintingBitmap = &Picture;
    ASSERT_EQ(Form.SelectPrinter(FendrakePrinterName), QStringLiteral("Ok"));
    Type(Form.AuthorsEdit, QStringLiteral("Иванов"));
    Form.setResult(QDialog::Rejected);
    QString Error;
    TModalScript Script({ReadError(Error)});
    Form.PrintActionExecute();
    EXPECT_EQ(Error, QStringLiteral("Не удается распечатать изображение - Error recieving data from Fendrake Неверная "
                                    "длина блока данных: -5"));
    // A failed transfer keeps the dialog's result at Rejected and leaves no file in the printing
    // folder.
    EXPECT_EQ(Form.result(), QDialog::Rejected) << "the dialog closed";
    EXPECT_TRUE(QDir(PupilsDir + PrintingFileDirInPupilsDir).entryList(QDir::Files).isEmpty());
    Form.PrintingBitmap = nullptr;
}

TEST_F(PrintDialog, EnterInTheScaleBoxRedrawsThePreviewAndDoesNotPrint)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("640;900")), KeepFile()});
    Use(Server);
    const QImage Picture = Screen({{0, 0xff}, {10, 0xff}});
    Form.PrintingBitmap = &Picture;
    ASSERT_EQ(Form.SelectPrinter(FendrakePrinterName), QStringLiteral("Ok"));
    Type(Form.AuthorsEdit, QStringLiteral("Иванов"));
    Form.show();
    Form.UpdatePreview();
    const QImage Before = Form.PreviewImage->pixmap().toImage();
    Form.ScaleEdit->setFocus();
    Form.ScaleEdit->selectAll();
    QTest::keyClicks(Form.ScaleEdit, QStringLiteral("300"));
    // Return in the scale box applies 300 % and redraws the preview rather than pressing the print
    // button.
    QTest::keyClick(Form.ScaleEdit, Qt::Key_Return);
    EXPECT_EQ(Form.ScaleEdit->value(), 300);
    EXPECT_NE(Form.PreviewImage->pixmap().toImage(), Before) << "the preview was not redrawn";
    EXPECT_TRUE(Form.isVisible());
    EXPECT_NE(Form.result(), QDialog::Accepted);
    QTest::qWait(50);
    // Only the page-size query reached the server, so Return printed nothing.
    EXPECT_EQ(Server.Received().size(), 1) << "Enter printed";

    // Typing marks the preview stale; the timer redraws it within a second.
    const QImage Scaled = Form.PreviewImage->pixmap().toImage();
    Type(Form.AuthorsEdit, QStringLiteral("Иванов и Петров"));
    // Typing only marks the preview stale; a timer redraws it later and clears the flag.
    EXPECT_TRUE(Form.NeedUpdatePreview);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form.NeedUpdatePreview; }, 2000));
    EXPECT_NE(Form.PreviewImage->pixmap().toImage(), Scaled);
    Form.hide();
    Form.PrintingBitmap = nullptr;
}

TEST_F(PrintDialog, UnknownLocalPrinterIsReportedAndCannotPrint)
{
    QString Error;
    TModalScript Script({ReadError(Error)});
    // An unknown name still returns Ok, but reports through an error window and leaves
    // SelectedPrinter null.
    EXPECT_EQ(Form.SelectPrinter(QStringLiteral("Нет такого принтера")), QStringLiteral("Ok"));
    EXPECT_EQ(Error, QStringLiteral("Не удается выбрать принтер Нет такого принтера - принтер недоступен"));
    EXPECT_EQ(Form.SelectedPrinter, nullptr);
    EXPECT_TRUE(Form.PrintAction->isEnabled());
    // PrintAction stays enabled, so printing is tried anyway and PrintBitmap answers with its
    // internal error.
    EXPECT_EQ(Form.PrintBitmap(Screen({{0, 0x80}})),
              QStringLiteral("Internal Error! Не назначена переменная SelectedPrinter"));
}

// Runs a tool with arguments; its standard output, or a null array.
QByteArray RunTool(const QString &Name, const QStringList &Arguments)
{
    // Returns a null array when the tool is not on the path, runs longer than 30 s or exits
    // non-zero.
    const QString Tool = QStandardPaths::findExecutable(Name);
    if (Tool.isEmpty())
        return QByteArray();
    QProcess Process;
    Process.start(Tool, Arguments);
    if (!Process.waitForFinished(30000) || Process.exitCode() != 0)
        return QByteArray();
    return Process.readAllStandardOutput();
}

TEST_F(PrintDialog, PrintsOnALocalQueueOfARealPrintServer)
{
    TCupsTestServer Cups;
    // Without a working cups server the test is skipped instead of failing.
    if (!Cups.NotStarted.isEmpty())
        GTEST_SKIP() << "no print server for this test: " << Cups.NotStarted.toStdString();
    const QString Queue = QStringLiteral("TarnivoPDF");
    ASSERT_EQ(Cups.AddPdfQueue(Queue), QString());
    // Without a server address, the only printer listed is the test's queue.
    FendrakeServerAddress.clear();

    const QImage Picture = Screen({{0, 0xff}, {1, 0xff}, {10, 0xff}, {11, 0xff}});
    QStringList Listed;
    // The first step belongs to the first Execute: any error window fails the test, and closing
    // the dialog cancels it. The second step belongs to the second Execute and prints the whole
    // screen.
    TModalScript Script({[&](QWidget *Modal) {
                             Listed = Items();
                             if (auto *Window = qobject_cast<TErrorMessage *>(Modal))
                                 ADD_FAILURE() << Window->Memo1->toPlainText().toStdString();
                             Modal->close();
                         },
                         [&](QWidget *) {
                             EXPECT_EQ(Items(), Listed);
                             Form.RegionButtons->button(1)->setChecked(true); // the whole screen
                             Type(Form.AuthorsEdit, QStringLiteral("Иванов"));
                             QTimer::singleShot(0, Form.PrintBtn, &QPushButton::click);
                         }});
    EXPECT_EQ(Form.Execute(Picture), QStringLiteral("Отменено"));
    EXPECT_EQ(Listed, QStringList{Queue});
    ASSERT_NE(Form.SelectedPrinter, nullptr);
    // The page size comes from the queue's printer and is far larger than the classroom page.
    EXPECT_GT(Form.PageWidth, 1000) << "the page size of the queue's printer";
    ASSERT_EQ(Form.Execute(Picture), QStringLiteral("Ok"));

    // The document is complete once poppler can read it.
    QStringList Pdfs;
    QByteArray Info;
    // Polls for up to 30 s until pdfinfo can read the first PDF, since the file may still be
    // incomplete when it first appears.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Pdfs = Cups.Pdfs();
            return !Pdfs.isEmpty() && !(Info = RunTool(QStringLiteral("pdfinfo"), {Pdfs[0]})).isEmpty();
        },
        30000))
        << "no readable PDF arrived; the print server's log:\n" << Cups.ErrorLog().toStdString();
    ASSERT_EQ(Pdfs.size(), 1);
    EXPECT_TRUE(Info.contains("Pages:           1")) << Info.toStdString();
    // Renders the page at 20 dpi as a PNG to look for the screen's colours.
    const QImage Raster = QImage::fromData(
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), Pdfs[0]}),
        "PNG");
    ASSERT_FALSE(Raster.isNull());
    int Green = 0, Blue = 0;
    for (int y = 0; y < Raster.height(); ++y)
        for (int x = 0; x < Raster.width(); ++x) {
            const QRgb Pixel = Raster.pixel(x, y);
            // Counts strongly green pixels as lit screen pixels, and pixels in a narrow light
            // bluish band as the screen's background.
            Green += qGreen(Pixel) > qRed(Pixel) + 60 && qGreen(Pixel) > qBlue(Pixel) + 60;
            Blue += qBlue(Pixel) > 230 && qRed(Pixel) < 215 && qRed(Pixel) > 160;
        }
    EXPECT_GT(Green, 0) << "the lit pixels are not on the page";
    EXPECT_GT(Blue, 100) << "the screen is not on the page";
}

} // namespace
