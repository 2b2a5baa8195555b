/*
 * Tests the error window and the question dialogs: ShowError in modal and modeless modes, the
 * captions and icon of ShowAlert, the buttons, defaults and results of AskYesNo, AskYesNoCancel
 * and AskAction, and the error stack. The code under test blocks in modal loops, so TModalDriver
 * polls for the active modal widget with a timer and acts on it from inside that loop.
 * TErrorWindow makes a fresh TErrorMessage the global ErrorMessage for one test. The tests show
 * that errors raised while the window is shown are added below a dashed separator instead of
 * opening another window. Once the window has closed, it starts with only the new text.
 */
#include "Lib/uerrormessage.h"
#include "tests/support/TempAppDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs Action on the next modal window that appears while the code under
// test waits in it; a window still open after 10 s is closed (the test then
// fails on its expectations instead of hanging).
class TModalDriver {
public:
    // Polling starts at construction and lasts for the driver's whole life. The driver must
    // therefore exist before the blocking call, and it can act on several modal windows in a row.
    explicit TModalDriver(std::function<void(QWidget *)> Action) : FAction(std::move(Action))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
        FClock.start();
    }
    [[nodiscard]] int Handled() const { return FHandled; }

private:
    void Poll()
    {
        // FBusy stops a nested poll from acting while FAction runs, because FAction can start a
        // modal loop of its own that keeps handling timer events.
        QWidget *Modal = QApplication::activeModalWidget();
        if (Modal == nullptr || FBusy)
            return;
        // The 10-second limit counts from construction, not from when the modal window appeared.
        if (FClock.elapsed() > 10000) {
            Modal->close();
            return;
        }
        FBusy = true;
        // FHandled counts the actions taken, so tests can check how many modal windows appeared.
        ++FHandled;
        FAction(Modal);
        FBusy = false;
    }

    std::function<void(QWidget *)> FAction;
    QTimer FTimer;
    QElapsedTimer FClock;
    int FHandled = 0;
    bool FBusy = false;
};

// The push buttons of a dialog in their visual order (left to right).
QList<QPushButton *> ButtonsInOrder(QWidget *Dialog)
{
    QList<QPushButton *> Buttons = Dialog->findChildren<QPushButton *>();
    // Hidden buttons are dropped and the rest are sorted by global x. The list then follows the
    // on-screen order, whatever order the platform lays the buttons out in.
    Buttons.removeIf([](QPushButton *B) { return !B->isVisible(); });
    std::sort(Buttons.begin(), Buttons.end(), [](QPushButton *A, QPushButton *B) {
        return A->mapToGlobal(QPoint()).x() < B->mapToGlobal(QPoint()).x();
    });
    return Buttons;
}

// Returns the first child button whose text matches exactly, or nullptr if there is none.
QPushButton *ButtonCaptioned(QWidget *Dialog, const QString &Caption)
{
    for (QPushButton *B : Dialog->findChildren<QPushButton *>())
        if (B->text() == Caption)
            return B;
    return nullptr;
}

// A window of its own for one test, as ErrorMessage.
struct TErrorWindow {
    TErrorMessage Window;
    // Makes this window the global ErrorMessage, so ShowError and the related calls use it.
    TErrorWindow() { ErrorMessage = &Window; }
};

} // namespace

TEST(ErrorWindow, SecondErrorIsAppendedWhileTheFirstIsShownModally)
{
    TTempAppDir App;
    // Logging is started so the test can check that each error also goes to the log with the
    // !!!Error!!! mark.
    ASSERT_EQ(App.StartLogging(QStringLiteral("[Logging]\nLogLevel=1\n")), QStringLiteral("Ok"));
    TErrorWindow E;
    QStringList Events;
    QString TextWhileOpen;
    {
        // The driver acts inside the first modal loop. The second ShowError asks for modal
        // display, yet it appends its text and returns at once, as the order of Events shows.
        TModalDriver Driver([&](QWidget *Modal) {
            EXPECT_EQ(Modal, &E.Window);
            ShowError(QStringLiteral("second <b>two</b>"), emModal);
            Events.append(QStringLiteral("second returned"));
            TextWhileOpen = E.Window.Memo1->toPlainText();
            E.Window.BitBtn1->click();
        });
        ShowError(QStringLiteral("first"), emModal);
        Events.append(QStringLiteral("first returned"));
    }

    EXPECT_EQ(Events, (QStringList{"second returned", "first returned"}));
    // A dashed separator line joins the two texts, and the markup is shown as literal text.
    EXPECT_EQ(TextWhileOpen, QStringLiteral("first\n-------------\nsecond <b>two</b>"));
    // BitBtn1 closes the window with mrOk, and afterwards OnScreen is false.
    EXPECT_EQ(E.Window.result(), mrOk);
    EXPECT_EQ(E.Window.windowTitle(), QStringLiteral("Ошибка"));
    EXPECT_FALSE(E.Window.OnScreen);
    const QString Log = TTempAppDir::CurrentLogText();
    EXPECT_TRUE(Log.contains(QStringLiteral("!!!Error!!! first"))) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("!!!Error!!! second <b>two</b>"))) << Log.toStdString();

    // Shown again later: only the new text.
    TModalDriver Closer([&](QWidget *) { E.Window.BitBtn1->click(); });
    ShowError(QStringLiteral("third"), emModal);
    EXPECT_EQ(E.Window.Memo1->toPlainText(), QStringLiteral("third"));
}

