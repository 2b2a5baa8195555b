// The exercise generators: for every exercise type, 10 000 draws in a row
// from a fixed seed. Reported per type: the slowest single draw in
// milliseconds (slowest_ms), the mean (mean_us) and the draws that failed
// (failures; the goal is none, and the slowest draw under 20 ms).
#include "Lib/uRandom.h"
#include "Lib/uTypes.h"
#include "Tarnivo/TaskSequence.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int Draws = 10000;

bool Prepare(const QTemporaryDir &Dir)
{
    const QString Cpu = Dir.filePath(QStringLiteral("bench.cpu"));
    QFile File(Cpu);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    File.write("[Registers]\nA=8\nB=8\nC=8\nD=16\nSP=16\nPC=16\n"
               "[RegistersRoles]\nProgramCounter=PC\nStackPointer=SP\nCounter=C\n");
    File.close();
    QFile Game(Dir.filePath(QStringLiteral("game.asm")));
    if (!Game.open(QIODevice::WriteOnly))
        return false;
    Game.write("MOV A, 1\nHLT\n");
    Game.close();
    ResetProcessorDescription();
    SetMonitorSize(80, 72);
    if (!IsOk(ResizeMemory(1000)) || !IsOk(LoadCPUSettings(Cpu)))
        return false;
    for (std::size_t i = 0; i < Font8x8.size(); ++i)
        Font8x8[i] = quint8(i);
    ResetTaskSettings();
    const QStringList Words = {QStringLiteral("КОТ"), QStringLiteral("ДОМ"), QStringLiteral("ЛИСА"),
                               QStringLiteral("МОЛОКО")};
    Tasks[WordInAnyCoordsID].Strings = Words;
    Tasks[WordAtSpecifiedCoordsID].Strings = Words;
    Game1ProgramFileName = Game.fileName();
    return true;
}

void BM_Generator(benchmark::State &State)
{
    const qint32 Type = qint32(State.range(0));
    QTemporaryDir Dir;
    if (!Prepare(Dir)) {
        State.SkipWithError("cannot prepare the machine");
        return;
    }
    for (auto _ : State) {
        SetRandomSeed(quint64(1000 + Type));
        qint64 SlowestNs = 0;
        qint64 TotalNs = 0;
        int Failures = 0;
        QElapsedTimer Timer;
        for (int i = 0; i < Draws; ++i) {
            // The letter and game exercises draw the hero letter again.
            TaskChars = QStringLiteral("А");
            TaskInBlockNumber = 2;
            Timer.start();
            const QString Result = GenerateTask(Type);
            const qint64 Ns = Timer.nsecsElapsed();
            SlowestNs = std::max(SlowestNs, Ns);
            TotalNs += Ns;
            if (!IsOk(Result))
                ++Failures;
        }
        State.counters["slowest_ms"] = double(SlowestNs) / 1e6;
        State.counters["mean_us"] = double(TotalNs) / Draws / 1e3;
        State.counters["failures"] = Failures;
    }
}

} // namespace

BENCHMARK(BM_Generator)->DenseRange(1, 22)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv); // the game exercise looks up the program's folder
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
