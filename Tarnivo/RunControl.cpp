/*
 * Drives a program's run line by line through a TRunMachine and reports to a TRunView. TRunControl
 * keeps the run state in FState and moves between a timed run, where each program-timer tick
 * executes one line, a full-speed run in slices that alternate single lines with growing RunLines
 * batches, single steps, and delays that stop whichever driver is running until the wake timer
 * fires. At full speed, pause, stop and reset only set a request flag; ApplyFastRequests handles
 * it after the next line, or at once during a delay. TInterpreterMachine adapts the process-wide
 * registers and the interpreter to TRunMachine.
 */
#include "Tarnivo/RunControl.h"

#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStatistics.h"

#include <qnamespace.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

const QString InLineText = QStringLiteral(" в строке ");
const QString BreakpointText = QStringLiteral("Точка останова");
const QString RunningText = QStringLiteral("Выполнение...");
const QString SteppingText = QStringLiteral("Выполняется пошагово...");

QString InvalidLineText(qint64 Line)
{
    return QStringLiteral("Неверный номер строки ") + QString::number(Line);
}

// Without a program counter register, the machine reads the counter as 0 and ignores writes to it.
bool ProgramCounterExists()
{
    return ProgramCounterRegisterIndex >= 0 && size_t(ProgramCounterRegisterIndex) < Registers.size();
}

} // namespace

qint32 TimedStepInterval(qint32 Value, qint32 Maximum)
{
    // A maximum of 1 or less would divide by zero, so it gives the shortest interval. Otherwise
    // the slowest value 0 gives MaxProgramDelay + 1 ms and Maximum - 1 gives 1 ms, with a linear
    // change between them.
    if (Maximum <= 1)
        return 1;
    const double Ms = double(Maximum - 1 - Value) * MaxProgramDelay / double(Maximum - 1);
    return std::max<qint32>(1, qint32(std::nearbyint(Ms)) + 1);
}

qint64 TSteadyRunClock::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TRunView::BreakpointLines(std::vector<quint8> &Marks) const
{
    // Marks has one entry more than there are lines, so a 1-based line number indexes it directly.
    // Entry 0 stays 0, and a negative count gives that single entry.
    const qint32 Count = LineCount();
    Marks.assign(std::size_t(std::max(Count, 0)) + 1, 0);
    for (qint32 Line = 1; Line <= Count; ++Line)
        Marks[std::size_t(Line)] = HasBreakpoint(Line) ? 1 : 0;
}

TBatch TRunMachine::RunLines(qint64 MaxLines, const std::vector<quint8> &Marks, qint64 LineCount)
{
    Q_UNUSED(MaxLines);
    Q_UNUSED(Marks);
    Q_UNUSED(LineCount);
    return TBatch();
}

// ---------------------------------------------------------------------------
// The interpreter on the process-wide virtual computer

QString TInterpreterMachine::Prepare()
{
    // Both registers that every line needs must exist before anything is cleared.
    if (!ProgramCounterExists() || StackPointerRegisterIndex < 0 ||
        size_t(StackPointerRegisterIndex) >= Registers.size())
        return QStringLiteral("Не загружено описание процессора");
    ClearMemory();
    ClearRegisters();
    ClearPorts();
    ClearSubroutines();
    Statistics.Clear();
    Registers[ProgramCounterRegisterIndex] = 1;
    FInterpreter.NextLNum = 2;
    return FInterpreter.GetProgLabels();
}

TCommandResult TInterpreterMachine::ExecuteLine(qint64 Line)
{
    // Line numbers are 1-based and the interpreter takes a 0-based index. A number outside the
    // program becomes an error result instead of an index.
    if (Line < 1 || Line > FInterpreter.TheProgram().size()) {
        TCommandResult Result;
        Result.Result = InvalidLineText(Line);
        return Result;
    }
    return FInterpreter.DoCommand(qint32(Line - 1));
}

qint64 TInterpreterMachine::ProgramCounter() const
{
    return ProgramCounterExists() ? qint64(Registers[ProgramCounterRegisterIndex]) : 0;
}

