// Run control driven by a fake window and a fake clock, on the real
// interpreter and virtual computer (programs are the fixtures), plus a
// scripted machine for failures the interpreter cannot produce.
#include <gtest/gtest.h>

#include <ostream>

#include <QSet>

#include <functional>
#include <stdexcept>

#include "Tarnivo/RunControl.h"
#include "Tarnivo/uComputer.h"
#include "tests/Tarnivo/ShippedMachine.h"
#include "Tarnivo/uStatistics.h"

namespace {

// Each NowMs reading returns Now and moves it on by Step, so a full-speed slice sees time pass and
// ends; Now is mutable because NowMs is const.
class FakeClock final : public TRunClock {
public:
    // Every reading moves time on by Step milliseconds, so full-speed slices end.
    qint64 NowMs() const override
    {
        const qint64 Result = Now;
        Now += Step;
        return Result;
    }
    mutable qint64 Now = 1000;
    qint64 Step = 1;
};

// Every call from the run control is recorded in a public field that the tests read and change;
// CheckTaskComplete counts its calls and shows the green "Ok" that an exercise check would.
class FakeView final : public TRunView {
public:
    qint32 LineCount() const override { return qint32(Lines.size()); }
    QStringList ProgramLines() const override { return Lines; }
    bool HasBreakpoint(qint32 Line) const override { return Marks.contains(Line); }
    void SetEditorLocked(bool Locked) override { EditorLocked = Locked; }
    void ScrollToRow(qint64 Line) override { LastScrolled = Line; }
    void ScrollAfterStep(qint64 Line) override { LastScrolled = Line; }
    void RepaintEditor() override {}
    void RepaintWindow() override {}
    void SetMessage(const QString &Text, bool IsError) override
    {
        Message = Text;
        MessageIsError = IsError;
    }
    void ShowStopOnStartStop(bool ShowStop) override { StartStopShowsStop = ShowStop; }
    void ShowContinueOnPause(bool ShowContinue) override { PauseShowsContinue = ShowContinue; }
    void SetPauseEnabled(bool Enabled) override { PauseEnabled = Enabled; }
    void DisableRunActions() override { RunActionsEnabled = false; }
    void RestoreRunActions() override { RunActionsEnabled = true; }
    qint32 SpeedValue() const override { return Speed; }
    // A maximum of 9 makes speed 9 full speed and the lower values timed runs.
    qint32 SpeedMaximum() const override { return 9; }
    void SetProgramTimerInterval(qint32 Ms) override { Interval = Ms; }
    void SetProgramTimerOn(bool On) override { TimerOn = On; }
    void SetSliceTimerOn(bool On) override { SliceOn = On; }
    void StartWakeTimer(qint64 Ms) override { WakeIn = Ms; }
    void StopWakeTimer() override { WakeIn = -1; }
    void CheckTaskComplete() override
    {
        ++TaskChecks;
        Message = QStringLiteral("Ok");
        MessageIsError = false;
    }

    QStringList Lines;
    QSet<qint32> Marks;
    bool EditorLocked = false;
    qint64 LastScrolled = 0;
    QString Message;
    bool MessageIsError = false;
    bool StartStopShowsStop = false;
    bool PauseShowsContinue = false;
    bool PauseEnabled = false;
    bool RunActionsEnabled = true;
    qint32 Speed = 4;
    // The interval starts as InitialProgramTimerInterval, not one worked out from Speed, until the
    // speed control is moved.
    qint32 Interval = InitialProgramTimerInterval;
    bool TimerOn = false;
    bool SliceOn = false;
    // -1 means no wake timer is running.
    qint64 WakeIn = -1;
    int TaskChecks = 0;
};

// A program that never ends by itself.
const QString EndlessLoop = QStringLiteral("L1: ADD A, 1\nJP L1");

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpShippedMachine();
        if (HasFatalFailure())
            return;
        Run = std::make_unique<TRunControl>(View, Clock);
    }
    void TearDown() override
    {
        Run.reset();
        ResetProcessorDescription();
    }

    // An empty text gives no lines, where split would give one empty line.
    void SetProgram(const QString &Text) { View.Lines = Text.isEmpty() ? QStringList() : Text.split(u'\n'); }

    static quint64 Reg(const char *Name) { return RegisterValue(Name); }

    // Delivers the ticks of whichever timer is on, as the event loop would,
    // until none is on or Limit ticks were delivered. Returns the tick count.
    int Pump(int Limit = 10000)
    {
        int Ticks = 0;
        for (; Ticks < Limit; ++Ticks) {
            if (View.WakeIn >= 0) {
                Clock.Now += View.WakeIn;
                View.WakeIn = -1;
                Run->WakeTimer();
            } else if (View.SliceOn) {
                Run->FastSliceTimer();
            } else if (View.TimerOn) {
                Run->ProgramTimerTimer();
            } else {
                break;
            }
        }
        return Ticks;
    }

    void ExpectEditorGivenBack()
    {
        EXPECT_FALSE(View.EditorLocked);
        EXPECT_FALSE(View.StartStopShowsStop);
        EXPECT_TRUE(View.RunActionsEnabled);
        EXPECT_FALSE(Run->RunActive());
        EXPECT_FALSE(View.TimerOn);
        EXPECT_FALSE(View.SliceOn);
    }

    FakeView View;
    FakeClock Clock;
    std::unique_ptr<TRunControl> Run;
};

} // namespace

