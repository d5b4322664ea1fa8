// Audio through the built modules as a host drives them: layouts, rates, block sizes, offline
// rendering, bypass, file rendering, and the real-time rule on the audio path.
#include "host_audio.h"

#include "Render.h"
#include "realtime_trap.h"

#include <cmath>
#include <cstring>
#include <random>

using tavrin::test::EachModule;
using tavrin::test::RealtimeTrap;
using namespace tavrin::testhost;

namespace
{

juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, value(random));
    return buffer;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

// Amplitude of one frequency in a signal (single-bin DFT over whole periods).
double toneAmplitude(const float* x, int n, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / n;
}

} // namespace

using HostAudio = EachModule;

TEST_P(HostAudio, KeepsTheDryPathAlignedForEveryLayoutRateAndBlockPattern)
{
    // With the power off the output is the input delayed by the reported latency, whatever the
    // layout, rate, processing mode and block lengths.
    ASSERT_TRUE(plugin->setSavedParameter("pluginEnabled", 0.0));
    std::mt19937 random(99);
    for (int channels : { 1, 2 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int maxBlock : { 1, 64, 480, 4096 })
            {
                SCOPED_TRACE(juce::String(channels) + " ch, " + juce::String(rate) + " Hz, blocks up to " + juce::String(maxBlock));
                ASSERT_TRUE(plugin->prepare({ rate, maxBlock, channels, maxBlock == 480 }));
                const int latency = plugin->queryPluginLatencySamples();
                const auto input = noise(channels, 2 * latency + 3 * maxBlock, 17);
                auto output = input;
                tavrin::test::processInBlocks(*plugin, output,
                                              [&](int) { return 1 + static_cast<int>(random() % static_cast<unsigned>(maxBlock)); });
                ASSERT_EQ(tavrin::test::firstMismatchWithDelayedInput(input, output, latency), -1);
                plugin->release();
            }
}

// What processing blocks costs the calling thread, after one block to settle.
tavrin::test::RealtimeViolations violationsOfBlocks(HostedPlugin& plugin, const ProcessSetup& setup, int blocks)
{
    if (! plugin.prepare(setup))
        return {};
    auto buffer = noise(setup.channels, setup.maximumBlockSize, 5);
    plugin.processBlock(buffer);

    tavrin::test::RealtimeViolations violations;
    {
        RealtimeTrap trap;
        for (int block = 0; block < blocks; ++block)
            plugin.processBlock(buffer);
        violations = trap.violations();
    }
    plugin.release();
    return violations;
}

TEST_P(HostAudio, ProcessingCostsTheAudioThreadNothingBeyondTheFrameworksOwnWork)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    // The host and the framework's VST3 client take their own locks around each block (and the
    // client makes a small allocation per block); the reference module shows exactly that cost,
    // so anything the plug-in itself allocates, frees, locks or waits for shows as a difference.
    auto probe = tavrin::test::loadModule(tavrin::test::probeModule);
    ASSERT_NE(probe, nullptr);
    for (const ProcessSetup setup : { ProcessSetup { 48000.0, 512, 2, false }, ProcessSetup { 44100.0, 64, 1, false },
                                      ProcessSetup { 96000.0, 1024, 2, true } })
    {
        SCOPED_TRACE(juce::String(setup.channels) + " ch, " + juce::String(setup.sampleRate) + " Hz, blocks of "
                     + juce::String(setup.maximumBlockSize));
        const auto ours = violationsOfBlocks(*plugin, setup, 32);
        const auto framework = violationsOfBlocks(*probe, setup, 32);
        EXPECT_EQ(ours.allocations, framework.allocations) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.frees, framework.frees) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.locks, framework.locks) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.waits, framework.waits) << ours.describe() << " against " << framework.describe();
    }
}

