#include "realtime_trap.h"
#include "signals.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin::test;

namespace
{

constexpr int bands = TAVRIN_SMART_BANDS;

struct SmartSetup
{
    double rate = 48000.0;
    int channels = 1;
    bool enabled = true;
    float rangeDb = 3.0f;
    float deEssDb = 3.0f;
    bool softening = false;
    int quality = 0;
};

SmartState prepared(const SmartSetup& s)
{
    SmartState state;
    smartPrepare(&state, s.rate, s.channels, s.enabled, s.rangeDb, s.deEssDb, s.softening, s.quality);
    return state;
}

void processMono(SmartState& s, std::vector<float>& x, int block = 256)
{
    inBlocks(x, block, [&](float** ch, int n, int count) { smartProcess(&s, ch, n, count); });
}

void processStereo(SmartState& s, std::vector<float>& l, std::vector<float>& r, int block = 256)
{
    for (size_t i = 0; i < l.size(); i += static_cast<size_t>(block))
    {
        float* ch[2] = { l.data() + i, r.data() + i };
        smartProcess(&s, ch, static_cast<int>(std::min<size_t>(static_cast<size_t>(block), l.size() - i)), 2);
    }
}

int samples(double rate, double seconds)
{
    return static_cast<int>(rate * seconds);
}

// A vocal-like test signal: a low tone, a noise floor and 20 ms bursts of a 6 kHz tone every
// 150 ms, the bursts switching on abruptly so that the sibilance band rises fast.
std::vector<float> sibilantBursts(double rate, double seconds, uint32_t seed = 7)
{
    const int n = samples(rate, seconds);
    auto x = noise(n, seed, 0.03f);
    const auto low = sine(210.0, rate, n, 0.2);
    const auto hiss = sine(6000.0, rate, n, 0.3);
    const int period = samples(rate, 0.15), burst = samples(rate, 0.02);
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] += low[static_cast<size_t>(i)] + (i % period < burst ? hiss[static_cast<size_t>(i)] : 0.0f);
    return x;
}

bool isStable(const BiquadCoefficients& c)
{
    // Poles of 1 + a1 z^-1 + a2 z^-2 inside the unit circle (the stability triangle).
    return std::isfinite(c.a1) && std::isfinite(c.a2) && std::fabs(c.a2) < 1.0f && std::fabs(c.a1) < 1.0f + c.a2;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings under which the module must leave the signal untouched

struct TransparentCase
{
    const char* name;
    bool enabled;
    float rangeDb;
    float deEssDb;
    bool softening;
};

class SmartTransparency : public ::testing::TestWithParam<TransparentCase>
{
};

TEST_P(SmartTransparency, OutputEqualsInputWhileBandLevelsArePublished)
{
    const auto c = GetParam();
    SmartSetup setup;
    setup.enabled = c.enabled;
    setup.rangeDb = c.rangeDb;
    setup.deEssDb = c.deEssDb;
    setup.softening = c.softening;
    SmartState s = prepared(setup);

    const auto input = sibilantBursts(48000.0, 1.0);
    auto x = input;
    processMono(s, x);

    EXPECT_EQ(x, input);
    EXPECT_EQ(s.outputGain.current, 1.0f);
    EXPECT_EQ(s.deEssGain, 1.0f);
    EXPECT_EQ(s.deEssReductionDb, 0.0f);
    EXPECT_EQ(s.dynamicCutDepth, 0.0f);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandGainsDb[i], 0.0f) << "band " << i;
        EXPECT_GT(s.bandLevelsDb[i], -90.0f) << "band " << i; // following the signal, not at rest
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SmartTransparency,
                         ::testing::Values(TransparentCase { "RangeAndDeEssZero", true, 0.0f, 0.0f, false },
                                           TransparentCase { "RangeAndDeEssZeroWithSoftening", true, 0.0f, 0.0f, true },
                                           TransparentCase { "ModuleOffFromTheStart", false, 8.0f, 8.0f, true }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmartDeEss, MaximumZeroKeepsTheDeEssGainAtOneAndTheCutAndShelfFlatWhileTheEqWorks)
{
    SmartSetup setup;
    setup.rangeDb = 8.0f;
    setup.deEssDb = 0.0f;
    setup.softening = true;
    SmartState s = prepared(setup);

    auto x = sibilantBursts(48000.0, 2.0);
    for (size_t i = 0; i < x.size(); i += 64)
    {
        float* ch[1] = { x.data() + i };
        smartProcess(&s, ch, 64, 1);
        ASSERT_EQ(s.deEssGain, 1.0f);
        ASSERT_EQ(s.dynamicCutDepth, 0.0f);
        ASSERT_EQ(s.appliedFixedGainDb[0], 0.0f);
        ASSERT_EQ(s.appliedFixedGainDb[1], 0.0f);
        ASSERT_EQ(s.appliedFixedGainDb[2], 0.0f);
    }
    float largest = 0.0f;
    for (float g : s.bandGainsDb)
        largest = std::max(largest, std::fabs(g));
    EXPECT_GT(largest, 0.1f); // the EQ itself still acts
}

// ---------------------------------------------------------------------------------------------
// Stability at every rate and quality mode

class SmartStability : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P(SmartStability, EveryFilterIsStableAndTheOutputStaysFinite)
{
    const double rate = std::get<0>(GetParam());
    SmartSetup setup;
    setup.rate = rate;
    setup.channels = 2;
    setup.rangeDb = 8.0f;
    setup.deEssDb = 8.0f;
    setup.softening = true;
    setup.quality = std::get<1>(GetParam());
    SmartState s = prepared(setup);

    // Full-band noise, then noise 60 dB and 600 dB above full scale (the EQ's largest gains stay
    // far from the float limit there).
    auto l = noise(samples(rate, 0.5), 3, 0.5f);
    auto r = noise(samples(rate, 0.5), 4, 0.5f);
    for (const float amplitude : { 1000.0f, 1e30f })
    {
        const auto loud = noise(samples(rate, 0.1), 5, amplitude);
        l.insert(l.end(), loud.begin(), loud.end());
        r.insert(r.end(), loud.begin(), loud.end());
    }
    processStereo(s, l, r);

    EXPECT_TRUE(allFinite(l));
    EXPECT_TRUE(allFinite(r));
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_TRUE(isStable(s.analysisCoefficients[i])) << "analysis band " << i;
        EXPECT_TRUE(isStable(s.bandCoefficients[i])) << "EQ band " << i;
        EXPECT_TRUE(std::isfinite(s.bandGainsDb[i]) && std::isfinite(s.bandLevelsDb[i])) << "band " << i;
    }
    for (int f = 0; f < 3; ++f)
        EXPECT_TRUE(isStable(s.fixedCoefficients[f])) << "fixed filter " << f;

    // The shelf and the 10.5 kHz band are designed at full gain too, where an over-the-limit
    // frequency would show first.
    BiquadCoefficients shelf;
    smartCoefficients(&shelf, 2, s.fixedTrig[1], 0.72f, 8.0f);
    EXPECT_TRUE(isStable(shelf));
    BiquadCoefficients top;
    smartCoefficients(&top, 2, s.bandTrig[11], 0.7f, -8.0f);
    EXPECT_TRUE(isStable(top));
}