// ---------------------------------------------------------------------------
// Speeds

TEST(RunControlSpeed, TimedIntervalsForEachSliderValue)
{
    // Each step of the slider takes 125 ms off 1001: 1001 - 125 x 8 = 1.
    const qint32 Expected[] = {1001, 876, 751, 626, 501, 376, 251, 126, 1};
    for (qint32 Value = 0; Value <= 8; ++Value)
        EXPECT_EQ(TimedStepInterval(Value, 9), Expected[Value]) << Value;
    EXPECT_EQ(TimedStepInterval(9, 9), 1); // full speed never gives a negative interval
}

TEST_F(RunControlTest, SpeedControlSetsTheIntervalOnlyOnceMoved)
{
    // 500 stays until the control is moved, although speed 4 would give 501.
    EXPECT_EQ(View.Interval, 500);
    View.Speed = 0;
    Run->SpeedBar2ChangeValue();
    EXPECT_EQ(View.Interval, 1001);
    View.Speed = 8;
    Run->SpeedBar2ChangeValue();
    EXPECT_EQ(View.Interval, 1);
}

// ---------------------------------------------------------------------------
// Timed runs and the end of a run

TEST_F(RunControlTest, TimedRunExecutesOneLinePerTickAndFinishesPastTheLastLine)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3"));
    Run->StartActionExecute();
    EXPECT_EQ(Run->ProgramState(), psRunning);
    EXPECT_TRUE(View.TimerOn);
    EXPECT_TRUE(View.EditorLocked);
    EXPECT_TRUE(View.StartStopShowsStop);
    EXPECT_FALSE(View.RunActionsEnabled);
    EXPECT_TRUE(View.PauseEnabled);
    EXPECT_EQ(View.Message, QStringLiteral("Выполнение..."));

    Run->ProgramTimerTimer();
    EXPECT_EQ(Reg("A"), 1u);
    EXPECT_EQ(Reg("B"), 0u);
    EXPECT_EQ(Run->ProgramCounter(), 2);
    EXPECT_EQ(Run->CurrentLineToColour(), 2);

    EXPECT_EQ(Pump(), 2);
    EXPECT_EQ(Reg("C"), 3u);
    EXPECT_EQ(Run->ProgramState(), psFinished);
    EXPECT_EQ(View.TaskChecks, 1);
    EXPECT_EQ(View.Message, QStringLiteral("Ok"));
    EXPECT_EQ(Run->CurrentLineToColour(), 0);
    ExpectEditorGivenBack();
    EXPECT_TRUE(View.PauseEnabled); // a timed run leaves the pause control as it was
}

TEST_F(RunControlTest, HaltEndsTheRunOnItsLineAtEitherSpeed)
{
    for (const qint32 Speed : {4, 9}) {
        SetProgram(QStringLiteral("MOV A, 7\nHLT\nMOV A, 9"));
        View.Speed = Speed;
        View.TaskChecks = 0;
        Run->StartActionExecute();
        Pump();
        EXPECT_EQ(Run->ProgramState(), psFinished) << Speed;
        EXPECT_EQ(Reg("A"), 7u) << Speed;
        EXPECT_EQ(Run->ProgramCounter(), 2) << Speed;
        EXPECT_EQ(View.TaskChecks, 1) << Speed;
        ExpectEditorGivenBack();
        // A full-speed run also disables the pause control.
        EXPECT_EQ(View.PauseEnabled, Speed != 9) << Speed;
    }
}

