#pragma once
// The statistics window: a table of the counters of the last run, built
// afresh each time the window is shown (not refreshed while it stays open).

#include <QWidget>

class QTableWidget;

class TStatisticsForm : public QWidget {
    Q_OBJECT
public:
    explicit TStatisticsForm(QWidget *Parent = nullptr);

    // Fills the table from Statistics: one row per counter, in list order.
    void Build();

    QTableWidget *StatisticsGrid = nullptr;

protected:
    void showEvent(QShowEvent *Event) override;
};

extern TStatisticsForm *StatisticsForm; // created by the program body