INSTANTIATE_TEST_SUITE_P(Rates, SmartStability,
                         ::testing::Combine(::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0,
                                                              48000.0, 88200.0, 96000.0, 192000.0, 384000.0),
                                            ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                             return "Rate" + std::to_string(static_cast<int>(std::get<0>(info.param))) + "Quality"
                                    + std::to_string(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Target movement: holding in silence, returning to flat, the rate limit

namespace
{

float largestMagnitude(const float* v, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(v[i]));
    return m;
}

// Feeds silence until the broadband level reading has fallen below the -55 dB hold threshold
// (the broadband follower's 240 ms release takes about a second from a -20 dB signal).
bool fadeToSilence(SmartState& s)
{
    for (int block = 0; block < 1000; ++block)
    {
        std::vector<float> silence(256, 0.0f);
        processMono(s, silence);
        if (s.broadbandLevelDb < -55.0f)
            return true;
    }
    return false;
}

} // namespace

TEST(SmartTargets, NearSilenceWithTheModuleOnHoldsTargetsGainsAndOutputGainWhileLevelsFollowTheInput)
{
    SmartSetup setup;
    setup.rangeDb = 8.0f;
    SmartState s = prepared(setup);
    auto x = noise(samples(48000.0, 2.0), 11, 0.2f);
    processMono(s, x);
    ASSERT_GT(largestMagnitude(s.bandTargetDb, bands), 0.1f);
    ASSERT_TRUE(fadeToSilence(s));

    std::array<float, bands> targets {}, gains {};
    std::copy(s.bandTargetDb, s.bandTargetDb + bands, targets.begin());
    for (int i = 0; i < bands; ++i)
        gains[i] = s.bandGain[i].target;
    const float outputTarget = s.outputGain.target;

    // Noise 80 dB below full scale: below the hold threshold, above the level floor.
    auto quiet = noise(samples(48000.0, 3.0), 14, 1e-4f);
    processMono(s, quiet);
    auto quietAlone = prepared(setup);
    auto reference = noise(samples(48000.0, 3.0), 14, 1e-4f);
    processMono(quietAlone, reference);

    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandTargetDb[i], targets[i]) << "band " << i;
        EXPECT_EQ(s.bandGain[i].target, gains[i]) << "band " << i;
        // The published levels have settled on the quiet input's own band levels.
        EXPECT_NEAR(s.bandLevelsDb[i], quietAlone.bandLevelsDb[i], 0.5) << "band " << i;
    }
    EXPECT_EQ(s.outputGain.target, outputTarget);
}