TEST_F(RunControlTest, EmptyProgramFinishesAtOnceWithoutAnExerciseCheck)
{
    SetProgram(QString());
    Run->StartActionExecute();
    // An empty program finishes inside StartActionExecute, with the pause control off and no
    // exercise check.
    EXPECT_EQ(Run->ProgramState(), psFinished);
    EXPECT_EQ(View.Message, QStringLiteral("Ok"));
    EXPECT_EQ(View.TaskChecks, 0);
    EXPECT_FALSE(View.PauseEnabled);
    ExpectEditorGivenBack();
}

TEST_F(RunControlTest, StartDuringARunChangesNothing)
{
    SetProgram(EndlessLoop);
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    Run->ProgramTimerTimer();
    const quint64 A = Reg("A");
    // Start during a run neither prepares the program again nor stops the timer.
    Run->StartActionExecute();
    EXPECT_EQ(Reg("A"), A); // not prepared again
    EXPECT_EQ(Run->ProgramState(), psRunning);
    EXPECT_TRUE(View.TimerOn);
}

// ---------------------------------------------------------------------------
// Errors

struct RunErrorCase {
    const char *Program;
    qint32 Speed;
    const char *Message;
    // The program counter expected when the error stops the run.
    qint64 Line;
};

// Names the case in test listings.
void PrintTo(const RunErrorCase &C, std::ostream *Out)
{
    *Out << "speed " << C.Speed << ", " << C.Message;
}

class RunControlErrors : public RunControlTest, public ::testing::WithParamInterface<RunErrorCase> {};

TEST_P(RunControlErrors, ErrorStopsTheRunOnItsLineInRed)
{
    // The case is copied so its fields stay valid for the whole test.
    const RunErrorCase Case = GetParam();
    SetProgram(QString::fromUtf8(Case.Program));
    View.Speed = Case.Speed;
    Run->StartActionExecute();
    Pump();
    EXPECT_EQ(Run->ProgramState(), psError);
    EXPECT_EQ(View.Message, QString::fromUtf8(Case.Message));
    EXPECT_TRUE(View.MessageIsError);
    EXPECT_TRUE(Run->ErrorInMsg());
    EXPECT_EQ(Run->ProgramCounter(), Case.Line);
    EXPECT_EQ(View.TaskChecks, 0);
    ExpectEditorGivenBack();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunControlErrors,
    ::testing::Values(
        RunErrorCase{"MOV A, 1\nMOV B, 2\nFOO\nMOV C, 3", 4, "Неизвестная команда FOO в строке 3", 3},
        RunErrorCase{"MOV A, 1\nMOV B, 2\nFOO\nMOV C, 3", 9, "Неизвестная команда FOO в строке 3", 3},
        // A return to line 0 (two zero bytes pushed) ends the run at the RET.
        RunErrorCase{"PUSH A\nPUSH A\nRET", 4, "Неверный номер строки 0 в строке 3", 3},
        RunErrorCase{"PUSH A\nPUSH A\nRET", 9, "Неверный номер строки 0 в строке 3", 3}));

TEST_F(RunControlTest, LabelErrorKeepsTheRunFromStarting)
{
    // Labels differing only in case clash, so preparing fails, the run never starts and the editor
    // stays unlocked.
    SetProgram(QStringLiteral("L1: NOP\nl1: NOP"));
    Run->StartActionExecute();
    EXPECT_EQ(Run->ProgramState(), psNone);
    EXPECT_EQ(View.Message, QStringLiteral("Повторное объявление метки l1 в строке 2"));
    EXPECT_TRUE(View.MessageIsError);
    EXPECT_FALSE(View.TimerOn);
    EXPECT_FALSE(View.EditorLocked);
    EXPECT_TRUE(View.RunActionsEnabled);
}

TEST_F(RunControlTest, RedErrorStaysWhileThePupilTypes)
{
    SetProgram(QStringLiteral("FOO"));
    Run->StartActionExecute();
    Pump();
    ASSERT_TRUE(View.MessageIsError);
    // A key in the editor ends the error state but leaves the red message in place.
    Run->ProgramEditorKeyDown(Qt::Key_A);
    EXPECT_EQ(View.Message, QStringLiteral("Неизвестная команда FOO в строке 1"));
    EXPECT_EQ(Run->ProgramState(), psNone);
}

