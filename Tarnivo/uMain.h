#pragma once
// The emulator's main window: the program editor on the left, the painted
// virtual computer (monitor and register panel) with the message line on the
// right, the tool bar with the run buttons and the speed slider, the menus
// and actions. Runs are controlled by TRunControl, for which this window is
// the view. Sizes are pixels of a 120 dots-per-inch design; the window does
// not scale with the screen's resolution.
//
// Start-up: the first showing prepares the program state; right after it
// (once, whether or not the platform sends an activation) the start-up
// sequence reads the settings, loads the processor description and the font
// and enables the actions. Closing asks about an unsaved program.
//
// The window's side of the exercises (the first exercise, the check after a
// run, the announcement, the next exercise, the all-done box, the test-mode
// skip) is in uMainTaskDriving.cpp; the rest of the window is in uMain.cpp.

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>

#include <memory>

#include "Tarnivo/RunControl.h"
#include "Tarnivo/ScreenPainter.h"

class QAction;
class QFileDialog;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QSlider;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QsciScintilla;
class TMainForm;

// The paint box of the monitor and the register panel.
class TScreenBox : public QWidget {
    Q_OBJECT
public:
    explicit TScreenBox(TMainForm *Form, QWidget *Parent);

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    TMainForm *FForm;
};

class TMainForm : public QMainWindow, public TRunView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Controls ---------------------------------------------------------------
    QToolBar *ToolBar1 = nullptr;
    QToolButton *StartStopButton = nullptr; // shows StartAction or StopAction
    QToolButton *PauseButton = nullptr;     // shows PauseAction or ContinueAction
    QSlider *SpeedBar = nullptr;            // never visible
    QSlider *SpeedBar2 = nullptr;           // the speed: 0..9, 9 is full speed
    QWidget *Panel1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel2 = nullptr;
    QsciScintilla *ProgramEditor = nullptr;
    TScreenBox *ScreenBox = nullptr;
    QPlainTextEdit *MsgMemo = nullptr;
    QMenu *ProgramPopupMenu = nullptr;
    QFileDialog *OpenDialog1 = nullptr;
    QFileDialog *SaveDialog1 = nullptr;
    QTimer *ProgramTimer = nullptr;
    QTimer *FastRunTimer = nullptr; // zero interval: the next slice of a full-speed run
    QTimer *DelayTimer = nullptr;   // single shot: the end of a delay
    QTimer *ScreenTimer = nullptr;

    // Actions, in the order of ActionList1 -------------------------------------
    QAction *NewProgramAction = nullptr;
    QAction *LoadProgramAction = nullptr;
    QAction *SaveProgramAction = nullptr;
    QAction *StartAction = nullptr;
    QAction *StopAction = nullptr;
    QAction *StepAction = nullptr;
    QAction *ShowTaskAction = nullptr;
    QAction *AboutAction = nullptr;
    QAction *ExitAction = nullptr;
    QAction *ShowProgramAction = nullptr;
    QAction *UndoAction = nullptr;
    QAction *StatisticsAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *PasteAction = nullptr;
    QAction *NextTaskAction = nullptr;
    QAction *PrintScreenAction = nullptr;
    QAction *ExportFontAction = nullptr;
    QAction *VewMemoryAction = nullptr;
    QAction *HelpAction = nullptr;
    QAction *ResetAction = nullptr;
    QAction *PauseAction = nullptr;
    QAction *ContinueAction = nullptr;
    QList<QAction *> ActionList1;
    QList<bool> ActionsState; // saved Enabled states, parallel to ActionList1

    QTimer *FirstTaskTimer = nullptr; // single shot: the first exercise, 1 s after start-up
    QTimer *AnnounceTimer = nullptr;  // single shot: the next exercise, 1.5 s after a solved one is announced

    // State --------------------------------------------------------------------
    bool ProgramChanged = false; // the text changed since the last New, Load or Save
    bool FirstFormActivation = true; // until the start-up sequence has run
    std::unique_ptr<TRunControl> Run;

    // Saving and restoring the actions' Enabled states.
    void DisableActions();
    void RestoreActions();
    void DisableAction(QAction *Action);
    void RestoreAction(QAction *Action);

    // The message line (green messages, red errors).
    void ShowMsg(const QString &Text) { Run->ShowMsg(Text); }
    void ShowError(const QString &Text) { Run->ShowError(Text); }
    void ClearMsg() { Run->ClearMsg(); }

    // Breakpoints (lines from 1).
    void ToggleBallMark(int Line);
    [[nodiscard]] bool FindMarkAtLine(int Line) const;

    // The unsaved-program question before New, Load and closing: false when
    // the pupil cancelled, true to go on (after saving when asked to).
    [[nodiscard]] bool AskToSaveProgram();
    // Replaces the editor's text with the lines of a program file; "Ok" or why not.
    [[nodiscard]] QString LoadProgramFile(const QString &FileName);
    // Writes the editor's lines to a program file; "Ok" or why not.
    [[nodiscard]] QString SaveProgramFile(const QString &FileName) const;

    // The caption: "Tarnivo", with " (Test Mode)" in test mode.
    void UpdateCaption();

    // Start-up and shut-down.
    void FormShow();
    void FormActivate();
    // The start-up sequence: "Ok", or the text of the step that failed (a
    // failure has been shown; the window closes unless only the font failed).
    QString WMStartProgram();
    // Loads the screen font from the program's folder: "Ok" or why not.
    [[nodiscard]] QString LoadFont();
    // The first exercise is due.
    void FirstTaskTimerTimer();
    // The announcement of a solved exercise is over: the next one follows.
    void AnnounceTimerTimer();
    // True from the announcement of a solved exercise (or a request for the
    // next one) until the new exercise's presentation has ended.
    [[nodiscard]] bool TaskChanging() const { return FTaskChanging; }

    // Paints the monitor and the register panel from the machine state.
    void ScreenBoxPaint(QPainter &Painter);
    // The screen's state as the painter needs it.
    [[nodiscard]] static TScreenState CurrentScreenState();
    // Repaints the screen and raises the refresh bit of port 3DAh.
    void ScreenTimerTimer();

    // Action handlers.
    void NewProgramActionExecute();
    void LoadProgramActionExecute();
    // True when the program was written to a file.
    bool SaveProgramActionExecute();
    void UndoActionExecute();
    void CopyActionExecute();
    void PasteActionExecute();
    void HelpActionExecute();
    void AboutActionExecute();
    void StatisticsActionExecute();
    void VewMemoryActionExecute();
    void PrintScreenActionExecute();
    void ShowTaskActionExecute();
    void NextTaskActionExecute();
    void ShowProgramActionExecute();
    void ExportFontActionExecute();
    void ExitActionExecute();

    // TRunView -------------------------------------------------------------------
    [[nodiscard]] qint32 LineCount() const override;
    [[nodiscard]] QStringList ProgramLines() const override;
    [[nodiscard]] bool HasBreakpoint(qint32 Line) const override { return FindMarkAtLine(Line); }
    void BreakpointLines(std::vector<quint8> &Marks) const override;
    void SetEditorLocked(bool Locked) override;
    void ScrollToRow(qint64 Line) override;
    void ScrollAfterStep(qint64 Line) override;
    void RepaintEditor() override;
    void RepaintWindow() override;
    void SetMessage(const QString &Text, bool IsError) override;
    void ShowStopOnStartStop(bool ShowStop) override;
    void ShowContinueOnPause(bool ShowContinue) override;
    void SetPauseEnabled(bool Enabled) override;
    void DisableRunActions() override;
    void RestoreRunActions() override;
    [[nodiscard]] qint32 SpeedValue() const override;
    [[nodiscard]] qint32 SpeedMaximum() const override;
    void SetProgramTimerInterval(qint32 Ms) override;
    void SetProgramTimerOn(bool On) override;
    void SetSliceTimerOn(bool On) override;
    void StartWakeTimer(qint64 Ms) override;
    void StopWakeTimer() override;
    // A program finished: checks the exercise; a solved one is announced and
    // followed by the next.
    void CheckTaskComplete() override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    // Asks about an unsaved program, then stops a run and logs the close.
    void closeEvent(QCloseEvent *Event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateEditor();
    void CreatePanels();
    void CreateTimers();
    void PlacePanel2Controls();
    void ShowCurrentLine();
    void ProgramEditorChange();
    void ProgramEditorGutterClick(int Line);
    [[nodiscard]] bool ProgramEditorMouseWheel(int Delta, Qt::KeyboardModifiers Modifiers);
    void SetEditorFontSize(qreal Points);
    [[nodiscard]] QString ExportLetter(int N) const;
    // Moves to the next exercise; the actions stay disabled until its
    // presentation has ended (Announced: they were disabled by the announcement).
    void RunNextTask(bool Announced);
    // The exercise's presentation has ended: the change of exercise ends.
    void TaskPresentationFinished();
    void EndTaskChange();
    void HandleNextTaskResult(const QString &Result);

    TSteadyRunClock FClock;
    QElapsedTimer FScreenRefreshedTime; // when the screen timer's last repaint ended
    bool FRunActionsDisabled = false;
    bool FShown = false;
    int FCurrentLineMarked = 0;        // editor line carrying the current-line colour, 0 none
    qreal FEditorFontPoints = 12;
    bool FTaskChanging = false;       // see TaskChanging()
    bool FTaskActionsDisabled = false; // DisableActions ran for the change of exercise
    QString FNextTaskResult;          // handled when the change of exercise ends
};

// The one main window, nullptr until it is created.
extern TMainForm *MainForm;

// Shows a window of the program modelessly, in front.
void ShowModeless(QWidget *Window);
