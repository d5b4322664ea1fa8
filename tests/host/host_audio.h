#pragma once

// Signals and block-by-block driving for the host-level audio tests.

#include "host_fixture.h"

#include <cmath>
#include <functional>
#include <random>

namespace tavrin::test
{

inline juce::AudioBuffer<float> noiseBuffer(int channels, int samples, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, value(random));
    return buffer;
}

inline juce::AudioBuffer<float> sineBuffer(int channels, int samples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, x);
    }
    return buffer;
}

// Tone kernels peak 13 samples in at 48 kHz, at the same time at every rate.
inline int kernelLatencyAt(double sampleRate)
{
    return static_cast<int>(std::lround(13.0 * sampleRate / 48000.0));
}

// The high-quality chain adds the polish oversampler's 6 samples (two half-band polyphase IIR
// stages at integer latency) and 112 samples for each of the two analog processors.
inline int highQualityLatencyAt(double sampleRate)
{
    return kernelLatencyAt(sampleRate) + 6 + 2 * 112;
}

// The latency a module must report: the high-quality chain's, except while the low-latency mode
// is in effect and either offline export in high quality is off or the module always reports
// its own low latency. Offline rendering with the export option runs in high quality.
inline int expectedLatency(const ModuleUnderTest& module, double sampleRate, int qualityMode, bool highQualityOnExport,
                           bool offline)
{
    const int effective = offline && highQualityOnExport ? 2 : qualityMode;
    if (effective == 1 && (module.lowLatencyAlwaysReportsOwnLatency || ! highQualityOnExport))
        return kernelLatencyAt(sampleRate);
    return highQualityLatencyAt(sampleRate);
}

// Runs a whole signal through the plug-in in place, block after block; blockSize(k) gives the
// length of block k (clamped to the prepared maximum), and beforeBlock(k, start) runs before it
// (host edits, mode switches).
inline void processInBlocks(testhost::HostedPlugin& plugin, juce::AudioBuffer<float>& signal,
                            const std::function<int(int)>& blockSize,
                            const std::function<void(int, int)>& beforeBlock = nullptr)
{
    const int channels = signal.getNumChannels();
    const int maximum = plugin.getSetup().maximumBlockSize;
    juce::AudioBuffer<float> block(channels, maximum);
    int start = 0;
    for (int k = 0; start < signal.getNumSamples(); ++k)
    {
        const int n = juce::jlimit(1, juce::jmin(maximum, signal.getNumSamples() - start), blockSize(k));
        if (beforeBlock)
            beforeBlock(k, start);
        block.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            block.copyFrom(c, 0, signal, c, start, n);
        plugin.processBlock(block);
        for (int c = 0; c < channels; ++c)
            signal.copyFrom(c, start, block, c, 0, n);
        start += n;
    }
}

inline std::function<int(int)> fixedBlocks(int n)
{
    return [n](int) { return n; };
}

// First sample index where the output differs from the input delayed by latency samples, or -1.
inline int firstMismatchWithDelayedInput(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                         int latency, int from = 0)
{
    for (int i = from; i < output.getNumSamples(); ++i)
        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const float expected = i >= latency ? input.getSample(c, i - latency) : 0.0f;
            if (output.getSample(c, i) != expected)
                return i;
        }
    return -1;
}

} // namespace tavrin::test
