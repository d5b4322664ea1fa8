/*
 * Times one full round of the RMS balance calls on 48 kHz stereo blocks; the reference block is
 * filled once, the processed block again before each pass.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

#include <array>

namespace
{

// Begin, both captures and the correction, as the chain runs them per block.
void rmsBalanceStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock reference(n, 0.3f);
    tavrin::bench::StereoBlock block(n, 0.2f);
    // Only rmsBalancePrepare is handed pointers to these rows, so they need their final size
    // before that call and must not be resized while the state is in use.
    std::array<std::vector<float>, 4> rows;
    for (auto& r : rows)
        r.resize(static_cast<size_t>(n));
    RmsBalanceState s;
    rmsBalancePrepare(&s, 48000.0, n, true, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
    for (auto _ : state)
    {
        block.refill();
        rmsBalanceBeginBlock(&s, n);
        rmsBalanceCapture(&s, 0, reference.channels, block.channels, 2, n);
        rmsBalanceCapture(&s, 1, reference.channels, block.channels, 2, n);
        rmsBalanceProcess(&s, block.channels, 2, n);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(rmsBalanceStereoBlock)->Arg(64)->Arg(512);
