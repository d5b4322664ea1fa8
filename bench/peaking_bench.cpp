/*
 * Times peakingProcess on 48 kHz stereo blocks in two states, with the amount at rest and with it
 * kept in motion. Both runs prepare their state once outside the timed loop, while the refill
 * before each pass is part of the figure.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

namespace
{

// Settled amount: designs are skipped, only the filter runs.
void peakingStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    PeakingState s;
    peakingPrepare(&s, 48000.0, 2, true);
    for (auto _ : state)
    {
        block.refill();
        peakingProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

// The amount ramps all the time, so every interval redesigns the filter.
void peakingStereoBlockWhileRamping(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    PeakingState s;
    peakingPrepare(&s, 48000.0, 2, false);
    bool up = true;
    for (auto _ : state)
    {
        block.refill();
        // A new target waits until the last ramp has used up its steps, so the targets alternate
        // 1, 0, 1 and no ramp is cut short.
        if (s.amount.stepsLeft == 0)
        {
            smootherSetTarget(&s.amount, up ? 1.0f : 0.0f);
            up = ! up;
        }
        peakingProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(peakingStereoBlock)->Arg(64)->Arg(512);
BENCHMARK(peakingStereoBlockWhileRamping)->Arg(512);
