/*
 * Times resonanceProcess on stereo blocks of 64 and 512 samples at 48 kHz, with the state prepared
 * once and the refill counted in each pass.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

namespace
{

void resonanceStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 2, true);
    for (auto _ : state)
    {
        block.refill();
        resonanceProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(resonanceStereoBlock)->Arg(64)->Arg(512);
