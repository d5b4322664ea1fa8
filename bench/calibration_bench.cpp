/*
 * Times calibrationProcess in place on stereo noise at 48 kHz; the state is prepared once and runs
 * on, while the audio is refilled before each call.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

namespace
{

void calibrationStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    CalibrationState s;
    calibrationPrepare(&s, 48000.0, 60.0f, true);
    for (auto _ : state)
    {
        block.refill();
        calibrationProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(calibrationStereoBlock)->Arg(64)->Arg(512);