TEST(ErrorWindow, EnterAndEscCloseTheModalWindow)
{
    struct Case {
        Qt::Key Key;
        int Expected;
    };
    // Return and Enter close the window with mrOk and Escape with mrCancel. A Handled count of 1
    // shows the window was shown modally exactly once.
    for (const Case C : {Case{Qt::Key_Return, mrOk}, Case{Qt::Key_Enter, mrOk}, Case{Qt::Key_Escape, mrCancel}}) {
        TErrorWindow E;
        // Sent to the memo: the window sees the keys before its controls.
        TModalDriver Driver([&](QWidget *) { QTest::keyClick(E.Window.Memo1, C.Key); });
        ShowError(QStringLiteral("text"), emModal);
        EXPECT_EQ(Driver.Handled(), 1);
        EXPECT_EQ(E.Window.result(), C.Expected) << C.Key;
        EXPECT_FALSE(E.Window.isVisible());
    }
}

TEST(ErrorWindow, ModelessWindowAppendsUntilClosed)
{
    TErrorWindow E;
    // emNoModal shows the window and returns. While OnScreen is true, even an emModal error only
    // appends and does not wait.
    ShowError(QStringLiteral("one"), emNoModal);
    EXPECT_TRUE(E.Window.isVisible());
    EXPECT_TRUE(E.Window.OnScreen);
    ShowError(QStringLiteral("two"), emModal); // appended: does not wait
    EXPECT_EQ(E.Window.Memo1->toPlainText(), QStringLiteral("one\n-------------\ntwo"));
    // Closing clears OnScreen and sets Closing. The next ShowError starts the text again and
    // clears Closing.
    E.Window.close();
    EXPECT_FALSE(E.Window.OnScreen);
    EXPECT_TRUE(E.Window.Closing);
    ShowError(QStringLiteral("three"), emNoModal);
    EXPECT_EQ(E.Window.Memo1->toPlainText(), QStringLiteral("three"));
    EXPECT_FALSE(E.Window.Closing);
    E.Window.close();
}

TEST(ErrorWindow, AlertCaptionsAndIcon)
{
    // A green pixmap gives the application an icon with its own cache key. Equal keys then prove
    // the alert window uses the application icon.
    QPixmap Pixmap(16, 16);
    Pixmap.fill(Qt::green);
    const QIcon OldIcon = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(Pixmap));
    struct Case {
        QString Text1, Text2, Caption, Shown;
    };
    // With two texts, the first is the caption and the second is shown. With only one text, that
    // text is shown under a fixed warning caption.
    const Case Cases[] = {
        {QStringLiteral("Внимание"), QStringLiteral("текст"), QStringLiteral("Внимание"), QStringLiteral("текст")},
        {QStringLiteral("только текст"), QString(), QStringLiteral("Предупреждение"), QStringLiteral("только текст")},
    };
    for (const Case &C : Cases) {
        TErrorWindow E;
        QString Caption, Shown;
        qint64 IconKey = 0;
        TModalDriver Driver([&](QWidget *) {
            Caption = E.Window.windowTitle();
            Shown = E.Window.Memo1->toPlainText();
            IconKey = E.Window.windowIcon().cacheKey();
            E.Window.BitBtn1->click();
        });
        ShowAlert(C.Text1, C.Text2);
        EXPECT_EQ(Caption, C.Caption);
        EXPECT_EQ(Shown, C.Shown);
        EXPECT_EQ(IconKey, QApplication::windowIcon().cacheKey());
    }
    QApplication::setWindowIcon(OldIcon);
}

