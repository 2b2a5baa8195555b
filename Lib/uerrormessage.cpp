/*
 * Displays errors and alerts in one shared window, created on demand and deleted when the
 * application quits. While it is on screen, further messages are added below a separator instead
 * of opening a second window. Questions use a platform message box whose buttons map back to
 * TModalResult values, and the choice of default button is checked first. A separate error stack
 * gathers entries under the shared critical section, for later reading, display or clearing,
 * newest first.
 */
#include "Lib/uerrormessage.h"

#include "Lib/uCriticalSection.h"
#include "Lib/uLogFiles.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <map>

// Set by the first TErrorMessage constructed and cleared by its destructor.
TErrorMessage *ErrorMessage = nullptr;

namespace {

const QString LineBreak = QStringLiteral("\n");
const QString Separator = QStringLiteral("-------------");

// Design geometry of the window and its controls.
constexpr int ClientWidth = 320;
constexpr int ClientHeight = 241;
constexpr int MemoLeft = 11, MemoTop = 13, MemoWidth = 298, MemoHeight = 167;
constexpr int ButtonLeft = 122, ButtonTop = 193, ButtonWidth = 75, ButtonHeight = 30;

// Kept oldest first; read and changed only under TMainLock.
QStringList ErrorsStack;

// Every entry, newest first, each followed by a line break. Under the main lock.
QString StackText()
{
    // Entries A then B give "B\nA\n".
    QString Text;
    for (qsizetype I = ErrorsStack.size() - 1; I >= 0; --I)
        Text += ErrorsStack[I] + LineBreak;
    return Text;
}

// The main lock with its bookkeeping, for the error stack.
class TMainLock {
public:
    // Takes the lock before recording the entry, and Release undoes both in the reverse order.
    explicit TMainLock(const QString &Caller) : FCaller(Caller)
    {
        CriticalSection->lock();
        uCriticalSection::EnterCriticalSection(FCaller, 0);
    }
    ~TMainLock() { Release(); }
    TMainLock(const TMainLock &) = delete;
    TMainLock &operator=(const TMainLock &) = delete;
    void Release()
    {
        // FHeld makes Release safe to call early; the destructor then does nothing more.
        if (FHeld) {
            FHeld = false;
            uCriticalSection::LeaveCriticalSection(FCaller, 0);
            CriticalSection->unlock();
        }
    }

private:
    QString FCaller;
    bool FHeld = true;
};

// The error window, created on first use when the program has not made one.
TErrorMessage *Window()
{
    if (ErrorMessage == nullptr) {
        // The constructor stores the new window in ErrorMessage, which is what is returned below.
        auto *Created = new TErrorMessage();
        // The window is deleted from the event loop once the application starts quitting.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, Created, &QObject::deleteLater);
    }
    return ErrorMessage;
}

QMessageBox::Icon IconOf(TMsgDlgType MsgType)
{
    switch (MsgType) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    // mtCustom and any other value get no icon.
    return QMessageBox::NoIcon;
}

struct TButton {
    TModalResult Result;
    QString Caption;
};

// The platform's question dialog: plain text, the buttons in the given
// order, the button with the result Default as the default button; Esc
// presses the "Отмена" button, or "Нет" when there is none. The result of the
// button pressed (mrCancel when the dialog closed without one).
TModalResult Ask(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                 const QList<TButton> &Buttons, TModalResult Default)
{
    QMessageBox Box(IconOf(MsgType), Caption, Message, QMessageBox::NoButton);
    Box.setTextFormat(Qt::PlainText);
    std::map<QAbstractButton *, TModalResult> Results;
    QPushButton *EscapeButton = nullptr;
    for (const TButton &B : Buttons) {
        // One role for all: the platform's button order would reorder roles.
        QPushButton *Button = Box.addButton(B.Caption, QMessageBox::ActionRole);
        Results[Button] = B.Result;
        if (B.Result == Default)
            Box.setDefaultButton(Button);
        // Cancel always becomes the Esc button, replacing a No seen before it; No is used only
        // while none has been chosen.
        if (B.Result == mrCancel || (B.Result == mrNo && EscapeButton == nullptr))
            EscapeButton = Button;
    }
    Box.setEscapeButton(EscapeButton);
    Box.exec();
    const auto Found = Results.find(Box.clickedButton());
    // Closing the box without a button leaves clickedButton null, not in the map, hence mrCancel.
    return Found == Results.end() ? mrCancel : Found->second;
}

const TButton YesButton{mrYes, QStringLiteral("Да")};
const TButton NoButton{mrNo, QStringLiteral("Нет")};
const TButton CancelButton{mrCancel, QStringLiteral("Отмена")};

TModalResult ResultOf(TDefaultButton Button)
{
    switch (Button) {
    case btnYes: return mrYes;
    case btnNo: return mrNo;
    case btnCancel: return mrCancel;
    }
    // Any other value gives mrNone, which matches no button in AskWith.
    return mrNone;
}

TModalResult AskWith(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                     const QList<TButton> &Buttons, TDefaultButton DefaultButton)
{
    // Before asking, checks that the requested default is one of the buttons; if it is not, the
    // user sees an error instead and the result is mrNone.
    const TModalResult Default = ResultOf(DefaultButton);
    for (const TButton &B : Buttons)
        if (B.Result == Default)
            return Ask(Caption, Message, MsgType, Buttons, Default);
    ShowError(QStringLiteral("Неизвестная кнопка"), emModal);
    return mrNone;
}

} // namespace

