#pragma once
// Acting on the modal windows (questions, message boxes, file dialogs) that
// the code under test opens and waits in.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Acts on the next modal window (a question or a file dialog) that the code
// under test opens and waits in.
class TNextModal {
public:
    explicit TNextModal(std::function<void(QWidget *)> Action) : FAction(std::move(Action))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget *Modal = QApplication::activeModalWidget();
            if (!Modal || Done)
                return;
            Done = true;
            FAction(Modal);
        });
        FTimer.start();
    }
    bool Done = false;

private:
    std::function<void(QWidget *)> FAction;
    QTimer FTimer;
};

inline void ClickButton(QWidget *Dialog, const QString &Caption)
{
    for (QPushButton *Button : Dialog->findChildren<QPushButton *>())
        if (Button->text() == Caption) {
            Button->click();
            return;
        }
    ADD_FAILURE() << "no button " << Caption.toStdString();
    Dialog->close();
}

} // namespace
