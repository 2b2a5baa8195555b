#pragma once
#include <QMainWindow>

// The emulator's main window (a shell for now).
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
};
