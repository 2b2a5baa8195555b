/*
 * Tests the classroom client against loopback servers that follow scripts. Each test points the
 * client's settings at a test server through the fixture, runs one client operation, then compares
 * the returned text with the expected one and the bytes the server received with blocks built by
 * FendrakeBlock. Parameterised suites feed tables of server replies: the paper-size question, file
 * transfers, broken or slowly trickled replies, and raw blocks read from a buffer with no network
 * at all. The other tests cover picture sending, print-file naming and the rules a path must meet
 * before anything is sent. After every test, the fixture's tear-down checks that no operation left
 * TCPClient set.
 */
#include "Fendrake/Client/uFendrakeClient.h"
#include "Fendrake/Client/uFendrakePictures.h"
#include "tests/peers/FendrakeTestServer.h"
#include "tests/support/TempAppDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every command block the client sends begins with this text, so expected blocks are built as
// Prefix plus the command.
const QString Prefix = QStringLiteral("1.0;/;");
// Folder under PupilsDir where the picture senders write their files before sending them;
// PrintFiles lists it to prove those files were deleted.
const QString PrintFolder = QStringLiteral("Для печати/Файлы");

// The client's settings pointed at a test server (or at nothing), the
// pupils' folder in a temporary folder; everything restored afterwards.
class FendrakeClient : public ::testing::Test {
protected:
    // Stops the test at once when the temporary pupils' folder could not be made, since every path
    // below depends on it.
    void SetUp() override { ASSERT_TRUE(Settings.Pupils.isValid()); }
    // Each client operation must close its own connection whether it succeeds or fails; a non-null
    // TCPClient here means one returned with its socket still held.
    void TearDown() override { EXPECT_EQ(TCPClient, nullptr) << "an operation left its connection open"; }
    void Use(const TLoopbackPeer &Server)
    {
        // Port 0 means the test server failed to listen; pointing the client at it would turn a
        // setup failure into misleading reply failures.
        ASSERT_NE(Server.Port(), 0);
        Settings.Use(Server);
    }
    bool WriteFile(const QString &RelativePath, const QByteArray &Bytes)
    {
        // Paths are relative to PupilsDir, and missing folders such as 7А/Иванов are created
        // before the file is written.
        const QString Path = PupilsDir + RelativePath;
        QDir().mkpath(QFileInfo(Path).path());
        QFile File(Path);
        return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
    }
    [[nodiscard]] QStringList PrintFiles() const
    {
        // Only files are listed, so the folder itself existing does not count as a leftover
        // picture.
        return QDir(PupilsDir + PrintFolder).entryList(QDir::Files);
    }
    // A port on which nothing listens.
    static quint16 ClosedPort()
    {
        // Binding port 0 lets the system pick a free port; closing the server right away leaves
        // that port with no listener, so a connection to it is refused rather than left waiting.
        // Returns 0 when no port could be taken.
        QTcpServer Server;
        if (!Server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return 0;
        const quint16 Port = Server.serverPort();
        Server.close();
        return Port;
    }
    TFendrakeTestSettings Settings;
};

TEST_F(FendrakeClient, NoServerAddressTouchesNoNetworkAndTracesTheEmptyAddress)
{
    TTempAppDir App;
    // Level 2 logging is needed for the connect trace the test looks for below.
    ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=2\n")), QStringLiteral("Ok"));
    // With no address, every operation must stop with the same text.
    FendrakeServerAddress.clear();
    const QString NoAddress = QStringLiteral("Не указан адрес сервера Fendrake (FendrakeServerAddress)");
    qint32 Width = 0, Height = 0;
    ASSERT_TRUE(WriteFile(QStringLiteral("a.txt"), "x"));
    EXPECT_EQ(ConnectToFendrake(), NoAddress);
    EXPECT_EQ(GetPrinterPaperSizeFromFendrake(Width, Height), NoAddress);
    EXPECT_EQ(_SendFileToFendrake(QStringLiteral("a.txt")), NoAddress);
    EXPECT_EQ(SendPictureToFendrakePrinter(QStringLiteral(".png"), QStringLiteral("SendImageToFendrakePrinter"),
                                           [](QIODevice &File) { return File.write("png") == 3; }),
              NoAddress);
    // The picture sender writes its file first and must delete it even though no connection was
    // made.
    EXPECT_TRUE(PrintFiles().isEmpty()) << "the picture was not deleted";
    // The record shows an empty host before the port, so it proves the attempt was traced with the
    // address as it stood.
    EXPECT_TRUE(TTempAppDir::CurrentLogRecords().contains(QStringLiteral("02: Connecting to :32010")))
        << TTempAppDir::CurrentLogRecords().join(QLatin1Char('\n')).toStdString();
    // No connection was ever made, so disconnecting reports that instead of Ok.
    EXPECT_EQ(DisconnectFromFendrake(), QStringLiteral("DisconnectFromFendrake: TCP Client not connected"));
}

// One row of the paper-size table. Name becomes the test's name through PrintTo and the last
// argument of INSTANTIATE_TEST_SUITE_P. Width and Height are checked only when Result is Ok.
struct TPaperReply {
    const char *Name;
    QString Reply;
    QString Result;
    qint32 Width = 0;
    qint32 Height = 0;
};
void PrintTo(const TPaperReply &Case, std::ostream *Out) { *Out << Case.Name; }


class FendrakePaperSize : public FendrakeClient, public ::testing::WithParamInterface<TPaperReply> {};

TEST_P(FendrakePaperSize, ReplyIsParsedOrNamed)
{
    // The server answers the client's one command with Reply sent as a block.
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(GetParam().Reply)});
    Use(Server);
    // Starting both sides at -5 shows that a successful reply writes them, including the 0 x 0 of
    // the Zero row.
    qint32 Width = -5, Height = -5;
    const QString Result = GetPrinterPaperSizeFromFendrake(Width, Height);
    EXPECT_EQ(Result, GetParam().Result);
    if (Result == QStringLiteral("Ok")) {
        EXPECT_EQ(Width, GetParam().Width);
        EXPECT_EQ(Height, GetParam().Height);
    }
    ASSERT_TRUE(Server.WaitForConnections(1));
    // Checked for every row, so even a refused reply proves the question was asked in the expected
    // form.
    EXPECT_EQ(Server.Received().value(0), FendrakeBlock(Prefix + QStringLiteral("GetPrinterPaperSize")));
}

