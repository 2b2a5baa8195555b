#pragma once
// Run control: runs the pupil's program on the virtual computer one line per
// tick of the program timer, at full speed, or step by step; stops before
// lines with a breakpoint mark; pauses, continues, stops and resets; shows the
// run's messages; hands the window's actions back when a run ends; records
// the key held down in the window for the keyboard query.
//
// GUI-free. What it needs of the window (editor, message line, buttons,
// actions, timers) is TRunView; time comes from a TRunClock; the interpreter
// is reached through a TRunMachine. Tests drive it with fakes of all three.
//
// Full speed runs in slices: each slice executes lines for about
// FastSliceMs milliseconds and then asks the view for another slice from a
// zero-interval timer, so the event loop runs between slices. Requests
// (pause, stop, reset, a speed change, closing) take effect after a whole
// line. A delay asked for by a line (INT 21) suspends the run until its
// deadline while events keep flowing; pause, stop and reset end the wait.
// In step mode a delay does not hold the next step.
//
// User-interface thread only.

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

#include "Tarnivo/Interpreter.h"

// The run state.
enum TProgramState : qint32 {
    psNone = 0,        // no run prepared, or the program was edited
    psRunning = 1,     // timed run: one line per tick of the program timer
    psRunningFast = 2, // full-speed run
    psStep = 3,        // single-step mode
    psError = 4,       // the run stopped at a line that failed
    psBreakpoint = 5,  // stopped before a line with a breakpoint mark
    psPaused = 6,      // paused by the user
    psStopped = 7,     // stopped by the user
    psFinished = 8,    // the program ended (HLT or past its last line)
};

// Status texts of the states.
inline const std::array<QString, 9> ProgramStateNames{
    QString(),
    QStringLiteral("Выполнение..."),
    QStringLiteral("Выполнение..."),
    QStringLiteral("Пошаговое выполнения"),
    QStringLiteral("Ошибка"),
    QStringLiteral("Точка останова"),
    QStringLiteral("Пауза"),
    QStringLiteral("Остановлено"),
    QStringLiteral("Ok"),
};

// The longest delay between two timed steps, in milliseconds.
inline constexpr qint32 MaxProgramDelay = 1000;
// The program timer's interval until the speed control is first moved.
inline constexpr qint32 InitialProgramTimerInterval = 500;
// How long one slice of a full-speed run executes lines. Timers due during a
// slice may wait for the next one as well, so this is half the longest wait
// the window and its timers may see.
inline constexpr qint64 FastSliceMs = 5;
// Within a slice the clock is read after the first line, then after batches
// of lines that double up to this many, so that a slice ends close to its
// time whatever its lines cost.
inline constexpr qint64 MaxFastBatchLines = 4096;

// Milliseconds between two timed steps for speed Value of 0..Maximum:
// 1001 at 0 down to 1 at Maximum - 1 (Maximum itself means full speed and
// gives 1 as well).
[[nodiscard]] qint32 TimedStepInterval(qint32 Value, qint32 Maximum);

// A monotonic clock in milliseconds.
class TRunClock {
public:
    virtual ~TRunClock() = default;
    [[nodiscard]] virtual qint64 NowMs() const = 0;
};

// The process's monotonic clock.
class TSteadyRunClock final : public TRunClock {
public:
    [[nodiscard]] qint64 NowMs() const override;
};

// What run control needs of the main window.
class TRunView {
public:
    virtual ~TRunView() = default;

    // The program editor. Lines are counted from 1; an empty editor has none.
    [[nodiscard]] virtual qint32 LineCount() const = 0;
    [[nodiscard]] virtual QStringList ProgramLines() const = 0;
    [[nodiscard]] virtual bool HasBreakpoint(qint32 Line) const = 0;
    // Marks[Line] != 0 for every line 1..LineCount() with a breakpoint mark
    // (Marks gets LineCount() + 1 entries). By default asks HasBreakpoint
    // line by line.
    virtual void BreakpointLines(std::vector<quint8> &Marks) const;
    // Read-only and disabled during a run, writable and enabled otherwise.
    virtual void SetEditorLocked(bool Locked) = 0;
    // Keeps Line visible (scrolling by a few lines' margin) and repaints.
    virtual void ScrollToRow(qint64 Line) = 0;
    // After a single step: keeps Line clear of the editor's bottom and repaints.
    virtual void ScrollAfterStep(qint64 Line) = 0;
    virtual void RepaintEditor() = 0;
    virtual void RepaintWindow() = 0;

    // The message line: green text, or red for an error.
    virtual void SetMessage(const QString &Text, bool IsError) = 0;

