#include "dynamics_internal.h"
#include "dynamics_records.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace tavrin::test;

namespace
{

constexpr double rate = 48000.0;

// Output gain in dB at `frequency` over the last half of a processed tone of `seconds`.
double toneGainDb(MultibandState& s, double frequency, double amplitude, double sampleRate, double seconds)
{
    const int length = static_cast<int>(sampleRate * seconds);
    Channels signal { sine(frequency, sampleRate, length, amplitude) };
    inBlocks(signal, 256, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });
    const auto half = static_cast<size_t>(length / 2);
    return gainToDb(toneAmplitude(signal[0], frequency, sampleRate, half, static_cast<size_t>(length)) / amplitude);
}

struct KneeCase
{
    const char* name;
    DynamicsBand band;
    float levelDb;
    float shiftDb;
    float expectedDb;
};

class GainComputer : public ::testing::TestWithParam<KneeCase>
{
};

// Slope 0.75 (ratio 4), threshold -20 dB, knee 10 dB (half 5 dB), no practical maximum.
constexpr DynamicsBand wideBand { -20.0f, 4.0f, 10.0f, 100.0f, 10.0f, 100.0f, 0.0f };
constexpr DynamicsBand hardKnee { -20.0f, 4.0f, 10.0f, 100.0f, 0.0f, 100.0f, 0.0f };
constexpr DynamicsBand lowCeiling { -20.0f, 4.0f, 10.0f, 100.0f, 10.0f, 6.0f, 0.0f };
constexpr DynamicsBand unity { -20.0f, 1.0f, 10.0f, 100.0f, 10.0f, 100.0f, 0.0f };

} // namespace

TEST_P(GainComputer, FollowsTheSoftKneeCurve)
{
    const KneeCase c = GetParam();
    EXPECT_NEAR(dynamicsGainReduction(c.levelDb, &c.band, c.shiftDb), c.expectedDb, 1e-5);
}

// Inside the knee r = slope (over + half)^2 / (2 knee); at its upper end both branches give
// slope * knee / 2 = 3.75 dB; at threshold 0.75 * 25 / 20 = 0.9375 dB.
INSTANTIATE_TEST_SUITE_P(
    Cases, GainComputer,
    ::testing::Values(KneeCase { "WellBelowTheKnee", wideBand, -40.0f, 0.0f, 0.0f },
                      KneeCase { "AtTheLowerKneeEnd", wideBand, -25.0f, 0.0f, 0.0f },
                      KneeCase { "AtTheThreshold", wideBand, -20.0f, 0.0f, 0.9375f },
                      KneeCase { "AtTheUpperKneeEnd", wideBand, -15.0f, 0.0f, 3.75f },
                      KneeCase { "AboveTheKneeIsLinear", wideBand, 0.0f, 0.0f, 15.0f },
                      KneeCase { "ShiftLowersTheThreshold", wideBand, -30.0f, 10.0f, 0.9375f },
                      KneeCase { "HardKneeAboveThreshold", hardKnee, -16.0f, 0.0f, 3.0f },
                      KneeCase { "HardKneeBelowThreshold", hardKnee, -21.0f, 0.0f, 0.0f },
                      KneeCase { "LimitedToTheMaximum", lowCeiling, 0.0f, 0.0f, 6.0f },
                      KneeCase { "RatioOneNeverReduces", unity, 10.0f, 0.0f, 0.0f }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GainComputer, IsContinuousAndRisingOverTheDefaultBands)
{
    MultibandState s;
    multibandDefaults(&s);
    for (const DynamicsBand& band : s.bands)
    {
        float previous = dynamicsGainReduction(-100.0f, &band, 0.0f);
        for (float level = -100.0f; level <= 20.0f; level += 0.01f)
        {
            const float r = dynamicsGainReduction(level, &band, 0.0f);
            ASSERT_GE(r, previous - 1e-6f) << "at " << level << " dB";
            // The steepest slope is 0.75 dB per dB, so 0.01 dB steps move at most 0.0075 dB.
            ASSERT_LE(r - previous, 0.0076f) << "jump at " << level << " dB";
            previous = r;
        }
        EXPECT_FLOAT_EQ(previous, band.maxReductionDb);
    }
}

TEST(Multiband, DefaultsHoldTheFourBandsAndTheirLevelOffsets)
{
    struct Row
    {
        float threshold, ratio, attack, release, knee, maxReduction, makeup, offset;
    };
    constexpr Row table[4] = {
        { -37, 4, 18, 160, 40, 8, 0, -6 },
        { -26, 4, 10, 110, 24, 6, 0, -5 },
        { -37, 4, 5, 80, 24, 5, 0.5f, -3 },
        { -20, 4, 2.5f, 55, 24, 6, 1, -8 },
    };
    MultibandState s;
    std::memset(&s, 0x5a, sizeof s);
    multibandDefaults(&s);
    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE(b);
        const DynamicsBand& band = s.bands[b];
        EXPECT_EQ(band.thresholdDb, table[b].threshold);
        EXPECT_EQ(band.ratio, table[b].ratio);
        EXPECT_EQ(band.attackMs, table[b].attack);
        EXPECT_EQ(band.releaseMs, table[b].release);
        EXPECT_EQ(band.kneeDb, table[b].knee);
        EXPECT_EQ(band.maxReductionDb, table[b].maxReduction);
        EXPECT_EQ(band.makeupDb, table[b].makeup);
        EXPECT_EQ(s.levelOffsetDb[b], table[b].offset);
    }
    EXPECT_EQ(s.prepared, 0);
    EXPECT_EQ(s.amount.current, 0.0f);
    EXPECT_EQ(s.crossovers[0].s1.first, nullptr);
}

