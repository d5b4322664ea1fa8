/*
 * Checks the level stabiliser, which compares the power before and after up to two processing
 * steps and applies a slow gain of at most 2 dB either way to give back the level they changed. A
 * block runs in a fixed order: rmsBalanceBeginBlock sets the length and clears the captured flags,
 * rmsBalanceCapture fills the power rows of a slot, and rmsBalanceProcess turns them into a gain
 * and multiplies the channels. The rows belong to the caller and the state only points into them.
 * Several tests first let runSteady settle a correction near 1 dB and then change one condition.
 */
#include "dsp_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

constexpr double rate = 48000.0;
constexpr int maxBlock = 256;

// The stabiliser with its four caller-owned rows, prepared.
struct Balance
{
    std::array<std::vector<float>, 4> rows;
    RmsBalanceState s {};

    explicit Balance(double sampleRate = rate, int blockLimit = maxBlock, bool enabled = true)
    {
        // Filled with -1 so that a test can tell rows cleared by prepare from rows it never
        // touched. A limit of 0 still gets one element, the smallest length the state works with.
        for (auto& r : rows)
            r.assign(static_cast<size_t>(std::max(blockLimit, 1)), -1.0f);
        rmsBalancePrepare(&s, sampleRate, blockLimit, enabled, rows[0].data(), rows[1].data(), rows[2].data(),
                          rows[3].data());
    }
    // The state points into the rows of its own object, so a copy would read and write the rows of
    // the original.
    Balance(const Balance&) = delete;
    Balance& operator=(const Balance&) = delete;
};

// Runs `seconds` of blocks in which each slot whose gain is given sees `reference` scaled by that
// gain (in dB) as its processed signal, then corrects a constant 0.25 signal. Returns the gain
// applied to the last sample, in dB.
double runSteady(Balance& b, double seconds, const double* slotGainDb, int slots, float referenceAmplitude = 0.5f)
{
    // Seconds are converted with the file's rate and cut into its maxBlock, so b has to be
    // prepared with those two. The loop runs whole blocks: 12 s are 576000 samples, exactly 2250
    // blocks, while 3 s round up to 563.
    const int total = static_cast<int>(std::lround(seconds * rate));
    // The same noise block is repeated each time, so its mean power is steady and the followers
    // can settle.
    auto reference = noise(maxBlock, 11, referenceAmplitude);
    std::vector<float> processed(maxBlock);
    std::vector<float> out(maxBlock);
    float* ref[1] = { reference.data() };
    float* proc[1] = { processed.data() };
    float* ch[1] = { out.data() };

    for (int done = 0; done < total; done += maxBlock)
    {
        rmsBalanceBeginBlock(&b.s, maxBlock);
        for (int slot = 0; slot < slots; ++slot)
        {
            if (std::isnan(slotGainDb[slot]))
                continue;
            // An amplitude gain, which the capture squares into power: -1 dB gives 0.891, a power
            // of 0.794, and 10 * log10(1 / 0.794) is the 1 dB to restore.
            const float g = static_cast<float>(std::pow(10.0, slotGainDb[slot] / 20.0));
            for (int i = 0; i < maxBlock; ++i)
                processed[static_cast<size_t>(i)] = reference[static_cast<size_t>(i)] * g;
            rmsBalanceCapture(&b.s, slot, ref, proc, 1, maxBlock);
        }
        // Processing is in place, so the constant has to be written anew or the gains of
        // successive blocks would pile up.
        std::fill(out.begin(), out.end(), 0.25f);
        rmsBalanceProcess(&b.s, ch, 1, maxBlock);
    }
    return gainToDb(out.back() / 0.25);
}

// Marks a slot that gets no capture. NaN compares unequal even to itself, which is why runSteady
// tests for it with std::isnan.
constexpr double notCaptured = std::numeric_limits<double>::quiet_NaN();

struct SteadyCase
{
    const char* name;
    double slot0Db;
    double slot1Db;
    // The negated sum of the slot gains, limited to +-2: for -0.5 and -0.75 dB it is 1.25.
    double correctionDb;
};

