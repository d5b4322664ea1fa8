/*
 * Drives the resonance cutter with synthetic tones, noise and silence, and checks both the samples
 * it writes back and the depths it reports in cutDbReading. A state has to go through
 * resonancePrepare before resonanceProcess, which works in place, so tests that compare signals
 * keep a copy of the input. Index 0 of the readings belongs to the 900 Hz centre and index 1 to
 * the 3000 Hz centre. The state carries envelopes and filters from call to call, which lets the
 * tests split one signal over several calls, release a cut gradually, or start over with
 * resonanceReset.
 */
#include "dsp_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

// Works on x in place and leaves all history in s, so a second call goes on where the first one
// ended; the release test depends on that.
void run(ResonanceState& s, std::vector<float>& x, int blockSize = 512)
{
    inBlocks(x, blockSize, [&](float** ch, int n, int count) { resonanceProcess(&s, ch, n, count); });
}

struct ToneCase
{
    // Becomes part of the test name, so it must be unique within the suite and hold only letters,
    // digits and underscores.
    const char* name;
    double sampleRate;
    double frequency;
    // Linear peak, not decibels: 0.0141 is 20 * log10(0.0141), about -37 dB.
    double amplitude;
    // Expected depths are positive decibels of cut, so 4.3 * 0.52 = 2.236 stands for an applied
    // gain of -2.236 dB.
    double cut900Db;
    double cut3000Db;
};

class ResonanceTone : public ::testing::TestWithParam<ToneCase>
{
};

} // namespace

// A loud tone at a centre passes both band-passes of that centre at unity, so the narrow band
// stands level with the wide one and the excess is the offset itself: 4.3 dB at 900 Hz and
// 4.8 dB at 3000 Hz, cut by 0.52 dB per dB.
TEST_P(ResonanceTone, CutsAToneThatStandsOutAtACentre)
{
    const ToneCase c = GetParam();
    ResonanceState s;
    resonancePrepare(&s, c.sampleRate, 1, true);
    const int length = static_cast<int>(c.sampleRate * 2.0);
    auto x = sine(c.frequency, c.sampleRate, length, c.amplitude);
    const auto input = x;
    run(s, x);

    // 0.01 dB: the envelopes of the two bands ripple alike, so their difference is steady.
    EXPECT_NEAR(s.cutDbReading[0], c.cut900Db, 0.01);
    EXPECT_NEAR(s.cutDbReading[1], c.cut3000Db, 0.01);

    // Only the second of the two seconds is measured, so the onset of the cut does not enter the
    // ratio.
    const size_t from = static_cast<size_t>(length / 2);
    const double applied = gainToDb(toneAmplitude(x, c.frequency, c.sampleRate, from, x.size())
                                    / toneAmplitude(input, c.frequency, c.sampleRate, from, x.size()));
    // The two cuts act on the same signal, so their decibels add, and the sign turns because a cut
    // is a negative gain. In the cases below at least one of the two is zero.
    EXPECT_NEAR(applied, -(c.cut900Db + c.cut3000Db), 0.02);
}

// The 0.99 tone is about 5.9 dB louder than the 0.5 tones yet expects the same 2.236 dB, because
// the depth depends on how far the narrow band stands above its surroundings and not on the level
// once the tone is loud enough. The -37 dB tone has the same shape but falls short of that level.
INSTANTIATE_TEST_SUITE_P(
    Tones, ResonanceTone,
    ::testing::Values(ToneCase { "Loud900HzAt48k", 48000.0, 900.0, 0.5, 4.3 * 0.52, 0.0 },
                      ToneCase { "Loud900HzAt44k1", 44100.0, 900.0, 0.5, 4.3 * 0.52, 0.0 },
                      ToneCase { "Loud900HzAt96k", 96000.0, 900.0, 0.5, 4.3 * 0.52, 0.0 },
                      ToneCase { "FullScale900HzIsCutNoDeeper", 48000.0, 900.0, 0.99, 4.3 * 0.52, 0.0 },
                      ToneCase { "Loud3000HzAt48k", 48000.0, 3000.0, 0.5, 0.0, 4.8 * 0.52 },
                      ToneCase { "ToneBetweenTheCentresIsNotCut", 48000.0, 1500.0, 0.5, 0.0, 0.0 },
                      ToneCase { "Minus37dBTone900HzIsTooQuietToCut", 48000.0, 900.0, 0.0141, 0.0, 0.0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resonance, AQuieterToneGetsAShallowerCut)
{
    // -30 dB: the narrow band lies near -31 dB, so the first term of the excess (level + 31 dB)
    // sits in the knee.
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 1, true);
    auto x = sine(900.0, 48000.0, 96000, 0.0316);
    run(s, x);
    EXPECT_GT(s.cutDbReading[0], 0.1f);
    // The upper bound is 2.236 - 0.5 = 1.736 dB: the cut must be at work, yet at least half a
    // decibel short of its full depth.
    EXPECT_LT(s.cutDbReading[0], 4.3f * 0.52f - 0.5f);
}

TEST(Resonance, SilenceIsNeverCut)
{
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 2, true);
    std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
    float* ch[2] = { left.data(), right.data() };
    resonanceProcess(&s, ch, 48000, 2);
    // Exact equality also fails on NaN, so a logarithm or quotient of zero power that reached the
    // reading would show up here.
    EXPECT_EQ(s.cutDbReading[0], 0.0f);
    EXPECT_EQ(s.cutDbReading[1], 0.0f);
    EXPECT_EQ(peak(left), 0.0);
    EXPECT_TRUE(allFinite(left));
}