namespace
{

// Fourth-order Linkwitz-Riley magnitudes (Butterworth squared, |LP| = 1 / (1 + r^4) and
// |HP| = r^4 / (1 + r^4)), with r the bilinear-warped frequency ratio.
double warpedRatio(double f, double fc, double fs)
{
    return std::tan(pi * f / fs) / std::tan(pi * fc / fs);
}

double lr4Low(double f, double fc, double fs)
{
    const double r4 = std::pow(warpedRatio(f, fc, fs), 4.0);
    return 1.0 / (1.0 + r4);
}

double lr4High(double f, double fc, double fs)
{
    const double r4 = std::pow(warpedRatio(f, fc, fs), 4.0);
    return r4 / (1.0 + r4);
}

class DetectionSplit : public ::testing::TestWithParam<double>
{
};

} // namespace

TEST_P(DetectionSplit, BandsAreCascadedLinkwitzRileyFilters)
{
    // Band 0 is the 300 Hz low-pass, band 1 the 1800 Hz low-pass of the 300 Hz high-pass, and so
    // on; each band's peak on one channel is the magnitude of that band's output, whose RMS gives
    // its amplitude. 0.002 allows for the float filters.
    const double f = GetParam();
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    const int length = 48000;
    const auto x = sine(f, rate, length, 1.0);
    double sumSquares[4] = {};
    for (int i = 0; i < length; ++i)
    {
        float peaks[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        tavrin::dsp::splitBandPeaks(mb->state.crossovers, 0, x[static_cast<size_t>(i)], peaks);
        if (i >= length / 2)
            for (int b = 0; b < 4; ++b)
                sumSquares[b] += static_cast<double>(peaks[b]) * peaks[b];
    }
    const double h0 = lr4High(f, 300.0, rate), h1 = lr4High(f, 1800.0, rate), h2 = lr4High(f, 10000.0, rate);
    const double expected[4] = { lr4Low(f, 300.0, rate), h0 * lr4Low(f, 1800.0, rate),
                                 h0 * h1 * lr4Low(f, 10000.0, rate), h0 * h1 * h2 };
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(std::sqrt(2.0 * sumSquares[b] / (length / 2)), expected[b], 0.002) << "band " << b;
}

INSTANTIATE_TEST_SUITE_P(Frequencies, DetectionSplit,
                         ::testing::Values(100.0, 300.0, 700.0, 1800.0, 4200.0, 10000.0, 15000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "Hz"; });

TEST(Multiband, LowBandRecoveryDependsOnHowLongItWasReduced)
{
    // DC passes band 0 whole, 9.6 dB over threshold: the band sits at its maximum, the blend
    // target is 1 and the blend rises towards it with 260 ms. When the input stops, the level
    // follows fast (0.65 x 160 ms) and slow (2 x 160 ms) release envelopes mixed by the blend;
    // for the first 57 ms the fast envelope still keeps the blend target at 1.
    const float amplitude = std::pow(10.0f, (-37.0f + 9.6f + 6.0f) / 20.0f);
    const auto reductionAfterStop = [&](int loudSamples) {
        auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
        MultibandState& s = mb->state;
        Channels loud { std::vector<float>(static_cast<size_t>(loudSamples), amplitude) };
        inBlocks(loud, 480, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });
        EXPECT_NEAR(s.reductionDb[0], 4.0f, 1e-4);
        Channels silence { std::vector<float>(2400, 0.0f) }; // 50 ms
        inBlocks(silence, 480, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });
        return s.reductionDb[0];
    };
    MultibandState defaults;
    multibandDefaults(&defaults);
    const auto reductionAt = [&](float envelope) {
        return 0.5f * dynamicsGainReduction(20.0f * std::log10(amplitude * envelope) - 6.0f, &defaults.bands[0], 0.0f);
    };
    const float slowOnly = reductionAt(std::exp(-0.05f / 0.32f));
    const float fastOnly = reductionAt(std::exp(-0.05f / 0.104f));

    // After 3 s the blend is 1: the slow envelope alone (0.03 dB: the band filter takes about a
    // millisecond to fall after the input stops).
    EXPECT_NEAR(reductionAfterStop(144000), slowOnly, 0.03);

    // After 0.3 s the blend has reached only about 2/3: recovery is measurably faster, between
    // the two envelopes (about 0.18 dB below the slow one by then).
    const float afterShort = reductionAfterStop(14400);
    EXPECT_LT(afterShort, slowOnly - 0.1f);
    EXPECT_GT(afterShort, fastOnly);
}

