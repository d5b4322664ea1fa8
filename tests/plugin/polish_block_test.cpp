/*
 * Feeds generated noise and sines through a PolishBlock and checks its output, its latency and its
 * inner state. The tests get a ready block from one helper and process in place, block by block;
 * some also read or plant values in the block's members. With flat settings the block must be a
 * pure delay, so samples are compared exactly, while tests with air compare tones or filter
 * states. The block keeps its state from one call to the next, so a second pass continues the
 * first unless the stages are reset.
 */
#include "PolishBlock.h"

#include "frequency_response.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using tavrin::test::RealtimeTrap;

constexpr float flat[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

// Mode 2 is the one prepared with the high-quality flag set. Modes 0 and 1 are prepared alike and
// differ by the setQuality call, which therefore has to follow prepare.
std::unique_ptr<PolishBlock> preparedBlock(double rate, int channels, int maxBlock, const float* settings,
                                           int qualityMode)
{
    auto block = std::make_unique<PolishBlock>();
    block->prepare(rate, channels, maxBlock, settings, qualityMode > 1);
    block->setQuality(qualityMode);
    return block;
}

// The signal is taken by value and processed in place, so the caller's input stays intact as the
// reference for comparison.
std::vector<float> run(PolishBlock& block, std::vector<float> x, int blockSize)
{
    tavrin::test::inBlocks(x, blockSize, [&](float** ch, int n, int count) { block.process(ch, n, count); });
    return x;
}

} // namespace

TEST(PolishBlock, LatencyIsTheOversamplersRoundedToASample)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto block = preparedBlock(rate, 2, 512, flat, 2);
        const float reported = block->oversampler.latencyInSamples();
        // The delay is a whole number of samples and at least 1, so the delay lines are never
        // empty.
        EXPECT_EQ(block->latency(), std::max(static_cast<int>(std::nearbyint(reported)), 1)) << rate;
        EXPECT_GE(block->latency(), 1);
        EXPECT_EQ(block->latencyLines[1].size(), static_cast<size_t>(block->latency()));
    }
}

TEST(PolishBlock, TheOversampledModeDelaysByExactlyItsLatencyAndTheOthersAddNone)
{
    // Flat settings: every section is the identity and the shaper's amount is 0, so the block
    // is a pure delay.
    const auto x = tavrin::test::noise(2000, 9, 0.5f);
    for (int mode : { 0, 1, 2 })
    {
        auto block = preparedBlock(48000.0, 1, 128, flat, mode);
        const int delay = mode == 2 ? block->latency() : 0;
        const auto y = run(*block, x, 128);
        // With a latency of 6, y[6] must equal x[0] and the six samples before it are the silence
        // the line starts with. The condition also keeps the unsigned index i - delay from
        // wrapping round.
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], i >= static_cast<size_t>(delay) ? x[i - delay] : 0.0f) << "mode " << mode << " at " << i;
    }
}

