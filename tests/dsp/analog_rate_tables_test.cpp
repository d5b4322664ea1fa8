// The analog model's per-sample-rate tables: the fixed 48 kHz data, the layout every block
// shares, and the same voicing in Hz at every rate, measured by running sines through kernels
// loaded from the tables.
#include "analog_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

constexpr double blockRates[analogRateBlockCount] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int block48k = 1;

double tapSum(const float* taps, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += taps[k];
    return s;
}

int largestTap(const float* taps, int n)
{
    int best = 0;
    for (int k = 1; k < n; ++k)
        if (std::fabs(taps[k]) > std::fabs(taps[best]))
            best = k;
    return best;
}

// Gain in dB at `frequency` of one engine entry's kernel of the given type at a block's rate:
// the tone amplitude out over the tone amplitude in, over a whole number of periods after the
// sections' slow start (their corners lie below 4 Hz) has died away.
double kernelGainDb(int block, int entry, int type, int frequency)
{
    const double rate = blockRates[block];
    AnalogKernel kernel {};
    analogKernelPrepare(&kernel, &analogRateSections[block].entries[entry], &analogRateKernels[block].entries[entry],
                        analogRateKernels[block].poles, type);
    const int r = static_cast<int>(rate);
    const int period = r / std::gcd(r, frequency); // samples holding a whole number of periods
    const int window = period * ((8192 + period - 1) / period);
    const int settle = r / 2;
    const auto x = sine(frequency, rate, settle + window, 0.25);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        analogKernelPush(&kernel, x[i]);
        y[i] = analogKernelRead(&kernel);
    }
    const int delay = type == 0 ? 0 : (type == 1 ? 8 : 96);
    std::vector<float> aligned(x.begin(), x.end() - delay);
    aligned.insert(aligned.begin(), static_cast<size_t>(delay), 0.0f);
    return gainToDb(toneAmplitude(y, frequency, rate, settle, settle + window) /
                    toneAmplitude(aligned, frequency, rate, settle, settle + window));
}

} // namespace

