/*
 * Checks the tone trim, a broadband gain followed in level by two high shelves, whose gains all
 * scale with one signed trim value. Most measurements prepare a state, send an impulse through it
 * and compare the response in dB with the table constants, at 48 kHz or at the warped frequency of
 * another rate. The remaining tests move the trim's smoother and check the ramp, the exact bypass
 * at zero, the channel limit and the independence from block size. The state must be prepared
 * before a target is set on its smoother.
 */
#include "case_names.h"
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

using tavrin::test::operator<<;

// No maximum length is given to toneTrimPrepare, so 512 is only a convenient default here.
void run(ToneTrimState& s, std::vector<std::vector<float>>& channels, int blockSize = 512)
{
    inBlocks(channels, blockSize, [&](float** ch, int n, int count) { toneTrimProcess(&s, ch, n, count); });
}

// A quarter of a second at any rate, 12000 samples at 48 kHz and 48000 at 192 kHz, so the shelves
// get the same time to decay everywhere. The state is new for each call.
std::vector<float> trimImpulseResponse(double sampleRate, float trim)
{
    ToneTrimState s;
    toneTrimPrepare(&s, sampleRate, trim);
    std::vector<std::vector<float>> x { impulse(static_cast<int>(sampleRate / 4)) };
    run(s, x);
    return x[0];
}

// The bilinear transform's frequency warping from the 48 kHz design to another rate: the same
// analog frequency tan(pi f / rate) x rate.
double mappedFrequency(double frequencyAt48k, double sampleRate)
{
    // The input must lie below 24000 Hz, where the tangent has its pole; the result then stays
    // below the other rate's Nyquist. Example for 96 kHz: 12000 Hz gives tan(pi / 4) = 1, halved
    // to 0.5, and atan(0.5) leads back to about 14168 Hz.
    return sampleRate / pi * std::atan(std::tan(pi * frequencyAt48k / 48000.0) * 48000.0 / sampleRate);
}

} // namespace

// The first block counts too: a state prepared at zero must not fade or ramp its way into the
// bypass.
TEST(ToneTrim, AtZeroTheFirstBlockPassesBitExactlyAndStaysSo)
{
    ToneTrimState s;
    toneTrimPrepare(&s, 48000.0, 0.0f);
    const auto left = noise(4096, 31, 0.9f), right = noise(4096, 32, 0.9f);
    std::vector<std::vector<float>> x { left, right };
    run(s, x, 256);
    EXPECT_EQ(x[0], left);
    EXPECT_EQ(x[1], right);
}

namespace
{

struct TableCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    float trim;
    double probeHz;
    double expectedDb;
};

class ToneTrimTable : public ::testing::TestWithParam<TableCase>
{
};

// Gains in dB at a trim of +100 and -100. Up and down follow the sign of the trim, not of this
// gain: a positive trim lowers the broadband level and raises the shelves.
constexpr double broadbandUp = -6.515955398849417, broadbandDown = 4.799034993172441;
// Two shelves in series multiply, so their dB values add: 3.809 + 8.141 = 11.950 dB at Nyquist.
constexpr double shelvesUp = 3.808736071231951 + 8.141401302288278;
constexpr double shelvesDown = -3.8088087533025634 - 8.141357301788302;

} // namespace

// At +100 Nyquist gets -6.516 + 11.950 = 5.434 dB, and at +50 half of that, 2.717 dB. DC shows the
// broadband gain alone.
TEST_P(ToneTrimTable, GivesTheBroadbandGainAtDcAndAddsBothShelvesAtNyquist)
{
    const TableCase c = GetParam();
    // 1e-4 dB: double design, float output samples.
    EXPECT_NEAR(responseDb(trimImpulseResponse(48000.0, c.trim), c.probeHz, 48000.0), c.expectedDb, 1e-4);
}

