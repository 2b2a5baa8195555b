/*
 * Draws the main window's pictures with QPainter into transparent pixmaps. ToolPicture makes a 24
 * x 24 pixmap, lets Draw paint the chosen picture on it and wraps the result in an icon, and
 * BreakpointBall paints a 20 x 20 shaded ball. Coordinates ending in .5 put the 1-pixel
 * antialiased outlines on pixel centres, so they stay sharp.
 */
#include "Tarnivo/MainPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr int Size = 24;
const QColor Outline(60, 60, 60);

// A right-pointing triangle 13 pixels wide with its tip at mid-height (12) of the 24-pixel
// picture; Left 6 centres it, and Left 9.5 leaves room for the bar of tpContinue.
QPolygonF Triangle(qreal Left)
{
    return QPolygonF({QPointF(Left, 4), QPointF(Left, 20), QPointF(Left + 13, 12)});
}

// A sheet with its upper right corner folded: the outline cuts the corner from (14, 2.5) to (19.5,
// 8), and the polyline draws the fold's edges over the fill.
void DrawPage(QPainter &P)
{
    QPainterPath Page;
    Page.moveTo(5, 2.5);
    Page.lineTo(14, 2.5);
    Page.lineTo(19.5, 8);
    Page.lineTo(19.5, 21.5);
    Page.lineTo(5, 21.5);
    Page.closeSubpath();
    P.setPen(QPen(Outline, 1));
    P.setBrush(Qt::white);
    P.drawPath(Page);
    P.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 8), QPointF(19.5, 8)}));
}

// There is no default case, so a value outside TToolPicture leaves the picture transparent.
void Draw(QPainter &P, TToolPicture Picture)
{
    P.setRenderHint(QPainter::Antialiasing);
    switch (Picture) {
    case tpStart:
        P.setPen(QPen(QColor(20, 110, 20), 1));
        P.setBrush(QColor(40, 170, 40));
        P.drawPolygon(Triangle(6));
        break;
    case tpStop:
        P.setPen(QPen(QColor(130, 20, 20), 1));
        P.setBrush(QColor(210, 40, 40));
        P.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 2, 2);
        break;
    case tpNew:
        DrawPage(P);
        break;
    case tpLoad:
        P.setPen(QPen(QColor(140, 100, 10), 1));
        P.setBrush(QColor(240, 200, 70));
        P.drawPolygon(QPolygonF({QPointF(2.5, 6.5), QPointF(9, 6.5), QPointF(11, 8.5), QPointF(21.5, 8.5),
                                 QPointF(21.5, 19.5), QPointF(2.5, 19.5)}));
        P.setBrush(QColor(250, 220, 110));
        P.drawPolygon(QPolygonF({QPointF(2.5, 19.5), QPointF(5.5, 11.5), QPointF(23, 11.5), QPointF(21.5, 19.5)}));
        break;
    case tpSave:
        P.setPen(QPen(QColor(20, 40, 110), 1));
        P.setBrush(QColor(50, 90, 190));
        P.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
        P.setBrush(Qt::white);
        P.drawRect(QRectF(7.5, 3.5, 9, 6));
        P.setBrush(QColor(200, 210, 230));
        P.drawRect(QRectF(6.5, 13.5, 11, 7));
        break;
    case tpShowTask:
        DrawPage(P);
        P.setPen(QPen(QColor(40, 90, 200), 1.5));
        // Four text rows 3 pixels apart from y 10.5; the last one ends at 13 instead of 17, like a
        // paragraph's short last line.
        for (int Row = 0; Row < 4; ++Row)
            P.drawLine(QPointF(8, 10.5 + 3 * Row), QPointF(Row == 3 ? 13 : 17, 10.5 + 3 * Row));
        break;
    case tpPause:
        P.setPen(QPen(QColor(20, 40, 110), 1));
        P.setBrush(QColor(60, 100, 200));
        P.drawRect(QRectF(6.5, 5.5, 4, 13));
        P.drawRect(QRectF(13.5, 5.5, 4, 13));
        break;
    case tpContinue:
        P.setPen(QPen(QColor(20, 40, 110), 1));
        P.setBrush(QColor(60, 100, 200));
        P.drawRect(QRectF(4.5, 5.5, 3, 13));
        P.setPen(QPen(QColor(20, 110, 20), 1));
        P.setBrush(QColor(40, 170, 40));
        P.drawPolygon(Triangle(9.5));
        break;
    }
}

} // namespace

QIcon ToolPicture(TToolPicture Picture)
{
    QPixmap Pixmap(Size, Size);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Draw(Painter, Picture);
    // The painter is ended before the pixmap is copied into the icon, so the painting is finished.
    Painter.end();
    return QIcon(Pixmap);
}

QPixmap BreakpointBall()
{
    QPixmap Pixmap(20, 20);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre (7, 7) is above and left of the ball's centre (10, 10), so the light
    // part sits at the upper left.
    QRadialGradient Shade(QPointF(7, 7), 11);
    Shade.setColorAt(0, QColor(255, 150, 150));
    Shade.setColorAt(1, QColor(180, 0, 0));
    Painter.setPen(QPen(QColor(110, 0, 0), 1));
    Painter.setBrush(Shade);
    Painter.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    return Pixmap;
}
