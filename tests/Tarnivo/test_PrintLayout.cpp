// The printed page's layout on page pictures and through Qt's PDF output.
#include "Tarnivo/PrintLayout.h"
#include "Tarnivo/uComputer.h"

#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Background fills the screen pictures and Lit marks the drawn pixels; FindImage bounds the pixels
// that differ from Background.
const QRgb Background = qRgb(192, 192, 255);
const QRgb Lit = qRgb(0, 128, 0);

// A screen picture of Width x Height with the pixels of Drawn lit.
QImage ScreenPicture(int Width, int Height, QRect Drawn = QRect())
{
    // A null Drawn rectangle leaves the picture with nothing drawn.
    QImage Picture(Width, Height, QImage::Format_RGB32);
    Picture.fill(Background);
    if (!Drawn.isNull()) {
        QPainter Painter(&Picture);
        Painter.fillRect(Drawn, QColor(Lit));
    }
    return Picture;
}

TPrintSettings Page(int Width, int Height)
{
    TPrintSettings Settings;
    Settings.PageWidth = Width;
    Settings.PageHeight = Height;
    return Settings;
}

// The expected outcome of LayOutPage: its result text and, only when that is "Ok", the region
// used, the scale, the rectangle of each copy and the top of the authors' line.
struct TLayoutCase {
    const char *Name;
    QImage Picture;
    TPrintSettings Settings;
    QString Result;
    QRect Region;
    double Scale;
    QList<QRect> Copies;
    int AuthorsTop;
};

