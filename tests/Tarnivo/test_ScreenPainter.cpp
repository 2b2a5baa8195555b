/*
 * Checks the screen painter by painting a TScreenState into a white 368 x 449 image and counting
 * pixels of exact colours, and by reading the text list LayoutRegisterPanel returns. Each memory
 * bit maps to a 4 x 4 green square, most significant bit leftmost, with the screen's top-left
 * square at (20, 20) inside a silver bezel, and the register panel placed below the screen.
 * RenderScreenPicture is checked to give the same squares with no offset, and
 * NextScreenTimerInterval to move the interval by one step according to the painting gap.
 */
#include "Tarnivo/ScreenPainter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace {

// Green is a lit square, ScreenBlue the unlit screen, Silver the bezel.
const QRgb Green = qRgb(0, 128, 0);
const QRgb ScreenBlue = qRgb(192, 192, 255);
const QRgb Silver = qRgb(192, 192, 192);

// The image is taller than the bezel, so pixels below it stay white; Format_RGB32 pixels are
// opaque and compare equal to qRgb values.
QImage Paint(const TScreenState &State)
{
    QImage Image(368, 449, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    PaintScreenBox(Painter, State);
    return Image;
}

// The match is exact, alpha included, so edge pixels of a nearby shade are not counted.
int CountPixels(const QImage &Image, QRgb Colour)
{
    int Count = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            Count += Image.pixel(x, y) == Colour;
    return Count;
}

// Four 8-bit and two 16-bit registers, so six registers split into two panel columns of three.
TScreenState SixRegisters()
{
    TScreenState State;
    for (const char *Name : {"A", "B", "C", "D"})
        State.Registers.append({QString::fromLatin1(Name), 8, 0});
    State.Registers.append({QStringLiteral("SP"), 16, 1000});
    State.Registers.append({QStringLiteral("PC"), 16, 1});
    return State;
}

} // namespace

struct LitSquareCase {
    int Address;
    quint8 Value;
    int X, Y; // top-left of the expected 4 x 4 square
};

// Names the case in test listings.
void PrintTo(const LitSquareCase &C, std::ostream *Out)
{
    *Out << "byte " << C.Address << " = " << int(C.Value) << " at " << C.X << "," << C.Y;
}

class ScreenPainterPixels : public ::testing::TestWithParam<LitSquareCase> {};

TEST_P(ScreenPainterPixels, OneBitLightsExactlyOneSquare)
{
    const LitSquareCase Case = GetParam();
    // Memory is larger than the 720-byte screen, so no byte of the screen is cut off.
    std::vector<quint8> Memory(1000, 0);
    Memory[Case.Address] = Case.Value;
    TScreenState State;
    State.Memory = Memory.data();
    State.MemorySize = qint64(Memory.size());
    const QImage Image = Paint(State);

    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            EXPECT_EQ(Image.pixel(Case.X + dx, Case.Y + dy), Green) << dx << "," << dy;
    // Exactly 16 green pixels means nothing but this one bit lit anything.
    EXPECT_EQ(CountPixels(Image, Green), 16);
    // The neighbours just outside the square show the screen (or its frame).
    EXPECT_NE(Image.pixel(Case.X + 4, Case.Y), Green);
    EXPECT_NE(Image.pixel(Case.X, Case.Y + 4), Green);
    // For the square at (20, 20) this diagonal neighbour lies just outside the screen.
    EXPECT_NE(Image.pixel(Case.X - 1, Case.Y - 1), Green);
}

// Ten bytes make one 80-pixel row: byte 1 bit 0x80 is pixel 8 at x = 20 + 4*8 = 52, byte 10 starts
// row 1 at y = 24, and byte 719 bit 0x01 is pixel (79, 71) at (336, 304).
INSTANTIATE_TEST_SUITE_P(Squares, ScreenPainterPixels,
                         ::testing::Values(LitSquareCase{0, 0x80, 20, 20}, LitSquareCase{0, 0x01, 48, 20},
                                           LitSquareCase{1, 0x80, 52, 20}, LitSquareCase{10, 0x80, 20, 24},
                                           LitSquareCase{719, 0x01, 336, 304}));

