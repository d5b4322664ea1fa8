/*
 * Runs the chain's pre, dynamics and adaptive steps one at a time on noise, and whole blocks
 * through the chain, and checks the audio, the powers captured for loudness balancing and the
 * samples left in the analysis rings. The step tests go through runStep, which begins a balance
 * block and then calls the step in place on each sub-block; the lambda reads the captures before
 * the next sub-block replaces them. Expected audio comes from the delayed input or from a
 * separately prepared reference state fed the same sub-blocks, so exact equality can be asked for.
 * The last tests cover the ring on its own and the display's starting values.
 */
#include "case_names.h"
#include "chain_fixture.h"

#include "DisplayState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Rows of the parameterised tests print as their name.
using tavrin::test::operator<<;

namespace
{

using tavrin::test::ChainTest;
using tavrin::test::Stereo;
using tavrin::test::stereoNoise;

// The ring's waiting samples, in order, read out and consumed.
std::vector<float> drain(AnalysisFifo& fifo)
{
    int s1, n1, s2, n2;
    // The ring may hand out its content as two pieces, the second one starting again at the front
    // of the storage after a wrap. Joining them in this order keeps the samples in the order they
    // were written; n2 is 0 when nothing wraps.
    fifo.fifo.prepareToRead(fifo.fifo.getNumReady(), s1, n1, s2, n2);
    std::vector<float> out(fifo.samples + s1, fifo.samples + s1 + n1);
    out.insert(out.end(), fifo.samples + s2, fifo.samples + s2 + n2);
    // Frees the slots that were read, so a second drain returns just what was written in between.
    fifo.fifo.finishedRead(n1 + n2);
    return out;
}

// Runs one step over the signal in sub-blocks of maxBlock, as process does (the stabiliser's
// block begins first, so the step's capture lands in it).
template <typename Step>
void runStep(ChainEngine& chain, Stereo& x, int maxBlock, Step step)
{
    // The last sub-block may be shorter: 48000 samples in sub-blocks of 256 end with one of 128.
    for (int o = 0; o < x.length(); o += maxBlock)
    {
        const int len = std::min(maxBlock, x.length() - o);
        // The pointers lead into x itself, so the step overwrites the signal, and a lambda can
        // work out its offset by subtracting the start of the channel from chans[0].
        float* chans[2] = { x.left.data() + o, x.right.data() + o };
        rmsBalanceBeginBlock(&chain.rmsBalance, len);
        step(chans, len);
    }
}

// Adds the entries up without squaring them, since the captured rows already hold powers. The
// caller must keep count within the row's length.
double rowPower(const ChannelView& row, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += row.first[i];
    return sum;
}

} // namespace

struct PreCase
{
    const char* name;
    // Handed to preparedChain; the cases below pair modes 0 and 2 with 224 samples of delay and
    // mode 1 with none.
    int qualityMode;
    int delay; // the two analog processors' alignment
};

class ChainPreStep : public ChainTest, public ::testing::WithParamInterface<PreCase>
{
};

