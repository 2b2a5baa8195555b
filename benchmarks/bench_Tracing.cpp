// The command executors trace every executed line at a level that is
// normally filtered out; these measure that path and the cache store.
#include "Lib/uLogFiles.h"

#include <benchmark/benchmark.h>

namespace {

const QString Name = QStringLiteral("TMainForm.MOVCommand");

void FilteredTracePair(benchmark::State &State)
{
    LogLevel = 1;
    const QString Parameters = QStringLiteral("AX, 10");
    for (auto _ : State) {
        TTraceScope Scope(CommandParsingLogLevel, Name, Parameters);
        benchmark::DoNotOptimize(Scope.End());
    }
}
BENCHMARK(FilteredTracePair);

void FilteredRecord(benchmark::State &State)
{
    LogLevel = 1;
    const QString Text = QStringLiteral("detail record");
    for (auto _ : State)
        WriteToLog(10, Text);
}
BENCHMARK(FilteredRecord);

} // namespace

BENCHMARK_MAIN();
