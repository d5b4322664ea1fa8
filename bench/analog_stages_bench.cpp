// Cost of the three analog stages per input sample. items_per_second counts stage calls; a
// stereo pair at 48 kHz makes 96000 calls a second, so the share of one core in percent is
// 9.6e6 / items_per_second. An analog processor runs one stage per channel in each mode (two
// high stages in the high-quality mode); a stereo quality runs its two oversampled stages side by
// side (the Channels benchmarks, which count one stage call per channel as well).
#include "analog_stage_internal.h"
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// Two channels of the test signal (the second at half the level, a quarter second later) through
// two stage records at once, 64 samples per call as the quality objects run them.
template <class State, void (*Prepare)(State*, double),
          void (*Channels)(State*, State*, const float*, const float*, int, int, float (*)[4], float (*)[4])>
void stageChannelsBenchmark(benchmark::State& state)
{
    const auto input = testSignal();
    std::vector<float> second(input.size());
    for (size_t n = 0; n < input.size(); ++n)
        second[n] = 0.5f * input[(n + input.size() / 4) % input.size()];
    auto s0 = std::make_unique<State>();
    auto s1 = std::make_unique<State>();
    Prepare(s0.get(), rate);
    Prepare(s1.get(), rate);
    const int mode = static_cast<int>(state.range(0));
    constexpr int chunk = 64;
    float out0[chunk][4];
    float out1[chunk][4];
    for (auto _ : state)
    {
        for (size_t n = 0; n + chunk <= input.size(); n += chunk)
        {
            Channels(s0.get(), s1.get(), input.data() + n, second.data() + n, chunk, mode, out0, out1);
            benchmark::DoNotOptimize(out0);
            benchmark::DoNotOptimize(out1);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(input.size() / chunk * chunk));
}

} // namespace

BENCHMARK_TEMPLATE(stageChannelsBenchmark, AnalogStandardState, analogStandardPrepare,
                   tavrin::dsp::analogStandardProcessChannels)
    ->Name("AnalogStandardProcessChannels")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageChannelsBenchmark, AnalogHighState, analogHighPrepare, tavrin::dsp::analogHighProcessChannels)
    ->Name("AnalogHighProcessChannels")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageBenchmark, AnalogDerivativesState, analogDerivativesPrepare, analogDerivativesProcessMode)
    ->Name("AnalogDerivativesProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageBenchmark, AnalogStandardState, analogStandardPrepare, analogStandardProcessMode)
    ->Name("AnalogStandardProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(stageBenchmark, AnalogHighState, analogHighPrepare, analogHighProcessMode)
    ->Name("AnalogHighProcessMode")->ArgName("mode")->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