    // The start/stop button shows Stop (true) or Start; the pause button
    // shows Continue (true) or Pause; Pause's availability.
    virtual void ShowStopOnStartStop(bool ShowStop) = 0;
    virtual void ShowContinueOnPause(bool ShowContinue) = 0;
    virtual void SetPauseEnabled(bool Enabled) = 0;
    // Saves and disables, or restores, the actions a run must not reach:
    // New, Load, Save, Step and Undo.
    virtual void DisableRunActions() = 0;
    virtual void RestoreRunActions() = 0;

    // The speed control.
    [[nodiscard]] virtual qint32 SpeedValue() const = 0;
    [[nodiscard]] virtual qint32 SpeedMaximum() const = 0;

    // Timers. The program timer's ticks call TRunControl::ProgramTimerTimer,
    // the slice timer's (zero interval) TRunControl::FastSliceTimer, the
    // single-shot wake timer's TRunControl::WakeTimer.
    virtual void SetProgramTimerInterval(qint32 Ms) = 0;
    virtual void SetProgramTimerOn(bool On) = 0;
    virtual void SetSliceTimerOn(bool On) = 0;
    virtual void StartWakeTimer(qint64 Ms) = 0;
    virtual void StopWakeTimer() = 0;

    // A program has finished (HLT or past its last line): the exercise check.
    virtual void CheckTaskComplete() = 0;
};

// What run control needs of the interpreter and the virtual computer.
class TRunMachine {
public:
    virtual ~TRunMachine() = default;
    // Clears memory, registers, ports, subroutine records and statistics,
    // sets the program counter to 1 and the next line to 2, and collects the
    // labels: "Ok" or the label error.
    [[nodiscard]] virtual QString Prepare() = 0;
    // Executes program line Line (1 <= Line <= the prepared line count).
    [[nodiscard]] virtual TCommandResult ExecuteLine(qint64 Line) = 0;
    // The line the executed line chose to run next.
    [[nodiscard]] virtual qint64 NextLine() const = 0;
    virtual void SetNextLine(qint64 Line) = 0;
    [[nodiscard]] virtual qint64 ProgramCounter() const = 0;
    virtual void SetProgramCounter(qint64 Line) = 0;
    // The number of lines Prepare collected.
    [[nodiscard]] virtual qint64 PreparedLineCount() const = 0;
    // Runs up to MaxLines lines from the program counter without handing
    // each back (see TInterpreter::RunLines). By default runs none, so that
    // run control executes every line itself.
    [[nodiscard]] virtual TBatch RunLines(qint64 MaxLines, const std::vector<quint8> &Marks, qint64 LineCount);
};

// The interpreter on the process-wide virtual computer.
class TInterpreterMachine final : public TRunMachine {
public:
    explicit TInterpreterMachine(TInterpreterHost &Host) : FInterpreter(Host) {}
    [[nodiscard]] QString Prepare() override;
    [[nodiscard]] TCommandResult ExecuteLine(qint64 Line) override;
    [[nodiscard]] qint64 NextLine() const override { return FInterpreter.NextLNum; }
    void SetNextLine(qint64 Line) override { FInterpreter.NextLNum = Line; }
    [[nodiscard]] qint64 ProgramCounter() const override;
    void SetProgramCounter(qint64 Line) override;
    [[nodiscard]] qint64 PreparedLineCount() const override { return FInterpreter.TheProgram().size(); }
    [[nodiscard]] TBatch RunLines(qint64 MaxLines, const std::vector<quint8> &Marks, qint64 LineCount) override
    {
        return FInterpreter.RunLines(MaxLines, Marks, LineCount);
    }
    [[nodiscard]] TInterpreter &Interpreter() { return FInterpreter; }

private:
    TInterpreter FInterpreter;
};

class TRunControl final : public TInterpreterHost {
public:
    // Runs the interpreter on the process-wide virtual computer.
    TRunControl(TRunView &View, TRunClock &Clock);
    // Runs Machine instead (tests).
    TRunControl(TRunView &View, TRunClock &Clock, std::unique_ptr<TRunMachine> Machine);
    ~TRunControl() override;

    TRunControl(const TRunControl &) = delete;
    TRunControl &operator=(const TRunControl &) = delete;

    // The actions.
    void StartActionExecute();
    void StepActionExecute();
    void PauseActionExecute();
    void ContinueActionExecute();
    void StopActionExecute();
    void ResetActionExecute();
    // The speed control moved to View.SpeedValue().
    void SpeedBar2ChangeValue();
    // A speed control moved to Value of 0..Maximum (Maximum: full speed).
    void SpeedChanged(qint32 Value, qint32 Maximum);