TEST(SmartTargets, SwitchingOffInSilenceReturnsTheTargetsToFlatSoReturningSignalFindsTheEqFlat)
{
    SmartSetup setup;
    setup.rangeDb = 8.0f;
    SmartState s = prepared(setup);
    auto x = noise(samples(48000.0, 2.0), 12, 0.2f);
    processMono(s, x);
    ASSERT_GT(largestMagnitude(s.bandTargetDb, bands), 0.1f);
    ASSERT_TRUE(fadeToSilence(s));

    smootherSetTarget(&s.enable, 0.0f);
    std::vector<float> silence(static_cast<size_t>(samples(48000.0, 1.0)), 0.0f);
    processMono(s, silence);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandTargetDb[i], 0.0f) << "band " << i;
        EXPECT_EQ(s.bandGainsDb[i], 0.0f) << "band " << i; // the 0.55 s ramp has finished
    }
    EXPECT_EQ(s.outputGain.current, 1.0f);

    // The signal comes back with the module still off: nothing may move away from flat.
    const auto input = noise(samples(48000.0, 2.0), 13, 0.2f);
    auto y = input;
    for (size_t i = 0; i < y.size(); i += 256)
    {
        float* ch[1] = { y.data() + i };
        smartProcess(&s, ch, 256, 1);
        ASSERT_EQ(largestMagnitude(s.bandGainsDb, bands), 0.0f) << "at sample " << i;
        ASSERT_EQ(s.outputGain.current, 1.0f) << "at sample " << i;
    }
    EXPECT_EQ(y, input);
}

struct RateLimitCase
{
    const char* name;
    double rate;
    int quality;
    double expectedDbPerSecond;
    double toleranceDb;
};

class SmartRateLimit : public ::testing::TestWithParam<RateLimitCase>
{
};

