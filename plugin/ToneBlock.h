#pragma once

#include "ToneConvolver.h"
#include "tavrin_dsp.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// Per-character settings, indexed by the tone index (the "toneMode" choice): 0 silver, 1 pearl,
// 2 gold, 3 brass.
inline constexpr float toneKernelGain[4] = { 1.254678f, 1.024026f, 1.128526f, 1.093737f };
inline constexpr float toneCharacterGain[4] = { 0.940214f, 0.942617f, 0.909097f, 1.007386f };
inline constexpr float toneShelfAmount[4] = { 0.0f, 10.0f, -30.0f, 40.0f }; // tone-shaper tilt units
inline constexpr int toneCutAtHigh[4] = { 0, 1, 1, 0 };                     // smoothing cut at 6 kHz
inline constexpr int toneDeepCut[4] = { 1, 1, 0, 0 };                       // smoothing cut of -6 dB

// The CHARACTER module's stage: the voice convolved with one of four tone kernels, normalised
// and weighted per character, mixed against a dry path delayed like the kernels, then the tone
// shaper and the tone trim. A character change clears the new kernel's engine, waits until it
// has filled up to the kernel's main peak (kernelLatency samples), then crossfades linearly over
// 0.12 s.
//
// Owned by value by the chain and never copied or moved. prepare allocates and runs on the
// control thread while no block is processed; setCharacter, the step and the resets run on the
// audio thread and neither allocate, lock nor wait. The convolutions are our own engine, which
// gives the framework convolution's bits on its own FFT and starts no thread.
struct ToneBlock
{
    static constexpr int kernelCount = 4;

    // per-kernel normalisation: unit mean power between 100 Hz and min(0.45 fs, 12 kHz)
    float kernelNorm[kernelCount] {};

    // ramps: share of the character path (0..1, 0.025 s) and its gain (0.05 s)
    Smoother enableRamp {};
    Smoother characterGainRamp {};

    int32_t delayPos = 0;      // ring index of delayLines
    int32_t kernelLatency = 0; // samples to the main peak of kernel 0 at the processing rate

    // kernel choice and crossfade
    int32_t currentKernel = 0;   // heard now
    int32_t requestedKernel = 0; // asked for by the last setCharacter
    int32_t targetKernel = 0;    // being faded in; equals currentKernel when no fade runs
    int32_t fadeLeft = 0;        // crossfade samples still to run
    int32_t holdLeft = 0;        // samples to wait before the crossfade starts
    int32_t fadeLength = 1;      // crossfade length, samples

    ToneConvolver convolutions[kernelCount];
    juce::AudioBuffer<float> kernelOutputs[kernelCount]; // channels x maxBlock: the block through each kernel
    juce::AudioBuffer<float> dryDelayed;                 // channels x maxBlock: the block delayed by kernelLatency
    std::vector<float> delayLines[2];                    // kernelLatency samples each

    ToneShaperState shaper {};
    ToneTrimState trim {};

    int32_t capacity = 0; // largest block the step accepts

    ToneBlock() = default;
    ToneBlock(const ToneBlock&) = delete;
    ToneBlock& operator=(const ToneBlock&) = delete;

    // Brings the kernels (kernelLength samples each at 48 kHz) to sampleRate, measures and loads
    // them, and prepares shaper and trim settled on the given settings. channels is clamped to
    // 1..2, maxBlock to at least 1, toneIndex to 0..3; a non-finite or non-positive sampleRate
    // is taken as 48 kHz.
    void prepare(const float* const kernels[kernelCount], int kernelLength, double sampleRate, int channels,
                 int maxBlock, int toneIndex, bool toneEnabled, bool legacy, float masterTone);

    // Retargets the kernel, the ramps, the shaper and the trim. legacy replaces the character
    // gain by 1 and turns the shaper's tilt and smoothing cut off; toneEnabled off fades to the
    // delayed dry path and sends tilt and trim to 0.
    void setCharacter(int toneIndex, bool toneEnabled, bool legacy, float masterTone) noexcept;

    // Copies the block into kernelOutputs[kernel] and convolves it there with that kernel.
    void convolveKernel(int kernel, float* const* chans, int numChannels, int numSamples) noexcept;

    // The CHARACTER step, in place on nch channels of len samples. A block longer than the
    // prepared maximum passes untouched; channels beyond the prepared count are not touched.
    void process(float** chans, int len, int nch) noexcept;

    // Clears every engine, the delay lines and shaper and trim memory, and makes the requested
    // kernel current with no crossfade pending.
    void resetStages() noexcept;

    // As resetStages, but the kernel that was playing keeps playing; a different requested
    // kernel is faded in again from the next block.
    void reset() noexcept;
};
