#pragma once
// The exercise window: a caption with the exercise's running number, up to
// five lines of instructions on the labels panel, and below them the enlarged
// picture of the letters to draw (or of the smiley of the effect exercise),
// or the program text of the first game. Each new exercise arrives through
// Execute (the generators call it through the task presenter) and is
// introduced by a short animation: the letter picture grows, the
// instructions slide in, or the effect plays phase by phase.
//
// The animations run from a timer, never by sleeping: Execute starts the
// presentation and returns; Presenting() is true until it has ended, and
// PresentationFinished is emitted then (also when the window is closed or a
// new exercise arrives during it). Closing the window only hides it.
//
// Sizes are pixels of a 120 dots-per-inch design, font sizes points of that
// design; the window does not scale with the screen's resolution.

#include <QList>
#include <QSize>
#include <QWidget>

#include "Tarnivo/TaskPresenter.h"

class QAction;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QTimer;
class QPushButton;
class TTaskForm;

// The paint box of the letter picture.
class TLetterBox : public QWidget {
    Q_OBJECT
public:
    TLetterBox(TTaskForm *Form, QWidget *Parent);

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    TTaskForm *FForm;
};

class TTaskForm : public QWidget, public TTaskPresenter {
    Q_OBJECT
public:
    explicit TTaskForm(QWidget *Parent = nullptr);
    ~TTaskForm() override;

    // Controls ---------------------------------------------------------------
    QWidget *LabelsPanel = nullptr;
    QLabel *TaskLabel1 = nullptr;
    QLabel *TaskLabel2 = nullptr;
    QLabel *TaskLabel3 = nullptr;
    QLabel *TaskLabel4 = nullptr;
    QLabel *TaskLabel5 = nullptr;
    QPushButton *StartEffectButton = nullptr;
    TLetterBox *LetterBox = nullptr;
    QPlainTextEdit *TaskMemo = nullptr;
    QAction *StartEffectAction = nullptr;
    QAction *CopyAction = nullptr;
    QTimer *AnimationTimer = nullptr;

    // The growing letter box.
    double Scale = 0;
    int GridWidth = 0;
    int GridHeight = 0;

    // TTaskPresenter: shows the current exercise with its animation. "Ok".
    [[nodiscard]] QString Execute() override;

    // True from Execute until the new exercise's animation has ended.
    [[nodiscard]] bool Presenting() const { return FPresenting; }
    // True while any animation runs (the effect started from the button too).
    [[nodiscard]] bool Animating() const { return FAnimation != TAnimation::None; }

    // Fills the texts and the layout for the current exercise type.
    void FormShow();
    // The type FormShow shows: the current one, or once the pass is over the
    // type of the last exercise shown.
    [[nodiscard]] qint32 ShownTaskType() const;
    // Paints the task rasters as a grid of cells.
    void LetterBoxPaint(QPainter &Painter);
    // Plays the effect: the smiley, then each phase, half a second apiece.
    void StartEffectActionExecute();
    // Copies the selected text of TaskMemo to the clipboard.
    void CopyActionExecute();

    void MoveTaskFormToCenter();
    void SetLabelsPanelHeight();
    // Shrinks the label's font from the default size until its text fits in
    // the labels panel (not below 1 point).
    void CorrectTaskLabelWidth(QLabel *Label);
    // The label's font size in points of the design.
    [[nodiscard]] static int LabelFontSize(const QLabel *Label);
    static void SetLabelFontSize(QLabel *Label, int Points);

    // The animations.
    void ShowTaskLetter();
    void ShowTaskDescription();

    // The text routines, one per kind of exercise.
    void ShowLetterInAnyCoordsTask();
    void ShowLetterAtSpecifiedCoordsTask();
    void ShowWordInAnyCoordsTask();
    void ShowWordAtSpecifiedCoordsTask();
    void ShowArithmTask();
    void ShowGame1Task();
    void ShowGame2Task();
    void ShowGame3Task();
    void ShowEffectTask();

signals:
    void PresentationFinished();

protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    enum class TAnimation { None, Letter, Description, Effect };

    void SetLabels(const QString &L1, const QString &L2 = {}, const QString &L3 = {}, const QString &L4 = {},
                   const QString &L5 = {});
    // The common end of most text routines.
    void FinishTaskLayout(bool ShowLetterBox, int Width);
    // The labels panel follows the window's width; the letter box and the
    // memo keep their distances to the four edges.
    void ApplyAnchors();
    void StartAnimation(TAnimation Animation);
    void AnimationStep();
    void LetterStep();
    void DescriptionStep();
    void EffectStep();
    // Ends a running animation at once in its final state.
    void StopAnimation();
    void EndAnimation();

    TAnimation FAnimation = TAnimation::None;
    int FStep = 0;
    double FPanelX = 0, FPanelY = 0;
    bool FPresenting = false;
    qint32 FExecutedTaskType = 0; // the type of the latest Execute
    QSize FAnchorSize; // the window size the anchored controls were last placed for
};

// The one exercise window, nullptr until it is created.
extern TTaskForm *TaskForm;