TEST(AnalogRateTables, The48kHzColourAndCompressionEntriesHoldTheirFixedSectionsAndMixes)
{
    struct Row
    {
        int entry;
        double sections[2][3];
        double mix[6];
    };
    const Row rows[] = {
        { 2,
          { { 0.999646249, -0.999646249, 0.999659494 }, { 1.0, -0.999877987, 0.999510951 } },
          { 0.980943915, 0.0330960449, -0.00698356192, -0.00255632118, -0.00715587337, 0.0552375099 } },
        { 4,
          { { 0.999990835, -0.999650331, 0.999641166 }, { 1.0, -0.999510951, 0.999510951 } },
          { 0.982696031, -0.00400057656, -0.000967284485, -0.00060195646, -0.00199049983, 0.00998853696 } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("entry " + std::to_string(row.entry));
        const AnalogSectionEntry& s = analogRateSections[block48k].entries[row.entry];
        for (int j = 0; j < 5; ++j)
            for (int c = 0; c < 3; ++c)
                EXPECT_DOUBLE_EQ(s.sections[j][c], j < 2 ? row.sections[j][c] : (c == 0 ? 1.0 : 0.0));
        for (int d = 0; d < 6; ++d)
            EXPECT_DOUBLE_EQ(analogRateKernels[block48k].entries[row.entry].mix[d], row.mix[d]);
    }
}

TEST(AnalogRateTables, The48kHzKernelsHoldTheirFixedTapsAndSums)
{
    const float colourTaps[17] = { 8.35107e-05f, -9.67116e-05f, 0.000277779f, -0.000402406f, 0.000655464f,
                                   -0.000835612f, 0.000547545f, 0.00721679f, 1.01328f, 0.0420843f, -0.0083652f,
                                   0.00489176f, -0.00372148f, 0.00168294f, -0.00181315f, 0.000359685f,
                                   -0.000911355f };
    const AnalogKernelEntry& colour = analogRateKernels[block48k].entries[2];
    const AnalogKernelEntry& compression = analogRateKernels[block48k].entries[4];
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(colour.standardTaps[k], colourTaps[k]) << "tap " << k;

    // The sums are of 17 or 193 floats, each rounded to 24 bits: 1e-6 is a few float steps.
    struct Fixed
    {
        const char* name;
        const float* taps;
        int count;
        int main;
        float mainTap;
        double sum;
    };
    const Fixed fixed[] = {
        { "colour standard", colour.standardTaps, 17, 8, 1.01328087f, 1.05493471 },
        { "colour high", colour.highTaps, 193, 96, 1.0203855f, 1.05296941 },
        { "compression standard", compression.standardTaps, 17, 8, 0.988584936f, 0.985591671 },
        { "compression high", compression.highTaps, 193, 96, 0.990323961f, 0.985185881 },
    };
    for (const Fixed& f : fixed)
    {
        SCOPED_TRACE(f.name);
        EXPECT_NEAR(f.taps[f.main], f.mainTap, 1e-6);
        EXPECT_NEAR(tapSum(f.taps, f.count), f.sum, 1e-6);
    }
}

TEST(AnalogRateTables, EveryBlockHasItsRateItsPolesAnIdentityEntryZeroAndEntryEightRepeatingSeven)
{
    for (int b = 0; b < analogRateBlockCount; ++b)
    {
        SCOPED_TRACE("block " + std::to_string(b));
        const AnalogRateSectionBlock& sections = analogRateSections[b];
        const AnalogRateKernelBlock& kernels = analogRateKernels[b];
        EXPECT_EQ(sections.sampleRate, blockRates[b]);
        EXPECT_EQ(kernels.sampleRate, blockRates[b]);
        const double poleHz[3] = { 200.0, 1500.0, 8000.0 };
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(kernels.poles[i], std::exp(-2.0 * pi * poleHz[i] / blockRates[b]), 1e-15);

        for (int j = 0; j < 5; ++j)
        {
            EXPECT_EQ(sections.entries[0].sections[j][0], 1.0);
            EXPECT_EQ(sections.entries[0].sections[j][1], 0.0);
            EXPECT_EQ(sections.entries[0].sections[j][2], 0.0);
        }
        const AnalogKernelEntry& identity = kernels.entries[0];
        for (int d = 0; d < 6; ++d)
            EXPECT_EQ(identity.mix[d], d == 0 ? 1.0 : 0.0);
        for (int k = 0; k < 17; ++k)
            EXPECT_EQ(identity.standardTaps[k], k == 8 ? 1.0f : 0.0f);
        for (int k = 0; k < 193; ++k)
            EXPECT_EQ(identity.highTaps[k], k == 96 ? 1.0f : 0.0f);

        EXPECT_EQ(std::memcmp(&sections.entries[8], &sections.entries[7], sizeof(AnalogSectionEntry)), 0);
        EXPECT_EQ(std::memcmp(&kernels.entries[8], &kernels.entries[7], sizeof(AnalogKernelEntry)), 0);
    }
}

TEST(AnalogRateTables, EveryKernelPeaksAtTapEightOrNinetySixSoTheModelLatenciesHoldAtEveryRate)
{
    for (int b = 0; b < analogRateBlockCount; ++b)
        for (int e = 0; e < analogEngineEntryCount; ++e)
        {
            SCOPED_TRACE("block " + std::to_string(b) + " entry " + std::to_string(e));
            const AnalogKernelEntry& k = analogRateKernels[b].entries[e];
            EXPECT_EQ(largestTap(k.standardTaps, 17), 8);
            EXPECT_EQ(largestTap(k.highTaps, 193), 96);
            // The main tap carries the signal: the rest is a small colouring around it.
            EXPECT_GT(k.standardTaps[8], 0.9f);
            EXPECT_GT(k.highTaps[96], 0.9f);
            EXPECT_GT(k.mix[0], 0.9);
        }
}

TEST(AnalogRateTables, EveryRateKeepsThe48kHzDcGainOfEachKernel)
{
    for (int e = 1; e < analogEngineEntryCount; ++e)
    {
        const AnalogKernelEntry& ref = analogRateKernels[block48k].entries[e];
        const double refMix = std::accumulate(ref.mix, ref.mix + 6, 0.0);
        for (int b = 0; b < analogRateBlockCount; ++b)
        {
            SCOPED_TRACE("block " + std::to_string(b) + " entry " + std::to_string(e));
            const AnalogKernelEntry& k = analogRateKernels[b].entries[e];
            EXPECT_NEAR(std::accumulate(k.mix, k.mix + 6, 0.0), refMix, 1e-9);
            EXPECT_NEAR(tapSum(k.standardTaps, 17), tapSum(ref.standardTaps, 17), 2e-6);
            EXPECT_NEAR(tapSum(k.highTaps, 193), tapSum(ref.highTaps, 193), 2e-6);
        }
    }
}

// Colour, compression and both together, in each kernel form, against the same form at 48 kHz.
// The forms are designed to within about 0.05 dB of their 48 kHz response from 20 Hz to 20 kHz;
// 0.1 dB leaves room for the measurement. The voicings themselves are gentle (the colour entry's
// low-frequency lift is under 0.5 dB), so the check also asserts that they are not flat.
class AnalogRateVoicing : public ::testing::TestWithParam<int>
{
};

TEST_P(AnalogRateVoicing, EachRateGivesThe48kHzResponseInHzWithinATenthOfADecibel)
{
    const int type = GetParam();
    const int probes[] = { 50, 200, 1000, 3000, 8000, 12000, 16000, 20000 };
    for (int entry : { 2, 4, 6 })
    {
        double reference[std::size(probes)];
        for (size_t i = 0; i < std::size(probes); ++i)
            reference[i] = kernelGainDb(block48k, entry, type, probes[i]);
        for (int b = 0; b < analogRateBlockCount; ++b)
        {
            if (b == block48k)
                continue;
            for (size_t i = 0; i < std::size(probes); ++i)
            {
                if (probes[i] >= 0.45 * blockRates[b])
                    continue;
                EXPECT_NEAR(kernelGainDb(b, entry, type, probes[i]), reference[i], 0.1)
                    << "entry " << entry << " at " << blockRates[b] << " Hz, probe " << probes[i] << " Hz";
            }
        }
        if (entry == 2)
            EXPECT_GT(reference[1] - reference[7], 0.4) << "the colour entry lifts the lows against the top";
    }
}

INSTANTIATE_TEST_SUITE_P(KernelForms, AnalogRateVoicing, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                             return std::string(info.param == 0 ? "LowLatencyMix"
                                                                : (info.param == 1 ? "StandardFir" : "HighFir"));
                         });
