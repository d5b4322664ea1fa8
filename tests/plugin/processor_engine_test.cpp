// TavrinProcessor's audio engine: quality modes and latency, the transition fade, the chain
// crossfade, power and bypass towards the dry signal, sub-blocks, extra channels, the published
// display values, its threads and the real-time rule.
#include "plugin_fixture.h"

#include "realtime_trap.h"
#include "threads.h"

#include <cmath>
#include <cstring>
#include <functional>

using tavrin::test::RealtimeTrap;

namespace
{

// Tests fill this by position and leave the tail at its defaults, so the order of the fields
// matters: { &tavrinIdentity, 44100.0, 128 } sets identity, rate and block size. Quality 0 is
// standard, 1 low latency and 2 high quality.
struct Settings
{
    const PluginIdentity* identity = &tavrinIdentity;
    double sampleRate = 48000.0;
    int blockSize = 256;
    int channels = 2;
    int quality = 0;
    bool hqExport = true;
    bool offline = false;
};

// This only changes the model's presentation properties. On a running processor the effect shows
// in the blocks that follow, so a test has to process some before it checks.
void setQuality(TavrinProcessor& p, int quality, bool hqExport)
{
    auto& presentation = p.getModel().getPresentation();
    presentation.setProperty(presentationKeys::qualityMode, quality, nullptr);
    presentation.setProperty(presentationKeys::highQualityOnExport, hqExport, nullptr);
}

// Quality, parameters and the offline flag are set before prepareToPlay, so the processor starts
// directly in the wanted state. Set afterwards, they would begin with a fade or a ramp. The setUp
// callback is the place for parameters such as the power switch.
std::unique_ptr<TavrinProcessor> preparedProcessor(const Settings& s,
                                                   const std::function<void(VocalParameterModel&)>& setUp = nullptr)
{
    auto p = std::make_unique<TavrinProcessor>(*s.identity);
    setQuality(*p, s.quality, s.hqExport);
    if (setUp)
        setUp(p->getModel());
    p->setNonRealtime(s.offline);
    p->setPlayConfigDetails(s.channels, s.channels, s.sampleRate, s.blockSize);
    p->prepareToPlay(s.sampleRate, s.blockSize);
    return p;
}

// Passed as setUp to tests that want the dry signal from the first sample on, with no ramp before
// it.
void powerOff(VocalParameterModel& model)
{
    model.setParameterValue("pluginEnabled", 0.0f, false);
}

// The seed fixes the sequence, so equal arguments give equal signals. Values lie between
// -amplitude and amplitude.
juce::AudioBuffer<float> noise(int channels, int samples, int seed, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

// Runs a signal through in place in blocks of the given length; beforeBlock(k) runs first.
void run(TavrinProcessor& p, juce::AudioBuffer<float>& signal, int blockSize,
         const std::function<void(int)>& beforeBlock = nullptr)
{
    juce::MidiBuffer midi;
    for (int start = 0, k = 0; start < signal.getNumSamples(); start += blockSize, ++k)
    {
        // Changes made in the callback fall between two blocks, so they take effect at a known
        // sample, k * blockSize.
        if (beforeBlock)
            beforeBlock(k);
        const int n = std::min(blockSize, signal.getNumSamples() - start);
        // The view refers to the signal's own memory from start on, so the processor overwrites
        // the signal itself. The last view may be shorter than blockSize.
        juce::AudioBuffer<float> view(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock(view, midi);
    }
}

// The expected dry output: the input one latency later, with silence before the first sample has
// come through.
float delayedSample(const juce::AudioBuffer<float>& input, int c, int i, int latency)
{
    return i >= latency ? input.getSample(c, i - latency) : 0.0f;
}

} // namespace

// Construction, publishing and lifecycle -----------------------------------------------------------

TEST(ProcessorEngine, PublishesRestingDisplayValuesBeforeAnyBlock)
{
    TavrinProcessor p(tavrinIdentity);
    const auto& d = p.getDisplayState();
    EXPECT_EQ(d.inputLevelDb.load(), -120.0f);
    EXPECT_EQ(d.calibratedLevelDb.load(), -120.0f);
    EXPECT_EQ(d.outputLevelDb.load(), -120.0f);
    EXPECT_EQ(d.calibratedPeakDb.load(), -180.0f);
    // The rate and block size have usable values even before prepareToPlay, so a reader of the
    // display state never finds zero there.
    EXPECT_EQ(d.sampleRate.load(), 48000.0);
    EXPECT_EQ(d.lastBlockSize.load(), 512);
    EXPECT_EQ(d.blockCounter.load(), 0);
    EXPECT_EQ(d.inputPeak.load(), 0.0f);
    EXPECT_EQ(d.outputPeak.load(), 0.0f);
}

TEST(ProcessorEngine, LeavesABlockThatArrivesBeforePrepareUntouched)
{
    TavrinProcessor p(tavrinIdentity);
    auto buffer = noise(2, 300, 1);
    const auto input = buffer;
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Bytes are compared, so even a change in the sign of a zero would show.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(buffer.getReadPointer(c), input.getReadPointer(c), 300 * sizeof(float)), 0);
    EXPECT_EQ(p.getDisplayState().blockCounter.load(), 0);
}

TEST(ProcessorEngine, PublishesPeaksTheBlockCountAndTheHeardChainsLevels)
{
    // Leaves 44.1 kHz and 128 samples as the published setup, which differ from the resting values
    // of 48 kHz and 512.
    auto p = preparedProcessor({ &tavrinIdentity, 44100.0, 128 });
    const auto& d = p->getDisplayState();
    EXPECT_EQ(d.sampleRate.load(), 44100.0);
    EXPECT_EQ(d.smartBandLevelsDb[0].load(), -100.0f);

    auto signal = noise(2, 44100, 4, 0.25f);
    signal.setSample(1, 44050, 0.9f); // the input peak, in the last block (from 44032 on)
    run(*p, signal, 128);
    // 44100 samples make 344 full blocks and a last one of 68, so 345 blocks are counted and 68 is
    // the last size. The peaks published at the end are those of this short block.
    EXPECT_EQ(d.blockCounter.load(), (44100 + 127) / 128);
    EXPECT_EQ(d.lastBlockSize.load(), 44100 % 128);
    EXPECT_EQ(d.inputPeak.load(), 0.9f);
    // The integer division drops the remainder: 344 * 128 = 44032. The signal was processed in
    // place, so from here on it holds the output whose peak is expected.
    const int lastStart = 44100 / 128 * 128;
    float outputPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        outputPeak = std::max(outputPeak, signal.getMagnitude(c, lastStart, 44100 - lastStart));
    EXPECT_EQ(d.outputPeak.load(), outputPeak);
    // A second of noise at -12 dBFS peak registers in the chain's level readings.
    EXPECT_GT(d.inputLevelDb.load(), -40.0f);
    EXPECT_GT(d.calibratedLevelDb.load(), -40.0f);
    EXPECT_GT(d.outputLevelDb.load(), -40.0f);
    EXPECT_GT(d.calibratedPeakDb.load(), -40.0f);
}

#if defined(__linux__)
using tavrin::test::threadCount;

TEST(ProcessorEngine, NeitherPreparingNorProcessingStartsAThread)
{
    // The tone block's own convolution runs no thread, so the two chains start none.
    const int before = threadCount();
    {
        auto p = preparedProcessor({});
        EXPECT_EQ(threadCount(), before);
        auto signal = noise(2, 4096, 1);
        run(*p, signal, 512);
        EXPECT_EQ(threadCount(), before);
    }
    // The processor has been destroyed by the end of the inner scope, so this count covers its
    // teardown as well.
    EXPECT_EQ(threadCount(), before);
}
#endif

// Latency ------------------------------------------------------------------------------------------

TEST(ProcessorEngine, ReportsTheLatencyOfTheModeInEffectAfterPrepare)
{
    // At 48 kHz: 13 samples of tone kernel, plus 6 of oversampler and 2 x 112 of analog model in
    // the high-quality chain.
    struct Case
    {
        const PluginIdentity* identity;
        int quality;
        bool hqExport;
        bool offline;
        int latency;
        bool highQualityHeard;
    };
    // 13 + 6 + 2 x 112 = 243. The first identity keeps 243 in low latency as long as export is on,
    // so that going offline needs no change of latency. The second drops to 13 in low latency and
    // rises to 243 once offline with export. Without export, going offline leaves the mode as it
    // is.
    const Case cases[] = {
        { &tavrinIdentity, 0, true, false, 243, false },     { &tavrinIdentity, 1, true, false, 243, false },
        { &tavrinIdentity, 1, false, false, 13, false },     { &tavrinIdentity, 2, false, false, 243, true },
        { &tavrinIdentity, 1, true, true, 243, true },       { &tavrinIdentity, 1, false, true, 13, false },
        { &tavrinCpu0Identity, 1, true, false, 13, false },  { &tavrinCpu0Identity, 1, true, true, 243, true },
        { &tavrinCpu0Identity, 0, false, true, 243, false }, { &tavrinCpu0Identity, 1, false, false, 13, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.identity->name) + ", quality " + juce::String(c.quality) + ", export "
                     + (c.hqExport ? "on" : "off") + (c.offline ? ", offline" : ""));
        auto p = preparedProcessor({ c.identity, 48000.0, 256, 2, c.quality, c.hqExport, c.offline });
        EXPECT_EQ(p->getLatencySamples(), c.latency);
        // The first chain takes on the latency the processor reports, while the second stays at
        // 243 in every row. Where both have 243, the two chains are aligned and can be crossfaded.
        EXPECT_EQ(p->getChain(0).reportedLatency, c.latency);
        EXPECT_EQ(p->getChain(1).reportedLatency, 243);
        EXPECT_EQ(p->isHighQualityChainHeard(), c.highQualityHeard);
    }
}