// Limits traced through the rows: LargestSide is 100000 x 1500 = 150000000 pixels, exactly at the
// pixel limit, and is accepted. TooManyPixels is 15000 x 10001 = 150015000 and is refused. A side
// of 100001 is refused by the side check. Leading blanks and signs are accepted, but a trailing
// blank is not, and 99999999999 does not fit the 32-bit height.
INSTANTIATE_TEST_SUITE_P(
    Replies, FendrakePaperSize,
    ::testing::Values(
        TPaperReply{"A4", QStringLiteral("4961;7016"), QStringLiteral("Ok"), 4961, 7016},
        TPaperReply{"Zero", QStringLiteral("0;0"), QStringLiteral("Ok"), 0, 0},
        TPaperReply{"LeadingBlanksAndSigns", QStringLiteral("  +12; -0"), QStringLiteral("Ok"), 12, 0},
        TPaperReply{"NoSemicolon", QStringLiteral("4961"),
                    QStringLiteral("Ошибка в размерах бумаги принтера - не найдена \";\": 4961")},
        TPaperReply{"EmptyReply", QString(),
                    QStringLiteral("Ошибка в размерах бумаги принтера - не найдена \";\": ")},
        TPaperReply{"BadWidth", QStringLiteral("49a1;7016"), QStringLiteral("Ошибка в ширине бумаги принетра: 49a1")},
        TPaperReply{"TrailingBlankWidth", QStringLiteral("4961 ;7016"),
                    QStringLiteral("Ошибка в ширине бумаги принетра: 4961 ")},
        TPaperReply{"SecondSemicolon", QStringLiteral("4961;7016;"),
                    QStringLiteral("Ошибка в высоте бумаги принетра: 7016;")},
        TPaperReply{"Overflow", QStringLiteral("4961;99999999999"),
                    QStringLiteral("Ошибка в высоте бумаги принетра: 99999999999")},
        TPaperReply{"A4At1200Dpi", QStringLiteral("9921;14031"), QStringLiteral("Ok"), 9921, 14031},
        TPaperReply{"LargestSide", QStringLiteral("100000;1500"), QStringLiteral("Ok"), 100000, 1500},
        TPaperReply{"SideTooLong", QStringLiteral("100001;7016"),
                    QStringLiteral("Слишком большой размер бумаги принтера на сервере Fendrake: 100001 x 7016 - "
                                   "сторона больше 100000 пикселей")},
        TPaperReply{"TooManyPixels", QStringLiteral("15000;10001"),
                    QStringLiteral("Слишком большой размер бумаги принтера на сервере Fendrake: 15000 x 10001 - "
                                   "больше 150000000 пикселей")},
        TPaperReply{"Negative", QStringLiteral("-1;7016"),
                    QStringLiteral("Неверный размер бумаги принтера на сервере Fendrake")}),
    [](const ::testing::TestParamInfo<TPaperReply> &Info) { return std::string(Info.param.Name); });

