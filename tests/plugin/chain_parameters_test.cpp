/*
 * Checks how parameter values and the quality mode turn into the chain's internal settings. Table
 * rows give parameter values and the make-up gain, control intervals or stage targets that must
 * result. The compensation tests ask the chain for its gain directly, then let a short run of
 * audio show that the ramp arrives there. The interval tests drive the static helper on separately
 * prepared states first, then repeat the switch through prepare and updateParameters on a whole
 * chain. The push tests change one parameter after prepare and read the stage fields without
 * processing audio, so they look at ramp targets, not at current values.
 */
#include "case_names.h"
#include "chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Rows of the parameterised tests print as their name.
using tavrin::test::operator<<;

namespace
{

using tavrin::test::ChainTest;
using tavrin::test::Stereo;
using tavrin::test::stereoNoise;

// Plain values pass the host's normalised form, so they may sit a rounding step off the grid.
bool near(float value, float expected)
{
    // The tolerance is relative above 1 and absolute below it: an expected -50 allows 5e-4, an
    // expected 0.3 allows 1e-5. Without the floor of 1, an expected 0 would demand an exact match.
    return std::fabs(value - expected) <= 1e-5f * std::max(1.0f, std::fabs(expected));
}

} // namespace

// One row of the make-up table: the switches and values to set, and the gain they must give.
struct CompensationCase
{
    // Becomes the test's name suffix, so it has to be unique within the table and made of letters
    // and digits.
    const char* name;
    std::vector<std::pair<const char*, float>> settings; // applied after every module is switched off
    // In percent, and set after the settings list, so a "mix" entry in that list would be
    // overwritten.
    float mix;
    // Passed on to compensationGain. It matters for the adaptive module, which adds nothing to the
    // engagement when this is true and counts in full when it is false.
    bool atPrepare;
    double expectedDb; // make-up from the table, scaled by the engagement
    // Selects an exact comparison with a gain of 1 in place of the dB tolerance; expectedDb is
    // then not read.
    bool exactlyOne;
};

// Joins the model fixture with the table row. GoogleTest builds a new fixture for each row, so
// settings from one row can't leak into the next.
class ChainCompensation : public ChainTest, public ::testing::WithParamInterface<CompensationCase>
{
};

TEST_P(ChainCompensation, FollowsTheMixTableScaledByHowStronglyTheModulesAreEngaged)
{
    const CompensationCase& c = GetParam();
    // Has to come before the row's settings, as it would otherwise turn the row's own modules off
    // again.
    switchEverythingOff();
    for (const auto& [id, value] : c.settings)
        set(id, value);
    set("mix", c.mix);

    // This chain is never prepared: the gain has to follow from the model's parameters and the
    // flag alone.
    ChainEngine chain(model);
    const float gain = chain.compensationGain(c.atPrepare);
    if (c.exactlyOne)
        EXPECT_EQ(gain, 1.0f);
    else
        // A float power of a float exponent: a few units in the last place, far below 1e-5 dB.
        EXPECT_NEAR(20.0 * std::log10(gain), c.expectedDb, 1e-5);
}

// Make-up at full engagement: +0.168611 dB at 25 %, +0.216067 dB at 50 %, +0.138383 dB at 75 %,
// -0.057969 dB at 100 %, linear in between.
const std::vector<std::pair<const char*, float>> dynamicsOnly { { "dynamicsEnabled", 1.0f }, { "compression", 50.0f } };