// The transition fade -------------------------------------------------------------------------------

struct TransitionCase
{
    // One row of the table below. The export setting stays the same through the change; what
    // changes is the quality, the offline flag or both.
    const char* name;
    const PluginIdentity* identity;
    int quality;
    bool hqExport;
    bool offline;
    int newQuality;
    bool newOffline;
    int latencyBefore;
    int latencyAfter;
    bool highQualityAfter;
};

class ProcessorTransition : public ::testing::TestWithParam<TransitionCase>
{
};

TEST_P(ProcessorTransition, FadesOutOverTwentyMillisecondsSwitchesInSilenceAndFadesBackIn)
{
    const auto& c = GetParam();
    // Power off: the output is the dry signal times the transition gain, so a constant input
    // shows the gain itself once the delay line has filled.
    auto p = preparedProcessor({ c.identity, 48000.0, 256, 2, c.quality, c.hqExport, c.offline }, powerOff);
    ASSERT_EQ(p->getLatencySamples(), c.latencyBefore);
    constexpr int fade = 960; // floor(0.02 s x 48 kHz)
    // By sample 1024 the delay line, at most 243 samples long, has filled with the constant, so
    // each later dip comes from the transition gain.
    constexpr int changeBlock = 4, changeAt = changeBlock * 256;

    auto signal = constant(2, 40 * 256, 1.0f);
    int swapBlock = -1;
    run(*p, signal, 256, [&](int k) {
        if (k == changeBlock)
        {
            setQuality(*p, c.newQuality, c.hqExport);
            p->setNonRealtime(c.newOffline);
        }
        // Some rows keep 243 samples throughout, so the latency alone cannot reveal the swap and
        // the mode is compared as well. Offline with export on, the mode in effect is 2 whatever
        // quality was chosen.
        if (k > changeBlock && swapBlock < 0 && p->getLatencySamples() == c.latencyAfter
            && p->getCurrentQualityMode() == (c.newOffline && c.hqExport ? 2 : c.newQuality))
            swapBlock = k - 1; // the swap happened at the start of the previous block
    });

    // Fade-out: linear from the change on, landing exactly on 0 on its last sample; the rest of
    // that block is silent and the swap comes with the next block. The ramp's values carry the
    // rounding of up to 960 accumulated float steps (well under 1e-4).
    for (int j = 0; j < fade; ++j)
        ASSERT_NEAR(signal.getSample(0, changeAt + j), 1.0 - (j + 1.0) / fade, 1e-4) << j;
    // The fade ends at sample 1024 + 959 = 1983, which lies in block 7. Samples 1983 to 2047 are
    // therefore silent and the swap belongs to block 8.
    const int fadeEndBlock = (changeAt + fade - 1) / 256;
    for (int i = changeAt + fade - 1; i < (fadeEndBlock + 1) * 256; ++i)
        ASSERT_EQ(signal.getSample(0, i), 0.0f) << i;
    EXPECT_EQ(swapBlock, fadeEndBlock + 1);

    const int swapAt = (fadeEndBlock + 1) * 256;
    // The ramp has to be clean from its first sample, even where the latency grows from 13 to 243.
    // The delay line must therefore still hold input from before the swap; starting it empty would
    // leave a gap of silence here.
    for (int j = 0; j < fade; ++j)
        ASSERT_NEAR(signal.getSample(1, swapAt + j), (j + 1.0) / fade, 1e-4) << j;
    // From sample 2048 + 959 = 3007 on the gain is exactly 1, with no rounding left over from the
    // ramp.
    for (int i = swapAt + fade - 1; i < signal.getNumSamples(); ++i)
        ASSERT_EQ(signal.getSample(1, i), 1.0f) << i;

    EXPECT_EQ(p->getLatencySamples(), c.latencyAfter);
    EXPECT_EQ(p->getChain(0).reportedLatency, c.latencyAfter);
    EXPECT_EQ(p->isHighQualityChainHeard(), c.highQualityAfter);
    EXPECT_FALSE(p->isCrossfadingChains());
}

