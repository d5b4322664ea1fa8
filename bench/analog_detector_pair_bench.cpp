// Per-sample cost of an unlinked stereo pair's two detectors: stepped side by side (pair:1, as
// the stereo wrapper steps them) against one after the other (pair:0).
#include "analog_detect_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

void analogDetectorStereo(benchmark::State& state)
{
    const bool pair = state.range(0) != 0;
    const int mode = static_cast<int>(state.range(1));
    std::unique_ptr<AnalogDetector> d[2] = { std::make_unique<AnalogDetector>(), std::make_unique<AnalogDetector>() };
    for (auto& detector : d)
    {
        tavrin::dsp::analogDetectorDefaults(detector.get());
        analogDetectorPrepare(detector.get(), 48000.0, 1);
    }
    // A voice-like pair of channels: a gliding tone with noise, the right one quieter and later.
    std::vector<float> x[2];
    uint32_t s = 777u;
    for (int c = 0; c < 2; ++c)
    {
        x[c].resize(4096);
        for (int i = 0; i < 4096; ++i)
        {
            const double u = tavrin::dsp::xorshiftDraw(s);
            const double level = c == 0 ? 0.5 : 0.3;
            x[c][i] = static_cast<float>(level * std::sin(0.031 * i + 0.4 * c + 1e-5 * i * i) + 0.2 * (u - 0.5));
        }
    }
    DetectorGains g[2] {};
    for (auto _ : state)
    {
        for (int i = 0; i < 4096; ++i)
        {
            if (pair)
                tavrin::dsp::analogDetectPair(d[0].get(), d[1].get(), &g[0], &g[1], x[0][i], x[1][i], mode);
            else
            {
                analogDetect(d[0].get(), &g[0], x[0][i], mode);
                analogDetect(d[1].get(), &g[1], x[1][i], mode);
            }
            benchmark::DoNotOptimize(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(analogDetectorStereo)->ArgNames({ "pair", "mode" })->ArgsProduct({ { 0, 1 }, { 0, 2, 4 } });

} // namespace