TErrorMessage::TErrorMessage(QWidget *Parent) : QDialog(Parent)
{
    // Only the first instance becomes the shared window; later ones stay unregistered.
    if (ErrorMessage == nullptr)
        ErrorMessage = this;
    setWindowTitle(QStringLiteral("Ошибка"));
    resize(ClientWidth, ClientHeight);

    ImageList1.append(style()->standardIcon(QStyle::SP_MessageBoxCritical));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setPlainText(QStringLiteral("Сообщение об ошибке"));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QCoreApplication::translate("QPlatformTheme", "OK"), this);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrOk); });

    // Key preview: the window sees Esc and Enter before its controls.
    Memo1->installEventFilter(this);
    BitBtn1->installEventFilter(this);
}

TErrorMessage::~TErrorMessage()
{
    if (ErrorMessage == this)
        ErrorMessage = nullptr;
}

void TErrorMessage::Display(const QString &s, TModal Modal)
{
    // A window already on screen keeps its modality and position; the new text is only appended
    // after a separator.
    if (OnScreen) {
        Memo1->setPlainText(Memo1->toPlainText() + LineBreak + Separator + LineBreak + s);
        return;
    }
    Memo1->setPlainText(s);
    IsModal = Modal == emModal;
    if (IsModal) {
        // Blocks until the window is closed; hideEvent then clears OnScreen.
        exec();
    } else {
        show();
        raise();
        activateWindow();
    }
}

// Enter and Esc routed through the dialog's own handling also end exec() with these results.
void TErrorMessage::accept() { done(mrOk); }

void TErrorMessage::reject() { done(mrCancel); }

void TErrorMessage::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    OnScreen = true;
    Closing = false;
}

void TErrorMessage::hideEvent(QHideEvent *Event)
{
    QDialog::hideEvent(Event);
    // Only a real hide ends the on-screen state, so messages keep being appended while the window
    // is minimised.
    if (!Event->spontaneous()) { // not a minimisation by the window system
        Closing = true;
        OnScreen = false;
    }
}

void TErrorMessage::changeEvent(QEvent *Event)
{
    QDialog::changeEvent(Event);
    // A modeless error window stays in front of the application until it is
    // closed, but never above a modal window opened after it.
    if (Event->type() == QEvent::ActivationChange && !isActiveWindow() && !IsModal && !Closing && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !Closing && QApplication::activeModalWidget() == nullptr) {
                raise();
                activateWindow();
            }
        });
}

