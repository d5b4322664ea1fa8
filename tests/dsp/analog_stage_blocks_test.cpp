// The shared pieces of the analog stages: Butterworth sections, level zones, output limit and
// the twelve-band bank. Responses are measured from processed sines.
#include "analog_stage_internal.h"
#include "case_names.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

// Amplitude response of a run of sections at `frequency`, from a processed sine (0.5 s settle,
// 0.5 s measured; leakage of a non-integer period count over >= 2000 cycles stays below 1e-3 dB).
double cascadeGainDb(std::vector<AnalogBiquadSection> sections, double frequency, double rate)
{
    // The vector is passed by value, so clearing the states here gives each measurement a start
    // from rest and leaves the caller's sections untouched.
    for (auto& s : sections)
        s.z1 = s.z2 = 0.0;
    const int length = static_cast<int>(rate);
    std::vector<float> y(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        const double x = 0.5 * std::sin(2.0 * pi * frequency * n / rate);
        y[static_cast<size_t>(n)] =
            static_cast<float>(analogBiquadCascade(sections.data(), sections.data() + sections.size(), x));
    }
    // Dividing by the 0.5 the sine was made with turns the measured amplitude into a gain, so a
    // section that passes the tone unchanged reads 0 dB.
    return gainToDb(toneAmplitude(y, frequency, rate, y.size() / 2, y.size()) / 0.5);
}

// Returns order / 2 second-order sections, four for order 8 and two for order 4. Use just those
// two orders: any value other than 8 takes the fourth-order table, whatever the section count.
std::vector<AnalogBiquadSection> design(double rate, double frequency, int order, bool highPass)
{
    std::vector<AnalogBiquadSection> sections(static_cast<size_t>(order / 2));
    const double* twoQ = order == 8 ? analogEighthOrderTwoQ : analogFourthOrderTwoQ;
    analogButterworthSections(sections.data(), rate, frequency, twoQ, order / 2, highPass);
    return sections;
}

struct SectionCase
{
    // The generator below turns this into the test's name, so it must be unique within the list
    // and hold nothing but letters, digits and underscores.
    const char* name;
    int order;
    bool highPass;
    // The corner asked for, which differs from cornerHz when the rate limits it: 12000 Hz asked at
    // 16000 Hz gives 0.49 x 16000 = 7840 Hz.
    double designHz;
    double rate;
    double cornerHz; // where the cascade must read -3.01 dB
};

class ButterworthSections : public ::testing::TestWithParam<SectionCase>
{
};

} // namespace

