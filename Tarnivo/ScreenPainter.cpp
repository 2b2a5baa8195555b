/*
 * Draws the simulated monitor. Its pixels come from a memory bitmap in which each byte holds eight
 * horizontal pixels, most significant bit leftmost, and each pixel is drawn as a square
 * MonitorPixelScale wide. A register and flag panel sits below the screen. LayoutRegisterPanel
 * computes only positioned texts, and PaintScreenBox draws the bezel, screen, pixels and those
 * texts. RenderScreenPicture paints the pixels alone into an image. NextScreenTimerInterval nudges
 * a timer interval toward a gap of 20 to 30 milliseconds.
 */
#include "Tarnivo/ScreenPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

const QColor BezelColor(192, 192, 192);
const QColor PixelColor(0, 128, 0);

constexpr int PanelLeft = 10;
constexpr int SecondColumnLeft = 200;
constexpr int RegisterRowHeight = 18;

QFont PanelFont(int PixelSize, bool Bold = true)
{
    QFont Font;
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

// Draws a rectangle outline whose corners lie on (X1, Y1) and (X2 - 1, Y2 - 1):
// the right and bottom coordinates are exclusive, as for the pixel squares.
QRectF OutlineRect(int X1, int Y1, int X2, int Y2)
{
    return QRectF(X1, Y1, X2 - 1 - X1, Y2 - 1 - Y1);
}

} // namespace

QList<TPanelText> LayoutRegisterPanel(const TScreenState &State)
{
    const QFontMetrics Normal(PanelFont(PanelFontPixelSize));
    const QFontMetrics Small(PanelFont(PanelSubscriptPixelSize));
    const int Top = MonitorPixelScale * State.Height;

    QList<TPanelText> Texts;
    Texts.append({QPoint(PanelLeft, Top + 52), QStringLiteral("Регистры:"), PanelFontPixelSize});

    const qsizetype Count = State.Registers.size();
    // The first column takes the larger half, so 5 registers give 3 on the left and 2 on the
    // right.
    const qsizetype Half = (Count + 1) / 2;
    int ColumnBottom[2] = {Top + 68, Top + 68};
    for (qsizetype i = 0; i < Count; ++i) {
        const int Column = i < Half ? 0 : 1;
        const TScreenRegister &Reg = State.Registers[i];
        const int Y = ColumnBottom[Column];
        int X = Column == 0 ? PanelLeft : SecondColumnLeft;
        Texts.append({QPoint(X, Y), Reg.Name, PanelFontPixelSize});
        X += Normal.horizontalAdvance(Reg.Name) + 1;
        const QString Subscript = QStringLiteral("x") + QString::number(Reg.Bits);
        // Lowers the subscript so that its bottom sits 2 pixels above the bottom of the name's
        // text.
        Texts.append({QPoint(X, Y + Normal.height() - Small.height() - 2), Subscript, PanelSubscriptPixelSize});
        X += Small.horizontalAdvance(Subscript);
        Texts.append({QPoint(X, Y), QStringLiteral(" = ") + QString::number(Reg.Value), PanelFontPixelSize});
        ColumnBottom[Column] = Y + RegisterRowHeight;
    }

    // The flags start 2 pixels below whichever register column ended lower.
    int Y = std::max(ColumnBottom[0], ColumnBottom[1]) + 2;
    Texts.append({QPoint(PanelLeft, Y), QStringLiteral("Флаги:    "), PanelFontPixelSize});
    // The flag row's height comes from non-bold metrics, while the texts themselves are drawn
    // bold.
    Y += QFontMetrics(PanelFont(PanelFontPixelSize, false)).height();
    int X = PanelLeft;
    for (int i = 0; i < 2; ++i) {
        const QString Text = State.FlagNames[i] + QStringLiteral(" = ") + (State.Flags[i] ? QStringLiteral("1") : QStringLiteral("0")) +
                             QStringLiteral("   ");
        Texts.append({QPoint(X, Y), Text, PanelFontPixelSize});
        X += Normal.horizontalAdvance(Text) + 1;
    }
    return Texts;
}

void PaintScreenPixels(QPainter &Painter, const TScreenState &State)
{
    if (!State.Memory)
        return;
    // Reading stops at the end of the memory even when the screen is larger. With WidthBytes 4,
    // Height 10 and MemorySize 30, drawing ends at byte 2 of row 7.
    const qint64 Available = std::min<qint64>(State.MemorySize, qint64(State.WidthBytes) * State.Height);
    qint64 Index = 0;
    for (int Row = 0; Row < State.Height; ++Row) {
        for (int ByteInRow = 0; ByteInRow < State.WidthBytes; ++ByteInRow, ++Index) {
            if (Index >= Available)
                return;
            const quint8 Byte = State.Memory[Index];
            // A zero byte has no lit pixels, so its bit loop is skipped.
            if (Byte == 0)
                continue;
            for (int Bit = 7; Bit >= 0; --Bit) {
                if (Byte & (1u << Bit)) {
                    // Bit 7 is the leftmost pixel: in byte 1 of a row, bit 7 is pixel column 8 and
                    // bit 0 is column 15.
                    const int X = MonitorPixelOrigin + MonitorPixelScale * (8 * ByteInRow + 7 - Bit);
                    const int Y = MonitorPixelOrigin + MonitorPixelScale * Row;
                    Painter.fillRect(X, Y, MonitorPixelScale, MonitorPixelScale, PixelColor);
                }
            }
        }
    }
}

void PaintScreenBox(QPainter &Painter, const TScreenState &State)
{
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setRenderHint(QPainter::TextAntialiasing, true);
    const int W = MonitorPixelScale * State.Width;
    const int H = MonitorPixelScale * State.Height;

    QPen Frame(Qt::black);
    Frame.setWidth(3);
    Painter.setPen(Frame);
    Painter.setBrush(BezelColor);
    Painter.drawRoundedRect(OutlineRect(1, 1, W + 42, H + 42), 12.5, 12.5);

    Painter.setBrush(State.ScreenColor);
    Painter.drawRect(OutlineRect(18, 18, W + 22, H + 22));

    PaintScreenPixels(Painter, State);

    Painter.setBrush(Qt::NoBrush);
    Painter.setPen(Qt::black);
    for (const TPanelText &Text : LayoutRegisterPanel(State)) {
        const QFont Font = PanelFont(Text.PixelSize);
        Painter.setFont(Font);
        // The layout gives each text's top-left corner, but drawText takes a baseline, so the
        // font's ascent is added.
        Painter.drawText(Text.At + QPoint(0, QFontMetrics(Font).ascent()), Text.Text);
    }
    Painter.restore();
}

QImage RenderScreenPicture(const TScreenState &State)
{
    QImage Picture(MonitorPixelScale * std::max(State.Width, 0), MonitorPixelScale * std::max(State.Height, 0),
                   QImage::Format_RGB32);
    Picture.fill(State.ScreenColor);
    QPainter Painter(&Picture);
    // Shifts the pixel origin to the image's corner, so the image holds only the screen area.
    Painter.translate(-MonitorPixelOrigin, -MonitorPixelOrigin);
    PaintScreenPixels(Painter, State);
    return Picture;
}

// A gap under 20 raises the interval by 1, and a gap over 30 lowers it by 1. With Interval 16 and
// Gap 35 the result is 15, but it never goes below MinScreenTimerInterval.
int NextScreenTimerInterval(int Interval, qint64 Gap)
{
    if (Gap < 20)
        ++Interval;
    else if (Gap > 30)
        --Interval;
    return std::max(Interval, MinScreenTimerInterval);
}
