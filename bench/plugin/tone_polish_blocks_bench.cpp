/*
 * Times two processing objects, ToneBlock and PolishBlock, on stereo blocks at 48 kHz, and the
 * tone block's preparation by itself at 96 kHz. The processing runs allocate and prepare their
 * object before the timed loop, so the figure holds the refill, the character change if there is
 * one, and process. The tone runs share one table of kernel pointers into a single data array.
 */
#include "PolishBlock.h"
#include "ToneBlock.h"
#include "ToneKernelData.h"

#include "bench_signals.h"

#include <memory>

namespace
{

// The kernels lie back to back, so kernel k starts at k * toneKernelLength. The table must keep
// one entry for each index below ToneBlock::kernelCount.
const float* const toneKernels[ToneBlock::kernelCount] = { toneKernelData, toneKernelData + toneKernelLength,
                                                            toneKernelData + 2 * toneKernelLength,
                                                            toneKernelData + 3 * toneKernelLength };

// One kernel playing: one convolution per block plus shaper and trim.
void toneBlockStereo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    auto tone = std::make_unique<ToneBlock>();
    tone->prepare(toneKernels, toneKernelLength, 48000.0, 2, n, 2, true, false, 30.0f);
    for (auto _ : state)
    {
        block.refill();
        tone->process(block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

// A character change in every block: the target engine is reset and two kernels run.
void toneBlockStereoWhileChangingCharacter(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    tavrin::bench::StereoBlock block(n);
    auto tone = std::make_unique<ToneBlock>();
    tone->prepare(toneKernels, toneKernelLength, 48000.0, 2, n, 0, true, false, 0.0f);
    // Preparation passed character 0, so starting at 1 makes the first pass a change already;
    // after that 2, 1, 2 follow and no value comes twice in a row.
    int next = 1;
    for (auto _ : state)
    {
        block.refill();
        tone->setCharacter(next, true, false, 0.0f);
        next = next == 1 ? 2 : 1;
        tone->process(block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

void toneBlockPrepareAt96k(benchmark::State& state)
{
    // The same object is prepared over and over, so after the first pass the time is that of
    // preparing an object which was prepared before.
    auto tone = std::make_unique<ToneBlock>();
    for (auto _ : state)
        tone->prepare(toneKernels, toneKernelLength, 96000.0, 2, 512, 0, true, false, 0.0f);
}

// Quality mode 0 runs the whole polish stage at the base rate, mode 2 the shaper at 4x.
void polishBlockStereo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const float settings[5] = { 80.0f, 0.0f, 0.0f, 0.0f, 20.0f };
    tavrin::bench::StereoBlock block(n);
    auto polish = std::make_unique<PolishBlock>();
    // The last argument is true for mode 2 and false for mode 0; setQuality then receives the mode
    // itself, before the first block is processed.
    polish->prepare(48000.0, 2, n, settings, mode > 1);
    polish->setQuality(mode);
    for (auto _ : state)
    {
        block.refill();
        polish->process(block.channels, n, 2);
        benchmark::ClobberMemory();
    }
    tavrin::bench::setSampleRate(state, n);
}

} // namespace

BENCHMARK(toneBlockStereo)->Arg(64)->Arg(512);
BENCHMARK(toneBlockStereoWhileChangingCharacter)->Arg(512);
BENCHMARK(toneBlockPrepareAt96k)->Unit(benchmark::kMillisecond);
BENCHMARK(polishBlockStereo)->Args({ 512, 0 })->Args({ 512, 2 });