void TInterpreterMachine::SetProgramCounter(qint64 Line)
{
    if (ProgramCounterExists())
        Registers[ProgramCounterRegisterIndex] = quint64(Line);
}

// ---------------------------------------------------------------------------
// Run control

TRunControl::TRunControl(TRunView &View, TRunClock &Clock)
    : FView(View), FClock(Clock), FMachine(std::make_unique<TInterpreterMachine>(*this))
{
}

TRunControl::TRunControl(TRunView &View, TRunClock &Clock, std::unique_ptr<TRunMachine> Machine)
    : FView(View), FClock(Clock), FMachine(std::move(Machine))
{
}

TRunControl::~TRunControl() = default;

bool TRunControl::AtFullSpeed() const
{
    return FView.SpeedValue() >= FView.SpeedMaximum();
}

void TRunControl::SetTimerOn(bool On)
{
    // FTimerOn mirrors the view's timer, so ProgramTimerTimer can tell ticks of a switched-off
    // timer apart.
    FTimerOn = On;
    FView.SetProgramTimerOn(On);
}

QString TRunControl::InitProgram()
{
    FPressedKey = 0;
    return FMachine->Prepare();
}

void TRunControl::ShowMsg(const QString &Text)
{
    FErrorInMsg = false;
    FView.SetMessage(Text, false);
}

void TRunControl::ShowError(const QString &Text)
{
    FErrorInMsg = true;
    FView.SetMessage(Text, true);
}

void TRunControl::ClearMsg()
{
    FView.SetMessage(QString(), FErrorInMsg);
}

void TRunControl::RestoreActionsOnProgramStop()
{
    FRunActive = false;
    FView.SetEditorLocked(false);
    FView.ShowStopOnStartStop(false);
    FView.RestoreRunActions();
}

qint64 TRunControl::CurrentLineToColour() const
{
    // There is a line to mark only while running, stepping, stopped at a breakpoint or paused; in
    // any other state the result is 0.
    switch (FState) {
    case psRunning:
    case psStep:
    case psBreakpoint:
    case psPaused:
        return FMachine->ProgramCounter();
    default:
        return 0;
    }
}

// One line and the move to the next -----------------------------------------

TRunControl::TLineEnd TRunControl::ExecuteCurrentLine(bool FromFastLoop, quint32 &DelayMs)
{
    DelayMs = 0;
    const qint64 Line = FMachine->ProgramCounter();
    TCommandResult Result;
    // Any exception becomes an error result. A message that is empty or reads as Ok is replaced,
    // so a failure never passes for success.
    try {
        Result = FMachine->ExecuteLine(Line);
    } catch (const std::exception &Error) {
        Result = TCommandResult();
        Result.Result = QString::fromUtf8(Error.what());
        if (IsOk(Result.Result) || Result.Result.isEmpty())
            Result.Result = QStringLiteral("Непредвиденная ошибка");
    } catch (...) {
        Result = TCommandResult();
        Result.Result = QStringLiteral("Непредвиденная ошибка");
    }
    return FinishLine(Result, FromFastLoop, DelayMs);
}

TRunControl::TLineEnd TRunControl::FinishLine(const TCommandResult &Result, bool FromFastLoop, quint32 &DelayMs)
{
    DelayMs = 0;
    // The order matters: a failure stops the run before the halt check, and the next line is asked
    // for only after a line that neither failed nor halted.
    if (!Result.IsOk()) {
        StopOnError(Result.Result, FromFastLoop);
        return TLineEnd::RunEnded;
    }
    if (Result.Outcome == TLineOutcome::Halt) {
        // HLT ends the run; the program counter stays on its line.
        SetTimerOn(false);
        FState = psFinished;
        RestoreActionsOnProgramStop();
        if (FromFastLoop)
            FinishFastRun();
        else
            FView.CheckTaskComplete();
        return TLineEnd::RunEnded;
    }
    const qint64 Next = FMachine->NextLine();
    // A next line below 1 stops the run. The counter has not moved yet, so the message names the
    // line that was executed.
    if (Next < 1) {
        StopOnError(InvalidLineText(Next), FromFastLoop);
        return TLineEnd::RunEnded;
    }
    // The counter is set before the end check, so a run that ends past the last line leaves the
    // counter there.
    FMachine->SetProgramCounter(Next);
    if (Next > FView.LineCount()) {
        if (FromFastLoop)
            FinishFastRun();
        else
            FinishTimedRun();
        return TLineEnd::RunEnded;
    }
    // A delay is only passed on when the run continues; the caller does the waiting.
    if (Result.Outcome == TLineOutcome::Delay)
        DelayMs = Result.DelayMs;
    return TLineEnd::Continue;
}

