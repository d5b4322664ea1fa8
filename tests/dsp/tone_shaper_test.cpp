/*
 * Drives the tone shaper directly and checks the samples that come out: fixed frequency responses,
 * settings changed between blocks, and the limits on block length and channel count. A state has
 * to be prepared before it is processed, and it carries its ramps and filter memory from one run
 * to the next, which the settling and reset tests rely on. Samples are processed in place, so a
 * test that needs its input afterwards keeps a copy. Responses are read from an impulse response,
 * one probe frequency at a time.
 */
#include "case_names.h"
#include "realtime_trap.h"
#include "signals.h"

#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

constexpr double rate = 48000.0;
// Every state here is prepared for this block length. Only the test that sends 513 samples in one
// call goes past it.
constexpr int maxBlock = 512;

struct ShaperSetup
{
    // Signed tilt: 240 gives 5.4 dB at either end of the spectrum, 120 gives half of that, and 400
    // is held at the value for 240.
    float amount;
    bool warm;
    // 0 puts the cut at 4500 Hz and 1 at 6000 Hz. As an int it can also carry 5, which must act as
    // 1.
    int cutAtHigh;
    // 0 cuts by 3 dB and 1 by 6 dB. The expected make-up doubles with it, from 0.33 to 0.66 dB at
    // the lower frequency.
    int deepCut;
};

ToneShaperState prepared(const ShaperSetup& setup, int channels = 2)
{
    ToneShaperState s;
    toneShaperPrepare(&s, rate, channels, maxBlock, setup.amount, setup.warm, setup.cutAtHigh, setup.deepCut);
    return s;
}

void run(ToneShaperState& s, std::vector<std::vector<float>>& channels, int blockSize = maxBlock)
{
    inBlocks(channels, blockSize, [&](float** ch, int n, int count) { toneShaperProcess(&s, ch, n, count); });
}

// Half a second, 24000 samples, of one channel. The state is not reset first, so a running ramp or
// sound left in the filters would colour the result; callers bring it to rest beforehand.
std::vector<float> impulseResponse(ToneShaperState& s)
{
    std::vector<std::vector<float>> x { impulse(static_cast<int>(rate) / 2) };
    run(s, x);
    return x[0];
}

} // namespace

// Both cut switches are at 1, so this also shows that they have no effect while warm is off. The
// comparison is exact: even a filter of 0 dB gain could fail it by rounding.
TEST(ToneShaper, NoTiltAndWarmOffPassTheSignalBitExactly)
{
    ToneShaperState s = prepared({ 0.0f, false, 1, 1 });
    const auto left = noise(4096, 21, 0.9f), right = noise(4096, 22, 0.9f);
    std::vector<std::vector<float>> x { left, right };
    run(s, x, 100);
    EXPECT_EQ(x[0], left);
    EXPECT_EQ(x[1], right);
}

namespace
{

struct ResponseCase
{
    const char* name;
    ShaperSetup setup;
    double probeHz;
    double expectedDb;
};

class ToneShaperResponse : public ::testing::TestWithParam<ResponseCase>
{
};

} // namespace

// The impulse follows prepare directly, so the settings must apply from the first sample instead
// of ramping in. A depth row adds the make-up to the cut: DeepLowCutDepth expects -6.0 + 0.66 =
// -5.34 dB at 4500 Hz.
TEST_P(ToneShaperResponse, MatchesTheTiltCutAndMakeUpGain)
{
    const ResponseCase c = GetParam();
    ToneShaperState s = prepared(c.setup);
    // 0.005 dB: float coefficients of filters well inside the band.
    EXPECT_NEAR(responseDb(impulseResponse(s), c.probeHz, rate), c.expectedDb, 0.005);
}

