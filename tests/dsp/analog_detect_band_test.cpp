// Band detector: the level-and-brightness half of the analog detector.
#include "analog_detect_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

AnalogBandDetector preparedBand(double rate)
{
    AnalogBandDetector band {};
    tavrin::dsp::analogBandDefaults(&band);
    analogBandPrepare(&band, rate);
    return band;
}

// The curve tables: level curve (which 0) and brightness correction (which 1).
constexpr double levelW[8] = { 0, 0, 0, 0, 0.04228823661947727, 0.48931510554101937, 1.0000000000000002,
                               1.8129227421476515 };
constexpr double levelV[8] = { 0, 0, 0, 0, 0.12626503296835145, 0.6923069834124773, 1, 1.1294383463800775 };
constexpr double correctionW[8] = { -0.04374129816866067, -0.025173296446733016, -0.012780147012063332, 0, 0, 0, 0, 0 };
constexpr double correctionV[8] = { 0.007183694320380369, 0.03456942562444812, 0.07110946653142486, 0, 0, 0, 0, 0 };

constexpr double topLevelWeight = 1.1050018572714957;

} // namespace

TEST(AnalogBandDetector, SilenceGivesAGainOfExactlyOneAtEveryRate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        AnalogBandDetector band = preparedBand(rate);
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ(analogBandDetect(&band, 0.0f), 1.0f) << rate << " Hz, sample " << i;
            ASSERT_EQ(band.resultDb, 0.0);
        }
        EXPECT_EQ(band.sumTerm, 0.0);
        EXPECT_EQ(band.levelTerm, 0.0);
        EXPECT_EQ(band.brightTerm, 0.0);
    }
}

TEST(AnalogBandDetector, InputsBeyondEightAreClampedAndNonFiniteInputsCountAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const auto tone = sine(700.0, 48000.0, 6000, 0.6);
    std::vector<float> wild(tone), tame(tone);
    for (int i = 100; i < 6000; i += 97)
    {
        const int kind = (i / 97) % 4;
        wild[i] = kind == 0 ? 100.0f : kind == 1 ? -100.0f : kind == 2 ? std::nanf("") : -inf;
        tame[i] = kind == 0 ? 8.0f : kind == 1 ? -8.0f : 0.0f;
    }

    AnalogBandDetector a = preparedBand(48000.0);
    AnalogBandDetector b = preparedBand(48000.0);
    for (size_t i = 0; i < wild.size(); ++i)
        ASSERT_EQ(analogBandDetect(&a, wild[i]), analogBandDetect(&b, tame[i])) << "sample " << i;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

// g is the level weight in levelTerm = g * 0.20273232897791646 * c0.
TEST(AnalogBandDetector, LevelWeightIsItsTopValueFromMinus6DbfsAndZeroFromMinus36Dbfs)
{
    struct Row
    {
        double amplitudeDb;
        double expectedWeight;
    };
    for (const Row row : { Row { 0.0, topLevelWeight }, Row { -3.0, topLevelWeight }, Row { -5.5, topLevelWeight },
                           Row { -36.5, 0.0 }, Row { -60.0, 0.0 } })
    {
        // A 5 kHz tone is bright enough for a non-zero level curve c0.
        AnalogBandDetector band = preparedBand(48000.0);
        const auto x = sine(5000.0, 48000.0, 24000, std::pow(10.0, row.amplitudeDb / 20.0), 0.3);
        int checked = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            analogBandDetect(&band, x[i]);
            if (i < 4800)
                continue;
            const double levelDb = 20.0 * std::log10(std::max(band.fullEnvelope, 1e-15));
            const double c0 = analogBandCurve(&band, levelDb, 0);
            if (row.expectedWeight == 0.0)
            {
                ASSERT_EQ(band.levelTerm, 0.0) << row.amplitudeDb << " dBFS";
                continue;
            }
            ASSERT_GT(c0, 0.1);
            ASSERT_NEAR(band.levelTerm / (0.20273232897791646 * c0), row.expectedWeight, 1e-12)
                << row.amplitudeDb << " dBFS, sample " << i;
            ++checked;
        }
        EXPECT_TRUE(row.expectedWeight == 0.0 || checked > 0);
    }
}