void TRunControl::StopOnError(const QString &Message, bool FromFastLoop)
{
    if (FromFastLoop)
        EndFastLoop();
    SetTimerOn(false);
    FState = psError;
    // The counter still names the failing line, as in "<message> в строке 12".
    ShowError(Message + InLineText + QString::number(quint64(FMachine->ProgramCounter())));
    RestoreActionsOnProgramStop();
    FView.RepaintWindow();
}

void TRunControl::FinishTimedRun()
{
    SetTimerOn(false);
    FState = psFinished;
    RestoreActionsOnProgramStop();
    FView.CheckTaskComplete();
}

// Timed run and single steps ------------------------------------------------

void TRunControl::StopAtBreakpoint(bool FromFastLoop)
{
    // At full speed the window is not scrolled per line, so it is scrolled to the stopping line
    // here; a timed tick has already scrolled.
    if (FromFastLoop) {
        EndFastLoop();
        FView.ScrollToRow(FMachine->ProgramCounter());
    } else {
        SetTimerOn(false);
    }
    FState = psBreakpoint;
    FView.SetPauseEnabled(false);
    RestoreActionsOnProgramStop();
    ShowMsg(BreakpointText);
}

void TRunControl::ProgramTimerTimer()
{
    // Single steps call this directly with no timer running. Otherwise a tick that arrives after
    // the timer was switched off, or during a delay, does nothing.
    if (FState != psStep && (!FTimerOn || FWaiting))
        return; // a tick that outlived its run
    const qint64 Line = FMachine->ProgramCounter();
    if (Line > FView.LineCount()) {
        FinishTimedRun();
        return;
    }
    FView.ScrollToRow(Line);
    // Steps ignore marks. In psBreakpoint the run was resumed from this very mark, so the line
    // runs once and the state becomes running; any other marked line stops the run before it
    // executes.
    if (FState != psStep && Line >= 1 && FView.HasBreakpoint(qint32(Line))) {
        if (FState == psBreakpoint) {
            FState = psRunning; // the mark is passed once
        } else {
            StopAtBreakpoint(false);
            return;
        }
    }
    quint32 DelayMs = 0;
    if (ExecuteCurrentLine(false, DelayMs) == TLineEnd::RunEnded)
        return;
    // When stepping, a delay is dropped and the next step can follow at once.
    if (DelayMs > 0 && FState != psStep)
        BeginWait(DelayMs, false);
}

void TRunControl::StepActionExecute()
{
    if (FRunActive)
        return; // no single steps while a run is running
    // Stepping goes on from a step or a breakpoint. From any other state, paused included, the
    // program is prepared anew.
    if (FState != psStep && FState != psBreakpoint) {
        const QString Result = InitProgram();
        if (!IsOk(Result)) {
            ShowError(Result);
            return;
        }
    }
    FState = psStep;
    ShowMsg(SteppingText);
    ProgramTimerTimer();
    FView.ScrollAfterStep(FMachine->ProgramCounter());
}

// Full speed ------------------------------------------------------------------

void TRunControl::FastRun()
{
    FFastLoopActive = true;
    RunFastSlice();
}

void TRunControl::FastSliceTimer()
{
    if (!FFastLoopActive) {
        FView.SetSliceTimerOn(false);
        return;
    }
    if (FState != psRunningFast && FState != psBreakpoint) {
        // Whatever changed the state also ended the run; make sure of it.
        EndFastLoop();
        if (FRunActive)
            RestoreActionsOnProgramStop();
        return;
    }
    RunFastSlice();
}