// A high shelf is 0 dB at DC and reaches its full gain exactly at Nyquist; every gain in dB
// scales with |trim| / 100.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToneTrimTable,
    ::testing::Values(TableCase { "Plus100AtDc", 100.0f, 0.0, broadbandUp },
                      TableCase { "Plus100AtNyquist", 100.0f, 24000.0, broadbandUp + shelvesUp },
                      TableCase { "Minus100AtDc", -100.0f, 0.0, broadbandDown },
                      TableCase { "Minus100AtNyquist", -100.0f, 24000.0, broadbandDown + shelvesDown },
                      TableCase { "Plus50AtDc", 50.0f, 0.0, 0.5 * broadbandUp },
                      TableCase { "Plus50AtNyquist", 50.0f, 24000.0, 0.5 * (broadbandUp + shelvesUp) },
                      TableCase { "Minus50AtNyquist", -50.0f, 24000.0, 0.5 * (broadbandDown + shelvesDown) },
                      TableCase { "BeyondTheRangeActsAsTheLimit", 250.0f, 24000.0, broadbandUp + shelvesUp }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneTrim, OppositeTrimsMirrorEachOtherAroundTheirBroadbandGains)
{
    // A cookbook shelf of gain -g is the reciprocal of the one of gain +g (the slope enters only
    // through A + 1/A), and the two rows differ only in the seventh digit: the sum of the +100 and
    // -100 responses is the sum of the broadband gains at every frequency.
    const auto up = trimImpulseResponse(48000.0, 100.0f);
    const auto down = trimImpulseResponse(48000.0, -100.0f);
    // The expected sum is -6.516 + 4.799 = -1.717 dB at each probe. The shelf gains of the two
    // rows differ by less than 1e-4 dB, well inside the tolerance.
    for (double f : { 50.0, 200.0, 352.65, 700.0, 1030.1, 2500.0, 8000.0, 16000.0 })
        EXPECT_NEAR(responseDb(up, f, 48000.0) + responseDb(down, f, 48000.0), broadbandUp + broadbandDown, 1e-3)
            << f << " Hz";
}

namespace
{

class ToneTrimRates : public ::testing::TestWithParam<double>
{
};

} // namespace

TEST_P(ToneTrimRates, RespondAsAt48kHzAtTheMappedFrequencies)
{
    const double sampleRate = GetParam();
    for (float trim : { 100.0f, -100.0f })
    {
        const auto reference = trimImpulseResponse(48000.0, trim);
        const auto other = trimImpulseResponse(sampleRate, trim);
        // These are frequencies of the 48 kHz design. The other rate is probed where each one
        // lands, not at the same number of hertz.
        for (double f : { 30.0, 150.0, 352.65, 1000.0, 3000.0, 8000.0, 15000.0, 21000.0 })
            EXPECT_NEAR(responseDb(other, mappedFrequency(f, sampleRate), sampleRate), responseDb(reference, f, 48000.0),
                        1e-3)
                << "trim " << trim << ", " << f << " Hz";
    }
}

// The cast to int drops the decimal point that std::to_string would write for a double, which a
// test name may not contain.
INSTANTIATE_TEST_SUITE_P(SampleRates, ToneTrimRates, ::testing::Values(44100.0, 96000.0, 192000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "Hz"; });

// Half the gain is meant in dB: 3 of 6 at the corner. The corner is given for 48 kHz, so at 96 kHz
// the 3 dB point of a 1000 Hz shelf lies near 1001.1 Hz.
TEST(ToneTrimShelf, HasHalfItsGainAtTheMappedCornerAndAllOfItAtNyquist)
{
    for (double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        double c[5];
        toneTrimShelf(c, sampleRate, 1000.0, 6.0, 1.0);
        std::vector<float> h = impulse(static_cast<int>(sampleRate / 4));
        // The filter memory starts empty for each rate, otherwise the tail of the previous one
        // would leak into this response.
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : h)
            v = static_cast<float>(tavrin::dsp::biquadStepDouble(c, s1, s2, v));

        const double corner = sampleRate == 48000.0 ? 1000.0 : mappedFrequency(1000.0, sampleRate);
        EXPECT_NEAR(responseDb(h, corner, sampleRate), 3.0, 1e-4) << sampleRate;
        EXPECT_NEAR(responseDb(h, sampleRate / 2, sampleRate), 6.0, 1e-4) << sampleRate;
    }
}

TEST(ToneTrim, ATrimStepMovesSmoothlyAndEndsOnTheTargetDesign)
{
    ToneTrimState s;
    toneTrimPrepare(&s, 48000.0, 0.0f);
    smootherSetTarget(&s.trim, 100.0f);
    // 2400 samples are twice the ramp's length, which leaves time for the last fade and the
    // shelves to settle before the end is checked.
    std::vector<std::vector<float>> x { std::vector<float>(2400, 1.0f) };
    run(s, x, 100);

    // A DC input sees the broadband gain settle from 0 dB to -6.52 dB, plus small transients of
    // the moving shelves. Over the 1200-sample ramp the average step is 4.4e-4; designs applied
    // without their 32-sample fade jump by about 80 times that, faded ones stay near 3 times.
    const double total = 1.0 - std::pow(10.0, broadbandUp / 20.0);
    double largestStep = 0.0;
    for (size_t i = 1; i < x[0].size(); ++i)
        largestStep = std::max(largestStep, std::fabs(static_cast<double>(x[0][i]) - x[0][i - 1]));
    // The bound is ten average steps, about 4.4e-3. It lies between the 3 of a faded design change
    // and the 80 of a sudden one.
    EXPECT_LT(largestStep, 10.0 * total / 1200.0);
    EXPECT_NEAR(x[0].back(), std::pow(10.0, broadbandUp / 20.0), 1e-5);

    // A state prepared at the target is the reference. Gain and coefficients must match it bit for
    // bit, so the ramp has to end on exactly 100 and the last design has to be made from that
    // value.
    ToneTrimState settled;
    toneTrimPrepare(&settled, 48000.0, 100.0f);
    EXPECT_EQ(s.fadeCount, 0);
    EXPECT_EQ(s.gain, settled.gain);
    EXPECT_EQ(std::memcmp(s.coefficients, settled.coefficients, sizeof(s.coefficients)), 0);
}