TEST(Resonance, SwitchedOffPassesTheSignalBitExact)
{
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 1, false);
    auto x = sine(900.0, 48000.0, 48000, 0.5);
    const auto input = x;
    run(s, x);
    // Comparing bytes instead of values also catches a rounding step or a changed sign of zero.
    EXPECT_EQ(0, std::memcmp(x.data(), input.data(), x.size() * sizeof(float)));
    EXPECT_EQ(s.cutDbReading[0], 0.0f);
}

TEST(Resonance, SwitchingOffReleasesTheCut)
{
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 1, true);
    auto x = sine(900.0, 48000.0, 96000, 0.5);
    run(s, x);
    // The bounds below are fractions of a settled cut of 2.236 dB, so they mean nothing unless
    // that cut was reached first.
    ASSERT_GT(s.cutDbReading[0], 2.0f);

    // Only the target moves. The state keeps its depth, so the following blocks show the fade and
    // the release rather than a cleared start.
    smootherSetTarget(&s.enable, 0.0f);
    // 35 ms ramp, then the 280 ms release: after 0.315 s at most 1/e of the cut is left, and
    // after 2 s (7 time constants) less than 0.1 %.
    auto early = sine(900.0, 48000.0, 15120, 0.5);
    run(s, early);
    // 15120 samples are 0.315 s, and the bound works out as 2.236 * 0.368 + 0.01, about 0.83 dB.
    EXPECT_LT(s.cutDbReading[0], 2.236f * std::exp(-1.0f) + 0.01f);
    auto rest = sine(900.0, 48000.0, 96000, 0.5);
    run(s, rest);
    EXPECT_LT(s.cutDbReading[0], 0.003f);
}

TEST(Resonance, AnalysesTheMeanOfTheChannelsAndCutsEachOfThem)
{
    const int n = 96000;
    // Opposite channels cancel in the mean: nothing to detect.
    {
        ResonanceState s;
        resonancePrepare(&s, 48000.0, 2, true);
        auto left = sine(900.0, 48000.0, n, 0.5);
        // The negative amplitude turns the tone over, so the samples of the two channels add up to
        // zero and the reading can be compared with an exact 0.
        auto right = sine(900.0, 48000.0, n, -0.5);
        float* ch[2] = { left.data(), right.data() };
        resonanceProcess(&s, ch, n, 2);
        EXPECT_EQ(s.cutDbReading[0], 0.0f);
    }
    // Equal channels are cut alike.
    {
        ResonanceState s;
        resonancePrepare(&s, 48000.0, 2, true);
        auto left = sine(900.0, 48000.0, n, 0.5);
        auto right = left;
        float* ch[2] = { left.data(), right.data() };
        resonanceProcess(&s, ch, n, 2);
        EXPECT_NEAR(s.cutDbReading[0], 4.3 * 0.52, 0.01);
        // Both channels get the same coefficients but keep their own filter memory, so equal
        // inputs must stay equal to the last bit.
        EXPECT_EQ(0, std::memcmp(left.data(), right.data(), left.size() * sizeof(float)));
    }
}

TEST(Resonance, PreparedForOneChannelAnalysesAndProcessesChannelZeroOnly)
{
    const int n = 96000;
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 1, true);
    std::vector<float> quiet(n, 0.0f);
    auto loud = sine(900.0, 48000.0, n, 0.5);
    const auto loudIn = loud;
    // The tone sits only in channel 1, although the state was prepared for one channel and the
    // call below passes two. Analysing channel 1 would raise the reading, and filtering it would
    // alter its bytes.
    float* ch[2] = { quiet.data(), loud.data() };
    resonanceProcess(&s, ch, n, 2);
    EXPECT_EQ(s.cutDbReading[0], 0.0f);
    EXPECT_EQ(0, std::memcmp(loud.data(), loudIn.data(), loud.size() * sizeof(float)));
}

