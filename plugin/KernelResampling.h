#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Preparation of the tone kernels for the processing rate. Both functions run inside the tone
// block's prepare only: they allocate and must never run on the audio thread.

// A kernel at a given rate.
struct KernelBuffer
{
    juce::AudioBuffer<float> samples; // numChannels x length
    double sampleRate = 0.0;          // rate of the samples, Hz
    int peakIndex = 0;                // index of the largest-magnitude sample of channel 0
};

// True when two rates are the same: exactly, within one double epsilon relative to the larger
// magnitude, or closer than the smallest normal double.
bool sampleRatesEqual(double a, double b) noexcept;

// Brings a kernel from sourceRate to targetRate. Equal rates copy it unchanged and keep
// defaultPeak as its peak without searching. Integer upsampling ratios use a 64-tap
// Blackman-windowed sinc interpolator, every other ratio the framework's resampling source.
// Resampled output is scaled by sourceRate / targetRate so that its frequency response keeps
// its level; its length is nearbyint(max(numSamples * targetRate / sourceRate, 1)).
KernelBuffer resampleKernel(const float* const* source, int numChannels, int numSamples, double sourceRate,
                            double targetRate, int defaultPeak);

// Fixed treble correction of the first kernel: a 10 kHz peak (Q 1, -4 dB) then an 8 kHz high
// shelf (Q 1/sqrt 2, +2 dB), each run over every channel from a cleared state. A band is used
// only below 0.45 * sampleRate; above that it cannot be realised at this rate and is left out,
// so the correction stays stable at every rate.
void applyKernelEq(KernelBuffer& kernel, double sampleRate);