TEST(QuestionDialogs, ButtonsDefaultsAndResults)
{
    const QString Yes = QStringLiteral("Да"), No = QStringLiteral("Нет"), Cancel = QStringLiteral("Отмена");
    const QString Esc = QStringLiteral("<Esc>");
    struct Case {
        const char *Name;
        std::function<int()> Ask;
        QStringList Buttons;
        QString Default;
        QString Press; // a button caption, or Esc
        int Expected;
    };
    const QString Caption = QStringLiteral("Вопрос"), Message = QStringLiteral("Продолжить? <b>x</b>");
    // Each case gives the buttons left to right, the default button, what to press, and the
    // expected result. Esc gives mrNo when there is no Cancel button and mrCancel when there is
    // one. AskAction's true is mapped to mrYes here.
    const Case Cases[] = {
        {"yes/no, default yes", [&] { return AskYesNo(Caption, Message, mtConfirmation, btnYes); }, {Yes, No}, Yes,
         Yes, mrYes},
        {"yes/no, default no, answer yes", [&] { return AskYesNo(Caption, Message, mtWarning, btnNo); }, {Yes, No},
         No, Yes, mrYes},
        {"yes/no, answer no", [&] { return AskYesNo(Caption, Message, mtError, btnYes); }, {Yes, No}, Yes, No, mrNo},
        {"yes/no, Esc", [&] { return AskYesNo(Caption, Message, mtInformation, btnYes); }, {Yes, No}, Yes, Esc, mrNo},
        {"yes/no/cancel, default cancel",
         [&] { return AskYesNoCancel(Caption, Message, mtConfirmation, btnCancel); }, {Yes, No, Cancel}, Cancel,
         Cancel, mrCancel},
        {"yes/no/cancel, Esc", [&] { return AskYesNoCancel(Caption, Message, mtConfirmation, btnNo); },
         {Yes, No, Cancel}, No, Esc, mrCancel},
        {"action", [&] { return AskAction(Caption, Message, QStringLiteral("Удалить")) ? mrYes : mrNo; },
         {QStringLiteral("Удалить"), Cancel}, QStringLiteral("Удалить"), QStringLiteral("Удалить"), mrYes},
        {"action, Esc", [&] { return AskAction(Caption, Message, QStringLiteral("Удалить")) ? mrYes : mrNo; },
         {QStringLiteral("Удалить"), Cancel}, QStringLiteral("Удалить"), Esc, mrNo},
    };
    for (const Case &C : Cases) {
        QStringList Shown;
        QString Default, Title, Text;
        Qt::TextFormat Format = Qt::AutoText;
        TModalDriver Driver([&](QWidget *Modal) {
            auto *Box = qobject_cast<QMessageBox *>(Modal);
            ASSERT_NE(Box, nullptr);
            for (QPushButton *B : ButtonsInOrder(Box))
                Shown.append(B->text());
            // A box without a default button records an empty caption.
            Default = Box->defaultButton() ? Box->defaultButton()->text() : QString();
            Title = Box->windowTitle();
            Text = Box->text();
            Format = Box->textFormat();
            if (C.Press == Esc)
                QTest::keyClick(Box, Qt::Key_Escape);
            else
                ButtonCaptioned(Box, C.Press)->click();
        });
        EXPECT_EQ(C.Ask(), C.Expected) << C.Name;
        EXPECT_EQ(Shown, C.Buttons) << C.Name;
        EXPECT_EQ(Default, C.Default) << C.Name;
        EXPECT_EQ(Title, Caption) << C.Name;
        EXPECT_EQ(Text, Message) << C.Name;
        // Every dialog must show Message as plain text, so the <b> tag appears literally.
        EXPECT_EQ(Format, Qt::PlainText) << C.Name;
    }
}

TEST(QuestionDialogs, UnknownDefaultButtonIsReportedInsteadOfAsking)
{
    TErrorWindow E;
    QList<QWidget *> Seen;
    QString Shown;
    TModalDriver Driver([&](QWidget *Modal) {
        Seen.append(Modal);
        Shown = E.Window.Memo1->toPlainText();
        Modal->close();
    });
    // btnCancel is not a button of a yes/no question, so AskYesNo returns mrNone instead of
    // asking. Seen shows that the only modal window that appeared was the error window.
    EXPECT_EQ(AskYesNo(QStringLiteral("c"), QStringLiteral("m"), mtConfirmation, btnCancel), mrNone);
    EXPECT_EQ(Seen, QList<QWidget *>{&E.Window});
    EXPECT_EQ(Shown, QStringLiteral("Неизвестная кнопка"));
}

TEST(ErrorStack, NewestFirstAndEmptiedWhenShown)
{
    // The stack is global, so it is cleared first. PushError returns the entry it stored, and the
    // newest entry comes first, with each entry ending in a newline.
    ClearErrorsStack();
    EXPECT_EQ(PushError(QStringLiteral("ProcA"), QStringLiteral("first")), QStringLiteral("Error!!!: ProcA: first"));
    EXPECT_EQ(PushError(QStringLiteral("ProcB"), QStringLiteral("second")), QStringLiteral("Error!!!: ProcB: second"));
    const QString Expected = QStringLiteral("Error!!!: ProcB: second\nError!!!: ProcA: first\n");
    EXPECT_EQ(ErrorsStackAsString(), Expected);
    EXPECT_EQ(ErrorsStackAsString(), Expected) << "reading changed the stack";

    TErrorWindow E;
    QString Shown;
    TModalDriver Driver([&](QWidget *) {
        Shown = E.Window.Memo1->toPlainText();
        E.Window.BitBtn1->click();
    });
    // ShowErrorsStack shows the whole stack in the error window and then empties the stack. With
    // an empty stack it opens no window, so Handled stays at 1.
    ShowErrorsStack();
    EXPECT_EQ(Shown, Expected);
    EXPECT_EQ(ErrorsStackAsString(), QString());
    ShowErrorsStack(); // empty: shows nothing
    EXPECT_EQ(Driver.Handled(), 1);
}
