/*
 * Feeds the calibration stage synthetic tones, steps, noise and silence, then checks both the
 * processed samples and the fields of CalibrationState. A test prepares its own state, which puts
 * the drive straight at its target; a later calibrationSet starts a ramp instead. The state
 * carries gains, levels and envelopes from one run to the next, so tests with several passes
 * depend on their order. Processing overwrites the buffers, so whatever is needed from the input
 * is copied or measured before the run.
 */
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

constexpr double rate = 48000.0;
constexpr int block = 512;
// 375 Hz has exactly four periods in a 512-sample block at 48 kHz, so every block's mean square
// is the tone's exact power and the level readings carry no ripple.
constexpr double toneHz = 375.0;

double amplitudeForRmsDb(double rmsDb)
{
    // A sine's RMS is its peak divided by the square root of 2, so the peak is that much higher:
    // -30 dB gives 1.4142 * 0.03162 = 0.0447.
    return std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
}

// Runs a mono signal through the stage in blocks, in place.
void run(CalibrationState& s, std::vector<float>& x, int blockSize = block)
{
    inBlocks(x, blockSize, [&](float** ch, int n, int count) { calibrationProcess(&s, ch, n, count); });
}

struct DriveCase
{
    // Becomes the suffix of the test name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char* name;
    // In percent. Values outside 0..100 are passed on as they are, so the stage's own clamp gets
    // tested.
    float compression;
    // Expected gain: 12 dB * (compression - 50) / 50 after the clamp, so 25 gives -6 dB.
    double driveDb;
};

class CalibrationDrive : public ::testing::TestWithParam<DriveCase>
{
};

struct CorrectionCase
{
    const char* name;
    // The suite runs at 50 % compression, where the drive is 0 dB, so this is also the driven
    // level.
    double inputRmsDb;
    // The distance to -18 dB less a dead band of 0.75 dB, limited to 2 dB either way. At -16 dB
    // that is 2 - 0.75 = 1.25 dB down; at -24 dB the remaining 5.25 dB are cut to 2.
    double correctionDb;
};

class CalibrationCorrection : public ::testing::TestWithParam<CorrectionCase>
{
};

} // namespace

TEST_P(CalibrationDrive, DrivesTheSignalByTheCompressionAmountAndTheInverseUndoesIt)
{
    const DriveCase c = GetParam();
    CalibrationState s;
    calibrationPrepare(&s, rate, c.compression, false);

    auto x = sine(toneHz, rate, block * 8, 0.25);
    const auto input = x;
    run(s, x);

    // The RMS covers the signal from its first sample, so a ramp after prepare would show up here.
    EXPECT_NEAR(rmsDb(x) - rmsDb(input), c.driveDb, 1e-4);
    EXPECT_NEAR(gainToDb(s.inverseGain.target), -c.driveDb, 1e-4);
    EXPECT_NEAR(static_cast<double>(s.drive.target) * s.inverseGain.target, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Amounts, CalibrationDrive,
                         ::testing::Values(DriveCase { "NoneIsMinus12dB", 0.0f, -12.0 },
                                           DriveCase { "QuarterIsMinus6dB", 25.0f, -6.0 },
                                           DriveCase { "HalfIsUnity", 50.0f, 0.0 },
                                           DriveCase { "FullIsPlus12dB", 100.0f, 12.0 },
                                           DriveCase { "BelowRangeClampsToMinus12dB", -20.0f, -12.0 },
                                           DriveCase { "AboveRangeClampsToPlus12dB", 150.0f, 12.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Calibration, HalfCompressionWithDynamicsOffIsBitTransparent)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, false);
    auto x = noise(block * 20, 7, 0.5f);
    const auto input = x;
    run(s, x, 300);

    // A gain merely close to 1 would alter low bits of the noise, so the bytes are compared
    // without a tolerance.
    EXPECT_EQ(0, std::memcmp(x.data(), input.data(), x.size() * sizeof(float)));
    EXPECT_EQ(s.inverseGain.current, 1.0f);
    EXPECT_EQ(s.inverseGain.target, 1.0f);
}

TEST(Calibration, DriveChangeRampsLinearlyOver25Milliseconds)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, false);
    calibrationSet(&s, 100.0f, false);

    const int rampSamples = 1200; // 0.025 s at 48 kHz
    auto x = step(rampSamples + 100, 0, 0.1f);
    run(s, x, 64);

    const double full = std::pow(10.0, 12.0 / 20.0);
    // The ramp is linear in gain, not in dB: halfway it stands at 2.49, where a ramp in dB would
    // be at 2.0. The index is 599 because the first sample already takes one step.
    EXPECT_NEAR(x[rampSamples / 2 - 1] / 0.1, 1.0 + (full - 1.0) * 0.5, 1e-4);
    // One step short of the end here and on the target at the next sample: together the two checks
    // fix the length at 1200.
    EXPECT_LT(x[rampSamples - 2] / 0.1, full);
    EXPECT_FLOAT_EQ(x[rampSamples - 1] / 0.1f, static_cast<float>(full));
    EXPECT_FLOAT_EQ(x.back() / 0.1f, static_cast<float>(full));
    // The chain advances the inverse; the stage only retargets it.
    EXPECT_EQ(s.inverseGain.stepsLeft, rampSamples);
}