// Lets gtest name a failing case by its Name rather than printing the raw structure.
void PrintTo(const TLayoutCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Region 1 prints the whole screen and 0 the bounds of the drawn image; ScaleMode 0 scales by
// Percent and 1 fits the region to the page, as the cases below use them.
TPrintSettings With(TPrintSettings Settings, int Region, int ScaleMode, int Percent, int Copies = 1)
{
    Settings.Region = Region;
    Settings.ScaleMode = ScaleMode;
    Settings.ScalePercent = Percent;
    Settings.Copies = Copies;
    return Settings;
}

class PrintLayoutCases : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(PrintLayoutCases, RegionScaleCopiesAndAuthorsLine)
{
    const TLayoutCase &Case = GetParam();
    TPrintLayout Layout;
    ASSERT_EQ(LayOutPage(Case.Picture, Case.Settings, Layout), Case.Result);
    // A failed layout has no layout fields to check.
    if (Case.Result != QStringLiteral("Ok"))
        return;
    EXPECT_EQ(Layout.Region, Case.Region);
    EXPECT_DOUBLE_EQ(Layout.Scale, Case.Scale);
    EXPECT_EQ(Layout.Copies, Case.Copies);
    EXPECT_EQ(Layout.AuthorsTop, Case.AuthorsTop);
}

const QImage DefaultScreen = ScreenPicture(320, 288, QRect(20, 8, 40, 24)); // drawn: columns 20-59, rows 8-31
// 4960 x 7016 pixels is an A4 page at 600 dpi.
const TPrintSettings A4 = Page(4960, 7016);

// Worked numbers: at 100% this page gives scale 15, so the whole screen is 4800 x 4320 (320 x 15,
// 288 x 15) and 150% gives 22.5; fitting the 40 x 24 image gives min(4960 / 40, 7016 / 24) = 124,
// so 4960 x 2976; a 30-wide page fits it at scale 0. Copies are spaced by their height plus a
// 20-pixel gap (0, 220 for 200-high copies), and the authors' line starts 20 pixels below the last
// copy, or at 0 with no copies.
INSTANTIATE_TEST_SUITE_P(
    Pages, PrintLayoutCases,
    ::testing::Values(
        TLayoutCase{"WholeScreenAtHundredPercent", DefaultScreen, With(A4, 1, 0, 100), QStringLiteral("Ok"),
                    QRect(0, 0, 320, 288), 15, {QRect(0, 0, 4800, 4320)}, 4340},
        TLayoutCase{"ImageAtHundredAndFiftyPercent", DefaultScreen, With(A4, 0, 0, 150), QStringLiteral("Ok"),
                    QRect(20, 8, 40, 24), 22.5, {QRect(0, 0, 900, 540)}, 560},
        TLayoutCase{"ImageFitsThePage", DefaultScreen, With(A4, 0, 1, 100), QStringLiteral("Ok"),
                    QRect(20, 8, 40, 24), 124, {QRect(0, 0, 4960, 2976)}, 2996},
        TLayoutCase{"ScaleZeroPercent", DefaultScreen, With(A4, 1, 0, 0), QStringLiteral("Ok"),
                    QRect(0, 0, 320, 288), 0, {QRect(0, 0, 0, 0)}, 20},
        TLayoutCase{"PageNarrowerThanTheRegion", DefaultScreen, With(Page(30, 7016), 0, 1, 100, 3),
                    QStringLiteral("Ok"), QRect(20, 8, 40, 24), 0,
                    {QRect(0, 0, 0, 0), QRect(0, 20, 0, 0), QRect(0, 40, 0, 0)}, 60},
        TLayoutCase{"TwoCopiesWithTheGap", ScreenPicture(100, 100, QRect(0, 0, 1, 1)), With(Page(200, 1000), 1, 1, 100, 2),
                    QStringLiteral("Ok"), QRect(0, 0, 100, 100), 2, {QRect(0, 0, 200, 200), QRect(0, 220, 200, 200)},
                    440},
        TLayoutCase{"NoCopies", DefaultScreen, With(A4, 1, 0, 100, 0), QStringLiteral("Ok"), QRect(0, 0, 320, 288),
                    15, {}, 0},
        TLayoutCase{"EmptyScreenWholeRegion", ScreenPicture(320, 288), With(A4, 1, 0, 100), QStringLiteral("Ok"),
                    QRect(0, 0, 320, 288), 15, {QRect(0, 0, 4800, 4320)}, 4340},
        TLayoutCase{"EmptyScreenImageRegion", ScreenPicture(320, 288), With(A4, 0, 0, 100),
                    QStringLiteral("Изображение на экране не найдено")},
        TLayoutCase{"UnknownRegion", DefaultScreen, With(A4, 2, 0, 100), QStringLiteral("Неизвестная область печати")}),
    [](const ::testing::TestParamInfo<TLayoutCase> &Info) { return std::string(Info.param.Name); });

TEST(FindImage, BoundsTheDrawnPixelsIncludingTheLastOnes)
{
    struct TCase {
        QList<QPoint> Drawn;
        QRect Expected;
    };
    // Each case lights single pixels and expects their bounding rectangle including the last row
    // and column: points (5, 200) and (300, 3) give x 5 to 300 and y 3 to 200, that is 296 x 198.
    for (const TCase &Case : {TCase{{QPoint(20, 8), QPoint(59, 31)}, QRect(20, 8, 40, 24)},
                              TCase{{QPoint(0, 0)}, QRect(0, 0, 1, 1)},
                              TCase{{QPoint(319, 287)}, QRect(319, 287, 1, 1)},
                              TCase{{QPoint(5, 200), QPoint(300, 3)}, QRect(5, 3, 296, 198)}}) {
        QImage Picture = ScreenPicture(320, 288);
        for (const QPoint &Point : Case.Drawn)
            Picture.setPixel(Point, Lit);
        QRect Found;
        EXPECT_TRUE(FindImage(Picture, Found));
        EXPECT_EQ(Found, Case.Expected);
    }
    // Found starts with other values to show that a failed search overwrites it.
    QRect Found(1, 2, 3, 4);
    EXPECT_FALSE(FindImage(ScreenPicture(320, 288), Found));
    EXPECT_EQ(Found, QRect(0, 0, 320, 288)) << "nothing drawn leaves the whole picture";
}

// Rows of Page holding any dark (text) pixel.
QList<int> DarkRows(const QImage &Page)
{
    QList<int> Rows;
    for (int y = 0; y < Page.height(); ++y)
        for (int x = 0; x < Page.width(); ++x)
            if (qGray(Page.pixel(x, y)) < 100 && Page.pixel(x, y) != Lit) {
                Rows.append(y);
                break;
            }
    return Rows;
}

TEST(PrintPage, CopiesArePixelExactAndTheAuthorsLineFollowsThem)
{
    // A 4 x 4 block is drawn with its last pixel marked red, so the found image region is exactly
    // that block.
    QImage Screen = ScreenPicture(40, 36, QRect(10, 10, 4, 4)); // one lit virtual pixel
    Screen.setPixel(13, 13, qRgb(255, 0, 0));                 // its bottom-right corner marked
    // Fit gives 100, so each copy is 400 x 400; with CopiesDistance 30 the second copy starts at
    // 430, and the authors' line at 860, 30 below the 830 where the second copy ends.
    TPrintSettings Settings = With(Page(400, 900), 0, 1, 100, 2); // fit: min(400/4, 900/4) = 100
    Settings.CopiesDistance = 30;
    Settings.Authors = QStringLiteral("Иванов Петя");
    QString Result;
    const QImage Printed = RenderPrintPage(Screen, Settings, Result);
    ASSERT_EQ(Result, QStringLiteral("Ok"));
    ASSERT_EQ(Printed.size(), QSize(400, 900));
    for (const int Top : {0, 430}) {
        EXPECT_EQ(Printed.pixel(0, Top), Lit);
        // Source columns and rows 10 to 12 cover page 0 to 299, and the red pixel (13, 13) covers
        // page 300 to 399 of each copy.
        EXPECT_EQ(Printed.pixel(299, Top + 299), Lit);
        EXPECT_EQ(Printed.pixel(300, Top + 300), qRgb(255, 0, 0));
        EXPECT_EQ(Printed.pixel(399, Top + 399), qRgb(255, 0, 0));
    }
    EXPECT_EQ(Printed.pixel(0, 400), qRgb(255, 255, 255)) << "the gap stays white";
    EXPECT_EQ(Printed.pixel(0, 429), qRgb(255, 255, 255));
    // The authors' line is searched in the last 40 rows, 860 to 899.
    const QList<int> Text = DarkRows(Printed.copy(0, 860, 400, 40));
    ASSERT_FALSE(Text.isEmpty()) << "no authors' line below the copies";
    EXPECT_LT(Text.first(), 10) << "the line starts right below the last gap";

    Settings.Authors.clear();
    const QImage Unsigned = RenderPrintPage(Screen, Settings, Result);
    // Without authors, rows 830 to 899 below the second copy hold no text at all.
    EXPECT_TRUE(DarkRows(Unsigned.copy(0, 830, 400, 70)).isEmpty());
}

TEST(PrintPage, EmptyImageRegionDrawsNothing)
{
    QString Result;
    // A picture with nothing drawn and these page settings gives the image-not-found result and a
    // page left all white, the authors' line included.
    TPrintSettings Settings = Page(100, 100);
    Settings.Authors = QStringLiteral("Автор");
    const QImage Printed = RenderPrintPage(ScreenPicture(40, 36), Settings, Result);
    EXPECT_EQ(Result, QStringLiteral("Изображение на экране не найдено"));
    QImage White(100, 100, QImage::Format_RGB32);
    White.fill(Qt::white);
    EXPECT_EQ(Printed, White);
}

TEST(PrintPage, PageWithTooManyPixelsIsRefusedBeforeItIsAllocated)
{
    QString Result;
    // 30000 x 30000 is 900,000,000 pixels, over the 150,000,000 limit, so no page image is made
    // and a null image returned.
    const QImage Printed = RenderPrintPage(ScreenPicture(40, 36, QRect(0, 0, 4, 4)), Page(30000, 30000), Result);
    EXPECT_EQ(Result, QStringLiteral("Слишком большой размер бумаги принтера на сервере Fendrake: 30000 x 30000 - "
                                     "больше 150000000 пикселей"));
    EXPECT_TRUE(Printed.isNull());
}

TEST(PrintPreview, IsThePageScaledToTheBox)
{
    const QImage Screen = ScreenPicture(40, 36, QRect(0, 0, 40, 18)); // top half lit
    const TPrintSettings Settings = With(Page(400, 800), 1, 1, 100);     // scale 10: 400 x 360
    // The 800-high page is drawn into a 100 x 100 box, 8 page pixels per preview pixel, so preview
    // row 10 is page row 80.
    const QImage Preview = RenderPrintPreview(Screen, Settings, QSize(100, 100), 300);
    ASSERT_EQ(Preview.size(), QSize(100, 100));
    EXPECT_EQ(Preview.pixel(50, 10), Lit);                   // page y 80: lit
    EXPECT_EQ(Preview.pixel(50, 34), Background);            // page y 272: screen
    EXPECT_EQ(Preview.pixel(50, 60), qRgb(255, 255, 255));   // page y 480: below the copy
}

// Rasterises the first page of a PDF at Dpi with poppler's pdftoppm.
QImage RasterisePdf(const QString &Pdf, int Dpi)
{
    // Without pdftoppm on the PATH, or when it fails or takes over 30 seconds, a null image is
    // returned and the caller's assertion fails.
    const QString Tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (Tool.isEmpty())
        return QImage();
    QProcess Process;
    Process.start(Tool, {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"), QStringLiteral("1"),
                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), Pdf});
    if (!Process.waitForFinished(30000) || Process.exitCode() != 0)
        return QImage();
    // No output name is passed, so pdftoppm writes the PNG to its standard output.
    return QImage::fromData(Process.readAllStandardOutput(), "PNG");
}

