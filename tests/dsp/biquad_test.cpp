/*
 * Checks filter designs by what they do to a signal instead of by their coefficient values. Each
 * case is turned into coefficients by `design`, a sine at the probe frequency is run through the
 * filter, and the level change is compared with the expected gain in dB. The same sample rate must
 * be used for designing and measuring.
 */
#include "dsp_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tavrin::test;

namespace
{

// Measured gain in dB of a designed biquad at `frequency`, from the processed signal.
double measuredGainDb(const BiquadCoefficients& c, double frequency, double sampleRate)
{
    // A whole second makes even the 20 Hz probe complete 10 cycles in the measured half.
    const int length = static_cast<int>(sampleRate); // one second
    auto x = sine(frequency, sampleRate, length, 0.5);
    // Fresh for each measurement and carried from sample to sample, so the samples must be
    // filtered in order.
    tavrin::dsp::BiquadState state;
    for (auto& v : x)
        v = tavrin::dsp::biquadStep(c, state, v);
    // Skips the first half so that the start-up transient has died away. Dividing by the input
    // amplitude 0.5 leaves the gain.
    const size_t start = static_cast<size_t>(length / 2);
    return gainToDb(toneAmplitude(x, frequency, sampleRate, start, static_cast<size_t>(length)) / 0.5);
}

BiquadCoefficients design(int kind, double frequency, double sampleRate, float q, float gainDb)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    // Cosine first, then sine. For 1000 Hz at 48000 Hz the angle is about 0.131 radians.
    const double cosSin[2] = { std::cos(w), std::sin(w) };
    BiquadCoefficients c;
    smartCoefficients(&c, kind, cosSin, q, gainDb);
    return c;
}

struct DesignCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    int kind;
    double designHz;
    float q;
    float gainDb;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

class CookbookDesign : public ::testing::TestWithParam<DesignCase>
{
};

} // namespace

TEST_P(CookbookDesign, MeasuredResponseMatchesTheDesign)
{
    const DesignCase c = GetParam();
    const auto coefficients = design(c.kind, c.designHz, 48000.0, c.q, c.gainDb);
    EXPECT_NEAR(measuredGainDb(coefficients, c.probeHz, 48000.0), c.expectedDb, c.toleranceDb);
}

// Peaks reach their full gain at the centre; shelves reach half their gain (in dB) at the corner
// and the full gain far beyond it.
INSTANTIATE_TEST_SUITE_P(Kinds, CookbookDesign,
                         ::testing::Values(
                             DesignCase { "PeakBoostAtCentre", 1, 1000.0, 0.85f, 6.0f, 1000.0, 6.0, 0.05 },
                             DesignCase { "PeakCutAtCentre", 1, 1000.0, 0.85f, -9.0f, 1000.0, -9.0, 0.05 },
                             DesignCase { "LowShelfHalfGainAtCorner", 0, 200.0, 0.7f, 6.0f, 200.0, 3.0, 0.1 },
                             DesignCase { "LowShelfFullGainBelow", 0, 200.0, 0.7f, 6.0f, 20.0, 6.0, 0.1 },
                             DesignCase { "HighShelfHalfGainAtCorner", 2, 8000.0, 0.7f, -6.0f, 8000.0, -3.0, 0.1 },
                             DesignCase { "AnyOtherKindIsAHighShelf", 7, 2000.0, 0.7f, 4.0f, 16000.0, 4.0, 0.15 },
                             DesignCase { "ZeroGainIsFlat", 1, 1000.0, 0.85f, 0.0f, 3000.0, 0.0, 1e-4 }),
                         [](const auto& info) { return std::string(info.param.name); });
