// A rough session through the built modules: random automation of every parameter, random block
// lengths, rates from 8 kHz to 192 kHz, mono and stereo, real time and offline, and saved states
// loaded between blocks. The output must stay finite, and afterwards the dry path must still be
// the input delayed by exactly the reported latency (no sample lost or repeated on the way).
#include "host_audio.h"

#include <algorithm>

using tavrin::test::EachModule;
using tavrin::test::noiseBuffer;
using tavrin::test::processInBlocks;
using namespace tavrin::testhost;

namespace
{

// Module orders in their packed form (module at position i in byte i, bit 40 marks five entries).
constexpr juce::int64 reversedOrder = 0x10001020304LL; // 4, 3, 2, 1, 0
constexpr juce::int64 rotatedOrder = 0x10100040302LL; // 2, 3, 4, 0, 1

// Saved states a host might restore mid-session: programs with different quality settings and
// module orders.
std::vector<juce::MemoryBlock> savedStates(HostedPlugin& plugin)
{
    struct Variant
    {
        int program;
        int quality;
        bool hqExport;
        juce::int64 order;
    };
    const Variant variants[] = { { 0, 0, true, 0x10403020100LL }, { 4, 1, false, reversedOrder },
                                 { 9, 2, true, rotatedOrder },     { 11, 1, true, 0x10403020100LL },
                                 { 6, 2, false, reversedOrder } };
    std::vector<juce::MemoryBlock> states;
    for (const auto& v : variants)
    {
        plugin.selectProgram(v.program);
        plugin.setPresentationProperty("qualityMode", v.quality);
        plugin.setPresentationProperty("highQualityOnExport", v.hqExport);
        plugin.setPresentationProperty("moduleOrder", v.order);
        states.push_back(plugin.getComponentState());
    }
    return states;
}

} // namespace

using HostRobustness = EachModule;

TEST_P(HostRobustness, StaysFiniteAndLosesNoSamplesUnderRandomAutomationBlockSizesRatesAndStateLoads)
{
    std::mt19937 random(2024);
    const auto states = savedStates(*plugin);
    const auto parameters = plugin->getPluginParameters();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    const double rates[] = { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 61379.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    for (double rate : rates)
    {
        const int channels = 1 + static_cast<int>(random() % 2);
        const bool offline = random() % 2 == 0;
        SCOPED_TRACE(juce::String(rate) + " Hz, " + juce::String(channels) + " ch" + (offline ? ", offline" : ""));
        plugin->setComponentState(states[random() % states.size()]);
        ASSERT_TRUE(plugin->prepare({ rate, 4096, channels, offline }));

        // About 1.5 s of noise in random blocks, with host edits and state loads in between.
        auto audio = noiseBuffer(channels, static_cast<int>(1.5 * rate), static_cast<unsigned>(rate), 0.5f);
        bool finite = true;
        processInBlocks(
            *plugin, audio, [&](int) { return 1 + static_cast<int>(random() % 4096); },
            [&](int, int) {
                const auto event = random() % 8;
                if (event < 3)
                    for (int edits = 0; edits < 4; ++edits)
                    {
                        const auto& p = parameters[random() % parameters.size()];
                        plugin->setParameter(p.index, unit(random));
                    }
                else if (event == 3)
                    plugin->setComponentState(states[random() % states.size()]);
                else if (event == 4)
                    plugin->setHostBypass(random() % 2 == 0);
            });
        for (int c = 0; c < channels && finite; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite(audio.getSample(c, i)) || std::abs(audio.getSample(c, i)) > 100.0f)
                {
                    finite = false;
                    ADD_FAILURE() << "sample " << i << " of channel " << c << " is " << audio.getSample(c, i);
                    break;
                }

        // Power off, wait out every ramp and fade (0.5 s), then check the dry path across random
        // blocks: the input comes out delayed by exactly the latency reported now.
        plugin->setHostBypass(false);
        plugin->setParameter(plugin->findParameter("pluginEnabled")->getParameterIndex(), 0.0f);
        auto settle = noiseBuffer(channels, static_cast<int>(0.5 * rate), 1, 0.5f);
        processInBlocks(*plugin, settle, [&](int) { return 1 + static_cast<int>(random() % 4096); });
        const int latency = plugin->queryPluginLatencySamples();
        const auto input = noiseBuffer(channels, 3 * 4096, 2, 0.5f);
        auto output = input;
        processInBlocks(*plugin, output, [&](int) { return 1 + static_cast<int>(random() % 4096); });
        // The first latency samples still come from the settling noise: compare from there on.
        for (int c = 0; c < channels; ++c)
            for (int i = latency; i < output.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(c, i), input.getSample(c, i - latency)) << "sample " << i;

        plugin->release();
        plugin->setParameter(plugin->findParameter("pluginEnabled")->getParameterIndex(), 1.0f);
    }
}

TAVRIN_FOR_BOTH_MODULES(HostRobustness);