TEST_P(ChainPreStep, WithItsSwitchesOffPassesTheInputDelayedByTheAnalogProcessorsAndCapturesEqualPowers)
{
    const PreCase& c = GetParam();
    set("preEnabled", 0.0f);
    auto chain = preparedChain(48000.0, 256, c.qualityMode);
    // Both enables must already stand at 0 after preparing. A fade still running down would colour
    // the first samples and break the comparison with the plain delayed input.
    ASSERT_EQ(chain->lowCut.enable.current, 0.0f);
    ASSERT_EQ(chain->resonance.enable.current, 0.0f);

    const Stereo in = stereoNoise(2048);
    Stereo out = in;
    double referencePower = 0.0, processedPower = 0.0;
    std::vector<float> capture;
    runStep(*chain, out, 256, [&](float** chans, int len) {
        chain->preStep(chans, len, 2);
        // The balance block begins anew for each sub-block, so the powers are summed here while
        // they still belong to this one.
        referencePower += rowPower(chain->rmsBalance.captures[0].referencePower, len);
        processedPower += rowPower(chain->rmsBalance.captures[0].processedPower, len);
        const float* captured = chain->captureBuffer.getReadPointer(0);
        // Each sub-block's capture starts at index 0 of the buffer, so it is copied out before the
        // next step writes over it.
        capture.insert(capture.end(), captured, captured + len);
    });

    // The headroom gain and its inverse cancel to within float rounding (a few units in the last
    // place per pass, four passes); the disabled analog processors hand on their aligned input.
    for (size_t t = 0; t < out.left.size(); ++t)
    {
        // With a delay of 224, samples 0 to 223 must be silent and sample 224 must equal
        // in.left[0]. Testing t first also keeps the unsigned subtraction from wrapping.
        const float expected = t >= static_cast<size_t>(c.delay) ? in.left[t - static_cast<size_t>(c.delay)] : 0.0f;
        ASSERT_NEAR(out.left[t], expected, 1e-6f) << t;
        // The compressor's input (already delayed by the colour processor), aligned with its
        // output.
        ASSERT_NEAR(capture[t], expected, 1e-6f) << t;
    }
    EXPECT_NEAR(processedPower / referencePower, 1.0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainPreStep,
                         ::testing::Values(PreCase { "Standard", 0, 224 }, PreCase { "HighQuality", 2, 224 },
                                           PreCase { "LowLatencyAddsNoDelayAndCapturesTheUndelayedInput", 1, 0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, TheDynamicsStepFeedsItsRingWithTheMeanOfItsOutputAndCapturesItsInput)
{
    auto chain = preparedChain(48000.0, 256, 0);
    // A second dynamics state, prepared for the same rate and channel count, supplies the expected
    // output.
    auto reference = std::make_unique<DynamicsChainState>();
    dynamicsChainPrepare(reference.get(), 48000.0, 2, true);

    const Stereo in = stereoNoise(4096);
    Stereo out = in;
    Stereo expected = in;
    AnalysisFifo fifo;
    runStep(*chain, out, 256, [&](float** chans, int len) {
        const size_t o = static_cast<size_t>(chans[0] - out.left.data());
        chain->dynamicsStep(chans, len, 2, &fifo);
        // Nothing drains the ring during the run, so its count grows to 4096, well within its
        // room.
        EXPECT_EQ(fifo.fifo.getNumReady(), static_cast<int>(o) + len) << "exactly the sub-block";
        // Compared with the untouched copy in, because the step has already overwritten out.
        for (int i = 0; i < len; ++i)
            ASSERT_EQ(chain->captureBuffer.getReadPointer(1)[i], in.right[o + static_cast<size_t>(i)]);
        float* e[2] = { expected.left.data() + o, expected.right.data() + o };
        dynamicsChainProcess(reference.get(), e, len, 2);
    });
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);

    const std::vector<float> ring = drain(fifo);
    ASSERT_EQ(ring.size(), out.left.size());
    for (size_t t = 0; t < ring.size(); ++t)
        ASSERT_EQ(ring[t], (out.left[t] + out.right[t]) / 2.0f) << t;
}

TEST_F(ChainTest, WithDynamicsOffTheStabilisersDynamicsSlotSeesEqualPowers)
{
    set("dynamicsEnabled", 0.0f);
    auto chain = preparedChain(48000.0, 256, 0);
    Stereo x = stereoNoise(48000);
    double referencePower = 0.0, processedPower = 0.0;
    runStep(*chain, x, 256, [&](float** chans, int len) {
        chain->dynamicsStep(chans, len, 2, nullptr);
        // Half a second is skipped. Sub-blocks start at multiples of 256, so the first one counted
        // starts at 24064.
        if (chans[0] - x.left.data() >= 24000) // ramps settled
        {
            referencePower += rowPower(chain->rmsBalance.captures[1].referencePower, len);
            processedPower += rowPower(chain->rmsBalance.captures[1].processedPower, len);
        }
    });
    // 0.01 dB allows the summed powers to differ by about 0.23 %.
    EXPECT_NEAR(10.0 * std::log10(processedPower / referencePower), 0.0, 0.01);
}

struct RingOrderCase
{
    const char* name;
    // Module numbers in the order they run; 1 is the dynamics module and 4 the adaptive one.
    ModuleOrder order;
};

class ChainAnalysisRings : public ChainTest, public ::testing::WithParamInterface<RingOrderCase>
{
};

TEST_P(ChainAnalysisRings, ReceiveEverySampleOfEverySubBlockWhereverTheModulesStand)
{
    model.setModuleOrder(GetParam().order);
    auto chain = preparedChain(48000.0, 256, 0);
    AnalysisFifo dynamicsFifo, intelligenceFifo;
    Stereo x = stereoNoise(5000);
    int expected = 0;
    // The callback sees the counts before the block at its offset runs, so it expects 0, 1000 and
    // so on up to 4000.
    run(*chain, x, 1000, 0, &dynamicsFifo, &intelligenceFifo, [&](int offset) {
        EXPECT_EQ(dynamicsFifo.fifo.getNumReady(), offset);
        EXPECT_EQ(intelligenceFifo.fifo.getNumReady(), offset);
        expected = offset;
    });
    // The callback never sees the result of the last block, so the total of 5000 is checked here.
    EXPECT_EQ(dynamicsFifo.fifo.getNumReady(), expected + 1000);
    EXPECT_EQ(intelligenceFifo.fifo.getNumReady(), expected + 1000);
}

INSTANTIATE_TEST_SUITE_P(Orders, ChainAnalysisRings,
                         ::testing::Values(RingOrderCase { "Default", { 0, 1, 2, 3, 4 } },
                                           RingOrderCase { "Reversed", { 4, 3, 2, 1, 0 } },
                                           RingOrderCase { "DynamicsLast", { 0, 2, 3, 4, 1 } }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, TheIntelligenceRingHoldsTheSignalAsItEntersTheAdaptiveModule)
{
    // Dynamics off keeps the calibration's automatic correction at unity, and compression 50 %
    // drives by 0 dB: the head then only applies its -2.4 dB.
    set("dynamicsEnabled", 0.0f);
    set("compression", 50.0f);

    // First in the order, the adaptive module sees the head's output.
    {
        model.setModuleOrder({ 4, 0, 1, 2, 3 });
        auto chain = preparedChain(48000.0, 256, 0);
        AnalysisFifo ring;
        const Stereo in = stereoNoise(2000);
        Stereo x = in;
        run(*chain, x, 500, 0, nullptr, &ring);
        const std::vector<float> held = drain(ring);
        ASSERT_EQ(held.size(), in.left.size());
        // -2.4 dB as a factor: 10^(-2.4 / 20) = 10^-0.12, about 0.759.
        const double head = std::pow(10.0, -0.12);
        for (size_t t = 0; t < held.size(); ++t)
            ASSERT_NEAR(held[t], 0.5 * (in.left[t] + in.right[t]) * head, 1e-7) << t;
    }

    // Right after the dynamics module, both rings hold the same signal.
    {
        model.setModuleOrder({ 0, 1, 4, 2, 3 });
        auto chain = preparedChain(48000.0, 256, 0);
        AnalysisFifo dynamicsRing, intelligenceRing;
        Stereo x = stereoNoise(2000);
        run(*chain, x, 500, 0, &dynamicsRing, &intelligenceRing);
        // One ring takes the dynamics module's output and the other the adaptive module's input.
        // With no module between the two, they must match exactly.
        EXPECT_EQ(drain(dynamicsRing), drain(intelligenceRing));
    }
}

TEST_F(ChainTest, ARingWithLessRoomThanASubBlockTakesWhatFitsAndDropsTheRest)
{
    auto chain = preparedChain(48000.0, 256, 0);
    AnalysisFifo fifo;
    int s1, n1, s2, n2;
    // Marks 32757 slots as written without storing anything, which leaves room for 10 of the 32767
    // samples the ring can hold.
    fifo.fifo.prepareToWrite(AnalysisFifo::capacity - 1 - 10, s1, n1, s2, n2);
    fifo.fifo.finishedWrite(n1 + n2);

    float left[256], right[256];
    for (int i = 0; i < 256; ++i)
    {
        // The mean of i and 3i is 2i, exact in float, so each held value tells which input sample
        // it came from.
        left[i] = static_cast<float>(i);
        right[i] = static_cast<float>(3 * i);
    }
    const float* views[2] = { left, right };
    ChainEngine::writeFifo(fifo, views, 2, 256);
    EXPECT_EQ(fifo.fifo.getNumReady(), AnalysisFifo::capacity - 1);
    const std::vector<float> held = drain(fifo);
    // The ten samples that fit are the first of the sub-block, 0, 2, up to 18; the later 246 are
    // dropped.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(held[held.size() - 10 + static_cast<size_t>(k)], 2.0f * static_cast<float>(k)) << k;

    // Emptied, the ring takes whole sub-blocks again, across its wrap point.
    ChainEngine::writeFifo(fifo, views, 2, 256);
    // The write position stood at 32767, so one sample went into the last slot and 255 into the
    // front, and drain joins them again.
    const std::vector<float> next = drain(fifo);
    ASSERT_EQ(next.size(), 256u);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(next[static_cast<size_t>(k)], 2.0f * static_cast<float>(k)) << k;
}

TEST(ChainFifo, StereoMeansAreTheBitsOfTheChannelLoopSignedZerosIncluded)
{
    // The channel loop's mean: a sum from +0 over the channels, over their count.
    std::vector<float> left = tavrin::test::noise(300, 4, 0.9f);
    std::vector<float> right = tavrin::test::noise(300, 5, 0.9f);
    for (int i = 0; i < 300; i += 7)
    {
        // Every seventh pair is made of zeros: at i = 7 both are -0, at i = 14 they are -0 and +0.
        left[static_cast<size_t>(i)] = -0.0f;
        right[static_cast<size_t>(i)] = (i % 2) != 0 ? -0.0f : 0.0f;
    }
    AnalysisFifo fifo;
    const float* views[2] = { left.data(), right.data() };
    ChainEngine::writeFifo(fifo, views, 2, 300);
    const std::vector<float> held = drain(fifo);
    ASSERT_EQ(held.size(), 300u);
    for (size_t i = 0; i < 300; ++i)
    {
        // Starting from +0 matters for a pair of -0: +0 + -0 + -0 is +0, while adding the two
        // directly would give -0.
        float sum = 0.0f;
        sum += left[i];
        sum += right[i];
        const float expected = sum / 2.0f;
        // Compares bytes, because == takes -0 and +0 as equal and would miss a wrong sign.
        EXPECT_EQ(0, std::memcmp(&held[i], &expected, sizeof(float))) << i;
    }
}

TEST_F(ChainTest, WithoutRingsTheChainProcessesExactlyAsWithThem)
{
    auto withRings = preparedChain(48000.0, 256, 0);
    AnalysisFifo dynamicsFifo, intelligenceFifo;
    Stereo a = stereoNoise(6000);
    run(*withRings, a, 512, 0, &dynamicsFifo, &intelligenceFifo);

    // A fresh chain, so that no state left by the first run reaches the second; the input is
    // generated again because a was processed in place.
    auto without = preparedChain(48000.0, 256, 0);
    Stereo b = stereoNoise(6000);
    run(*without, b, 512, 0);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST_F(ChainTest, TheAdaptiveStepRunsTheAdaptiveEqWhateverItsSwitch)
{
    set("smartEnabled", 0.0f);
    auto chain = preparedChain(48000.0, 256, 0);
    auto reference = std::make_unique<SmartState>();
    // The settings must match those the chain's own preparation uses, or the exact comparisons
    // below fail.
    smartPrepare(reference.get(), 48000.0, 2, false, 3.0f, 3.0f, true, 0);

    Stereo x = stereoNoise(2048);
    Stereo expected = x;
    runStep(*chain, x, 256, [&](float** chans, int len) {
        const size_t o = static_cast<size_t>(chans[0] - x.left.data());
        chain->adaptiveStep(chans, len, 2, nullptr);
        float* e[2] = { expected.left.data() + o, expected.right.data() + o };
        smartProcess(reference.get(), e, len, 2);
    });
    EXPECT_EQ(x.left, expected.left);
    EXPECT_EQ(x.right, expected.right);
    EXPECT_EQ(chain->smart.broadbandLevelDb, reference->broadbandLevelDb) << "its analysis ran";
}

TEST(AnalysisRing, StartsZeroedAndEmptyWithRoomForOneSampleLessThanItsCapacity)
{
    auto fifo = std::make_unique<AnalysisFifo>();
    EXPECT_EQ(fifo->fifo.getTotalSize(), 32768);
    EXPECT_EQ(fifo->fifo.getNumReady(), 0);
    // One slot always stays unused, so that a full ring can be told from an empty one.
    EXPECT_EQ(fifo->fifo.getFreeSpace(), 32767);
    EXPECT_TRUE(std::all_of(std::begin(fifo->samples), std::end(fifo->samples), [](float v) { return v == 0.0f; }));
}

TEST(DisplayValues, StartAtTheirRestingReadings)
{
    auto display = std::make_unique<DisplayState>();
    EXPECT_EQ(display->inputLevelDb.load(), -120.0f);
    EXPECT_EQ(display->calibratedLevelDb.load(), -120.0f);
    EXPECT_EQ(display->outputLevelDb.load(), -120.0f);
    EXPECT_EQ(display->calibratedPeakDb.load(), -180.0f);
    for (int b = 0; b < DisplayState::smartBandCount; ++b)
    {
        EXPECT_EQ(display->smartBandLevelsDb[b].load(), 0.0f);
        // 0 dB of gain means the band is left unchanged.
        EXPECT_EQ(display->smartBandGainsDb[b].load(), 0.0f);
    }
    for (const auto& reduction : display->dynamicsBandReductionDb)
        EXPECT_EQ(reduction.load(), 0.0f);
    EXPECT_EQ(display->deEssReductionDb.load(), 0.0f);
    EXPECT_EQ(display->dynamicCutDepth.load(), 0.0f);
    EXPECT_EQ(display->dynamicsFifo.fifo.getNumReady(), 0);
    EXPECT_EQ(display->intelligenceFifo.fifo.getNumReady(), 0);
    // Lock-free loads and stores let a real-time thread use the value without waiting. The answer
    // is the same for all atomics of one type, so one element is enough.
    EXPECT_TRUE(display->smartBandLevelsDb[0].is_lock_free());
}