namespace {

// A machine whose lines run a scripted action.
class ScriptedMachine final : public TRunMachine {
public:
    QString Prepare() override
    {
        Counter = 1;
        Next = 2;
        return Ok;
    }
    TCommandResult ExecuteLine(qint64 Line) override
    {
        // Next is moved on before the script runs, so a throwing line still leaves it advanced.
        Next = Line + 1;
        return Script(Line);
    }
    qint64 NextLine() const override { return Next; }
    void SetNextLine(qint64 Line) override { Next = Line; }
    qint64 ProgramCounter() const override { return Counter; }
    void SetProgramCounter(qint64 Line) override { Counter = Line; }
    // Three prepared lines, matching the three-line program set in the test.
    qint64 PreparedLineCount() const override { return 3; }

    std::function<TCommandResult(qint64)> Script;
    qint64 Counter = 0, Next = -1;
};

} // namespace

TEST_F(RunControlTest, UnexpectedFailureInsideALineEndsTheRunAsAnError)
{
    for (const qint32 Speed : {4, 9}) {
        auto Machine = std::make_unique<ScriptedMachine>();
        Machine->Script = [](qint64 Line) -> TCommandResult {
            if (Line == 2)
                throw std::runtime_error("broken");
            return {};
        };
        // The scripted machine is moved into a new run control, which then owns it.
        Run = std::make_unique<TRunControl>(View, Clock, std::move(Machine));
        SetProgram(QStringLiteral("a\nb\nc"));
        View.Speed = Speed;
        Run->StartActionExecute();
        Pump();
        EXPECT_EQ(Run->ProgramState(), psError) << Speed;
        EXPECT_EQ(View.Message, QStringLiteral("broken в строке 2")) << Speed;
        ExpectEditorGivenBack();
    }
}

// ---------------------------------------------------------------------------
// Breakpoints

TEST_F(RunControlTest, BreakpointStopsBeforeTheLineAndStartPassesItOnce)
{
    for (const qint32 Speed : {4, 9}) {
        // A new run control per speed, so the second round starts without the first round's state.
        Run = std::make_unique<TRunControl>(View, Clock);
        SetProgram(QStringLiteral("MOV A, 1\nADD A, 1\nADD A, 1\nJP 2"));
        View.Marks = {1, 3};
        View.Speed = Speed;
        Run->StartActionExecute();
        Pump();
        EXPECT_EQ(Run->ProgramState(), psBreakpoint) << Speed;
        EXPECT_EQ(Run->ProgramCounter(), 1) << Speed;
        EXPECT_EQ(Reg("A"), 0u) << Speed; // line 1 not executed
        EXPECT_EQ(View.Message, QStringLiteral("Точка останова"));
        EXPECT_FALSE(View.MessageIsError);
        EXPECT_FALSE(View.PauseEnabled);
        EXPECT_EQ(Run->CurrentLineToColour(), 1);
        ExpectEditorGivenBack();

        Run->StartActionExecute(); // passes the mark of line 1, stops at line 3
        Pump();
        EXPECT_EQ(Run->ProgramState(), psBreakpoint) << Speed;
        EXPECT_EQ(Run->ProgramCounter(), 3) << Speed;
        EXPECT_EQ(Reg("A"), 2u) << Speed;

        Run->StartActionExecute(); // line 3, 4 (JP 2), 2, then line 3 again
        Pump();
        EXPECT_EQ(Run->ProgramCounter(), 3) << Speed;
        EXPECT_EQ(Reg("A"), 4u) << Speed;
    }
}

TEST_F(RunControlTest, RemovedMarkLetsTheResumedRunPassTheNextMark)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV A, 2\nMOV A, 3\nMOV A, 4"));
    View.Marks = {2, 3};
    Run->StartActionExecute();
    Pump();
    ASSERT_EQ(Run->ProgramCounter(), 2);
    View.Marks.remove(2);
    Run->StartActionExecute();
    Pump();
    // Still in the breakpoint state at line 2, so the mark of line 3 is passed.
    EXPECT_EQ(Run->ProgramState(), psFinished);
    // A 4 shows that all four lines ran after the resume.
    EXPECT_EQ(Reg("A"), 4u);
}

