#pragma once
// The one shared error window of a program, the question dialogs, and a
// small error stack that collects texts for a later combined display.
// Every text is shown as plain text.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

class QPlainTextEdit;
class QPushButton;

enum TModal : qint32 {
    emModal = 0,   // show and wait until the window is closed
    emNoModal = 1, // show and return at once
};

enum TDefaultButton : qint32 {
    btnYes = 0,
    btnNo = 1,
    btnCancel = 2,
};

// Kind of a question dialog; selects its icon.
enum TMsgDlgType : qint32 {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4,
};

// Modal results of windows and dialogs.
using TModalResult = qint32;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// The error window. A message that arrives while the window is on screen is
// appended to the text already shown instead of opening a second window.
// The first object created becomes ErrorMessage.
class TErrorMessage : public QDialog {
    Q_OBJECT
public:
    explicit TErrorMessage(QWidget *Parent = nullptr);
    ~TErrorMessage() override;

    // Shows s, or appends it to the text on screen (then returns at once,
    // whatever Modal says).
    void Display(const QString &s, TModal Modal);

    QPushButton *BitBtn1 = nullptr;
    QList<QIcon> ImageList1; // image 0: the icon shown for errors
    QPlainTextEdit *Memo1 = nullptr;

    bool OnScreen = false; // the window is shown
    bool Closing = false;  // the window has been closed (cleared when it is shown again)
    bool IsModal = false;  // the current showing is modal

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Esc and Enter close the window (key preview: also when a control has
    // the focus); true when Event was one of them.
    bool HandleKey(QKeyEvent *Event);
};

extern TErrorMessage *ErrorMessage;

// Logs "!!!Error!!! " + ErrorText at level 1 and shows it under the caption
// "Ошибка" with the error icon.
void ShowError(const QString &ErrorText, TModal Modal);
// Always modal, not logged: Text2 under the caption Text1, or Text1 under
// "Предупреждение" when Text2 is empty; the application's icon.
void ShowAlert(const QString &Text1, const QString &Text2);

// Questions: the modal result of the answer (mrYes, mrNo, mrCancel). A
// default button outside the dialog's buttons shows "Неизвестная кнопка" in
// the error window instead, and the result is mrNone.
[[nodiscard]] TModalResult AskYesNo(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                                    TDefaultButton DefaultButton);
[[nodiscard]] TModalResult AskYesNoCancel(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                                          TDefaultButton DefaultButton);
// A warning with the buttons Action (default) and "Отмена": true for Action.
[[nodiscard]] bool AskAction(const QString &Caption, const QString &Message, const QString &Action);

// The error stack (any thread; guarded by the main lock).
QString PushError(const QString &ProcName, const QString &ErrText);
[[nodiscard]] QString ErrorsStackAsString();
void ShowErrorsStack();
void ClearErrorsStack();
