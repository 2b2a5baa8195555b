// The memory viewer: address bounds, rows of ten bytes, wheel and timer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>

#include "Tarnivo/uComputer.h"
#include "Tarnivo/uMemoryForm.h"

namespace {

// Memory is set to 1000 bytes before and after each test, so a test that resizes it does not
// change the bounds another test expects.
class MemoryFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ResizeMemory(1000), Ok); }
    void TearDown() override { ASSERT_EQ(ResizeMemory(1000), Ok); }

    // Paints the table once and returns the rows it drew.
    static std::vector<quint64> Paint(TMemoryForm &Form)
    {
        // grab() renders MemoryBox once, which runs its painting and fills PaintedRows for the
        // current address.
        Form.MemoryBox->grab();
        return Form.PaintedRows;
    }
};

TEST_F(MemoryFormTest, LayoutAndCaption)
{
    TMemoryForm Form;
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Оперативная память"));
    EXPECT_EQ(Form.size(), QSize(461, 462));
    EXPECT_EQ(Form.Label1->text(), QStringLiteral("Адрес"));
    EXPECT_EQ(Form.AddressEdit->geometry(), QRect(64, 10, 160, 28));
    EXPECT_EQ(Form.MemoryBox->geometry(), QRect(16, 48, 431, 403));
    Form.show();
    Form.resize(561, 562);
    EXPECT_EQ(Form.MemoryBox->geometry(), QRect(16, 48, 531, 503));
}

TEST_F(MemoryFormTest, AddressBoundsAndRows)
{
    TMemoryForm Form;
    Form.show();
    // The maximum is the start of the last whole ten-byte row: 1000 - 10 = 990.
    EXPECT_EQ(Form.AddressEdit->maximum(), 990);
    EXPECT_EQ(Form.AddressEdit->minimum(), 0);

    // The spin box clamps 2000 down to 990, and 990 / 10 gives row 99, the only row left to draw.
    Form.AddressEdit->setValue(2000);
    EXPECT_EQ(Form.AddressEdit->value(), 990);
    EXPECT_EQ(Paint(Form), (std::vector<quint64>{99}));
    EXPECT_EQ(TMemoryForm::RowLabel(99), QStringLiteral("099"));

    // 57 is not on a row boundary; the table starts at the row holding it, 57 / 10 = 5.
    Form.AddressEdit->setValue(57);
    const std::vector<quint64> Rows = Paint(Form);
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Rows.front(), 5u);
    EXPECT_EQ(TMemoryForm::RowLabel(Rows.front()), QStringLiteral("005"));
    // Only whole rows that fit the box are drawn, one after the other.
    // (the header takes the first line; the last row starts inside the box).
    const int Drawn = int(Rows.size());
    // 403 is the box height set in LayoutAndCaption.
    EXPECT_LT(Drawn * Form.RowHeight, 403);
    EXPECT_GE((Drawn + 1) * Form.RowHeight, 403);
    for (std::size_t i = 1; i < Rows.size(); ++i)
        EXPECT_EQ(Rows[i], Rows[i - 1] + 1);
}

TEST_F(MemoryFormTest, CellsShowBytesInHex)
{
    // 1005 bytes leaves half a row at the end. Any index at or past the size gives an empty
    // string, including the largest 64-bit value.
    ASSERT_EQ(ResizeMemory(1005), Ok);
    TheMemory[0] = 0x0A;
    TheMemory[1004] = 0xFF;
    EXPECT_EQ(TMemoryForm::CellText(0), QStringLiteral("0A"));
    EXPECT_EQ(TMemoryForm::CellText(1), QStringLiteral("00"));
    EXPECT_EQ(TMemoryForm::CellText(1004), QStringLiteral("FF"));
    EXPECT_EQ(TMemoryForm::CellText(1005), QString());
    EXPECT_EQ(TMemoryForm::CellText(~0ull), QString());

    // Only whole rows are listed: the last five bytes are not shown.
    TMemoryForm Form;
    Form.show();
    // The maximum is 1005 - 10 = 995, and 995 / 10 is row 99, covering bytes 990 to 999.
    EXPECT_EQ(Form.AddressEdit->maximum(), 995);
    Form.AddressEdit->setValue(995);
    EXPECT_EQ(Paint(Form), (std::vector<quint64>{99}));
}

TEST_F(MemoryFormTest, LargeMemoryHasFourDigitLabels)
{
    ASSERT_EQ(ResizeMemory(10000), Ok);
    EXPECT_EQ(TMemoryForm::RowLabel(0), QStringLiteral("0000"));
    EXPECT_EQ(TMemoryForm::RowLabel(999), QStringLiteral("0999"));
    // With fewer bytes than one row, the maximum falls to 0 and no row is painted.
    ASSERT_EQ(ResizeMemory(5), Ok);
    TMemoryForm Form;
    Form.show();
    EXPECT_EQ(Form.AddressEdit->maximum(), 0);
    EXPECT_TRUE(Paint(Form).empty());
}

TEST_F(MemoryFormTest, WheelMovesByTenBytes)
{
    TMemoryForm Form;
    Form.show();
    const struct {
        int Start, Delta, Expected;
    } Cases[] = {
        {980, -120, 990}, {990, -120, 990}, {0, -120, 10}, {5, 120, 0}, {0, 120, 0}, {57, 120, 47}, {57, 0, 57},
    };
    for (const auto &Case : Cases) {
        Form.AddressEdit->setValue(Case.Start);
        Form.MemoryBoxMouseWheel(Case.Delta);
        EXPECT_EQ(Form.AddressEdit->value(), Case.Expected) << Case.Start << " " << Case.Delta;
    }

    // A real wheel event over the table does the same.
    Form.AddressEdit->setValue(100);
    // An angle delta of (0, -120) is one notch down, so 100 moves to 110 exactly as
    // MemoryBoxMouseWheel(-120) would.
    QWheelEvent Event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Form.MemoryBox, &Event);
    EXPECT_EQ(Form.AddressEdit->value(), 110);
}

TEST_F(MemoryFormTest, TimerRunsOnlyWhileShown)
{
    TMemoryForm Form;
    // The 300 ms timer starts when the form is shown and stops when it is closed or hidden.
    EXPECT_EQ(Form.Timer1->interval(), 300);
    EXPECT_FALSE(Form.Timer1->isActive());
    Form.show();
    EXPECT_TRUE(Form.Timer1->isActive());
    Form.AddressEdit->setValue(120);
    Form.close();
    EXPECT_FALSE(Form.Timer1->isActive());
    Form.show();
    EXPECT_TRUE(Form.Timer1->isActive());
    EXPECT_EQ(Form.AddressEdit->value(), 120); // the chosen address survives
    Form.hide();
    EXPECT_FALSE(Form.Timer1->isActive());
}

} // namespace