// ---------------------------------------------------------------------------
// Single steps

TEST_F(RunControlTest, StepPreparesOnceThenExecutesOneLineEach)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2"));
    View.Marks = {1};
    Run->StepActionExecute();
    EXPECT_EQ(Run->ProgramState(), psStep);
    EXPECT_EQ(Reg("A"), 1u); // no breakpoint test in step mode
    EXPECT_EQ(Run->ProgramCounter(), 2);
    EXPECT_EQ(View.Message, QStringLiteral("Выполняется пошагово..."));
    EXPECT_EQ(View.LastScrolled, 2);
    EXPECT_FALSE(View.TimerOn);
    EXPECT_FALSE(View.StartStopShowsStop);

    Run->StepActionExecute();
    EXPECT_EQ(Reg("B"), 2u);
    EXPECT_EQ(Run->ProgramState(), psFinished);
    EXPECT_EQ(View.TaskChecks, 1);

    Run->StepActionExecute(); // a finished run starts again at line 1
    EXPECT_EQ(Reg("B"), 0u);
    EXPECT_EQ(Reg("A"), 1u);
    EXPECT_EQ(Run->ProgramCounter(), 2);
}

TEST_F(RunControlTest, StepAtABreakpointExecutesTheMarkedLine)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3"));
    View.Marks = {2};
    Run->StartActionExecute();
    Pump();
    ASSERT_EQ(Run->ProgramState(), psBreakpoint);
    Run->StepActionExecute();
    EXPECT_EQ(Reg("A"), 1u); // not prepared again
    EXPECT_EQ(Reg("B"), 2u);
    EXPECT_EQ(Run->ProgramCounter(), 3);
    EXPECT_EQ(Run->ProgramState(), psStep);
    Run->StartActionExecute(); // continues from step mode
    Pump();
    EXPECT_EQ(Reg("C"), 3u);
    EXPECT_EQ(Run->ProgramState(), psFinished);
}

TEST_F(RunControlTest, StepAfterAPauseRestartsAtLineOne)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3"));
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    Run->ProgramTimerTimer();
    Run->PauseActionExecute();
    ASSERT_EQ(Reg("B"), 2u);
    Run->StepActionExecute();
    EXPECT_EQ(Reg("B"), 0u);
    EXPECT_EQ(Reg("A"), 1u);
    EXPECT_EQ(Run->ProgramCounter(), 2);
}

TEST_F(RunControlTest, StepAfterAnEndedRunStartsAgainAtLineOne)
{
    const struct {
        const char *Program;
        std::function<void(TRunControl &)> End;
        TProgramState State;
    } Cases[] = {
        {"MOV A, 1\nFOO", [](TRunControl &R) { R.StartActionExecute(); }, psError},
        {"MOV A, 1\nMOV A, 2", [](TRunControl &R) { R.StartActionExecute(); R.ProgramTimerTimer(); R.StopActionExecute(); }, psStopped},
        {"MOV A, 1\nMOV A, 2", [](TRunControl &R) { R.StartActionExecute(); R.ProgramTimerTimer(); R.ResetActionExecute(); }, psNone},
    };
    for (const auto &C : Cases) {
        SetProgram(QString::fromUtf8(C.Program));
        C.End(*Run);
        // Pump runs the error case to its end; after a stop or a reset no timer is on, so it gives
        // no ticks.
        Pump();
        ASSERT_EQ(Run->ProgramState(), C.State);
        Run->StepActionExecute();
        EXPECT_EQ(Run->ProgramState(), psStep) << C.Program;
        EXPECT_EQ(Run->ProgramCounter(), 2) << C.Program;
        EXPECT_EQ(Reg("A"), 1u) << C.Program;
    }
}

TEST_F(RunControlTest, StepIsRefusedWhileARunRuns)
{
    SetProgram(EndlessLoop);
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    // A step during a timed run is ignored: no line runs and the timer stays on.
    Run->StepActionExecute();
    EXPECT_EQ(Run->ProgramState(), psRunning);
    EXPECT_EQ(Run->ProgramCounter(), 2);
    EXPECT_TRUE(View.TimerOn);
}

// ---------------------------------------------------------------------------
// Pause, continue, stop, reset