TEST(ToneTrim, BackAtZeroItStopsProcessingOnceTheShelvesHaveRungOut)
{
    ToneTrimState s;
    toneTrimPrepare(&s, 48000.0, 50.0f);
    std::vector<std::vector<float>> loud { noise(2048, 33, 0.8f) };
    run(s, loud);
    smootherSetTarget(&s.trim, 0.0f);
    // Half a second of silence covers the 1200-sample ramp to zero and then lets the shelves
    // decay. Only after both can the next block pass bit-exactly.
    std::vector<std::vector<float>> tail { std::vector<float>(24000, 0.0f) };
    run(s, tail);

    const auto signal = noise(1024, 34, 0.8f);
    std::vector<std::vector<float>> x { signal };
    run(s, x);
    EXPECT_EQ(x[0], signal);
    EXPECT_EQ(s.designedTrim, 0.0f);
}

TEST(ToneTrim, ProcessesAtMostTwoChannelsAndFollowsTheRampWithNone)
{
    const auto a = noise(2048, 35, 0.5f), b = noise(2048, 36, 0.5f), c = noise(2048, 37, 0.5f);
    ToneTrimState two, three;
    toneTrimPrepare(&two, 48000.0, 70.0f);
    toneTrimPrepare(&three, 48000.0, 70.0f);
    std::vector<std::vector<float>> x2 { a, b }, x3 { a, b, c };
    run(two, x2);
    run(three, x3);
    EXPECT_EQ(x3[0], x2[0]);
    EXPECT_EQ(x3[1], x2[1]);
    EXPECT_EQ(x3[2], c);
    // The whole state is compared byte by byte, so the third channel must leave no trace in the
    // ramp, the fade or the filter memory.
    EXPECT_EQ(std::memcmp(&two, &three, sizeof(ToneTrimState)), 0);

    // With no channel the ramp and the designs still advance.
    ToneTrimState none;
    toneTrimPrepare(&none, 48000.0, 0.0f);
    smootherSetTarget(&none.trim, 50.0f);
    toneTrimProcess(&none, nullptr, 600, 0);
    // 600 of the ramp's 1200 samples take the trim halfway, to 25. The design follows in steps of
    // 32 samples, so it may lag by 32 x 50 / 1200, about 1.33.
    EXPECT_NEAR(none.trim.current, 25.0f, 0.1f);
    EXPECT_NEAR(none.designedTrim, 25.0f, 32 * 50.0f / 1200.0f);
}

TEST(ToneTrim, BlockSizeAndResetDoNotChangeTheResult)
{
    const auto signal = noise(6000, 38, 0.7f);
    std::vector<float> reference;
    for (int blockSize : { 512, 1, 7, 64 })
    {
        ToneTrimState s;
        toneTrimPrepare(&s, 48000.0, -20.0f);
        // The ramp from -20 to 80 changes sign on its way, so the move from the negative to the
        // positive row must also fall on the same sample for every block size.
        smootherSetTarget(&s.trim, 80.0f);
        std::vector<std::vector<float>> x { signal };
        run(s, x, blockSize);
        if (reference.empty())
            reference = x[0];
        else
            EXPECT_EQ(x[0], reference) << "block size " << blockSize;
    }

    ToneTrimState s;
    toneTrimPrepare(&s, 48000.0, 80.0f);
    std::vector<std::vector<float>> first { signal }, second { signal };
    run(s, first);
    // The trim is already at rest at 80, so the reset only has to bring back the empty filter
    // memory for the second run to repeat the first.
    toneTrimReset(&s);
    run(s, second);
    EXPECT_EQ(first[0], second[0]);
}

TEST(ToneTrim, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    ToneTrimState s;
    toneTrimPrepare(&s, 48000.0, 30.0f);
    std::vector<float> left = noise(512, 39), right = noise(512, 40);
    float* ptrs[2] = { left.data(), right.data() };

    // Everything from here to the read of the violations is watched: setting a target, processing,
    // updating and resetting. The buffers above are allocated earlier for that reason.
    RealtimeTrap trap;
    smootherSetTarget(&s.trim, -60.0f);
    toneTrimProcess(&s, ptrs, 512, 2);
    toneTrimUpdate(&s, 12.0f);
    toneTrimReset(&s);
    const auto violations = trap.violations();
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
