#include "KernelResampling.h"
#include "ToneKernelData.h"

#include "frequency_response.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

using tavrin::test::responseDb;

const float* kernel(int k)
{
    return toneKernelData + k * toneKernelLength;
}

KernelBuffer resampleToneKernel(int k, double targetRate)
{
    const float* channels[] = { kernel(k) };
    return resampleKernel(channels, 1, toneKernelLength, toneKernelSampleRate, targetRate, toneKernelPeakIndex);
}

std::vector<float> channel(const KernelBuffer& b, int c = 0)
{
    const float* p = b.samples.getReadPointer(c);
    return { p, p + b.samples.getNumSamples() };
}

std::string rateName(double rate)
{
    auto s = std::to_string(static_cast<long>(std::lround(rate * 1000.0)));
    return "Hz" + s.substr(0, s.size() - 3) + (rate == std::floor(rate) ? "" : "_" + s.substr(s.size() - 3));
}

} // namespace

TEST(KernelResampling, EqualRatesCopyTheKernelAndKeepTheDefaultPeakWithoutSearching)
{
    std::vector<float> source(100, 0.0f);
    source[5] = 2.0f; // a larger sample than the default peak's position would hold
    source[13] = 1.0f;
    const float* channels[] = { source.data() };

    for (double target : { 48000.0, 48000.0 * (1.0 + DBL_EPSILON / 2.0) })
    {
        const auto out = resampleKernel(channels, 1, 100, 48000.0, target, 13);
        EXPECT_EQ(out.peakIndex, 13);
        EXPECT_EQ(out.sampleRate, target);
        EXPECT_EQ(channel(out), source);
    }
}

TEST(KernelResampling, RatesAreEqualOnlyWithinOneEpsilonOrTheSmallestNormal)
{
    EXPECT_TRUE(sampleRatesEqual(44100.0, 44100.0));
    EXPECT_TRUE(sampleRatesEqual(0.0, DBL_MIN / 2.0));
    EXPECT_TRUE(sampleRatesEqual(96000.0, std::nextafter(96000.0, 0.0)));
    EXPECT_FALSE(sampleRatesEqual(96000.0, 96000.001));
    EXPECT_FALSE(sampleRatesEqual(44100.0, 48000.0));
}

TEST(KernelResampling, AtFortyEightKilohertzTheToneKernelsAreUsedAsStored)
{
    for (int k = 0; k < toneKernelCount; ++k)
    {
        const auto out = resampleToneKernel(k, 48000.0);
        EXPECT_EQ(out.peakIndex, 13);
        EXPECT_EQ(channel(out), std::vector<float>(kernel(k), kernel(k) + toneKernelLength));
    }
}

TEST(KernelResampling, DoublingTheRateGivesTwiceTheSamplesWithThePeakAtTwentySix)
{
    for (int k = 0; k < toneKernelCount; ++k)
    {
        const auto out = resampleToneKernel(k, 96000.0);
        ASSERT_EQ(out.samples.getNumSamples(), 8192);
        EXPECT_EQ(out.peakIndex, 26) << "kernel " << k;
        EXPECT_EQ(out.sampleRate, 96000.0);
        // Even outputs sit on source samples, where the interpolator returns the source value,
        // then halved to keep the response level (twice as many taps).
        const float* h = kernel(k);
        const float* y = out.samples.getReadPointer(0);
        for (int j = 0; j < toneKernelLength; j += 7)
            ASSERT_NEAR(y[2 * j], 0.5f * h[j], 1e-6f) << "kernel " << k << " sample " << j;
    }
}

TEST(KernelResampling, IntegerUpsamplingInterpolatesABandLimitedSignal)
{
    // A 1 kHz sine at 48 kHz, upsampled by 2 and 4: away from the ends, every output sample is
    // the sine at the new instant, times 1/ratio. The residue of a 64-tap Blackman-windowed
    // sinc on a tone this low is far below 1e-4.
    const int n = 2048;
    const auto source = tavrin::test::sine(1000.0, 48000.0, n);
    const float* channels[] = { source.data() };
    for (int ratio : { 2, 4 })
    {
        const auto out = resampleKernel(channels, 1, n, 48000.0, 48000.0 * ratio, 0);
        ASSERT_EQ(out.samples.getNumSamples(), n * ratio);
        const float* y = out.samples.getReadPointer(0);
        for (int j = 64 * ratio; j < (n - 64) * ratio; ++j)
        {
            const double expected = std::sin(2.0 * tavrin::test::pi * 1000.0 * j / (48000.0 * ratio)) / ratio;
            ASSERT_NEAR(y[j], expected, 1e-4) << "ratio " << ratio << " sample " << j;
        }
    }
}

struct RateCase
{
    double rate;
    int length;
    double toleranceDb; // how closely the resampled kernel keeps its response from 200 Hz to 8 kHz
};

class KernelResamplingRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(KernelResamplingRate, KeepsTheLengthRatioAndTheKernelsResponse)
{
    const auto [rate, length, toleranceDb] = GetParam();
    for (int k = 0; k < toneKernelCount; ++k)
    {
        const auto out = resampleToneKernel(k, rate);
        ASSERT_EQ(out.samples.getNumSamples(), length);
        EXPECT_EQ(out.sampleRate, rate);
        const auto y = channel(out);
        for (double f : { 200.0, 1000.0, 3000.0, 8000.0 })
        {
            const double before = responseDb(kernel(k), toneKernelLength, f, 48000.0);
            EXPECT_NEAR(responseDb(y, f, rate), before, toleranceDb) << "kernel " << k << " at " << f << " Hz";
        }
    }
}

