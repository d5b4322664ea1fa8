// The polish block's own 4x path against the framework's oversampler: for the same input, rates,
// block sizes, channel counts, resets and quality switches, every output sample keeps every bit.
#include "HalfBandOversampler.h"
#include "PolishBlock.h"

#include "signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using Oversampler = juce::dsp::Oversampling<float>;

// The high-quality path built on juce::dsp::Oversampling (two half-band polyphase IIR stages,
// maximum quality, integer latency) with the library's scalar shaper, one sample and one
// channel at a time, around a PolishBlock that holds the state, the buffers and the other modes.
struct FrameworkPolishBlock
{
    PolishBlock block;
    std::unique_ptr<Oversampler> oversampler;
    // An alias into the wrapped block, not a copy. The path below and the block's own modes
    // therefore advance the same envelopes, amount and latency position, and a quality switch
    // finds them up to date.
    PolishState& state = block.state;

    void prepare(double rate, int channels, int maxBlock, const float settings[5], bool highQuality)
    {
        block.prepare(rate, channels, maxBlock, settings, highQuality);
        // The factor 2 counts doubling stages, which gives 4x.
        oversampler = std::make_unique<Oversampler>(static_cast<size_t>(channels), 2,
                                                    Oversampler::filterHalfBandPolyphaseIIR, true, true);
        oversampler->initProcessing(static_cast<size_t>(maxBlock));
    }

    void setQuality(int mode)
    {
        const bool wasHighQuality = state.highQuality;
        block.setQuality(mode);
        // The filters are reset only when high quality is entered or left. Repeating mode 2, or
        // going from 0 to 1, leaves them as they are.
        if (state.highQuality != wasHighQuality)
            oversampler->reset();
    }

    void resetStages()
    {
        block.resetStages();
        oversampler->reset();
    }

    void process(float** chans, int n, int nch)
    {
        // More channels may be handed over than were prepared; the surplus is cut off here, before
        // the copies are indexed.
        nch = std::min(nch, block.copyBuffer.getNumChannels());
        // Other modes, oversized blocks and empty calls go to the block itself, so the comparison
        // is about the 4x path alone.
        if (! state.highQuality || n > state.maxBlock || nch <= 0 || n <= 0)
        {
            block.process(chans, n, nch);
            return;
        }
        float* copies[2] = { block.copyBuffer.getWritePointer(0), nch > 1 ? block.copyBuffer.getWritePointer(1) : nullptr };
        // The shaper works on the input as it arrived, so the copies have to be taken before the
        // linear path gets chans.
        for (int c = 0; c < nch; ++c)
            std::copy(chans[c], chans[c] + n, copies[c]);
        polishLinear(&state, chans, n, nch, block.amounts.data());
        const auto [start, end] = block.advanceAmount(n);

        juce::dsp::AudioBlock<float> base(copies, static_cast<size_t>(nch), static_cast<size_t>(n));
        auto up = oversampler->processSamplesUp(base);
        const int upLength = static_cast<int>(up.getNumSamples());
        // The ramp reaches end on the last oversampled sample. One base sample gives four values
        // of k over a span of 3: start, one third, two thirds, end. The lower limit of 1 prevents
        // a division by zero.
        const float span = static_cast<float>(std::max(upLength - 1, 1));
        for (int k = 0; k < upLength; ++k)
        {
            const float a = start + (end - start) * static_cast<float>(k) / span;
            for (int j = 0; j < nch; ++j)
            {
                // Slots 2 and 3 hold the envelopes of the two channels at the 4x rate, together
                // with the 4x attack and release. They are the slots the test compares at the end.
                float* x = up.getChannelPointer(static_cast<size_t>(j)) + k;
                *x = polishNonlinear(&state, *x, a, &state.nonlinearState[2 + j].envelope, state.envelopeAttack4x,
                                     state.envelopeRelease4x);
            }
        }
        // Writes the shaped signal back into copies, which base refers to.
        oversampler->processSamplesDown(base);

        for (int s = 0; s < n; ++s)
        {
            for (int c = 0; c < nch; ++c)
            {
                // The slot is read before it is overwritten, so it yields the linear sample from
                // exactly one latency ago. With a latency of 6, position 2 returns what was stored
                // there six samples earlier.
                float& slot = block.latencyLines[c][static_cast<size_t>(state.latencyPosition)];
                const float delayed = slot;
                slot = chans[c][s];
                chans[c][s] = copies[c][s] + delayed;
            }
            // The position moves once per sample, after all channels, because the lines share it.
            state.latencyPosition = (state.latencyPosition + 1) % block.latency();
        }
    }
};