TEST_F(FendrakeClient, LengthPrefixIsLittleEndian)
{
    // The server reads one block and sends nothing back, so only the sending side is under test.
    TFendrakeTestServer Server({[](TPeerConnection &Connection) { ReadFendrakeBlock(Connection); }});
    Use(Server);
    ASSERT_EQ(ConnectToFendrake(), QStringLiteral("Ok"));
    // Prefix is 6 characters, so the payload is 300 bytes. 300 is 0x012C, written low byte first
    // as 2c 01 00 00, which makes the whole block 304 bytes.
    const QString Command(294, QLatin1Char('x')); // 300 bytes with the prefix
    EXPECT_EQ(SendCommandToFendrake(Command), QStringLiteral("Ok"));
    EXPECT_EQ(DisconnectFromFendrake(), QStringLiteral("Ok"));
    ASSERT_TRUE(Server.WaitForConnections(1));
    const QByteArray Sent = Server.Received().value(0);
    ASSERT_EQ(Sent.size(), 304);
    EXPECT_EQ(Sent.left(4), QByteArray::fromHex("2c010000"));
    EXPECT_EQ(Sent.mid(4), (Prefix + Command).toUtf8());
}

TEST_F(FendrakeClient, FileIsAnnouncedThenSentAsOneBlock)
{
    const QByteArray Contents(70000, 'z'); // longer than one piece of the sender
    const QString Path = PrintFolder + QStringLiteral("/Printing3.png");
    ASSERT_TRUE(WriteFile(Path, Contents));
    TFendrakeTestServer Server({TFendrakeTestServer::TakeFile()});
    Use(Server);
    EXPECT_EQ(_SendFileToFendrake(Path), QStringLiteral("Ok"));
    ASSERT_TRUE(Server.WaitForConnections(1));
    // The announcement carries the quoted path followed directly by the size in bytes, 70000, and
    // the contents follow under a single length prefix however many pieces the sender wrote.
    EXPECT_EQ(Server.Received().value(0),
              FendrakeBlock(Prefix + QStringLiteral("Sending File \"") + Path + QStringLiteral("\"70000")) +
                  FendrakeBlock(Contents));
}

// One file-transfer row: Script is the server's handler, Result the expected return text, and
// ContentsSent whether the contents block must follow the announcement in what the server
// received.
struct TFileReplies {
    const char *Name;
    QByteArray Contents;
    TLoopbackPeer::THandler Script;
    QString Result;
    bool ContentsSent;
};
void PrintTo(const TFileReplies &Case, std::ostream *Out) { *Out << Case.Name; }


class FendrakeFileReplies : public FendrakeClient, public ::testing::WithParamInterface<TFileReplies> {};