    // Timer ticks.
    void ProgramTimerTimer();
    void FastSliceTimer();
    void WakeTimer();

    // Prepares a run: clears the machine and the held-down key, program
    // counter 1, collects the labels. "Ok" or the label error.
    [[nodiscard]] QString InitProgram();

    // The program's text changed: the run state is reset.
    void ProgramEditorChange();
    // A key was pressed in the editor (Qt key code; F7 is ignored).
    void ProgramEditorKeyDown(int QtKey);
    // Undo, New and Load: the run state is reset before they act.
    void ResetForEditing();
    // New and Load: program counter 0 and no next line as well.
    void ResetForNewProgram();
    // The window closes: a run stops after its current line, a wait ends.
    void WindowClosing();

    // The held-down key (classic PC virtual-key code), 0 when none.
    void KeyDown(quint16 VirtualKey) { FPressedKey = VirtualKey; }
    void KeyUp() { FPressedKey = 0; }

    // The message line.
    void ShowMsg(const QString &Text);
    void ShowError(const QString &Text);
    void ClearMsg();
    [[nodiscard]] bool ErrorInMsg() const { return FErrorInMsg; }

    // The editor line coloured as the current one, 0 when none.
    [[nodiscard]] qint64 CurrentLineToColour() const;

    [[nodiscard]] TProgramState ProgramState() const { return FState; }
    // True between Start and the end of that run.
    [[nodiscard]] bool RunActive() const { return FRunActive; }
    // True while a run waits for the end of a delay.
    [[nodiscard]] bool Waiting() const { return FWaiting; }
    [[nodiscard]] qint64 ProgramCounter() const { return FMachine->ProgramCounter(); }
    [[nodiscard]] qint64 NextLNum() const { return FMachine->NextLine(); }
    [[nodiscard]] TRunMachine &Machine() { return *FMachine; }

    // TInterpreterHost
    [[nodiscard]] QStringList ProgramLines() const override { return FView.ProgramLines(); }
    [[nodiscard]] quint16 PressedKey() const override { return FPressedKey; }

private:
    enum class TLineEnd { Continue, RunEnded };

    [[nodiscard]] bool AtFullSpeed() const;
    void SetTimerOn(bool On);
    void RestoreActionsOnProgramStop();
    void FastRun();
    void RunFastSlice();
    void EndFastLoop();
    void FinishFastRun();
    void FinishTimedRun();
    // Executes the program counter's line and moves to the next one. RunEnded
    // when the run ended here (an error, HLT, past the last line); DelayMs is
    // the wait the line asked for.
    [[nodiscard]] TLineEnd ExecuteCurrentLine(bool FromFastLoop, quint32 &DelayMs);
    // What follows a line that ran with Result: the end of the run, or the
    // move to the next line.
    [[nodiscard]] TLineEnd FinishLine(const TCommandResult &Result, bool FromFastLoop, quint32 &DelayMs);
    // One line of a full-speed run through the whole path: the breakpoint
    // test, the line, the requests, a delay. False when the slice must end.
    [[nodiscard]] bool FastStep();
    void StopOnError(const QString &Message, bool FromFastLoop);
    // Stops before the program counter's line, which carries a mark.
    void StopAtBreakpoint(bool FromFastLoop);
    void BeginWait(qint64 Ms, bool FromFastLoop);
    void CancelWait();
    // Pause, Stop and Reset requests of a full-speed run: true when one ended it.
    [[nodiscard]] bool ApplyFastRequests();
    // Pause, Stop and Reset at full speed while a delay is waited for.
    void ApplyRequestsDuringWait();
    // Sets a request. At full speed the loop applies it after its next line
    // (at once during a wait): true. Otherwise every timer and wait ends and
    // the caller acts at once: false.
    [[nodiscard]] bool RequestAtFullSpeed(bool &Request);

    TRunView &FView;
    TRunClock &FClock;
    std::unique_ptr<TRunMachine> FMachine;

    TProgramState FState = psNone;
    bool FResetPressed = false;
    bool FStopPressed = false;
    bool FPausePressed = false;
    bool FErrorInMsg = false;
    quint16 FPressedKey = 0;

    bool FRunActive = false;
    bool FTimerOn = false;
    bool FFastLoopActive = false;
    bool FWaiting = false;
    bool FWaitFromFastLoop = false;
    qint64 FWaitDeadline = 0;
    std::vector<quint8> FMarks; // the breakpoint marks of the current slice, by line
};
