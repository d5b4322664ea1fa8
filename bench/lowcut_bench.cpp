/*
 * Times lowCutProcess on stereo blocks of 64 and 512 samples at 48 kHz; the refill before each
 * pass is inside the timed loop and counts too.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

namespace
{

void lowCutStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    LowCutState s;
    lowCutPrepare(&s, 48000.0, true);
    for (auto _ : state)
    {
        block.refill();
        lowCutProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(lowCutStereoBlock)->Arg(64)->Arg(512);