TEST_P(FendrakeFileReplies, ServerRepliesAreTheResult)
{
    ASSERT_TRUE(WriteFile(QStringLiteral("f.bin"), GetParam().Contents));
    TFendrakeTestServer Server({GetParam().Script});
    Use(Server);
    EXPECT_EQ(_SendFileToFendrake(QStringLiteral("f.bin")), GetParam().Result);
    ASSERT_TRUE(Server.WaitForConnections(1));
    // The announcement always arrives; the contents block is appended only for rows where the
    // server accepted the announcement.
    QByteArray Expected = FendrakeBlock(Prefix + QStringLiteral("Sending File \"f.bin\"") +
                                        QString::number(GetParam().Contents.size()));
    if (GetParam().ContentsSent)
        Expected += FendrakeBlock(GetParam().Contents);
    EXPECT_EQ(Server.Received().value(0), Expected);
}

// Any reply other than the exact text Ok, "OK" included, is returned as the result and stops the
// transfer before the contents. A blank or empty reply becomes a text naming the file. An empty
// file is accepted without a contents block. fbffffff, read as a little-endian 32-bit length, is
// -5 and is refused as a receive error.
INSTANTIATE_TEST_SUITE_P(
    Replies, FendrakeFileReplies,
    ::testing::Values(
        TFileReplies{"Refused", "abc", TFendrakeTestServer::Answer(QStringLiteral("Принтер выключен")),
                     QStringLiteral("Принтер выключен"), false},
        TFileReplies{"OkInOtherCaseIsARefusal", "abc", TFendrakeTestServer::Answer(QStringLiteral("OK")),
                     QStringLiteral("OK"), false},
        TFileReplies{"FailedAfterContents", "abc", TFendrakeTestServer::TakeFile(QStringLiteral("Нет бумаги")),
                     QStringLiteral("Нет бумаги"), true},
        TFileReplies{"EmptyFileHasNoContentsBlock", "", TFendrakeTestServer::TakeFile(), QStringLiteral("Ok"),
                     false},
        TFileReplies{"RefusedWithoutReason", "abc", TFendrakeTestServer::Answer(QStringLiteral(" ")),
                     QStringLiteral("Сервер Fendrake не принял файл f.bin и не сообщил причину"), false},
        TFileReplies{"FailedAfterContentsWithoutReason", "abc", TFendrakeTestServer::TakeFile(QString()),
                     QStringLiteral("Сервер Fendrake не принял файл f.bin и не сообщил причину"), true},
        TFileReplies{"NegativeLength", "abc",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         Connection.Write(QByteArray::fromHex("fbffffff"));
                     },
                     QStringLiteral("Error recieving data from Fendrake Неверная длина блока данных: -5"), false}),
    [](const ::testing::TestParamInfo<TFileReplies> &Info) { return std::string(Info.param.Name); });

// Replies that never complete: each ends the receive with the receive text.
struct TBrokenReply {
    const char *Name;
    TLoopbackPeer::THandler Script;
    QString Description; // what follows the receive text
};
void PrintTo(const TBrokenReply &Case, std::ostream *Out) { *Out << Case.Name; }


class FendrakeBrokenReplies : public FendrakeClient, public ::testing::WithParamInterface<TBrokenReply> {};

TEST_P(FendrakeBrokenReplies, EndInTheReceiveFailure)
{
    // 300 ms is well below the 800 ms each stalling server sleeps, so those rows end by time-out
    // rather than by the server closing.
    FendrakeTCPTimeout = 300;
    TFendrakeTestServer Server({GetParam().Script});
    Use(Server);
    qint32 Width = 0, Height = 0;
    EXPECT_EQ(GetPrinterPaperSizeFromFendrake(Width, Height),
              QStringLiteral("Error recieving data from Fendrake ") + GetParam().Description);
    ASSERT_TRUE(Server.WaitForConnections(1));
}