struct IntervalCase
{
    double sampleRate;
    int interval;
};

class ResonanceInterval : public ::testing::TestWithParam<IntervalCase>
{
};

// The interval grows with the rate so that its duration stays near a third of a millisecond: 16 /
// 48000 and 32 / 96000 are both 0.333 ms.
TEST_P(ResonanceInterval, CutFiltersFollowTheDepthsEverySixteenSamplesPerRateFactor)
{
    const IntervalCase c = GetParam();
    ResonanceState s;
    resonancePrepare(&s, c.sampleRate, 1, true);
    EXPECT_EQ(s.updateInterval, c.interval);

    // 60 intervals (20 ms) into a loud tone the cut is still deepening, and the next update
    // falls on the next sample (updates run at multiples of the interval since the reset).
    const int warmUp = 60 * c.interval;
    // The extra sample lets the loop reach i = 4 * interval, so five updates are seen, at i = 0,
    // 1, 2, 3 and 4 intervals.
    auto x = sine(900.0, c.sampleRate, warmUp + 4 * c.interval + 1, 0.5);
    float* head[1] = { x.data() };
    resonanceProcess(&s, head, warmUp, 1);
    float b0 = s.cutCoefs[0].b0;
    for (int i = 0; i < 4 * c.interval + 1; ++i)
    {
        // One sample per call makes the coefficients visible after each sample, and shows that the
        // update count carries over between calls.
        float* ch[1] = { x.data() + warmUp + i };
        resonanceProcess(&s, ch, 1, 1);
        // At 48 kHz i = 0 is sample 960 since the reset, a multiple of 16, so the coefficients
        // must change there and then stay put for 15 samples.
        if (i % c.interval == 0)
        {
            EXPECT_NE(s.cutCoefs[0].b0, b0) << "sample " << i;
            b0 = s.cutCoefs[0].b0;
        }
        else
        {
            EXPECT_EQ(s.cutCoefs[0].b0, b0) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResonanceInterval,
                         ::testing::Values(IntervalCase { 44100.0, 16 }, IntervalCase { 48000.0, 16 },
                                           IntervalCase { 96000.0, 32 }, IntervalCase { 192000.0, 64 }),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz"; });

TEST(Resonance, ResetAndRerunRepeatsTheFirstRunAndBlockSizeDoesNotMatter)
{
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 1, true);
    auto reference = sine(900.0, 48000.0, 20000, 0.5);
    const auto input = reference;
    run(s, reference, 20000);

    // Blocks of 1 and 7 do not line up with the update interval of 16, so updates fall inside
    // blocks or several calls apart; the bytes must still match the single 20000-sample call.
    for (int blockSize : { 1, 7, 64, 512 })
    {
        resonanceReset(&s);
        EXPECT_EQ(s.cutDbReading[0], 0.0f);
        auto x = input;
        run(s, x, blockSize);
        EXPECT_EQ(0, std::memcmp(x.data(), reference.data(), x.size() * sizeof(float))) << blockSize;
    }
}

TEST(Resonance, IgnoresEmptyBlocks)
{
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 2, true);
    ResonanceState before;
    // Copying the bytes brings the padding along as well, so the comparison of whole structs below
    // can only fail on a real change.
    std::memcpy(&before, &s, sizeof(s));
    float sample = 0.5f;
    float* ch[2] = { &sample, &sample };
    resonanceProcess(&s, ch, 0, 2);
    resonanceProcess(&s, ch, 1, 0);
    resonanceProcess(&s, ch, -1, 2);
    EXPECT_EQ(0, std::memcmp(&before, &s, sizeof(s)));
    EXPECT_EQ(sample, 0.5f);
}

TEST(Resonance, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in this build";
    ResonanceState s;
    resonancePrepare(&s, 48000.0, 2, true);
    auto left = sine(900.0, 48000.0, 4096, 0.5);
    auto right = noise(4096, 2, 0.5f);
    float* ch[2] = { left.data(), right.data() };
    tavrin::test::RealtimeViolations violations;
    {
        // The state and the signals are built before the trap exists, because they allocate. The
        // violations are copied out while it is still alive and checked after the scope, so the
        // test framework's own work is not counted.
        tavrin::test::RealtimeTrap trap;
        for (int n : { 1, 64, 4096 })
            resonanceProcess(&s, ch, n, 2);
        resonanceReset(&s);
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
