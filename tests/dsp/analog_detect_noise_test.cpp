// Analog noise generators: one-pole noise bands and rotating sines from one xorshift32 source.
#include "analog_detect_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tavrin::test;
using tavrin::dsp::noiseLevels;

namespace
{

constexpr double rate = 48000.0;

uint32_t xorshiftSteps(uint32_t s, int steps)
{
    for (int i = 0; i < steps; ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
    }
    return s;
}

AnalogNoise preparedNoise(const double* row, uint32_t seed)
{
    AnalogNoise n {};
    analogNoisePrepare(&n, row, rate, seed);
    return n;
}

std::vector<float> run(AnalogNoise& n, int length)
{
    std::vector<float> y(static_cast<size_t>(length));
    for (auto& v : y)
        v = analogNoiseNext(&n);
    return y;
}

std::vector<double> silentRow()
{
    return std::vector<double>(48, 0.0);
}

double phasorLength(const AnalogNoise& n, int i)
{
    return std::hypot(n.phasorSin[i], n.phasorCos[i]);
}

} // namespace

TEST(AnalogNoise, SeedZeroBehavesAsSeedOne)
{
    for (int row = 0; row < 3; ++row)
    {
        AnalogNoise zero = preparedNoise(noiseLevels[row], 0);
        AnalogNoise one = preparedNoise(noiseLevels[row], 1);
        EXPECT_EQ(zero.xorshiftState, one.xorshiftState);
        EXPECT_EQ(run(zero, 5000), run(one, 5000)) << "row " << row;
    }
}

// Each call draws one number per band with a non-zero level (noise0: five bands, noise1: seven,
// noise2: eight); each reset draws one per sine (none, twenty, twenty).
TEST(AnalogNoise, DrawsOneNumberPerLiveBandPerSampleAndOnePerSinePerReset)
{
    struct Row
    {
        int row;
        int bands;
        int sines;
    };
    for (const Row r : { Row { 0, 5, 0 }, Row { 1, 7, 20 }, Row { 2, 8, 20 } })
    {
        SCOPED_TRACE("noise" + std::to_string(r.row));
        const uint32_t seed = 0x1234567u;
        AnalogNoise n = preparedNoise(noiseLevels[r.row], seed);
        EXPECT_EQ(n.sineCount, r.sines);
        EXPECT_EQ(n.xorshiftState, xorshiftSteps(seed, r.sines));
        uint32_t expected = n.xorshiftState;
        for (int i = 0; i < 100; ++i)
        {
            analogNoiseNext(&n);
            expected = xorshiftSteps(expected, r.bands);
            ASSERT_EQ(n.xorshiftState, expected) << "call " << i;
        }
        analogNoiseReset(&n);
        EXPECT_EQ(n.xorshiftState, xorshiftSteps(expected, r.sines));
    }
}

TEST(AnalogNoise, SilentRowGivesZeroAndDrawsNothing)
{
    const auto row = silentRow();
    AnalogNoise n = preparedNoise(row.data(), 99);
    EXPECT_EQ(n.sineCount, 0);
    const uint32_t state = n.xorshiftState;
    EXPECT_EQ(state, 99u);
    for (float v : run(n, 10000))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(n.xorshiftState, state);
}

TEST(AnalogNoise, SinesCountOnlyWhenBothFrequencyAndLevelArePositive)
{
    auto row = silentRow();
    row[8] = 100.0;  row[9] = 0.0;   // no level
    row[10] = 0.0;   row[11] = 0.1;  // no frequency
    row[12] = -50.0; row[13] = 0.1;  // negative frequency
    row[14] = 440.0; row[15] = 0.1;  // counts
    AnalogNoise n = preparedNoise(row.data(), 5);
    EXPECT_EQ(n.sineCount, 1);
    EXPECT_NEAR(std::asin(n.sineStepSin[0]) * rate / (2.0 * pi), 440.0, 1e-9);
}