namespace
{

class Amount : public ::testing::TestWithParam<float>
{
};

} // namespace

TEST_P(Amount, ScalesTheReductionsAndMakeupAndLowersTheThresholdsAboveHalf)
{
    // DC at -50 dB band level in band 0 (13 dB below threshold, inside the 40 dB knee) and
    // nothing in the other bands. Reductions scale by min(a / 100, 0.5), make-up by
    // min(a / 50, 1), and above 50 the thresholds drop by 0.24 dB per step.
    const float a = GetParam();
    auto mb = OwnedMultiband::prepared(rate, 1, a);
    MultibandState& s = mb->state;
    const float amplitude = std::pow(10.0f, (-50.0f + 6.0f) / 20.0f);
    Channels dc { std::vector<float>(48000, amplitude) };
    inBlocks(dc, 480, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });

    const float u = std::min(a / 100.0f, 0.5f);
    const float v = std::min(a / 50.0f, 1.0f);
    const float shift = std::max((a - 50.0f) * 0.24f, 0.0f);
    const float expected = u * dynamicsGainReduction(-50.0f, &s.bands[0], shift);
    EXPECT_NEAR(s.reductionDb[0], expected, 1e-3);
    EXPECT_NEAR(s.bandGainDb[0], -expected, 1e-3);
    EXPECT_NEAR(s.bandGainDb[2], 0.5f * v, 1e-6);
    EXPECT_NEAR(s.bandGainDb[3], 1.0f * v, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Values, Amount, ::testing::Values(25.0f, 50.0f, 75.0f, 100.0f),
                         [](const auto& info) { return "Amount" + std::to_string(static_cast<int>(info.param)); });

TEST(Multiband, QuietToneIsNotReducedAndTheUpperBandsGetTheirMakeup)
{
    // -60 dBFS lies at least 26 dB below every band's lower knee end.
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    MultibandState& s = mb->state;
    const auto quiet = sum(sine(50.0, rate, 48000, 0.001), sine(20000.0, rate, 48000, 0.001));
    Channels signal { quiet };
    inBlocks(signal, 512, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });

    const float expectedGains[4] = { 0.0f, 0.0f, 0.5f, 1.0f };
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(s.reductionDb[b], 0.0f) << b;
        EXPECT_EQ(s.bandReductionDb[b], 0.0f) << b;
        EXPECT_FLOAT_EQ(s.bandGainDb[b], expectedGains[b]) << b;
    }
    EXPECT_EQ(s.maxReductionRatio, 0.0f);

    // 50 Hz sits 2.6 octaves below the lowest shelf pair and 20 kHz one octave above the highest;
    // the second-order shelves leave less than 0.05 and 0.1 dB of their transition there.
    EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], 50.0, rate, 24000, 48000) / 0.001), 0.0, 0.05);
    EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], 20000.0, rate, 24000, 48000) / 0.001), 1.0, 0.1);
}

