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

void run(LowCutState& s, std::vector<float>& x, int blockSize)
{
    inBlocks(x, blockSize, [&](float** ch, int n, int count) { lowCutProcess(&s, ch, n, count); });
}

// Gain in dB at `frequency`, measured over one second after half a second of settling (a whole
// number of periods of every probe frequency at every rate used).
double measuredGainDb(double sampleRate, double frequency)
{
    LowCutState s;
    lowCutPrepare(&s, sampleRate, true);
    const int settle = static_cast<int>(sampleRate / 2);
    const int window = static_cast<int>(sampleRate);
    auto x = sine(frequency, sampleRate, settle + window, 0.5);
    run(s, x, 512);
    return gainToDb(toneAmplitude(x, frequency, sampleRate, static_cast<size_t>(settle),
                                  static_cast<size_t>(settle + window)) / 0.5);
}

// Second-order Butterworth high-pass at 90 Hz mapped by the bilinear transform, whose corner is
// pre-warped: |H|^2 = W^4 / (1 + W^4) with W = tan(pi f / fs) / tan(pi 90 / fs).
double butterworthHighPassDb(double sampleRate, double frequency)
{
    const double w = std::tan(pi * frequency / sampleRate) / std::tan(pi * 90.0 / sampleRate);
    return 10.0 * std::log10(std::pow(w, 4.0) / (1.0 + std::pow(w, 4.0)));
}

class LowCutRate : public ::testing::TestWithParam<double>
{
};

} // namespace

TEST_P(LowCutRate, IsASecondOrderButterworthHighPassCorneredAt90Hz)
{
    const double sampleRate = GetParam();
    // The measurement window holds whole periods, so the error is the float coefficients': at
    // 192 kHz the poles sit within 0.3 % of z = 1 and one rounding step of a1 or a2 moves the
    // stop-band gain by about 0.01 dB.
    EXPECT_NEAR(measuredGainDb(sampleRate, 90.0), -3.0103, 0.02);
    for (double f : { 22.5, 45.0, 180.0, 1000.0 })
        EXPECT_NEAR(measuredGainDb(sampleRate, f), butterworthHighPassDb(sampleRate, f), 0.02) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, LowCutRate, ::testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 192000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "Hz"; });

TEST(LowCut, SwitchedOffPassesTheInputBitExactWhileTheFilterKeepsRunning)
{
    LowCutState s;
    lowCutPrepare(&s, 48000.0, false);
    auto x = noise(10000, 3, 0.7f);
    const auto input = x;
    run(s, x, 333);
    EXPECT_EQ(0, std::memcmp(x.data(), input.data(), x.size() * sizeof(float)));
    EXPECT_NE(s.state[0][0], 0.0f);
    EXPECT_NE(s.state[0][1], 0.0f);
}

struct BlendCase
{
    double sampleRate;
    int rampSamples;
};

class LowCutBlend : public ::testing::TestWithParam<BlendCase>
{
};

TEST_P(LowCutBlend, SwitchingOnBlendsTheFilteredSignalInLinearlyOverATenthOfASecond)
{
    const BlendCase c = GetParam();
    LowCutState off;
    LowCutState on;
    lowCutPrepare(&off, c.sampleRate, false);
    lowCutPrepare(&on, c.sampleRate, true);

    // Same history in both: the switched-off filter has been running all along.
    auto history = noise(4000, 8, 0.5f);
    auto historyOn = history;
    run(off, history, 256);
    run(on, historyOn, 256);

    smootherSetTarget(&off.enable, 1.0f);
    auto x = noise(c.rampSamples + 2000, 9, 0.5f);
    const auto dry = x;
    auto filtered = x;
    run(off, x, 100);
    run(on, filtered, 100);

    for (int i = 0; i < c.rampSamples; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        const double e = static_cast<double>(i + 1) / c.rampSamples;
        const double expected = dry[k] + (filtered[k] - dry[k]) * e;
        ASSERT_NEAR(x[k], expected, 1e-5) << "sample " << i;
    }
    for (size_t k = static_cast<size_t>(c.rampSamples); k < x.size(); ++k)
        ASSERT_EQ(x[k], filtered[k]) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, LowCutBlend,
                         ::testing::Values(BlendCase { 44100.0, 4410 }, BlendCase { 48000.0, 4800 },
                                           BlendCase { 96000.0, 9600 }),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz"; });

TEST(LowCut, BlockSizeDoesNotChangeTheOutput)
{
    auto reference = noise(6000, 4, 0.5f);
    {
        LowCutState s;
        lowCutPrepare(&s, 48000.0, false);
        smootherSetTarget(&s.enable, 1.0f);
        run(s, reference, 6000);
    }
    for (int blockSize : { 1, 7, 64, 512 })
    {
        auto x = noise(6000, 4, 0.5f);
        LowCutState s;
        lowCutPrepare(&s, 48000.0, false);
        smootherSetTarget(&s.enable, 1.0f);
        run(s, x, blockSize);
        EXPECT_EQ(0, std::memcmp(x.data(), reference.data(), x.size() * sizeof(float))) << blockSize;
    }
}

TEST(LowCut, FiltersEachOfTheFirstTwoChannelsOnItsOwnState)
{
    const int n = 2048;
    auto a = noise(n, 21, 0.5f);
    auto b = sine(60.0, 48000.0, n, 0.5);
    auto c = noise(n, 22, 0.5f);
    auto monoA = a;
    auto monoB = b;
    const auto untouched = c;

    LowCutState s;
    lowCutPrepare(&s, 48000.0, true);
    float* ch[3] = { a.data(), b.data(), c.data() };
    lowCutProcess(&s, ch, n, 3);

    LowCutState sa, sb;
    lowCutPrepare(&sa, 48000.0, true);
    lowCutPrepare(&sb, 48000.0, true);
    run(sa, monoA, n);
    run(sb, monoB, n);
    EXPECT_EQ(0, std::memcmp(a.data(), monoA.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(b.data(), monoB.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(c.data(), untouched.data(), n * sizeof(float)));

    // A negative channel count processes nothing but still advances the ramp.
    smootherSetTarget(&s.enable, 0.0f);
    lowCutProcess(&s, ch, 10, -1);
    EXPECT_EQ(0, std::memcmp(a.data(), monoA.data(), n * sizeof(float)));
    EXPECT_EQ(s.enable.stepsLeft, 4800 - 10);
}

TEST(LowCut, AnInvalidRateStillGivesAStableFilter)
{
    // Rates below 1000 Hz are designed as 1000 Hz; a rate that gives no ramp length switches at once.
    struct Case
    {
        double rate;
        int rampLength;
    };
    for (const Case c : { Case { 500.0, 50 }, Case { 0.0, 0 }, Case { -48000.0, 0 }, Case { std::nan(""), 0 } })
    {
        LowCutState s;
        lowCutPrepare(&s, c.rate, true);
        auto x = noise(4000, 5, 0.5f);
        run(s, x, 256);
        EXPECT_TRUE(allFinite(x)) << c.rate;
        EXPECT_LT(peak(x), 2.0) << c.rate;
        EXPECT_EQ(s.enable.rampLength, c.rampLength) << c.rate;
    }
}

TEST(LowCut, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in this build";
    LowCutState s;
    lowCutPrepare(&s, 48000.0, false);
    smootherSetTarget(&s.enable, 1.0f);
    auto left = noise(4096, 1, 0.5f);
    auto right = noise(4096, 2, 0.5f);
    float* ch[2] = { left.data(), right.data() };
    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        for (int n : { 1, 64, 4096 })
            lowCutProcess(&s, ch, n, 2);
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
