// Analog detector: the peak detector (side chain, true peak, envelope, static curve, smoothers),
// the six gains with their readings and the alignment delay.
#include "analog_detect_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;
using tavrin::dsp::analogPeakProcess;

namespace
{

AnalogDetector preparedDetector(double rate, int type = 0)
{
    AnalogDetector d {};
    tavrin::dsp::analogDetectorDefaults(&d);
    analogDetectorPrepare(&d, rate, type);
    return d;
}

// Side chain without shelf, tilt or high-pass, so the peak detector sees its input as it is.
void makeSideChainTransparent(AnalogDetector& d)
{
    d.highPassHz = 0.0;
    d.sideFilter = 0;
    d.tiltDb = 0.0;
    d.shelfDb = 0.0;
    analogPeakUpdate(&d);
    analogDetectorReset(&d);
}

std::vector<float> gainsOf(const DetectorGains& g)
{
    return { g.colourA, g.compressionA, g.combinedA, g.colourB, g.compressionB, g.combinedB };
}

// Loud, varied programme: a noise burst, a tone, silence.
std::vector<float> programme(int length)
{
    auto x = noise(length, 7, 0.9f);
    const auto tone = sine(330.0, 48000.0, length, 0.7);
    for (int i = 0; i < length; ++i)
    {
        if (i > length / 3)
            x[i] = tone[i];
        if (i > 2 * length / 3)
            x[i] = 0.0f;
    }
    return x;
}

double peakAmplitudeAfter(AnalogDetector& d, const std::vector<float>& x, size_t settle)
{
    double e = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        analogPeakProcess(&d, x[i]);
        if (i >= settle)
            e = std::max(e, d.envelope);
    }
    return e;
}

} // namespace

TEST(AnalogDetector, SilenceGivesUnitGainsAndZeroReadingsInEveryTypeAndMode)
{
    for (int type : { 0, 1, 2 })
        for (int mode : { 0, 2, 4 })
        {
            AnalogDetector d = preparedDetector(48000.0, type);
            DetectorGains g {};
            for (int i = 0; i < 2000; ++i)
            {
                ASSERT_EQ(analogDetect(&d, &g, 0.0f, mode), &g);
                for (float v : gainsOf(g))
                    ASSERT_EQ(v, 1.0f) << "type " << type << " mode " << mode << " sample " << i;
                for (double r : d.readingsDb)
                    ASSERT_EQ(r, 0.0);
            }
        }
}

TEST(AnalogDetector, GainsLagByTheTypesAlignmentDelayAndReadOneAfterAReset)
{
    struct Row
    {
        int type;
        int lag;
    };
    const auto x = programme(24000);
    for (int mode : { 0, 2, 4 })
    {
        AnalogDetector reference = preparedDetector(48000.0, 0);
        std::vector<std::vector<float>> expected;
        DetectorGains g {};
        for (float v : x)
            expected.push_back(gainsOf(*analogDetect(&reference, &g, v, mode)));

        for (const Row row : { Row { 0, 0 }, Row { 1, 16 }, Row { 2, 112 }, Row { 7, 16 }, Row { -1, 16 } })
        {
            SCOPED_TRACE("type " + std::to_string(row.type) + " mode " + std::to_string(mode));
            AnalogDetector d = preparedDetector(48000.0, row.type);
            for (float v : x) // fill the rings, then start again
                analogDetect(&d, &g, v, mode);
            analogDetectorReset(&d);

            for (size_t i = 0; i < x.size(); ++i)
            {
                const auto got = gainsOf(*analogDetect(&d, &g, x[i], mode));
                for (int j = 0; j < 6; ++j)
                {
                    // Mode 2 delays only colourB; its other gains are 1 at once.
                    const bool delayed = mode != 2 || j == 3;
                    const float want = (delayed && static_cast<int>(i) < row.lag)
                                           ? 1.0f
                                           : expected[delayed ? i - row.lag : i][j];
                    ASSERT_EQ(got[j], want) << "sample " << i << " gain " << j;
                }
            }
        }
    }
}

