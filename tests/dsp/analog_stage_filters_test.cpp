// Filters the analog stages design at prepare, against the rate each stage works at: the
// derivatives stage's input low-pass, the oversampled stages' high band and product filters,
// their interpolation and decimation taps, and the bank (always at the sample rate). Responses
// are measured by running sines through the prepared filters.
#include "analog_stage_internal.h"
#include "case_names.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Gain in dB of a run of prepared sections at `frequency`, sampled at `rate` (a copy is run, so
// the stage keeps its state).
double sectionsGainDb(const AnalogBiquadSection* first, int count, double frequency, double rate)
{
    std::vector<AnalogBiquadSection> sections(first, first + count);
    const int length = static_cast<int>(std::max(rate, 96000.0));
    std::vector<float> y(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        y[static_cast<size_t>(n)] = static_cast<float>(analogBiquadCascade(
            sections.data(), sections.data() + count, 0.5 * std::sin(2.0 * pi * frequency * n / rate)));
    return gainToDb(toneAmplitude(y, frequency, rate, y.size() / 2, y.size()) / 0.5);
}

// Amplitude response of an FIR at `frequency` (a whole number of Hz), from a sine convolved with
// its taps over one second, a whole number of periods.
double firGain(const double* taps, int count, double frequency, double rate)
{
    const int length = static_cast<int>(rate);
    std::vector<double> x(static_cast<size_t>(length + count));
    for (int n = 0; n < length + count; ++n)
        x[static_cast<size_t>(n)] = std::sin(2.0 * pi * frequency * (n - count) / rate);
    std::vector<float> y(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        double sum = 0.0;
        for (int t = 0; t < count; ++t)
            sum += taps[t] * x[static_cast<size_t>(n + count - t)];
        y[static_cast<size_t>(n)] = static_cast<float>(sum);
    }
    return toneAmplitude(y, frequency, rate, 0, y.size());
}

constexpr double threeDb = -3.0103;
constexpr double cornerTolerance = 0.03; // dB: leakage of the measurement window and float output

struct LowPassCase
{
    const char* name;
    double preparedAt;
    double rate;   // the rate the stage must work at
    double corner; // Hz
};

class DerivativesLowPass : public ::testing::TestWithParam<LowPassCase>
{
};

} // namespace

