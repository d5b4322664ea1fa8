// The adaptive vocal EQ per stereo block, and the display curves per editor tick.
#include "display_curves_internal.h"
#include "tavrin_dsp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// Seeded noise with 6 kHz bursts, refilled before every iteration: the family works in place and
// would otherwise process its own output over and over.
struct StereoBlock
{
    std::vector<float> pristine, left, right;
    float* channels[2];

    explicit StereoBlock(int n) : pristine(static_cast<size_t>(n)), left(pristine), right(pristine)
    {
        uint32_t x = 12345u;
        for (size_t i = 0; i < pristine.size(); ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const float burst = (i / 64) % 8 == 0 ? 0.3f * ((i % 8) < 4 ? 1.0f : -1.0f) : 0.0f;
            pristine[i] = 0.1f * (static_cast<float>(x) / 2147483648.0f - 1.0f) + burst;
        }
        channels[0] = left.data();
        channels[1] = right.data();
    }

    void refill()
    {
        left = pristine;
        right = pristine;
    }
};

void smartStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int quality = static_cast<int>(state.range(2));
    StereoBlock block(n);
    SmartState s;
    smartPrepare(&s, rate, 2, true, 8.0f, 8.0f, true, quality);
    for (auto _ : state)
    {
        block.refill();
        smartProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n); // stereo sample frames
}

void displayCurvesTick(benchmark::State& state)
{
    auto curves = std::make_unique<DisplayCurves>();
    tavrin::dsp::displayCurvesInit(curves.get());
    float frame[TAVRIN_DISPLAY_CURVES_INPUT_SIZE];
    for (int i = 0; i < TAVRIN_DISPLAY_CURVES_INPUT_SIZE; ++i)
        frame[i] = -30.0f + static_cast<float>(i % 7);
    for (auto _ : state)
    {
        tavrin::dsp::displayCurvesAdvance(curves.get(), frame, true, true, true, 1.0 / 30.0);
        benchmark::ClobberMemory();
    }
    tavrin::dsp::displayCurvesRelease(curves.get());
}

void displayCurvesConstruction(benchmark::State& state)
{
    for (auto _ : state)
    {
        DisplayCurves* c = displayCurvesCreate();
        benchmark::DoNotOptimize(c);
        displayCurvesDestroy(c);
    }
}

} // namespace

// Block length, sample rate, quality mode.
BENCHMARK(smartStereoBlock)->Args({ 512, 48000, 0 })->Args({ 512, 48000, 1 })->Args({ 64, 48000, 0 })->Args({ 512, 96000, 2 });
BENCHMARK(displayCurvesTick);
BENCHMARK(displayCurvesConstruction);
