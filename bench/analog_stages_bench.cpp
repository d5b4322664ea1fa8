// Cost of the three analog stages per input sample. The counter "core48kStereo%" is the share of
// one core that a stage takes for one channel pair at 48 kHz (96000 calls a second); an analog
// processor in the high-quality mode runs two high stages, in every mode it runs two stages.
#include "tavrin_dsp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr double rate = 48000.0;

// A second of a vocal-like test signal: seeded noise whose level swings three times a second
// between -34 dB and -6 dB, through all three level zones of the stages.
std::vector<float> testSignal()
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<float> x(static_cast<size_t>(rate));
    uint32_t seed = 7u;
    for (size_t n = 0; n < x.size(); ++n)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double level = 0.02 + 0.5 * (0.5 + 0.5 * std::sin(2.0 * pi * 3.0 * static_cast<double>(n) / rate));
        x[n] = static_cast<float>(level * (static_cast<double>(seed) / 2147483648.0 - 1.0));
    }
    return x;
}

void reportCost(benchmark::State& state, size_t samplesPerIteration)
{
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(samplesPerIteration);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // seconds * 96000 / samples * 100, as an inverted rate of samples / 9.6e6.
    state.counters["core48kStereo%"] =
        benchmark::Counter(samples / (2.0 * rate * 100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class State, void (*Prepare)(State*, double), void (*Process)(State*, float*, float, int)>
void stageBenchmark(benchmark::State& state)
{
    const auto input = testSignal();
    auto stage = std::make_unique<State>();
    Prepare(stage.get(), rate);
    const int mode = static_cast<int>(state.range(0));
    float out[4];
    for (auto _ : state)
    {
        for (float x : input)
        {
            Process(stage.get(), out, x, mode);
            benchmark::DoNotOptimize(out);
        }
    }
    reportCost(state, input.size());
}

} // namespace

BENCHMARK_TEMPLATE(stageBenchmark, AnalogDerivativesState, analogDerivativesPrepare, analogDerivativesProcessMode)
    ->Name("AnalogDerivativesProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageBenchmark, AnalogStandardState, analogStandardPrepare, analogStandardProcessMode)
    ->Name("AnalogStandardProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageBenchmark, AnalogHighState, analogHighPrepare, analogHighProcessMode)
    ->Name("AnalogHighProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
