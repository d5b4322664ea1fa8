#include "case_names.h"
#include "chain_fixture.h"

#include "ParameterTable.h"
#include "realtime_trap.h"
#include "threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

// Rows of the parameterised tests print as their name.
using tavrin::test::operator<<;

namespace
{

using tavrin::test::ChainTest;
using tavrin::test::RealtimeTrap;
using tavrin::test::Stereo;
using tavrin::test::stereoNoise;

// The framework's 4x oversampler (two half-band polyphase IIR stages, integer latency) delays by
// 6 samples; the tone kernels peak at sample 13 at 48 kHz (26 at 96 kHz); each analog processor
// aligns its output 112 samples late.
constexpr int polishLatency = 6;
constexpr int analogLatency = 2 * 112;

// out[t] == in[t - delay] * gain for every t, within a relative tolerance (0: exactly).
::testing::AssertionResult isDelayedCopy(const std::vector<float>& out, const std::vector<float>& in, int delay,
                                         double gain, double relativeTolerance)
{
    for (size_t t = 0; t < out.size(); ++t)
    {
        const double expected = t >= static_cast<size_t>(delay) ? in[t - static_cast<size_t>(delay)] * gain : 0.0;
        const double error = std::fabs(out[t] - expected);
        if (relativeTolerance == 0.0 ? out[t] != static_cast<float>(expected)
                                     : error > relativeTolerance * std::fabs(expected) + 1e-30)
            return ::testing::AssertionFailure() << "sample " << t << ": " << out[t] << " instead of " << expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

#if defined(__linux__)
using tavrin::test::threadCount;

// The tone block's own convolution runs no thread, so neither does the chain.
TEST_F(ChainTest, NeitherConstructingNorPreparingStartsAThread)
{
    const int before = threadCount();
    {
        ChainEngine chain(model);
        EXPECT_EQ(threadCount(), before);
        chain.prepare(48000.0, 256, 2, 0);
        EXPECT_EQ(threadCount(), before) << "preparing starts no thread";
    }
    EXPECT_EQ(threadCount(), before);
}
#endif

struct LatencyCase
{
    const char* name;
    double sampleRate;
    int qualityMode;
    int expectedReported;
    int expectedStage; // delay the stages themselves add in that mode
};

class ChainLatency : public ChainTest, public ::testing::WithParamInterface<LatencyCase>
{
};

TEST_P(ChainLatency, ReportsTheLargestStageLatencyOfAnyModeAndPadsTheProcessedSignalToIt)
{
    const LatencyCase& c = GetParam();
    switchEverythingOff();
    set("mix", 50.0f); // half dry, half processed: the two must arrive together
    auto chain = preparedChain(c.sampleRate, 512, c.qualityMode);
    EXPECT_EQ(chain->reportedLatency, c.expectedReported);
    EXPECT_EQ(chain->stageLatency(), c.expectedStage);

    // With every module off the chain is transparent, so an impulse comes out where the padding
    // puts it, at reportedLatency, whole: a dry copy out of line with the processed signal would
    // split it into two halves.
    const int at = 100;
    Stereo x { tavrin::test::impulse(4096, at), tavrin::test::impulse(4096, at, 0.5f) };
    run(*chain, x, 512, c.qualityMode);
    const auto peakAt = std::max_element(x.left.begin(), x.left.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peakAt - x.left.begin(), at + c.expectedReported);
    EXPECT_NEAR(*peakAt, 1.0f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    QualityModesAndRates, ChainLatency,
    ::testing::Values(LatencyCase { "Standard48k", 48000.0, 0, polishLatency + 13 + analogLatency, 13 + analogLatency },
                      LatencyCase { "LowLatency48k", 48000.0, 1, polishLatency + 13 + analogLatency, 13 },
                      LatencyCase { "HighQuality48k", 48000.0, 2, polishLatency + 13 + analogLatency,
                                    polishLatency + 13 + analogLatency },
                      LatencyCase { "Standard96k", 96000.0, 0, polishLatency + 26 + analogLatency, 26 + analogLatency },
                      LatencyCase { "HighQuality96k", 96000.0, 2, polishLatency + 26 + analogLatency,
                                    polishLatency + 26 + analogLatency }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, ReportsTwoHundredFortyThreeSamplesAtFortyEightKilohertz)
{
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_EQ(preparedChain(48000.0, 128, mode)->reportedLatency, 243) << mode;
}

struct DryCase
{
    const char* name;
    int qualityMode;
    int maxBlock;
    int hostBlock;
    float outputDb;
    bool lowerToKernelLatency; // the owner lowers reportedLatency to the kernels' latency
};

class ChainAtMixZero : public ChainTest, public ::testing::WithParamInterface<DryCase>
{
};

TEST_P(ChainAtMixZero, OutputsTheInputDelayedByReportedLatencyTimesTheOutputGain)
{
    const DryCase& c = GetParam();
    set("mix", 0.0f);
    set("output", c.outputDb);
    auto chain = preparedChain(48000.0, c.maxBlock, c.qualityMode);
    if (c.lowerToKernelLatency)
    {
        chain->reset();
        chain->reportedLatency = chain->tone.kernelLatency;
    }
    const int latency = chain->reportedLatency;

    const Stereo in = stereoNoise(6000);
    Stereo out = in;
    run(*chain, out, c.hostBlock, c.qualityMode);

    // The compensation is exactly 1 at mix 0, so the only gain is the output gain; at 0 dB the
    // copy is bit-exact, otherwise it is one float multiplication away.
    const double gain = std::pow(10.0, c.outputDb / 20.0);
    const double tolerance = c.outputDb == 0.0f ? 0.0 : 2e-7;
    EXPECT_TRUE(isDelayedCopy(out.left, in.left, latency, gain, tolerance));
    EXPECT_TRUE(isDelayedCopy(out.right, in.right, latency, gain, tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    BlocksAndModes, ChainAtMixZero,
    ::testing::Values(DryCase { "StandardHostBlocksLongerThanMaxBlock", 0, 256, 1000, 0.0f, false },
                      DryCase { "StandardShortOddHostBlocks", 0, 256, 37, 0.0f, false },
                      DryCase { "LowLatencyWithOutputCut", 1, 128, 300, -6.0f, false },
                      DryCase { "LowLatencyLoweredToTheKernelLatency", 1, 128, 300, 0.0f, true },
                      DryCase { "HighQualityNeedsNoPaddingWithOutputBoost", 2, 64, 512, 4.5f, false }),
    [](const auto& info) { return std::string(info.param.name); });

struct RingCase
{
    const char* name;
    int qualityMode;
    int written;       // what the owner writes into reportedLatency (after a reset)
    int expectedDelay; // what the chain then delivers
};

class ChainRings : public ChainTest, public ::testing::WithParamInterface<RingCase>
{
};

// The dry and pad rings are read at (write - delay) modulo their length; a latency written below
// the stage latency, negative, or beyond the prepared lines must neither leave the rings nor
// misalign the dry copy. The chain then delivers max(written, stage latency), held to the lines.
TEST_P(ChainRings, StayInsideTheirLinesWhateverLatencyTheOwnerWrites)
{
    const RingCase& c = GetParam();
    set("mix", 0.0f);
    auto chain = preparedChain(48000.0, 256, c.qualityMode);
    chain->reset();
    chain->reportedLatency = c.written;

    const Stereo in = stereoNoise(3000);
    Stereo out = in;
    run(*chain, out, 700, c.qualityMode);
    EXPECT_TRUE(isDelayedCopy(out.left, in.left, c.expectedDelay, 1.0, 0.0));
    EXPECT_TRUE(isDelayedCopy(out.right, in.right, c.expectedDelay, 1.0, 0.0));
}

INSTANTIATE_TEST_SUITE_P(
    WrittenLatencies, ChainRings,
    ::testing::Values(RingCase { "BelowTheStageLatency", 0, 13, 237 }, RingCase { "Zero", 0, 0, 237 },
                      RingCase { "Negative", 0, -7, 237 }, RingCase { "ThePreparedValue", 0, 243, 243 },
                      RingCase { "BeyondThePreparedLines", 0, 243 + 50, 243 },
                      RingCase { "LargestInteger", 0, INT_MAX, 243 },
                      RingCase { "ZeroInLowLatency", 1, 0, 13 },
                      RingCase { "BetweenStageAndPreparedInLowLatency", 1, 100, 100 },
                      RingCase { "BelowTheHighQualityStageLatency", 2, 20, 243 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, ParametersTheChainDoesNotReadLeaveItsOutputBitIdentical)
{
    // The rows the chain does not cache, apart from the power switch, which the processor reads.
    std::vector<int> unread;
    for (int row = 0; row < parameterCount; ++row)
    {
        const char* id = parameterInfoTable[static_cast<size_t>(row)].paramID;
        const bool cached = std::any_of(std::begin(ChainEngine::cachedParameterIds),
                                        std::end(ChainEngine::cachedParameterIds),
                                        [id](const char* c) { return std::strcmp(c, id) == 0; });
        if (! cached && std::strcmp(id, "pluginEnabled") != 0)
            unread.push_back(row);
    }
    ASSERT_EQ(unread.size(), 15u);

    TavrinProcessor otherProcessor(tavrinIdentity);
    VocalParameterModel& other = otherProcessor.getModel();
    // Far from the default: the other end of each row's range.
    auto moveAway = [&](bool back) {
        for (int row : unread)
        {
            const ParameterInfo& info = parameterInfoTable[static_cast<size_t>(row)];
            const float far = info.defaultValue == info.maxValue ? info.minValue : info.maxValue;
            other.setParameterValue(info.paramID, back ? info.defaultValue : far, false);
        }
        other.setParameterValue("pluginEnabled", back ? 1.0f : 0.0f, false);
    };

    for (int mode = 0; mode < 3; ++mode)
    {
        moveAway(false);
        auto reference = preparedChain(48000.0, 256, mode);
        auto changed = std::make_unique<ChainEngine>(other);
        changed->prepare(48000.0, 256, 2, mode);

        Stereo a = stereoNoise(12000, 3);
        Stereo b = a;
        run(*reference, a, 512, mode);
        run(*changed, b, 512, mode, nullptr, nullptr, [&](int offset) {
            if (offset == 6144)
                moveAway(true); // and changing them while running changes nothing either
        });
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)), 0) << mode;
        EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)), 0) << mode;
    }
}

TEST_F(ChainTest, ProcessBeforePrepareLeavesTheBufferUntouched)
{
    ChainEngine chain(model);
    Stereo x = stereoNoise(64);
    const Stereo original = x;
    run(chain, x, 64, 0);
    EXPECT_EQ(x.left, original.left);
    EXPECT_EQ(x.right, original.right);
    EXPECT_EQ(chain.maxBlock(), 0);
}

TEST_F(ChainTest, AMaxBlockOfZeroIsPreparedAsOneAndBlocksAreCutToIt)
{
    set("mix", 0.0f);
    auto chain = preparedChain(48000.0, 0, 0);
    EXPECT_EQ(chain->maxBlock(), 1);
    const Stereo in = stereoNoise(600);
    Stereo out = in;
    run(*chain, out, 300, 0);
    EXPECT_TRUE(isDelayedCopy(out.left, in.left, chain->reportedLatency, 1.0, 0.0));
}

TEST_F(ChainTest, OnlyTheFirstTwoChannelsAreProcessed)
{
    auto chain = preparedChain(48000.0, 128, 0);
    Stereo x = stereoNoise(512);
    std::vector<float> third = tavrin::test::noise(512, 99, 0.3f);
    const std::vector<float> thirdBefore = third;
    float* data[3] = { x.left.data(), x.right.data(), third.data() };
    juce::AudioBuffer<float> buffer(data, 3, 512);
    chain->process(buffer, 0, nullptr, nullptr);
    EXPECT_EQ(third, thirdBefore);
}

TEST_F(ChainTest, MonoIsProcessedLikeTheLeftChannelOfAnIdenticalStereoPair)
{
    auto mono = preparedChain(48000.0, 256, 0, 1);
    auto stereo = preparedChain(48000.0, 256, 0, 2);
    const std::vector<float> signal = tavrin::test::noise(4096, 5, 0.25f);
    std::vector<float> m = signal;
    Stereo s { signal, signal };
    for (int o = 0; o < 4096; o += 256)
    {
        float* mp[1] = { m.data() + o };
        juce::AudioBuffer<float> mb(mp, 1, 256);
        mono->process(mb, 0, nullptr, nullptr);
    }
    run(*stereo, s, 256, 0);
    ASSERT_TRUE(tavrin::test::allFinite(m));
    // The analog compressor detects a linked pair, the resonance control the channel mean: the
    // same signal on both channels behaves as mono to within float rounding.
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_NEAR(m[i], s.left[i], 1e-4) << i;
}

TEST_F(ChainTest, ResetDuringACharacterCrossfadeKeepsThePlayingKernelAndRestartsTheFadeNextBlock)
{
    set("toneMode", 2.0f);
    auto chain = preparedChain(48000.0, 64, 0);
    Stereo x = stereoNoise(64);
    run(*chain, x, 64, 0);

    set("toneMode", 0.0f);
    x = stereoNoise(64, 11);
    run(*chain, x, 64, 0);
    ASSERT_EQ(chain->tone.targetKernel, 0);
    ASSERT_GT(chain->tone.fadeLeft, 0);

    chain->reset();
    EXPECT_EQ(chain->tone.currentKernel, 2);
    EXPECT_EQ(chain->tone.targetKernel, 2);
    EXPECT_EQ(chain->tone.fadeLeft, 0);
    EXPECT_EQ(chain->tone.requestedKernel, 0);

    Stereo y { std::vector<float>(8, 0.1f), std::vector<float>(8, 0.1f) };
    run(*chain, y, 8, 0);
    EXPECT_EQ(chain->tone.targetKernel, 0);
    EXPECT_EQ(chain->tone.holdLeft, chain->tone.kernelLatency - 8) << "the hold starts again";
    EXPECT_EQ(chain->tone.fadeLeft, chain->tone.fadeLength);
}

TEST_F(ChainTest, ResetClearsDelayLinesAndLevelReadingsButKeepsPreparedSizes)
{
    set("mix", 0.0f); // the output is then the dry copy alone, so stale line contents would show
    auto chain = preparedChain(48000.0, 256, 0);
    Stereo x = stereoNoise(4096);
    run(*chain, x, 256, 0);
    ASSERT_GT(chain->outputMeanSquare, 0.0);
    ASSERT_GT(chain->calibration.inputLevelDb, -60.0f);

    chain->reset();
    EXPECT_EQ(chain->outputMeanSquare, 0.0);
    EXPECT_EQ(chain->calibration.inputLevelDb, -120.0f);
    EXPECT_EQ(chain->calibration.calibratedLevelDb, -120.0f);
    EXPECT_EQ(chain->calibration.calibratedPeakDb, -120.0f);
    EXPECT_EQ(chain->dryWritePos, 0);
    EXPECT_EQ(chain->padWritePos, 0);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(chain->dryLines[c].size(), static_cast<size_t>(chain->reportedLatency) + 1);
    EXPECT_EQ(chain->maxBlock(), 256);

    const Stereo in = stereoNoise(1024, 21);
    Stereo out = in;
    run(*chain, out, 256, 0);
    EXPECT_TRUE(isDelayedCopy(out.left, in.left, chain->reportedLatency, 1.0, 0.0));
    EXPECT_TRUE(isDelayedCopy(out.right, in.right, chain->reportedLatency, 1.0, 0.0));
}

TEST_F(ChainTest, CopyStateFromTakesOverLevelsAndMasterGainsButNoFilterState)
{
    auto source = preparedChain(48000.0, 256, 0);
    set("mix", 40.0f);
    set("output", -3.0f);
    Stereo x = stereoNoise(24000);
    run(*source, x, 256, 0);

    auto target = preparedChain(48000.0, 256, 2);
    target->reset();
    const float lowCutStateBefore = target->lowCut.state[0][0];
    target->copyStateFrom(*source);

    EXPECT_EQ(std::memcmp(&target->calibration, &source->calibration, sizeof(CalibrationState)), 0);
    EXPECT_EQ(target->outputMeanSquare, source->outputMeanSquare);
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_EQ(target->rmsBalance.captures[slot].referenceLevel, source->rmsBalance.captures[slot].referenceLevel);
        EXPECT_EQ(target->rmsBalance.captures[slot].processedLevel, source->rmsBalance.captures[slot].processedLevel);
    }
    EXPECT_EQ(target->rmsBalance.correctionDb, source->rmsBalance.correctionDb);
    EXPECT_EQ(target->rmsBalance.activity, source->rmsBalance.activity);
    EXPECT_EQ(target->dynamics.compensation.current, source->dynamics.compensation.current);
    EXPECT_EQ(target->tone.characterGainRamp.current, source->tone.characterGainRamp.current);
    EXPECT_EQ(target->mixRamp.current, source->mixRamp.current);
    EXPECT_FLOAT_EQ(target->mixRamp.current, 0.4f);
    EXPECT_EQ(target->outputRamp.target, source->outputRamp.target);
    EXPECT_EQ(target->compensationRamp.target, source->compensationRamp.target);

    // Filter states and delay lines stay as the reset left them.
    EXPECT_EQ(target->lowCut.state[0][0], lowCutStateBefore);
    EXPECT_TRUE(std::all_of(target->dryLines[0].begin(), target->dryLines[0].end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(target->dryWritePos, 0);
    EXPECT_TRUE(target->polish.state.highQuality) << "quality state is not copied";
}

TEST_F(ChainTest, ProcessNeitherAllocatesNorLocksThroughOrderCharacterAndModeChanges)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    auto chain = preparedChain(48000.0, 256, 0);
    auto other = preparedChain(48000.0, 256, 2);
    AnalysisFifo dynamicsFifo, intelligenceFifo;
    Stereo x = stereoNoise(48000);
    float* data[2] = { x.left.data(), x.right.data() };

    // Settings change between bursts, on this thread as the message thread would change them;
    // only the audio-thread work runs under the trap.
    struct Step
    {
        int mode;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        { 0, [] {} },
        { 0, [&] { model.setModuleOrder({ 4, 3, 2, 1, 0 }); } },
        { 0, [&] { set("toneMode", 0.0f); } },
        { 1, [&] { set("toneMode", 3.0f); } },
        { 1, [&] { model.setModuleOrder({ 1, 0, 3, 2, 4 }); set("polishEnabled", 0.0f); } },
        { 2, [&] { set("preColourEnabled", 0.0f); set("mix", 35.0f); } },
        { 0, [&] { set("dynamicsEnabled", 0.0f); set("smartEnabled", 0.0f); set("legacyToneDefinitions", 1.0f); } },
        { 1, [&] { set("output", -9.0f); model.setModuleOrder({ 0, 1, 2, 3, 4 }); } },
    };

    tavrin::test::RealtimeViolations violations;
    int offset = 0;
    for (const Step& step : steps)
    {
        step.change();
        RealtimeTrap trap;
        for (int block = 0; block < 12; ++block, offset = (offset + 500) % 47000)
        {
            juce::AudioBuffer<float> buffer(data, 2, offset, 500);
            chain->process(buffer, step.mode, &dynamicsFifo, &intelligenceFifo);
            other->process(buffer, 2, nullptr, nullptr);
            int s1, n1, s2, n2;
            dynamicsFifo.fifo.prepareToRead(dynamicsFifo.fifo.getNumReady(), s1, n1, s2, n2);
            dynamicsFifo.fifo.finishedRead(n1 + n2);
        }
        // What the owner does between blocks on the audio thread.
        chain->updateParameters(step.mode);
        other->reset();
        other->copyStateFrom(*chain);
        chain->resetStages();
        const auto v = trap.violations();
        violations.allocations += v.allocations;
        violations.frees += v.frees;
        violations.locks += v.locks;
        violations.waits += v.waits;
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
    EXPECT_TRUE(tavrin::test::allFinite(x.left));
}
