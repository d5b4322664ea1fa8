// The stabiliser's capture with its channel pointers held, and its correction in passes (followers
// and ratios, their logarithms, the correction, the gains), give every bit that the one-channel
// loop and the sample-by-sample loop give: the power rows, the output, the levels, the activity, the
// correction and the switch follower, with one, two or no captured steps, through silences that
// hold the correction, level steps beyond the +-2 dB limit, switch changes and resets.
#include "dsp_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

// The one-channel-loop capture and the sample-by-sample correction, kept here as the reference.
void referenceCapture(RmsBalanceState* s, int slot, float** reference, float** processed, int numChannels,
                      int numSamples)
{
    // A capture longer than the announced block is cut, since the correction reads no further than
    // blockLength.
    const int m = std::min(numSamples, s->blockLength);
    BalanceCapture& capture = s->captures[slot];
    tavrin::dsp::meanChannelPowers(reference, processed, numChannels, m, capture.referencePower.first,
                                   capture.processedPower.first);
    // The correction loop reads the rows up to blockLength even when the capture was shorter, so
    // the remainder must be zero and not the powers of an earlier block.
    std::fill(capture.referencePower.first + m, capture.referencePower.first + s->blockLength, 0.0f);
    std::fill(capture.processedPower.first + m, capture.processedPower.first + s->blockLength, 0.0f);
    capture.captured = true;
}

void referenceProcess(RmsBalanceState* s, float** channels, int numChannels, int numSamples)
{
    using tavrin::dsp::onePoleStep;
    if (numChannels <= 0)
        return;
    const int m = std::min(numSamples, s->blockLength);
    for (int i = 0; i < m; ++i)
    {
        // The switch follower moves before it is used, so the first sample after a switch change
        // already carries one step of the fade. The passes must keep this order to match bit for
        // bit.
        s->enabledAmount = onePoleStep(s->enabledAmount, s->enabledTarget, s->enableCoef);
        // With no captured slot the ratio stays 1 and loudest stays 0, so the correction heads for
        // 0 dB until the activity has decayed, and then holds.
        double ratio = 1.0;
        float loudest = 0.0f;
        for (BalanceCapture& capture : s->captures)
        {
            if (! capture.captured)
                continue;
            const float r = capture.referencePower.first[i];
            const float q = capture.processedPower.first[i];
            capture.referenceLevel = onePoleStep(capture.referenceLevel, r, s->levelCoef);
            capture.processedLevel = onePoleStep(capture.processedLevel, q, s->levelCoef);
            // Ratios multiply, so the losses of the two steps add in decibels. The floor of 1e-20
            // prevents a division by zero and a logarithm of zero; with both levels at the floor
            // the quotient is 1.
            ratio *= static_cast<double>(std::max(capture.referenceLevel, 1e-20f))
                     / static_cast<double>(std::max(capture.processedLevel, 1e-20f));
            // Activity follows the louder of the raw powers, before and after a step, so a step
            // that mutes its output does not by itself count as silence.
            loudest = std::max({ loudest, r, q });
        }
        s->activity = onePoleStep(s->activity, loudest, s->activityCoef);
        // Below a power of 1e-6, which is -60 dB, correctionDb is left alone while the levels
        // above keep following.
        if (s->activity >= 1e-6f)
        {
            // Levels are powers, hence 10 * log10. A reference level of 0.04 against 0.01 gives a
            // ratio of 4, or 6.02 dB, which the limit turns into 2 dB.
            const float c = std::clamp(static_cast<float>(10.0 * std::log10(ratio)), -2.0f, 2.0f);
            s->correctionDb = onePoleStep(s->correctionDb, c, s->correctionCoef);
        }
        const float dB = s->correctionDb * s->enabledAmount;
        // A negligible correction becomes exactly 1, so the multiplication below leaves the
        // samples bit for bit as they were.
        const float gain = std::fabs(dB) <= 1e-9f ? 1.0f : tavrin::dsp::decibelsToGainOrZero(dB);
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }
}

struct Balance
{
    // In the order in which prepare takes them: reference and processed power of slot 0, then the
    // same pair for slot 1. The state keeps pointers into these rows, so they have to live as long
    // as it does.
    std::array<std::vector<float>, 4> rows;
    RmsBalanceState s;

    Balance(double sampleRate, int maxBlock)
    {
        // Both instances start from the same bytes, so a field that preparing might not set cannot
        // make them differ.
        std::memset(&s, 0, sizeof(s));
        for (auto& r : rows)
            r.assign(static_cast<size_t>(maxBlock), 0.0f);
        rmsBalancePrepare(&s, sampleRate, maxBlock, true, rows[0].data(), rows[1].data(), rows[2].data(),
                          rows[3].data());
    }
};

// Compares field by field because the captures also hold pointers to rows, which differ between
// two instances. Comparing bytes tells -0 from +0 and accepts equal NaN patterns.
bool sameState(const RmsBalanceState& a, const RmsBalanceState& b)
{
    for (int slot = 0; slot < 2; ++slot)
        if (std::memcmp(&a.captures[slot].referenceLevel, &b.captures[slot].referenceLevel, sizeof(float)) != 0
            || std::memcmp(&a.captures[slot].processedLevel, &b.captures[slot].processedLevel, sizeof(float)) != 0)
            return false;
    return std::memcmp(&a.activity, &b.activity, sizeof(float)) == 0
           && std::memcmp(&a.correctionDb, &b.correctionDb, sizeof(float)) == 0
           && std::memcmp(&a.enabledAmount, &b.enabledAmount, sizeof(float)) == 0;
}

