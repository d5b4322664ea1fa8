#include "case_names.h"
#include "dsp_internal.h"
#include "polish_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

using Settings = std::array<float, 5>;

constexpr double rate = 48000.0;
constexpr int maxBlock = 512;

// A prepared polish stage with the buffers a caller supplies to polishProcess.
struct Polish
{
    PolishState state {};
    std::vector<float> copy[2];
    std::vector<float> amounts;

    explicit Polish(const Settings& settings, double sampleRate = rate, bool highQuality = false)
        : copy { std::vector<float>(maxBlock), std::vector<float>(maxBlock) }, amounts(maxBlock)
    {
        polishPrepare(&state, sampleRate, 2, maxBlock, settings.data(), highQuality);
    }

    void set(const Settings& settings) { polishSet(&state, settings.data()); }

    // Whole stage over the signals, in blocks of blockSize.
    void process(std::vector<std::vector<float>>& channels, int blockSize = maxBlock)
    {
        float* copies[2] = { copy[0].data(), copy[1].data() };
        inBlocks(channels, blockSize, [&](float** ch, int n, int count) {
            polishProcess(&state, ch, n, count, copies, amounts.data());
        });
    }

    // Linear part only, as the oversampled path runs it.
    void linear(std::vector<std::vector<float>>& channels, int blockSize = maxBlock)
    {
        inBlocks(channels, blockSize,
                 [&](float** ch, int n, int count) { polishLinear(&state, ch, n, count, amounts.data()); });
    }
};

std::vector<float> linearImpulseResponse(const Settings& settings)
{
    Polish polish(settings);
    std::vector<std::vector<float>> x { impulse(static_cast<int>(rate)) };
    polish.linear(x);
    return x[0];
}

} // namespace

// ---- linear cascade ---------------------------------------------------------------------------

TEST(PolishStage, AllSettingsAtZeroPassTheSignalBitExactlyInEveryMode)
{
    for (bool lowLatency : { false, true })
    {
        Polish polish({ 0, 0, 0, 0, 0 });
        polish.state.lowLatency = lowLatency;
        const auto left = noise(4096, 3, 0.9f);
        const auto right = noise(4096, 4, 0.9f);
        std::vector<std::vector<float>> x { left, right };
        polish.process(x, 100);

        EXPECT_EQ(x[0], left) << "lowLatency " << lowLatency;
        EXPECT_EQ(x[1], right) << "lowLatency " << lowLatency;
        EXPECT_EQ(polish.state.linearGain, 1.0f);
        for (int j = 0; j < 22; ++j)
            EXPECT_FALSE(polish.state.sectionActive[j]) << "section " << j;
    }
}

