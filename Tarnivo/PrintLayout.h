#pragma once
// The printed page of the virtual screen: which part of the screen picture
// is printed (the drawn image or the whole screen), at which scale, how many
// copies one below the other with a gap, and the authors' line below them.
// The same layout is drawn on a printer, on a page picture for the
// classroom server and, scaled down, on the preview.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

struct TPrintSettings {
    qint32 Region = 0;          // 0 the drawn image, 1 the whole screen
    qint32 ScaleMode = 0;       // 0 ScalePercent, 1 the largest whole scale that fits the page
    qint32 ScalePercent = 100;  // of the largest whole scale at which the whole screen fits the page
    qint32 Copies = 1;
    qint32 CopiesDistance = 20; // gap between copies, page pixels
    QString Authors;            // the line below the copies
    qint32 PageWidth = 0;       // page pixels
    qint32 PageHeight = 0;
};

// Point size of the authors' line.
inline constexpr int AuthorsFontPointSize = 18;
// Left edge of the authors' line, page pixels.
inline constexpr int AuthorsLeft = 10;

// The smallest rectangle holding every pixel of Bitmap whose colour is not
// the screen's background colour (ScreenColor); false, with the whole
// picture as the rectangle, when there is none.
[[nodiscard]] bool FindImage(const QImage &Bitmap, QRect &ImageRect);

// Where each part of a page goes, in page pixels.
struct TPrintLayout {
    QRect Region;         // the part of the screen picture that is printed
    double Scale = 0;
    QList<QRect> Copies;  // where the region is stretched to, top to bottom
    int AuthorsTop = 0;   // top of the authors' line
};

// The page's layout: "Ok", or why nothing can be printed ("Изображение на
// экране не найдено" when the image region holds nothing drawn).
[[nodiscard]] QString LayOutPage(const QImage &Bitmap, const TPrintSettings &Settings, TPrintLayout &Layout);

// Draws the page on any canvas whose coordinates are page pixels: the copies
// of the region (pixels stretched without smoothing unless the painter asks
// for it) and the authors' line at 18 points of the canvas. "Ok" or the
// layout's failure, in which case nothing is drawn.
[[nodiscard]] QString DrawOnCanvas(const QImage &Bitmap, QPainter &OnCanvas, const TPrintSettings &Settings);

// A white page picture of the page's size with the page drawn on it (for the
// classroom server). Result is DrawOnCanvas's; a page too large for the
// server (FendrakePageSizeAllowed, checked before anything is allocated) or
// one that cannot be allocated gives a null picture and its text.
[[nodiscard]] QImage RenderPrintPage(const QImage &Bitmap, const TPrintSettings &Settings, QString &Result);

// The preview: the page drawn scaled to Size (stretched both ways, as the
// preview box shows it), the authors' line as it comes out at PageDpi.
// White where the layout fails.
[[nodiscard]] QImage RenderPrintPreview(const QImage &Bitmap, const TPrintSettings &Settings, QSize Size,
                                        int PageDpi);