TEST(AnalogDetector, NonFiniteInputsAreDetectedAsSilence)
{
    AnalogDetector a = preparedDetector(48000.0, 1);
    AnalogDetector b = preparedDetector(48000.0, 1);
    auto x = programme(6000);
    DetectorGains ga {}, gb {};
    for (size_t i = 0; i < x.size(); ++i)
    {
        const bool poison = i % 50 == 0;
        analogDetect(&a, &ga, poison ? std::nanf("") : x[i], 0);
        analogDetect(&b, &gb, poison ? 0.0f : x[i], 0);
        ASSERT_EQ(gainsOf(ga), gainsOf(gb)) << "sample " << i;
    }
    EXPECT_EQ(std::memcmp(a.readingsDb, b.readingsDb, sizeof(a.readingsDb)), 0);
}

// A level step looks to the three-point estimate like a sinusoid that overshoots, so the steady
// levels below fade in and out along a raised cosine, which the estimate follows to within 1e-6.
std::vector<float> fadedLevel(double level, int fadeIn, int plateau, int fadeOut)
{
    std::vector<float> x;
    for (int i = 0; i < fadeIn; ++i)
        x.push_back(static_cast<float>(level * 0.5 * (1.0 - std::cos(pi * (i + 1) / fadeIn))));
    x.insert(x.end(), static_cast<size_t>(plateau), static_cast<float>(level));
    for (int i = 0; i < fadeOut; ++i)
        x.push_back(static_cast<float>(level * 0.5 * (1.0 + std::cos(pi * (i + 1) / fadeOut))));
    return x;
}

// A steady level settles the reduction on the static curve: slope times the excess above the
// knee, the quadratic (k/2 + w)^2 slope / 2k inside it (slope k/8 at the threshold), nothing
// below it.
TEST(AnalogDetector, SteadyLevelsSettleOnTheSoftKneeCurve)
{
    const double slope = 0.795340050366523;
    struct Row
    {
        double excessDb;
        double kneeDb;
        double expectedDb;
    };
    const Row rows[] = {
        { 10.0, 3.5, 10.0 * slope },
        { 1.75, 3.5, 1.75 * slope },
        { 1.0, 3.5, (1.75 + 1.0) * (1.75 + 1.0) * slope / 7.0 },
        { 0.0, 3.5, slope * 3.5 / 8.0 },
        { -1.0, 3.5, 0.75 * 0.75 * slope / 7.0 },
        { -2.0, 3.5, 0.0 },
        { 3.0, 0.0, 3.0 * slope },
        { -3.0, 0.0, 0.0 },
    };
    for (const Row& row : rows)
    {
        AnalogDetector d = preparedDetector(48000.0);
        d.kneeDb = row.kneeDb;
        makeSideChainTransparent(d);
        const auto x = fadedLevel(std::pow(10.0, (d.thresholdDb + row.excessDb) / 20.0), 1000, 24000, 0);
        for (float v : x)
            analogPeakProcess(&d, v);
        // The float input level carries about 1e-6 dB of rounding.
        EXPECT_NEAR(d.grDb, row.expectedDb, 1e-4) << "excess " << row.excessDb << " knee " << row.kneeDb;
        EXPECT_NEAR(analogPeakDetect(&d, x.back()), std::pow(10.0, -d.grDb / 20.0), 1e-6);
    }

    // The reduction never exceeds 60 dB.
    AnalogDetector hot = preparedDetector(48000.0);
    hot.slope = 1.0;
    hot.thresholdDb = -80.0;
    makeSideChainTransparent(hot);
    for (int i = 0; i < 24000; ++i)
        analogPeakProcess(&hot, 1.0f);
    EXPECT_LE(hot.fastReduction, 60.0);
    EXPECT_LE(hot.slowReduction, 60.0);
    EXPECT_NEAR(hot.grDb, 60.0, 1e-9);
}

