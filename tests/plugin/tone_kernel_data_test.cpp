/*
 * Holds the raw samples in toneKernelData to a table of expected figures, one row per kernel. Each
 * test runs once for every kernel index, and that index picks both the kernel and its row. Peak,
 * sum and energy are compared on the samples as stored, while the levels at the table's
 * frequencies are compared after adding a gain worked out from the kernel's own response. No
 * convolution runs here: only the data and the response helper take part.
 */
#include "ToneKernelData.h"

#include "frequency_response.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace
{

using tavrin::test::responseDb;

constexpr std::array<double, 12> tableHz { 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 10000, 12000, 16000, 20000 };

struct CharacterTarget
{
    const char* name;
    float peak;
    double sum;
    double energy;
    std::array<double, 12> levelsDb; // after normalisation, at tableHz
};

// Row k describes kernel k, so the rows must keep the order of the kernels in toneKernelData. A
// kernel added without a row would still compile, with a zero-filled entry and a null name.
const CharacterTarget characterTargets[toneKernelCount] = {
    { "Silver", 1.567514f, 0.1633, 2.915,
      { 0.19, -1.57, -3.14, -2.18, -1.98, -0.20, 1.49, 3.68, 5.06, 4.35, 0.75, -1.16 } },
    { "Pearl", 1.355909f, 0.0864, 2.228,
      { -1.24, 0.22, -1.15, -0.29, -1.21, -1.99, 0.61, 2.44, 2.24, 1.47, 1.97, -0.09 } },
    { "Gold", 1.237901f, 0.2849, 1.839,
      { -2.91, -0.72, -2.43, -0.33, -0.73, -0.73, -0.93, 1.82, 5.61, 6.60, 3.12, 6.06 } },
    { "Brass", 1.253690f, 0.1683, 1.679,
      { 1.08, -0.35, -1.43, -0.34, -0.15, 0.63, 0.73, -0.18, 1.85, 2.65, 0.96, -0.72 } },
};

const float* kernel(int k)
{
    return toneKernelData + k * toneKernelLength;
}

// Normalisation the tone block applies: unit mean power over 96 log-spaced frequencies from
// 100 Hz to 12 kHz (the band limit at 48 kHz).
double normalisationDb(const float* h)
{
    double power = 0.0;
    for (int j = 0; j < 96; ++j)
    {
        // Midpoints of 96 equal steps in log frequency: j = 0 gives about 102.5 Hz and j = 95
        // about 11.7 kHz, so neither band edge is itself sampled.
        const double f = 100.0 * std::exp(((j + 0.5) / 96.0) * std::log(12000.0 / 100.0));
        power += std::pow(10.0, responseDb(h, toneKernelLength, f, toneKernelSampleRate) / 10.0);
    }
    // The minus sign turns the mean into a correction to add to a level: a mean power of 2 gives
    // about -3.01 dB.
    return -10.0 * std::log10(power / 96.0);
}

class ToneKernelDataTest : public ::testing::TestWithParam<int>
{
};

std::string kernelName(const ::testing::TestParamInfo<int>& info)
{
    return characterTargets[info.param].name;
}

} // namespace

TEST_P(ToneKernelDataTest, StartsWithThirteenZerosThenItsLargestPositivePeak)
{
    const float* h = kernel(GetParam());
    for (int i = 0; i < toneKernelPeakIndex; ++i)
        EXPECT_EQ(h[i], 0.0f) << "sample " << i;

    // The loop below compares magnitudes strictly, so a later negative sample as large as the peak
    // fails too.
    const float peak = h[toneKernelPeakIndex];
    EXPECT_FLOAT_EQ(peak, characterTargets[GetParam()].peak);
    for (int i = toneKernelPeakIndex + 1; i < toneKernelLength; ++i)
        ASSERT_LT(std::fabs(h[i]), peak) << "sample " << i;
}

TEST_P(ToneKernelDataTest, DecaysToAboutOneInAHundredMillionAtTheEnd)
{
    const float* h = kernel(GetParam());
    float last = 0.0f;
    for (int i = toneKernelLength - 64; i < toneKernelLength; ++i)
        last = std::max(last, std::fabs(h[i]));
    EXPECT_LT(last, 1e-7f);
    EXPECT_GT(last, 0.0f) << "a captured decay, not a truncation to silence";
}

TEST_P(ToneKernelDataTest, NormalisedMagnitudeFollowsTheCharacterTable)
{
    const auto& target = characterTargets[GetParam()];
    const float* h = kernel(GetParam());
    const double norm = normalisationDb(h);
    for (size_t i = 0; i < tableHz.size(); ++i)
    {
        const double level = responseDb(h, toneKernelLength, tableHz[i], toneKernelSampleRate) + norm;
        // The design tolerance of the characters' tonal balance.
        EXPECT_NEAR(level, target.levelsDb[i], 0.5) << tableHz[i] << " Hz";
    }
}

TEST_P(ToneKernelDataTest, SumAndEnergyMatchTheCharacter)
{
    const auto& target = characterTargets[GetParam()];
    const float* h = kernel(GetParam());
    double sum = 0.0, energy = 0.0;
    for (int i = 0; i < toneKernelLength; ++i)
    {
        sum += h[i];
        energy += static_cast<double>(h[i]) * h[i];
    }
    // The sum is the DC gain and the energy the overall level: both guide the design, so they
    // are held to a few per cent rather than to the digits given.
    EXPECT_NEAR(sum, target.sum, 0.03 * target.sum);
    // The margin scales with the target, so targets must be positive: Silver's 2.915 allows about
    // 0.087 either way.
    EXPECT_NEAR(energy, target.energy, 0.03 * target.energy);
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, ToneKernelDataTest, ::testing::Range(0, toneKernelCount), kernelName);