// The expected value is the table entry for the mix times the engagement. Mix 37.5 lies halfway
// between 25 and 50, so (0.168611 + 0.216067) / 2 = 0.192339 dB. Compression reaches full
// engagement at 50: 25 gives 0.5, while 90 still gives 1. The tone controls count by size, so air
// at -40 gives 0.4, but a body boost is first scaled by 0.36. The rows without preEnabled or
// polishEnabled show that the switches below them count for nothing on their own.
INSTANTIATE_TEST_SUITE_P(
    Table, ChainCompensation,
    ::testing::Values(
        CompensationCase { "EveryModuleOff", {}, 50.0f, false, 0.0, true },
        CompensationCase { "EveryModuleOffAtPrepare", {}, 75.0f, true, 0.0, true },
        CompensationCase { "MixZeroWithEverythingOn",
                           { { "preEnabled", 1.0f }, { "preColourEnabled", 1.0f }, { "dynamicsEnabled", 1.0f },
                             { "toneEnabled", 1.0f }, { "polishEnabled", 1.0f }, { "smartEnabled", 1.0f } },
                           0.0f, false, 0.0, true },
        CompensationCase { "DynamicsAtHalfMix", dynamicsOnly, 50.0f, false, 0.216067, false },
        CompensationCase { "DynamicsBetweenTableEntries", dynamicsOnly, 37.5f, false, 0.192339, false },
        CompensationCase { "DynamicsAtFullMix", dynamicsOnly, 100.0f, false, -0.057969, false },
        CompensationCase { "DynamicsAtQuarterCompression",
                           { { "dynamicsEnabled", 1.0f }, { "compression", 25.0f } }, 25.0f, false, 0.5 * 0.168611,
                           false },
        CompensationCase { "CompressionAboveFiftyCountsOnce",
                           { { "dynamicsEnabled", 1.0f }, { "compression", 90.0f } }, 50.0f, false, 0.216067, false },
        CompensationCase { "PreColour", { { "preEnabled", 1.0f }, { "preColourEnabled", 1.0f } }, 75.0f, false,
                           0.138383, false },
        CompensationCase { "PreSwitchesWithoutPre", { { "preColourEnabled", 1.0f }, { "preCompressionEnabled", 1.0f } },
                           50.0f, false, 0.0, true },
        CompensationCase { "Tone", { { "toneEnabled", 1.0f } }, 50.0f, true, 0.216067, false },
        CompensationCase { "AdaptiveOnlyAtPrepare", { { "smartEnabled", 1.0f } }, 50.0f, true, 0.0, true },
        CompensationCase { "AdaptiveOnlyWhileRunning", { { "smartEnabled", 1.0f } }, 50.0f, false, 0.216067, false },
        CompensationCase { "PolishAirCut", { { "polishEnabled", 1.0f }, { "air", -40.0f } }, 50.0f, false,
                           0.4 * 0.216067, false },
        CompensationCase { "PolishBodyBoostCountsAt36Percent", { { "polishEnabled", 1.0f }, { "body", 100.0f } },
                           50.0f, false, 0.36 * 0.216067, false },
        CompensationCase { "PolishBodyCutCountsWhole", { { "polishEnabled", 1.0f }, { "body", -60.0f } }, 25.0f, true,
                           0.6 * 0.168611, false },
        CompensationCase { "ForwardAlone", { { "polishEnabled", 1.0f }, { "midBoostEnabled", 1.0f } }, 50.0f, false,
                           0.125 * 0.216067, false },
        CompensationCase { "ForwardWithoutPolish", { { "midBoostEnabled", 1.0f }, { "air", 100.0f } }, 50.0f, false,
                           0.0, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, WithOnlyTheAdaptiveModuleOnTheCompensationRampsOnceToItsSteadyValueAfterPrepare)
{
    // The parameters are set before prepare, so the starting gain is worked out from them and not
    // from the defaults.
    switchEverythingOff();
    set("smartEnabled", 1.0f);
    set("mix", 50.0f);
    auto chain = preparedChain(48000.0, 240, 0);
    // Prepare leaves the adaptive module out of the engagement, and with nothing else on the gain
    // starts at exactly 1 although the running value differs.
    EXPECT_EQ(chain->compensationRamp.current, 1.0f);

    // Five blocks of 240 samples, enough for the ramp to finish.
    Stereo x = stereoNoise(1200); // 0.025 s
    run(*chain, x, 240, 0);
    EXPECT_EQ(chain->compensationRamp.stepsLeft, 0);
    // Exact equality holds only if the ramp lands on its target instead of stopping a rounding
    // error away from it.
    EXPECT_EQ(chain->compensationRamp.current, chain->compensationGain(false));
    EXPECT_NEAR(20.0 * std::log10(chain->compensationRamp.current), 0.216067, 1e-5);
}

// The long intervals expected at one sample rate. The detector and peaking intervals have no
// column because they are the same at both rates.
struct IntervalCase
{
    const char* name;
    double sampleRate;
    int resonance, multibandCoefficient, conditionerAnalysis, conditionerShelf; // low-latency values
};

// Needs no processor or model, since setControlIntervals is static and works on the three states
// it is handed.
class ChainControlIntervals : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(ChainControlIntervals, TheLowLatencyModeLengthensThemAndLeavingItRestoresThemWithCappedCountdowns)
{
    const IntervalCase& c = GetParam();
    // The division is truncated, so a row needs a whole multiple of 48 kHz: 96000 gives 2, but
    // 44100 would give 0 and turn the scaled expectations into 0.
    const int f = static_cast<int>(c.sampleRate / 48000.0); // the rate factor
    auto resonance = std::make_unique<ResonanceState>();
    auto dynamics = std::make_unique<DynamicsChainState>();
    auto peaking = std::make_unique<PeakingState>();
    // The states must be prepared at the row's rate first: setControlIntervals is given no sample
    // rate, yet its results have to scale with it.
    resonancePrepare(resonance.get(), c.sampleRate, 2, true);
    dynamicsChainPrepare(dynamics.get(), c.sampleRate, 2, true);
    peakingPrepare(peaking.get(), c.sampleRate, 2, true);
    MultibandState& mb = dynamics->multiband;
    ConditionerState& cond = dynamics->conditioner;

    ChainEngine::setControlIntervals(resonance.get(), dynamics.get(), peaking.get(), true);
    EXPECT_EQ(resonance->updateInterval, c.resonance);
    EXPECT_EQ(mb.coefficientInterval, c.multibandCoefficient);
    EXPECT_EQ(mb.detectorInterval, 4);
    EXPECT_EQ(cond.analysisInterval, c.conditionerAnalysis);
    EXPECT_EQ(cond.shelfInterval, c.conditionerShelf);
    EXPECT_EQ(cond.detectorInterval, 8);
    EXPECT_EQ(peaking->updateInterval, 32);
    // The factors against the standard intervals: 4, 8, 8, 8 and 4.
    EXPECT_EQ(c.resonance, 4 * 16 * f);
    // Like the line above, this checks the table row against the formula, not the chain: at 96
    // kHz, 8 * 8 * 2 = 128.
    EXPECT_EQ(c.multibandCoefficient, 8 * 8 * f);

    // Countdowns running on the long intervals are cut to the short ones on the way back.
    resonance->updateCountdown = c.resonance;
    mb.coefficientCountdown = c.multibandCoefficient;
    mb.detectorCountdown = 4;
    cond.analysisCountdown = c.conditionerAnalysis;
    cond.shelfCountdown = c.conditionerShelf;
    cond.detectorCountdown = 8;
    peaking->updateCountdown = 32;
    // Each countdown must become the smaller of its old value and the new interval, so at 48 kHz
    // the resonance countdown goes from 64 to 16. Left uncapped, the next update would still wait
    // out the long interval.
    ChainEngine::setControlIntervals(resonance.get(), dynamics.get(), peaking.get(), false);
    EXPECT_EQ(resonance->updateInterval, 16 * f);
    EXPECT_EQ(resonance->updateCountdown, 16 * f);
    EXPECT_EQ(mb.coefficientInterval, 8 * f);
    EXPECT_EQ(mb.coefficientCountdown, 8 * f);
    EXPECT_EQ(mb.detectorInterval, 1);
    EXPECT_EQ(mb.detectorCountdown, 1);
    EXPECT_EQ(cond.analysisInterval, 32 * f);
    EXPECT_EQ(cond.analysisCountdown, 32 * f);
    EXPECT_EQ(cond.shelfInterval, 8 * f);
    EXPECT_EQ(cond.shelfCountdown, 8 * f);
    EXPECT_EQ(cond.detectorInterval, 1);
    EXPECT_EQ(cond.detectorCountdown, 1);
    EXPECT_EQ(peaking->updateInterval, 8);
    EXPECT_EQ(peaking->updateCountdown, 8);

    // Shorter countdowns are kept when the interval grows.
    resonance->updateCountdown = 3;
    // The countdown is limited, not refilled: the smaller of 3 and the long interval is 3, so the
    // update already due soon isn't put off.
    ChainEngine::setControlIntervals(resonance.get(), dynamics.get(), peaking.get(), true);
    EXPECT_EQ(resonance->updateCountdown, 3);
}

INSTANTIATE_TEST_SUITE_P(Rates, ChainControlIntervals,
                         ::testing::Values(IntervalCase { "At48k", 48000.0, 64, 64, 256, 64 },
                                           IntervalCase { "At96kTheRateFactorDoubles", 96000.0, 128, 128, 512, 128 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, PrepareAndTheParameterPushSwitchEveryStageBetweenTheLowLatencyAndTheNormalIntervals)
{
    // Quality mode 1 is the low-latency one and 0 the normal one. At 48 kHz the rate factor is 1,
    // so the intervals below appear unscaled.
    auto chain = preparedChain(48000.0, 256, 1);
    auto expectIntervals = [&](bool lowLatency) {
        EXPECT_EQ(chain->resonance.updateInterval, lowLatency ? 64 : 16);
        EXPECT_EQ(chain->dynamics.multiband.coefficientInterval, lowLatency ? 64 : 8);
        EXPECT_EQ(chain->dynamics.conditioner.analysisInterval, lowLatency ? 256 : 32);
        EXPECT_EQ(chain->peaking.updateInterval, lowLatency ? 32 : 8);
        EXPECT_EQ(chain->tone.shaper.updateInterval, lowLatency ? 64 : 8);
        EXPECT_EQ(chain->polish.state.updateInterval, lowLatency ? 64 : 8);
        EXPECT_EQ(chain->smart.lowLatency, lowLatency);
        // The two analog stages also change their delay length with the mode, down to none in low
        // latency.
        EXPECT_EQ(chain->preColour.delays[3].length, lowLatency ? 0 : 112);
        EXPECT_EQ(chain->preCompression.delays[3].length, lowLatency ? 0 : 112);
    };
    expectIntervals(true);
    // The mode has to switch on a parameter push alone, with no new prepare and no audio in
    // between.
    chain->updateParameters(0);
    expectIntervals(false);
    // Going back shows that the push works in both directions and that the first result wasn't
    // just left over from prepare.
    chain->updateParameters(1);
    expectIntervals(true);
}

// One parameter moved away from its default, then one push: the stage that parameter drives
// follows. Each row also catches a parameter read from the wrong cached slot.
struct PushCase
{
    const char* name;
    const char* paramID;
    float value;
    // Must be false on a chain prepared with the defaults and true after the push.
    std::function<bool(const ChainEngine&)> follows;
};

class ChainParameterPush : public ChainTest, public ::testing::WithParamInterface<PushCase>
{
};

TEST_P(ChainParameterPush, ReachesTheStageThatTheParameterDrives)
{
    const PushCase& c = GetParam();
    // The modules stay at their defaults here, because rows that switch something off need it to
    // be on beforehand.
    auto chain = preparedChain(48000.0, 256, 0);
    // Guards against an empty pass: if the check held already, a push that did nothing would go
    // unnoticed.
    ASSERT_FALSE(c.follows(*chain)) << "the default already satisfies the check";
    set(c.paramID, c.value);
    chain->updateParameters(0);
    EXPECT_TRUE(c.follows(*chain));
}

// Several rows expect a converted value: mix 30 becomes 0.3, output -6 dB becomes 10^(-6/20) =
// 0.5011872, compression 100 becomes a drive of 3.9810717, which is 12 dB, and body 50 becomes 50
// * 0.36 = 18.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ChainParameterPush,
    ::testing::Values(
        PushCase { "LowCut", "analogLowCutEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.lowCut.enable.target == 0.0f; } },
        PushCase { "PreSwitchesTheLowCutColourCompressionAndResonance", "preEnabled", 0.0f,
                   [](const ChainEngine& e) {
                       // One switch takes four stages with it, so the row fails if any of them
                       // misses preEnabled.
                       return e.lowCut.enable.target == 0.0f && e.resonance.enable.target == 0.0f
                              && e.preColour.enabled == 0 && e.preCompression.enabled == 0;
                   } },
        PushCase { "Forward", "midBoostEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.peaking.amount.target == 0.0f; } },
        PushCase { "PolishSwitchesForward", "polishEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.peaking.amount.target == 0.0f; } },
        PushCase { "Mix", "mix", 30.0f, [](const ChainEngine& e) { return near(e.mixRamp.target, 0.3f); } },
        PushCase { "Output", "output", -6.0f,
                   [](const ChainEngine& e) { return near(e.outputRamp.target, 0.5011872f); } },
        PushCase { "Dynamics", "dynamicsEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.dynamics.amount == 0.0f && ! e.calibration.dynamicsEnabled; } },
        PushCase { "PreCompression", "preCompressionEnabled", 0.0f,
                   [](const ChainEngine& e) {
                       // Resonance follows the compression switch as well as preEnabled, while
                       // colour has to stay on. Together with the PreColour row this shows that
                       // the two switches aren't swapped.
                       return e.preCompression.enabled == 0 && e.resonance.enable.target == 0.0f
                              && e.preColour.enabled == 1;
                   } },
        PushCase { "CompressionDrivesTheCalibration", "compression", 100.0f,
                   [](const ChainEngine& e) { return near(e.calibration.drive.target, 3.9810717f); } },
        PushCase { "Stabilizer", "stabilizerEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.rmsBalance.enabledTarget == 0.0f; } },
        PushCase { "Adaptive", "smartEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.smart.enable.target == 0.0f; } },
        PushCase { "ToneStability", "smartRangeV2", 6.5f,
                   [](const ChainEngine& e) { return near(e.smart.rangeDb, 6.5f); } },
        PushCase { "DeHarsh", "deEssMaxReduction", 7.0f,
                   [](const ChainEngine& e) { return near(e.smart.deEssMaxDb, 7.0f); } },
        PushCase { "TransientSoftening", "smoothTransientEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.smart.transientSoftening.target == 0.0f; } },
        PushCase { "Air", "air", 40.0f,
                   [](const ChainEngine& e) { return near(e.polish.state.setting[0].target, 40.0f); } },
        PushCase { "BodyBoostAt36Percent", "body", 50.0f,
                   [](const ChainEngine& e) { return near(e.polish.state.setting[4].target, 18.0f); } },
        PushCase { "ToneSwitch", "toneEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.tone.enableRamp.target == 0.0f; } },
        PushCase { "ToneCharacter", "toneMode", 3.0f,
                   [](const ChainEngine& e) { return e.tone.requestedKernel == 3; } },
        PushCase { "MasterTone", "masterTone", -50.0f,
                   [](const ChainEngine& e) { return near(e.tone.trim.trim.target, -50.0f); } },
        PushCase { "LegacyToneDefinitions", "legacyToneDefinitions", 1.0f,
                   [](const ChainEngine& e) { return e.tone.characterGainRamp.target == 1.0f; } },
        PushCase { "PreColour", "preColourEnabled", 0.0f,
                   [](const ChainEngine& e) { return e.preColour.enabled == 0 && e.preCompression.enabled == 1; } }),
    [](const auto& info) { return std::string(info.param.name); });