// A Butterworth cascade of any order is 3.01 dB down at its corner; a corner asked above 0.49
// times the working rate sits at 0.49 times the rate.
TEST_P(ButterworthSections, CascadeIsThreeDecibelsDownAtItsCorner)
{
    const auto c = GetParam();
    const auto sections = design(c.rate, c.designHz, c.order, c.highPass);
    EXPECT_NEAR(cascadeGainDb(sections, c.cornerHz, c.rate), -3.0103, 0.02);
    // One octave into the pass band an eighth- or fourth-order Butterworth is flat within 0.1 dB
    // (a high-pass near Nyquist has no such octave).
    const double passHz = c.highPass ? 2.0 * c.cornerHz : 0.5 * c.cornerHz;
    // The high-pass limited to 7840 Hz would be read at 15680 Hz, above 0.45 x 16000 = 7200 Hz, so
    // it skips this check; the other four cases run it. An analog fourth-order Butterworth loses
    // 10 log10(1 + 2^-8), about 0.017 dB, one octave inside its pass band, well within the
    // tolerance.
    if (passHz < 0.45 * c.rate)
        EXPECT_NEAR(cascadeGainDb(sections, passHz, c.rate), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, ButterworthSections,
    ::testing::Values(SectionCase { "EighthOrderHighPass12kAt96k", 8, true, 12000.0, 96000.0, 12000.0 },
                      SectionCase { "FourthOrderLowPass4kAt96k", 4, false, 4000.0, 96000.0, 4000.0 },
                      SectionCase { "FourthOrderHighPass15kAt192k", 4, true, 15000.0, 192000.0, 15000.0 },
                      SectionCase { "HighPassAsked12kAt16kSitsAt7840", 8, true, 12000.0, 16000.0, 7840.0 },
                      SectionCase { "LowPassAsked4kAt16kStaysAt4k", 4, false, 4000.0, 16000.0, 4000.0 }),
    [](const auto& info) { return std::string(info.param.name); });

// Plain tests may share the fixture's name because the instantiated suite is registered as
// Designs/ButterworthSections, so the two are separate suites to the framework.
TEST(ButterworthSections, EmptyRunPassesItsInputAndZeroCountWritesNothing)
{
    // Distinct non-zero values make a stray write show up; the first and last members are then
    // checked for the whole section.
    AnalogBiquadSection section { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 };
    // A count of zero and a negative count must both leave the section alone, tried once as
    // high-pass and once as low-pass.
    analogButterworthSections(&section, 48000.0, 1000.0, analogFourthOrderTwoQ, 0, true);
    analogButterworthSections(&section, 48000.0, 1000.0, analogFourthOrderTwoQ, -3, false);
    EXPECT_EQ(section.b0, 1.0);
    EXPECT_EQ(section.z2, 7.0);
    // Equal begin and end pointers mean no sections, so the input comes back as it is. 0.375 is
    // exact in binary, which allows the strict comparison.
    EXPECT_EQ(analogBiquadCascade(&section, &section, 0.375), 0.375);
}

// The states of a linear recursion fade geometrically and would cross 1e-30 on their way down. The
// test therefore holds only if the cascade sets them to zero while they are still larger, which
// keeps them far from slow subnormal arithmetic.
TEST(ButterworthSections, StatesDecayToExactZeroWithoutPassingThroughTinyValues)
{
    auto sections = design(96000.0, 12000.0, 8, true);
    // A single sample of 1.0 excites all the sections; everything after it is silence.
    analogBiquadCascade(sections.data(), sections.data() + sections.size(), 1.0);
    for (int n = 0; n < 20000; ++n)
    {
        // All eight states are inspected after each silent sample, and the assertion ends the test
        // at the first tiny value instead of reporting thousands.
        analogBiquadCascade(sections.data(), sections.data() + sections.size(), 0.0);
        for (const auto& s : sections)
            for (double z : { s.z1, s.z2 })
                ASSERT_FALSE(z != 0.0 && std::fabs(z) < 1e-30) << "state " << z << " at sample " << n;
    }
    // After 20000 silent samples, about 0.2 s at 96 kHz, the states must be exactly zero, not
    // merely small.
    for (const auto& s : sections)
    {
        EXPECT_EQ(s.z1, 0.0);
        EXPECT_EQ(s.z2, 0.0);
    }
}

namespace
{

// A level and the three weights expected for it, which belong to the nodes at -30, -18 and -6 dB
// in that order.
struct ZoneCase
{
    const char* name;
    double levelDb;
    double w0, w1, w2;
};

class LevelZones : public ::testing::TestWithParam<ZoneCase>
{
};

} // namespace

TEST_P(LevelZones, WeightsAreLinearBetweenTheNodesAndSumToOne)
{
    const auto c = GetParam();
    double w[3];
    analogZoneWeights(c.levelDb, w);
    EXPECT_NEAR(w[0], c.w0, 1e-12);
    EXPECT_NEAR(w[1], c.w1, 1e-12);
    EXPECT_NEAR(w[2], c.w2, 1e-12);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-15);
}

