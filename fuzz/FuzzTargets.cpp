#include "fuzz/FuzzTargets.h"

#include "Lib/uAppPath.h"
#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/umyip.h"
#include "Fendrake/Client/uFendrakeClient.h"
#include "Tarnivo/RunControl.h"
#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStartup.h"
#include "Tarnivo/uStatistics.h"
#include "Tarnivo/uTask.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// How many slices (about 10 lines each: the clock moves 1 ms per reading) a
// run may take before it is stopped: endless loops are ordinary programs.
constexpr int MaxSlices = 200;
// Registers of a description beyond this many are not exercised.
constexpr std::size_t MaxRegistersUsed = 64;

const char *const ShippedProcessor = "[Registers]\nA=8\nB=8\nC=8\nD=16\nSP=16\nPC=16\n"
                                     "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n"
                                     "[Flags]\nZeroFlag=Z\nCarryFlag=C\n";

// The editor, buttons and timers of the window, reduced to what run control
// asks of them; the timers are driven by RunToTheEnd.
class TFuzzView final : public TRunView {
public:
    QStringList Lines;
    bool SliceTimerOn = false;
    bool ProgramTimerOn = false;
    qint64 WakeMs = -1;

    [[nodiscard]] qint32 LineCount() const override { return qint32(Lines.size()); }
    [[nodiscard]] QStringList ProgramLines() const override { return Lines; }
    [[nodiscard]] bool HasBreakpoint(qint32) const override { return false; }
    void SetEditorLocked(bool) override {}
    void ScrollToRow(qint64) override {}
    void ScrollAfterStep(qint64) override {}
    void RepaintEditor() override {}
    void RepaintWindow() override {}
    void SetMessage(const QString &, bool) override {}
    void ShowStopOnStartStop(bool) override {}
    void ShowContinueOnPause(bool) override {}
    void SetPauseEnabled(bool) override {}
    void DisableRunActions() override {}
    void RestoreRunActions() override {}
    [[nodiscard]] qint32 SpeedValue() const override { return 9; }
    [[nodiscard]] qint32 SpeedMaximum() const override { return 9; }
    void SetProgramTimerInterval(qint32) override {}
    void SetProgramTimerOn(bool On) override { ProgramTimerOn = On; }
    void SetSliceTimerOn(bool On) override { SliceTimerOn = On; }
    void StartWakeTimer(qint64 Ms) override { WakeMs = Ms; }
    void StopWakeTimer() override { WakeMs = -1; }
    void CheckTaskComplete() override {}
};

// A clock that moves one millisecond each time it is read.
class TFuzzClock final : public TRunClock {
public:
    [[nodiscard]] qint64 NowMs() const override { return ++FNow; }
    void Advance(qint64 Ms) { FNow += Ms; }

private:
    mutable qint64 FNow = 0;
};

// The machine as the window's start-up leaves it, with Description as the
// processor (false when the description is refused).
bool PrepareMachine(const QByteArray &Description)
{
    ResetProcessorDescription();
    if (ResizeMemory(1000) != QLatin1String("Ok"))
        return false;
    SetMonitorSize(80, 72);
    ClearSubroutines();
    Statistics.Clear();
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("Pupils.cpu"));
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Description) != Description.size())
        return false;
    File.close();
    return LoadCPUSettings(Path) == QLatin1String("Ok");
}

void RestoreMachine()
{
    ResetProcessorDescription();
    (void)ResizeMemory(1000);
    SetMonitorSize(80, 72);
    ClearSubroutines();
    Statistics.Clear();
    SaveVideoHistory = false;
    VideoHistory.clear();
}

// Starts Lines at full speed and drives run control's timers until the run
// ends or MaxSlices have passed; then stops it as closing the window does.
void RunToTheEnd(const QStringList &Lines)
{
    TFuzzView View;
    View.Lines = Lines;
    TFuzzClock Clock;
    TRunControl Run(View, Clock);
    Run.StartActionExecute();
    for (int Slice = 0; Slice < MaxSlices && Run.RunActive(); ++Slice) {
        if (View.WakeMs >= 0) {
            Clock.Advance(View.WakeMs);
            View.WakeMs = -1;
            Run.WakeTimer();
        } else if (View.SliceTimerOn) {
            Run.FastSliceTimer();
        } else if (View.ProgramTimerOn) {
            Run.ProgramTimerTimer();
        } else {
            break;
        }
    }
    Run.WindowClosing();
    if (View.SliceTimerOn)
        Run.FastSliceTimer(); // lets a stopped full-speed run end
}