TEST(PolishBlock, TheOversampledShaperIsAlignedWithTheLinearPath)
{
    // With air, the shaper adds second and third harmonics of a 200 Hz tone. At 4x they come out
    // as at the base rate, late by the latency; any other alignment leaves a residue of the
    // order of the harmonics themselves.
    const float air[5] = { 80.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    constexpr int n = 48000;
    const auto x = tavrin::test::sine(200.0, 48000.0, n, 0.5);

    auto base = preparedBlock(48000.0, 1, 256, air, 0);
    auto over = preparedBlock(48000.0, 1, 256, air, 2);
    const auto y0 = run(*base, x, 256);
    const auto y2 = run(*over, x, 256);

    // The shaper's own contribution, for scale: the output less the linear part at 200 Hz.
    const double harmonic = tavrin::test::toneAmplitude(y0, 400.0, 48000.0, 24000, 48000);
    // The bounds below are fractions of this amplitude, so they mean something only if the shaper
    // is audibly at work. The half second measured holds exactly 200 periods of 400 Hz and skips
    // the start, where filters and amount settle.
    ASSERT_GT(harmonic, 1e-3);

    const int latency = over->latency();
    // Largest difference between the oversampled output and the base-rate output delayed by shift
    // samples. Starting at 24000 keeps i - shift inside the signal.
    auto residue = [&](int shift) {
        double worst = 0.0;
        for (int i = 24000; i < n; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(y2[static_cast<size_t>(i)]) - y0[static_cast<size_t>(i - shift)]));
        return worst;
    };
    const double aligned = residue(latency);
    // The half-band filters' passband ripple and phase at the harmonics' frequencies leave a
    // small fraction of the harmonic's amplitude.
    EXPECT_LT(aligned, 0.1 * harmonic);
    // The true alignment must be a sharp minimum. One sample is 1.5 degrees of a 200 Hz tone, so a
    // slip by one moves a sine of amplitude 0.5 by up to about 0.013.
    EXPECT_GT(residue(latency - 1), 5.0 * aligned);
    EXPECT_GT(residue(latency + 1), 5.0 * aligned);
}

TEST(PolishBlock, SwitchingIntoTheOversampledModeStartsTheLinearPathFromSilence)
{
    constexpr int blockSize = 64;
    auto block = preparedBlock(48000.0, 2, blockSize, flat, 2);
    auto noise = tavrin::test::noise(blockSize, 4, 0.5f);

    // Feeds the same signal to both channels as separate copies, so the caller's noise is
    // unchanged and each channel can be checked for itself.
    auto processBoth = [&](std::vector<float> x) {
        auto r = x;
        float* chans[] = { x.data(), r.data() };
        block->process(chans, blockSize, 2);
        return std::make_pair(x, r);
    };

    processBoth(noise); // fills the latency lines
    block->setQuality(0);
    EXPECT_EQ(processBoth(noise).first, noise) << "standard mode: no delay, nothing stale";
    block->setQuality(2);
    // The lines still held the end of the first block when the mode was left. If they were not
    // cleared, those samples would come out here in place of the leading zeros.
    const auto [left, right] = processBoth(noise);
    const int latency = block->latency();
    for (int i = 0; i < blockSize; ++i)
    {
        const float expected = i >= latency ? noise[static_cast<size_t>(i - latency)] : 0.0f;
        ASSERT_EQ(left[static_cast<size_t>(i)], expected) << i;
        ASSERT_EQ(right[static_cast<size_t>(i)], expected) << i;
    }
}

