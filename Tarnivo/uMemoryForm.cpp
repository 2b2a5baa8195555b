/*
 * Shows the emulated memory in its own window as a table of hexadecimal bytes, ten to a row. The
 * spin box picks the address whose row heads the table. Changing it, turning the wheel over the
 * table, or the 300 ms timer (which runs only while the window is shown) repaints the box. Each
 * paint measures the font, draws the column header, then hands each row that fits to DrawBlock,
 * which records it in PaintedRows. The spin box's upper limit is set only when the window is
 * shown, from MemorySize.
 */
#include "Tarnivo/uMemoryForm.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include "Lib/uStrings.h"
#include "Tarnivo/uComputer.h"

TMemoryForm *MemoryForm = nullptr;

namespace {

constexpr int DesignWidth = 461;
constexpr int DesignHeight = 462;
constexpr QRect BoxBounds(16, 48, 431, 403);
constexpr int BytesPerRow = 10;

QFont TableFont(bool Bold)
{
    QFont Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Converts points to pixels at the 120 dots-per-inch design: a size of 9 gives 9 * 120 / 72 =
    // 15 pixels.
    Font.setPixelSize(TMemoryForm::MemFormFontSize * 120 / 72);
    Font.setBold(Bold);
    return Font;
}

} // namespace

TMemoryBox::TMemoryBox(TMemoryForm *Form) : QWidget(Form), FForm(Form)
{
    setObjectName(QStringLiteral("MemoryBox"));
}

void TMemoryBox::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    FForm->MemoryBoxPaint(Painter, width(), height());
}

void TMemoryBox::wheelEvent(QWheelEvent *Event)
{
    FForm->MemoryBoxMouseWheel(Event->angleDelta().y());
    // Because the event is ignored, it also goes on to the parent widgets.
    Event->ignore();
}

TMemoryForm::TMemoryForm(QWidget *Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName(QStringLiteral("MemoryForm"));
    setWindowTitle(QStringLiteral("Оперативная память"));

    Label1 = new QLabel(QStringLiteral("Адрес"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setGeometry(16, 18, 42, 20);

    AddressEdit = new QSpinBox(this);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setGeometry(64, 10, 160, 28);
    // The range stays 0..0 until showEvent sets the upper limit from the memory size.
    AddressEdit->setRange(0, 0);
    AddressEdit->setSingleStep(1);
    AddressEdit->setValue(0);
    connect(AddressEdit, &QSpinBox::valueChanged, this, [this] { MemoryBox->repaint(); });

    MemoryBox = new TMemoryBox(this);
    MemoryBox->setGeometry(BoxBounds);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, [this] { MemoryBox->repaint(); });

    resize(DesignWidth, DesignHeight);
}

QString TMemoryForm::RowLabel(quint64 Row)
{
    // Rows are labelled with decimal numbers padded to the digit count of MemorySize /
    // BytesPerRow; when that has four digits, row 7 reads 0007.
    const int Digits = int(QString::number(MemorySize / BytesPerRow).size());
    return QStringLiteral("%1").arg(Row, Digits, 10, QLatin1Char('0'));
}

QString TMemoryForm::CellText(quint64 Address)
{
    // Addresses past MemorySize or past the stored bytes paint as empty cells.
    if (Address >= MemorySize || Address >= TheMemory.size())
        return QString();
    return HexByte(TheMemory[Address]);
}

void TMemoryForm::MemoryBoxPaint(QPainter &Painter, int BoxWidth, int BoxHeight)
{
    // PaintedRows lists only the rows of this paint, in order from the top.
    PaintedRows.clear();
    // The table starts at the row holding the chosen address, so address 37 starts with row 3
    // (addresses 30..39).
    quint64 Row = quint64(AddressEdit->value()) / BytesPerRow;

    Painter.fillRect(0, 0, BoxWidth, BoxHeight, MemoryBox->palette().color(QPalette::Window));
    Painter.setPen(MemoryBox->palette().color(QPalette::WindowText));
    const QFont Regular = TableFont(false);
    const QFont Bold = TableFont(true);
    const QFontMetrics Metrics(Regular);
    BytesDistance = MemFormFontSize / 3;
    AddressDistance = MemFormFontSize;
    AddressWidth = Metrics.horizontalAdvance(HexWord(quint16(Row)));
    // At least 1 so that the row loop below always advances.
    RowHeight = std::max(Metrics.height(), 1);
    FAscent = Metrics.ascent();
    ByteWidth = Metrics.horizontalAdvance(QStringLiteral("00"));

    Painter.setFont(Bold);
    for (int Column = 0; Column < BytesPerRow; ++Column) {
        // Each header digit sits a third of a byte's width inside its column, over the two hex
        // digits below it.
        const int X = AddressWidth + AddressDistance + ByteWidth / 3 + Column * (ByteWidth + BytesDistance);
        Painter.drawText(X, FAscent, QString::number(Column));
    }

    const quint64 RowsCount = MemorySize / BytesPerRow;
    // Rows start below the header and stop at the box's bottom or at RowsCount; the integer
    // division leaves out a trailing partial row.
    for (int Y = RowHeight; Y < BoxHeight && Row < RowsCount; Y += RowHeight, ++Row)
        DrawBlock(Painter, Y, Row);
}

void TMemoryForm::DrawBlock(QPainter &Painter, int Y, quint64 Row)
{
    PaintedRows.push_back(Row);
    Painter.setFont(TableFont(true));
    Painter.drawText(0, Y + FAscent, RowLabel(Row));
    Painter.setFont(TableFont(false));
    int X = AddressWidth + AddressDistance;
    for (int Column = 0; Column < BytesPerRow; ++Column, X += ByteWidth + BytesDistance) {
        const QString Text = CellText(Row * BytesPerRow + Column);
        if (!Text.isEmpty())
            Painter.drawText(X, Y + FAscent, Text);
    }
}

void TMemoryForm::MemoryBoxMouseWheel(int Delta)
{
    const qint64 Address = AddressEdit->value();
    // Scrolling down moves a row only while a whole row lies beyond the next one: with MemorySize
    // 100, address 80 moves to 90, but at 90 the test 110 <= 100 fails.
    if (Delta < 0 && Address + 2 * BytesPerRow <= qint64(MemorySize))
        AddressEdit->setValue(int(Address + BytesPerRow));
    else if (Delta > 0 && Address > 0)
        AddressEdit->setValue(int(Address - BytesPerRow)); // the lower bound 0 stops it
}

void TMemoryForm::showEvent(QShowEvent *Event)
{
    // The last start address leaves one full row on screen, clamped to 0 for memory smaller than a
    // row and to the spin box's int range.
    const qint64 Upper = std::clamp<qint64>(qint64(MemorySize) - BytesPerRow, 0, std::numeric_limits<int>::max());
    AddressEdit->setMaximum(int(Upper));
    Timer1->start();
    QWidget::showEvent(Event);
}

void TMemoryForm::hideEvent(QHideEvent *Event)
{
    // The refresh timer runs only while the window is visible.
    Timer1->stop();
    QWidget::hideEvent(Event);
}

void TMemoryForm::resizeEvent(QResizeEvent *Event)
{
    // The table keeps its design margins and grows with the window.
    MemoryBox->setGeometry(BoxBounds.left(), BoxBounds.top(),
                           std::max(0, width() - (DesignWidth - BoxBounds.width())),
                           std::max(0, height() - (DesignHeight - BoxBounds.height())));
    QWidget::resizeEvent(Event);
}