// StallsInsideTheLength sends only 2 of the 4 length bytes. ClosesEarly promises 9 bytes and sends
// 4 before closing. feffffff is -2, and ffffff7f is 2147483647, which the client refuses by size
// without waiting for a payload.
INSTANTIATE_TEST_SUITE_P(
    Replies, FendrakeBrokenReplies,
    ::testing::Values(
        TBrokenReply{"Silent",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         QThread::msleep(800);
                     },
                     QStringLiteral("Network operation timed out")},
        TBrokenReply{"StallsInsideTheLength",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         Connection.Write(QByteArray::fromHex("0900"));
                         QThread::msleep(800);
                     },
                     QStringLiteral("Network operation timed out")},
        TBrokenReply{"ClosesEarly",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         Connection.Write(QByteArray::fromHex("09000000") + "4961");
                         Connection.Close();
                     },
                     QStringLiteral("The remote host closed the connection")},
        TBrokenReply{"NegativeLength",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         Connection.Write(QByteArray::fromHex("feffffff") + "4961;7016");
                     },
                     QStringLiteral("Неверная длина блока данных: -2")},
        TBrokenReply{"GarbageLength",
                     [](TPeerConnection &Connection) {
                         ReadFendrakeBlock(Connection);
                         Connection.Write(QByteArray::fromHex("ffffff7f") + "4961;7016");
                     },
                     QStringLiteral("A block of 2147483647 bytes is longer than 1048576 bytes")}),
    [](const ::testing::TestParamInfo<TBrokenReply> &Info) { return std::string(Info.param.Name); });

TEST_F(FendrakeClient, SlowReplyThatKeepsArrivingIsWaitedFor)
{
    FendrakeTCPTimeout = 1000;
    // 9 bytes 140 ms apart: longer than one time-out in all, well within two.
    TFendrakeTestServer Server({TFendrakeTestServer::Trickle(QStringLiteral("10;20"), 140)});
    Use(Server);
    qint32 Width = 0, Height = 0;
    // Every gap between bytes stays far below the time-out, so the client keeps waiting and gets
    // the whole reply even though the exchange outlasts one time-out.
    ASSERT_EQ(GetPrinterPaperSizeFromFendrake(Width, Height), QStringLiteral("Ok"));
    EXPECT_EQ(Width, 10);
    EXPECT_EQ(Height, 20);
}

TEST_F(FendrakeClient, ServerIsFoundByName)
{
    TFendrakeTestServer Server({TFendrakeTestServer::Answer(QStringLiteral("1;2"))});
    Use(Server);
    // The name replaces the address set by Use, so the server is reached only if localhost
    // resolves to the loopback address it listens on.
    FendrakeServerAddress = QStringLiteral("localhost");
    qint32 Width = 0, Height = 0;
    EXPECT_EQ(GetPrinterPaperSizeFromFendrake(Width, Height), QStringLiteral("Ok"));
    EXPECT_EQ(Height, 2);
}

// A server that keeps sending, a byte at a time, holds no exchange longer
// than twice the time-out.
struct TTrickledReply {
    const char *Name;
    TLoopbackPeer::THandler Script;
    std::function<QString()> Operation;
};
void PrintTo(const TTrickledReply &Case, std::ostream *Out) { *Out << Case.Name; }

// Each gap, 240 ms, stays under the 400 ms time-out, so no single wait expires and only the bound
// of twice the time-out, 800 ms, can end the exchange. The 13-byte paper-size block would take
// about 3120 ms, and the 6-byte Ok block about 1440 ms, both past that bound.
constexpr int TrickleTimeoutMs = 400;
constexpr int TrickleGapMs = TrickleTimeoutMs * 6 / 10;

QString AskPaperSize()
{
    qint32 Width = 0, Height = 0;
    return GetPrinterPaperSizeFromFendrake(Width, Height);
}

QString SendAFile()
{
    return _SendFileToFendrake(QStringLiteral("f.bin"));
}

class FendrakeTrickledReplies : public FendrakeClient, public ::testing::WithParamInterface<TTrickledReply> {};