TEST_F(RunControlTest, PauseAndContinueOfATimedRun)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3"));
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    Run->PauseActionExecute();
    EXPECT_EQ(Run->ProgramState(), psPaused);
    EXPECT_EQ(View.Message, QStringLiteral("Пауза"));
    EXPECT_TRUE(View.PauseShowsContinue);
    EXPECT_EQ(Run->CurrentLineToColour(), 2);
    ExpectEditorGivenBack();

    Run->ContinueActionExecute();
    EXPECT_FALSE(View.PauseShowsContinue);
    EXPECT_EQ(Run->ProgramState(), psRunning);
    EXPECT_EQ(Reg("A"), 1u); // resumed, not prepared
    Pump();
    EXPECT_EQ(Reg("C"), 3u);
    EXPECT_EQ(Run->ProgramState(), psFinished);
}

TEST_F(RunControlTest, KeyInTheEditorWhilePausedMakesContinueStartAgain)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3"));
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    Run->ProgramTimerTimer();
    Run->PauseActionExecute();
    // Any key but F7 in the editor while paused drops the run: the counter goes back to 0 and the
    // next line to -1, the values before any preparing, and a green message is cleared.
    Run->ProgramEditorKeyDown(Qt::Key_Down);
    EXPECT_EQ(Run->ProgramState(), psNone);
    EXPECT_EQ(Run->ProgramCounter(), 0);
    EXPECT_EQ(Run->NextLNum(), -1);
    EXPECT_EQ(View.Message, QString()); // a green message is cleared
    Run->ContinueActionExecute();
    Run->ProgramTimerTimer();
    EXPECT_EQ(Reg("B"), 0u); // prepared anew and back at line 1
    EXPECT_EQ(Run->ProgramCounter(), 2);
}

TEST_F(RunControlTest, F7InTheEditorKeepsTheStepState)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2"));
    Run->StepActionExecute();
    // F7 in the editor leaves the step run as it is.
    Run->ProgramEditorKeyDown(Qt::Key_F7);
    EXPECT_EQ(Run->ProgramState(), psStep);
    EXPECT_EQ(Run->ProgramCounter(), 2);
}

TEST_F(RunControlTest, StopAndResetOfATimedRun)
{
    SetProgram(EndlessLoop);
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    // Stop keeps the registers: one tick ran the ADD, so A is 1.
    Run->StopActionExecute();
    EXPECT_EQ(Run->ProgramState(), psStopped);
    EXPECT_EQ(View.Message, QStringLiteral("Остановлено"));
    EXPECT_FALSE(View.PauseEnabled);
    EXPECT_EQ(Reg("A"), 1u); // the machine keeps the ended run's values
    ExpectEditorGivenBack();

    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    Run->ProgramTimerTimer();
    Run->ProgramTimerTimer();
    Run->ResetActionExecute();
    EXPECT_EQ(Run->ProgramState(), psNone);
    EXPECT_EQ(View.Message, QString());
    EXPECT_EQ(Reg("A"), 0u);
    EXPECT_EQ(Run->ProgramCounter(), 1);
    EXPECT_FALSE(View.PauseEnabled);
    ExpectEditorGivenBack();
}

TEST_F(RunControlTest, FullSpeedRequestsTakeEffectAfterAWholeLine)
{
    struct Case {
        std::function<void(TRunControl &)> Request;
        TProgramState State;
        const char *Message;
    };
    // At full speed each request is only noted and takes effect after the line that is running
    // ends.
    const Case Cases[] = {
        {[](TRunControl &R) { R.PauseActionExecute(); }, psPaused, "Пауза"},
        {[](TRunControl &R) { R.StopActionExecute(); }, psStopped, "Остановлено"},
        {[](TRunControl &R) { R.ResetActionExecute(); }, psNone, ""},
    };
    for (const Case &C : Cases) {
        SetProgram(EndlessLoop);
        View.Speed = 9;
        Run->StartActionExecute();
        EXPECT_EQ(Run->ProgramState(), psRunningFast);
        // StartActionExecute runs the first slice itself; when its time is up the slice timer is
        // switched on for the next one.
        ASSERT_TRUE(View.SliceOn); // the first slice ended and asked for the next
        C.Request(*Run);
        EXPECT_EQ(Run->ProgramState(), psRunningFast); // nothing until the next line
        const quint64 A = Reg("A");
        const qint64 Line = Run->ProgramCounter();
        Pump();
        EXPECT_EQ(Run->ProgramState(), C.State) << C.Message;
        EXPECT_EQ(View.Message, QString::fromUtf8(C.Message));
        ExpectEditorGivenBack();
        if (C.State == psNone) {
            EXPECT_EQ(Reg("A"), 0u);
            EXPECT_EQ(Run->ProgramCounter(), 1);
        } else {
            // Exactly one more line ran: the ADD of line 1 or the JP of line 2.
            EXPECT_EQ(Reg("A"), Line == 1 ? A + 1 : A) << C.Message;
            EXPECT_EQ(Run->ProgramCounter(), Line == 1 ? 2 : 1);
        }
    }
}