TEST(PolishBlock, EnteringLowLatencyClearsTheStatesOfInactiveSectionsOnly)
{
    const float air[5] = { 50.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    auto block = preparedBlock(48000.0, 2, 64, air, 0);
    auto x = tavrin::test::noise(64, 2, 0.5f);
    float* chans[] = { x.data() };
    block->process(chans, 64, 1); // designs: air makes section 0 active, section 9 stays identity
    ASSERT_TRUE(block->state.sectionActive[0]);
    ASSERT_FALSE(block->state.sectionActive[9]);
    // Nonzero values are planted by hand in a section that does not run, so that the zeros found
    // after the switch can only come from the clearing.
    block->state.sectionState[1][9][0] = 0.25f;
    block->state.sectionState[0][9][1] = -0.5f;
    // This value has to be nonzero, or its survival of the switch would prove nothing.
    const float active = block->state.sectionState[0][0][0];
    ASSERT_NE(active, 0.0f);

    block->setQuality(1);
    EXPECT_TRUE(block->state.lowLatency);
    EXPECT_EQ(block->state.updateInterval, 64);
    // The countdown may be partly run down at the switch, so it is held to an upper bound and not
    // to an exact value.
    EXPECT_LE(block->state.updateCountdown, 64);
    EXPECT_EQ(block->state.sectionState[1][9][0], 0.0f);
    EXPECT_EQ(block->state.sectionState[0][9][1], 0.0f);
    EXPECT_EQ(block->state.sectionState[0][0][0], active);

    block->setQuality(0);
    EXPECT_FALSE(block->state.lowLatency);
    EXPECT_EQ(block->state.updateInterval, 8);
}

TEST(PolishBlock, LongBlocksAndEmptyChannelSetsPassUnprocessed)
{
    const float air[5] = { 100.0f, 0.0f, 0.0f, 0.0f, 40.0f };
    for (int mode : { 0, 2 })
    {
        auto block = preparedBlock(48000.0, 2, 64, air, mode);
        auto x = tavrin::test::noise(65, 6, 0.5f);
        const auto before = x;
        // One buffer can stand for both channels because neither call may write to it: 65 samples
        // exceed the prepared 64, and the second call has no channels.
        float* chans[] = { x.data(), x.data() };
        block->process(chans, 65, 2);
        EXPECT_EQ(x, before);
        block->process(chans, 64, 0);
        EXPECT_EQ(x, before);
    }
}

TEST(PolishBlock, ResetStagesClearsTheLatencyLines)
{
    auto block = preparedBlock(48000.0, 1, 64, flat, 2);
    auto x = tavrin::test::noise(64, 8, 0.5f);
    auto y = run(*block, x, 64);
    block->resetStages();
    // The first run left its last samples in the delay line. Without the reset they would open
    // this run.
    y = run(*block, x, 64);
    for (int i = 0; i < block->latency(); ++i)
        EXPECT_EQ(y[static_cast<size_t>(i)], 0.0f) << i;
}

TEST(PolishBlock, ThePolishStepAddsTheMidBoostAfterTheBlock)
{
    // Transparent polish, mid boost fully on: +2.142 dB at 2 kHz through the filter and a
    // broadband -0.55034 dB.
    auto block = preparedBlock(48000.0, 1, 256, flat, 0);
    PeakingState peaking {};
    peakingPrepare(&peaking, 48000.0, 1, true);

    auto x = tavrin::test::sine(2000.0, 48000.0, 24000, 0.25);
    for (int o = 0; o < 24000; o += 240)
    {
        float* chans[] = { x.data() + o };
        polishStep(*block, peaking, chans, 240, 1);
    }
    // The second half holds 500 whole periods of 2 kHz, after the filter has settled. Dividing by
    // the input amplitude 0.25 gives the gain, expected at about 1.592 dB.
    const double gainDb = tavrin::test::gainToDb(tavrin::test::toneAmplitude(x, 2000.0, 48000.0, 12000, 24000) / 0.25);
    EXPECT_NEAR(gainDb, 2.142 - 0.55034, 0.01);
}

TEST(PolishBlock, ProcessingNeitherAllocatesNorLocksNorWaitsInAnyMode)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";

    const float settings[5] = { 120.0f, 0.0f, 0.0f, 0.0f, 30.0f };
    constexpr int blockSize = 256;
    auto block = preparedBlock(48000.0, 2, blockSize, settings, 2);
    PeakingState peaking {};
    peakingPrepare(&peaking, 48000.0, 2, true);
    auto left = tavrin::test::noise(blockSize, 1, 0.5f), right = tavrin::test::noise(blockSize, 2, 0.5f);
    const float other[5] = { -40.0f, 0.0f, 0.0f, 0.0f, -60.0f };

    // Created after the block, the filter and the buffers, so that their own allocations are not
    // counted.
    RealtimeTrap trap;
    for (int b = 0; b < 48; ++b)
    {
        // Blocks 0 to 15 and 32 to 47 run in mode 2 and those between in mode 1. The new settings
        // at block 24 thus arrive in mode 1, and the return to mode 2 works with them.
        if (b == 16 || b == 32)
            block->setQuality(b == 16 ? 1 : 2);
        if (b == 24)
            polishSet(&block->state, other);
        float* chans[] = { left.data(), right.data() };
        polishStep(*block, peaking, chans, blockSize, 2);
    }
    block->resetStages();
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}
