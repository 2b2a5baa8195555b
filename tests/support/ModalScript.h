#pragma once
// Acts on the modal windows that the code under test opens, one action per
// showing, in the order they come up (a window that shows again, or comes up
// again after another one, counts again). An action must not block: it
// clicks through QTimer::singleShot(0, ...) when the click opens a window of
// its own.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class TModalScript : public QObject {
public:
    using TAction = std::function<void(QWidget *)>;
    explicit TModalScript(std::vector<TAction> Actions) : FActions(std::move(Actions))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            QWidget *Modal = QApplication::activeModalWidget();
            if (Modal == nullptr || Modal == FLast || Done())
                return;
            if (FLast)
                FLast->removeEventFilter(this);
            FLast = Modal;
            Modal->installEventFilter(this);
            FActions[FNext++](Modal);
        });
        FTimer.start();
    }
    ~TModalScript() override
    {
        if (FLast)
            FLast->removeEventFilter(this);
    }
    [[nodiscard]] bool Done() const { return FNext >= FActions.size(); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Watched == FLast && Event->type() == QEvent::Hide)
            FLast = nullptr; // its next showing counts again
        return false;
    }

private:
    std::vector<TAction> FActions;
    size_t FNext = 0;
    QPointer<QWidget> FLast;
    QTimer FTimer;
};
