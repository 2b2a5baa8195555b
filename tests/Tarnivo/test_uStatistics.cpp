// Command statistics: the counters and the statistics window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>

#include "Tarnivo/uStatistics.h"
#include "Tarnivo/uStatisticsForm.h"

namespace {

class StatisticsTest : public ::testing::Test {
protected:
    // Both hooks clear the global Statistics, which the window test fills and reads; S is the
    // fixture's own instance and starts empty in each test.
    void SetUp() override { Statistics.Clear(); }
    void TearDown() override { Statistics.Clear(); }
    TStatistics S;
};

// Entries are keyed by category and name together, with names compared case-sensitively.
// IncProperty returns the entry's index, so three MOV commands share index 0, lowercase mov gets
// 1, and MOV as a number gets 2.
TEST_F(StatisticsTest, CountsByCategoryAndExactName)
{
    EXPECT_EQ(S.IncProperty(CatCommand, QStringLiteral("MOV")), 0);
    EXPECT_EQ(S.IncProperty(CatCommand, QStringLiteral("MOV")), 0);
    EXPECT_EQ(S.IncProperty(CatCommand, QStringLiteral("MOV")), 0);
    EXPECT_EQ(S.IncProperty(CatCommand, QStringLiteral("mov")), 1);
    EXPECT_EQ(S.IncProperty(CatNumber, QStringLiteral("MOV")), 2);
    ASSERT_EQ(S.Data.size(), 3u);
    EXPECT_EQ(S.PropertyValue(CatCommand, QStringLiteral("MOV")), 3);
    EXPECT_EQ(S.PropertyValue(CatCommand, QStringLiteral("mov")), 1);
    EXPECT_EQ(S.PropertyValue(CatNumber, QStringLiteral("MOV")), 1);
    // A missing entry reads as value 0 and index -1.
    EXPECT_EQ(S.PropertyValue(CatLabel, QStringLiteral("MOV")), 0);
    EXPECT_EQ(S.PropertyIndex(CatLabel, QStringLiteral("MOV")), -1);
    // In a lookup, category 0 matches no entry. CatPropertiesCount differs: there 0 stands for
    // every category.
    EXPECT_EQ(S.PropertyIndex(0, QStringLiteral("MOV")), -1);
    // PropertyValue and PropertyIndex only read and must not add entries for the names they miss.
    EXPECT_EQ(S.Data.size(), 3u); // reading creates nothing
}

TEST_F(StatisticsTest, ValuesAreSixtyFourBit)
{
    // 0x7FFFFFFF is the largest qint32, so one increment must reach 0x80000000 without wrapping.
    S.SetProperty(CatCommand, QStringLiteral("ADD"), 0x7FFFFFFFll);
    S.IncProperty(CatCommand, QStringLiteral("ADD"));
    EXPECT_EQ(S.PropertyValue(CatCommand, QStringLiteral("ADD")), 0x80000000ll);
}

TEST_F(StatisticsTest, SetPropertyKeepsCommentsAndPlace)
{
    S.IncProperty(CatSubroutineCall, QStringLiteral("P1"));
    S.IncProperty(CatCommand, QStringLiteral("CALL"));
    // Comments is written directly here. SetProperty on an existing entry must then overwrite only
    // Value, keep Comments, and return the entry's index 0 rather than append.
    S.Data[0].Comments = QStringLiteral("5");
    EXPECT_EQ(S.SetProperty(CatSubroutineCall, QStringLiteral("P1"), 9), 0);
    EXPECT_EQ(S.Data[0].Value, 9);
    EXPECT_EQ(S.Data[0].Comments, QStringLiteral("5"));
    // After Clear, indexes start again from 0.
    S.Clear();
    EXPECT_TRUE(S.Data.empty());
    EXPECT_EQ(S.IncProperty(CatCommand, QStringLiteral("RET")), 0);
}

TEST_F(StatisticsTest, CategoryQueries)
{
    for (const char *Number : {"0", "7", "12", "7", "0"})
        S.IncProperty(CatNumber, QString::fromLatin1(Number));
    for (const char *Call : {"P1", "P1", "P1", "P2"})
        S.IncProperty(CatSubroutineCall, QString::fromLatin1(Call));
    S.IncProperty(CatCommand, QStringLiteral("0"));
    // Counts are of distinct entries, not of increments: five numbers with two repeats give 3
    // entries.
    EXPECT_EQ(S.CatPropertiesCount(CatNumber), 3);
    EXPECT_EQ(S.CatPropertiesCount(CatSubroutineCall), 2);
    EXPECT_EQ(S.CatPropertiesCount(CatLabel), 0);
    // Category 0 counts all categories: 3 numbers + 2 calls + 1 command = 6.
    EXPECT_EQ(S.CatPropertiesCount(0), 6);
    // The excluded name drops out only within the category asked for, so numbers 7 and 12 remain,
    // giving 2. With category 0, both entries named 0 drop out, the number and the command: 6 - 2
    // = 4.
    EXPECT_EQ(S.CatPropertiesCountExceptOf(CatNumber, QStringLiteral("0")), 2);
    EXPECT_EQ(S.CatPropertiesCountExceptOf(0, QStringLiteral("0")), 4);
}

TEST_F(StatisticsTest, MinSubroutineLength)
{
    // With no subroutine call entries, the minimum stays at the qint32 maximum.
    EXPECT_EQ(S.MinSubroutineLength(), 2147483647);
    const qint32 First = S.IncProperty(CatSubroutineCall, QStringLiteral("P1"));
    const qint32 Second = S.IncProperty(CatSubroutineCall, QStringLiteral("P2"));
    S.IncProperty(CatCommand, QStringLiteral("RET"));
    S.Data[2].Comments = QStringLiteral("1"); // other categories do not count
    // MinSubroutineLength reads each call entry's Comments as a number.
    S.Data[First].Comments = QStringLiteral("5");
    // P2's empty Comments counts as 0, so the minimum drops to 0.
    EXPECT_EQ(S.MinSubroutineLength(), 0); // P2 has not returned yet
    S.Data[Second].Comments = QStringLiteral("3");
    // The minimum of 5 and 3 is 3, and the RET entry's 1 is ignored.
    EXPECT_EQ(S.MinSubroutineLength(), 3);
    S.Data[Second].Comments = QStringLiteral("x");
    // Text that is not a number also counts as 0.
    EXPECT_EQ(S.MinSubroutineLength(), 0);
}

TEST_F(StatisticsTest, WindowShowsASnapshotOnEachShowing)
{
    // The title, the size, the four column titles and the column widths are set by the form's
    // construction.
    TStatisticsForm Form;
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("StatisticsForm"));
    EXPECT_EQ(Form.size(), QSize(711, 457));
    QTableWidget *Grid = Form.StatisticsGrid;
    ASSERT_EQ(Grid->columnCount(), 4);
    const char *Titles[] = {"Категория", "Параметр", "Значение", "Примечания"};
    const int Widths[] = {160, 292, 70, 94};
    for (int Column = 0; Column < 4; ++Column) {
        EXPECT_EQ(Grid->horizontalHeaderItem(Column)->text(), QString::fromUtf8(Titles[Column]));
        EXPECT_EQ(Grid->columnWidth(Column), Widths[Column]);
    }
    // The grid is read-only for the user.
    EXPECT_EQ(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The global Statistics is empty here because SetUp cleared it, so the grid has no rows.
    Form.show();
    EXPECT_EQ(Grid->rowCount(), 0);
    Form.hide();

    // The changes are made while the form is hidden, so the next showing takes them in.
    Statistics.IncProperty(CatCommand, QStringLiteral("MOV"));
    Statistics.IncProperty(CatCommand, QStringLiteral("MOV"));
    const qint32 Call = Statistics.IncProperty(CatSubroutineCall, QStringLiteral("<B>PRINT</B>"));
    Statistics.Data[Call].Comments = QStringLiteral("4");
    Form.show();
    // Two entries give two rows: MOV with value 2, and the call.
    ASSERT_EQ(Grid->rowCount(), 2);
    // Row headers number the rows from 1.
    EXPECT_EQ(Grid->verticalHeaderItem(1)->text(), QStringLiteral("2"));
    EXPECT_EQ(Grid->item(0, 0)->text(), QStringLiteral("команда"));
    EXPECT_EQ(Grid->item(0, 1)->text(), QStringLiteral("MOV"));
    EXPECT_EQ(Grid->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(Grid->item(1, 0)->text(), QStringLiteral("вызов подпрограммы"));
    // The name goes into the cell unchanged, markup included.
    EXPECT_EQ(Grid->item(1, 1)->text(), QStringLiteral("<B>PRINT</B>"));
    // Column 3 shows the entry's Comments.
    EXPECT_EQ(Grid->item(1, 3)->text(), QStringLiteral("4"));

    // While open the table is not refreshed; showing it again rebuilds it.
    Statistics.IncProperty(CatLabel, QStringLiteral("L1"));
    // While the form is shown, the row count stays at 2.
    EXPECT_EQ(Grid->rowCount(), 2);
    Form.hide();
    Form.show();
    // Hiding and showing rebuilds the grid from the current Statistics, and the label becomes a
    // third row.
    EXPECT_EQ(Grid->rowCount(), 3);
    EXPECT_EQ(Grid->item(2, 0)->text(), QStringLiteral("метка"));

    // The grid grows with the window.
    Form.resize(911, 557);
    // Delivers the pending resize so that the grid's geometry is updated before it is read.
    QCoreApplication::processEvents();
    // The grid keeps a 16-pixel left and top margin. It stays 29 pixels narrower and 33 pixels
    // shorter than the window: 911 - 29 = 882 and 557 - 33 = 524.
    EXPECT_EQ(Grid->geometry(), QRect(16, 16, 882, 524));
}

} // namespace
