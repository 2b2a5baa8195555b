/*
 * A top-level window with a read-only four-column table of category, name, value and comments,
 * filled from the global Statistics list. Build rewrites every row from the list, and showEvent
 * calls it only for shows the program itself requests. The table therefore holds the counters as
 * they were when the window was opened.
 */
#include "Tarnivo/uStatisticsForm.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Tarnivo/uStatistics.h"

TStatisticsForm *StatisticsForm = nullptr;

TStatisticsForm::TStatisticsForm(QWidget *Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName(QStringLiteral("StatisticsForm"));
    setWindowTitle(QStringLiteral("StatisticsForm"));
    resize(711, 457);

    StatisticsGrid = new QTableWidget(0, 4, this);
    StatisticsGrid->setObjectName(QStringLiteral("StatisticsGrid"));
    StatisticsGrid->setHorizontalHeaderLabels({QStringLiteral("Категория"), QStringLiteral("Параметр"),
                                               QStringLiteral("Значение"), QStringLiteral("Примечания")});
    StatisticsGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const int Widths[] = {160, 292, 70, 94};
    for (int Column = 0; Column < 4; ++Column)
        StatisticsGrid->setColumnWidth(Column, Widths[Column]);
    StatisticsGrid->verticalHeader()->setMinimumWidth(32);
    StatisticsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The grid keeps its design margins and grows with the window.
    auto *Layout = new QVBoxLayout(this);
    // The right and bottom margins are what the design size leaves around a 682 x 424 grid: 711 -
    // 16 - 682 = 13 and 457 - 16 - 424 = 17.
    Layout->setContentsMargins(16, 16, 711 - 16 - 682, 457 - 16 - 424);
    Layout->addWidget(StatisticsGrid);
}

void TStatisticsForm::Build()
{
    const std::vector<TProperty> &Data = Statistics.Data;
    // Removes the old items; setRowCount then fits the rows to the list, so a shorter list leaves
    // no stale rows.
    StatisticsGrid->clearContents();
    StatisticsGrid->setRowCount(int(Data.size()));
    QStringList Numbers;
    for (int Row = 0; Row < int(Data.size()); ++Row) {
        const TProperty &P = Data[Row];
        Numbers << QString::number(Row + 1);
        // A category outside 1..4 is shown as its number.
        const bool KnownCategory = P.Category >= 1 && P.Category < int(CatNames.size());
        const QString Texts[] = {KnownCategory ? CatNames[P.Category] : QString::number(P.Category), P.Name,
                                 QString::number(P.Value), P.Comments};
        for (int Column = 0; Column < 4; ++Column)
            StatisticsGrid->setItem(Row, Column, new QTableWidgetItem(Texts[Column]));
    }
    StatisticsGrid->setVerticalHeaderLabels(Numbers);
}

void TStatisticsForm::showEvent(QShowEvent *Event)
{
    // Spontaneous shows come from the window system, such as restoring a minimised window, and do
    // not rebuild the table.
    if (!Event->spontaneous())
        Build();
    QWidget::showEvent(Event);
}