// The generator at the end uses each row's name as the test's name, so the names have to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorTransition,
    ::testing::Values(
        TransitionCase { "StandardToLowLatencyWithoutExport", &tavrinIdentity, 0, false, false, 1, false, 243, 13, false },
        TransitionCase { "StandardToLowLatencyWithExport", &tavrinIdentity, 0, true, false, 1, false, 243, 243, false },
        TransitionCase { "LowLatencyToStandard", &tavrinIdentity, 1, false, false, 0, false, 13, 243, false },
        TransitionCase { "LowLatencyToHighQuality", &tavrinIdentity, 1, false, false, 2, false, 13, 243, true },
        TransitionCase { "LowLatencyGoingOfflineWithExport", &tavrinIdentity, 1, true, false, 1, true, 243, 243, true },
        TransitionCase { "SecondModuleStandardToLowLatency", &tavrinCpu0Identity, 0, true, false, 1, false, 243, 13, false },
        TransitionCase { "SecondModuleLowLatencyGoingOfflineWithExport", &tavrinCpu0Identity, 1, true, false, 1, true, 13, 243, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessorEngine, ARequestWithdrawnDuringTheFadeOutFadesBackInWithoutSwitching)
{
    auto p = preparedProcessor({ &tavrinIdentity, 48000.0, 256, 2, 0, false, false }, powerOff);
    auto signal = constant(2, 20 * 256, 1.0f);
    // An uninterrupted fade would swap at block 8. The request is withdrawn after one block of it,
    // while the old mode is still running.
    run(*p, signal, 256, [&](int k) {
        if (k == 4)
            setQuality(*p, 1, false);
        if (k == 5)
            setQuality(*p, 0, false);
    });
    // One block of fade-out (to 1 - 256/960), then a full-length ramp back up; never silent.
    const float lowest = 1.0f - 256.0f / 960.0f;
    for (int i = 4 * 256; i < signal.getNumSamples(); ++i)
        ASSERT_GE(signal.getSample(0, i), lowest - 1e-4f) << i;
    EXPECT_NEAR(signal.getSample(0, 5 * 256 - 1), lowest, 1e-4);
    // The way back takes the full 960 samples although it starts from about 0.733, so the gain
    // reaches 1 here and not after 256 samples.
    EXPECT_EQ(signal.getSample(0, 5 * 256 + 959), 1.0f);
    EXPECT_EQ(p->getLatencySamples(), 243);
    EXPECT_EQ(p->getCurrentQualityMode(), 0);
}

// The chain crossfade -----------------------------------------------------------------------------

TEST(ProcessorEngine, StandardAndHighQualityCrossfadeOverEighteenHundredthsOfASecondAtAConstantLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        auto p = preparedProcessor({ &tavrinIdentity, rate, 64 });
        // 7938, 8640 and 17280 samples at the three rates.
        const int length = static_cast<int>(std::floor(rate * 0.18));
        const int latency = p->getLatencySamples();
        auto warm = noise(2, 4096, 2);
        run(*p, warm, 64);

        setQuality(*p, 2, true);
        juce::MidiBuffer midi;
        int firstAtOne = -1;
        // The loop goes ten blocks past the end of the ramp, so the position is also seen resting
        // at 1.
        for (int k = 0; k * 64 < length + 640; ++k)
        {
            auto block = noise(2, 64, 100 + k);
            p->processBlock(block, midi);
            const float position = p->getChainCrossfadePosition();
            // At 1 the crossfade is over, so the checks of a running ramp no longer apply. Only
            // the first such block is noted.
            if (position == 1.0f)
            {
                if (firstAtOne < 0)
                    firstAtOne = k;
                continue;
            }
            // Linear from the first sample of the switch: (samples so far) / length, to within
            // the float rounding of the accumulated steps.
            ASSERT_NEAR(position, 64.0 * (k + 1) / length, 5e-4) << k;
            ASSERT_TRUE(p->isCrossfadingChains()) << k;
        }
        // The ramp lands on 1 on its last sample, inside the block that holds sample `length`.
        EXPECT_EQ(firstAtOne, (length + 63) / 64 - 1);
        EXPECT_FALSE(p->isCrossfadingChains());
        EXPECT_TRUE(p->isHighQualityChainHeard());
        EXPECT_EQ(p->getCurrentQualityMode(), 2);
        EXPECT_EQ(p->getLatencySamples(), latency);
    }
}

