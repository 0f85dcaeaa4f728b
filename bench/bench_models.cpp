#include "l10n/l10n.h"
#include "models.h"

#include <benchmark/benchmark.h>

// A knob drag formats its value on every frame.
static void paramFormat(benchmark::State &state)
{
    const Param param{
        .shape = 0.25, .value = 3.5, .min = -15, .max = 15, .unit = "dB", .decimals = 1, .isSigned = true};
    double v = -15;
    for (auto _ : state) {
        benchmark::DoNotOptimize(param.format(v));
        v = v > 15 ? -15 : v + 0.1;
    }
}
BENCHMARK(paramFormat);

// Every screen build looks texts up.
static void translate(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n::tr("Master volume {0}%", 80));
}
BENCHMARK(translate);