// The own interpolator is transparent in band except that its pre-ringing before the first
// sample is cut (the kernels lead by 13 samples, the interpolator reaches 32), which costs up to
// about 0.06 dB at low frequencies. The framework's resampler interpolates linearly behind a
// two-pole low-pass, so its top octave droops by up to about 0.8 dB at 8 kHz.
INSTANTIATE_TEST_SUITE_P(Rates, KernelResamplingRate,
                         ::testing::Values(RateCase { 96000.0, 8192, 0.1 }, RateCase { 192000.0, 16384, 0.1 },
                                           RateCase { 44100.0, 3763, 1.0 }, RateCase { 88200.0, 7526, 1.0 }),
                         [](const auto& info) { return rateName(info.param.rate); });

TEST(KernelResampling, TheFrameworkResamplerServesEveryOtherRatio)
{
    // Non-integer ratios and downsampling, including the integer downsampling to 24 kHz.
    const std::pair<double, int> cases[] = { { 44100.0, 3763 }, { 32000.0, 2731 }, { 24000.0, 2048 },
                                             { 176400.0, 15053 }, { 22050.0, 1882 } };
    for (const auto& [rate, length] : cases)
    {
        const auto out = resampleToneKernel(0, rate);
        EXPECT_EQ(out.samples.getNumSamples(), length) << rate;
        EXPECT_EQ(out.sampleRate, rate);
        const auto y = channel(out);
        EXPECT_TRUE(tavrin::test::allFinite(y)) << rate;
        EXPECT_GT(tavrin::test::peak(y), 0.1) << rate;
    }
}

TEST(KernelResampling, ASilentSourceHasItsPeakAtZero)
{
    std::vector<float> silence(4096, 0.0f);
    const float* channels[] = { silence.data() };
    for (double rate : { 96000.0, 44100.0 })
    {
        const auto out = resampleKernel(channels, 1, 4096, 48000.0, rate, 13);
        EXPECT_EQ(out.peakIndex, 0) << rate;
    }
}

TEST(KernelResampling, EveryChannelIsResampledAndThePeakComesFromTheFirst)
{
    std::vector<float> a(256, 0.0f), b(256, 0.0f);
    a[40] = 1.0f;
    b[10] = 3.0f;
    const float* channels[] = { a.data(), b.data() };
    const auto out = resampleKernel(channels, 2, 256, 48000.0, 96000.0, 0);
    ASSERT_EQ(out.samples.getNumChannels(), 2);
    EXPECT_EQ(out.peakIndex, 80);
    EXPECT_NEAR(out.samples.getSample(1, 20), 1.5f, 1e-6f);
}

namespace
{

std::vector<float> correctedImpulse(double sampleRate, int length = 16384)
{
    KernelBuffer k;
    k.sampleRate = sampleRate;
    k.samples.setSize(1, length);
    k.samples.clear();
    k.samples.setSample(0, 0, 1.0f);
    applyKernelEq(k, sampleRate);
    return channel(k);
}

} // namespace

TEST(KernelEq, CutsTenKilohertzAndLiftsTheTopAtFortyEightKilohertz)
{
    const auto h = correctedImpulse(48000.0);
    EXPECT_NEAR(responseDb(h, 100.0, 48000.0), 0.0, 0.02);
    // -4 dB at the peak's centre plus the shelf, which at 10 kHz is between its corner value
    // (+1 dB) and its full +2 dB.
    const double at10k = responseDb(h, 10000.0, 48000.0);
    EXPECT_GT(at10k, -3.0);
    EXPECT_LT(at10k, -2.0);
    // An octave above the peak the shelf dominates.
    const double at20k = responseDb(h, 20000.0, 48000.0);
    EXPECT_GT(at20k, 0.5);
    EXPECT_LT(at20k, 2.0);
}

class KernelEqAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P(KernelEqAtRate, StaysFiniteAndDecays)
{
    const double rate = GetParam();
    const auto h = correctedImpulse(rate);
    ASSERT_TRUE(tavrin::test::allFinite(h));
    EXPECT_LT(tavrin::test::peak(h, h.size() / 2), 1e-6) << "the correction rings on: unstable";
}

INSTANTIATE_TEST_SUITE_P(Rates, KernelEqAtRate,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 20000.0, 22050.0, 24000.0, 32000.0, 44100.0,
                                           48000.0, 96000.0, 192000.0),
                         [](const auto& info) { return rateName(info.param); });

TEST(KernelEq, BandsAtOrAboveTheLimitAreLeftOutAtLowRates)
{
    // At 16 kHz and 11.025 kHz both bands lie beyond 0.45 of the rate: the kernel passes as it is.
    for (double rate : { 16000.0, 11025.0 })
    {
        const auto h = correctedImpulse(rate, 64);
        EXPECT_EQ(h[0], 1.0f) << rate;
        for (size_t i = 1; i < h.size(); ++i)
            ASSERT_EQ(h[i], 0.0f) << rate;
    }
    // At 22.05 kHz the 10 kHz peak is left out and the 8 kHz shelf still lifts the top.
    const auto h = correctedImpulse(22050.0);
    EXPECT_NEAR(responseDb(h, 100.0, 22050.0), 0.0, 0.02);
    EXPECT_GT(responseDb(h, 10000.0, 22050.0), 1.0);
}

TEST(KernelEq, TheFirstToneKernelStaysFiniteAtLowRates)
{
    for (double rate : { 16000.0, 11025.0 })
    {
        auto k = resampleToneKernel(0, rate);
        applyKernelEq(k, rate);
        const auto h = channel(k);
        EXPECT_TRUE(tavrin::test::allFinite(h)) << rate;
        EXPECT_LT(tavrin::test::peak(h), 2.0) << rate;
    }
}