TEST_P(FendrakeTrickledReplies, EndWithinTwiceTheTimeOut)
{
    FendrakeTCPTimeout = TrickleTimeoutMs;
    ASSERT_TRUE(WriteFile(QStringLiteral("f.bin"), "abc"));
    TFendrakeTestServer Server({GetParam().Script});
    Use(Server);
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_EQ(GetParam().Operation(),
              QStringLiteral("Error recieving data from Fendrake Обмен с сервером Fendrake не уложился в 800 мс"));
    // The extra second is slack for connecting and scheduling on top of the 800 ms bound; a client
    // that waited for the whole trickle would exceed it.
    EXPECT_LT(Clock.elapsed(), 2 * TrickleTimeoutMs + 1000);
    ASSERT_TRUE(Server.WaitForConnections(1));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FendrakeTrickledReplies,
    ::testing::Values(
        TTrickledReply{"PaperSize", TFendrakeTestServer::Trickle(QStringLiteral("4961;7016"), TrickleGapMs),
                       AskPaperSize},
        TTrickledReply{"FileCommand", TFendrakeTestServer::Trickle(QStringLiteral("Ok"), TrickleGapMs), SendAFile},
        TTrickledReply{"FinalReplyAfterTheContents",
                       [](TPeerConnection &Connection) {
                           // The announcement is accepted at once and the contents are read, so
                           // only the final reply after the contents is trickled.
                           ReadFendrakeBlock(Connection);
                           Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
                           ReadFendrakeBlock(Connection);
                           TrickleFendrakeBlock(Connection, "Ok", TrickleGapMs);
                       },
                       SendAFile}),
    [](const ::testing::TestParamInfo<TTrickledReply> &Info) { return std::string(Info.param.Name); });

// Reply blocks read from bytes that are all there: the shapes a server can send.
struct TBlockShape {
    const char *Name;
    QByteArray Bytes;
    QString Result;
    QByteArray Payload;
};
void PrintTo(const TBlockShape &Case, std::ostream *Out) { *Out << Case.Name; }

// Uses TestWithParam directly rather than the fixture: the blocks come from a QBuffer, so no
// server, settings or connection is involved.
class FendrakeBlockShapes : public ::testing::TestWithParam<TBlockShape> {};

TEST_P(FendrakeBlockShapes, AreReadOrRefusedWithAReason)
{
    QByteArray Bytes = GetParam().Bytes;
    QBuffer Device(&Bytes);
    ASSERT_TRUE(Device.open(QIODevice::ReadOnly));
    // Starting with "stale" shows that the payload is replaced on success and left empty on every
    // refusal.
    QByteArray Payload = "stale";
    // One second is ample because every byte is already in the buffer; a short row fails by
    // reaching the buffer's end, not by the deadline.
    EXPECT_EQ(ReceiveFendrakeBlock(Device, QDeadlineTimer(1000), Payload), GetParam().Result);
    EXPECT_EQ(Payload, GetParam().Payload);
}

// A payload exactly MaxFendrakeBlockSize long, the largest the reader accepts.
const QByteArray LargestPayload(MaxFendrakeBlockSize, 'p');

// In the Text and ZeroLength rows, the bytes after the block stay out of the payload. 00000080 is
// the most negative 32-bit length, and 01001000 is 0x00100001 = 1048577, one over the limit. The
// cut-short rows report how many of the needed bytes arrived: 2 of the 4 length bytes, or 4 of the
// 9 payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FendrakeBlockShapes,
    ::testing::Values(
        TBlockShape{"Text", FendrakeBlock(QStringLiteral("4961;7016")) + "next", QStringLiteral("Ok"), "4961;7016"},
        TBlockShape{"ZeroLength", QByteArray::fromHex("00000000") + "4961", QStringLiteral("Ok"), ""},
        TBlockShape{"NegativeLength", QByteArray::fromHex("fbffffff") + "4961",
                    QStringLiteral("Неверная длина блока данных: -5"), ""},
        TBlockShape{"MostNegativeLength", QByteArray::fromHex("00000080"),
                    QStringLiteral("Неверная длина блока данных: -2147483648"), ""},
        TBlockShape{"Largest", FendrakeBlock(LargestPayload), QStringLiteral("Ok"), LargestPayload},
        TBlockShape{"TooLong", QByteArray::fromHex("01001000") + "x",
                    QStringLiteral("A block of 1048577 bytes is longer than 1048576 bytes"), ""},
        TBlockShape{"LengthCutShort", QByteArray::fromHex("0900"),
                    QStringLiteral("Блок данных оборван: получено 2 из 4 байт"), ""},
        TBlockShape{"PayloadCutShort", QByteArray::fromHex("09000000") + "4961",
                    QStringLiteral("Блок данных оборван: получено 4 из 9 байт"), ""},
        TBlockShape{"Nothing", QByteArray(), QStringLiteral("Блок данных оборван: получено 0 из 4 байт"), ""}),
    [](const ::testing::TestParamInfo<TBlockShape> &Info) { return std::string(Info.param.Name); });