TEST(PrintPage, ThroughQtPdfOutput)
{
    QTemporaryDir Dir;
    const QString Pdf = Dir.filePath(QStringLiteral("page.pdf"));
    const QImage Screen = ScreenPicture(320, 288, QRect(0, 0, 320, 144)); // top half lit
    TPrintSettings Settings = With(Page(0, 0), 1, 0, 100);
    {
        QPdfWriter Writer(Pdf);
        Writer.setResolution(300);
        Writer.setPageSize(QPageSize(QPageSize::A4));
        Writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        Settings.PageWidth = Writer.width(); // 2480 x 3508: k = min(7, 12) = 7
        Settings.PageHeight = Writer.height();
        QPainter Painter(&Writer);
        ASSERT_EQ(DrawOnCanvas(Screen, Painter, Settings), QStringLiteral("Ok"));
    }
    // At 30 dpi the 2480-wide page is 248 pixels wide and the copy 224 x 201.6: lit above about
    // 100, screen colour below, white to its right and under it.
    const QImage Raster = RasterisePdf(Pdf, 30); // a tenth of the page's pixels
    ASSERT_FALSE(Raster.isNull()) << "pdftoppm could not read " << Pdf.toStdString();
    ASSERT_NEAR(Raster.width(), 248, 1);
    // The copy is 2240 x 2016 page pixels: lit above 1008, screen colour below, white beside.
    const auto Near = [](QRgb A, QRgb B) {
        // Each channel may differ by less than 24 to allow for the rasteriser's smoothing and
        // colour rounding.
        return qAbs(qRed(A) - qRed(B)) < 24 && qAbs(qGreen(A) - qGreen(B)) < 24 && qAbs(qBlue(A) - qBlue(B)) < 24;
    };
    EXPECT_TRUE(Near(Raster.pixel(100, 50), Lit));
    EXPECT_TRUE(Near(Raster.pixel(100, 150), Background));
    EXPECT_TRUE(Near(Raster.pixel(235, 50), qRgb(255, 255, 255)));
    EXPECT_TRUE(Near(Raster.pixel(100, 300), qRgb(255, 255, 255)));
}

} // namespace