// Once the target reduction is constant, each smoother closes the gap to it by 1/e per time
// constant: 2.5 ms (120 samples) and 13 ms (624 samples) rising, 1.066 s (51168 samples) falling.
TEST(AnalogDetector, ReductionsFollowTheirAttackAndReleaseTimes)
{
    AnalogDetector d = preparedDetector(48000.0);
    makeSideChainTransparent(d);
    d.holdTime = 10.0; // keeps the envelope, and so the target, constant after the step
    analogPeakUpdate(&d);

    const float x = static_cast<float>(std::pow(10.0, (-10.02 + 12.0) / 20.0));
    std::vector<double> fast, slow;
    for (int i = 0; i < 48000; ++i)
    {
        analogPeakProcess(&d, x);
        fast.push_back(d.fastReduction);
        slow.push_back(d.slowReduction);
    }
    const double target = fast.back();
    EXPECT_GT(target, 12.0 * 0.795340050366523 - 1e-6);
    EXPECT_NEAR(slow.back(), target, 1e-9);
    const int n0 = 10;
    EXPECT_NEAR((target - fast[n0 + 120]) / (target - fast[n0]), std::exp(-1.0), 1e-6);
    EXPECT_NEAR((target - slow[n0 + 624]) / (target - slow[n0]), std::exp(-1.0), 1e-6);

    // Let the envelope drop at once, so that the target is 0 from the next sample on.
    d.holdTime = 0.0;
    d.peakRelease = 0.0;
    analogPeakUpdate(&d);
    analogPeakProcess(&d, 0.0f);
    analogPeakProcess(&d, 0.0f);
    const double startFast = d.fastReduction;
    const double startSlow = d.slowReduction;
    for (int i = 0; i < 51168; ++i)
        analogPeakProcess(&d, 0.0f);
    EXPECT_NEAR(d.fastReduction / startFast, std::exp(-1.0), 1e-6);
    EXPECT_NEAR(d.slowReduction / startSlow, std::exp(-1.0), 1e-6);
}

TEST(AnalogDetector, PeakEnvelopeHoldsForTheHoldTimeThenReleases)
{
    AnalogDetector d = preparedDetector(48000.0);
    makeSideChainTransparent(d);
    const auto x = fadedLevel(0.5, 200, 400, 20);
    int lastHoldStart = -1;
    std::vector<double> envelope;
    for (int i = 0; i < static_cast<int>(x.size()) + 2000; ++i)
    {
        analogPeakProcess(&d, i < static_cast<int>(x.size()) ? x[i] : 0.0f);
        if (d.holdLeft == d.holdTime)
            lastHoldStart = i;
        envelope.push_back(d.envelope);
    }
    ASSERT_GE(lastHoldStart, 600);
    // The hold restarts at the first sample of the fade-out, whose step lifts the estimate by
    // about (1 - cos(pi/20)) / 16 = 0.04 %.
    EXPECT_NEAR(envelope[lastHoldStart], 0.5, 0.5 * 1e-3);

    // 0.6 ms at 48 kHz is 28.8 samples: the envelope stays for 29 samples.
    int unchanged = 0;
    while (envelope[lastHoldStart + 1 + unchanged] == envelope[lastHoldStart])
        ++unchanged;
    EXPECT_EQ(unchanged, 29);
    // Then it falls by 1/e per 15 ms (720 samples).
    const int first = lastHoldStart + 1 + unchanged;
    EXPECT_NEAR(envelope[first + 720] / envelope[first], std::exp(-1.0), 1e-9);
}