TEST(ProcessorEngine, ASwitchBackDuringTheCrossfadeTurnsTheRampRoundWithoutResettingEitherChain)
{
    auto p = preparedProcessor({ &tavrinIdentity, 48000.0, 64 });
    auto warm = noise(2, 48000, 2);
    run(*p, warm, 64);

    setQuality(*p, 2, true);
    auto first = noise(2, 64 * 40, 5);
    run(*p, first, 64);
    const float reached = p->getChainCrossfadePosition();
    // 40 blocks of 64 are 2560 of 8640 samples, a position of about 0.296. The bounds make sure
    // that the switch back really comes in mid-ramp.
    ASSERT_GT(reached, 0.2f);
    ASSERT_LT(reached, 0.5f);
    // Both chains have been running on the noise; a reset would drop their smoothed output level
    // to nothing.
    const double level0 = p->getChain(0).outputMeanSquare;
    const double level1 = p->getChain(1).outputMeanSquare;
    ASSERT_GT(level0, 0.0);
    ASSERT_GT(level1, 0.0);

    setQuality(*p, 0, true);
    auto second = noise(2, 64, 6);
    run(*p, second, 64);
    EXPECT_LT(p->getChainCrossfadePosition(), reached);
    EXPECT_TRUE(p->isCrossfadingChains());
    // The heard chain is the target of the ramp, so it changes with the request, while the
    // position is still well above 0.
    EXPECT_FALSE(p->isHighQualityChainHeard());
    // One block of similar noise moves the smoothed level only a little, so keeping 90 percent of
    // it is enough to tell a running chain from a reset one.
    EXPECT_GT(p->getChain(0).outputMeanSquare, 0.9 * level0);
    EXPECT_GT(p->getChain(1).outputMeanSquare, 0.9 * level1);

    // One second is longer than even a full ramp of 8640 samples, so the way back is certain to be
    // finished.
    auto rest = noise(2, 48000, 7);
    run(*p, rest, 64);
    EXPECT_EQ(p->getChainCrossfadePosition(), 0.0f);
    EXPECT_FALSE(p->isCrossfadingChains());
    EXPECT_EQ(p->getLatencySamples(), 243);
}

