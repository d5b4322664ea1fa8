// The tone block's own convolution engine against the framework's juce::dsp::Convolution (on the
// framework's own FFT): for the same kernels, rates, block sizes, channel counts, resets and
// preparations, every output sample keeps every bit.
#include "KernelResampling.h"
#include "ToneConvolver.h"
#include "ToneKernelData.h"

#include "signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// A kernel of the tone block at a rate, as its prepare makes it (the first with its treble
// correction).
KernelBuffer kernelAt(int k, double rate)
{
    const float* source[] = { toneKernelData + k * toneKernelLength };
    KernelBuffer h = resampleKernel(source, 1, toneKernelLength, 48000.0, rate, 13);
    if (k == 0)
        applyKernelEq(h, rate);
    return h;
}

std::unique_ptr<juce::dsp::Convolution> frameworkEngine(const KernelBuffer& h, double rate, int maxBlock,
                                                        int channels)
{
    auto engine = std::make_unique<juce::dsp::Convolution>();
    juce::AudioBuffer<float> copy(h.samples);
    engine->loadImpulseResponse(std::move(copy), rate, juce::dsp::Convolution::Stereo::no,
                                juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    engine->prepare({ rate, static_cast<juce::uint32>(maxBlock), static_cast<juce::uint32>(channels) });
    return engine;
}

// Seeded noise and a tone, with silent stretches (where signed zeros show), a stretch of -0,
// a very quiet and a loud passage.
std::vector<float> testSignal(int length, uint32_t seed)
{
    auto x = tavrin::test::noise(length, seed, 0.3f);
    const auto tone = tavrin::test::sine(220.0 + seed, 48000.0, length, 0.4);
    for (int i = 0; i < length; ++i)
    {
        x[static_cast<size_t>(i)] += tone[static_cast<size_t>(i)];
        const int phase = i % 5000;
        if (phase >= 1500 && phase < 1900)
            x[static_cast<size_t>(i)] = 0.0f;
        else if (phase >= 1900 && phase < 2000)
            x[static_cast<size_t>(i)] = -0.0f;
        else if (phase >= 3000 && phase < 3400)
            x[static_cast<size_t>(i)] *= 1e-6f;
        else if (phase >= 4000 && phase < 4300)
            x[static_cast<size_t>(i)] *= 8.0f;
    }
    return x;
}

struct Case
{
    double rate;
    int maxBlock;
    int channels;
};

// Runs both engines over the signals in blocks of the sizes given (cycled, clipped to the
// maximum); a negative size resets both engines, a size of 0 runs the next block on the first
// channel only. Returns the first differing sample, or -1.
long firstDifference(ToneConvolver& own, juce::dsp::Convolution& framework, const Case& c,
                     const std::vector<std::vector<float>>& signals, const std::vector<int>& sizes,
                     std::vector<float> outOwn[2], std::vector<float> outFramework[2])
{
    const int length = static_cast<int>(signals[0].size());
    for (int ch = 0; ch < c.channels; ++ch)
    {
        outOwn[ch] = signals[static_cast<size_t>(ch)];
        outFramework[ch] = signals[static_cast<size_t>(ch)];
    }
    int pos = 0;
    size_t step = 0;
    while (pos < length)
    {
        const int entry = sizes[step++ % sizes.size()];
        if (entry < 0)
        {
            own.reset();
            framework.reset();
            continue;
        }
        const bool monoBlock = entry == 0;
        const int n = std::min({ monoBlock ? c.maxBlock : entry, c.maxBlock, length - pos });
        const int nch = monoBlock ? 1 : c.channels;
        float* a[2] = { outOwn[0].data() + pos, c.channels > 1 ? outOwn[1].data() + pos : nullptr };
        float* b[2] = { outFramework[0].data() + pos, c.channels > 1 ? outFramework[1].data() + pos : nullptr };
        own.process(a, nch, n);
        juce::dsp::AudioBlock<float> block(b, static_cast<size_t>(nch), static_cast<size_t>(n));
        framework.process(juce::dsp::ProcessContextReplacing<float>(block));
        pos += n;
    }
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            if (std::memcmp(&outOwn[ch][static_cast<size_t>(i)], &outFramework[ch][static_cast<size_t>(i)],
                            sizeof(float))
                != 0)
                return i + ch * length;
    return -1;
}

} // namespace

