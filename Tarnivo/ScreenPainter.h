#pragma once
// Painting of the virtual computer as a monitor: a grey bezel, the screen with
// one 4 x 4 square per lit pixel of the screen memory, and below it the
// register panel with every register's name, width and value and the flags.
// Everything is painted from a TScreenState into any QPainter (a widget, an
// image for printing or for tests); nothing is cached between paints.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

class QPainter;

// One register as the panel shows it.
struct TScreenRegister {
    QString Name;
    int Bits = 0;
    quint64 Value = 0;
};

// What the monitor shows. Memory may be null (the machine is not set up yet):
// then only the bezel, the empty screen, the headings and the registers show.
struct TScreenState {
    const quint8 *Memory = nullptr;
    qint64 MemorySize = 0;
    int Width = 80;      // pixels
    int Height = 72;     // pixel rows
    int WidthBytes = 10; // bytes per pixel row
    QColor ScreenColor = QColor(192, 192, 255);
    QList<TScreenRegister> Registers;
    QString FlagNames[2] = {QStringLiteral("Z"), QStringLiteral("C")};
    bool Flags[2] = {false, false};
};

// Placement of the screen inside the paint box, and its pixel scale.
inline constexpr int MonitorPixelOrigin = 20;
inline constexpr int MonitorPixelScale = 4;

// Pixel sizes of the panel's two fonts (10 and 6 points at 120 dots per inch).
inline constexpr int PanelFontPixelSize = 16;
inline constexpr int PanelSubscriptPixelSize = 10;

// One text of the register panel: its top-left corner, text and font.
struct TPanelText {
    QPoint At;
    QString Text;
    int PixelSize = PanelFontPixelSize;
    bool operator==(const TPanelText &) const = default;
};

// The texts of the register panel, in painting order: the heading, the
// registers of the first column (half of them, rounded up), those of the
// second, the flags heading and the flags row.
[[nodiscard]] QList<TPanelText> LayoutRegisterPanel(const TScreenState &State);

// Paints bezel, screen, lit pixels and the register panel.
void PaintScreenBox(QPainter &Painter, const TScreenState &State);

// Paints the screen's pixel squares only (no bezel, no panel).
void PaintScreenPixels(QPainter &Painter, const TScreenState &State);

// The screen alone as a picture of 4 x Width by 4 x Height pixels: the
// screen colour with the lit pixels' squares, as painted on the monitor,
// without bezel or margin (for printing).
[[nodiscard]] QImage RenderScreenPicture(const TScreenState &State);

// The screen timer's next interval in milliseconds: one more when the last
// repaint left less than 20 ms before this tick (Gap), one less when it left
// more than 30 ms, never below 100.
[[nodiscard]] int NextScreenTimerInterval(int Interval, qint64 Gap);
inline constexpr int MinScreenTimerInterval = 100;