void TRunControl::RunFastSlice()
{
    // A slice runs until FastSliceMs have passed on the clock, then yields to the event loop
    // through the slice timer.
    const qint64 SliceEnd = FClock.NowMs() + FastSliceMs;
    const qint32 Lines = FView.LineCount();
    FView.BreakpointLines(FMarks); // marks change only between slices
    // The batch size doubles after each round, 1, 2, 4 and so on up to MaxFastBatchLines, so the
    // clock is read less often as the slice goes on.
    qint64 Batch = 1;
    for (;;) {
        // A line through the whole path: it passes or stops at a mark and
        // applies the requests made since the last slice.
        if (!FastStep())
            return;
        if (FClock.NowMs() >= SliceEnd)
            break;
        // Then lines back to back, until a line that run control must see,
        // a marked line or the end of the batch. Requests cannot arrive
        // during a slice: only the event loop delivers them.
        const TBatch B = FMachine->RunLines(Batch, FMarks, Lines);
        // A batch that ends on a line hands over that line's result, which FinishLine applies like
        // any other: the end of the run, a delay or the move to the next line.
        if (B.End == TBatchEnd::Line) {
            quint32 DelayMs = 0;
            if (FinishLine(B.Last, true, DelayMs) == TLineEnd::RunEnded)
                return;
            if (DelayMs > 0) {
                BeginWait(DelayMs, true);
                return;
            }
        }
        if (FClock.NowMs() >= SliceEnd)
            break;
        Batch = std::min(Batch * 2, MaxFastBatchLines);
    }
    FView.SetSliceTimerOn(true); // the event loop runs, then the next slice
}

bool TRunControl::FastStep()
{
    // Returns false whenever the slice must stop: at a breakpoint, at the end of the run, after an
    // applied request or for a delay.
    const qint64 Line = FMachine->ProgramCounter();
    if (Line >= 1 && Line <= FView.LineCount() && FView.HasBreakpoint(qint32(Line))) {
        if (FState == psBreakpoint) {
            FState = psRunningFast; // the mark is passed once
            FView.RepaintEditor();
        } else {
            StopAtBreakpoint(true);
            return false;
        }
    }
    quint32 DelayMs = 0;
    if (ExecuteCurrentLine(true, DelayMs) == TLineEnd::RunEnded)
        return false;
    // Requests are applied after the line has run and the counter has moved, so a pause leaves the
    // counter on the line that follows.
    if (ApplyFastRequests())
        return false;
    if (DelayMs > 0) {
        BeginWait(DelayMs, true);
        return false;
    }
    return true;
}

void TRunControl::EndFastLoop()
{
    FFastLoopActive = false;
    FView.SetSliceTimerOn(false);
}

void TRunControl::FinishFastRun()
{
    EndFastLoop();
    FState = psFinished;
    FView.ShowContinueOnPause(false);
    FView.SetPauseEnabled(false);
    RestoreActionsOnProgramStop();
    FView.CheckTaskComplete();
}

bool TRunControl::ApplyFastRequests()
{
    // When several requests are pending, pause wins over stop and stop over reset. The flags stay
    // set here and are cleared when the next run starts.
    if (FPausePressed) {
        EndFastLoop();
        ShowMsg(ProgramStateNames[psPaused]);
        RestoreActionsOnProgramStop();
        FView.ShowContinueOnPause(true);
        FState = psPaused;
        FView.ScrollToRow(FMachine->ProgramCounter());
        return true;
    }
    if (FStopPressed) {
        EndFastLoop();
        ShowMsg(ProgramStateNames[psStopped]);
        RestoreActionsOnProgramStop();
        FState = psStopped;
        FView.SetPauseEnabled(false);
        FView.RepaintWindow();
        return true;
    }
    if (FResetPressed) {
        EndFastLoop();
        // Reset prepares the program again; if that fails, the run ends in the error state instead
        // of psNone.
        const QString Result = InitProgram();
        if (!IsOk(Result)) {
            ShowError(Result);
            RestoreActionsOnProgramStop();
            FState = psError;
            return true;
        }
        ClearMsg();
        RestoreActionsOnProgramStop();
        FState = psNone;
        FView.ShowContinueOnPause(false);
        FView.SetPauseEnabled(false);
        FView.RepaintWindow();
        return true;
    }
    return false;
}