QStringList LinesOf(const QByteArray &Input)
{
    QStringList Lines = QString::fromUtf8(Input).split(QLatin1Char('\n'));
    for (QString &Line : Lines)
        if (Line.endsWith(QLatin1Char('\r')))
            Line.chop(1);
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    return Lines;
}

// A program that works every register but the program counter: every
// arithmetic command with operands at the edges, the stack and the byte halves.
QStringList EveryRegisterProgram()
{
    QStringList Lines;
    for (std::size_t i = 0; i < RegisterDescriptions.size() && i < MaxRegistersUsed; ++i) {
        if (qint32(i) == ProgramCounterRegisterIndex)
            continue;
        const TRegisterDescription &D = RegisterDescriptions[i];
        const QString &R = D.Name;
        for (const char *Line : {"MOV %1, 18446744073709551615", "ADD %1, 1", "SUB %1, 2", "MUL %1, %1", "MOV %1, 9223372036854775807",
                                 "ADD %1, %1", "DIV %1, 3", "MOD %1, 7", "AND %1, 255", "OR %1, 4294967296", "NOT %1",
                                 "CMP %1, 0", "SUB %1, 18446744073709551615", "PUSH %1", "POP %1", "MOV [%1+1], 1",
                                 "MOV %1, [%1-1]"})
            Lines << QString::fromLatin1(Line).arg(R);
        if (D.Bytes > 1)
            Lines << QStringLiteral("MOV %1L, 255").arg(D.LeftPartOfName) << QStringLiteral("ADD %1H, %1L").arg(D.LeftPartOfName);
    }
    Lines << QStringLiteral("HLT");
    return Lines;
}

} // namespace

void FuzzProgramRun(const QByteArray &Input)
{
    if (PrepareMachine(ShippedProcessor))
        RunToTheEnd(LinesOf(Input));
    RestoreMachine();
}

void FuzzProcessorDescription(const QByteArray &Input)
{
    if (PrepareMachine(Input)) {
        // Each line on its own, so that one failing line does not hide the rest.
        for (const QString &Line : EveryRegisterProgram())
            RunToTheEnd({Line});
        RunToTheEnd(EveryRegisterProgram());
    }
    RestoreMachine();
}

void FuzzStartupSettings(const QByteArray &Input)
{
    // What the start-up reads besides the machine and the exercises.
    const qint32 SavedParsingLevel = CommandParsingLogLevel;
    const QStringList SavedTexts{InternetPageAddress, InternetPageProxy, InternetPageProxyPort, FendrakeServerAddress,
                                 FendrakePort, ClientIP};
    const qint32 SavedTimeout = FendrakeTCPTimeout;
    QTemporaryDir Dir;
    const auto Write = [&Dir](const QString &Name, const QByteArray &Bytes) {
        QFile File(Dir.filePath(Name));
        return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
    };
    ResetLoggingForTesting();
    SetAppExecutablePathForTesting(Dir.filePath(QStringLiteral("Tarnivo")));
    if (Write(QStringLiteral("Tarnivo.ini"), Input) && Write(QStringLiteral("Pupils.cpu"), ShippedProcessor)) {
        try {
            if (OpenIniFile() == QLatin1String("Ok"))
                (void)ReadStartupSettings();
        } catch (...) {
            // A settings file that cannot be read is refused with an exception.
        }
        (void)CloseIniFile();
    }
    ResetLoggingForTesting();
    SetAppExecutablePathForTesting(QString());
    ResetTaskSettings();
    RestoreMachine();
    CommandParsingLogLevel = SavedParsingLevel;
    InternetPageAddress = SavedTexts[0];
    InternetPageProxy = SavedTexts[1];
    InternetPageProxyPort = SavedTexts[2];
    FendrakeServerAddress = SavedTexts[3];
    FendrakePort = SavedTexts[4];
    ClientIP = SavedTexts[5];
    FendrakeTCPTimeout = SavedTimeout;
}