TEST(AnalogBandDetector, CurvesTakeTheirTableValuesAtTheBrightnessNodes)
{
    AnalogBandDetector band = preparedBand(48000.0);
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE("node " + std::to_string(k));
        band.brightness = band.brightnessNodes[k];
        // which 0: W up to -18 dB, V from -6 dB.
        EXPECT_NEAR(analogBandCurve(&band, -40.0, 0), levelW[k], 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, -18.0, 0), levelW[k], 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, -6.0, 0), levelV[k], 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, 0.0, 0), levelV[k], 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, -12.0, 0), (levelW[k] + levelV[k]) / 2.0, 1e-15);
        // which 1: faded in from -30 dB to -18 dB, then from W to V by -6 dB.
        EXPECT_EQ(analogBandCurve(&band, -30.0, 1), 0.0);
        EXPECT_NEAR(analogBandCurve(&band, -24.0, 1), correctionW[k] / 2.0, 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, -18.0, 1), correctionW[k], 1e-15);
        EXPECT_NEAR(analogBandCurve(&band, -6.0, 1), correctionV[k], 1e-15);
    }
}

TEST(AnalogBandDetector, CurvesInterpolateBetweenNodesAndHoldTheirLastValuesAboveTheLastNode)
{
    AnalogBandDetector band = preparedBand(48000.0);
    band.brightness = (band.brightnessNodes[5] + band.brightnessNodes[6]) / 2.0;
    EXPECT_NEAR(analogBandCurve(&band, -40.0, 0), (levelW[5] + levelW[6]) / 2.0, 1e-12);
    EXPECT_NEAR(analogBandCurve(&band, 0.0, 0), (levelV[5] + levelV[6]) / 2.0, 1e-12);

    band.brightness = (band.brightnessNodes[1] + band.brightnessNodes[2]) / 2.0;
    EXPECT_NEAR(analogBandCurve(&band, 0.0, 1), (correctionV[1] + correctionV[2]) / 2.0, 1e-12);

    for (double b : { band.brightnessNodes[7] + 1e-9, 1.0 })
    {
        band.brightness = b;
        EXPECT_EQ(analogBandCurve(&band, -40.0, 0), levelW[7]);
        EXPECT_EQ(analogBandCurve(&band, 0.0, 0), levelV[7]);
        EXPECT_EQ(analogBandCurve(&band, 0.0, 1), 0.0);
    }
}

TEST(AnalogBandDetector, BrightnessNodesArePowerResponsesOfAThreeKilohertzHighPass)
{
    // A first-order high-pass at 3 kHz passes about (f/3000)^2 / (1 + (f/3000)^2) of the power
    // well below the Nyquist rate; at 192 kHz the bilinear warping is small up to 8 kHz.
    AnalogBandDetector band = preparedBand(192000.0);
    const double frequencies[7] = { 20, 80, 315, 1000, 1250, 5000, 8000 };
    for (int k = 0; k < 7; ++k)
    {
        const double r = frequencies[k] / 3000.0;
        EXPECT_NEAR(band.brightnessNodes[k], r * r / (1.0 + r * r), 0.02 * r * r / (1.0 + r * r)) << frequencies[k];
    }
    EXPECT_GT(band.brightnessNodes[7], 0.95);
}

// The low band is normalised to 0 dB at 1 kHz and the high band at min(0.35 r, 8000) Hz, so their
// envelopes read a tone's amplitude there. The tolerance covers the sampled peak of the tone
// (cos(pi / samples per period)) and the envelope's release between peaks.
TEST(AnalogBandDetector, BandEnvelopesReadTheAmplitudeOfATonesAtTheirReferenceFrequencies)
{
    {
        AnalogBandDetector band = preparedBand(48000.0);
        const auto x = sine(1000.0, 48000.0, 9600, 0.25);
        double peakLow = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            analogBandDetect(&band, x[i]);
            if (i > 4800)
                peakLow = std::max(peakLow, band.lowEnvelope);
        }
        EXPECT_NEAR(peakLow, 0.25, 0.25 * 0.005);
    }
    {
        AnalogBandDetector band = preparedBand(192000.0);
        const auto x = sine(8000.0, 192000.0, 38400, 0.25);
        double peakHigh = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            analogBandDetect(&band, x[i]);
            if (i > 19200)
                peakHigh = std::max(peakHigh, band.highEnvelope);
        }
        EXPECT_NEAR(peakHigh, 0.25, 0.25 * 0.01);
    }
}