// Power and bypass ---------------------------------------------------------------------------------

TEST(ProcessorEngine, PowerOffPutsOutTheDrySignalFromTheFirstBlockAndPowerOnRampsTheWetSignalIn)
{
    // Two processors with the same input: the reference stays on, the other starts off and is
    // switched on by host automation at block 10. The chains run either way, so while the other
    // one's output is d + e (w - d), w is the reference's output.
    const Settings s { &tavrinIdentity, 48000.0, 256 };
    auto reference = preparedProcessor(s);
    // Apart from the power switch both processors are prepared alike, and their chains get the
    // same input throughout. This is what allows exact comparison once the ramp is over.
    auto switched = preparedProcessor(s, powerOff);
    const auto input = noise(2, 40 * 256, 9, 0.3f);
    auto wet = input;
    auto output = input;
    run(*reference, wet, 256);
    run(*switched, output, 256, [&](int k) {
        if (k == 10)
            switched->getModel().findParameter("pluginEnabled")->setValue(1.0f); // host automation
    });

    constexpr int ramp = 2880; // floor(0.06 s x 48 kHz)
    const int onAt = 10 * 256;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // 243 is the reported latency in standard mode, which the dry signal shares with the
            // wet one. Mixing the two on the ramp therefore combines samples of the same moment.
            const float d = delayedSample(input, c, i, 243);
            const float w = wet.getSample(c, i);
            // Before the switch the output is exactly dry and after the ramp exactly wet. In
            // between, the mix is solved for e, which is 0.5 at the 1440th sample of the ramp.
            // Where wet and dry nearly agree the division would magnify rounding, so those samples
            // are passed over.
            if (i < onAt)
                ASSERT_EQ(output.getSample(c, i), d) << i;
            else if (i >= onAt + ramp)
                ASSERT_EQ(output.getSample(c, i), w) << i;
            else if (std::abs(w - d) > 0.05f)
                ASSERT_NEAR((output.getSample(c, i) - d) / (w - d), (i - onAt + 1.0) / ramp, 1e-3) << i;
        }
}

