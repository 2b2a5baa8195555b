// Lines per second of the interpreter: a tight loop, an arithmetic mix and a
// screen-drawing program, each driven the way run control drives it (the
// program counter moves to NextLNum after every line). Command tracing is at
// its usual level, filtered out of the log.
#include "Lib/uLogFiles.h"
#include "Tarnivo/Interpreter.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uStatistics.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives the interpreter the lines held in Lines and always reports key code 0.
class TBenchHost : public TInterpreterHost {
public:
    QStringList Lines;
    [[nodiscard]] QStringList ProgramLines() const override { return Lines; }
    [[nodiscard]] quint16 PressedKey() const override { return 0; }
};

// Loads the processor description once per process. After a success, the static flag makes later
// calls return at once; after a failure it stays false, so the next call tries again. The
// description file lives in a temporary folder that is removed when the function returns.
bool LoadMachine()
{
    static bool Loaded = false;
    if (Loaded)
        return true;
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("bench.cpu"));
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    File.write("[Registers]\nA=8\nB=8\nC=8\nD=8\nSP=16\nPC=16\n"
               "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n");
    File.close();
    SetMonitorSize(80, 72);
    Loaded = IsOk(ResizeMemory(1000)) && IsOk(LoadCPUSettings(Path));
    // Each font byte gets its own index, cut to 8 bits.
    for (std::size_t i = 0; i < Font8x8.size(); ++i)
        Font8x8[i] = quint8(i);
    return Loaded;
}

// How the lines are driven: one DoCommand each, as single steps and timed
// runs do, or in batches of RunLines, as a full-speed run does.
enum class TDrive { Lines, Batches };

void RunProgram(benchmark::State &State, const QStringList &Lines, TDrive Drive = TDrive::Lines)
{
    // Level 1 keeps command tracing filtered out of the log.
    LogLevel = 1;
    if (!LoadMachine()) {
        State.SkipWithError("the processor description does not load");
        return;
    }
    TBenchHost Host;
    Host.Lines = Lines;
    TInterpreter Interp(Host);
    // Memory, registers, subroutines and statistics are cleared, so nothing from an earlier
    // benchmark carries over.
    ClearMemory();
    ClearRegisters();
    ClearSubroutines();
    Statistics.Clear();
    if (!IsOk(Interp.GetProgLabels())) {
        State.SkipWithError("label error");
        return;
    }
    // A reference, so each assignment below moves the machine's own program counter. It holds
    // 1-based line numbers, while DoCommand takes a 0-based index.
    quint64 &Pc = Registers[std::size_t(ProgramCounterRegisterIndex)];
    Pc = 1;
    constexpr int LinesPerIteration = 1000;
    const qint64 Count = Interp.TheProgram().size();
    const std::vector<quint8> NoMarks;
    // Pc is not reset between iterations, so each iteration continues the program where the last
    // one stopped.
    for (auto _ : State) {
        if (Drive == TDrive::Batches) {
            for (qint64 Done = 0; Done < LinesPerIteration;) {
                // Asks only for the lines still missing from this iteration's 1000. When the batch
                // ends on a line, that line's result is checked and the counter is taken from
                // NextLNum.
                const TBatch B = Interp.RunLines(LinesPerIteration - Done, NoMarks, Count);
                Done += B.Executed;
                if (B.End == TBatchEnd::Line) {
                    if (!B.Last.IsOk()) {
                        State.SkipWithError(B.Last.Result.toStdString().c_str());
                        return;
                    }
                    Pc = quint64(Interp.NextLNum);
                }
                if (qint64(Pc) > Count)
                    Pc = 1;
            }
            continue;
        }
        for (int i = 0; i < LinesPerIteration; ++i) {
            // Wrapping keeps the program endless: with TightLoop's 3 lines, a counter of 4 goes
            // back to 1.
            if (qint64(Pc) > Count)
                Pc = 1;
            const TCommandResult R = Interp.DoCommand(qint32(Pc - 1));
            if (!R.IsOk()) {
                State.SkipWithError(R.Result.toStdString().c_str());
                return;
            }
            Pc = quint64(Interp.NextLNum);
        }
    }
    // Reported as a rate: 500 iterations in one second give 500 × 1000 = 500 000 lines per second.
    State.counters["lines/s"] = benchmark::Counter(double(State.iterations()) * LinesPerIteration,
                                                   benchmark::Counter::kIsRate);
}

const QStringList TightLoopLines{"L: add a, 1", "jnz L", "jp L"};

void TightLoop(benchmark::State &State)
{
    RunProgram(State, TightLoopLines);
}
BENCHMARK(TightLoop);

void TightLoopBatches(benchmark::State &State)
{
    RunProgram(State, TightLoopLines, TDrive::Batches);
}
BENCHMARK(TightLoopBatches);

const QStringList ArithmeticMixLines{
    "mov a, 7",
    "L: add a, 3",
    "mul a, 5 ; times five",
    "sub a, 2",
    "div a, 3",
    "mod a, 100",
    "and a, 0F0H",
    "or a, 1",
    "not a",
    "cmp a, b",
    "mov [900], a",
    "add [900], 1",
    "push a",
    "pop b",
    "jp L",
};

void ArithmeticMix(benchmark::State &State)
{
    RunProgram(State, ArithmeticMixLines);
}
BENCHMARK(ArithmeticMix);

void ArithmeticMixBatches(benchmark::State &State)
{
    RunProgram(State, ArithmeticMixLines, TDrive::Batches);
}
BENCHMARK(ArithmeticMixBatches);

// Row is reached only through call, and ret returns to jp L, so each pass runs 13 lines.
const QStringList ScreenDrawingLines{
    "L: mov a, 2",
    "mov d, c",
    "int 16",
    "mov a, 10",
    "int 16",
    "add b, 1",
    "or [c+300], 80h",
    "add c, 1",
    "mod c, 10",
    "call Row",
    "jp L",
    "Row: mov [b+400], 0FFh",
    "ret",
};

void ScreenDrawing(benchmark::State &State)
{
    RunProgram(State, ScreenDrawingLines);
}
BENCHMARK(ScreenDrawing);

void ScreenDrawingBatches(benchmark::State &State)
{
    RunProgram(State, ScreenDrawingLines, TDrive::Batches);
}
BENCHMARK(ScreenDrawingBatches);

} // namespace

BENCHMARK_MAIN();