// The low shelf has its full gain at DC, the high shelf at Nyquist, and two opposite shelves of one
// corner cancel exactly there (1/A times A). A peak is 0 dB at DC, so the DC gain is the make-up
// gain alone, and it reaches its full cut at its centre.
INSTANTIATE_TEST_SUITE_P(
    Settings, ToneShaperResponse,
    ::testing::Values(
        ResponseCase { "FullPositiveTiltLowersTheLowsBy5Point4Db", { 240.0f, false, 0, 0 }, 0.0, -5.4 },
        ResponseCase { "FullPositiveTiltRaisesTheHighsBy5Point4Db", { 240.0f, false, 0, 0 }, 24000.0, 5.4 },
        ResponseCase { "TiltPivotsAtOneKilohertz", { 240.0f, false, 0, 0 }, 1000.0, 0.0 },
        ResponseCase { "FullNegativeTiltRaisesTheLows", { -240.0f, false, 0, 0 }, 0.0, 5.4 },
        ResponseCase { "FullNegativeTiltLowersTheHighs", { -240.0f, false, 0, 0 }, 24000.0, -5.4 },
        ResponseCase { "TiltBeyondTheRangeActsAsTheLimit", { 400.0f, false, 0, 0 }, 24000.0, 5.4 },
        ResponseCase { "HalfTiltIsHalfTheGain", { 120.0f, false, 0, 0 }, 0.0, -2.7 },
        ResponseCase { "ShallowLowCutMakeUp", { 0.0f, true, 0, 0 }, 0.0, 0.33 },
        ResponseCase { "ShallowLowCutDepth", { 0.0f, true, 0, 0 }, 4500.0, -3.0 + 0.33 },
        ResponseCase { "DeepLowCutMakeUp", { 0.0f, true, 0, 1 }, 0.0, 0.66 },
        ResponseCase { "DeepLowCutDepth", { 0.0f, true, 0, 1 }, 4500.0, -6.0 + 0.66 },
        ResponseCase { "ShallowHighCutMakeUp", { 0.0f, true, 1, 0 }, 0.0, 0.225 },
        ResponseCase { "ShallowHighCutDepth", { 0.0f, true, 1, 0 }, 6000.0, -3.0 + 0.225 },
        ResponseCase { "DeepHighCutMakeUp", { 0.0f, true, 1, 1 }, 0.0, 0.45 },
        ResponseCase { "DeepHighCutDepth", { 0.0f, true, 1, 1 }, 6000.0, -6.0 + 0.45 },
        ResponseCase { "SwitchesOutsideZeroOneAreClamped", { 0.0f, true, 5, -3 }, 6000.0, -3.0 + 0.225 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneShaper, WarmSwitchedOnSettlesOnTheCutAndMakeUpAndFollowsTheSwitches)
{
    ToneShaperState s = prepared({ 0.0f, false, 0, 1 });
    toneShaperSetWarm(&s, true, 0, 1);
    // 0.05 s is 2400 samples. Silence lets the change to warm finish without putting sound into
    // the filters, so the impulse response that follows starts clean.
    std::vector<std::vector<float>> settle { std::vector<float>(static_cast<size_t>(0.05 * rate), 0.0f) };
    run(s, settle);

    auto h = impulseResponse(s);
    EXPECT_NEAR(responseDb(h, 0.0, rate), 0.66, 0.005);
    EXPECT_NEAR(responseDb(h, 4500.0, rate), -6.0 + 0.66, 0.005);

    // Only the frequency switch changes: the cached design must not hide it.
    toneShaperSetWarm(&s, true, 1, 1);
    run(s, settle);
    h = impulseResponse(s);
    EXPECT_NEAR(responseDb(h, 6000.0, rate), -6.0 + 0.45, 0.005);
    EXPECT_NEAR(responseDb(h, 0.0, rate), 0.45, 0.005);
}

TEST(ToneShaper, TheSmoothingCutStaysStableAtLowSampleRates)
{
    // 8 kHz and 11.025 kHz put the 6 kHz and 4.5 kHz cuts at or above Nyquist.
    for (const double lowRate : { 8000.0, 11025.0 })
        for (const int cutAtHigh : { 0, 1 })
        {
            ToneShaperState s;
            toneShaperPrepare(&s, lowRate, 1, maxBlock, 240.0f, true, cutAtHigh, 1);
            std::vector<std::vector<float>> x { noise(static_cast<int>(lowRate), 31, 0.5f) };
            run(s, x);
            EXPECT_TRUE(allFinite(x[0])) << lowRate << " Hz, cutAtHigh " << cutAtHigh;
            // The full tilt of 5.4 dB is a factor of about 1.86, which takes a level of 0.5 to
            // 0.93. The bound of 2.0 leaves room above that, yet an unstable filter would pass it
            // within a second.
            EXPECT_LT(peak(x[0], x[0].size() / 2), 2.0) << lowRate << " Hz, cutAtHigh " << cutAtHigh;
        }
}

TEST(ToneShaper, ABlockLongerThanTheMaximumPassesUnchanged)
{
    ToneShaperState s = prepared({ 240.0f, true, 0, 1 });
    const auto signal = noise(maxBlock + 1, 23, 0.5f);
    std::vector<float> x = signal;
    float* ptrs[1] = { x.data() };
    // Called directly because run() would split the signal into blocks that fit. The tilt and the
    // cut are both on, so any processing would show.
    toneShaperProcess(&s, ptrs, maxBlock + 1, 1);
    EXPECT_EQ(x, signal);
}

TEST(ToneShaper, AMonoStateProcessesOnlyTheFirstOfTwoChannels)
{
    ToneShaperState mono = prepared({ 240.0f, true, 0, 1 }, 1);
    const auto left = noise(2048, 24, 0.5f), right = noise(2048, 25, 0.5f);
    std::vector<std::vector<float>> x { left, right };
    run(mono, x);
    EXPECT_NE(x[0], left);
    EXPECT_EQ(x[1], right);
}

TEST(ToneShaper, BlockSizeAndResetDoNotChangeTheResult)
{
    const auto signal = noise(6000, 26, 0.7f);
    std::vector<float> reference;
    for (int blockSize : { 512, 1, 7, 64 })
    {
        ToneShaperState s = prepared({ -30.0f, false, 1, 0 });
        // The new targets are set before the first sample, so the ramps run through the noise.
        // Equal output then needs ramps and designs that advance by samples and not by blocks.
        smootherSetTarget(&s.shelfAmount, 40.0f);
        toneShaperSetWarm(&s, true, 0, 0);
        std::vector<std::vector<float>> x { signal };
        run(s, x, blockSize);
        if (reference.empty())
            reference = x[0];
        else
            EXPECT_EQ(x[0], reference) << "block size " << blockSize;
    }

    ToneShaperState s = prepared({ 40.0f, true, 0, 0 });
    std::vector<std::vector<float>> first { signal }, second { signal };
    run(s, first);
    // The settings were prepared and never moved, so only the filter memory left by the first run
    // could make the second differ.
    toneShaperReset(&s);
    run(s, second);
    EXPECT_EQ(first[0], second[0]);
}

TEST(ToneShaper, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    ToneShaperState s = prepared({ 10.0f, true, 1, 1 });
    // The buffers are allocated before the trap exists, as an allocation during its life would
    // count as a violation.
    std::vector<float> left = noise(maxBlock, 27), right = noise(maxBlock, 28);
    float* ptrs[2] = { left.data(), right.data() };

    RealtimeTrap trap;
    smootherSetTarget(&s.shelfAmount, -30.0f);
    toneShaperSetWarm(&s, false, 0, 0);
    toneShaperProcess(&s, ptrs, maxBlock, 2);
    toneShaperUpdate(&s, rate, 100.0f, 0.5f);
    toneShaperReset(&s);
    // The result is copied before the assertion, so what the test framework does itself cannot add
    // to it.
    const auto violations = trap.violations();
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
