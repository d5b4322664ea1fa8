// Per-block cost of the polish stage, the tone shaper and the tone trim on stereo blocks at
// 48 kHz, settled and while their settings move. The pairs show what the control-rate shortcuts
// are worth: low latency skips identity sections and the silent shaper, a settled trim at 0
// skips the block, a settled shaper design is not recomputed.
#include "bench_signals.h"
#include "tavrin_dsp.h"

#include <vector>

namespace
{

// Shared by the three helpers below, so their figures compare at one sample rate.
constexpr double rate = 48000.0;

// Common body of the polish runs. The settings come as a reference to an array of exactly five
// floats, so a list of another length with more entries does not compile.
void polishBlock(benchmark::State& state, const float (&settings)[5], bool lowLatency, bool moving)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    PolishState s;
    polishPrepare(&s, rate, 2, n, settings, false);
    // Both fields are written after polishPrepare so that the preparation cannot overwrite them,
    // and they change as a pair: 64 with low latency, 8 without.
    s.lowLatency = lowLatency;
    s.updateInterval = lowLatency ? 64 : 8;
    // Work rows for polishProcess, one copy per channel and one row of amounts, each n samples
    // long. They are allocated here so that no allocation falls into the timed loop.
    std::vector<float> copyLeft(static_cast<size_t>(n)), copyRight(static_cast<size_t>(n)),
        amounts(static_cast<size_t>(n));
    float* copies[2] = { copyLeft.data(), copyRight.data() };
    // The second set of settings halves the first and last value: 60 and 20 become 30 and 10.
    const float other[5] = { settings[0] * 0.5f, 0, 0, 0, settings[4] * 0.5f };
    bool flip = false;

    for (auto _ : state)
    {
        block.refill();
        // The flag turns true on the first pass, so that pass picks the other set, not the one the
        // state was prepared with, and each later pass is a change as well.
        if (moving)
            polishSet(&s, (flip = ! flip) ? other : settings);
        polishProcess(&s, block.channels, n, 2, copies, amounts.data());
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

void polishAirAndBodySettled(benchmark::State& state)
{
    polishBlock(state, { 60, 0, 0, 0, 20 }, false, false);
}
void polishAirAndBodySettledLowLatency(benchmark::State& state)
{
    polishBlock(state, { 60, 0, 0, 0, 20 }, true, false);
}
void polishOffLowLatency(benchmark::State& state)
{
    polishBlock(state, { 0, 0, 0, 0, 0 }, true, false);
}
void polishAirAndBodyMoving(benchmark::State& state)
{
    polishBlock(state, { 60, 0, 0, 0, 20 }, false, true);
}

// Common body of the shaper runs, which differ only in whether the shelf amount gets a new target
// in each pass.
void toneShaperBlock(benchmark::State& state, bool moving)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    ToneShaperState s;
    toneShaperPrepare(&s, rate, 2, n, 40.0f, true, 0, 1);
    bool flip = false;
    for (auto _ : state)
    {
        block.refill();
        // The state is prepared at 40, so the first target is -40 and the amount swings through
        // zero. A new target is set in each pass, whether or not the last ramp has ended.
        if (moving)
            smootherSetTarget(&s.shelfAmount, (flip = ! flip) ? -40.0f : 40.0f);
        toneShaperProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

void toneShaperSettled(benchmark::State& state)
{
    toneShaperBlock(state, false);
}
void toneShaperMoving(benchmark::State& state)
{
    toneShaperBlock(state, true);
}

// Common body of the trim runs; the trim is both the prepared value and the size of the swing when
// moving.
void toneTrimBlock(benchmark::State& state, float trim, bool moving)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    ToneTrimState s;
    toneTrimPrepare(&s, rate, trim);
    bool flip = false;
    for (auto _ : state)
    {
        block.refill();
        // With a trim of 60 the targets run -60, 60, -60, starting opposite to the prepared value.
        // A trim of 0 would give no movement, so the moving run needs another value.
        if (moving)
            smootherSetTarget(&s.trim, (flip = ! flip) ? -trim : trim);
        toneTrimProcess(&s, block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

void toneTrimAtZero(benchmark::State& state)
{
    toneTrimBlock(state, 0.0f, false);
}
void toneTrimSettled(benchmark::State& state)
{
    toneTrimBlock(state, 60.0f, false);
}
void toneTrimMoving(benchmark::State& state)
{
    toneTrimBlock(state, 60.0f, true);
}

} // namespace

BENCHMARK(polishAirAndBodySettled)->Arg(64)->Arg(512);
BENCHMARK(polishAirAndBodySettledLowLatency)->Arg(512);
BENCHMARK(polishOffLowLatency)->Arg(512);
BENCHMARK(polishAirAndBodyMoving)->Arg(512);
BENCHMARK(toneShaperSettled)->Arg(64)->Arg(512);
BENCHMARK(toneShaperMoving)->Arg(512);
BENCHMARK(toneTrimAtZero)->Arg(512);
BENCHMARK(toneTrimSettled)->Arg(64)->Arg(512);
BENCHMARK(toneTrimMoving)->Arg(512);