// A one-pole band fed with unit-variance white noise through sqrt(1 - pole^2) has the row's
// level as its RMS; a sine of RMS level L has peak amplitude L sqrt(2). The band estimate over
// 2^18 samples has a statistical spread well under 2 %.
TEST(AnalogNoise, BandAndSineLevelsAreRmsLevels)
{
    for (int band : { 2, 4, 7 })
    {
        auto row = silentRow();
        row[band] = 0.01;
        AnalogNoise n = preparedNoise(row.data(), 77);
        const auto y = run(n, 1 << 18);
        EXPECT_NEAR(rmsDb(y, 4800), gainToDb(0.01), 0.17) << "band " << band;
    }

    auto row = silentRow();
    row[8] = 750.0;
    row[9] = 0.02;
    AnalogNoise n = preparedNoise(row.data(), 3);
    const auto y = run(n, 48000);
    EXPECT_NEAR(toneAmplitude(y, 750.0, rate, 0, 48000), 0.02 * std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(rmsDb(y), gainToDb(0.02), 1e-4);
}

TEST(AnalogNoise, LevelRowsHoldTheirSineFrequencies)
{
    std::vector<double> noise1, noise2;
    for (int f = 50; f <= 1750; f += 100)
        noise1.push_back(f);
    noise1.push_back(1950);
    noise1.push_back(2150);
    for (int f = 50; f <= 1950; f += 100)
        noise2.push_back(f);
    ASSERT_EQ(noise1.size(), 20u);
    ASSERT_EQ(noise2.size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(noiseLevels[0][8 + 2 * i], 0.0);
        EXPECT_EQ(noiseLevels[0][9 + 2 * i], 0.0);
        EXPECT_EQ(noiseLevels[1][8 + 2 * i], noise1[i]) << i;
        EXPECT_EQ(noiseLevels[2][8 + 2 * i], noise2[i]) << i;
        EXPECT_GT(noiseLevels[1][9 + 2 * i], 0.0);
        EXPECT_GT(noiseLevels[2][9 + 2 * i], 0.0);
    }
}

// Rotation alone lets rounding change a phasor's length; every 4096 calls each phasor is scaled
// back to length 1. A phasor stretched to length 2 shows when that happens.
TEST(AnalogNoise, PhasorsAreScaledBackToUnitLengthEvery4096Calls)
{
    AnalogNoise n = preparedNoise(noiseLevels[2], 8);
    for (int i = 0; i < n.sineCount; ++i)
    {
        EXPECT_NEAR(phasorLength(n, i), 1.0, 1e-15);
        n.phasorSin[i] *= 2.0;
        n.phasorCos[i] *= 2.0;
    }
    run(n, 4095);
    for (int i = 0; i < n.sineCount; ++i)
        EXPECT_NEAR(phasorLength(n, i), 2.0, 1e-9) << "sine " << i;
    analogNoiseNext(&n);
    for (int i = 0; i < n.sineCount; ++i)
        EXPECT_NEAR(phasorLength(n, i), 1.0, 1e-15) << "sine " << i;
    EXPECT_EQ(n.renormCounter, 0);

    // The next renormalisation is 4096 calls later.
    n.phasorSin[0] *= 3.0;
    n.phasorCos[0] *= 3.0;
    run(n, 4095);
    EXPECT_NEAR(phasorLength(n, 0), 3.0, 1e-9);
    analogNoiseNext(&n);
    EXPECT_NEAR(phasorLength(n, 0), 1.0, 1e-15);
}

TEST(AnalogNoise, SeedsGiveDistinctNoiseAndPrepareRepeatsTheSequence)
{
    AnalogNoise a = preparedNoise(noiseLevels[1], 0x9E3779B9u);
    AnalogNoise b = preparedNoise(noiseLevels[1], 0x3C6EF372u);
    const auto ya = run(a, 4096);
    const auto yb = run(b, 4096);
    EXPECT_NE(ya, yb);

    analogNoisePrepare(&a, noiseLevels[1], rate, 0x9E3779B9u);
    EXPECT_EQ(run(a, 4096), ya);
}

TEST(AnalogNoise, ResetClearsTheBandsAndDrawsNewSinePhases)
{
    AnalogNoise n = preparedNoise(noiseLevels[2], 42);
    const double firstPhase = std::atan2(n.phasorSin[0], n.phasorCos[0]);
    const auto before = run(n, 1000);
    analogNoiseReset(&n);
    for (double s : n.bandStates)
        EXPECT_EQ(s, 0.0);
    EXPECT_EQ(n.renormCounter, 0);
    EXPECT_NE(std::atan2(n.phasorSin[0], n.phasorCos[0]), firstPhase);
    EXPECT_NE(run(n, 1000), before);
}
