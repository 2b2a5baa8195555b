// The screen history of the effect exercise: time per screen store, and the
// memory the history takes after ten million stores (it must not grow with
// the run: the process's peak resident size is reported before and after).
#include "Tarnivo/VideoHistory.h"
#include "Tarnivo/uComputer.h"
#include "Tarnivo/uTask.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double PeakResidentMiB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return double(Usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void Prepare()
{
    SetMonitorSize(80, 72);
    (void)ResizeMemory(1000);
    ClearMemory();
    SaveVideoHistory = true;
}

// One changed byte per store, at a place that moves over the whole screen;
// Smiley: the smiley stands on the screen, so every store also looks for the
// next effect phases there.
void StoreBytes(benchmark::State &State, bool Smiley)
{
    Prepare();
    if (Smiley)
        for (int r = 0; r < 8; ++r) {
            TheMemory[size_t((30 + r) * MonitorWidthBytes + 4)] = SmileRaster[size_t(r)];
            (void)AddVideoHistory();
        }
    quint32 i = 0;
    for (auto _ : State) {
        const quint32 At = (i * 7919u) % quint32(VideoMemorySize);
        TheMemory[At] = quint8(TheMemory[At] + 1 + (i >> 16));
        benchmark::DoNotOptimize(AddVideoHistory());
        ++i;
    }
    State.counters["stores/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["snapshots"] = double(VideoHistory.size());
}

void BM_ScreenStore(benchmark::State &State)
{
    StoreBytes(State, false);
}
BENCHMARK(BM_ScreenStore);

void BM_ScreenStoreAfterTheSmiley(benchmark::State &State)
{
    StoreBytes(State, true);
}
BENCHMARK(BM_ScreenStoreAfterTheSmiley);

// Ten million stores in one run, then the effect drawn at the end.
void BM_TenMillionStoresThenTheEffect(benchmark::State &State)
{
    for (auto _ : State) {
        Prepare();
        const double Before = PeakResidentMiB();
        for (quint32 i = 0; i < 10'000'000u; ++i) {
            const quint32 At = (i * 7919u) % quint32(VideoMemorySize - 100);
            TheMemory[At] = quint8(i);
            (void)AddVideoHistory();
        }
        TTaskCharRaster Picture = SmileRaster;
        for (qint32 F = -1; F < EffectFasesNum[EffectSet12344321]; ++F) {
            if (F >= 0)
                ApplyEffectFase(Picture, EffectSet12344321, F);
            for (int r = 0; r < 8; ++r) {
                TheMemory[size_t((64 + r) * MonitorWidthBytes + 5)] = Picture[size_t(r)];
                (void)AddVideoHistory();
            }
        }
        if (!VideoHistory.EffectShown(EffectSet12344321))
            State.SkipWithError("the effect at the end of the run was not recognised");
        State.counters["snapshots"] = double(VideoHistory.size());
        State.counters["peak MiB before"] = Before;
        State.counters["peak MiB after"] = PeakResidentMiB();
        State.counters["history bytes"] = double(sizeof(VideoHistory) + VideoHistory.back().capacity());
    }
}
BENCHMARK(BM_TenMillionStoresThenTheEffect)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