TEST(ScreenPainter, BezelAndEmptyScreenWithoutMemory)
{
    const QImage Image = Paint(SixRegisters());
    EXPECT_EQ(CountPixels(Image, Green), 0);
    // The screen area spans the pixel squares exactly: (20, 20) .. (339, 307).
    EXPECT_EQ(Image.pixel(20, 20), ScreenBlue);
    // 339 = 20 + 4*80 - 1 and 307 = 20 + 4*72 - 1.
    EXPECT_EQ(Image.pixel(339, 307), ScreenBlue);
    EXPECT_NE(Image.pixel(341, 200), ScreenBlue); // the screen's frame
    EXPECT_EQ(Image.pixel(10, 200), Silver);      // the bezel
    EXPECT_EQ(Image.pixel(355, 200), Silver);
    EXPECT_EQ(Image.pixel(200, 335), qRgb(255, 255, 255)); // below the bezel
}

TEST(ScreenPainter, BytesPastTheEndOfAShortMemoryAreNotRead)
{
    std::vector<quint8> Memory(5, 0xFF); // far less than the screen's 720 bytes
    TScreenState State;
    State.Memory = Memory.data();
    State.MemorySize = qint64(Memory.size());
    // Each of the 5 bytes lights all 8 pixels: 40 squares of 16 pixels give 640, so only those
    // bytes are drawn.
    EXPECT_EQ(CountPixels(Paint(State), Green), 5 * 8 * 16);
}

TEST(ScreenPainter, OtherScreenSizesScaleTheMonitor)
{
    std::vector<quint8> Memory(64 * 8, 0);
    TScreenState State;
    State.Width = 64;
    State.WidthBytes = 8;
    State.Height = 8;
    State.Memory = Memory.data();
    State.MemorySize = qint64(Memory.size());
    // Byte 63 is the eighth byte of row 7, and its lowest bit is pixel 63 of that row.
    Memory[8 * 8 - 1] = 0x01; // last byte of the screen: pixel (63, 7)
    const QImage Image = Paint(State);
    EXPECT_EQ(Image.pixel(20 + 4 * 63, 20 + 4 * 7), Green);
    EXPECT_EQ(CountPixels(Image, Green), 16);
    // x = 286 lies inside the default screen, but here the bezel follows the narrower 256-pixel
    // screen.
    EXPECT_EQ(Image.pixel(20 + 4 * 64 + 10, 30), Silver);
}

TEST(ScreenPainter, RegistersSplitIntoTwoColumnsFirstOneRoundedUp)
{
    struct Case {
        int Registers, FirstColumn;
    };
    // The first column holds (Registers + 1) / 2 rows: 7 registers give 4, one gives 1, none gives
    // 0.
    for (const Case C : {Case{6, 3}, Case{7, 4}, Case{1, 1}, Case{0, 0}}) {
        TScreenState State;
        for (int i = 0; i < C.Registers; ++i)
            State.Registers.append({QStringLiteral("R") + QString::number(i), 8, quint64(i)});
        const QList<TPanelText> Texts = LayoutRegisterPanel(State);
        // One heading, then a name, subscript and value per register, then the flags heading and
        // the Z and C entries.
        ASSERT_EQ(Texts.size(), 1 + 3 * C.Registers + 3) << C.Registers;
        // y = 340 is 52 pixels below the top edge plus the 288-pixel screen height.
        EXPECT_EQ(Texts[0], (TPanelText{QPoint(10, 4 * 72 + 52), QStringLiteral("Регистры:"), PanelFontPixelSize}));
        for (int i = 0; i < C.Registers; ++i) {
            const TPanelText &Name = Texts[1 + 3 * i];
            const bool First = i < C.FirstColumn;
            const int Row = First ? i : i - C.FirstColumn;
            EXPECT_EQ(Name.Text, QStringLiteral("R") + QString::number(i));
            // Rows are 18 pixels apart from y = 356, in columns at x = 10 and x = 200.
            EXPECT_EQ(Name.At, QPoint(First ? 10 : 200, 4 * 72 + 68 + 18 * Row)) << C.Registers << " " << i;
        }
        const TPanelText &FlagsHeading = Texts[1 + 3 * C.Registers];
        EXPECT_EQ(FlagsHeading.Text, QStringLiteral("Флаги:    "));
        // The flags row sits under the longer first column, 2 pixels lower: for 6 registers at 356
        // + 54 + 2 = 412.
        EXPECT_EQ(FlagsHeading.At, QPoint(10, 4 * 72 + 68 + 18 * C.FirstColumn + 2)) << C.Registers;
    }
}

