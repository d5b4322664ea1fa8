/*
 * Tests the peaking stage, a boost around a centre frequency plus a broadband trim, both scaled by
 * one amount. An amount travels through a smoother ramp, and at a fixed sample interval the filter
 * is redesigned for the ramp's current value, which lastAmount records. The tests drive this path
 * from outside by setting the ramp, processing blocks, then reading either the state fields or the
 * measured output level.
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

// Both are the values at amount 1 and scale linearly in dB: at the centre the full amount gives
// 2.142 - 0.55034 = 1.59166 dB, half of it 0.79583 dB.
constexpr double boostDb = 2.142;
constexpr double trimDb = -0.55034;

// Mono helper that overwrites x. The filter memory, ramp and countdown stay in s, so a second call
// continues where the first ended.
void run(PeakingState& s, std::vector<float>& x, int blockSize = 512)
{
    inBlocks(x, blockSize, [&](float** ch, int n, int count) { peakingProcess(&s, ch, n, count); });
}

// The stage prepared off, then given an amount the way the chain does it: written straight into
// the ramp, with the countdown at 0 so the first sample designs for it.
PeakingState preparedAt(double sampleRate, float amount)
{
    PeakingState s;
    peakingPrepare(&s, sampleRate, 1, false);
    // With current equal to target the ramp stands still, so the response can be measured at one
    // fixed amount.
    s.amount.current = amount;
    s.amount.target = amount;
    s.updateCountdown = 0;
    return s;
}

// Gain in dB at `frequency`, over 0.5 s after 0.5 s of settling (whole periods of the probes).
double measuredGainDb(PeakingState s, double sampleRate, double frequency)
{
    // The state arrives by value, so probing leaves the caller's filter memory as it was. At 48
    // kHz the measured half is 24000 samples, exactly 1000 periods of 2 kHz.
    const int half = static_cast<int>(sampleRate / 2);
    auto x = sine(frequency, sampleRate, 2 * half, 0.5);
    run(s, x);
    return gainToDb(toneAmplitude(x, frequency, sampleRate, static_cast<size_t>(half), x.size()) / 0.5);
}

struct ResponseCase
{
    const char* name;
    double sampleRate;
    float amount;
    double centreHz;
};

class PeakingResponse : public ::testing::TestWithParam<ResponseCase>
{
};

} // namespace

TEST_P(PeakingResponse, BoostsTheCentreAndTrimsEverythingByTheAmount)
{
    const ResponseCase c = GetParam();
    const PeakingState s = preparedAt(c.sampleRate, c.amount);

    // The cookbook peak reaches its full gain exactly at the centre and is unity at DC, so the
    // centre carries boost + trim and a settled constant only the trim. 0.005 dB covers the
    // float coefficients.
    EXPECT_NEAR(measuredGainDb(s, c.sampleRate, c.centreHz), (boostDb + trimDb) * c.amount, 0.005);

    PeakingState dc = s;
    auto x = step(static_cast<int>(c.sampleRate / 10), 0, 0.5f);
    run(dc, x);
    EXPECT_NEAR(x.back() / 0.5, std::pow(10.0, trimDb * c.amount / 20.0), 1e-4);
}

// At a 4 kHz rate, 2000 Hz would be Nyquist itself, so that row expects the centre at 0.45 * 4000
// = 1800 Hz.
INSTANTIATE_TEST_SUITE_P(
    Amounts, PeakingResponse,
    ::testing::Values(ResponseCase { "FullAt48k", 48000.0, 1.0f, 2000.0 },
                      ResponseCase { "FullAt44k1", 44100.0, 1.0f, 2000.0 },
                      ResponseCase { "FullAt96k", 96000.0, 1.0f, 2000.0 },
                      ResponseCase { "HalfAt48k", 48000.0, 0.5f, 2000.0 },
                      ResponseCase { "CentreDropsToFortyFivePercentOfTheRateAt4k", 4000.0, 1.0f, 1800.0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Peaking, FullAmountBroadbandFactorIsAbout0Point9386)
{
    PeakingState s;
    peakingPrepare(&s, 48000.0, 2, true);
    // Prepared on, the stage holds the full trim before any sample is processed: 10^(-0.55034 /
    // 20) is about 0.9386.
    EXPECT_NEAR(s.compensation, 0.9386, 5e-5);
}

TEST(Peaking, AmountZeroIsBitTransparent)
{
    PeakingState s;
    peakingPrepare(&s, 48000.0, 2, false);
    auto left = noise(5000, 1, 0.8f);
    auto right = noise(5000, 2, 0.8f);
    const auto inLeft = left;
    const auto inRight = right;
    float* ch[2] = { left.data(), right.data() };
    peakingProcess(&s, ch, 5000, 2);
    // Comparing bytes is stricter than comparing floats, since it also tells -0 from +0.
    EXPECT_EQ(0, std::memcmp(left.data(), inLeft.data(), left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(right.data(), inRight.data(), right.size() * sizeof(float)));
}

TEST(Peaking, FirstSampleAfterPrepareDesignsForTheRampValue)
{
    PeakingState s = preparedAt(48000.0, 0.5f);
    EXPECT_EQ(s.lastAmount, 0.0f); // prepared off

    // Impulse: the design for amount 0 would pass the first sample as exactly 1.
    auto x = impulse(64);
    run(s, x);
    EXPECT_EQ(s.lastAmount, 0.5f);
    EXPECT_NE(x[0], 1.0f);
    // Designs fall on samples 0, 8, ..., 56. The last sample, 63, is 7 past a design, leaving a
    // countdown of 1.
    EXPECT_EQ(s.updateCountdown, 8 - 63 % 8);
}

struct IntervalCase
{
    const char* name;
    int interval;
};

class PeakingInterval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(PeakingInterval, FilterFollowsTheRampOncePerInterval)
{
    const IntervalCase c = GetParam();
    PeakingState s;
    peakingPrepare(&s, 48000.0, 1, false);
    s.updateInterval = c.interval; // as the chain sets it for the quality mode
    smootherSetTarget(&s.amount, 1.0f);

    // Ramp of 0.05 s = 2400 samples: after sample i the ramp holds (i + 1) / 2400.
    float sample = 0.0f;
    // One sample per call lets lastAmount be read after each step of the ramp.
    float* ch[1] = { &sample };
    float designed = s.lastAmount;
    // The extra sample makes the loop end on a design: with interval 8 they come at 0, 8, 16 and
    // 24, and the one at 8 must see 9 / 2400 = 0.00375.
    for (int i = 0; i < 3 * c.interval + 1; ++i)
    {
        peakingProcess(&s, ch, 1, 1);
        if (i % c.interval == 0)
        {
            EXPECT_NEAR(s.lastAmount, (i + 1) / 2400.0, 1e-6) << "sample " << i;
            designed = s.lastAmount;
        }
        else
        {
            EXPECT_EQ(s.lastAmount, designed) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PeakingInterval,
                         ::testing::Values(IntervalCase { "NormalEvery8", 8 }, IntervalCase { "LowLatencyEvery32", 32 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Peaking, RampReachesTheFullBoostAfter50Milliseconds)
{
    PeakingState s;
    peakingPrepare(&s, 48000.0, 1, false);
    smootherSetTarget(&s.amount, 1.0f);
    std::vector<float> x(2400, 0.0f);
    run(s, x, 100);
    EXPECT_EQ(s.amount.current, 1.0f);
    // The last design in the first 2400 samples came at index 2392, for 2393 / 2400. Another 8
    // samples are needed to include the design at index 2400, the first to see the finished ramp.
    std::vector<float> more(8, 0.0f);
    run(s, more);
    EXPECT_EQ(s.lastAmount, 1.0f);
    EXPECT_NEAR(measuredGainDb(s, 48000.0, 2000.0), boostDb + trimDb, 0.005);
}

TEST(Peaking, UpdateClampsTheAmountAndSkipsAnUnchangedOne)
{
    PeakingState s;
    peakingPrepare(&s, 48000.0, 1, false);
    peakingUpdate(&s, 3.0f);
    EXPECT_EQ(s.lastAmount, 1.0f);
    const float fullB0 = s.b0;

    // Same amount: the design, even a tampered one, is left alone.
    s.b0 = 0.0f;
    // 1.5 clamps to 1, which equals the stored amount, so the comparison must use the clamped
    // value; comparing the raw argument would redesign and overwrite the zero.
    peakingUpdate(&s, 1.5f);
    EXPECT_EQ(s.b0, 0.0f);
    s.b0 = fullB0;

    peakingUpdate(&s, -2.0f);
    EXPECT_EQ(s.lastAmount, 0.0f);
    EXPECT_EQ(s.b0, 1.0f);
    EXPECT_EQ(s.compensation, 1.0f);
}

TEST(Peaking, ProcessesNoMoreChannelsThanPrepared)
{
    struct Case
    {
        int prepared;
        int given;
        int processed;
    };
    // The count processed is the smaller of the given count and the prepared count held to 1..2,
    // and never below 0. So 3 prepared acts as 2, and 0 prepared still handles one channel.
    for (const Case c : { Case { 1, 2, 1 }, Case { 2, 1, 1 }, Case { 3, 3, 2 }, Case { 0, 2, 1 }, Case { 2, 0, 0 },
                          Case { 2, -1, 0 } })
    {
        PeakingState s;
        peakingPrepare(&s, 48000.0, c.prepared, true);
        std::vector<std::vector<float>> x(3, std::vector<float>(32, 0.5f));
        float* ch[3] = { x[0].data(), x[1].data(), x[2].data() };
        peakingProcess(&s, ch, 32, c.given);
        for (int k = 0; k < 3; ++k)
        {
            // The stage is prepared on, so a processed channel moves away from its constant 0.5
            // and an untouched one keeps it exactly.
            const bool changed = x[static_cast<size_t>(k)][31] != 0.5f;
            EXPECT_EQ(changed, k < c.processed) << "prepared " << c.prepared << ", given " << c.given << ", channel " << k;
        }
    }
}

TEST(Peaking, BlockSizeDoesNotChangeTheOutput)
{
    auto reference = noise(5000, 6, 0.5f);
    {
        PeakingState s;
        peakingPrepare(&s, 48000.0, 1, false);
        smootherSetTarget(&s.amount, 1.0f);
        run(s, reference, 5000);
    }
    // The ramp spans the first 2400 samples, so designs change while blocks are being cut. Sizes 1
    // and 7 do not line up with the 8-sample interval, which shows that the countdown carries over
    // between calls.
    for (int blockSize : { 1, 7, 64, 512 })
    {
        auto x = noise(5000, 6, 0.5f);
        PeakingState s;
        peakingPrepare(&s, 48000.0, 1, false);
        smootherSetTarget(&s.amount, 1.0f);
        run(s, x, blockSize);
        EXPECT_EQ(0, std::memcmp(x.data(), reference.data(), x.size() * sizeof(float))) << blockSize;
    }
}

TEST(Peaking, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in this build";
    PeakingState s;
    peakingPrepare(&s, 48000.0, 2, false);
    smootherSetTarget(&s.amount, 1.0f);
    auto left = noise(4096, 1, 0.5f);
    auto right = noise(4096, 2, 0.5f);
    float* ch[2] = { left.data(), right.data() };
    // Declared outside the trap's scope so that the result outlives the trap, and the expectation
    // with its message text runs after it has ended.
    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        // Together these calls cover 4161 samples, enough to run through the 2400-sample ramp and
        // beyond it.
        for (int n : { 1, 64, 4096 })
            peakingProcess(&s, ch, n, 2);
        // By now the design is at amount 1, so 0.25 forces a real redesign under the trap instead
        // of the early exit for an unchanged amount.
        peakingUpdate(&s, 0.25f);
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