// With the module switched off while signal plays, every target walks back to flat at the full
// step of 0.0105 dB per update; one second therefore moves it by 0.0105 x rate / interval. Where
// the interval does not divide the rate, the countdown's phase adds or drops one update.
TEST_P(SmartRateLimit, TargetsMoveAtMostOneStepPerUpdate)
{
    const auto c = GetParam();
    SmartSetup setup;
    setup.rate = c.rate;
    setup.rangeDb = 8.0f;
    setup.quality = c.quality;
    SmartState s = prepared(setup);
    auto prime = noise(samples(c.rate, 0.3), 21, 0.2f);
    processMono(s, prime);

    for (auto& t : s.bandTargetDb)
        t = 8.0f;
    smootherSetTarget(&s.enable, 0.0f);
    auto x = noise(samples(c.rate, 1.0), 22, 0.2f);
    processMono(s, x);

    for (int i = 0; i < bands; ++i)
        EXPECT_NEAR(8.0 - s.bandTargetDb[i], c.expectedDbPerSecond, c.toleranceDb) << "band " << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, SmartRateLimit,
                         ::testing::Values(RateLimitCase { "Standard48k", 48000.0, 0, 5.25, 1e-3 },
                                           RateLimitCase { "HighQuality48k", 48000.0, 2, 5.25, 1e-3 },
                                           RateLimitCase { "Standard96k", 96000.0, 0, 5.25, 1e-3 },
                                           RateLimitCase { "Standard44k1", 44100.0, 0, 4.8234375, 0.0115 },
                                           RateLimitCase { "LowLatency48k", 48000.0, 1, 1.96875, 0.0115 }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The target rule, driven directly through crafted analysis readings

namespace
{

// A prepared state whose analysis followers read the given band levels and peaks in dB.
SmartState withAnalysis(float rangeDb, const std::array<float, bands>& levelsDb,
                        const std::array<float, bands>& peaksDb)
{
    SmartSetup setup;
    setup.rangeDb = rangeDb;
    SmartState s = prepared(setup);
    for (int i = 0; i < bands; ++i)
    {
        s.levelEnvelope[i] = std::pow(10.0f, levelsDb[i] / 20.0f);
        s.peakEnvelope[i] = std::pow(10.0f, peaksDb[i] / 20.0f);
    }
    return s;
}

// Runs enough updates for every target to settle; a settled target lies within 0.018 dB of the
// rule's desired value (a smaller difference is not acted on).
std::array<float, bands> settledTargets(SmartState& s)
{
    for (int k = 0; k < 2000; ++k)
        smartUpdateTargets(&s, -20.0f);
    std::array<float, bands> t {};
    std::copy(s.bandTargetDb, s.bandTargetDb + bands, t.begin());
    return t;
}

std::array<float, bands> filled(float v)
{
    std::array<float, bands> a {};
    a.fill(v);
    return a;
}

// The difference of two settled targets is within twice the settling window.
constexpr double settledDifferenceTolerance = 0.036;

} // namespace

TEST(SmartTargetRule, ABandStandingAboveItsNeighboursIsCutAndTheNeighboursLifted)
{
    // Range 8: m = 4/3, v = 0.64. Band 5 at +20 dB gives it d = 20 (cut 0.64 x 0.3 x 18.85 =
    // 3.6192 dB) and bands 4 and 6 d = -10 (lift 0.64 x 0.19 x 8.35 = 1.01536 dB). Smoothed across
    // bands (0.1, 0.2, 0.4, 0.2, 0.1) and less 82 % of the mean change (-0.108546 dB), the desired
    // values change by -0.93299 (band 5), -0.107614 (4, 6), -0.050302 (3, 7), +0.210082 (2, 8) and
    // +0.108546 elsewhere.
    auto flat = withAnalysis(8.0f, filled(-30.0f), filled(-30.0f));
    auto levels = filled(-30.0f);
    levels[5] = -10.0f;
    auto raised = withAnalysis(8.0f, levels, levels);

    const auto a = settledTargets(flat);
    const auto b = settledTargets(raised);
    const double expected[bands] = { 0.108546, 0.108546, 0.210082, -0.050302, -0.107614, -0.93299,
                                     -0.107614, -0.050302, 0.210082, 0.108546, 0.108546, 0.108546 };
    for (int i = 0; i < bands; ++i)
        EXPECT_NEAR(b[i] - a[i], expected[i], settledDifferenceTolerance) << "band " << i;

    // The compensation follows the base curve only.
    EXPECT_EQ(raised.outputGain.target, flat.outputGain.target);
}

struct PeakCase
{
    const char* name;
    int band;
    std::array<double, bands> expectedChange;
};

class SmartPeakCut : public ::testing::TestWithParam<PeakCase>
{
};

// A peak 20 dB above its band's level and its neighbours' peaks saturates the peak measure
// (min(c, 4)); with m = 4/3 the cut is then min(4/3 x 4 x weight, 1.8) = 1.8 dB for bands 8 to
// 10, spread across bands as 0.18 / 0.64 / 0.18: -0.324, -1.152, -0.324.
TEST_P(SmartPeakCut, OnlyBandsEightToTenTakeThePeakDrivenCut)
{
    const auto c = GetParam();
    auto flat = withAnalysis(8.0f, filled(-30.0f), filled(-30.0f));
    auto peaks = filled(-30.0f);
    peaks[static_cast<size_t>(c.band)] = -10.0f;
    auto peaked = withAnalysis(8.0f, filled(-30.0f), peaks);

    const auto a = settledTargets(flat);
    const auto b = settledTargets(peaked);
    for (int i = 0; i < bands; ++i)
    {
        if (c.expectedChange[i] == 0.0)
            EXPECT_EQ(b[i], a[i]) << "band " << i;
        else
            EXPECT_NEAR(b[i] - a[i], c.expectedChange[i], settledDifferenceTolerance) << "band " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, SmartPeakCut,
    ::testing::Values(PeakCase { "PeakInBand2", 2, {} },
                      PeakCase { "PeakInBand8", 8, { 0, 0, 0, 0, 0, 0, 0, -0.324, -1.152, -0.324, 0, 0 } },
                      PeakCase { "PeakInBand9", 9, { 0, 0, 0, 0, 0, 0, 0, 0, -0.324, -1.152, -0.324, 0 } },
                      PeakCase { "PeakInBand10", 10, { 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.324, -1.152, -0.324 } },
                      PeakCase { "PeakInBand11", 11, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmartTargetRule, DesiredGainsStayWithinTheRangeWhateverTheLevels)
{
    for (float range : { 1.0f, 3.0f, 8.0f })
        for (uint32_t seed : { 1u, 2u, 3u })
        {
            const auto l = noise(bands, seed * 7u, 60.0f);
            const auto p = noise(bands, seed * 7u + 1u, 60.0f);
            std::array<float, bands> levels {}, peaks {};
            for (int i = 0; i < bands; ++i)
            {
                levels[i] = l[static_cast<size_t>(i)] - 60.0f; // -120 .. 0 dB
                peaks[i] = p[static_cast<size_t>(i)] - 60.0f;
            }
            auto s = withAnalysis(range, levels, peaks);
            for (float t : settledTargets(s))
                EXPECT_LE(std::fabs(t), range + 1e-5f) << "range " << range << " seed " << seed;
        }
}

struct StepCase
{
    const char* name;
    float startDb;
    float afterOneUpdateDb;
};

class SmartTargetStep : public ::testing::TestWithParam<StepCase>
{
};

// With the module off the desired value is 0 dB: a target closer to it than 0.018 dB stays, one
// further away moves by exactly 0.0105 dB.
TEST_P(SmartTargetStep, MovesByTheFullStepOrNotAtAll)
{
    const auto c = GetParam();
    auto s = withAnalysis(8.0f, filled(-30.0f), filled(-30.0f));
    smootherSetTarget(&s.enable, 0.0f);
    for (auto& t : s.bandTargetDb)
        t = c.startDb;
    smartUpdateTargets(&s, -20.0f);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_FLOAT_EQ(s.bandTargetDb[i], c.afterOneUpdateDb) << "band " << i;
        EXPECT_FLOAT_EQ(s.bandGain[i].target, c.afterOneUpdateDb) << "band " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, SmartTargetStep,
                         ::testing::Values(StepCase { "JustInsideTheDeadBand", 0.017f, 0.017f },
                                           StepCase { "JustInsideTheDeadBandBelow", -0.017f, -0.017f },
                                           StepCase { "JustOutsideTheDeadBand", 0.019f, 0.019f - 0.0105f },
                                           StepCase { "FarAbove", 3.0f, 3.0f - 0.0105f },
                                           StepCase { "FarBelow", -3.0f, -3.0f + 0.0105f }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmartTargetRule, OutputGainUndoesTheWeightedPowerChangeOfTheSettledCurve)
{
    // With every band level equal there is no deviation and no peak, so the settled curve is the
    // base curve the compensation is computed from (to within the 0.018 dB settling window).
    constexpr double weights[bands] = { 0.02,  0.035, 0.06,  0.095, 0.125, 0.15,
                                        0.155, 0.145, 0.105, 0.065, 0.03,  0.015 };
    for (float range : { 2.0f, 5.0f, 8.0f })
    {
        auto s = withAnalysis(range, filled(-30.0f), filled(-30.0f));
        const auto t = settledTargets(s);
        double power = 0.0, total = 0.0;
        for (int i = 0; i < bands; ++i)
        {
            power += weights[i] * std::pow(10.0, t[i] / 10.0);
            total += weights[i];
        }
        EXPECT_NEAR(gainToDb(s.outputGain.target), -10.0 * std::log10(power / total), 0.02) << "range " << range;
    }
}

TEST(SmartTargetRule, RangeZeroFlattensTargetsGainsAndOutputGainButStillPublishesLevels)
{
    auto s = withAnalysis(8.0f, filled(-30.0f), filled(-30.0f));
    settledTargets(s);
    ASSERT_GT(largestMagnitude(s.bandTargetDb, bands), 0.1f);

    s.rangeDb = 0.0f;
    s.levelEnvelope[3] = 0.5f;
    smartUpdateTargets(&s, -20.0f);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandTargetDb[i], 0.0f);
        EXPECT_EQ(s.bandGain[i].target, 0.0f);
    }
    EXPECT_EQ(s.outputGain.target, 1.0f);
    EXPECT_NEAR(s.bandLevelsDb[3], -6.0206, 1e-3);
    EXPECT_NEAR(s.bandLevelsDb[0], -30.0, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Quality modes

struct IntervalCase
{
    const char* name;
    double rate;
    int quality;
    int targets, coefficients, fixed, level;
};

class SmartIntervals : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(SmartIntervals, FollowTheQualityModeAndTheRateFactor)
{
    const auto c = GetParam();
    SmartSetup setup;
    setup.rate = c.rate;
    setup.quality = c.quality;
    SmartState s = prepared(setup);
    EXPECT_EQ(s.targetsInterval, c.targets);
    EXPECT_EQ(s.coefficientInterval, c.coefficients);
    EXPECT_EQ(s.fixedInterval, c.fixed);
    EXPECT_EQ(s.levelInterval, c.level);
    EXPECT_EQ(s.lowLatency, c.quality == 1);

    // Arriving from another mode with long countdowns running gives the same intervals, and no
    // countdown is left longer than its interval.
    SmartSetup other = setup;
    other.quality = c.quality == 1 ? 0 : 1;
    SmartState switched = prepared(other);
    auto x = noise(samples(c.rate, 0.1), 31, 0.2f);
    processMono(switched, x, 100);
    smartSetQuality(&switched, c.quality);
    EXPECT_EQ(switched.targetsInterval, c.targets);
    EXPECT_EQ(switched.coefficientInterval, c.coefficients);
    EXPECT_EQ(switched.fixedInterval, c.fixed);
    EXPECT_EQ(switched.levelInterval, c.level);
    EXPECT_LE(switched.targetsCountdown, c.targets);
    EXPECT_LE(switched.coefficientCountdown, c.coefficients);
    EXPECT_LE(switched.fixedCountdown, c.fixed);
    EXPECT_LE(switched.levelCountdown, c.level);
}

INSTANTIATE_TEST_SUITE_P(Modes, SmartIntervals,
                         ::testing::Values(IntervalCase { "Standard48k", 48000.0, 0, 96, 64, 16, 1 },
                                           IntervalCase { "LowLatency48k", 48000.0, 1, 256, 512, 128, 4 },
                                           IntervalCase { "HighQuality48k", 48000.0, 2, 96, 64, 16, 1 },
                                           IntervalCase { "Standard44k1", 44100.0, 0, 96, 64, 16, 1 },
                                           IntervalCase { "Standard96k", 96000.0, 0, 192, 128, 32, 1 },
                                           IntervalCase { "LowLatency96k", 96000.0, 1, 512, 1024, 256, 4 },
                                           IntervalCase { "HighQuality192k", 192000.0, 2, 384, 256, 64, 1 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmartQuality, SwitchingBetweenStandardAndHighQualityChangesNothing)
{
    SmartSetup setup;
    setup.channels = 2;
    setup.rangeDb = 8.0f;
    setup.deEssDb = 8.0f;
    setup.softening = true;
    SmartState steady = prepared(setup);
    SmartState switching = prepared(setup);

    auto l1 = sibilantBursts(48000.0, 2.0, 41), r1 = sibilantBursts(48000.0, 2.0, 42);
    auto l2 = l1, r2 = r1;
    const int quarter = samples(48000.0, 0.5);
    for (int part = 0; part < 4; ++part)
    {
        smartSetQuality(&switching, part % 2 == 0 ? 2 : 0);
        const size_t at = static_cast<size_t>(part * quarter);
        float* a[2] = { l1.data() + at, r1.data() + at };
        float* b[2] = { l2.data() + at, r2.data() + at };
        smartProcess(&steady, a, quarter, 2);
        smartProcess(&switching, b, quarter, 2);
    }
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(steady.bandGainsDb[i], switching.bandGainsDb[i]);
        EXPECT_EQ(steady.bandLevelsDb[i], switching.bandLevelsDb[i]);
    }
    EXPECT_EQ(steady.deEssReductionDb, switching.deEssReductionDb);
    EXPECT_EQ(steady.dynamicCutDepth, switching.dynamicCutDepth);
}

TEST(SmartQuality, EnteringLowLatencyClearsTheAnalysisFiltersButCarriesLevelsTargetsAndGainsOn)
{
    SmartSetup setup;
    setup.rangeDb = 8.0f;
    SmartState s = prepared(setup);
    auto x = noise(samples(48000.0, 1.0) + 1, 51, 0.2f); // an odd count leaves a half-rate sample pending
    processMono(s, x);
    smartSetQuality(&s, 1);
    processMono(s, x, 3);
    ASSERT_EQ(s.decimationCount, 1);

    const SmartState before = s;
    smartSetQuality(&s, 0);
    EXPECT_FALSE(s.lowLatency);
    EXPECT_EQ(s.decimationCount, 0);
    EXPECT_EQ(s.decimationSum, 0.0f);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.analysisState[i][0], 0.0f);
        EXPECT_EQ(s.analysisState[i][1], 0.0f);
        EXPECT_EQ(s.levelEnvelope[i], before.levelEnvelope[i]);
        EXPECT_EQ(s.peakEnvelope[i], before.peakEnvelope[i]);
        EXPECT_EQ(s.bandTargetDb[i], before.bandTargetDb[i]);
        EXPECT_EQ(s.bandGain[i].current, before.bandGain[i].current);
        EXPECT_EQ(s.bandState[0][i][0], before.bandState[0][i][0]); // the EQ runs on untouched
    }
    EXPECT_EQ(s.outputGain.current, before.outputGain.current);
}

TEST(SmartQuality, LowLatencyAnalysisReadsTheSameBandLevelsAsTheFullRateOne)
{
    // Half-rate followers with squared coefficients keep their time constants, and each band-pass
    // is designed for the rate it runs at: a 1 kHz tone reads the same level in both modes.
    SmartSetup standard;
    SmartSetup low = standard;
    low.quality = 1;
    SmartState a = prepared(standard), b = prepared(low);
    auto x = sine(1000.0, 48000.0, samples(48000.0, 2.0), 0.3);
    auto y = x;
    processMono(a, x);
    processMono(b, y);
    for (int i = 3; i <= 8; ++i)
        EXPECT_NEAR(b.bandLevelsDb[i], a.bandLevelsDb[i], 0.5) << "band " << i;
}

// ---------------------------------------------------------------------------------------------
// De-esser, dynamic cut and shelf

namespace
{

// Runs a steady 6 kHz tone of the given amplitude through a fresh state with the EQ flat and the
// transient softening off; returns the state.
SmartState deEssRun(float amplitude, std::vector<float>* output = nullptr)
{
    SmartSetup setup;
    setup.rangeDb = 0.0f;
    setup.deEssDb = 8.0f;
    SmartState s = prepared(setup);
    auto x = sine(6000.0, 48000.0, samples(48000.0, 0.6), amplitude);
    processMono(s, x);
    if (output != nullptr)
        *output = x;
    return s;
}

} // namespace

class SmartDeEssLaw : public ::testing::TestWithParam<float>
{
};

// For a tone alone the broadband level sits a few dB above the sibilance band, so below about
// -30 dB the absolute term 0.64 x (band + 38) decides. The filters and followers are linear and
// start from zero, so scaling the input moves the band reading by exactly the scaling: a probe
// run finds the amplitude that puts the band at the wanted level.
TEST_P(SmartDeEssLaw, ReducesTheWholeSignalBy0p64DbPerDbAboveMinus38Db)
{
    const float bandDb = GetParam();
    const float probe = 0.01f;
    const float probeDb = 20.0f * std::log10(deEssRun(probe).sibilanceEnvelope);
    const float amplitude = probe * std::pow(10.0f, (bandDb - probeDb) / 20.0f);

    std::vector<float> out;
    const SmartState s = deEssRun(amplitude, &out);
    ASSERT_NEAR(20.0f * std::log10(s.sibilanceEnvelope), bandDb, 0.01);
    ASSERT_LT(s.broadbandLevelDb, -23.0f); // the absolute term is the smaller one

    const double expected = std::max(0.0, 0.64 * (bandDb + 38.0));
    // The follower ripple on a steady tone is far below 0.01 dB.
    EXPECT_NEAR(s.deEssReductionDb, expected, 0.01);

    // The reduction is a broadband gain on the output.
    const auto in = sine(6000.0, 48000.0, samples(48000.0, 0.6), amplitude);
    const size_t from = out.size() - 4800;
    EXPECT_NEAR(rmsDb(out, from) - rmsDb(in, from), -expected, 0.02);
}

INSTANTIATE_TEST_SUITE_P(BandLevels, SmartDeEssLaw, ::testing::Values(-45.0f, -39.0f, -37.0f, -35.0f, -33.0f),
                         [](const auto& info) {
                             return "Band" + std::to_string(static_cast<int>(-info.param)) + "DbBelowFullScale";
                         });

TEST(SmartDeEss, ReductionStopsAtTheMaximum)
{
    // A loud tone alone asks for about 4.8 dB (its band stands some 7 dB above the point 15 dB
    // below its broadband level).
    for (float maximum : { 1.0f, 3.0f })
    {
        SmartSetup setup;
        setup.rangeDb = 0.0f;
        setup.deEssDb = maximum;
        SmartState s = prepared(setup);
        auto x = sine(6000.0, 48000.0, samples(48000.0, 0.5), 0.9);
        processMono(s, x);
        EXPECT_NEAR(s.deEssReductionDb, maximum, 1e-3) << "maximum " << maximum;
    }
}

struct CutCase
{
    const char* name;
    float deEssDb;
    bool softening;
    float limit; // min(0.052 x maximum, 0.38), 0 without softening
};

class SmartDynamicCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(SmartDynamicCut, DeepensOnSibilantOnsetsUpToItsLimit)
{
    const auto c = GetParam();
    SmartSetup setup;
    setup.rangeDb = 0.0f;
    setup.deEssDb = c.deEssDb;
    setup.softening = c.softening;
    SmartState s = prepared(setup);
    auto x = sibilantBursts(48000.0, 1.5);
    float deepest = 0.0f;
    for (size_t i = 0; i < x.size(); i += 32)
    {
        float* ch[1] = { x.data() + i };
        smartProcess(&s, ch, 32, 1);
        deepest = std::max(deepest, s.dynamicCutDepth);
        // The two peaking cuts follow the depth at 0.58 and 0.72 dB per unit.
        ASSERT_LE(s.appliedFixedGainDb[0], 0.0f);
        ASSERT_GE(s.appliedFixedGainDb[0], -0.58f * c.limit - 1e-6f);
        ASSERT_GE(s.appliedFixedGainDb[2], -0.72f * c.limit - 1e-6f);
    }
    EXPECT_LE(deepest, c.limit + 1e-6f);
    if (c.limit > 0.0f)
        EXPECT_GT(deepest, 0.5f * c.limit);
    else
        EXPECT_EQ(deepest, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Settings, SmartDynamicCut,
                         ::testing::Values(CutCase { "FullMaximum", 8.0f, true, 0.38f },
                                           CutCase { "HalfMaximum", 4.0f, true, 0.208f },
                                           CutCase { "SofteningOff", 8.0f, false, 0.0f }),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShelfCase
{
    const char* name;
    bool enabled;
    float deEssDb;
    bool softening;
    double expectedDb; // 0.18 dB x softening x enable x clamp(maximum / 8, 0, 1)
};

class SmartShelf : public ::testing::TestWithParam<ShelfCase>
{
};

// A quiet 40 kHz tone at 96 kHz stays clear of the de-esser; 1.5 octaves above the 14 kHz corner
// a shelf of slope 0.72 is within 1 % of its full gain, well inside the 0.005 dB tolerance.
TEST_P(SmartShelf, LiftsTheTopOctavesByItsGain)
{
    const auto c = GetParam();
    SmartSetup setup;
    setup.rate = 96000.0;
    setup.enabled = c.enabled;
    setup.rangeDb = 0.0f;
    setup.deEssDb = c.deEssDb;
    setup.softening = c.softening;
    SmartState s = prepared(setup);
    const double amplitude = 0.003;
    auto x = sine(40000.0, 96000.0, samples(96000.0, 0.5), amplitude);
    processMono(s, x);
    ASSERT_EQ(s.deEssReductionDb, 0.0f);
    const size_t from = x.size() - 9600; // 0.1 s, 4000 whole periods
    EXPECT_NEAR(gainToDb(toneAmplitude(x, 40000.0, 96000.0, from, x.size()) / amplitude), c.expectedDb, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Settings, SmartShelf,
                         ::testing::Values(ShelfCase { "FullMaximum", true, 8.0f, true, 0.18 },
                                           ShelfCase { "HalfMaximum", true, 4.0f, true, 0.09 },
                                           ShelfCase { "SofteningOff", true, 8.0f, false, 0.0 },
                                           ShelfCase { "ModuleOff", false, 8.0f, true, 0.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Blocks, channels, reset and the audio-thread rules

TEST(SmartProcess, BlockSizesGiveIdenticalOutputAndAResetRepeatsTheFirstRun)
{
    for (int quality : { 0, 1 })
    {
        SmartSetup setup;
        setup.channels = 2;
        setup.rangeDb = 8.0f;
        setup.deEssDb = 8.0f;
        setup.softening = true;
        setup.quality = quality;
        const auto l = sibilantBursts(48000.0, 1.0, 61), r = sibilantBursts(48000.0, 1.0, 62);

        SmartState reference = prepared(setup);
        auto refL = l, refR = r;
        processStereo(reference, refL, refR, 512);

        for (int block : { 1, 7, 64 })
        {
            SmartState s = prepared(setup);
            auto a = l, b = r;
            processStereo(s, a, b, block);
            EXPECT_EQ(a, refL) << "block " << block << " quality " << quality;
            EXPECT_EQ(b, refR) << "block " << block << " quality " << quality;
        }

        smartReset(&reference);
        auto againL = l, againR = r;
        processStereo(reference, againL, againR, 512);
        EXPECT_EQ(againL, refL) << "quality " << quality;
        EXPECT_EQ(againR, refR) << "quality " << quality;
    }
}

TEST(SmartProcess, MonoIntoAStereoStateProcessesOneChannelLikeAMonoState)
{
    SmartSetup stereoSetup;
    stereoSetup.channels = 2;
    stereoSetup.rangeDb = 8.0f;
    stereoSetup.deEssDb = 8.0f;
    SmartSetup monoSetup = stereoSetup;
    monoSetup.channels = 1;
    SmartState stereo = prepared(stereoSetup), mono = prepared(monoSetup);

    const auto input = sibilantBursts(48000.0, 1.0);
    auto a = input, b = input;
    processMono(stereo, a);
    processMono(mono, b);
    EXPECT_EQ(a, b);

    // Two identical channels analyse as the one channel and come out identical to it.
    SmartState both = prepared(stereoSetup);
    auto l = input, r = input;
    processStereo(both, l, r);
    EXPECT_EQ(l, b);
    EXPECT_EQ(r, b);
}

TEST(SmartProcess, ChannelsBeyondThePreparedCountAreLeftUntouched)
{
    SmartSetup setup;
    setup.channels = 2;
    SmartState s = prepared(setup);
    const auto input = sibilantBursts(48000.0, 0.2);
    auto a = input, b = input, c = input;
    float* ch[3] = { a.data(), b.data(), c.data() };
    smartProcess(&s, ch, static_cast<int>(input.size()), 3);
    EXPECT_NE(a, input);
    EXPECT_EQ(c, input);
}

TEST(SmartProcess, NoChannelsDoesNothingAndNoSamplesOnlyRepublishes)
{
    SmartSetup setup;
    setup.rangeDb = 8.0f;
    setup.deEssDb = 8.0f;
    SmartState s = prepared(setup);
    auto x = sibilantBursts(48000.0, 0.5);
    processMono(s, x);

    s.deEssReductionDb = 99.0f;
    s.dynamicCutDepth = 99.0f;
    s.bandGainsDb[0] = 99.0f;
    const SmartState before = s;
    float sample = 0.5f;
    float* ch[1] = { &sample };
    smartProcess(&s, ch, 1, 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof(SmartState)), 0);
    EXPECT_EQ(sample, 0.5f);

    smartProcess(&s, ch, 0, 1);
    EXPECT_EQ(sample, 0.5f);
    EXPECT_EQ(s.deEssReductionDb, s.deEssDb);
    EXPECT_EQ(s.dynamicCutDepth, s.dynamicCut);
    EXPECT_EQ(s.bandGainsDb[0], s.bandGain[0].current);
    EXPECT_EQ(s.levelEnvelope[0], before.levelEnvelope[0]);
}

TEST(SmartProcess, AResetStateStartsFlatWithLevelsAtMinus100Db)
{
    SmartSetup setup;
    SmartState s = prepared(setup);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandLevelsDb[i], -100.0f);
        EXPECT_EQ(s.bandGainsDb[i], 0.0f);
    }
    EXPECT_EQ(s.deEssGain, 1.0f);
    EXPECT_EQ(s.outputGain.current, 1.0f);
    EXPECT_EQ(s.targetsCountdown, 0); // the first sample updates the targets

    // Silence after a reset: gains stay flat and the levels fall from -100 dB to the floor.
    std::vector<float> silence(static_cast<size_t>(samples(48000.0, 3.0)), 0.0f);
    processMono(s, silence);
    for (int i = 0; i < bands; ++i)
    {
        EXPECT_EQ(s.bandGainsDb[i], 0.0f);
        EXPECT_EQ(s.bandLevelsDb[i], -120.0f);
    }
    EXPECT_EQ(s.deEssGain, 1.0f);
}

TEST(SmartProcess, NeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    SmartSetup setup;
    setup.channels = 2;
    setup.rangeDb = 8.0f;
    setup.deEssDb = 8.0f;
    setup.softening = true;
    SmartState s = prepared(setup);
    auto l = sibilantBursts(48000.0, 0.5, 71), r = sibilantBursts(48000.0, 0.5, 72);

    tavrin::test::RealtimeViolations violations;
    {
        tavrin::test::RealtimeTrap trap;
        float* ch[2] = { l.data(), r.data() };
        smartProcess(&s, ch, static_cast<int>(l.size()), 2);
        smootherSetTarget(&s.enable, 0.0f);
        smartSetQuality(&s, 1);
        smartProcess(&s, ch, static_cast<int>(l.size()), 2);
        smartSetQuality(&s, 2);
        smartUpdateTargets(&s, -20.0f);
        smartUpdateCoefficients(&s);
        smartReset(&s);
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
