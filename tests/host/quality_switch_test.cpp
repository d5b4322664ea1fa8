// A host that starts an offline bounce in the middle of a low-latency session: with offline export
// in high quality the plug-in moves to the high-quality chain behind a short fade; without it
// nothing changes.
#include "host_audio.h"

using tavrin::test::EachModule;
using tavrin::test::expectedLatency;
using tavrin::test::fixedBlocks;
using tavrin::test::noiseBuffer;
using tavrin::test::processInBlocks;
using tavrin::test::sineBuffer;
using namespace tavrin::testhost;

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;

std::unique_ptr<HostedPlugin> lowLatencySession(const tavrin::test::ModuleUnderTest& module, bool hqExport, bool offline)
{
    auto plugin = tavrin::test::loadModule(module);
    if (plugin == nullptr)
        return nullptr;
    EXPECT_TRUE(plugin->setPresentationProperty("qualityMode", 1));
    EXPECT_TRUE(plugin->setPresentationProperty("highQualityOnExport", hqExport));
    EXPECT_TRUE(plugin->prepare({ rate, block, 2, offline }));
    return plugin;
}

double rmsOfDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
        {
            const double d = static_cast<double>(a.getSample(c, i)) - b.getSample(c, i);
            sum += d * d;
        }
    return std::sqrt(sum / (a.getNumChannels() * (to - from)));
}

} // namespace

using HostOfflineSwitch = EachModule;

TEST_P(HostOfflineSwitch, WithHighQualityExportALowLatencySessionFadesOverToTheHighQualityChain)
{
    const auto& module = GetParam();
    auto session = lowLatencySession(module, true, false);
    ASSERT_NE(session, nullptr);
    const int latencyBefore = session->queryPluginLatencySamples();
    EXPECT_EQ(latencyBefore, expectedLatency(module, rate, 1, true, false));

    // 40 blocks of a steady tone in real time, then offline from block 40 on: silence until the
    // fade-over is long done, then a noise burst that tells the chains apart.
    constexpr int switchBlock = 40, silentBlocks = 20, burstBlocks = 40;
    const int switchAt = switchBlock * block;
    const int burstAt = switchAt + silentBlocks * block;
    juce::AudioBuffer<float> input(2, burstAt + burstBlocks * block);
    input.clear();
    const auto tone = sineBuffer(2, switchAt, 1000.0, rate, 0.3f);
    const auto burst = noiseBuffer(2, burstBlocks * block, 8, 0.3f);
    for (int c = 0; c < 2; ++c)
    {
        input.copyFrom(c, 0, tone, c, 0, switchAt);
        input.copyFrom(c, burstAt, burst, c, 0, burst.getNumSamples());
    }

    auto output = input;
    processInBlocks(*session, output, fixedBlocks(block), [&](int k, int) {
        if (k == switchBlock)
            session->setOffline(true);
    });

    // The latency the high-quality export reports was reported from the start in the main module;
    // the second module changes to it now.
    EXPECT_EQ(session->queryPluginLatencySamples(), expectedLatency(module, rate, 1, true, true));
    if (! module.lowLatencyAlwaysReportsOwnLatency)
        EXPECT_EQ(session->queryPluginLatencySamples(), latencyBefore);

    // The fade-out of 0.02 s (960 samples) ends in silence: the rest of that block is exactly 0.
    // The tone is still coming out of the delay line then, so the zeros are the fade's.
    const int fadeEnd = switchAt + 960;
    const int silentFrom = fadeEnd;
    const int silentTo = (fadeEnd / block + 1) * block;
    for (int i = silentFrom; i < silentTo; ++i)
        ASSERT_EQ(output.getSample(0, i), 0.0f) << "sample " << i;
    EXPECT_GT(std::abs(output.getSample(0, switchAt + 100)), 0.0f);

    // After the switch the session sounds like a bounce that ran offline in high quality from the
    // start, with the chains reset at the switch (the block after the fade-out): compare the burst
    // with a fresh session of each kind fed the same silence before it.
    const int resetAt = silentTo;
    juce::AudioBuffer<float> tail(2, input.getNumSamples() - resetAt);
    for (int c = 0; c < 2; ++c)
        tail.copyFrom(c, 0, input, c, resetAt, tail.getNumSamples());
    auto highQuality = lowLatencySession(module, true, true);
    auto lowLatency = lowLatencySession(module, false, false);
    ASSERT_NE(highQuality, nullptr);
    ASSERT_NE(lowLatency, nullptr);
    auto hqTail = tail;
    auto llTail = tail;
    processInBlocks(*highQuality, hqTail, fixedBlocks(block));
    processInBlocks(*lowLatency, llTail, fixedBlocks(block));

    juce::AudioBuffer<float> switchedTail(2, tail.getNumSamples());
    for (int c = 0; c < 2; ++c)
        switchedTail.copyFrom(c, 0, output, c, resetAt, tail.getNumSamples());
    // The low-latency reference runs with its own shorter latency: line it up with the others.
    const int shift = highQuality->queryPluginLatencySamples() - lowLatency->queryPluginLatencySamples();
    juce::AudioBuffer<float> llAligned(2, tail.getNumSamples());
    llAligned.clear();
    for (int c = 0; c < 2; ++c)
        llAligned.copyFrom(c, shift, llTail, c, 0, tail.getNumSamples() - shift);

    const int from = burstAt - resetAt + 2048, to = tail.getNumSamples();
    const double fromHighQuality = rmsOfDifference(switchedTail, hqTail, from, to);
    const double fromLowLatency = rmsOfDifference(switchedTail, llAligned, from, to);
    EXPECT_LT(fromHighQuality, 0.1 * fromLowLatency) << fromHighQuality << " against " << fromLowLatency;
}

TEST_P(HostOfflineSwitch, WithoutHighQualityExportGoingOfflineChangesNothing)
{
    auto session = lowLatencySession(GetParam(), false, false);
    auto realtime = lowLatencySession(GetParam(), false, false);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(realtime, nullptr);
    EXPECT_EQ(session->queryPluginLatencySamples(), 13);

    const auto input = noiseBuffer(2, 60 * block, 3, 0.3f);
    auto output = input;
    auto reference = input;
    processInBlocks(*session, output, fixedBlocks(block), [&](int k, int) {
        if (k == 20)
            session->setOffline(true);
    });
    processInBlocks(*realtime, reference, fixedBlocks(block));
    EXPECT_EQ(session->queryPluginLatencySamples(), 13);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), reference.getSample(c, i)) << "sample " << i;
}

TAVRIN_FOR_BOTH_MODULES(HostOfflineSwitch);
