// One whole chain at 48 kHz stereo with the default settings (every module on), per quality
// mode: 0 standard, 1 low latency, 2 high quality. items_per_second and time_per_sample count
// stereo sample frames; realtime_factor is items_per_second / 48000, the real-time factor of one
// chain.
#include "ChainEngine.h"
#include "TavrinProcessor.h"

#include "bench_signals.h"

#include <memory>

namespace
{

void chainStereo48k(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    TavrinProcessor processor(tavrinIdentity);
    auto chain = std::make_unique<ChainEngine>(processor.getModel());
    chain->prepare(48000.0, n, 2, mode);

    tavrin::bench::StereoBlock block(n);
    AnalysisFifo dynamicsFifo, intelligenceFifo;
    for (auto _ : state)
    {
        block.refill();
        juce::AudioBuffer<float> buffer(block.channels, 2, n);
        chain->process(buffer, mode, &dynamicsFifo, &intelligenceFifo);
        // The editor would drain the analyser ring; keep it from filling up.
        dynamicsFifo.fifo.reset();
        intelligenceFifo.fifo.reset();
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * n / 48000.0,
                                                           benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(chainStereo48k)
    ->ArgNames({ "mode", "block" })
    ->Args({ 0, 512 })
    ->Args({ 1, 512 })
    ->Args({ 2, 512 })
    ->Args({ 0, 64 })
    ->Unit(benchmark::kMicrosecond);