TEST(ProcessorEngine, HostBypassRampsToTheDrySignalAndBackWhileTheChainsKeepRunning)
{
    const Settings s { &tavrinIdentity, 48000.0, 256 };
    auto reference = preparedProcessor(s);
    auto bypassed = preparedProcessor(s);
    const auto input = noise(2, 60 * 256, 10, 0.3f);
    auto wet = input;
    run(*reference, wet, 256);

    auto output = input;
    juce::MidiBuffer midi;
    for (int k = 0; k * 256 < output.getNumSamples(); ++k)
    {
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, k * 256, 256);
        // Blocks 10 to 29 come through the bypass callback. The chains get the same input there as
        // the reference's, or the wet signal could not match it again afterwards.
        if (k >= 10 && k < 30)
            bypassed->processBlockBypassed(view, midi);
        else
            bypassed->processBlock(view, midi);
    }
    constexpr int ramp = 2880;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float d = delayedSample(input, c, i, 243);
            const float w = wet.getSample(c, i);
            const float out = output.getSample(c, i);
            // The output is wet up to sample 2560, ramps to dry until 5440, stays dry until 7680
            // and is fully wet again from 10560 on. Both ends are compared exactly, so no trace of
            // the other signal may remain.
            if (i < 10 * 256 || i >= 30 * 256 + ramp)
                ASSERT_EQ(out, w) << i;
            else if (i >= 10 * 256 + ramp && i < 30 * 256)
                ASSERT_EQ(out, d) << i;
            else if (std::abs(w - d) > 0.05f)
            {
                // Falls from 1 to 0 after the bypass begins and rises from 0 to 1 after it ends,
                // each over 2880 samples.
                const double expected = i < 30 * 256 ? 1.0 - (i - 10 * 256 + 1.0) / ramp : (i - 30 * 256 + 1.0) / ramp;
                ASSERT_NEAR((out - d) / (w - d), expected, 1e-3) << i;
            }
        }
}