// Neighbouring nodes are 12 dB apart. At -27 dB the level is 3 / 12 = 0.25 of the way from -30 to
// -18, giving 0.75 and 0.25; at -9 dB it is 9 / 12 = 0.75 of the way from -18 to -6. Beyond the
// outer nodes the end weight stays at 1.
INSTANTIATE_TEST_SUITE_P(Levels, LevelZones,
                         ::testing::Values(ZoneCase { "Silence", -120.0, 1.0, 0.0, 0.0 },
                                           ZoneCase { "ExactlyMinus30", -30.0, 1.0, 0.0, 0.0 },
                                           ZoneCase { "Minus24", -24.0, 0.5, 0.5, 0.0 },
                                           ZoneCase { "Minus27", -27.0, 0.75, 0.25, 0.0 },
                                           ZoneCase { "ExactlyMinus18", -18.0, 0.0, 1.0, 0.0 },
                                           ZoneCase { "Minus12", -12.0, 0.0, 0.5, 0.5 },
                                           ZoneCase { "Minus9", -9.0, 0.0, 0.25, 0.75 },
                                           ZoneCase { "ExactlyMinus6", -6.0, 0.0, 0.0, 1.0 },
                                           ZoneCase { "AboveFullScale", 6.0, 0.0, 0.0, 1.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelZones, SilenceReadsMinus120DecibelsAndTheMinimumOutputBound)
{
    // With every field zero the logarithm would have no finite value, so the level must come out
    // at a floor of -120 dB, a power of 1e-12.
    const AnalogStageCommon silent {};
    EXPECT_NEAR(analogLevelDb(silent), -120.0, 1e-9);
    double w[3];
    analogLevelZones(silent, w);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_EQ(w[2], 0.0);
    EXPECT_EQ(analogOutputLimit(silent), 0.005);
}

// The follower's zone lookup skips the logarithm away from the -30 and -6 dB nodes; it must give
// what the logarithm gives for every power, including those right at the nodes.
TEST(LevelZones, LookupFromTheFollowerMatchesTheLevelInDecibelsEverywhere)
{
    std::vector<double> powers;
    // Steps of 0.1 % run from -140 dB, below the silence floor, to +10 dB, above full scale:
    // roughly 34500 powers.
    for (double p = 1e-14; p < 10.0; p *= 1.001)
        powers.push_back(p);
    // The three nodes as powers, -30, -18 and -6 dB, each surrounded by 4001 values within 2e-5 of
    // it, where a shortcut that picks the wrong side would differ.
    for (double node : { 1e-3, std::pow(10.0, -1.8), std::pow(10.0, -0.6) })
        for (int k = -2000; k <= 2000; ++k)
            powers.push_back(node * (1.0 + k * 1e-8));
    for (double power : powers)
        for (bool fromPeak : { true, false })
        {
            // The same power is fed through one field while the other stays zero. A sine of peak p
            // has a mean square of p^2 / 2, hence the square root for the peak and the halving for
            // the mean square.
            AnalogStageCommon c {};
            if (fromPeak)
                c.peak = std::sqrt(power);
            else
                c.meanSquare = power / 2.0;
            double fast[3], exact[3];
            analogLevelZones(c, fast);
            analogZoneWeights(analogLevelDb(c), exact);
            // Equality is exact, so the shortcut may skip work but must yield the same bits as the
            // full path, including between the nodes.
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(fast[k], exact[k]) << "power " << power << " weight " << k;
        }
}

namespace
{

struct LimitCase
{
    const char* name;
    double meanSquare;
    double peak;
    double expected;
};

class OutputLimit : public ::testing::TestWithParam<LimitCase>
{
};

} // namespace

// 30 % of the larger of the RMS level and peak / sqrt(2), at least 0.005.
TEST_P(OutputLimit, IsThirtyPercentOfTheLevelAndNeverBelowTheFloor)
{
    const auto c = GetParam();
    AnalogStageCommon common {};
    common.meanSquare = c.meanSquare;
    common.peak = c.peak;
    EXPECT_NEAR(analogOutputLimit(common), c.expected, 1e-9);
}

// A settled sine of peak 0.5 has mean square 0.125, and both measures give 0.35355, so the limit
// is 0.10607. The quiet case would give 0.3 x 0.001 = 0.0003 and is raised to 0.005. The last two
// cases set one measure to zero to show that the larger one decides.
INSTANTIATE_TEST_SUITE_P(Levels, OutputLimit,
                         ::testing::Values(LimitCase { "Silence", 0.0, 0.0, 0.005 },
                                           LimitCase { "QuietStaysAtTheFloor", 1e-6, 1e-3, 0.005 },
                                           LimitCase { "SettledSineOfHalfScale", 0.125, 0.5, 0.3 * 0.35355339059 },
                                           LimitCase { "PeakDominates", 0.0, 1.0, 0.3 * 0.70710678119 },
                                           LimitCase { "RmsDominates", 1.0, 0.0, 0.3 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Values outside are cut symmetrically to the bound, and a value inside is changed by nothing but
// rounding to float.
TEST(OutputLimit, ClampsToTheBoundBeforeConversionToFloat)
{
    EXPECT_EQ(analogClampToLimit(3.0, 0.005), 0.005f);
    EXPECT_EQ(analogClampToLimit(-3.0, 0.005), -0.005f);
    EXPECT_EQ(analogClampToLimit(0.001, 0.005), 0.001f);
}

namespace
{

struct BandCase
{
    const char* name;
    double rate;
    int band;
    // The corner after limiting, which can lie below the band's own centre.
    double cornerHz;
};

class BankBands : public ::testing::TestWithParam<BandCase>
{
};

// Response of one band of the bank at `frequency`: the band's output alone, through a weight row
// that reads only that band.
double bandGainDb(double rate, int band, double frequency)
{
    double poles[analogBandCount], gains[analogBandCount];
    analogBankCoefficients(rate, poles, gains);
    double weights[analogWeightColumns][2] = {};
    // Band b is read through row 1 + b, and index 0 of the pair feeds out[0]. All other weights
    // are zero, so nothing else reaches the output.
    weights[1 + band][0] = 1.0;
    double bands[analogBandCount] = {};
    // One second to settle and one to measure. The corners tested are whole numbers of hertz, so
    // the measured second holds whole periods, 20 of them for the lowest band.
    const int length = static_cast<int>(2.0 * rate);
    std::vector<float> y(static_cast<size_t>(length));
    double previous = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = 0.5 * std::sin(2.0 * pi * frequency * n / rate);
        // The routine adds to its sums, so they must start at zero for each sample or the output
        // would pile up. The scale of 1.0 affects just out[2] and out[3], which are not read.
        double out[4] = {};
        analogBankAccumulate(bands, previous, x, gains, poles, weights, 1.0, out);
        // The bilinear step needs the preceding input as well as the current one, and the caller
        // has to carry it from sample to sample.
        previous = x;
        y[static_cast<size_t>(n)] = static_cast<float>(out[0]);
    }
    return gainToDb(toneAmplitude(y, frequency, rate, y.size() / 2, y.size()) / 0.5);
}

} // namespace

// Each band is a bilinear one-pole low-pass, 3.01 dB down at its centre, limited to 0.45 times
// the sample rate.
TEST_P(BankBands, BandIsThreeDecibelsDownAtItsCorner)
{
    const auto c = GetParam();
    EXPECT_NEAR(bandGainDb(c.rate, c.band, c.cornerHz), -3.0103, 0.02);
}

// At 44.1 kHz the limit is 0.45 x 44100 = 19845 Hz, which catches both the 20 kHz and the 40 kHz
// band. At 96 kHz it is 43200 Hz, so the 40 kHz band keeps its centre.
INSTANTIATE_TEST_SUITE_P(Bands, BankBands,
                         ::testing::Values(BandCase { "Lowest20HzAt48k", 48000.0, 0, 20.0 },
                                           BandCase { "Band1250HzAt48k", 48000.0, 6, 1250.0 },
                                           BandCase { "Highest40kRunsAt21600At48k", 48000.0, 11, 21600.0 },
                                           BandCase { "Band20kRunsAt19845At44k1", 44100.0, 10, 19845.0 },
                                           BandCase { "Highest40kRunsAt19845At44k1", 44100.0, 11, 19845.0 },
                                           BandCase { "Highest40kKeepsItsCentreAt96k", 96000.0, 11, 40000.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BankBands, BandsLimitedToTheSameFrequencyShareTheirCoefficients)
{
    double poles[analogBandCount], gains[analogBandCount];
    analogBankCoefficients(44100.0, poles, gains);
    EXPECT_EQ(poles[10], poles[11]);
    EXPECT_EQ(gains[10], gains[11]);
}

// The three routines advance the bands alike and differ only in the sums they add to: all four,
// the unscaled pair, or the scaled pair; and they add to what the sums already hold.
TEST(BankAccumulation, RoutinesAdvanceTheBandsAlikeAndAddOnlyToTheirOwnSums)
{
    double poles[analogBandCount], gains[analogBandCount];
    analogBankCoefficients(48000.0, poles, gains);
    // This row weighs the two outputs of a pair differently, as the check that all[0] and all[1]
    // differ confirms; with equal weights, swapped outputs would go unnoticed.
    const auto& weights = harmonicWeightPairs.rows[4];
    const double scale = orderScales[1];
    double startBands[analogBandCount];
    for (int b = 0; b < analogBandCount; ++b)
        startBands[b] = 0.01 * (b + 1);

    // Each routine updates its bands in place, so each gets its own copy of the same start values.
    double allBands[analogBandCount], pairBands[analogBandCount], scaledBands[analogBandCount];
    std::copy(startBands, startBands + analogBandCount, allBands);
    std::copy(startBands, startBands + analogBandCount, pairBands);
    std::copy(startBands, startBands + analogBandCount, scaledBands);
    double all[4] = { 0.0, 0.0, 0.0, 0.0 };
    // Distinct non-zero starting sums reveal a routine that overwrites instead of adding, or that
    // touches the wrong pair.
    double pair[4] = { 1.0, 2.0, 3.0, 4.0 };
    double scaled[4] = { 1.0, 2.0, 3.0, 4.0 };
    analogBankAccumulate(allBands, 0.2, 0.3, gains, poles, weights, scale, all);
    analogBankAccumulatePair(pairBands, 0.2, 0.3, gains, poles, weights, pair);
    analogBankAccumulateScaled(scaledBands, 0.2, 0.3, gains, poles, weights, scale, scaled);

    for (int b = 0; b < analogBandCount; ++b)
    {
        EXPECT_EQ(pairBands[b], allBands[b]);
        EXPECT_EQ(scaledBands[b], allBands[b]);
        // Guards the two comparisons above, which would also hold if no routine moved the bands at
        // all.
        EXPECT_NE(allBands[b], startBands[b]);
    }
    EXPECT_NE(all[0], all[1]);
    EXPECT_NEAR(all[2], scale * all[0], 1e-15);
    EXPECT_NEAR(all[3], scale * all[1], 1e-15);
    // Taking off the starting value leaves what the routine added. The small tolerance covers
    // rounding from adding to a larger number, while the sums a routine must not touch are
    // compared exactly.
    EXPECT_NEAR(pair[0] - 1.0, all[0], 1e-15);
    EXPECT_NEAR(pair[1] - 2.0, all[1], 1e-15);
    EXPECT_EQ(pair[2], 3.0);
    EXPECT_EQ(pair[3], 4.0);
    EXPECT_EQ(scaled[0], 1.0);
    EXPECT_EQ(scaled[1], 2.0);
    EXPECT_NEAR(scaled[2] - 3.0, all[2], 1e-15);
    EXPECT_NEAR(scaled[3] - 4.0, all[3], 1e-15);
}

TEST(WeightTables, RowsWithoutABranchAreZeroAndBothProductsWeighZonesZeroAndOneAlike)
{
    for (int k = 0; k < analogWeightColumns; ++k)
    {
        EXPECT_EQ(harmonicWeightsA[6][k], 0.0);
        EXPECT_EQ(harmonicWeightsA[9][k], 0.0);
        EXPECT_EQ(harmonicWeightsB[6][k], 0.0);
        EXPECT_EQ(harmonicWeightsB[9][k], 0.0);
        // Product rows come in groups of three, one per level zone, so each group's first two rows
        // must match; the third is left free.
        for (int row : { 0, 3, 6, 9 })
            EXPECT_EQ(productWeights[row][k], productWeights[row + 1][k]);
        // The paired tables hold the same numbers interleaved for the bank routines: index 0 comes
        // from table A and index 1 from table B. A change to one form must be made in the other.
        for (int j = 0; j < 12; ++j)
        {
            EXPECT_EQ(harmonicWeightPairs.rows[j][k][0], harmonicWeightsA[j][k]);
            EXPECT_EQ(harmonicWeightPairs.rows[j][k][1], harmonicWeightsB[j][k]);
        }
        // Here a pair joins rows six apart, so paired row 2 holds product rows 2 and 8.
        for (int j = 0; j < 6; ++j)
        {
            EXPECT_EQ(productWeightPairs.rows[j][k][0], productWeights[j][k]);
            EXPECT_EQ(productWeightPairs.rows[j][k][1], productWeights[6 + j][k]);
        }
    }
}
