#pragma once
// The memory viewer: the bytes of TheMemory as rows of ten in hexadecimal,
// from an address the pupil chooses, repainted every 300 ms while shown.

#include <QWidget>

#include <vector>

class QLabel;
class QPainter;
class QSpinBox;
class QTimer;

class TMemoryForm;

// The table of bytes; it paints through its form.
class TMemoryBox : public QWidget {
    Q_OBJECT
public:
    explicit TMemoryBox(TMemoryForm *Form);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;

private:
    TMemoryForm *FForm;
};

class TMemoryForm : public QWidget {
    Q_OBJECT
public:
    explicit TMemoryForm(QWidget *Parent = nullptr);

    // Font size of the table in points (converted at 120 dots per inch).
    static constexpr int MemFormFontSize = 12;

    QLabel *Label1 = nullptr;
    QSpinBox *AddressEdit = nullptr;
    TMemoryBox *MemoryBox = nullptr;
    QTimer *Timer1 = nullptr;

    // Layout of the last paint, in pixels.
    int AddressWidth = 0;
    int ByteWidth = 0;
    int AddressDistance = 0;
    int BytesDistance = 0;
    int RowHeight = 0;
    // Row numbers drawn by the last paint, top to bottom.
    std::vector<quint64> PaintedRows;

    // The label of a row: its number in decimal, padded with zeros to the
    // digit count of MemorySize div 10.
    [[nodiscard]] static QString RowLabel(quint64 Row);
    // Two upper-case hexadecimal digits of the byte, "" outside memory.
    [[nodiscard]] static QString CellText(quint64 Address);

    void MemoryBoxPaint(QPainter &Painter, int BoxWidth, int BoxHeight);
    // Negative delta (towards the user) moves down ten bytes, positive up.
    void MemoryBoxMouseWheel(int Delta);

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void DrawBlock(QPainter &Painter, int Y, quint64 Row);
    int FAscent = 0;
};

extern TMemoryForm *MemoryForm; // created by the program body