TEST_F(FendrakeClient, UnreachableServerStillDeletesThePicture)
{
    // The port comes from ClosedPort, so nothing listens there and the send fails while
    // connecting.
    FendrakePort = QString::number(ClosedPort());
    const QString Result = SendPNGToFendrakePrinter(QImage(8, 8, QImage::Format_RGB32));
    EXPECT_TRUE(Result.startsWith(QStringLiteral("Не удается подключиться к серверу Fendrake. "))) << Result.toStdString();
    // The print folder is made before the connection is tried, and the picture in it is still
    // removed after the failure.
    EXPECT_TRUE(QDir(PupilsDir + PrintFolder).exists());
    EXPECT_TRUE(PrintFiles().isEmpty());
}

TEST_F(FendrakeClient, PicturesArriveInTheirFormatAndAreDeleted)
{
    QImage Picture(30, 20, QImage::Format_RGB32);
    Picture.fill(Qt::white);
    // A single green pixel on white makes the comparison after decoding catch a format that loses
    // or moves pixels.
    Picture.setPixel(3, 4, qRgb(0, 128, 0));
    struct TSender {
        QString (*Send)(const QImage &);
        const char *Format;
        QString Name;
    };
    for (const TSender &Sender : {TSender{SendPNGToFendrakePrinter, "PNG", QStringLiteral("Printing1.png")},
                                  TSender{SendBMPToFendrakePrinter, "BMP", QStringLiteral("Printing1.bmp")}}) {
        SCOPED_TRACE(Sender.Format);
        QByteArray Command, Contents;
        // Captures the announcement and the contents and replies Ok to each, so the test can
        // decode what arrived.
        TFendrakeTestServer Server({[&](TPeerConnection &Connection) {
            Command = ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
            Contents = ReadFendrakeBlock(Connection);
            Connection.Write(FendrakeBlock(QStringLiteral("Ok")));
        }});
        Use(Server);
        // Each sender's file is named Printing1 because the previous sender's file was deleted,
        // leaving 1 free again.
        EXPECT_EQ(Sender.Send(Picture), QStringLiteral("Ok"));
        ASSERT_TRUE(Server.WaitForConnections(1));
        // The size in the announcement must equal the byte count of the contents block.
        EXPECT_EQ(QString::fromUtf8(Command), Prefix + QStringLiteral("Sending File \"") + PrintFolder +
                                                  QLatin1Char('/') + Sender.Name + QLatin1Char('"') +
                                                  QString::number(Contents.size()));
        const QImage Arrived = QImage::fromData(Contents, Sender.Format);
        ASSERT_FALSE(Arrived.isNull());
        // Compared in RGB32 because the decoded picture may come back in another pixel format.
        EXPECT_EQ(Arrived.convertToFormat(QImage::Format_RGB32), Picture);
        EXPECT_TRUE(PrintFiles().isEmpty());
    }
}

TEST_F(FendrakeClient, PrintFileNameIsTheFirstFreeNumber)
{
    struct TCase {
        QStringList Present;
        QString Next;
    };
    for (const TCase &Case : {TCase{{}, QStringLiteral("Printing1.png")},
                              TCase{{QStringLiteral("Printing1.png"), QStringLiteral("Printing2.png")},
                                    QStringLiteral("Printing3.png")},
                              TCase{{QStringLiteral("Printing2.png")}, QStringLiteral("Printing1.png")},
                              TCase{{QStringLiteral("Printing1.bmp")}, QStringLiteral("Printing1.png")}}) {
        // Each case starts from an empty folder so files from earlier cases do not shift the
        // number.
        QDir(PupilsDir + PrintFolder).removeRecursively();
        for (const QString &Name : Case.Present)
            ASSERT_TRUE(WriteFile(PrintFolder + QLatin1Char('/') + Name, "x"));
        // The number is the lowest with no file of the same extension: the gap before Printing2 is
        // reused, and Printing1.bmp does not block Printing1.png.
        EXPECT_EQ(CreatePrintingFileName(QStringLiteral(".png")), Case.Next) << Case.Present.join(' ').toStdString();
    }
}

