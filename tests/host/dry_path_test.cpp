// The latency-aligned dry signal through the built modules: what power off, a mix of zero and the
// host's bypass put out, sample for sample.
#include "host_audio.h"

using tavrin::test::EachModule;
using tavrin::test::expectedLatency;
using tavrin::test::firstMismatchWithDelayedInput;
using tavrin::test::fixedBlocks;
using tavrin::test::noiseBuffer;
using tavrin::test::processInBlocks;
using namespace tavrin::testhost;

namespace
{

struct QualitySetting
{
    int quality;
    bool hqExport;
};

const QualitySetting qualitySettings[] = { { 0, true }, { 1, false }, { 1, true }, { 2, true }, { 2, false } };

// Irregular block lengths, so impulses land before, on and after block boundaries.
int irregularBlock(int k)
{
    static const int lengths[] = { 100, 1, 7, 333, 64, 250 };
    return lengths[k % 6];
}

void prepareWith(HostedPlugin& plugin, const QualitySetting& setting, const char* paramID, double plainValue,
                 const ProcessSetup& setup)
{
    ASSERT_TRUE(plugin.setSavedParameter(paramID, plainValue));
    ASSERT_TRUE(plugin.setPresentationProperty("qualityMode", setting.quality));
    ASSERT_TRUE(plugin.setPresentationProperty("highQualityOnExport", setting.hqExport));
    ASSERT_TRUE(plugin.prepare(setup));
}

} // namespace

using HostDryPath = EachModule;

TEST_P(HostDryPath, AnImpulseArrivesExactlyOneReportedLatencyLaterAcrossBlockBoundaries)
{
    // Power off leaves only the processor's dry signal; a mix of zero leaves only the chain's own
    // dry copy (its output and compensation gains are exactly 1 at 0 dB and mix 0). Either way
    // the output is the input delayed by the reported latency, to the bit.
    struct Way
    {
        const char* paramID;
        double plainValue;
    };
    for (const Way way : { Way { "pluginEnabled", 0.0 }, Way { "mix", 0.0 } })
        for (const auto& setting : qualitySettings)
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE(juce::String(way.paramID) + " at 0, quality " + juce::String(setting.quality) + ", export "
                             + (setting.hqExport ? "on" : "off") + ", " + juce::String(channels) + " ch");
                prepareWith(*plugin, setting, way.paramID, way.plainValue, { 48000.0, 512, channels, false });
                const int latency = plugin->queryPluginLatencySamples();
                EXPECT_EQ(latency, expectedLatency(GetParam(), 48000.0, setting.quality, setting.hqExport, false));

                juce::AudioBuffer<float> input(channels, 3000);
                input.clear();
                for (int at : { 37, 99, 100, 101, 108, 1000, 2400 })
                    input.setSample(channels - 1, at, 1.0f);
                input.setSample(0, 1500, -0.5f);
                auto output = input;
                processInBlocks(*plugin, output, irregularBlock);
                EXPECT_EQ(firstMismatchWithDelayedInput(input, output, latency), -1);
                plugin->release();
                ASSERT_TRUE(plugin->setSavedParameter(way.paramID, juce::String(way.paramID) == "mix" ? 100.0 : 1.0));
            }
}

TEST_P(HostDryPath, PowerOffPutsOutTheDelayedInputFromTheFirstBlock)
{
    for (const auto& setting : qualitySettings)
    {
        SCOPED_TRACE("quality " + juce::String(setting.quality) + ", export " + (setting.hqExport ? "on" : "off"));
        prepareWith(*plugin, setting, "pluginEnabled", 0.0, { 44100.0, 256, 2, false });
        const auto input = noiseBuffer(2, 4096, 21, 0.5f);
        auto output = input;
        processInBlocks(*plugin, output, fixedBlocks(256));
        EXPECT_EQ(firstMismatchWithDelayedInput(input, output, plugin->queryPluginLatencySamples()), -1);
        plugin->release();
    }
}

// Two instances get the same input and settings; one of them is switched to the dry signal and
// back. The chains keep running meanwhile, so the wet signal of the switched instance stays the
// reference's, and out = d + e (wet - d) gives the enable gain e sample by sample.
struct SwitchWay
{
    const char* name;
    bool hostBypass; // otherwise the power parameter, automated by the host
};

class HostDryRamp : public ::testing::TestWithParam<std::tuple<tavrin::test::ModuleUnderTest, SwitchWay>>
{
};

TEST_P(HostDryRamp, RampsToTheDelayedDrySignalOverSixtyMillisecondsAndBack)
{
    const auto& [module, way] = GetParam();
    auto reference = tavrin::test::loadModule(module);
    auto switched = tavrin::test::loadModule(module);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(switched, nullptr);

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int rampLength = 2880; // floor(0.06 s x 48 kHz)
    constexpr int offBlock = 20, onBlock = 40;
    const int offAt = offBlock * block, onAt = onBlock * block;
    ASSERT_TRUE(reference->prepare({ rate, block, 2, false }));
    ASSERT_TRUE(switched->prepare({ rate, block, 2, false }));
    const int latency = switched->queryPluginLatencySamples();

    const auto input = noiseBuffer(2, 70 * block, 5, 0.3f);
    auto wet = input;
    processInBlocks(*reference, wet, fixedBlocks(block));

    auto* power = switched->findParameter("pluginEnabled");
    ASSERT_NE(power, nullptr);
    auto output = input;
    processInBlocks(*switched, output, fixedBlocks(block), [&](int k, int) {
        if (k != offBlock && k != onBlock)
            return;
        const bool on = k == onBlock;
        if (way.hostBypass)
            switched->setHostBypass(! on);
        else
            switched->setParameter(power->getParameterIndex(), on ? 1.0f : 0.0f);
    });

    auto dry = [&](int c, int i) { return i >= latency ? input.getSample(c, i - latency) : 0.0f; };
    int compared = 0;
    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float out = output.getSample(c, i);
            const float w = wet.getSample(c, i);
            const float d = dry(c, i);
            if (i < offAt || i >= onAt + rampLength)
            {
                ASSERT_EQ(out, w) << "sample " << i; // the same wet signal: the chains never stopped
                continue;
            }
            if (i >= offAt + rampLength && i < onAt)
            {
                ASSERT_EQ(out, d) << "sample " << i;
                continue;
            }
            // Inside a ramp: e steps linearly, reaching its end on the ramp's last sample. Where the
            // wet and dry signals differ enough, e = (out - d) / (w - d) is measured to within the
            // float rounding of the samples (about 1e-6 relative, over differences above 0.05).
            if (std::abs(w - d) < 0.05f)
                continue;
            const bool fallingRamp = i < onAt;
            const int step = (fallingRamp ? i - offAt : i - onAt) + 1;
            const double expected = fallingRamp ? 1.0 - static_cast<double>(step) / rampLength
                                                : static_cast<double>(step) / rampLength;
            ASSERT_NEAR((out - d) / (w - d), expected, 1e-3) << "sample " << i;
            ++compared;
        }
    EXPECT_GT(compared, rampLength); // most ramp samples were measured
}

INSTANTIATE_TEST_SUITE_P(BothModules, HostDryRamp,
                         ::testing::Combine(::testing::Values(tavrin::test::tavrinModule, tavrin::test::cpu0Module),
                                            ::testing::Values(SwitchWay { "HostBypass", true }, SwitchWay { "PowerSwitch", false })),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).name;
                         });

TAVRIN_FOR_BOTH_MODULES(HostDryPath);
