/*
 * Times the dynamics chain, and its multiband and conditioner stages alone, on stereo noise at 48
 * kHz. Each state is prepared once outside the loop and runs on from block to block, while the
 * audio is refilled before each pass.
 */
#include "bench_signals.h"
#include "tavrin_dsp.h"

#include <memory>

namespace
{

// The whole DYNAMICS module on, as the chain runs it: both detectors tick every sample, the
// multiband redesigns three shelves and the conditioner six every 8 samples.
void dynamicsChainStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n, 0.5f);
    auto s = std::make_unique<DynamicsChainState>();
    dynamicsChainPrepare(s.get(), 48000.0, 2, state.range(1) != 0);
    for (auto _ : state)
    {
        block.refill();
        dynamicsChainProcess(s.get(), block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

// The stages on their own, at amount 50.
void multibandStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n, 0.5f);
    auto s = std::make_unique<MultibandState>();
    // The storage is declared outside the loop, so it stays alive for all the process calls that
    // follow the prepare.
    float storage[24] = {};
    multibandDefaults(s.get());
    multibandPrepare(s.get(), 48000.0, 2, 50.0f, storage);
    for (auto _ : state)
    {
        block.refill();
        multibandProcess(s.get(), block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

void conditionerStereoBlock(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n, 0.5f);
    auto s = std::make_unique<ConditionerState>();
    float storage[24] = {};
    const float noReduction[4] = {};
    conditionerPrepare(s.get(), 48000.0, 2, 50.0f, true, storage);
    for (auto _ : state)
    {
        block.refill();
        // Both halves run on the same block, so the second works on what the first left there. One
        // iteration still counts n samples, so the rate covers the pair.
        conditionerPreProcess(s.get(), block.channels, n, 2, 50.0f);
        conditionerPostProcess(s.get(), block.channels, n, 2, noReduction);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

// The last pair runs the 512 block with the flag at 0, to compare with the same block at 1.
BENCHMARK(dynamicsChainStereoBlock)->ArgNames({ "n", "on" })->Args({ 64, 1 })->Args({ 512, 1 })->Args({ 512, 0 });
BENCHMARK(multibandStereoBlock)->Arg(512);
BENCHMARK(conditionerStereoBlock)->Arg(512);
