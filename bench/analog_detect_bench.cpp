// Per-sample cost of the analog model's detector, kernels and noise generators (each model runs
// one detector, up to thirteen kernels and, with noise on, three generators per sample).
#include "analog_detect_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

std::vector<float> programme(int length)
{
    // The fixed seed gives each run the same samples, so results can be compared between runs.
    std::vector<float> x(static_cast<size_t>(length));
    uint32_t s = 12345u;
    for (int i = 0; i < length; ++i)
    {
        const double u = tavrin::dsp::xorshiftDraw(s);
        // The sine turns 0.031 rad per sample, one period in about 203 samples (roughly 237 Hz at
        // 48 kHz), so 4096 samples hold about 20 periods.
        x[i] = static_cast<float>(0.5 * std::sin(0.031 * i) + 0.3 * (u - 0.5));
    }
    return x;
}

void BM_AnalogDetect(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    auto d = std::make_unique<AnalogDetector>();
    tavrin::dsp::analogDetectorDefaults(d.get());
    analogDetectorPrepare(d.get(), 48000.0, 2);
    const auto x = programme(4096);
    DetectorGains g {};
    for (auto _ : state)
    {
        // The detector is prepared once and keeps its state from pass to pass, so from the second
        // pass on it starts from where the last sample left it, not from its defaults.
        for (float v : x)
            benchmark::DoNotOptimize(analogDetect(d.get(), &g, v, mode));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_AnalogDetect)->Arg(0)->Arg(2)->Arg(4);

void BM_AnalogKernelPushRead(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    AnalogSectionEntry sections {};
    // The rest of the table is zero from the initialiser. Sections without values of their own
    // below stay at a leading 1.0 followed by zeros, and section 1 keeps its leading 1.0 too.
    for (auto& s : sections.sections)
        s[0] = 1.0;
    sections.sections[0][0] = 0.9996;
    sections.sections[0][1] = -0.9996;
    sections.sections[0][2] = 0.9997;
    sections.sections[1][1] = -0.9999;
    sections.sections[1][2] = 0.9995;
    AnalogKernelEntry entry {};
    for (int i = 0; i < 6; ++i)
        entry.mix[i] = 0.1 * (i + 1);
    // The taps rise evenly from -0.08 to 0.08 with 0 at index 8. The 193 high taps do the same
    // from -0.096 to 0.096 around index 96.
    for (int i = 0; i < 17; ++i)
        entry.standardTaps[i] = 0.01f * static_cast<float>(i - 8);
    for (int i = 0; i < 193; ++i)
        entry.highTaps[i] = 0.001f * static_cast<float>(i - 96);
    const double poles[3] = { 0.974, 0.822, 0.351 };
    auto k = std::make_unique<AnalogKernel>();
    analogKernelPrepare(k.get(), &sections, &entry, poles, type);
    const auto x = programme(4096);
    for (auto _ : state)
    {
        for (float v : x)
        {
            // One push and one read per sample, in this order, so each read follows the newest
            // input. The type is fixed at prepare, so each benchmark argument needs its own
            // kernel.
            analogKernelPush(k.get(), v);
            benchmark::DoNotOptimize(analogKernelRead(k.get()));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}
BENCHMARK(BM_AnalogKernelPushRead)->Arg(0)->Arg(1)->Arg(2);

void BM_AnalogNoiseNext(benchmark::State& state)
{
    const int row = static_cast<int>(state.range(0));
    AnalogNoise n {};
    analogNoisePrepare(&n, tavrin::dsp::noiseLevels[row], 48000.0, 0x77517865u);
    for (auto _ : state)
    {
        // The generator runs on across iterations without being prepared again. The count here and
        // the one in SetItemsProcessed must change together, or the reported rate is wrong.
        for (int i = 0; i < 4096; ++i)
            benchmark::DoNotOptimize(analogNoiseNext(&n));
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_AnalogNoiseNext)->Arg(0)->Arg(1)->Arg(2);

} // namespace