// Blocks and channels -------------------------------------------------------------------------------

TEST(ProcessorEngine, ABlockLongerThanPreparedSoundsLikeThePreparedBlocksItIsCutInto)
{
    const Settings s { &tavrinIdentity, 48000.0, 256 };
    for (int quality : { 0, 1, 2 })
    {
        SCOPED_TRACE(quality);
        Settings withQuality = s;
        withQuality.quality = quality;
        // Without export, low latency runs at its own 13 samples, so the cut is tested at both
        // latencies.
        withQuality.hqExport = false;
        auto longBlocks = preparedProcessor(withQuality);
        auto preparedBlocks = preparedProcessor(withQuality);
        const auto input = noise(2, 10 * 1000, 11, 0.3f);
        auto a = input;
        auto b = input;
        run(*longBlocks, a, 1000);
        // The same cut the processor makes: 256, 256, 256, 232 per host block of 1000.
        juce::MidiBuffer midi;
        for (int start = 0; start < b.getNumSamples(); start += 1000)
            for (int o = 0; o < 1000; o += 256)
            {
                juce::AudioBuffer<float> view(b.getArrayOfWritePointers(), 2, start + o, std::min(256, 1000 - o));
                preparedBlocks->processBlock(view, midi);
            }
        // Equality down to the byte shows that block boundaries inside a long host block leave no
        // trace.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * 10000), 0);
    }
}

TEST(ProcessorEngine, TheDrySignalIsTheInputOneLatencyLaterAlsoInBlocksLongerThanPrepared)
{
    for (auto [quality, latency] : { std::pair { 0, 243 }, std::pair { 1, 13 } })
    {
        auto p = preparedProcessor({ &tavrinIdentity, 48000.0, 64, 2, quality, false }, powerOff);
        juce::AudioBuffer<float> signal(2, 2000);
        signal.clear();
        // Each host block of 209 samples is cut into 64, 64, 64 and 17. The impulses sit at the
        // start, on both sides of the first cut and on the last sample of the third piece, where
        // an error in the delay line's position would show. Even positions go to the left channel
        // and odd ones to the right, so mixed-up channels would show too.
        for (int at : { 0, 63, 64, 191, 700 })
            signal.setSample(at % 2, at, 1.0f);
        const auto input = signal;
        run(*p, signal, 3 * 64 + 17);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2000; ++i)
                ASSERT_EQ(signal.getSample(c, i), delayedSample(input, c, i, latency)) << quality << ", " << i;
    }
}