class RmsBalanceSteady : public ::testing::TestWithParam<SteadyCase>
{
};

struct RateCase
{
    const char* name;
    double given;
    double used;
};

class RmsBalanceRate : public ::testing::TestWithParam<RateCase>
{
};

} // namespace

TEST_P(RmsBalanceSteady, RestoresTheLevelTheCapturedStepsChangedWithinTwoDecibels)
{
    const SteadyCase c = GetParam();
    Balance b;
    const double gains[2] = { c.slot0Db, c.slot1Db };
    // 12 s: many times the 1 s level and 0.5 s correction time constants.
    EXPECT_NEAR(runSteady(b, 12.0, gains, 2), c.correctionDb, 2e-3);
    // With the switch fully on, the gain measured on the output and the correction kept in the
    // state must reach the same value.
    EXPECT_NEAR(b.s.correctionDb, c.correctionDb, 2e-3);
}

// Losses of 1.5 and 1.0 dB each lie within the limit but add up to 2.5, so the case of both steps
// together shows that the limit applies to the combined ratio and not to each slot.
INSTANTIATE_TEST_SUITE_P(
    Losses, RmsBalanceSteady,
    ::testing::Values(SteadyCase { "OneDecibelLossGivesOneDecibel", -1.0, notCaptured, 1.0 },
                      SteadyCase { "OneDecibelGainGivesMinusOne", notCaptured, 1.0, -1.0 },
                      SteadyCase { "TwoStepsMultiplyTheirRatios", -0.5, -0.75, 1.25 },
                      SteadyCase { "OppositeStepsCancel", -1.5, 1.5, 0.0 },
                      SteadyCase { "SteadySixDecibelLossIsLimitedToTwo", -6.0, notCaptured, 2.0 },
                      SteadyCase { "CompressorAndDynamicsTogetherAreLimitedToTwo", -1.5, -1.0, 2.0 },
                      SteadyCase { "SixDecibelGainIsLimitedToMinusTwo", 3.0, 3.0, -2.0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RmsBalance, TransparentStepsLeaveTheSignalBitExact)
{
    Balance b;
    auto signal = noise(maxBlock, 5, 0.8f);
    // The same pointers serve as reference and processed signal, so both followers of a slot take
    // identical steps, the ratio is exactly 1 and its logarithm exactly 0.
    float* ref[2] = { signal.data(), signal.data() };
    for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
    {
        auto x = noise(maxBlock, static_cast<uint32_t>(100 + blockIndex), 0.9f);
        const auto input = x;
        float* ch[1] = { x.data() };
        rmsBalanceBeginBlock(&b.s, maxBlock);
        rmsBalanceCapture(&b.s, 0, ref, ref, 2, maxBlock);
        // Slot 1 averages one channel and slot 0 two; equal powers must cancel whatever the
        // channel count.
        rmsBalanceCapture(&b.s, 1, ref, ref, 1, maxBlock);
        rmsBalanceProcess(&b.s, ch, 1, maxBlock);
        ASSERT_EQ(0, std::memcmp(x.data(), input.data(), sizeof(float) * maxBlock)) << "block " << blockIndex;
    }
    EXPECT_EQ(b.s.correctionDb, 0.0f);
}

TEST(RmsBalance, CorrectionHoldsBelowMinus60dBOfActivity)
{
    Balance b;
    const double loss[1] = { -1.0 };
    runSteady(b, 12.0, loss, 1);
    const float held = b.s.correctionDb;
    ASSERT_NEAR(held, 1.0, 2e-3);

    // A quiet passage (power about 3e-9) with a very different ratio: the levels follow it, the
    // correction does not.
    const double bigLoss[1] = { -6.0 };
    runSteady(b, 3.0, bigLoss, 1, 1e-4f);
    // Activity is a power, so 1e-6 corresponds to the -60 dB of the test name.
    EXPECT_LT(b.s.activity, 1e-6f);
    EXPECT_EQ(b.s.correctionDb, held);

    // Back to a normal level, the correction moves again.
    runSteady(b, 3.0, bigLoss, 1);
    // A 6 dB loss is beyond the limit, so the correction heads for 2 dB, and 1.9 shows that it
    // left the held 1 dB.
    EXPECT_GT(b.s.correctionDb, 1.9f);
}

TEST(RmsBalance, SwitchedOffTheGainReturnsToUnityWithA75MillisecondFollower)
{
    Balance b;
    const double loss[1] = { -1.0 };
    runSteady(b, 12.0, loss, 1);

    // Only the target changes; enabledAmount follows it sample by sample, so the gain fades
    // instead of jumping.
    b.s.enabledTarget = 0.0f;
    // 75 ms is 3600 samples; after 14 blocks (3584 samples) the follower is at exp(-3584 / 3600),
    // and the applied gain in dB is the correction scaled by it.
    const double remaining = std::exp(-3584.0 / 3600.0);
    // exp(-3584 / 3600) is 0.3695, so a correction near 1 dB leaves about 0.37 dB on the last
    // sample.
    const double applied = runSteady(b, 3584.0 / rate, loss, 1);
    EXPECT_NEAR(b.s.enabledAmount, remaining, 1e-4);
    EXPECT_NEAR(applied, b.s.correctionDb * remaining, 2e-3);

    // Two more seconds are about 27 of the 75 ms time constants, after which practically nothing
    // of the gain remains.
    EXPECT_NEAR(runSteady(b, 2.0, loss, 1), 0.0, 1e-6);
    EXPECT_NEAR(b.s.correctionDb, 1.0, 2e-3); // the correction itself keeps following
}

TEST(RmsBalance, PrepareSettlesTheSwitchAtItsSetting)
{
    Balance off(rate, maxBlock, false);
    EXPECT_EQ(off.s.enabledTarget, 0.0f);
    // The amount starts at its target, so a stabiliser prepared as off never fades out from unity,
    // and one prepared as on applies its correction from the first sample.
    EXPECT_EQ(off.s.enabledAmount, 0.0f);
    const double loss[1] = { -1.0 };
    EXPECT_EQ(runSteady(off, 3.0, loss, 1), 0.0);

    Balance on;
    EXPECT_EQ(on.s.enabledAmount, 1.0f);
}

TEST(RmsBalance, ProcessTakesChannelsBeforeSamplesAndCorrectsEveryChannel)
{
    Balance b;
    const double loss[1] = { -1.0 };
    runSteady(b, 12.0, loss, 1);
    const double expected = std::pow(10.0, b.s.correctionDb / 20.0);

    // Three channels of 64 samples: with the counts swapped, 64 channels would be read.
    const int n = 64;
    std::array<std::vector<float>, 3> x;
    for (auto& c : x)
        c.assign(n, 0.5f);
    float* ch[3] = { x[0].data(), x[1].data(), x[2].data() };
    auto reference = noise(n, 9, 0.5f);
    float* ref[1] = { reference.data() };
    rmsBalanceBeginBlock(&b.s, n);
    // Equal reference and processed signals pull the correction slightly towards 0 dB, but 64
    // samples are only 1.3 ms against time constants of 0.5 s and 1 s, so the gain stays within
    // the tolerance.
    rmsBalanceCapture(&b.s, 0, ref, ref, 1, n);
    rmsBalanceProcess(&b.s, ch, 3, n);
    for (const auto& c : x)
        for (float v : c)
            ASSERT_NEAR(v / 0.5, expected, 1e-4);
}

TEST(RmsBalance, CaptureStoresTheMeanPowerOverChannelsAndZeroesTheRestOfTheBlock)
{
    Balance b;
    const int n = 40;
    std::vector<float> a(n, 0.5f), z(n, 0.0f), p(n, 0.25f);
    float* reference[2] = { a.data(), z.data() };
    float* processed[2] = { p.data(), p.data() };

    // The block is announced with 100 samples but only 40 are captured, which leaves 60 entries
    // that have to read as silence.
    rmsBalanceBeginBlock(&b.s, 100);
    rmsBalanceCapture(&b.s, 1, reference, processed, 2, n);
    EXPECT_TRUE(b.s.captures[1].captured);
    EXPECT_FALSE(b.s.captures[0].captured);
    const float* refRow = b.s.captures[1].referencePower.first;
    const float* procRow = b.s.captures[1].processedPower.first;
    for (int i = 0; i < n; ++i)
    {
        EXPECT_FLOAT_EQ(refRow[i], 0.125f);  // (0.5^2 + 0) / 2
        EXPECT_FLOAT_EQ(procRow[i], 0.0625f); // (0.25^2 + 0.25^2) / 2
    }
    for (int i = n; i < 100; ++i)
    {
        EXPECT_EQ(refRow[i], 0.0f);
        EXPECT_EQ(procRow[i], 0.0f);
    }

    // The next block starts uncaptured.
    rmsBalanceBeginBlock(&b.s, 100);
    EXPECT_FALSE(b.s.captures[1].captured);
}

TEST(RmsBalance, ProcessTouchesOnlyTheSamplesOfTheBlock)
{
    Balance b;
    const double loss[1] = { -1.0 };
    runSteady(b, 12.0, loss, 1);

    std::vector<float> x(2 * maxBlock, 0.5f);
    float* ch[1] = { x.data() };
    rmsBalanceBeginBlock(&b.s, 100);
    // Nothing is captured in this block, so the gain comes from the correction settled earlier.
    // The call asks for 200 samples, and the announced 100 are the limit.
    rmsBalanceProcess(&b.s, ch, 1, 200);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(x[static_cast<size_t>(i)], 0.5f) << i;
    for (int i = 100; i < 200; ++i)
        ASSERT_EQ(x[static_cast<size_t>(i)], 0.5f) << i;

    // A block announced longer than the rows is cut to maxBlock.
    std::fill(x.begin(), x.end(), 0.5f);
    rmsBalanceBeginBlock(&b.s, maxBlock + 50);
    EXPECT_EQ(b.s.blockLength, maxBlock);
    // The buffer holds 512 samples and all are requested, so index 256 is the first that must stay
    // untouched.
    rmsBalanceProcess(&b.s, ch, 1, 2 * maxBlock);
    EXPECT_NE(x[maxBlock - 1], 0.5f);
    EXPECT_EQ(x[maxBlock], 0.5f);
}

TEST(RmsBalance, IgnoresUnknownSlotsEmptyChannelSetsAndEmptyBlocks)
{
    Balance b;
    std::vector<float> x(maxBlock, 0.5f);
    float* ch[1] = { x.data() };
    const std::vector<float> rowsBefore = b.rows[0];

    rmsBalanceBeginBlock(&b.s, maxBlock);
    // Valid slots are 0 and 1. A rejected call, here for the slot or for zero channels, must not
    // set a captured flag.
    rmsBalanceCapture(&b.s, 2, ch, ch, 1, maxBlock);
    rmsBalanceCapture(&b.s, -1, ch, ch, 1, maxBlock);
    rmsBalanceCapture(&b.s, 0, ch, ch, 0, maxBlock);
    EXPECT_FALSE(b.s.captures[0].captured);
    EXPECT_FALSE(b.s.captures[1].captured);

    // A negative length counts as 0, and in a block of no samples even a well-formed capture
    // leaves its slot unmarked.
    rmsBalanceBeginBlock(&b.s, -5);
    EXPECT_EQ(b.s.blockLength, 0);
    rmsBalanceCapture(&b.s, 0, ch, ch, 1, maxBlock);
    EXPECT_FALSE(b.s.captures[0].captured);
    rmsBalanceProcess(&b.s, ch, 1, maxBlock);
    rmsBalanceProcess(&b.s, ch, 0, 0);
    for (float v : x)
        ASSERT_EQ(v, 0.5f);
}

TEST(RmsBalance, PrepareAndResetClearTheRowsAndLevels)
{
    Balance b;
    // The constructor filled the rows with -1, so the zeros here come from prepare.
    for (const auto& row : b.rows)
        for (float v : row)
            ASSERT_EQ(v, 0.0f);

    const double loss[2] = { -1.0, -0.5 };
    runSteady(b, 2.0, loss, 2);
    ASSERT_NE(b.s.correctionDb, 0.0f);
    // Changing the target first shows that reset makes the amount jump to the current target, 0
    // here, and does not restore the setting given to prepare.
    b.s.enabledTarget = 0.0f;
    rmsBalanceReset(&b.s);
    EXPECT_EQ(b.s.correctionDb, 0.0f);
    EXPECT_EQ(b.s.activity, 0.0f);
    EXPECT_EQ(b.s.enabledAmount, 0.0f);
    // With a length of 0, processing does nothing until the next block is announced.
    EXPECT_EQ(b.s.blockLength, 0);
    for (const auto& capture : b.s.captures)
    {
        EXPECT_EQ(capture.referenceLevel, 0.0f);
        EXPECT_EQ(capture.processedLevel, 0.0f);
        EXPECT_FALSE(capture.captured);
    }
    for (const auto& row : b.rows)
        for (float v : row)
            ASSERT_EQ(v, 0.0f);
}

TEST(RmsBalance, RowsSpanExactlyMaxBlockSamples)
{
    Balance b(rate, 0);
    EXPECT_EQ(b.s.maxBlock, 1);
    for (const auto& capture : b.s.captures)
    {
        // Each row is a half-open range, first to last, so a limit of 0 raised to 1 gives a
        // distance of one; capacityEnd equals last because there is no spare room.
        EXPECT_EQ(capture.referencePower.last - capture.referencePower.first, 1);
        EXPECT_EQ(capture.referencePower.capacityEnd, capture.referencePower.last);
        EXPECT_EQ(capture.processedPower.last - capture.processedPower.first, 1);
    }
    // Pins the order of the four row arguments: reference then processed for slot 0, then the same
    // for slot 1. Swapping a pair would turn a loss into a gain.
    EXPECT_EQ(b.s.captures[0].referencePower.first, b.rows[0].data());
    EXPECT_EQ(b.s.captures[0].processedPower.first, b.rows[1].data());
    EXPECT_EQ(b.s.captures[1].referencePower.first, b.rows[2].data());
    EXPECT_EQ(b.s.captures[1].processedPower.first, b.rows[3].data());
}

TEST_P(RmsBalanceRate, UsesAValidRateForItsTimeConstants)
{
    const RateCase c = GetParam();
    Balance b(c.given);
    EXPECT_EQ(b.s.sampleRate, c.used);
    // The followers' time constants are counted in samples of the rate in use.
    EXPECT_FLOAT_EQ(b.s.activityCoef, static_cast<float>(std::exp(-1.0 / (0.05 * c.used))));
    EXPECT_FLOAT_EQ(b.s.enableCoef, static_cast<float>(std::exp(-1.0 / (0.075 * c.used))));
}

// NaN and infinity have no nearest valid rate and become 48 kHz, while finite rates outside the
// range move to the closer bound.
INSTANTIATE_TEST_SUITE_P(Rates, RmsBalanceRate,
                         ::testing::Values(RateCase { "NotANumberFallsBackTo48k", std::nan(""), 48000.0 },
                                           RateCase { "InfinityFallsBackTo48k", HUGE_VAL, 48000.0 },
                                           RateCase { "TooLowIsRaisedTo8k", 100.0, 8000.0 },
                                           RateCase { "TooHighIsLoweredTo3072k", 1e7, 3072000.0 },
                                           RateCase { "ValidIsKept", 44100.0, 44100.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RmsBalance, BlockProcessingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in this build";
    Balance b;
    auto left = noise(maxBlock, 1, 0.5f);
    auto right = noise(maxBlock, 2, 0.4f);
    float* ch[2] = { left.data(), right.data() };
    tavrin::test::RealtimeViolations violations;
    {
        // Only the calls made for each block run under the trap; building the object and the noise
        // allocates, so it is finished before.
        tavrin::test::RealtimeTrap trap;
        for (int n : { 1, 17, maxBlock })
        {
            rmsBalanceBeginBlock(&b.s, n);
            rmsBalanceCapture(&b.s, 0, ch, ch, 2, n);
            rmsBalanceCapture(&b.s, 1, ch, ch, 2, n);
            rmsBalanceProcess(&b.s, ch, 2, n);
        }
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