// Delays ----------------------------------------------------------------------

void TRunControl::BeginWait(qint64 Ms, bool FromFastLoop)
{
    // The deadline is absolute, so a wake timer that fires early is simply re-armed for the rest.
    // Only the running driver is stopped and the state stays, so WakeTimer knows which driver to
    // resume.
    FWaiting = true;
    FWaitFromFastLoop = FromFastLoop;
    FWaitDeadline = FClock.NowMs() + Ms;
    if (FromFastLoop)
        EndFastLoop();
    else
        SetTimerOn(false);
    FView.StartWakeTimer(Ms);
}

void TRunControl::CancelWait()
{
    if (!FWaiting)
        return;
    FWaiting = false;
    FView.StopWakeTimer();
}

void TRunControl::WakeTimer()
{
    if (!FWaiting)
        return;
    const qint64 Left = FWaitDeadline - FClock.NowMs();
    if (Left > 0) {
        FView.StartWakeTimer(Left);
        return;
    }
    FWaiting = false;
    // The state decides which driver resumes; paused, stopped or any other state leaves the run
    // idle. FWaitFromFastLoop matters only at a breakpoint, where the state itself does not tell
    // the speed.
    switch (FState) {
    case psRunningFast:
        FastRun();
        break;
    case psRunning:
        SetTimerOn(true);
        break;
    case psBreakpoint: // a run resumed at a breakpoint that has not yet passed a mark
        if (FWaitFromFastLoop)
            FastRun();
        else
            SetTimerOn(true);
        break;
    default:
        break;
    }
}

void TRunControl::ApplyRequestsDuringWait()
{
    if (!FWaiting)
        return; // the loop applies the request after its next line
    CancelWait();
    (void)ApplyFastRequests();
}

// The actions -----------------------------------------------------------------

void TRunControl::StartActionExecute()
{
    if (FRunActive || FState == psRunning || FState == psRunningFast)
        return;
    // From paused or a breakpoint the run goes on where it stopped; from the other ended states
    // the program is prepared anew.
    if (FState == psNone || FState == psError || FState == psStopped || FState == psFinished) {
        const QString Result = InitProgram();
        if (!IsOk(Result)) {
            ShowError(Result);
            return;
        }
    }
    FView.DisableRunActions();
    FView.ShowContinueOnPause(false);
    FView.SetPauseEnabled(true);
    FView.SetEditorLocked(true);
    // Requests left over from the last run are dropped here.
    FPausePressed = false;
    FStopPressed = false;
    FResetPressed = false;
    FRunActive = true;
    FView.ShowStopOnStartStop(true);
    ShowMsg(RunningText);
    FView.RepaintWindow();

    if (FMachine->ProgramCounter() > FView.LineCount()) {
        // Nothing to run (an empty program): finished at once, no exercise check.
        FState = psFinished;
        FView.ShowContinueOnPause(false);
        FView.SetPauseEnabled(false);
        RestoreActionsOnProgramStop();
        ShowMsg(ProgramStateNames[psFinished]);
        return;
    }
    if (FState == psBreakpoint) {
        // The state stays: the first line passes the mark it stopped at.
        if (AtFullSpeed())
            FastRun();
        else
            SetTimerOn(true);
        return;
    }
    if (AtFullSpeed()) {
        FState = psRunningFast;
        FView.RepaintEditor();
        FastRun();
    } else {
        FState = psRunning;
        SetTimerOn(true);
    }
}