TEST_P(HostAudio, ModeTransitionsCrossfadesBypassAndOrderAndCharacterChangesCostNothingBeyondTheFrameworksOwnWork)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    auto probe = tavrin::test::loadModule(tavrin::test::probeModule);
    ASSERT_NE(probe, nullptr);
    const ProcessSetup setup { 48000.0, 256, 2, false };
    constexpr int trappedBlocks = 24;
    const auto framework = violationsOfBlocks(*probe, setup, trappedBlocks);

    // Each change is made on the message thread; two blocks carry it (and whatever the host hands
    // on from the edit controller) into the plug-in, and the blocks that follow run the fade,
    // crossfade or ramp it started under the trap.
    struct Scenario
    {
        const char* name;
        std::function<void(HostedPlugin&)> change;
    };
    std::vector<Scenario> scenarios {
        { "standard to high quality crossfade", [](HostedPlugin& p) { p.setPresentationProperty("qualityMode", 2); } },
        { "host bypass ramp", [](HostedPlugin& p) { p.setHostBypass(true); } },
        { "power off ramp",
          [](HostedPlugin& p) { p.setParameter(p.findParameter("pluginEnabled")->getParameterIndex(), 0.0f); } },
        { "module order change", [](HostedPlugin& p) { p.setPresentationProperty("moduleOrder", juce::int64 { 0x10001020304LL }); } },
        { "tone character change",
          [](HostedPlugin& p) { p.setParameter(p.findParameter("toneMode")->getParameterIndex(), 0.0f); } },
    };
    // A change that moves the reported latency has the framework announce it to the host (its
    // listener lock and a posted message); the main module changes into and out of the low-latency
    // mode at a constant latency while offline export in high quality is on.
    if (! GetParam().lowLatencyAlwaysReportsOwnLatency)
        scenarios.push_back({ "low-latency transition", [](HostedPlugin& p) { p.setPresentationProperty("qualityMode", 1); } });

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        auto fresh = tavrin::test::loadModule(GetParam());
        ASSERT_NE(fresh, nullptr);
        ASSERT_TRUE(fresh->prepare(setup));
        auto buffer = noise(2, setup.maximumBlockSize, 5);
        for (int k = 0; k < 4; ++k)
            fresh->processBlock(buffer);
        scenario.change(*fresh);
        for (int k = 0; k < 2; ++k)
        {
            fresh->processBlock(buffer);
            HostSession::pumpMessages(20);
        }

        tavrin::test::RealtimeViolations ours;
        {
            RealtimeTrap trap;
            for (int block = 0; block < trappedBlocks; ++block)
                fresh->processBlock(buffer);
            ours = trap.violations();
        }
        EXPECT_EQ(ours.allocations, framework.allocations) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.frees, framework.frees) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.locks, framework.locks) << ours.describe() << " against " << framework.describe();
        EXPECT_EQ(ours.waits, framework.waits) << ours.describe() << " against " << framework.describe();
    }
}

TEST_P(HostAudio, RendersAWholeBufferInBlocksWithTheLastOneShorterAndTheLatencyRemoved)
{
    // Power off: the plug-in puts out its input one latency late, which the render removes.
    ASSERT_TRUE(plugin->setSavedParameter("pluginEnabled", 0.0));
    const auto input = noise(2, 10000, 11);
    RenderReport report;
    const auto output = renderBuffer(*plugin, input, { 48000.0, 512, 2, true }, true, &report);
    EXPECT_TRUE(identical(output, input));
    EXPECT_EQ(report.latencySamples, 243);
    EXPECT_EQ(report.samples, 10000);
}

TEST_P(HostAudio, RendersAFileAtTheChosenRateKeepingItsDurationAndPitch)
{
    // A 1 kHz tone at 22050 Hz, rendered at 48 kHz: same duration, same pitch.
    const double fileRate = 22050.0;
    juce::AudioBuffer<float> tone(1, 22050);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample(0, i, 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * i / fileRate)));

    const auto dir = juce::File::createTempFile("tavrin-render");
    ASSERT_TRUE(dir.createDirectory());
    const auto in = dir.getChildFile("in.wav");
    const auto out = dir.getChildFile("out.wav");
    juce::String error;
    ASSERT_TRUE(writeWavFile(in, tone, fileRate, error)) << error;

    RenderOptions options;
    options.sampleRate = 48000.0;
    options.blockSize = 333;
    options.program = 3;
    options.qualityMode = 2;
    RenderReport report;
    ASSERT_TRUE(renderFile(*plugin, in, out, options, report, error)) << error;

    juce::AudioBuffer<float> rendered;
    double renderedRate = 0.0;
    ASSERT_TRUE(readAudioFile(out, rendered, renderedRate, error)) << error;
    EXPECT_EQ(renderedRate, 48000.0);
    EXPECT_EQ(rendered.getNumChannels(), 1);
    EXPECT_NEAR(rendered.getNumSamples(), 48000, 1);
    // Whole periods away from the edges. The program shapes the level, but the tone stays on its
    // bin; a wrong rate would move it off that bin entirely.
    const float* x = rendered.getReadPointer(0) + 4800;
    const double level = toneAmplitude(x, 38400, 1000.0, 48000.0);
    EXPECT_GT(level, 0.1);
    EXPECT_LT(toneAmplitude(x, 38400, 1000.0 * 48000.0 / 22050.0, 48000.0), 0.01 * level);

    auto state = plugin->getStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getIntAttribute("hostFactoryProgram"), 3);
    EXPECT_EQ(state->getChildByName("Presentation")->getIntAttribute("qualityMode"), 2);
    dir.deleteRecursively();
}

TAVRIN_FOR_BOTH_MODULES(HostAudio);