// The input low-pass sits at an eighth of the sample rate, at most 12 kHz; a rate that is not
// finite is prepared as 96 kHz, any other is clamped to 8 to 384 kHz.
TEST_P(DerivativesLowPass, CornerFollowsTheRate)
{
    const auto c = GetParam();
    auto s = std::make_unique<AnalogDerivativesState>();
    analogDerivativesPrepare(s.get(), c.preparedAt);
    EXPECT_NEAR(sectionsGainDb(s->sections + 8, 1, c.corner, c.rate), threeDb, cornerTolerance);
    EXPECT_NEAR(sectionsGainDb(s->sections + 8, 1, 0.1 * c.corner, c.rate), 0.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, DerivativesLowPass,
                         ::testing::Values(LowPassCase { "At48k", 48000.0, 48000.0, 6000.0 },
                                           LowPassCase { "At44k1", 44100.0, 44100.0, 5512.5 },
                                           LowPassCase { "At96k", 96000.0, 96000.0, 12000.0 },
                                           LowPassCase { "At192kStaysAt12k", 192000.0, 192000.0, 12000.0 },
                                           LowPassCase { "ZeroIsPreparedAs8k", 0.0, 8000.0, 1000.0 },
                                           LowPassCase { "NaNIsPreparedAs96k", notANumber, 96000.0, 12000.0 },
                                           LowPassCase { "InfinityIsPreparedAs96k", infinity, 96000.0, 12000.0 },
                                           LowPassCase { "AMegahertzIsClampedTo384k", 1e6, 384000.0, 12000.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

struct OversampledCase
{
    const char* name;
    bool high;
    double preparedAt;
    double workingRate;
    double highBand, difference, cubic; // corners in Hz
};

class OversampledSections : public ::testing::TestWithParam<OversampledCase>
{
};

// Runs f on the sections of a prepared standard or high stage.
template <class F>
void withPrepared(bool high, double rate, F f)
{
    if (high)
    {
        auto s = std::make_unique<AnalogHighState>();
        analogHighPrepare(s.get(), rate);
        f(s->sections, s->taps, 65, s->bandPoles, s->bandGains);
    }
    else
    {
        auto s = std::make_unique<AnalogStandardState>();
        analogStandardPrepare(s.get(), rate);
        f(s->sections, s->taps, 17, s->bandPoles, s->bandGains);
    }
}

} // namespace

// At the working rate (2 or 4 times the clamped sample rate) the high band is an eighth-order
// high-pass at 12 kHz, the difference product's low-pass sits at 4 kHz and the cubic product's
// high-pass at 15 kHz, each at most 0.49 times the working rate.
TEST_P(OversampledSections, CornersFollowTheWorkingRate)
{
    const auto c = GetParam();
    withPrepared(c.high, c.preparedAt, [&](const AnalogBiquadSection* sections, auto...) {
        EXPECT_NEAR(sectionsGainDb(sections + 0, 4, c.highBand, c.workingRate), threeDb, cornerTolerance);
        EXPECT_NEAR(sectionsGainDb(sections + 4, 2, c.difference, c.workingRate), threeDb, cornerTolerance);
        EXPECT_NEAR(sectionsGainDb(sections + 6, 2, c.cubic, c.workingRate), threeDb, cornerTolerance);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OversampledSections,
    ::testing::Values(OversampledCase { "StandardAt48k", false, 48000.0, 96000.0, 12000.0, 4000.0, 15000.0 },
                      OversampledCase { "StandardAt8kLimitsBothHighPasses", false, 8000.0, 16000.0, 7840.0, 4000.0,
                                        7840.0 },
                      OversampledCase { "StandardNaNIsPreparedAs96k", false, notANumber, 192000.0, 12000.0, 4000.0,
                                        15000.0 },
                      OversampledCase { "StandardZeroIsPreparedAs8k", false, 0.0, 16000.0, 7840.0, 4000.0, 7840.0 },
                      OversampledCase { "HighAt48k", true, 48000.0, 192000.0, 12000.0, 4000.0, 15000.0 },
                      OversampledCase { "HighAt8kKeepsEveryCorner", true, 8000.0, 32000.0, 12000.0, 4000.0, 15000.0 },
                      OversampledCase { "HighInfinityIsPreparedAs96k", true, infinity, 384000.0, 12000.0, 4000.0,
                                        15000.0 },
                      OversampledCase { "HighNegativeIsPreparedAs8k", true, -44100.0, 32000.0, 12000.0, 4000.0,
                                        15000.0 },
                      OversampledCase { "HighAMegahertzIsClampedTo384k", true, 1e6, 1536000.0, 12000.0, 4000.0,
                                        15000.0 }),
    [](const auto& info) { return std::string(info.param.name); });

// The bank runs at the sample rate, not the working rate: at 48 kHz its 40 kHz band sits at
// 0.45 x 48 kHz = 21600 Hz in both oversampled stages, as in the derivatives stage.
TEST(AnalogStageBank, RunsAtTheSampleRateInEveryStage)
{
    auto derivatives = std::make_unique<AnalogDerivativesState>();
    analogDerivativesPrepare(derivatives.get(), 48000.0);
    for (bool high : { false, true })
        withPrepared(high, 48000.0, [&](auto, auto, int, const double* poles, const double* gains) {
            for (int b = 0; b < analogBandCount; ++b)
            {
                EXPECT_EQ(poles[b], derivatives->bandPoles[b]);
                EXPECT_EQ(gains[b], derivatives->bandGains[b]);
            }
            // Band 11 alone, measured: 3.01 dB down at 21600 Hz.
            double bands[analogBandCount] = {};
            double weights[analogWeightColumns][2] = {};
            weights[12][0] = 1.0;
            std::vector<float> y(48000);
            double previous = 0.0;
            for (size_t n = 0; n < y.size(); ++n)
            {
                const double x = 0.5 * std::sin(2.0 * pi * 21600.0 * static_cast<double>(n) / 48000.0);
                double out[4] = {};
                analogBankAccumulatePair(bands, previous, x, gains, poles, weights, out);
                previous = x;
                y[n] = static_cast<float>(out[0]);
            }
            EXPECT_NEAR(gainToDb(toneAmplitude(y, 21600.0, 48000.0, 24000, 48000) / 0.5), threeDb, cornerTolerance);
        });
}

namespace
{

struct PhaseCase
{
    const char* name;
    bool high;
    int phase;
    double sum; // the phase's taps times the phase count
};

class InterpolatorPhases : public ::testing::TestWithParam<PhaseCase>
{
};

} // namespace

// Each phase of the polyphase interpolator has its own DC gain; the figures are given to six
// decimals, so they must hold within half a unit of the sixth.
TEST_P(InterpolatorPhases, PhaseTapsSumToTheirDcGain)
{
    const auto c = GetParam();
    withPrepared(c.high, 48000.0, [&](auto, const double* taps, int count, auto...) {
        const int phases = c.high ? 4 : 2;
        double sum = 0.0;
        for (int n = c.phase; n < count; n += phases)
            sum += phases * taps[n];
        EXPECT_NEAR(sum, c.sum, 5e-7);
    });
}

INSTANTIATE_TEST_SUITE_P(Phases, InterpolatorPhases,
                         ::testing::Values(PhaseCase { "StandardPhase0", false, 0, 0.999875 },
                                           PhaseCase { "StandardPhase1", false, 1, 1.000125 },
                                           PhaseCase { "HighPhase0", true, 0, 1.000036 },
                                           PhaseCase { "HighPhase1", true, 1, 0.999999 },
                                           PhaseCase { "HighPhase2", true, 2, 0.999966 },
                                           PhaseCase { "HighPhase3", true, 3, 0.999999 }),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

class InterpolatorFilter : public ::testing::TestWithParam<bool>
{
};

} // namespace

// The taps form a linear-phase low-pass normalised to unit DC gain, at half amplitude at its
// corner 0.45 fs (21600 Hz at 48 kHz, at the working rate), flat below, and more than 70 dB down
// at the images of a 1 kHz tone (Blackman side lobes are near -74 dB). The window's end taps
// come out near 1e-18, not exactly 0.
TEST_P(InterpolatorFilter, IsALowPassAtPointFourFiveOfTheSampleRate)
{
    const bool high = GetParam();
    const double r = high ? 192000.0 : 96000.0;
    withPrepared(high, 48000.0, [&](auto, const double* taps, int count, auto...) {
        double sum = 0.0;
        for (int n = 0; n < count; ++n)
            sum += taps[n];
        EXPECT_NEAR(sum, 1.0, 1e-15);
        EXPECT_NEAR(taps[0], 0.0, 1e-15);
        EXPECT_NEAR(taps[count - 1], 0.0, 1e-15);
        for (int n = 0; n < count / 2; ++n)
            EXPECT_NEAR(taps[n], taps[count - 1 - n], 1e-15) << "tap " << n;

        // 0.5 at the corner within 0.002 (the window's pass- and stop-band ripple); 1 within 1e-4
        // at 1 kHz.
        EXPECT_NEAR(firGain(taps, count, 21600.0, r), 0.5, 0.002);
        EXPECT_NEAR(firGain(taps, count, 1000.0, r), 1.0, 1e-4);
        for (double image : { 47000.0, 49000.0, 95000.0 })
            if (image < r / 2.0)
                EXPECT_LT(gainToDb(firGain(taps, count, image, r)), -70.0) << image << " Hz";
    });
}

INSTANTIATE_TEST_SUITE_P(Stages, InterpolatorFilter, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "High" : "Standard"); });