TEST(ProcessorEngine, ChannelsBeyondThoseItWasPreparedForPassThroughUntouched)
{
    // A host that hands over more channels than it prepared: the prepared ones are processed,
    // the others are left exactly as they came.
    struct Case
    {
        int prepared;
        int given;
    };
    for (const auto c : { Case { 1, 2 }, Case { 1, 4 }, Case { 2, 3 }, Case { 2, 6 } })
    {
        SCOPED_TRACE(juce::String(c.prepared) + " prepared, " + juce::String(c.given) + " given");
        // With the power off the expected output is the delayed input, so processed channels can
        // be told from untouched ones sample by sample.
        auto p = preparedProcessor({ &tavrinIdentity, 48000.0, 128, c.prepared }, powerOff);
        auto signal = noise(c.given, 1000, 12);
        const auto input = signal;
        run(*p, signal, 128);
        for (int ch = 0; ch < c.given; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(signal.getSample(ch, i), ch < c.prepared ? delayedSample(input, ch, i, 243) : input.getSample(ch, i))
                    << "channel " << ch << ", sample " << i;
    }
}

// The real-time rule -------------------------------------------------------------------------------

TEST(ProcessorEngine, NeitherAllocatesNorLocksThroughTransitionsCrossfadesBypassAndOrderAndCharacterChanges)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    auto p = preparedProcessor({ &tavrinIdentity, 48000.0, 256 });
    auto& model = p->getModel();
    // The parameters are looked up here once, so that the steps inside the trap make just the call
    // a host would make.
    auto* power = model.findParameter("pluginEnabled");
    auto* toneMode = model.findParameter("toneMode");
    auto block = noise(2, 256, 13, 0.3f);
    // The long block takes the path that cuts into sub-blocks, and the three-channel block has one
    // channel more than was prepared.
    auto longBlock = noise(2, 1000, 14, 0.3f);
    auto wideBlock = noise(3, 256, 15, 0.3f);
    juce::MidiBuffer midi;

    // Changes of the message thread's (the tree, the module order) are made outside the trap;
    // host automation arrives on the audio thread, so it is made inside.
    struct Step
    {
        const char* name;
        std::function<void()> outside;
        std::function<void()> inside;
    };
    // The steps build on one another: each starts from the mode, power and order that the one
    // before it left behind, so moving a step changes what the later ones exercise. The host's
    // setValue takes normalised values, hence the conversion for the tone mode.
    const Step steps[] = {
        { "steady", nullptr, nullptr },
        { "crossfade to high quality", [&] { setQuality(*p, 2, true); }, nullptr },
        { "switch back mid-crossfade", [&] { setQuality(*p, 0, true); }, nullptr },
        { "low-latency transition with a latency change", [&] { setQuality(*p, 1, false); }, nullptr },
        { "low latency to high quality", [&] { setQuality(*p, 2, false); }, nullptr },
        { "low latency at the high-quality latency", [&] { setQuality(*p, 1, true); }, nullptr },
        { "offline export transition", [&] { p->setNonRealtime(true); }, nullptr },
        { "back to real time", [&] { p->setNonRealtime(false); }, nullptr },
        { "power off", nullptr, [&] { power->setValue(0.0f); } },
        { "power on", nullptr, [&] { power->setValue(1.0f); } },
        { "module order change", [&] { model.setModuleOrder({ 4, 3, 2, 1, 0 }); }, nullptr },
        { "tone character change", nullptr, [&] { toneMode->setValue(toneMode->toNormalised(0.0f)); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Runs before the trap exists, since changes to the tree or the module order may allocate
        // on the message thread.
        if (step.outside)
            step.outside();
        // Declared outside the trap's scope, so that the result outlives it. The check and its
        // message come after the trap is gone, and their own allocations are not counted.
        tavrin::test::RealtimeViolations violations;
        {
            RealtimeTrap trap;
            if (step.inside)
                step.inside();
            // 60 blocks are 15360 samples, enough for a 960-sample fade out and in and for the
            // 2880-sample power ramp to finish under the trap.
            for (int k = 0; k < 60; ++k)
                p->processBlock(block, midi);
            // Four blocks are 1024 samples, less than the 2880 of the bypass ramp, so the normal
            // blocks after them turn the ramp round midway.
            for (int k = 0; k < 4; ++k)
                p->processBlockBypassed(block, midi);
            p->processBlock(longBlock, midi);
            p->processBlock(wideBlock, midi);
            violations = trap.violations();
        }
        EXPECT_EQ(violations.total(), 0u) << violations.describe();
    }
}