TEST_F(FendrakeClient, PathWithAQuoteIsRefusedBeforeConnecting)
{
    ASSERT_TRUE(WriteFile(QStringLiteral("a\"b.png"), "x"));
    TFendrakeTestServer Server({TFendrakeTestServer::TakeFile()});
    Use(Server);
    // A quote would end the quoted path in the announcement early, so the path is refused before
    // any connection is made.
    EXPECT_EQ(_SendFileToFendrake(QStringLiteral("a\"b.png")),
              QStringLiteral("Путь к файлу не должен содержать кавычку: a\"b.png"));
    // The first connection the server sees is the next send's.
    ASSERT_TRUE(WriteFile(QStringLiteral("ok.png"), "x"));
    EXPECT_EQ(_SendFileToFendrake(QStringLiteral("ok.png")), QStringLiteral("Ok"));
    // Waiting for one connection and finding ok.png in it shows the refused send never connected.
    ASSERT_TRUE(Server.WaitForConnections(1));
    EXPECT_TRUE(Server.Received().value(0).contains("ok.png"));
}

TEST_F(FendrakeClient, FolderRulesOfAbsolutePaths)
{
    // SendFileToFendrake takes an absolute path and checks where it lies before sending: it must
    // be inside PupilsDir, in a personal folder inside a class folder, two levels down.
    ASSERT_TRUE(WriteFile(QStringLiteral("7А/Иванов/работа.png"), "picture"));
    ASSERT_TRUE(WriteFile(QStringLiteral("7А/ Петров/a.png"), "x"));
    ASSERT_TRUE(WriteFile(QStringLiteral("7А/Петров /a.png"), "x"));
    ASSERT_TRUE(WriteFile(QStringLiteral("7А/a.png"), "x"));
    ASSERT_TRUE(QDir().mkpath(PupilsDir + QStringLiteral("7А/Иванов/папка")));
    TFendrakeTestServer Server({TFendrakeTestServer::TakeFile()});
    Use(Server);
    // Ends like the accepted path below but lies outside PupilsDir.
    const QString Outside = QDir::tempPath() + QStringLiteral("/x/7А/Иванов/работа.png");
    struct TCase {
        QString Path;
        QString Result;
    };
    for (const TCase &Case : {
             // The outside message quotes as many characters of the path as PupilsDir has, the
             // part that should have matched.
             TCase{Outside, QStringLiteral("Файл должен находиться в папке ") + PupilsDir +
                                QStringLiteral(", а находится в ") + Outside.left(PupilsDir.size())},
             TCase{PupilsDir + QStringLiteral("7А/a.png"),
                   QStringLiteral("Файл должен находиться в личной папке внутри папки класса")},
             TCase{PupilsDir + QStringLiteral("7А/ Петров/a.png"),
                   QStringLiteral("Имя личной папки не должно начинаться с пробела")},
             TCase{PupilsDir + QStringLiteral("7А/Петров /a.png"),
                   QStringLiteral("Имя личной папки не должно оканчиваться пробелом")},
             TCase{PupilsDir + QStringLiteral("7А/Иванов/папка"),
                   PupilsDir + QStringLiteral("7А/Иванов/папка - это папка. Отправлять можно только файлы")},
             TCase{PupilsDir + QStringLiteral("7А/Иванов/нет.png"),
                   PupilsDir + QStringLiteral("7А/Иванов/нет.png не найден")},
         }) {
        EXPECT_EQ(SendFileToFendrake(Case.Path), Case.Result);
    }
    // The first connection the server sees is the accepted path's.
    EXPECT_EQ(SendFileToFendrake(PupilsDir + QStringLiteral("7А/Иванов/работа.png")), QStringLiteral("Ok"));
    ASSERT_TRUE(Server.WaitForConnections(1));
    // What is sent is the path relative to PupilsDir, and 7 is the byte count of "picture".
    EXPECT_EQ(Server.Received().value(0),
              FendrakeBlock(Prefix + QStringLiteral("Sending File \"7А/Иванов/работа.png\"7")) +
                  FendrakeBlock(QByteArray("picture")));
}

} // namespace