TEST_P(CalibrationCorrection, PullsTheDrivenLevelTowardsMinus18dBBeyondTheDeadBand)
{
    const CorrectionCase c = GetParam();
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, true);
    // 144000 samples are 281 blocks and a rest of 128, one full period, so a short last block
    // still measures the exact power.
    auto x = sine(toneHz, rate, static_cast<int>(rate * 3.0), amplitudeForRmsDb(c.inputRmsDb));
    run(s, x);

    EXPECT_NEAR(gainToDb(s.autoGain.target), c.correctionDb, 1e-3);
    // The ramp ends 2.5 s after the first block; the last 90 periods (0.24 s) carry the whole
    // correction.
    EXPECT_NEAR(rmsDb(x, x.size() - 90 * 128), c.inputRmsDb + c.correctionDb, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Levels, CalibrationCorrection,
                         ::testing::Values(CorrectionCase { "SixDecibelsLowIsLimitedToPlus2dB", -24.0, 2.0 },
                                           CorrectionCase { "OneDecibelLowClosesTheQuarterBeyondTheBand", -19.0, 0.25 },
                                           CorrectionCase { "HalfADecibelLowIsInsideTheDeadBand", -18.5, 0.0 },
                                           CorrectionCase { "HalfADecibelHighIsInsideTheDeadBand", -17.5, 0.0 },
                                           CorrectionCase { "TwoDecibelsHighCorrectsMinus1Point25dB", -16.0, -1.25 },
                                           CorrectionCase { "EightDecibelsHighIsLimitedToMinus2dB", -10.0, -2.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Calibration, CorrectionMeasuresTheDrivenSignal)
{
    // -30 dB RMS driven by +12 dB is -18 dB: no correction.
    CalibrationState s;
    calibrationPrepare(&s, rate, 100.0f, true);
    auto x = sine(toneHz, rate, block * 10, amplitudeForRmsDb(-30.0));
    run(s, x);
    // A level measured before the drive would read 12 dB low and ask for +2 dB here.
    EXPECT_EQ(s.autoGain.target, 1.0f);
}

TEST(Calibration, CorrectionStaysAtUnityWhileDynamicsIsOffAndGlidesBackWhenSwitchedOff)
{
    // One state passes through off, on and off again, each phase starting from the gain the
    // previous one left.
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, false);
    auto quiet = sine(toneHz, rate, static_cast<int>(rate), amplitudeForRmsDb(-24.0));
    run(s, quiet);
    EXPECT_EQ(s.autoGain.target, 1.0f);
    EXPECT_EQ(s.autoGain.current, 1.0f);

    calibrationSet(&s, 50.0f, true);
    auto more = sine(toneHz, rate, static_cast<int>(rate * 3.0), amplitudeForRmsDb(-24.0));
    run(s, more);
    EXPECT_NEAR(gainToDb(s.autoGain.current), 2.0, 1e-3);

    calibrationSet(&s, 50.0f, false);
    auto after = sine(toneHz, rate, static_cast<int>(rate * 3.0), amplitudeForRmsDb(-24.0));
    run(s, after);
    // Exact equality needs a ramp that lands on its target; a one-pole glide would only come
    // close.
    EXPECT_EQ(s.autoGain.current, 1.0f);
    EXPECT_NEAR(rmsDb(after, after.size() - block), -24.0, 1e-3);
}

TEST(Calibration, FirstAudibleBlockSetsTheLevelDirectlyAndSilenceLeavesItAlone)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, true);

    std::vector<float> silence(block, 0.0f);
    run(s, silence);
    EXPECT_EQ(s.autoPower, 0.0);

    const double amplitude = amplitudeForRmsDb(-24.0);
    auto x = sine(toneHz, rate, block, amplitude);
    // Measured before the run overwrites x. The drive is 1 at 50 % compression, so this is also
    // the driven power, about 0.00398.
    double meanSquare = 0.0;
    for (float v : x)
        meanSquare += static_cast<double>(v) * v;
    meanSquare /= block;
    run(s, x);
    // Smoothing up from 0 would leave a smaller value than the block's own power.
    EXPECT_DOUBLE_EQ(s.autoPower, meanSquare);
    const float target = s.autoGain.target;

    // Below 1e-11 (-110 dB) a block moves neither the level nor the correction.
    auto faint = sine(toneHz, rate, block, 1e-6);
    // A peak of 1e-6 has a mean square of 5e-13, below the limit.
    run(s, faint);
    EXPECT_DOUBLE_EQ(s.autoPower, meanSquare);
    EXPECT_EQ(s.autoGain.target, target);
}