TEST(ScreenPainter, RegisterShowsNameSubscriptWidthAndUnsignedValue)
{
    TScreenState State;
    State.Registers.append({QStringLiteral("AX"), 16, 65535});
    State.Registers.append({QStringLiteral("BIG"), 64, ~quint64(0)});
    const QList<TPanelText> Texts = LayoutRegisterPanel(State);
    // A register's three entries follow the single heading entry.
    const TPanelText &Name = Texts[1], &Sub = Texts[2], &Value = Texts[3];
    EXPECT_EQ(Name.Text, QStringLiteral("AX"));
    EXPECT_EQ(Sub.Text, QStringLiteral("x16"));
    EXPECT_EQ(Sub.PixelSize, PanelSubscriptPixelSize);
    EXPECT_GT(Sub.At.x(), Name.At.x());
    EXPECT_GT(Sub.At.y(), Name.At.y()); // a subscript sits low
    EXPECT_EQ(Value.Text, QStringLiteral(" = 65535"));
    EXPECT_GT(Value.At.x(), Sub.At.x());
    EXPECT_EQ(Value.At.y(), Name.At.y());
    // Texts[6] is the value of the second register, 1 + 3*1 + 2; all 64 bits set are printed
    // unsigned.
    EXPECT_EQ(Texts[6].Text, QStringLiteral(" = 18446744073709551615"));
}

TEST(ScreenPainter, FlagsRowShowsNamesAndValues)
{
    TScreenState State = SixRegisters();
    // Flags[0] is the one shown as Z.
    State.Flags[0] = true;
    const QList<TPanelText> Texts = LayoutRegisterPanel(State);
    // The last two entries are Z, then C.
    const TPanelText &Zero = Texts[Texts.size() - 2], &Carry = Texts.back();
    EXPECT_EQ(Zero.Text, QStringLiteral("Z = 1   "));
    EXPECT_EQ(Carry.Text, QStringLiteral("C = 0   "));
    EXPECT_EQ(Zero.At.x(), 10);
    EXPECT_GT(Zero.At.y(), Texts[Texts.size() - 3].At.y());
    EXPECT_EQ(Carry.At.y(), Zero.At.y());
    EXPECT_GT(Carry.At.x(), Zero.At.x());
}

TEST(ScreenPainter, PanelTextIsPaintedWhereItIsLaidOut)
{
    const TScreenState State = SixRegisters();
    const QImage Image = Paint(State);
    for (const TPanelText &Text : LayoutRegisterPanel(State)) {
        int Dark = 0;
        // A 12-pixel-wide box PixelSize + 2 tall, taking At as the text's top-left and clipped to
        // the image height.
        for (int y = Text.At.y(); y < Text.At.y() + Text.PixelSize + 2 && y < Image.height(); ++y)
            for (int x = Text.At.x(); x < Text.At.x() + 12; ++x)
                Dark += qGray(Image.pixel(x, y)) < 100;
        EXPECT_GT(Dark, 0) << Text.Text.toStdString();
    }
}

TEST(ScreenPainter, PrintPictureHoldsExactlyTheScreensSquares)
{
    std::vector<quint8> Memory(1000, 0);
    Memory[0] = 0x80;
    Memory[719] = 0x01;
    TScreenState State;
    State.Memory = Memory.data();
    State.MemorySize = qint64(Memory.size());
    const QImage Picture = RenderScreenPicture(State);
    // 4*80 by 4*72, with no bezel margin.
    ASSERT_EQ(Picture.size(), QSize(320, 288));
    EXPECT_EQ(Picture.pixel(0, 0), Green);
    EXPECT_EQ(Picture.pixel(3, 3), Green);
    EXPECT_EQ(Picture.pixel(4, 4), ScreenBlue);
    EXPECT_EQ(Picture.pixel(319, 287), Green);
    EXPECT_EQ(Picture.pixel(315, 283), ScreenBlue);
    // Two squares of 16 pixels, at (0, 0) and (316, 284).
    EXPECT_EQ(CountPixels(Picture, Green), 32);
}

TEST(ScreenPainter, ScreenTimerAdaptsToThePaintingCost)
{
    struct Case {
        int Interval;
        qint64 Gap;
        int Expected;
    };
    // Gaps under 20 grow the interval by one, 20 to 30 keep it, over 30 shrink it by one, and 100
    // is never gone below in these cases.
    for (const Case C : {Case{100, 5, 101}, Case{150, 19, 151}, Case{150, 20, 150}, Case{150, 30, 150},
                         Case{150, 31, 149}, Case{100, 95, 100}, Case{100, 1000000, 100}})
        EXPECT_EQ(NextScreenTimerInterval(C.Interval, C.Gap), C.Expected) << C.Interval << " " << C.Gap;
}
