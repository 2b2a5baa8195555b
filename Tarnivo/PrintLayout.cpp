/*
 * Computes and draws the printed page of the screen picture. LayOutPage chooses the printed region
 * (FindImage's box of non-background pixels, or the whole picture), its scale and the stacked copy
 * rectangles. DrawOnCanvas draws that layout and the authors' line on any painter whose units are
 * page pixels. RenderPrintPage and RenderPrintPreview run it on a white image of the page's size
 * or on a scaled-down preview image.
 */
#include "Tarnivo/PrintLayout.h"

#include "Fendrake/Client/uFendrakeClient.h"
#include "Lib/uTypes.h"
#include "Tarnivo/uComputer.h"

#include <QPainter>

#include <cmath>

namespace {

int RoundToInt(double Value)
{
    return int(std::lround(Value));
}

// The page's largest whole magnification at which Size fits it both ways.
double WholeScale(const TPrintSettings &Settings, QSize Size)
{
    // Both divisions are of integers, so the result is whole. A 2480 x 3508 page and a 640 x 480
    // screen give min(3, 7) = 3, and a page smaller than the size gives 0. An empty size gives 0
    // instead of dividing by zero.
    if (Size.width() <= 0 || Size.height() <= 0)
        return 0;
    return qMin(Settings.PageWidth / Size.width(), Settings.PageHeight / Size.height());
}

constexpr double MetresPerInch = 0.0254;

} // namespace

bool FindImage(const QImage &Bitmap, QRect &ImageRect)
{
    ImageRect = Bitmap.rect();
    const QImage Picture = Bitmap.convertToFormat(QImage::Format_RGB32);
    // Alpha is masked off on both sides, so only the colour counts. The RGB32 copy makes every
    // scan line an array of QRgb.
    const QRgb Background = QRgb(ScreenColor) & RGB_MASK;
    int Left = Picture.width(), Right = -1, Top = -1, Bottom = -1;
    for (int y = 0; y < Picture.height(); ++y) {
        const auto *Line = reinterpret_cast<const QRgb *>(Picture.constScanLine(y));
        for (int x = 0; x < Picture.width(); ++x) {
            if ((Line[x] & RGB_MASK) == Background)
                continue;
            Left = qMin(Left, x);
            Right = qMax(Right, x);
            // Rows are scanned top down, so the first row with a hit is the top and the last such
            // row the bottom; columns need min and max.
            if (Top < 0)
                Top = y;
            Bottom = y;
        }
    }
    if (Right < 0)
        return false;
    ImageRect = QRect(Left, Top, Right - Left + 1, Bottom - Top + 1);
    return true;
}

QString LayOutPage(const QImage &Bitmap, const TPrintSettings &Settings, TPrintLayout &Layout)
{
    Layout = TPrintLayout();
    switch (Settings.Region) {
    case 0:
        if (!FindImage(Bitmap, Layout.Region))
            return QStringLiteral("Изображение на экране не найдено");
        break;
    case 1:
        Layout.Region = Bitmap.rect();
        break;
    default:
        return QStringLiteral("Неизвестная область печати");
    }
    // Mode 0 scales from the whole screen's fit, not the region's: ScalePercent 50 with a whole
    // scale of 3 gives 1.5 for any region.
    if (Settings.ScaleMode == 0)
        Layout.Scale = Settings.ScalePercent * WholeScale(Settings, Bitmap.size()) / 100.0;
    else
        Layout.Scale = WholeScale(Settings, Layout.Region.size());
    const int Width = RoundToInt(Layout.Region.width() * Layout.Scale);
    const int Height = RoundToInt(Layout.Region.height() * Layout.Scale);
    // Copies are stacked from the top. With height 300, gap 20 and two copies they start at 0 and
    // 320, and the authors' line at 640, one gap below the last copy. A count of 0 gives no
    // rectangles and top 0.
    int y = 0;
    for (int Copy = 0; Copy < Settings.Copies; ++Copy) {
        Layout.Copies.append(QRect(0, y, Width, Height));
        y += Height + Settings.CopiesDistance;
    }
    Layout.AuthorsTop = y;
    return Ok;
}

QString DrawOnCanvas(const QImage &Bitmap, QPainter &OnCanvas, const TPrintSettings &Settings)
{
    TPrintLayout Layout;
    const QString Result = LayOutPage(Bitmap, Settings, Layout);
    if (!IsOk(Result))
        return Result;
    const QImage Region = Bitmap.copy(Layout.Region);
    // A scale of 0 gives empty rectangles, which are skipped.
    for (const QRect &Copy : std::as_const(Layout.Copies))
        if (!Copy.isEmpty())
            OnCanvas.drawImage(Copy, Region);
    QFont Font = OnCanvas.font();
    Font.setPointSize(AuthorsFontPointSize);
    OnCanvas.setFont(Font);
    OnCanvas.setPen(Qt::black);
    OnCanvas.drawText(QRect(AuthorsLeft, Layout.AuthorsTop, qMax(1, Settings.PageWidth - AuthorsLeft),
                            qMax(1, Settings.PageHeight)),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Settings.Authors);
    return Ok;
}

QImage RenderPrintPage(const QImage &Bitmap, const TPrintSettings &Settings, QString &Result)
{
    Result = FendrakePageSizeAllowed(Settings.PageWidth, Settings.PageHeight);
    if (!IsOk(Result))
        return QImage();
    QImage Page(qMax(1, Settings.PageWidth), qMax(1, Settings.PageHeight), QImage::Format_RGB32);
    // A failed allocation leaves a null image.
    if (Page.isNull()) {
        Result = QStringLiteral("Не удается создать изображение страницы %1 x %2")
                     .arg(Settings.PageWidth).arg(Settings.PageHeight);
        return QImage();
    }
    Page.fill(Qt::white);
    QPainter Painter(&Page);
    // The page is returned even when the layout fails; Result then carries the layout's text, and
    // the page stays white.
    Result = DrawOnCanvas(Bitmap, Painter, Settings);
    return Page;
}

QImage RenderPrintPreview(const QImage &Bitmap, const TPrintSettings &Settings, QSize Size, int PageDpi)
{
    QImage Preview(Size, QImage::Format_RGB32);
    Preview.fill(Qt::white);
    if (Settings.PageWidth <= 0 || Settings.PageHeight <= 0 || Size.isEmpty())
        return Preview;
    // Fonts are sized by the device's resolution: the page's, then scaled down with the rest.
    const int DotsPerMetre = RoundToInt(PageDpi / MetresPerInch);
    Preview.setDotsPerMeterX(DotsPerMetre);
    Preview.setDotsPerMeterY(DotsPerMetre);
    QPainter Painter(&Preview);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    // Each axis is scaled on its own, so page pixel coordinates fill the whole preview even when
    // the proportions differ.
    Painter.scale(double(Size.width()) / Settings.PageWidth, double(Size.height()) / Settings.PageHeight);
    (void)DrawOnCanvas(Bitmap, Painter, Settings);
    return Preview;
}