// The three-point estimate fits a sinusoid through the last three side-chain values when the
// middle one is the largest, so it recovers a sampled sine's amplitude between samples; it never
// exceeds 1.15 times the middle value; otherwise the newest magnitude counts.
TEST(AnalogDetector, TruePeakEstimateRecoversASineBetweenSamplesWithinItsCap)
{
    struct Row
    {
        const char* name;
        double older, middle, newest;
        double expectedEnvelope;
    };
    auto sineRow = [](const char* name, double amplitude, double w, double phase) {
        return Row { name, amplitude * std::sin(phase - w), amplitude * std::sin(phase), amplitude * std::sin(phase + w),
                     amplitude };
    };
    const Row rows[] = {
        sineRow("sine a tenth of the rate, crest after the middle", 0.5, 2.0 * pi * 0.1, pi / 2 - 0.2),
        sineRow("sine a twentieth of the rate, crest before the middle", 0.8, 2.0 * pi * 0.05, pi / 2 + 0.1),
        sineRow("negative half-wave", 0.3, 2.0 * pi * 0.15, -pi / 2 + 0.25),
        { "steep step capped at 1.15 times the middle", -0.5, 1.0, 1.0, 1.15 },
        { "rising values give the newest", 0.2, 0.5, 0.9, 0.9 },
    };
    for (const Row& row : rows)
    {
        AnalogDetector d = preparedDetector(48000.0);
        makeSideChainTransparent(d);
        d.holdTime = 1.0;
        analogPeakUpdate(&d);
        for (double v : { row.older, row.middle, row.newest })
            analogPeakProcess(&d, static_cast<float>(v));
        // The samples are rounded to float before the fit.
        EXPECT_NEAR(d.envelope, row.expectedEnvelope, 1e-6) << row.name;
    }
}

// The side chain is 0 dB at 1 kHz, and its low-pass puts 6 kHz tiltDb below 1 kHz whatever its
// kind (a one-pole tilt only above 16 kHz). A sampled sine's envelope is its amplitude (the
// true-peak estimate is exact for a sine); the shelf and the high-pass differ by less than
// 0.01 dB between the two frequencies.
TEST(AnalogDetector, SideChainIsZeroDbAtOneKilohertzAndTunedToTheTiltAtSix)
{
    struct Row
    {
        double rate;
        int kind;
    };
    const double tiltDb = -0.8178805756508637;
    for (const Row row : { Row { 48000.0, 3 }, Row { 44100.0, 3 }, Row { 96000.0, 3 }, Row { 192000.0, 3 }, Row { 48000.0, 2 },
                           Row { 96000.0, 4 }, Row { 48000.0, 0 }, Row { 96000.0, 1 } })
    {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, kind " + std::to_string(row.kind));
        AnalogDetector d = preparedDetector(row.rate);
        d.sideFilter = row.kind;
        d.holdTime = 0.05;
        analogPeakUpdate(&d);
        analogDetectorReset(&d);
        const int n = static_cast<int>(row.rate * 0.4);
        const double at1k = peakAmplitudeAfter(d, sine(1000.0, row.rate, n, 0.25), n / 2);
        analogDetectorReset(&d);
        const double at6k = peakAmplitudeAfter(d, sine(6000.0, row.rate, n, 0.25), n / 2);
        EXPECT_NEAR(gainToDb(at1k / 0.25), 0.0, 0.01);
        EXPECT_NEAR(gainToDb(at6k / at1k), tiltDb, 0.01);
    }
}

TEST(AnalogDetector, TiltFilterIsFlatAtAndBelowSixteenKilohertz)
{
    for (double rate : { 8000.0, 12000.0, 16000.0 })
    {
        AnalogDetector d = preparedDetector(rate);
        EXPECT_EQ(d.tiltCoefficient, 0.0) << rate;
        d.sideFilter = 0;
        d.holdTime = 0.05;
        analogPeakUpdate(&d);
        analogDetectorReset(&d);
        const int n = static_cast<int>(rate * 0.4);
        const double at1k = peakAmplitudeAfter(d, sine(1000.0, rate, n, 0.25), n / 2);
        analogDetectorReset(&d);
        const double at3k = peakAmplitudeAfter(d, sine(3000.0, rate, n, 0.25), n / 2);
        EXPECT_NEAR(gainToDb(at3k / at1k), 0.0, 0.01) << rate;
    }
    EXPECT_GT(preparedDetector(16001.0).tiltCoefficient, 0.0);
}