TEST(ToneConvolver, KeepsEveryBitOfTheFrameworkConvolutionAtEveryRateBlockSizeAndChannelCount)
{
    // Maximum block sizes cover every transform layout: 1 (a four-point transform), 7, 64, 100
    // and 128 (four blocks per transform, three input partitions per kernel partition), 300 and
    // 512 (two blocks per transform), 1024 (a radix-2 stage).
    const Case cases[] = { { 48000.0, 512, 2 },  { 48000.0, 64, 2 },  { 44100.0, 512, 2 },  { 96000.0, 512, 2 },
                           { 44100.0, 100, 1 },  { 96000.0, 300, 2 }, { 48000.0, 128, 1 },  { 44100.0, 1024, 2 },
                           { 96000.0, 7, 1 },    { 48000.0, 1, 2 } };
    const std::vector<std::vector<int>> schedules = {
        { 100000 },                                  // whole maximum blocks
        { 1, 3, 17, 61, 100000, 5, 333, 0, 77, 2 }, // odd sizes, mono blocks on a stereo preparation
        { 31, 100000, -1, 13, 257, 0, 0, 9, -1, 100000, 1000, 45 }, // resets at and within blocks
    };

    for (const auto& c : cases)
    {
        const auto h = kernelAt(c.rate == 48000.0 ? 0 : 2, c.rate);
        ToneConvolver own;
        own.prepare(h.samples.getReadPointer(0), h.samples.getNumSamples(), c.maxBlock, c.channels);
        auto framework = frameworkEngine(h, c.rate, c.maxBlock, c.channels);

        // long enough to run through every kernel partition more than once (shorter for the
        // one-sample blocks, whose framework engine is slow)
        const int length = c.maxBlock < 8 ? 9000 : h.samples.getNumSamples() * 2 + 3 * c.maxBlock + 1234;
        std::vector<std::vector<float>> signals = { testSignal(length, 1), testSignal(length, 2) };
        std::vector<float> outOwn[2], outFramework[2];
        for (size_t s = 0; s < schedules.size(); ++s)
        {
            const long at = firstDifference(own, *framework, c, signals, schedules[s], outOwn, outFramework);
            EXPECT_EQ(at, -1) << c.rate << " Hz, max block " << c.maxBlock << ", " << c.channels
                              << " channels, schedule " << s;
        }
    }
}

TEST(ToneConvolver, KeepsEveryBitAcrossKernelSwitchesAndPreparingAgain)
{
    // The tone block resets an engine that sat idle and runs it beside the playing one; a host
    // prepares again at another rate and block size. One engine object of each kind through all
    // of it, with the kernels of every character.
    ToneConvolver own;
    const Case steps[] = { { 48000.0, 256, 2 }, { 44100.0, 480, 2 }, { 96000.0, 64, 1 }, { 48000.0, 512, 2 } };
    for (const auto& c : steps)
        for (int k = 0; k < 4; ++k)
        {
            const auto h = kernelAt(k, c.rate);
            own.prepare(h.samples.getReadPointer(0), h.samples.getNumSamples(), c.maxBlock, c.channels);
            auto framework = frameworkEngine(h, c.rate, c.maxBlock, c.channels);
            ASSERT_EQ(own.getCurrentIRSize(), framework->getCurrentIRSize());

            const int length = 3 * h.samples.getNumSamples();
            std::vector<std::vector<float>> signals = { testSignal(length, 3 + k), testSignal(length, 7 + k) };
            std::vector<float> outOwn[2], outFramework[2];
            // a stretch, an idle engine reset and run again mid-way, another size pattern
            const long at = firstDifference(own, *framework, c, signals, { 100000, 100000, 100000, -1, 37, 100000 },
                                            outOwn, outFramework);
            EXPECT_EQ(at, -1) << c.rate << " Hz, max block " << c.maxBlock << ", kernel " << k;
        }
}

TEST(ToneConvolver, NonFiniteInputGivesNotANumberWhereTheFrameworkDoesAndTheSameBitsElsewhere)
{
    // An infinity, a NaN and a value whose spectrum overflows. The framework's complex products
    // fall back to the C library's recovery when both parts are NaN, and x86 forms NaNs of either
    // sign, so a NaN output may differ in its sign or payload bits; every other output is the same.
    const Case c { 48000.0, 512, 2 };
    const auto h = kernelAt(0, c.rate);
    ToneConvolver own;
    own.prepare(h.samples.getReadPointer(0), h.samples.getNumSamples(), c.maxBlock, c.channels);
    auto framework = frameworkEngine(h, c.rate, c.maxBlock, c.channels);
    const int length = 20000;
    std::vector<std::vector<float>> signals = { testSignal(length, 1), testSignal(length, 2) };
    signals[0][3000] = std::numeric_limits<float>::infinity();
    signals[1][9000] = std::numeric_limits<float>::quiet_NaN();
    signals[1][15000] = 3e38f;
    std::vector<float> outOwn[2], outFramework[2];
    firstDifference(own, *framework, c, signals, { 100000, 7, -1, 100000, 300 }, outOwn, outFramework);
    int nanOutputs = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < static_cast<size_t>(length); ++i)
        {
            const float a = outOwn[ch][i], b = outFramework[ch][i];
            ASSERT_EQ(std::isnan(a), std::isnan(b)) << ch << " at " << i;
            if (std::isnan(a))
                ++nanOutputs;
            else
                ASSERT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << ch << " at " << i;
        }
    EXPECT_GT(nanOutputs, 0);
}

TEST(ToneConvolver, AnEmptyKernelIsAUnitImpulseAsInTheFramework)
{
    ToneConvolver own;
    own.prepare(nullptr, 0, 64, 1);
    EXPECT_EQ(own.getCurrentIRSize(), 1);
    auto x = testSignal(500, 4);
    const auto original = x;
    float* chans[] = { x.data() };
    for (int pos = 0; pos < 500; pos += 50)
    {
        float* at[] = { chans[0] + pos };
        own.process(at, 1, 50);
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(x[i], original[i], 1e-6f) << i;
}