// Comparing bits tells +0 from -0 and lets identical NaNs count as equal, which a float comparison
// would not.
uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A vocal-like test signal: seeded noise and a 220 Hz tone under a level that sweeps from
// silence and values near the filters' flush threshold up to beyond full scale.
std::vector<float> testSignal(int length, uint32_t seed, double rate)
{
    auto x = tavrin::test::noise(length, seed, 1.0f);
    // The seed shifts the pitch as well: seed 3 gives 286 Hz and seed 4 gives 308 Hz, so the two
    // channels carry different material.
    const auto tone = tavrin::test::sine(220.0 * (1.0 + 0.1 * seed), rate, length, 1.0);
    for (int i = 0; i < length; ++i)
    {
        const double phase = static_cast<double>(i) / length;
        // The first tenth is silent and the second sits at 1e-8. After that the exponent swings
        // between -3 and 0.3, so the level moves between 0.001 and about 2.
        const double level = phase < 0.1 ? 0.0 : (phase < 0.2 ? 1e-8 : std::pow(10.0, -3.0 + 3.3 * std::sin(9.0 * phase) * std::sin(9.0 * phase)));
        x[static_cast<size_t>(i)] = static_cast<float>(level * (0.5 * x[static_cast<size_t>(i)] + 0.6 * tone[static_cast<size_t>(i)]));
    }
    return x;
}

struct Case
{
    double rate;
    int preparedChannels;
    int maxBlock;
    // Sizes and channel counts cycle independently by block number. Three sizes against two
    // counts, as in the last case, meet in six combinations.
    std::vector<int> blockSizes;   // cycled
    std::vector<int> channelCounts; // cycled, one per block
};

} // namespace

