#include "bench_signals.h"
#include "tavrin_dsp.h"

namespace
{

// One analog processor at 48 kHz on a stereo block, per internal mode: range(0) the quality mode
// (1 low latency, 0 standard, 2 high quality), range(1) 1 for the colour processor and 0 for the
// compression processor, range(2) the block size. items_per_second counts stereo samples, so the
// time per stereo sample is 1e9 / items_per_second ns and the share of one core that the
// processor takes in real time at 48 kHz is 4.8e6 / items_per_second percent.
void analogProcessorStereoBlock(benchmark::State& state)
{
    const int qualityMode = static_cast<int>(state.range(0));
    const uint8_t colour = static_cast<uint8_t>(state.range(1));
    const int n = static_cast<int>(state.range(2));
    tavrin::bench::StereoBlock block(n);
    AnalogProcessor* p = analogProcessorCreate(48000.0, 2, n, colour, 1, qualityMode, 0x77517865u);
    for (auto _ : state)
    {
        block.refill();
        analogProcessorProcess(p, block.channels, n, 2, nullptr);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
    analogProcessorDestroy(p);
}

// The worst case: the request flips between standard and high quality every block, so one
// transition follows the next and both wrappers run almost all the time.
void analogProcessorStereoBlockCrossfading(benchmark::State& state)
{
    const uint8_t colour = static_cast<uint8_t>(state.range(0));
    const int n = 512;
    tavrin::bench::StereoBlock block(n);
    AnalogProcessor* p = analogProcessorCreate(48000.0, 2, n, colour, 1, 0, 0x77517865u);
    int request = 0;
    for (auto _ : state)
    {
        request = 2 - request;
        analogProcessorSet(p, 1, request);
        block.refill();
        analogProcessorProcess(p, block.channels, n, 2, nullptr);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
    analogProcessorDestroy(p);
}

} // namespace

BENCHMARK(analogProcessorStereoBlockCrossfading)->ArgName("colour")->Arg(1)->Arg(0);
BENCHMARK(analogProcessorStereoBlock)
    ->ArgNames({ "quality", "colour", "block" })
    ->ArgsProduct({ { 1, 0, 2 }, { 1, 0 }, { 512 } });