TEST(Calibration, ReadingsStartEmptyAndFollowInputOutputAndPeak)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 100.0f, false);
    EXPECT_EQ(s.inputLevelDb, -120.0f);
    EXPECT_EQ(s.calibratedLevelDb, -120.0f);
    EXPECT_EQ(s.calibratedPeakDb, -100.0f);

    // 0.1 peak: -23.01 dB RMS in, +12 dB out; the peak sits on a sample (sin at a quarter
    // period), so the peak reading settles on 20 log10(0.1 * 10^0.6) = -8 dB.
    auto x = sine(toneHz, rate, static_cast<int>(rate * 3.0), 0.1);
    run(s, x);
    const double inRms = 20.0 * std::log10(0.1 / std::sqrt(2.0));
    // The input reading is taken ahead of the drive and the calibrated one after it, hence the 12
    // dB between them.
    EXPECT_NEAR(s.inputLevelDb, inRms, 1e-3);
    EXPECT_NEAR(s.calibratedLevelDb, inRms + 12.0, 1e-3);
    EXPECT_NEAR(s.calibratedPeakDb, -8.0, 1e-3);
}

TEST(Calibration, PeakReadingRisesIn12MillisecondsAndFallsIn160)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 50.0f, false);

    // One time constant of a one-pole covers 1 - 1/e of the distance, whatever the block split.
    auto rise = step(576, 0, 0.5f); // 12 ms
    run(s, rise, 64);
    EXPECT_NEAR(s.peakEnvelope, 0.5 * (1.0 - std::exp(-1.0)), 1e-4);

    // One second is about 83 rise time constants, so the fall below starts from practically the
    // full 0.5.
    auto hold = step(static_cast<int>(rate), 0, 0.5f);
    run(s, hold, 64);
    EXPECT_NEAR(s.peakEnvelope, 0.5, 1e-5);

    std::vector<float> silence(7680, 0.0f); // 160 ms
    run(s, silence, 64);
    EXPECT_NEAR(s.peakEnvelope, 0.5 * std::exp(-1.0), 1e-4);

    std::vector<float> longSilence(static_cast<size_t>(rate * 60.0), 0.0f);
    // After 375 fall time constants the envelope is far below the floor, so the peak reading must
    // stop at -180 dB.
    run(s, longSilence, 4096);
    EXPECT_EQ(s.calibratedPeakDb, -180.0f);
    EXPECT_TRUE(std::isfinite(s.inputLevelDb));
    EXPECT_EQ(s.calibratedLevelDb, -120.0f);
}

TEST(Calibration, EmptyBlocksChangeNothing)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 80.0f, true);
    // Starts a 1200-sample ramp that the 512-sample run leaves unfinished, so an empty call that
    // advanced it would fail the comparison.
    calibrationSet(&s, 20.0f, true);
    auto x = sine(toneHz, rate, block, 0.3);
    run(s, x);

    CalibrationState before;
    // Copies padding bytes too, which a plain assignment need not do and the memcmp below would
    // notice.
    std::memcpy(&before, &s, sizeof(s));
    float sample = 0.5f;
    float* ch[1] = { &sample };
    calibrationProcess(&s, ch, 0, 1);
    calibrationProcess(&s, ch, -3, 1);
    calibrationProcess(&s, ch, 1, 0);
    calibrationProcess(&s, ch, 1, -1);
    EXPECT_EQ(0, std::memcmp(&before, &s, sizeof(s)));
    EXPECT_EQ(sample, 0.5f);
}

TEST(Calibration, DrivesEveryChannelAndAveragesPowerOverAllOfThem)
{
    CalibrationState s;
    calibrationPrepare(&s, rate, 75.0f, false); // +6 dB
    auto left = sine(toneHz, rate, block * 600, 0.2); // 6.4 s: the 0.3 s reading has settled
    std::vector<float> right(left.size(), 0.0f);
    const auto input = left;
    for (size_t start = 0; start < left.size(); start += block)
    {
        // The run helper takes one channel, so stereo blocks are cut here. The length is a
        // multiple of the block, so none reaches past the end.
        float* ch[2] = { left.data() + start, right.data() + start };
        calibrationProcess(&s, ch, block, 2);
    }
    EXPECT_NEAR(rmsDb(left) - rmsDb(input), 6.0, 1e-4);
    // A silent second channel halves the mean square: 3 dB below the mono reading.
    EXPECT_NEAR(s.inputLevelDb, rmsDb(input) - 10.0 * std::log10(2.0), 1e-3);
}

TEST(Calibration, ProcessingNeitherAllocatesLocksNorWaits)
{
    if (! tavrin::test::RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in this build";
    CalibrationState s;
    calibrationPrepare(&s, rate, 30.0f, true);
    auto left = noise(4096, 3, 0.2f);
    auto right = noise(4096, 4, 0.2f);
    float* ch[2] = { left.data(), right.data() };

    tavrin::test::RealtimeViolations violations;
    {
        // Lives only in this inner scope: the buffers are allocated before it, and the assertion,
        // which may build strings, runs after it.
        tavrin::test::RealtimeTrap trap;
        for (int n : { 1, 64, 512, 4096 })
        {
            // The sizes double as settings: 1 gives 1 % with dynamics off, while 64, 512 and 4096
            // give 64, 12 and 96 % with it on.
            calibrationSet(&s, static_cast<float>(n % 100), n % 2 == 0);
            calibrationProcess(&s, ch, n, 2);
        }
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}