// Esc gives mrCancel and Enter gives mrOk in a modal window; a modeless one just closes. Any other
// key is left to the caller.
bool TErrorMessage::HandleKey(QKeyEvent *Event)
{
    switch (Event->key()) {
    case Qt::Key_Escape:
        if (IsModal)
            done(mrCancel);
        else
            close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (IsModal)
            done(mrOk);
        else
            close();
        return true;
    default:
        return false;
    }
}

void TErrorMessage::keyPressEvent(QKeyEvent *Event)
{
    if (!HandleKey(Event))
        QDialog::keyPressEvent(Event);
}

// Catches Esc and Enter in the memo and the button before those controls act on them.
bool TErrorMessage::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(Event)))
        return true;
    return QDialog::eventFilter(Watched, Event);
}

void TErrorMessage::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    // The memo is anchored to all four sides, the button to left and bottom.
    Memo1->setGeometry(MemoLeft, MemoTop, qMax(0, width() - (ClientWidth - MemoWidth)),
                       qMax(0, height() - (ClientHeight - MemoHeight)));
    BitBtn1->setGeometry(ButtonLeft, height() - (ClientHeight - ButtonTop), ButtonWidth, ButtonHeight);
}

void ShowError(const QString &ErrorText, TModal Modal)
{
    // Logged before the window opens, so the text is recorded even while a modal window blocks.
    WriteToLog(1, QStringLiteral("!!!Error!!! ") + ErrorText);
    TErrorMessage *W = Window();
    W->setWindowTitle(QStringLiteral("Ошибка"));
    // value(0) gives an empty icon when the list is empty.
    W->setWindowIcon(W->ImageList1.value(0));
    W->Display(ErrorText, Modal);
}

void ShowAlert(const QString &Text1, const QString &Text2)
{
    // The title and icon are set again on every call because the window is shared with ShowError.
    TErrorMessage *W = Window();
    W->setWindowIcon(QApplication::windowIcon());
    // With two texts the first is the title and the second the message; otherwise the single text
    // gets a generic title. Both forms are modal.
    if (!Text2.isEmpty()) {
        W->setWindowTitle(Text1);
        W->Display(Text2, emModal);
    } else {
        W->setWindowTitle(QStringLiteral("Предупреждение"));
        W->Display(Text1, emModal);
    }
}

TModalResult AskYesNo(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                      TDefaultButton DefaultButton)
{
    return AskWith(Caption, Message, MsgType, {YesButton, NoButton}, DefaultButton);
}

TModalResult AskYesNoCancel(const QString &Caption, const QString &Message, TMsgDlgType MsgType,
                            TDefaultButton DefaultButton)
{
    return AskWith(Caption, Message, MsgType, {YesButton, NoButton, CancelButton}, DefaultButton);
}

bool AskAction(const QString &Caption, const QString &Message, const QString &Action)
{
    const TButton ActionButton{mrYes, Action};
    // The action button returns mrYes and is the default; Cancel or closing the box gives false.
    return Ask(Caption, Message, mtWarning, {ActionButton, CancelButton}, mrYes) == mrYes;
}

QString PushError(const QString &ProcName, const QString &ErrText)
{
    TMainLock Lock(QStringLiteral("PushError"));
    // The entry is returned so the caller can use the same text elsewhere.
    const QString Entry = QStringLiteral("Error!!!: ") + ProcName + QStringLiteral(": ") + ErrText;
    ErrorsStack.append(Entry);
    return Entry;
}

QString ErrorsStackAsString()
{
    TMainLock Lock(QStringLiteral("ErrorsStackAsString"));
    return StackText();
}

void ShowErrorsStack()
{
    TMainLock Lock(QStringLiteral("ShowErrorsStack"));
    if (ErrorsStack.isEmpty())
        return;
    const QString Text = StackText();
    ErrorsStack.clear();
    // Released before the modal window opens, so other users of the stack are not held up while it
    // stays on screen.
    Lock.Release();
    ShowError(Text, emModal);
}

void ClearErrorsStack()
{
    TMainLock Lock(QStringLiteral("ClearErrorsStack"));
    ErrorsStack.clear();
}