TEST(Multiband, FullScaleLowToneIsReducedByHalfTheBandMaximum)
{
    // Band 0 at 0 dBFS reads -6 dB after its offset, 31 dB over threshold: the computer returns
    // its 8 dB maximum, scaled by 0.5 at amount 50.
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    MultibandState& s = mb->state;

    // The reduction reaches 4 dB within about 3 ms; the meters follow it as one-poles of 160 ms
    // and 500 ms, so one 160 ms time constant later they read 4 (1 - e^-1) and 4 (1 - e^-0.32).
    // 0.05 dB covers those first milliseconds.
    Channels first { sine(50.0, rate, 7680, 1.0) };
    inBlocks(first, 480, [&](float** ch, int n, int count) { multibandProcess(&s, ch, n, count); });
    EXPECT_NEAR(s.bandReductionDb[0], 4.0 * (1.0 - std::exp(-1.0)), 0.05);
    EXPECT_NEAR(s.band0ReductionAverageDb, 4.0 * (1.0 - std::exp(-0.32)), 0.05);

    const double gainDb = toneGainDb(s, 50.0, 1.0, rate, 2.0);

    EXPECT_NEAR(s.reductionDb[0], 4.0f, 1e-4);
    EXPECT_NEAR(s.maxReductionRatio, 0.5f, 1e-5);
    // The meters settle with 160 and 500 ms: after 2 s within e^-4 of the value.
    EXPECT_NEAR(s.bandReductionDb[0], 4.0f, 0.02);
    EXPECT_NEAR(s.band0ReductionAverageDb, 4.0f, 4.0f * std::exp(-4.0f) + 0.01f);
    EXPECT_NEAR(s.band0ReductionHoldDb, 4.0f, 1e-4);
    // Band gains -4, 0, 0.5, 1 dB: at 50 Hz the broadband +1 dB and the three shelf pairs add to
    // -4 dB, less than 0.1 dB of shelf transition left.
    EXPECT_NEAR(gainDb, -4.0, 0.1);
}

TEST(Multiband, AmountZeroPassesTheSignalUnchanged)
{
    const auto input = noise(48000, 7, 0.9f);

    // Prepared at 0: every band gain is 0 dB from the first sample.
    auto fromStart = OwnedMultiband::prepared(rate, 1, 0.0f);
    Channels signal { input };
    inBlocks(signal, 64, [&](float** ch, int n, int count) { multibandProcess(&fromStart->state, ch, n, count); });
    EXPECT_EQ(signal[0], input);

    // Switched to 0 while compressing: once the 25 ms ramp and one coefficient update have run
    // the shelves are flat (b = a, unity broadband gain); the old filter state dies out within
    // milliseconds, after which the output is the input bit for bit.
    auto switched = OwnedMultiband::prepared(rate, 1, 50.0f);
    Channels loud { input };
    inBlocks(loud, 64, [&](float** ch, int n, int count) { multibandProcess(&switched->state, ch, n, count); });
    ASSERT_GT(switched->state.maxReductionRatio, 0.0f);
    switched->state.amountTarget = 0.0f;
    Channels after { input };
    inBlocks(after, 64, [&](float** ch, int n, int count) { multibandProcess(&switched->state, ch, n, count); });
    const std::vector<float> tail(after[0].begin() + 24000, after[0].end());
    EXPECT_EQ(tail, std::vector<float>(input.begin() + 24000, input.end()));
    EXPECT_EQ(switched->state.maxReductionRatio, 0.0f);
}

