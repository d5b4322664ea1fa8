#pragma once

#include "HalfBandOversampler.h"
#include "tavrin_dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

// The POLISH module's air and body stage around the polish family. In the standard and
// low-latency modes the whole stage runs at the base rate and adds no latency. In the
// high-quality mode the linear cascade runs at the base rate while the nonlinear shaper runs on
// a 4x oversampled copy of the input (two half-band polyphase IIR stages, both channels side by
// side); the linear result is delayed by latency() samples to meet the oversampled path, so the
// stage then adds exactly latency() samples.
//
// Owned by value by the chain and never copied or moved. prepare allocates and runs while no
// block is processed; setQuality, process and resetStages run on the audio thread and neither
// allocate, lock nor wait.
struct PolishBlock
{
    PolishState state {};
    HalfBandOversampler oversampler;
    juce::AudioBuffer<float> copyBuffer;                         // channels x maxBlock: input copy for the shaper
    std::vector<float> amounts;                                  // maxBlock per-sample shaper amounts
    std::vector<float> latencyLines[2];                          // latency() samples each

    PolishBlock() = default;
    PolishBlock(const PolishBlock&) = delete;
    PolishBlock& operator=(const PolishBlock&) = delete;

    // Prepares the polish state for the five settings, the oversampler, the buffers and the
    // latency lines. channels is clamped to 1..2 and maxBlock to at least 1.
    void prepare(double sampleRate, int channels, int maxBlock, const float settings[5], bool highQuality);

    // Quality mode 0 standard, 1 low latency, 2 high quality. Clears only what the new mode
    // could misuse: inactive section states on entering low latency; shaper memory, the
    // oversampler's history and the latency lines when the high-quality switch changes.
    void setQuality(int qualityMode) noexcept;

    // In place on numChannels (at most the prepared count) of numSamples. A block longer than the
    // prepared maximum, or with no channel, passes untouched.
    void process(float** chans, int numSamples, int numChannels) noexcept;

    // The high-quality path's step of the shaper amount's ramp over a block of n samples: the
    // amount at the block's start and at its end.
    std::pair<float, float> advanceAmount(int n) noexcept;

    // Clears the polish memory, the oversampler's history, the copy buffer and the latency lines.
    void resetStages() noexcept;

    // Delay of the high-quality path: the oversampler's latency to the nearest sample, at least 1.
    int latency() const noexcept { return static_cast<int>(latencyLines[0].size()); }
};

// The POLISH step: the polish block, then the mid boost.
void polishStep(PolishBlock& polish, PeakingState& peaking, float** chans, int len, int nch) noexcept;