// After a tone stops, the full envelope keeps the tone's last peak for the hold set there: 0.6 of
// the period of the frequency that the brightness implies for dark signals (within 0.65 to 40 ms),
// 0.65 ms for brighter ones.
TEST(AnalogBandDetector, PeakHoldFollowsTheDominantFrequencyOfDarkSignals)
{
    struct Row
    {
        double frequency;
        double expectedHoldSeconds;
        double toleranceSamples;
    };
    const double rate = 48000.0;
    // 50 Hz: the brightness-based estimate lies within a few per cent of the tone's frequency.
    for (const Row row : { Row { 50.0, 0.6 / 50.0, 0.05 * 576.0 }, Row { 10.0, 0.04, 1.5 }, Row { 1000.0, 0.00065, 1.5 } })
    {
        AnalogBandDetector band = preparedBand(rate);
        auto x = sine(row.frequency, rate, 48000, 0.5);
        x.resize(48000 + 4000, 0.0f);

        // The last sample that reached the envelope (and so restarted its hold).
        long lastHoldStart = -1;
        std::vector<double> envelope(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double before = band.fullEnvelope;
            analogBandDetect(&band, x[i]);
            if (std::fabs(x[i]) >= before * 0.999999 && x[i] != 0.0f)
                lastHoldStart = static_cast<long>(i);
            envelope[i] = band.fullEnvelope;
        }
        ASSERT_GE(lastHoldStart, 40000);
        size_t held = 0;
        while (lastHoldStart + 1 + held < envelope.size() && envelope[lastHoldStart + 1 + held] == envelope[lastHoldStart])
            ++held;
        EXPECT_NEAR(static_cast<double>(held), row.expectedHoldSeconds * rate, row.toleranceSamples) << row.frequency << " Hz";
    }
}

TEST(AnalogBandDetector, EnvelopesReleaseWithAThreeMillisecondTimeConstantAfterTheHold)
{
    AnalogBandDetector band = preparedBand(48000.0);
    for (int i = 0; i < 2000; ++i)
        analogBandDetect(&band, 0.5f);
    const double start = band.fullEnvelope;
    int n = 0;
    while (band.fullEnvelope == start && n < 1000)
    {
        analogBandDetect(&band, 0.0f);
        ++n;
    }
    // The first release step has run; 144 samples (3 ms) later the envelope is 1/e lower.
    const double first = band.fullEnvelope;
    for (int i = 0; i < 144; ++i)
        analogBandDetect(&band, 0.0f);
    EXPECT_NEAR(band.fullEnvelope / first, std::exp(-1.0), 1e-9);
}

namespace
{

// Target of each smoothed term m0..m4 for the band's current state, by the detector's level and
// brightness terms: m0 follows the low band's power, m1..m4 the level weight times the level curve
// (levelTerm = g c0 0.20273232897791646).
double smootherTarget(const AnalogBandDetector& band, int i)
{
    if (i == 0)
    {
        const double p = std::min(band.lowEnvelope * band.lowEnvelope / 0.251188643150958, 1.0);
        return std::pow(p, 1.5) * 0.0800808074379207;
    }
    const double scale[5] = { 0.0, 0.12205143772481304, 0.35509131364813457, 0.020354451535778202,
                              0.18237787744213826 };
    return band.levelTerm / 0.20273232897791646 * scale[i];
}

// A 2 kHz tone: its brightness does not depend on its level, it reaches both the low band and
// the level curve, and from 0.9 down to -6 dBFS the level weight and curve, the low-band power
// term and the full-band power term are all at their top values, so no target ripples.
std::vector<float> steadyTone(double amplitude, int length)
{
    return sine(2000.0, 48000.0, length, amplitude);
}

} // namespace

