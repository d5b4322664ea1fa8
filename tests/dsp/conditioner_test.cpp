#include "dynamics_internal.h"
#include "dynamics_records.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace tavrin::test;

namespace
{

constexpr double rate = 48000.0;
const float noMultibandReduction[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

void runPre(ConditionerState& s, Channels& signal, float amount, int blockSize = 256)
{
    inBlocks(signal, blockSize, [&](float** ch, int n, int count) { conditionerPreProcess(&s, ch, n, count, amount); });
}

void runBoth(ConditionerState& s, Channels& signal, float amount, int blockSize = 256)
{
    inBlocks(signal, blockSize, [&](float** ch, int n, int count) {
        conditionerPreProcess(&s, ch, n, count, amount);
        conditionerPostProcess(&s, ch, n, count, noMultibandReduction);
    });
}

// The conditioner's modelled band 0 (threshold -37 dB, ratio 4, knee 40 dB, maximum 8 dB).
constexpr DynamicsBand modelBand0 { -37.0f, 4.0f, 18.0f, 160.0f, 40.0f, 8.0f, 0.0f };

struct TargetCase
{
    const char* name;
    int band;
    float levelDb;
    float reductionDb;
    float u;
    float previousDb;
    float expectedDb;
};

class DepthTarget : public ::testing::TestWithParam<TargetCase>
{
};

} // namespace

TEST_P(DepthTarget, FollowsTheAnalysisRules)
{
    const TargetCase c = GetParam();
    EXPECT_NEAR(tavrin::dsp::conditionerDepthTarget(c.band, c.levelDb, c.reductionDb, c.u, 0.0f, c.previousDb),
                c.expectedDb, 1e-6);
}

// At +10 dB every band sits at its maximum even after 4 dB less input, so the cut is the full
// 4 dB: 4 x scale gives 2.72, 1.92, 1.4 and 2 dB, capped at 2.5, 1, 0.6 and 1.25 dB. The window
// of band 0 (target 3.1 dB) runs from 2.65 to 3.35 dB of reduction.
INSTANTIATE_TEST_SUITE_P(
    Cases, DepthTarget,
    ::testing::Values(TargetCase { "Band0IsCapped", 0, 10.0f, 8.0f, 1.0f, 0.0f, 2.5f },
                      TargetCase { "Band1IsCapped", 1, 10.0f, 6.0f, 1.0f, 0.0f, 1.0f },
                      TargetCase { "Band2IsCapped", 2, 10.0f, 5.0f, 1.0f, 0.0f, 0.6f },
                      TargetCase { "Band3IsCapped", 3, 10.0f, 6.0f, 1.0f, 0.0f, 1.25f },
                      TargetCase { "NoCutWithoutAmount", 0, 10.0f, 8.0f, 0.0f, 1.0f, 0.0f },
                      TargetCase { "InsideTheWindowKeepsTheTarget", 0, 10.0f, 3.0f, 0.5f, 1.7f, 1.7f },
                      TargetCase { "BelowTheWindowClearsIt", 0, 10.0f, 2.6f, 0.5f, 1.7f, 0.0f },
                      TargetCase { "AKeptTargetStaysWithinTheCap", 0, 10.0f, 3.0f, 0.5f, 9.0f, 2.5f }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DepthTarget, BisectionFindsTheCutThatMeetsTheBandTarget)
{
    // At -29.7 dB and amount 50 band 0 reduces by 3.5 dB, and 4 dB less input would give less
    // than its 3.1 dB target: the cut lies inside 0..4 dB and, divided by the depth scale 0.68,
    // brings the modelled reduction down to 3.1 dB (bisection resolution 4 / 2^12 dB of input).
    const float level = -29.7f;
    const float u = 0.5f;
    const float r = dynamicsGainReduction(level, &modelBand0, 0.0f) * u;
    ASSERT_GT(r, 3.35f);
    ASSERT_LT(dynamicsGainReduction(level - 4.0f, &modelBand0, 0.0f) * u, 3.1f);

    const float target = tavrin::dsp::conditionerDepthTarget(0, level, r, u, 0.0f, 0.0f);
    const float cut = target / 0.68f;
    EXPECT_GT(cut, 0.0f);
    EXPECT_LT(cut, 4.0f);
    EXPECT_NEAR(dynamicsGainReduction(level - cut, &modelBand0, 0.0f) * u, 3.1f, 0.001f);
}

namespace
{

struct LoudToneCase
{
    const char* name;
    int band;
    double frequency;
    double amplitude;
    float capDb;
    double seconds;
};

class LoudTone : public ::testing::TestWithParam<LoudToneCase>
{
};

} // namespace

TEST_P(LoudTone, DrivesItsBandToTheCappedDepth)
{
    const LoudToneCase c = GetParam();
    auto cond = OwnedConditioner::prepared(rate, 1, 50.0f, true);
    Channels signal { sine(c.frequency, rate, static_cast<int>(rate * c.seconds), c.amplitude) };
    runBoth(cond->state, signal, 50.0f);

    // Run for more than five rise time constants: within 1 % of the cap.
    for (int b = 0; b < 4; ++b)
    {
        if (b == c.band)
            EXPECT_NEAR(cond->state.publishedDepthDb[b], c.capDb, 0.01f * c.capDb) << b;
        else
            EXPECT_EQ(cond->state.publishedDepthDb[b], 0.0f) << b;
    }
}

// The bands that rise with 1.1 s and 0.5 s, driven so that even 4 dB less input leaves them above
// their targets at amount 50.
INSTANTIATE_TEST_SUITE_P(Bands, LoudTone,
                         ::testing::Values(LoudToneCase { "LowBand", 0, 50.0, 0.5, 2.5f, 6.0 },
                                           LoudToneCase { "TopBand", 3, 20000.0, 0.9, 1.25f, 3.5 }),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

struct StageCase
{
    const char* name;
    double frequency;
    double amplitude;
    int band;
    float depthDb;
    double preDb;
    double netDb;
};

// A quiet probe inside band 2, which neither stage changes (no band 2 depth).
constexpr double probeHz = 4200.0;
constexpr double probeAmplitude = 0.01;

class ConditionedTone : public ::testing::TestWithParam<StageCase>
{
};

} // namespace

TEST_P(ConditionedTone, PreStageCutsTheDepthAndPostStageGivesPartBack)
{
    // A band conditioned to its cap: the pre stage lowers it by the depth, the post stage returns
    // 68 % (band 0) or 88 % (band 3) of it. 50 Hz lies 2.6 octaves below the 300 Hz shelves and
    // 20 kHz close to Nyquist, where the 10 kHz shelves are flat again; their transitions leave
    // less than 0.1 dB there. The band 2 probe sits 1.25 octaves below the 10 kHz shelves, whose
    // pre and post transitions there nearly cancel (0.05 dB).
    const StageCase c = GetParam();
    auto cond = OwnedConditioner::prepared(rate, 1, 50.0f, true);
    ConditionerState& s = cond->state;
    const int length = static_cast<int>(rate * 7.0);
    const auto input = sum(sine(c.frequency, rate, length, c.amplitude), sine(probeHz, rate, length, probeAmplitude));
    Channels signal { input };
    std::vector<float> afterPre(input.size());
    int position = 0;
    inBlocks(signal, 480, [&](float** ch, int n, int count) {
        conditionerPreProcess(&s, ch, n, count, 50.0f);
        std::copy(ch[0], ch[0] + n, afterPre.begin() + position);
        conditionerPostProcess(&s, ch, n, count, noMultibandReduction);
        position += n;
    });
    ASSERT_NEAR(s.publishedDepthDb[c.band], c.depthDb, 0.02f);

    const auto start = static_cast<size_t>(length - 24000);
    const auto end = static_cast<size_t>(length);
    const double inputAmplitude = toneAmplitude(input, c.frequency, rate, start, end);
    EXPECT_NEAR(gainToDb(toneAmplitude(afterPre, c.frequency, rate, start, end) / inputAmplitude), c.preDb, 0.1);
    EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], c.frequency, rate, start, end) / inputAmplitude), c.netDb, 0.1);
    EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], probeHz, rate, start, end) / probeAmplitude), 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Bands, ConditionedTone,
                         ::testing::Values(StageCase { "LowBand", 50.0, 0.5, 0, 2.5f, -2.5, -0.8 },
                                           StageCase { "TopBand", 20000.0, 0.9, 3, 1.25f, -1.25, -0.15 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conditioner, AmountAboveHalfLowersTheModelledThresholdsAndKeepsTheScale)
{
    // DC at -50 dB band level in band 0: the modelled reduction is min(a / 100, 0.5) times the
    // gain computer's value with the thresholds lowered by 0.24 dB per step above 50.
    const float amplitude = std::pow(10.0f, (-50.0f + 6.0f) / 20.0f);
    for (float a : { 30.0f, 50.0f, 100.0f })
    {
        auto cond = OwnedConditioner::prepared(rate, 1, a, true);
        Channels dc { std::vector<float>(48000, amplitude) };
        runPre(cond->state, dc, a);
        const float shift = std::max((a - 50.0f) * 0.24f, 0.0f);
        const float expected = std::min(a / 100.0f, 0.5f) * dynamicsGainReduction(-50.0f, &modelBand0, shift);
        EXPECT_NEAR(cond->state.publishedReductionDb[0], expected, 1e-3) << a;
        EXPECT_NEAR(cond->state.levelDb[0], -50.0f, 1e-3) << a;
    }
}

TEST(Conditioner, AllDepthsZeroIsExactlyTransparent)
{
    // -40 dBFS noise keeps every band far below its target, so no depth is ever asked for.
    auto cond = OwnedConditioner::prepared(rate, 2, 50.0f, true);
    const Channels input { noise(48000, 4, 0.01f), noise(48000, 5, 0.01f) };
    Channels signal = input;
    runBoth(cond->state, signal, 50.0f);
    for (float d : cond->state.publishedDepthDb)
        ASSERT_EQ(d, 0.0f);
    EXPECT_EQ(cond->state.preGain, 1.0f);
    EXPECT_EQ(cond->state.postGain, 1.0f);
    EXPECT_EQ(signal, input);
}

TEST(Conditioner, DepthRisesAndFallsWithItsTimeConstants)
{
    // Band 0 moves towards its target as a one-pole of 1.1 s rising and 4 s falling. Amount 0
    // clears the target (no modelled reduction) while the tone keeps the gate open. 0.03 dB
    // covers the few milliseconds the envelopes and the amount ramp take to react.
    auto cond = OwnedConditioner::prepared(rate, 1, 50.0f, true);
    ConditionerState& s = cond->state;
    Channels rise { sine(50.0, rate, static_cast<int>(rate * 1.1), 0.5) };
    runPre(s, rise, 50.0f);
    EXPECT_NEAR(s.publishedDepthDb[0], 2.5 * (1.0 - std::exp(-1.0)), 0.03);

    Channels settle { sine(50.0, rate, static_cast<int>(rate * 5.0), 0.5) };
    runPre(s, settle, 50.0f);
    const double settled = s.publishedDepthDb[0];

    Channels fall { sine(50.0, rate, static_cast<int>(rate * 4.0), 0.5) };
    runPre(s, fall, 0.0f);
    for (float r : s.publishedReductionDb)
        EXPECT_EQ(r, 0.0f);
    EXPECT_NEAR(s.publishedDepthDb[0], settled * std::exp(-1.0), 0.03);
}

namespace
{

struct GateCase
{
    const char* name;
    double amplitudeDb;
    bool holds;
};

class Gate : public ::testing::TestWithParam<GateCase>
{
};

} // namespace

TEST_P(Gate, HoldsTheDepthsWhileTheInputIsBelowMinus52Decibels)
{
    // After a loud passage the input drops to a quiet 50 Hz tone whose modelled reductions are
    // far below every target. Above the gate the depths fall towards 0; below it they hold. The
    // wideband envelope (35 ms release) droops up to 2.5 dB between the tone's peaks, and settles
    // well within the first 0.5 s.
    const GateCase c = GetParam();
    auto cond = OwnedConditioner::prepared(rate, 1, 50.0f, true);
    ConditionerState& s = cond->state;
    Channels loud { sine(50.0, rate, static_cast<int>(rate * 3.0), 0.5) };
    runPre(s, loud, 50.0f);

    const double amplitude = std::pow(10.0, c.amplitudeDb / 20.0);
    Channels settle { sine(50.0, rate, 24000, amplitude) };
    runPre(s, settle, 50.0f);
    const float depth = s.publishedDepthDb[0];
    ASSERT_GT(depth, 1.0f);

    Channels more { sine(50.0, rate, 96000, amplitude, 2.0 * pi * 50.0 * 0.5) };
    runPre(s, more, 50.0f);
    if (c.holds)
    {
        EXPECT_EQ(s.gateOpen, 0);
        EXPECT_EQ(s.publishedDepthDb[0], depth);
    }
    else
    {
        EXPECT_EQ(s.gateOpen, 1);
        EXPECT_LT(s.publishedDepthDb[0], depth * 0.8f);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Gate,
                         ::testing::Values(GateCase { "Silence", -400.0, true }, GateCase { "Minus56", -56.0, true },
                                           GateCase { "Minus46", -46.0, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conditioner, MixFadesTheStageInOver50Milliseconds)
{
    // Two stages on the same input with the same held depth, one mixed in from the start and one
    // switched on: the switched one moves linearly from dry to the other's output over 2400
    // samples, because the shelves run whatever the mix.
    auto wet = OwnedConditioner::prepared(rate, 1, 50.0f, true);
    auto fading = OwnedConditioner::prepared(rate, 1, 50.0f, false);
    for (auto* s : { &wet->state, &fading->state })
    {
        s->depthDb[0] = 2.0f;
        conditionerUpdate(s);
    }
    // -60 dBFS keeps the gate shut, so the depth holds.
    const auto input = sine(50.0, rate, 4800, 0.001);
    Channels wetSignal { input };
    runPre(wet->state, wetSignal, 50.0f);

    fading->state.enabled = 1;
    Channels fadeSignal { input };
    runPre(fading->state, fadeSignal, 50.0f, 100);

    for (size_t i = 0; i < input.size(); ++i)
    {
        const float m = i + 1 < 2400 ? static_cast<float>(i + 1) / 2400.0f : 1.0f;
        ASSERT_NEAR(fadeSignal[0][i], input[i] + (wetSignal[0][i] - input[i]) * m, 1e-8) << i;
    }
    EXPECT_NE(wetSignal[0], input);
}

TEST(Conditioner, BlockSizeAndResetDoNotChangeThePreStage)
{
    // The post stage runs after the whole pre block, with the shelves the pre stage designed last,
    // so only the pre stage is independent of the block size.
    const Channels original { sum(sine(60.0, rate, 24000, 0.6), noise(24000, 8, 0.2f)), noise(24000, 9, 0.5f) };
    auto reference = OwnedConditioner::prepared(rate, 2, 50.0f, true);
    Channels expected = original;
    runPre(reference->state, expected, 50.0f, 1);
    ASSERT_GT(reference->state.publishedDepthDb[0], 0.0f);

    for (int blockSize : { 7, 64, 512 })
    {
        auto cond = OwnedConditioner::prepared(rate, 2, 50.0f, true);
        Channels signal = original;
        runPre(cond->state, signal, 50.0f, blockSize);
        EXPECT_EQ(signal, expected) << "block size " << blockSize;
    }

    conditionerReset(&reference->state);
    Channels again = original;
    runPre(reference->state, again, 50.0f, 64);
    EXPECT_EQ(again, expected);
}

TEST(Conditioner, PostStagePublishesEvenBeforePrepare)
{
    ConditionerState s {};
    s.depthDb[2] = 0.5f;
    s.widebandEnvelope = 0.1f;
    const float mb[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
    const auto input = noise(64, 1, 0.5f);
    Channels signal { input };
    inBlocks(signal, 64, [&](float** ch, int n, int count) { conditionerPostProcess(&s, ch, n, count, mb); });

    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(s.multibandReductionDb[b], mb[b]);
        EXPECT_EQ(s.publishedMultibandReductionDb[b], mb[b]);
    }
    EXPECT_EQ(s.publishedDepthDb[2], 0.5f);
    EXPECT_NEAR(s.widebandLevelDb, -20.0f, 1e-4);
    EXPECT_EQ(signal[0], input);

    inBlocks(signal, 64, [&](float** ch, int n, int count) { conditionerPreProcess(&s, ch, n, count, 50.0f); });
    EXPECT_EQ(signal[0], input);
}

TEST(Conditioner, RatesOfOneOrLessAndNaNBecomeOne)
{
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        auto cond = OwnedConditioner::prepared(bad, 1, 50.0f, true);
        EXPECT_EQ(cond->state.sampleRate, 1.0);
        Channels signal { noise(64, 2, 0.5f) };
        runBoth(cond->state, signal, 50.0f);
        EXPECT_TRUE(allFinite(signal[0]));
    }
}

namespace
{

struct ShelfCase
{
    const char* name;
    float designHz;
    float gainDb;
    double probeHz;
    double expectedDb;
};

class DynamicsShelf : public ::testing::TestWithParam<ShelfCase>
{
};

} // namespace

TEST_P(DynamicsShelf, MeasuredResponseMatchesTheDesign)
{
    const ShelfCase c = GetParam();
    float coefs[5];
    dynamicsShelf(coefs, rate, c.designHz, c.gainDb);
    const BiquadCoefficients b { coefs[0], coefs[1], coefs[2], coefs[3], coefs[4] };

    const int length = static_cast<int>(rate * 2.0);
    auto x = sine(c.probeHz, rate, length, 0.5);
    tavrin::dsp::BiquadState state;
    for (auto& v : x)
        v = tavrin::dsp::biquadStep(b, state, v);
    const double measured = gainToDb(toneAmplitude(x, c.probeHz, rate, static_cast<size_t>(length / 2),
                                                   static_cast<size_t>(length)) / 0.5);
    // A slope-1 shelf has half its gain in dB at the corner and all of it far below.
    EXPECT_NEAR(measured, c.expectedDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicsShelf,
    ::testing::Values(ShelfCase { "FullGainFarBelow", 300.0f, 6.0f, 20.0, 6.0 },
                      ShelfCase { "HalfGainAtTheCorner", 300.0f, 6.0f, 300.0, 3.0 },
                      ShelfCase { "FlatFarAbove", 300.0f, 6.0f, 10000.0, 0.0 },
                      ShelfCase { "CutsToo", 1800.0f, -4.0f, 1800.0, -2.0 },
                      ShelfCase { "CornerRaisedTo10Hz", 2.0f, 6.0f, 10.0, 3.0 },
                      ShelfCase { "CornerLimitedBelowNyquist", 30000.0f, 6.0f, 21600.0, 3.0 }),
    [](const auto& info) { return std::string(info.param.name); });
