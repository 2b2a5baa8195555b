#pragma once
// The about window: the product's name and version, the development period
// with the build date, two site links, a rotating box of sayings and the
// button that checks for updates. Created once at start-up (its creation
// seeds the process-wide random generator), shown without blocking; closing
// it only hides it. Sizes are pixels of a 120 dots-per-inch design.

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The build's date and time, "YYYY/MM/DD hh:nn:ss", fixed when the program
// is built (each executable carries its own).
extern const char CurrentVersionDate[];

// The sayings of the "Мудрые мысли" box.
inline constexpr qint32 WordsCount = 34;
[[nodiscard]] const QString &Words(qint32 Index);

// A label that reports a click of the left mouse button.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *Parent = nullptr);
    ~TAboutForm() override;

    // Controls ---------------------------------------------------------------
    QWidget *Panel1 = nullptr;
    QWidget *GreetingsPanel = nullptr;
    QWidget *BottomPanel = nullptr;
    QLineEdit *ProgramNameBox = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *DatesLabel = nullptr;
    TClickLabel *SiteLabel1 = nullptr;
    TClickLabel *SiteLabel2 = nullptr;
    QLabel *Label4 = nullptr;
    QPlainTextEdit *WordsMemo = nullptr;
    TClickLabel *LeftArrowImage = nullptr;
    TClickLabel *RightArrowImage = nullptr;
    QPlainTextEdit *GreetingsMemo = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *CheckForUpdatesBtn = nullptr;

    // The sayings' rotation ----------------------------------------------------
    QList<qint32> ShowCounters; // how often each saying has been shown since creation
    QList<qint32> History;      // sayings shown since the window was last shown, in order
    qint32 HistoryPointer = -1; // position in History of the saying on screen

    // Runs before the updater is started (it will end the program): false
    // keeps the program running without starting it. The program body asks
    // the main window's unsaved-program question here.
    std::function<bool()> BeforeHandOver;

    // Moves to the next saying: forward through the history after going
    // back, else a new one among the least shown.
    void ShowNext();
    void NextBtnClick();
    void PrevBtnClick();
    void SiteLabel1Click(TClickLabel *Label);
    void BitBtn1Click();
    void CheckForUpdatesBtnClick();

    // Shows the window modally; "Ok" whatever it returns.
    [[nodiscard]] QString Execute();

protected:
    void showEvent(QShowEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormShow();
    void WordsMemoResize();
    void PlaceControls();
    void ShowWord(qint32 Index);
};

extern TAboutForm *AboutForm;