TEST(AnalogDetector, ColourOnlyModeLeavesThePeakDetectorAndItsReadingsUntouched)
{
    AnalogDetector d = preparedDetector(48000.0, 0);
    const auto x = sine(440.0, 48000.0, 20000, 0.9);
    DetectorGains g {};
    for (int i = 0; i < 10000; ++i)
        analogDetect(&d, &g, x[i], 0);
    ASSERT_GT(d.grDb, 1.0);

    const AnalogDetector before = d;
    for (int i = 10000; i < 15000; ++i)
    {
        analogDetect(&d, &g, x[i], 2);
        ASSERT_NEAR(g.colourB, std::sqrt(std::pow(10.0, d.band.resultDb / 20.0)), 1e-6);
        for (float v : { g.colourA, g.compressionA, g.combinedA, g.compressionB, g.combinedB })
            ASSERT_EQ(v, 1.0f);
    }
    EXPECT_EQ(d.envelope, before.envelope);
    EXPECT_EQ(d.fastReduction, before.fastReduction);
    EXPECT_EQ(d.slowReduction, before.slowReduction);
    EXPECT_EQ(d.grDb, before.grDb);
    EXPECT_EQ(d.holdLeft, before.holdLeft);
    EXPECT_EQ(d.shelfOutput, before.shelfOutput);
    for (int r : { 0, 1, 3, 4 })
        EXPECT_EQ(d.readingsDb[r], before.readingsDb[r]) << "reading " << r;
    EXPECT_NE(d.readingsDb[2], before.readingsDb[2]);
    EXPECT_EQ(d.readingsDb[5], d.readingsDb[2] / 2.0);
    EXPECT_EQ(d.readingsDb[2], -d.band.resultDb);

    // Mode 4 continues the peak detector from where mode 0 left it.
    AnalogDetector peakOnly = before;
    analogPeakProcess(&peakOnly, x[15000]);
    analogDetect(&d, &g, x[15000], 4);
    EXPECT_EQ(d.grDb, peakOnly.grDb);
    EXPECT_EQ(g.compressionA, 1.0f);
    EXPECT_EQ(g.combinedA, 1.0f);
    EXPECT_LT(g.combinedB, 1.0f);
}

// Path A applies the peak reduction against the band's level and bright terms in full, path B
// half of the band's terms; the gains are the readings in linear form.
TEST(AnalogDetector, ReadingsCombineThePeakReductionWithTheBandTermsAndTheGainsFollowThem)
{
    auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    const double ratioFloor = -12.041199826559248; // a gain ratio of 4
    AnalogDetector d = preparedDetector(48000.0, 0);
    const auto x = programme(48000);
    DetectorGains g {};
    for (size_t i = 0; i < x.size(); ++i)
    {
        analogDetect(&d, &g, x[i], 0);
        const double* r = d.readingsDb;
        const double gr = d.grDb, s = d.band.sumTerm, lv = d.band.levelTerm, bt = d.band.brightTerm;
        const double colour = -d.band.resultDb;
        ASSERT_DOUBLE_EQ(r[0], clamp(std::max(gr - (lv - bt), 0.0) + s - bt, -3.0, 60.0)) << i;
        ASSERT_DOUBLE_EQ(r[3], clamp(std::max(gr - (lv - bt) / 2.0, 0.0) + s / 2.0 - bt / 2.0, -3.0, 60.0)) << i;
        ASSERT_EQ(r[2], colour);
        ASSERT_EQ(r[5], colour / 2.0);
        ASSERT_DOUBLE_EQ(r[1], clamp(r[0] - r[2], ratioFloor, 60.0)) << i;
        ASSERT_DOUBLE_EQ(r[4], clamp(r[3] - r[5], ratioFloor, 60.0)) << i;

        ASSERT_NEAR(g.combinedA, std::pow(10.0, -r[0] / 20.0), 1e-6);
        ASSERT_NEAR(g.combinedB, std::pow(10.0, -r[3] / 20.0), 1e-6);
        ASSERT_NEAR(g.colourA, std::pow(10.0, -r[2] / 20.0), 1e-6);
        ASSERT_NEAR(g.colourB * g.colourB, g.colourA, 1e-6);
        ASSERT_NEAR(g.compressionA, clamp(g.combinedA / g.colourA, 0.001, 4.0), 1e-6);
        ASSERT_NEAR(g.compressionB, clamp(g.combinedB / g.colourB, 0.001, 4.0), 1e-6);
    }
    EXPECT_GT(d.band.sumTerm, 0.0);
}