TEST(PolishOversampling, TheOwnPathKeepsEveryBitOfTheFrameworkOversamplerThroughSwitchesResetsAndRamps)
{
    // Each case opens with a block of the full prepared size and goes on to short odd ones, down
    // to a single sample in some. The last case also passes two channels to a block prepared for
    // one.
    const Case cases[] = {
        { 44100.0, 2, 512, { 512, 7, 333, 1, 64 }, { 2 } },
        { 48000.0, 2, 257, { 257, 31, 100, 3 }, { 2, 2, 1, 2, 2, 2, 1, 1 } },
        { 96000.0, 2, 96, { 96, 13, 95, 2 }, { 2 } },
        { 48000.0, 1, 128, { 128, 5, 77 }, { 1 } },
        { 44100.0, 1, 61, { 61, 1, 60 }, { 1, 2 } },
    };
    const float settingsA[5] = { 80.0f, 20.0f, -30.0f, 40.0f, 25.0f };
    const float settingsB[5] = { 200.0f, -60.0f, 50.0f, -20.0f, 70.0f };
    const float settingsC[5] = { 0.0f, 0.0f, 0.0f, 0.0f, -40.0f };

    for (const Case& c : cases)
    {
        const int length = static_cast<int>(c.rate * 0.5);
        const std::vector<float> input[2] = { testSignal(length, 3, c.rate), testSignal(length, 4, c.rate) };
        std::vector<float> ours[2] = { input[0], input[1] };
        std::vector<float> theirs[2] = { input[0], input[1] };

        PolishBlock block;
        FrameworkPolishBlock reference;
        block.prepare(c.rate, c.preparedChannels, c.maxBlock, settingsA, true);
        reference.prepare(c.rate, c.preparedChannels, c.maxBlock, settingsA, true);
        block.setQuality(2);
        reference.setQuality(2);
        ASSERT_EQ(static_cast<float>(block.latency()), std::max(std::nearbyint(reference.oversampler->getLatencyInSamples()), 1.0f));

        int start = 0;
        for (int b = 0; start < length; ++b)
        {
            // Events between blocks: settings that ramp the shaper's amount up, down and to
            // zero, quality switches through both other modes, and a reset.
            const auto both = [&](auto&& f) {
                f(block);
                f(reference);
            };
            // The cycles of 23, 37 and 41 blocks share no factor, so settings, quality switches
            // and resets keep meeting in new combinations.
            if (b % 23 == 5)
                both([&](auto& p) { polishSet(&p.state, settingsB); });
            if (b % 23 == 11)
                both([&](auto& p) { polishSet(&p.state, settingsC); });
            if (b % 23 == 17)
                both([&](auto& p) { polishSet(&p.state, settingsA); });
            if (b % 37 == 20)
                both([&](auto& p) { p.setQuality(0); });
            if (b % 37 == 24)
                both([&](auto& p) { p.setQuality(1); });
            if (b % 37 == 27)
                both([&](auto& p) { p.setQuality(2); });
            if (b % 41 == 33)
                both([&](auto& p) { p.resetStages(); });

            const int n = std::min(c.blockSizes[static_cast<size_t>(b) % c.blockSizes.size()], length - start);
            const int nch = c.channelCounts[static_cast<size_t>(b) % c.channelCounts.size()];
            // Both pointers are passed even when nch is 1. The second channel then has to stay as
            // it was on both sides.
            float* mine[2] = { ours[0].data() + start, ours[1].data() + start };
            float* framework[2] = { theirs[0].data() + start, theirs[1].data() + start };
            block.process(mine, n, nch);
            reference.process(framework, n, nch);
            start += n;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            // Counting the differences and keeping the first index shows whether a failure is one
            // stray sample or a lasting divergence.
            int differing = 0, first = -1;
            for (int i = 0; i < length; ++i)
                if (bitsOf(ours[ch][static_cast<size_t>(i)]) != bitsOf(theirs[ch][static_cast<size_t>(i)]))
                {
                    ++differing;
                    if (first < 0)
                        first = i;
                }
            EXPECT_EQ(differing, 0) << c.rate << " Hz, " << c.preparedChannels << " channel(s) prepared, channel " << ch
                                    << ": first at " << first << ", "
                                    << (first >= 0 ? ours[ch][static_cast<size_t>(first)] : 0.0f) << " against "
                                    << (first >= 0 ? theirs[ch][static_cast<size_t>(first)] : 0.0f);
        }
        // Envelopes and last outputs can already differ while the samples still agree, so the
        // final state of the 4x slots is compared too.
        for (int slot = 2; slot < 4; ++slot)
        {
            EXPECT_EQ(bitsOf(block.state.nonlinearState[slot].envelope), bitsOf(reference.state.nonlinearState[slot].envelope));
            EXPECT_EQ(bitsOf(block.state.nonlinearState[slot].output), bitsOf(reference.state.nonlinearState[slot].output));
        }
        EXPECT_EQ(bitsOf(block.state.cachedAmountGain), bitsOf(reference.state.cachedAmountGain));
        EXPECT_EQ(block.state.latencyPosition, reference.state.latencyPosition);
    }
}

TEST(PolishOversampling, TheLatencyIsTheFrameworkOversamplersWholeSampleFigure)
{
    // The framework reports its uncompensated phase delay plus the fractional delay that makes
    // it whole; the two half-band stages at maximum quality come to 6 samples at the base rate.
    Oversampler reference(2, 2, Oversampler::filterHalfBandPolyphaseIIR, true, true);
    // Prepared in the same way as the block's own path, with two channels and a small block, since
    // no audio is run here.
    reference.initProcessing(64);
    HalfBandOversampler own;
    own.prepare(2, 64);
    EXPECT_EQ(bitsOf(own.latencyInSamples()), bitsOf(reference.getLatencyInSamples()));
    EXPECT_EQ(std::nearbyint(own.latencyInSamples()), 6.0f);
}