TEST_F(RunControlTest, PauseAtFullSpeedThenContinueRunsOnFromTheNextLine)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3\nMOV D, 4"));
    Clock.Step = 100; // every slice runs one line
    View.Speed = 9;
    Run->StartActionExecute();
    ASSERT_EQ(Run->ProgramCounter(), 2);
    Run->PauseActionExecute();
    Pump();
    EXPECT_EQ(Run->ProgramState(), psPaused);
    EXPECT_EQ(Run->ProgramCounter(), 3);
    EXPECT_EQ(View.LastScrolled, 3);
    EXPECT_EQ(Reg("B"), 2u);
    EXPECT_EQ(Reg("C"), 0u);
    Run->ContinueActionExecute();
    Pump();
    EXPECT_EQ(Run->ProgramState(), psFinished);
    EXPECT_EQ(Reg("D"), 4u);
    EXPECT_EQ(Reg("A"), 1u);
}

TEST_F(RunControlTest, SpeedChangesMoveBetweenTimedAndFullSpeed)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2\nMOV C, 3\nMOV D, 4\nL1: JP L1"));
    Clock.Step = 100;
    Run->StartActionExecute();
    Run->ProgramTimerTimer();
    View.Speed = 9;
    Run->SpeedBar2ChangeValue();
    EXPECT_EQ(Run->ProgramState(), psRunningFast);
    EXPECT_FALSE(View.TimerOn);
    EXPECT_EQ(Reg("B"), 2u); // the full-speed loop went on with the next line
    View.Speed = 2;
    Run->SpeedBar2ChangeValue();
    EXPECT_EQ(Run->ProgramState(), psRunning);
    EXPECT_TRUE(View.TimerOn);
    EXPECT_FALSE(View.SliceOn);
    EXPECT_EQ(View.Interval, 751);
    EXPECT_EQ(Reg("C"), 0u);
    Run->ProgramTimerTimer();
    EXPECT_EQ(Reg("C"), 3u);
}

// ---------------------------------------------------------------------------
// Delays

TEST_F(RunControlTest, DelayWaitsForItsDeadlineWithoutTicks)
{
    // A step of 0 keeps time still, so the delay ends only when the test moves the clock on.
    Clock.Step = 0; // time stands still unless the test moves it
    for (const qint32 Speed : {4, 9}) {
        SetProgram(QStringLiteral("MOV A, 134\nMOV C, 5\nINT 21\nMOV B, 1"));
        View.Speed = Speed;
        Run->StartActionExecute();
        // Ticks of whichever timer is on are given until the run waits; waiting switches both
        // timers off.
        while (!Run->Waiting() && (View.TimerOn || View.SliceOn))
            View.SliceOn ? Run->FastSliceTimer() : Run->ProgramTimerTimer();
        ASSERT_TRUE(Run->Waiting()) << Speed;
        EXPECT_EQ(View.WakeIn, 50);
        EXPECT_FALSE(View.TimerOn);
        EXPECT_FALSE(View.SliceOn);
        // The program counter already names the line after the delay while it waits.
        EXPECT_EQ(Run->ProgramCounter(), 4);
        // Woken early: the wait goes on for what is left.
        View.WakeIn = -1;
        // Only 20 of the 50 ms have passed, so WakeTimer restarts the wait for the 30 left.
        Clock.Now += 20;
        Run->WakeTimer();
        EXPECT_EQ(View.WakeIn, 30);
        EXPECT_EQ(Reg("B"), 0u);
        Pump();
        EXPECT_EQ(Reg("B"), 1u) << Speed;
        EXPECT_EQ(Run->ProgramState(), psFinished);
    }
}