TEST(Multiband, ReductionIsTheSameAtEverySampleRate)
{
    // A loud 1 kHz tone: each band's reduction and the output gain depend on frequency in Hz and
    // times in ms, not on the rate. 0.05 dB allows for the different peak sampling of the tone.
    double reference[5] = {};
    for (double sampleRate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE(sampleRate);
        auto mb = OwnedMultiband::prepared(sampleRate, 1, 50.0f);
        const double gain = toneGainDb(mb->state, 1000.0, 0.5, sampleRate, 2.0);
        const double values[5] = { mb->state.bandReductionDb[0], mb->state.bandReductionDb[1],
                                   mb->state.bandReductionDb[2], mb->state.bandReductionDb[3], gain };
        if (sampleRate == 48000.0)
        {
            std::copy(values, values + 5, reference);
            EXPECT_GT(reference[1], 1.0);
            continue;
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(values[i], reference[i], 0.05) << i;
    }
}

TEST(Multiband, BlockSizeAndResetDoNotChangeTheOutput)
{
    const auto input = noise(20000, 3, 0.8f);
    auto reference = OwnedMultiband::prepared(rate, 2, 50.0f);
    Channels expected { input, sine(700.0, rate, 20000, 0.7) };
    const Channels original = expected;
    inBlocks(expected, 1, [&](float** ch, int n, int count) { multibandProcess(&reference->state, ch, n, count); });

    for (int blockSize : { 7, 64, 512 })
    {
        auto mb = OwnedMultiband::prepared(rate, 2, 50.0f);
        Channels signal = original;
        inBlocks(signal, blockSize, [&](float** ch, int n, int count) { multibandProcess(&mb->state, ch, n, count); });
        EXPECT_EQ(signal, expected) << "block size " << blockSize;
    }

    multibandReset(&reference->state);
    Channels again = original;
    inBlocks(again, 64, [&](float** ch, int n, int count) { multibandProcess(&reference->state, ch, n, count); });
    EXPECT_EQ(again, expected);
}

TEST(Multiband, StereoWithIdenticalChannelsMatchesMono)
{
    const auto input = noise(9600, 11, 0.9f);
    auto mono = OwnedMultiband::prepared(rate, 1, 50.0f);
    auto stereo = OwnedMultiband::prepared(rate, 2, 50.0f);
    Channels one { input };
    Channels two { input, input };
    inBlocks(one, 128, [&](float** ch, int n, int count) { multibandProcess(&mono->state, ch, n, count); });
    inBlocks(two, 128, [&](float** ch, int n, int count) { multibandProcess(&stereo->state, ch, n, count); });
    EXPECT_EQ(two[0], one[0]);
    EXPECT_EQ(two[1], one[0]);
}

TEST(Multiband, ProcessesOnlyItsOwnChannels)
{
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    const auto input = noise(4800, 5, 0.9f);
    Channels signal { input, input };
    inBlocks(signal, 256, [&](float** ch, int n, int count) { multibandProcess(&mb->state, ch, n, count); });
    EXPECT_NE(signal[0], input);
    EXPECT_EQ(signal[1], input);
}

TEST(Multiband, EmptyBlockStillPublishes)
{
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    MultibandState& s = mb->state;
    toneGainDb(s, 50.0, 1.0, rate, 0.5);
    ASSERT_GT(s.maxReductionRatio, 0.0f);
    const float smoothed = s.smoothedReductionDb[0];
    s.bandReductionDb[0] = -1.0f;

    multibandProcess(&s, nullptr, 0, 1);
    EXPECT_EQ(s.maxReductionRatio, 0.0f);
    EXPECT_EQ(s.bandReductionDb[0], smoothed);
}

TEST(Multiband, DoesNothingBeforePrepareOrWithoutChannels)
{
    const auto input = noise(256, 9, 0.9f);
    MultibandState unprepared;
    multibandDefaults(&unprepared);
    Channels a { input };
    inBlocks(a, 256, [&](float** ch, int n, int count) { multibandProcess(&unprepared, ch, n, count); });
    EXPECT_EQ(a[0], input);

    auto none = OwnedMultiband::prepared(rate, 0, 50.0f);
    none->state.maxReductionRatio = 0.25f;
    Channels b { input };
    inBlocks(b, 256, [&](float** ch, int n, int count) { multibandProcess(&none->state, ch, n, count); });
    EXPECT_EQ(b[0], input);
    EXPECT_EQ(none->state.maxReductionRatio, 0.25f); // returned before publishing
}

TEST(Multiband, CrossoverViewsCoverTheChannelsInTheOwnersStorage)
{
    auto mb = OwnedMultiband::prepared(rate, 1, 50.0f);
    for (int i = 0; i < 3; ++i)
    {
        const CrossoverSection& c = mb->state.crossovers[i];
        const ChannelView* views[4] = { &c.s1, &c.s2, &c.s3, &c.s4 };
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(views[j]->first, mb->storage + 8 * i + 2 * j);
            EXPECT_EQ(views[j]->last, views[j]->first + 1);
            EXPECT_EQ(views[j]->capacityEnd, views[j]->first + 2);
        }
    }
    // The split runs only in that storage: after a block it holds state, after a reset none.
    toneGainDb(mb->state, 500.0, 0.5, rate, 0.05);
    EXPECT_NE(mb->storage[0], 0.0f);
    multibandReset(&mb->state);
    for (float v : mb->storage)
        EXPECT_EQ(v, 0.0f);
}

TEST(Multiband, StaysFiniteAtLowRatesAndFullScale)
{
    for (double sampleRate : { 16000.0, 20000.0, 192000.0 })
    {
        auto mb = OwnedMultiband::prepared(sampleRate, 2, 50.0f);
        Channels signal { noise(16000, 2, 1.0f), step(16000, 0, 1.0f) };
        inBlocks(signal, 333, [&](float** ch, int n, int count) { multibandProcess(&mb->state, ch, n, count); });
        EXPECT_TRUE(allFinite(signal[0]) && allFinite(signal[1])) << sampleRate;
        EXPECT_LE(peak(signal[0]), 2.0) << sampleRate;
    }
}