// Rising, each term closes the gap to its target by exp(-n / (rate T)) with its own attack time;
// falling (after the signal stops and the targets drop to 0), with the shared release times.
TEST(AnalogBandDetector, SmoothedTermsRiseAndFallWithTheirOwnTimeConstants)
{
    const double rate = 48000.0;
    const double rise[5] = { 0.2258811066145736, 0.008977200293787084, 0.4353091060519862, 0.025, 0.3609047960383039 };
    const double fall[5] = { 0.98, 0.9425, 0.9425, 0.9675, 0.9675 };

    AnalogBandDetector band = preparedBand(rate);
    for (float v : steadyTone(0.009, 48000)) // quiet: the brightness settles, the targets stay near 0
        analogBandDetect(&band, v);
    ASSERT_EQ(band.levelTerm, 0.0);

    const auto loud = steadyTone(0.9, 96000);
    std::vector<AnalogBandDetector> history;
    for (float v : loud)
    {
        analogBandDetect(&band, v);
        history.push_back(band);
    }
    const int n0 = 100;
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE("m" + std::to_string(i));
        const int n = static_cast<int>(std::min(rise[i] * rate, 40000.0));
        const double target = smootherTarget(history[n0 + n], i);
        ASSERT_GT(target, 1e-3);
        const double gapBefore = target - history[n0].m[i];
        const double gapAfter = target - history[n0 + n].m[i];
        // While its power smoothers fill, a tone that has just started has a brightness that
        // ripples by about 1 %, which moves the targets of the fast terms: hence 0.015 on a
        // ratio of 0.37 (a wrong time constant moves it by far more).
        EXPECT_NEAR(gapAfter / gapBefore, std::exp(-n / (rate * rise[i])), 0.015);
    }

    for (int i = 0; i < 2400; ++i) // 50 ms: the level falls below -36 dBFS and every target to 0
        analogBandDetect(&band, 0.0f);
    ASSERT_EQ(band.levelTerm, 0.0);
    const AnalogBandDetector start = band;
    const int n = 48000;
    for (int i = 0; i < n; ++i)
        analogBandDetect(&band, 0.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(band.m[i] / start.m[i], std::exp(-n / (rate * fall[i])), 1e-6) << "m" << i;
}

// Once every smoother sits on its target, the colour gain in dB is
// c1 + t2 - t1 + c0 L2 0.0037628999536990647 - T1 - T2, with t1, t2 the low-band power terms,
// L2 the full-band power term and T1, T2 the targets of m1, m2.
TEST(AnalogBandDetector, SteadySignalSettlesTheColourGainOnItsTargets)
{
    AnalogBandDetector band = preparedBand(48000.0);
    float gain = 0.0f;
    for (float v : steadyTone(0.7, 48000 * 8))
        gain = analogBandDetect(&band, v);

    const double levelDb = 20.0 * std::log10(band.fullEnvelope);
    const double c0 = analogBandCurve(&band, levelDb, 0);
    const double c1 = analogBandCurve(&band, levelDb, 1);
    const double p = std::min(band.lowEnvelope * band.lowEnvelope / 0.251188643150958, 1.0);
    const double t1 = std::pow(p, 1.5) * 0.0800808074379207;
    const double t2 = std::pow(p, 0.9) * 0.03771831526125902;
    const double l2 = std::min(std::pow(band.fullEnvelope * band.fullEnvelope / 0.0630957344480193, 0.8), 4.0);
    const double expectedDb = c1 + t2 - t1 + c0 * l2 * 0.0037628999536990647 - smootherTarget(band, 1)
                              - smootherTarget(band, 2);
    // After 8 s the slowest smoother (0.98 s) is within e^-8 of its target.
    EXPECT_NEAR(band.resultDb, expectedDb, 1e-3);
    EXPECT_NEAR(gain, std::pow(10.0, band.resultDb / 20.0), 1e-6);
    EXPECT_NEAR(band.sumTerm, smootherTarget(band, 3) + smootherTarget(band, 4), 1e-3);
    EXPECT_NEAR(band.brightTerm, c0 * l2 * 0.00910614665478077, 1e-12);
    EXPECT_GT(c0, 0.1);
}