bool TRunControl::RequestAtFullSpeed(bool &Request)
{
    // The flag is always set. At full speed it is left for the loop, or applied now if a delay
    // holds the run; otherwise every driver is stopped and the caller changes the state itself.
    Request = true;
    if (FState == psRunningFast) {
        ApplyRequestsDuringWait();
        return true;
    }
    CancelWait();
    EndFastLoop();
    SetTimerOn(false);
    return false;
}

void TRunControl::PauseActionExecute()
{
    // Continue is shown before the request, so it appears even when the loop applies the pause
    // later.
    FView.ShowContinueOnPause(true);
    if (RequestAtFullSpeed(FPausePressed))
        return;
    FState = psPaused;
    RestoreActionsOnProgramStop();
    ShowMsg(ProgramStateNames[psPaused]);
}

void TRunControl::ContinueActionExecute()
{
    FView.ShowContinueOnPause(false);
    StartActionExecute();
}

void TRunControl::StopActionExecute()
{
    if (RequestAtFullSpeed(FStopPressed))
        return;
    FView.ShowContinueOnPause(false);
    FView.SetPauseEnabled(false);
    RestoreActionsOnProgramStop();
    FState = psStopped;
    ShowMsg(ProgramStateNames[psStopped]);
}

void TRunControl::ResetActionExecute()
{
    // If preparation fails outside a run, only the error is shown and the state stays as it was.
    if (RequestAtFullSpeed(FResetPressed))
        return;
    const QString Result = InitProgram();
    if (!IsOk(Result)) {
        ShowError(Result);
        if (FRunActive) {
            // Never leave a run without its timer and with the editor locked.
            RestoreActionsOnProgramStop();
            FState = psError;
        }
        return;
    }
    RestoreActionsOnProgramStop();
    FState = psNone;
    FView.ShowContinueOnPause(false);
    FView.SetPauseEnabled(false);
    ClearMsg();
    FView.RepaintWindow();
}

void TRunControl::SpeedBar2ChangeValue()
{
    SpeedChanged(FView.SpeedValue(), FView.SpeedMaximum());
}

void TRunControl::SpeedChanged(qint32 Value, qint32 Maximum)
{
    // The maximum value means full speed. A timed run switches to the fast loop, and a fast run
    // goes back to the timer at the new interval. During a delay only the state changes, and
    // WakeTimer later starts the matching driver. In other states only the interval is stored for
    // later.
    const bool Full = Value >= Maximum;
    if (FState == psRunning) {
        if (Full) {
            SetTimerOn(false);
            FState = psRunningFast;
            FView.RepaintEditor();
            if (!FWaiting)
                FastRun();
        } else {
            FView.SetProgramTimerInterval(TimedStepInterval(Value, Maximum));
        }
    } else if (FState == psRunningFast) {
        if (!Full) {
            EndFastLoop();
            FView.SetProgramTimerInterval(TimedStepInterval(Value, Maximum));
            FState = psRunning;
            if (!FWaiting)
                SetTimerOn(true);
        }
    } else {
        FView.SetProgramTimerInterval(TimedStepInterval(Value, Maximum));
    }
    FView.RepaintEditor();
}

// Editing ---------------------------------------------------------------------

void TRunControl::ProgramEditorChange()
{
    FState = psNone;
}

void TRunControl::ProgramEditorKeyDown(int QtKey)
{
    // F7 keeps the state and the counter. Any other key drops the run's position (counter 0, next
    // line -1), and an error message stays shown.
    if (QtKey == Qt::Key_F7)
        return;
    FState = psNone;
    FMachine->SetProgramCounter(0);
    FMachine->SetNextLine(-1);
    FView.RepaintEditor();
    if (!FErrorInMsg)
        ClearMsg();
}

void TRunControl::ResetForEditing()
{
    FState = psNone;
}

void TRunControl::ResetForNewProgram()
{
    FMachine->SetProgramCounter(0);
    FMachine->SetNextLine(-1);
    FState = psNone;
    ClearMsg();
}

void TRunControl::WindowClosing()
{
    // Every driver is switched off so no tick, slice or wake runs once the window closes, and the
    // stop request is set.
    FStopPressed = true;
    CancelWait();
    EndFastLoop();
    SetTimerOn(false);
}