namespace
{

struct LinearCase
{
    const char* name;
    Settings settings;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

class PolishLinearResponse : public ::testing::TestWithParam<LinearCase>
{
};

} // namespace

TEST_P(PolishLinearResponse, MatchesTheSectionGainsAndLevelCompensation)
{
    const LinearCase c = GetParam();
    EXPECT_NEAR(responseDb(linearImpulseResponse(c.settings), c.probeHz, rate), c.expectedDb, c.toleranceDb);
}

// Cookbook shelves reach their full gain at DC (low shelf) or Nyquist (high shelf) and half of it
// in dB at the corner; peaks are exactly 0 dB at DC and Nyquist. Tolerances: 0.002 dB where the
// filters sit far from DC; 0.05 dB with the 45 Hz and 55 Hz shelves, whose DC gain in float
// coefficients is sensitive to rounding (1 + a1 + a2 is about 1e-4 there).
INSTANTIATE_TEST_SUITE_P(
    Sections, PolishLinearResponse,
    ::testing::Values(
        LinearCase { "AirPlus100LiftsTheTopBy4Point8Db", { 100, 0, 0, 0, 0 }, 24000.0, 4.8, 0.002 },
        LinearCase { "AirPlus100LiftsTwelveKilohertzByHalfThat", { 100, 0, 0, 0, 0 }, 12000.0, 2.4, 0.002 },
        LinearCase { "AirPlus100LeavesTheLowsAlone", { 100, 0, 0, 0, 0 }, 0.0, 0.0, 0.002 },
        LinearCase { "AirAbove100ActsAs100", { 200, 0, 0, 0, 0 }, 24000.0, 4.8, 0.002 },
        LinearCase { "AirMinus100CutsTheTopBy12Db", { -100, 0, 0, 0, 0 }, 24000.0, -12.0, 0.002 },
        LinearCase { "AirMinus100CutsTwelveKilohertzBy6Db", { -100, 0, 0, 0, 0 }, 12000.0, -6.0, 0.002 },
        LinearCase { "BodyPlus100LiftsTheLowsBy4Point3Db", { 0, 0, 0, 0, 36 }, 0.0, 4.3, 0.05 },
        LinearCase { "BodyPlus100LeavesTheTopAlone", { 0, 0, 0, 0, 36 }, 24000.0, 0.0, 0.002 },
        LinearCase { "BodyMinus100LowersTheLowsBy4Point5Db", { 0, 0, 0, 0, -100 }, 0.0, -4.5, 0.01 },
        LinearCase { "BodyMinus100HalvesThatAt220Hz", { 0, 0, 0, 0, -100 }, 220.0, -2.25, 0.01 },
        LinearCase { "MidMinus100CutsAt1600HzWithCompensation", { 0, 0, -100, 0, 0 }, 1600.0, -12.0 + 1.8785,
                     0.002 },
        LinearCase { "MidMinus100CompensatesTheLevel", { 0, 0, -100, 0, 0 }, 0.0, 1.8785, 0.002 },
        LinearCase { "HighPlus100CarriesItsLevelTermsAtDc", { 0, 100, 0, 0, 0 }, 0.0, -0.26 - 0.49053, 0.002 },
        LinearCase { "HighPlus100AddsItsShelfAtNyquist", { 0, 100, 0, 0, 0 }, 24000.0, 0.39 - 0.26 - 0.49053,
                     0.002 },
        LinearCase { "LowPlus100AddsBothShelvesAtDc", { 0, 0, 0, 100, 0 }, 0.0,
                     8.7024 + 0.2352 + 0.0294 + 1.55343, 0.05 },
        LinearCase { "LowPlus100KeepsOnlyItsLevelTermsAtNyquist", { 0, 0, 0, 100, 0 }, 24000.0, 0.0294 + 1.55343,
                     0.002 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolishStage, ProcessingMoreChannelsThanTwoLeavesTheRestAndTheRecordUntouched)
{
    const Settings air { 100, 0, 0, 0, -100 };
    const auto left = noise(2048, 5, 0.5f);
    const auto right = noise(2048, 6, 0.5f);
    const auto third = noise(2048, 7, 0.5f);

    for (bool linearOnly : { true, false })
    {
        Polish two(air), three(air);
        std::vector<std::vector<float>> x2 { left, right }, x3 { left, right, third };
        if (linearOnly)
        {
            two.linear(x2);
            three.linear(x3);
        }
        else
        {
            two.process(x2);
            three.process(x3);
        }

        EXPECT_EQ(x3[2], third);
        EXPECT_EQ(x3[0], x2[0]);
        EXPECT_EQ(x3[1], x2[1]);
        EXPECT_EQ(std::memcmp(&two.state, &three.state, sizeof(PolishState)), 0) << "linearOnly " << linearOnly;
    }
}

TEST(PolishStage, ASettingsChangeArrivesOverTheRampAndEndsOnTheTargetDesign)
{
    Polish moving({ 0, 0, 0, 0, 0 });
    moving.set({ 100, 0, 0, 0, -100 });
    std::vector<std::vector<float>> x { std::vector<float>(600, 0.0f) };
    moving.process(x);
    // Halfway through the 0.025 s ramp the design sits between the two settings.
    EXPECT_GT(moving.state.appliedSettings[0], 30.0f);
    EXPECT_LT(moving.state.appliedSettings[0], 70.0f);

    std::vector<std::vector<float>> rest { std::vector<float>(1200 - 600 + 8, 0.0f) };
    moving.process(rest);

    const Polish settled({ 100, 0, 0, 0, -100 });
    for (int j = 0; j < 22; ++j)
        EXPECT_EQ(std::memcmp(&moving.state.sections[j], &settled.state.sections[j], sizeof(BiquadCoefficients)), 0)
            << "section " << j;
    EXPECT_EQ(moving.state.linearGain, settled.state.linearGain);
}

TEST(PolishStage, ASectionReturningToTheIdentityForgetsItsTailInLowLatency)
{
    Polish polish({ -100, 0, 0, 0, 0 });
    polish.state.lowLatency = true;
    std::vector<std::vector<float>> x { noise(2048, 8, 0.8f), noise(2048, 9, 0.8f) };
    polish.process(x);
    ASSERT_TRUE(polish.state.sectionActive[1]);
    ASSERT_NE(polish.state.sectionState[0][1][0], 0.0f);

    polish.set({ 0, 0, 0, 0, 0 });
    std::vector<std::vector<float>> y { noise(2048, 10, 0.8f), noise(2048, 11, 0.8f) };
    polish.process(y);
    ASSERT_FALSE(polish.state.sectionActive[1]);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(polish.state.sectionState[c][1][0], 0.0f);
        EXPECT_EQ(polish.state.sectionState[c][1][1], 0.0f);
    }
}

TEST(PolishStage, LowLatencySkippingChangesNothingAudible)
{
    // Identity sections and a silent shaper are skipped in low latency; the result must match the
    // full computation. The design interval is left at 8 in both so that only the skipping differs.
    Polish full({ 80, 0, 0, 0, -60 }), skipping({ 80, 0, 0, 0, -60 });
    skipping.state.lowLatency = true;
    const auto signal = noise(24000, 12, 0.5f);

    std::vector<std::vector<float>> a { signal }, b { signal };
    full.process(a);
    skipping.process(b);
    full.set({ 0, 0, 0, 0, 0 });
    skipping.set({ 0, 0, 0, 0, 0 });
    std::vector<std::vector<float>> c { signal }, d { signal };
    full.process(c);
    skipping.process(d);

    for (size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_NEAR(a[0][i], b[0][i], 1e-6f) << i;
        ASSERT_NEAR(c[0][i], d[0][i], 1e-6f) << i;
    }
}

TEST(PolishStage, BlockSizeAndResetDoNotChangeTheResult)
{
    const auto signal = noise(6000, 13, 0.7f);
    std::vector<float> reference;
    for (int blockSize : { 512, 1, 7, 64 })
    {
        Polish polish({ 40, 0, 0, 0, 20 });
        polish.set({ 100, 0, 0, 0, -50 });
        std::vector<std::vector<float>> x { signal };
        polish.process(x, blockSize);
        if (reference.empty())
            reference = x[0];
        else
            EXPECT_EQ(x[0], reference) << "block size " << blockSize;
    }

    // After a reset the stage repeats a run from the same settled state.
    Polish polish({ 100, 0, 0, 0, -50 });
    std::vector<std::vector<float>> first { signal }, second { signal };
    polish.process(first);
    polishReset(&polish.state);
    polish.process(second);
    EXPECT_EQ(first[0], second[0]);
}

TEST(PolishStage, ABlockLongerThanTheMaximumPassesUnchanged)
{
    Polish polish({ 100, 0, 0, 0, 36 });
    const auto signal = noise(maxBlock + 1, 14, 0.5f);
    std::vector<float> x = signal;
    float* ptrs[1] = { x.data() };
    std::vector<float> copy(maxBlock + 1), amounts(maxBlock + 1);
    float* copies[1] = { copy.data() };
    const PolishState before = polish.state;

    polishProcess(&polish.state, ptrs, maxBlock + 1, 1, copies, amounts.data());

    EXPECT_EQ(x, signal);
    EXPECT_EQ(std::memcmp(&before, &polish.state, sizeof(PolishState)), 0);
}

// ---- shaper -------------------------------------------------------------------------------------

namespace
{

struct HarmonicCase
{
    const char* name;
    float air;
    double amplitude;
    int harmonic;
    double expected; // amplitude of the harmonic
    double relativeTolerance;
};

class PolishShaperHarmonics : public ::testing::TestWithParam<HarmonicCase>
{
};

double compensation(double dB)
{
    return std::pow(10.0, -dB / 20.0);
}

} // namespace

TEST_P(PolishShaperHarmonics, FollowTheLevelDependentPolynomialAndItsCompensation)
{
    // For x = A sin, k2 x^2 gives k2 A^2 / 2 at twice the frequency and k3 x^3 gives k3 A^3 / 4 at
    // three times it. A quiet input keeps the envelope near 0 (k2 = 0.48). The envelope of a loud
    // sine settles between the mean and the peak of |x|; at A = 0.7 it stays above 0.49, where
    // both coefficients sit at their limits (k2 = 0.16, k3 = 3). The linear cascade adds no
    // harmonics, so the measured ones are the shaper's alone.
    const HarmonicCase c = GetParam();
    Polish polish({ c.air, 0, 0, 0, 0 });
    std::vector<std::vector<float>> x { sine(1000.0, rate, 48000, c.amplitude) };
    polish.process(x);

    const double measured = toneAmplitude(x[0], 1000.0 * c.harmonic, rate, 24000, 48000);
    if (c.expected == 0.0)
        EXPECT_LT(measured, 1e-7); // the float quantisation of the input sine alone, about 1e-8
    else
        EXPECT_NEAR(measured / c.expected, 1.0, c.relativeTolerance);
}

// Tolerance 0.5 %: the envelope ripple moves k2 by 4.3 e^2 (< 0.1 % for A = 0.01) and the 5 Hz DC
// blocker costs under 0.01 % at 2 kHz.
INSTANTIATE_TEST_SUITE_P(
    Shaper, PolishShaperHarmonics,
    ::testing::Values(
        HarmonicCase { "QuietSecondAtFullAmount", 100, 0.01, 2, 0.48 * 0.01 * 0.01 / 2 * compensation(5.29741), 0.005 },
        HarmonicCase { "QuietSecondAtHalfAmount", 50, 0.01, 2,
                       0.5 * 0.48 * 0.01 * 0.01 / 2 * compensation(3.02965), 0.005 },
        HarmonicCase { "QuietSecondAtQuarterAmount", 25, 0.01, 2,
                       0.25 * 0.48 * 0.01 * 0.01 / 2 * compensation(1.63945), 0.005 },
        HarmonicCase { "LoudSecondAtItsFloor", 100, 0.7, 2, 0.16 * 0.7 * 0.7 / 2 * compensation(5.29741), 0.005 },
        HarmonicCase { "LoudThirdAtItsCeiling", 100, 0.7, 3, 3.0 * 0.7 * 0.7 * 0.7 / 4 * compensation(5.29741),
                       0.005 },
        HarmonicCase { "NoneWithoutPositiveAir", -100, 0.5, 2, 0.0, 0.0 },
        HarmonicCase { "NoneAtZeroAir", 0, 0.5, 3, 0.0, 0.0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PolishStage, TheShaperCompensationFollowsTheAmountAsItRamps)
{
    Polish polish({ 0, 0, 0, 0, 0 });
    polish.set({ 100, 0, 0, 0, 0 });
    std::vector<std::vector<float>> x { sine(1000.0, rate, 48000, 0.01) };
    polish.process(x);
    const double expected = 0.48 * 0.01 * 0.01 / 2 * compensation(5.29741);
    EXPECT_NEAR(toneAmplitude(x[0], 2000.0, rate, 24000, 48000) / expected, 1.0, 0.005);
}

TEST(PolishStage, TheShaperAddsNoDcOffset)
{
    // Unblocked, k2 x^2 would add k2 A^2 / 2 (about 0.011 after compensation) of DC at A = 0.5.
    Polish polish({ 100, 0, 0, 0, 0 });
    std::vector<std::vector<float>> x { sine(1000.0, rate, 48000, 0.5) };
    polish.process(x);
    double sum = 0.0;
    for (size_t i = 24000; i < 48000; ++i)
        sum += x[0][i];
    EXPECT_LT(std::fabs(sum / 24000.0), 1e-5);
}

namespace
{

struct EnvelopeCase
{
    const char* name;
    bool fourTimesRate;
    bool attack;
};

class PolishShaperEnvelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

} // namespace

TEST_P(PolishShaperEnvelope, MovesSixtyThreePercentInOneTimeConstantAtItsRate)
{
    // 8 ms attack, 120 ms release, at the base rate and on the 4x path.
    const EnvelopeCase c = GetParam();
    Polish polish({ 100, 0, 0, 0, 0 }, rate, c.fourTimesRate);
    const double pathRate = c.fourTimesRate ? 4.0 * rate : rate;
    const float attack = c.fourTimesRate ? polish.state.envelopeAttack4x : polish.state.envelopeAttack;
    const float release = c.fourTimesRate ? polish.state.envelopeRelease4x : polish.state.envelopeRelease;
    PolishNonlinearSlot& slot = polish.state.nonlinearState[c.fourTimesRate ? 2 : 0];

    slot.envelope = c.attack ? 0.0f : 0.5f;
    const float input = c.attack ? 0.5f : 0.0f;
    const int samples = static_cast<int>(std::lround((c.attack ? 0.008 : 0.120) * pathRate));
    for (int i = 0; i < samples; ++i)
        polishNonlinear(&polish.state, input, 1.0f, &slot.envelope, attack, release);

    const double expected = c.attack ? 0.5 * (1.0 - std::exp(-1.0)) : 0.5 * std::exp(-1.0);
    // Tolerance: float rounding over up to 23040 one-pole steps; the wrong rate's coefficients
    // would miss by more than 0.1.
    EXPECT_NEAR(slot.envelope, expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Rates, PolishShaperEnvelope,
                         ::testing::Values(EnvelopeCase { "AttackAtBaseRate", false, true },
                                           EnvelopeCase { "ReleaseAtBaseRate", false, false },
                                           EnvelopeCase { "AttackOnTheOversampledPath", true, true },
                                           EnvelopeCase { "ReleaseOnTheOversampledPath", true, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolishStage, TheOversampledShaperBlocksDcWithItsOwnPole)
{
    // At 4x the rate the DC blocker must keep its 5 Hz corner: a held input's shaped DC decays
    // to 1/e within 1 / (2 pi 5) s.
    Polish polish({ 100, 0, 0, 0, 0 }, rate, true);
    PolishNonlinearSlot& slot = polish.state.nonlinearState[2];
    const int samples = static_cast<int>(std::lround(4.0 * rate / (2.0 * pi * 5.0)));
    const float first = polishNonlinear(&polish.state, 0.1f, 1.0f, &slot.envelope, 0.0f, 0.0f);
    float last = first;
    for (int i = 0; i < samples; ++i)
        last = polishNonlinear(&polish.state, 0.1f, 1.0f, &slot.envelope, 0.0f, 0.0f);
    EXPECT_NEAR(last / first, std::exp(-1.0), 1e-3);
}

// ---- curves -------------------------------------------------------------------------------------

TEST(PolishCurves, ReadRowsExactlyInterpolateBetweenThemAndClampOutside)
{
    using namespace tavrin::dsp;
    struct Row
    {
        const char* what;
        float got;
        float expected;
    };
    const float v25 = 25.0f, v100 = 100.0f, v150 = 150.0f, v12 = 12.5f, vNeg = -5.0f, v75 = 75.0f;
    const Row rows[] = {
        { "high curve on row 25", polishHighCurve(&v25, 2), 0.5f * 2.6f },
        { "high curve on row 100", polishHighCurve(&v100, 2), 2.85f * 2.6f },
        { "high curve above 100", polishHighCurve(&v150, 2), 2.85f * 2.6f },
        { "high curve between rows", polishHighCurve(&v12, 1), 0.1f * 2.6f },
        { "high curve below 0", polishHighCurve(&vNeg, 3), 0.0f },
        { "low curve on row 75", polishLowCurve(&v75, 1), 13.5f * 0.588f },
        { "low curve level term", polishLowCurve(&v100, 0), 0.05f * 0.588f },
        { "five points on 50", polishCurve5(polishMidCurve, 50.0f), 2.83f },
        { "five points below 0", polishCurve5(polishMidCurve, -10.0f), 0.0f },
        { "five points above 100", polishCurve5(polishMidCurve, 120.0f), 5.52f },
        { "nine points at -100", polishSignedCurve(polishSignedCompensation2, -100.0f), -1.8785f },
        { "nine points below -100", polishSignedCurve(polishSignedCompensation2, -200.0f), -1.8785f },
        { "nine points on 25", polishSignedCurve(polishSignedCompensation2, 25.0f), 1.10068f },
        { "nine points between", polishSignedCurve(polishSignedCompensation2, 12.5f), 0.55034f },
        { "nine points above 100", polishSignedCurve(polishSignedCompensation3, 300.0f), -1.55343f },
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.got, row.expected, 1e-5f) << row.what;
}

TEST(PolishCoefficients, NearZeroGainIsAnExactIdentityAndFrequenciesStayInRange)
{
    BiquadCoefficients c;
    polishCoefficients(&c, 1, rate, 3500.0f, 0.55f, 1e-10f);
    EXPECT_EQ(c.b0, 1.0f);
    EXPECT_EQ(c.b1, 0.0f);
    EXPECT_EQ(c.b2, 0.0f);
    EXPECT_EQ(c.a1, 0.0f);
    EXPECT_EQ(c.a2, 0.0f);

    // A 15 kHz peak at 16 kHz is limited to 0.45 x 16 kHz = 7.2 kHz: stable, and at full gain
    // there.
    polishCoefficients(&c, 1, 16000.0, 15000.0f, 0.75f, 6.0f);
    std::vector<float> h = impulse(16000);
    tavrin::dsp::BiquadState s;
    for (auto& v : h)
        v = tavrin::dsp::biquadStep(c, s, v);
    EXPECT_TRUE(allFinite(h));
    EXPECT_NEAR(responseDb(h, 7200.0, 16000.0), 6.0, 0.01);
}

// ---- real-time safety ---------------------------------------------------------------------------

TEST(PolishStage, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    Polish polish({ 50, 0, 0, 0, 20 });
    std::vector<float> left = noise(maxBlock, 15), right = noise(maxBlock, 16);
    float* ptrs[2] = { left.data(), right.data() };
    float* copies[2] = { polish.copy[0].data(), polish.copy[1].data() };
    const float next[5] = { 100, 0, 0, 0, -100 };

    RealtimeTrap trap;
    polishSet(&polish.state, next);
    polishProcess(&polish.state, ptrs, maxBlock, 2, copies, polish.amounts.data());
    polishLinear(&polish.state, ptrs, maxBlock, 2, polish.amounts.data());
    polishNonlinear(&polish.state, 0.3f, 0.5f, &polish.state.nonlinearState[2].envelope,
                    polish.state.envelopeAttack4x, polish.state.envelopeRelease4x);
    polishUpdate(&polish.state, next);
    polishReset(&polish.state);
    const auto violations = trap.violations();
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