TEST_F(RunControlTest, PauseStopAndResetEndTheWait)
{
    for (const qint32 Speed : {4, 9}) {
        for (int Request = 0; Request < 3; ++Request) {
            SetProgram(QStringLiteral("MOV A, 134\nMOV C, 100\nINT 21\nMOV B, 1"));
            View.Speed = Speed;
            Run->StartActionExecute();
            // The timed run reaches the delay within three ticks; at full speed the timer is off,
            // so the first slice inside StartActionExecute must have reached it.
            for (int i = 0; i < 3 && View.TimerOn; ++i)
                Run->ProgramTimerTimer();
            ASSERT_TRUE(Run->Waiting());
            if (Request == 0)
                Run->PauseActionExecute();
            else if (Request == 1)
                Run->StopActionExecute();
            else
                Run->ResetActionExecute();
            // Pause, stop and reset each end the wait at once and stop its wake timer.
            const TProgramState Expected[] = {psPaused, psStopped, psNone};
            EXPECT_EQ(Run->ProgramState(), Expected[Request]) << Speed << " " << Request;
            EXPECT_FALSE(Run->Waiting());
            EXPECT_EQ(View.WakeIn, -1);
            EXPECT_EQ(Reg("B"), 0u); // the line after the delay did not run
            ExpectEditorGivenBack();
            if (Request == 0) {
                Run->ContinueActionExecute(); // goes on without the rest of the wait
                Pump();
                EXPECT_EQ(Reg("B"), 1u);
                EXPECT_EQ(Run->ProgramState(), psFinished);
            }
        }
    }
}

TEST_F(RunControlTest, ClosingTheWindowEndsEveryTimerAndTheWait)
{
    SetProgram(QStringLiteral("MOV A, 134\nMOV C, 100\nINT 21\nJP 1"));
    View.Speed = 9;
    Run->StartActionExecute();
    ASSERT_TRUE(Run->Waiting());
    // Closing during a full-speed wait stops the wait and every timer.
    Run->WindowClosing();
    EXPECT_FALSE(Run->Waiting());
    EXPECT_FALSE(View.TimerOn);
    EXPECT_FALSE(View.SliceOn);
    EXPECT_EQ(View.WakeIn, -1);
}

// ---------------------------------------------------------------------------
// Editing, the held-down key and the message line

TEST_F(RunControlTest, EditingResetsTheState)
{
    SetProgram(QStringLiteral("MOV A, 1\nMOV B, 2"));
    Run->StepActionExecute();
    Run->ProgramEditorChange();
    EXPECT_EQ(Run->ProgramState(), psNone);
    EXPECT_EQ(Run->CurrentLineToColour(), 0);
    Run->StepActionExecute(); // starts again at line 1
    EXPECT_EQ(Run->ProgramCounter(), 2);

    // ResetForNewProgram goes back to the values before any preparing: counter 0 and next line -1.
    Run->ResetForNewProgram();
    EXPECT_EQ(Run->ProgramState(), psNone);
    EXPECT_EQ(Run->ProgramCounter(), 0);
    EXPECT_EQ(Run->NextLNum(), -1);
}

TEST_F(RunControlTest, HeldDownKeyReachesTheProgramAndAStartClearsIt)
{
    SetProgram(QStringLiteral("INT 22\nINT 22"));
    Run->KeyDown(39);
    // Preparing clears the held key, so the first INT 22 reads 0 into A; the key pressed after
    // preparing reaches the second INT 22 as 39.
    Run->StepActionExecute(); // preparing clears the key
    EXPECT_EQ(Reg("A"), 0u);
    Run->KeyDown(39);
    Run->StepActionExecute();
    EXPECT_EQ(Reg("A"), 39u);
    Run->KeyUp();
    EXPECT_EQ(Run->PressedKey(), 0);
}

TEST_F(RunControlTest, MessageLineColours)
{
    Run->ShowError(QStringLiteral("x"));
    EXPECT_TRUE(View.MessageIsError);
    Run->ClearMsg();
    EXPECT_EQ(View.Message, QString());
    // ClearMsg empties the text but leaves the error flag set; only ShowMsg clears the flag.
    EXPECT_TRUE(Run->ErrorInMsg()); // clearing keeps the error flag
    Run->ShowMsg(QStringLiteral("y"));
    EXPECT_FALSE(View.MessageIsError);
    EXPECT_FALSE(Run->ErrorInMsg());
}