struct PathCase
{
    const char* name;
    double sampleRate;
    int channels;
    int blockSize;
    bool slots[2]; // which steps are captured
};

class RmsBalancePaths : public testing::TestWithParam<PathCase>
{
};

} // namespace

TEST_P(RmsBalancePaths, GiveTheSameBitsAsTheSampleBySampleLoop)
{
    const PathCase c = GetParam();
    // The longest entry of the size cycle is 2 * blockSize + 1, so no block is cut by the row
    // length.
    const int maxBlock = c.blockSize * 2 + 1;
    Balance a(c.sampleRate, maxBlock);
    Balance b(c.sampleRate, maxBlock);

    const int length = static_cast<int>(c.sampleRate * 2.2);
    const std::vector<float> source[2] = { noise(length, 5, 0.5f), noise(length, 9, 0.4f) };
    std::vector<float> outA[2] = { source[0], source[1] };
    std::vector<float> outB[2] = { source[0], source[1] };
    std::vector<float> reference[2], processed[2];

    // Blocks of 512 give a cycle of 512, 1, 1025 and 13 samples, 1551 in all, so short and long
    // blocks meet in changing positions.
    const int sizes[] = { c.blockSize, 1, 2 * c.blockSize + 1, 13 };
    int block = 0;
    for (int start = 0; start < length; ++block)
    {
        const int n = std::min(sizes[block % 4], length - start);
        // The 0.9 s of silence are 18 of the 50 ms activity time constants: even a power of 0.25
        // falls to about 4e-9, far below the threshold at which the correction holds.
        const double t = start / c.sampleRate;
        // Level steps of the processed signals (some beyond +-2 dB), and silences that hold.
        const float silence = (t > 0.5 && t < 1.4) ? 0.0f : 1.0f;
        // With both slots captured the changes add up to -4 + 3 = -1 dB at first, then to -4.7 dB,
        // which asks for more than the limit, and from 1.5 s on to +0.8 dB, which turns the
        // correction negative.
        const float stepGain[2] = { static_cast<float>(std::pow(10.0, (t < 1.5 ? -4.0 : 1.5) / 20.0)),
                                    static_cast<float>(std::pow(10.0, (t < 0.4 ? 3.0 : -0.7) / 20.0)) };
        // With blocks of 512 at 48 kHz the switch goes off at sample 11370 (0.24 s) and on again
        // at 26880 (0.56 s); the reset below comes at 42390 (0.88 s).
        if (block == 30 || block == 70)
            a.s.enabledTarget = b.s.enabledTarget = block == 30 ? 0.0f : 1.0f;
        if (block == 110)
        {
            rmsBalanceReset(&a.s);
            rmsBalanceReset(&b.s);
        }

        for (Balance* x : { &a, &b })
            rmsBalanceBeginBlock(&x->s, n);
        for (int slot = 0; slot < 2; ++slot)
        {
            if (! c.slots[slot])
                continue;
            float* ref[2];
            float* proc[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                reference[ch].assign(source[ch].begin() + start, source[ch].begin() + start + n);
                processed[ch] = reference[ch];
                for (float& v : reference[ch])
                    v *= silence;
                for (float& v : processed[ch])
                    v *= silence * stepGain[slot];
                ref[ch] = reference[ch].data();
                proc[ch] = processed[ch].data();
            }
            rmsBalanceCapture(&a.s, slot, ref, proc, c.channels, n);
            referenceCapture(&b.s, slot, ref, proc, c.channels, n);
        }
        // Whole rows are compared, including the part behind the current block, so a write beyond
        // n would be noticed.
        for (int row = 0; row < 4; ++row)
            ASSERT_EQ(0, std::memcmp(a.rows[row].data(), b.rows[row].data(), a.rows[row].size() * sizeof(float)))
                << "row " << row << ", block " << block;

        // These names do not mean stereo sides: left holds the channel pointers of instance a and
        // right those of instance b.
        float* left[2] = { outA[0].data() + start, outA[1].data() + start };
        float* right[2] = { outB[0].data() + start, outB[1].data() + start };
        rmsBalanceProcess(&a.s, left, c.channels, n);
        referenceProcess(&b.s, right, c.channels, n);
        // Checked after each block, so a failure names the first block at which the two forms
        // part.
        ASSERT_TRUE(sameState(a.s, b.s)) << "block " << block;
        start += n;
    }
    // Both channels are compared even in the mono case, where the second must have stayed
    // untouched in both copies.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(0, std::memcmp(outA[ch].data(), outB[ch].data(), outA[ch].size() * sizeof(float))) << "channel " << ch;
}

// The case without a step keeps the ratio at 1 and the activity at 0, so it covers the path in
// which nothing is ever captured.
INSTANTIATE_TEST_SUITE_P(
    CapturesRatesAndBlocks, RmsBalancePaths,
    testing::Values(PathCase { "BothSteps48kStereoBlocksOf512", 48000.0, 2, 512, { true, true } },
                    PathCase { "BothSteps44kMonoBlocksOf61", 44100.0, 1, 61, { true, true } },
                    PathCase { "CompressorOnly96kStereoBlocksOf100", 96000.0, 2, 100, { true, false } },
                    PathCase { "DynamicsOnly48kStereoBlocksOf7", 48000.0, 2, 7, { false, true } },
                    PathCase { "NoStep44kStereoBlocksOf333", 44100.0, 2, 333, { false, false } }),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });
