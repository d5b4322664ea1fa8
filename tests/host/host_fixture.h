#pragma once

#include "FactoryInfo.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tavrin::test
{

// One of the two freshly built deliverables.
struct ModuleUnderTest
{
    const char* label;      // test-name suffix
    const char* binary;     // module binary inside the bundle
    const char* name;       // plug-in name
    const char* pluginCode; // four-character plug-in code
    // Reports the low-latency chain's own latency whenever that mode is in effect, whatever the
    // offline-export setting.
    bool lowLatencyAlwaysReportsOwnLatency = false;
};

inline const ModuleUnderTest tavrinModule { "Tavrin", TAVRIN_MODULE_BINARY, "Tavrin", "Wqz1" };
inline const ModuleUnderTest cpu0Module { "TavrinCpu0", TAVRIN_CPU0_MODULE_BINARY, "Tavrin-cpu-0", "Wqz3", true };

// A module on the same framework client whose processBlock does nothing: the yardstick for what
// the framework itself does on the audio thread.
inline const ModuleUnderTest probeModule { "TavrinProbe", TAVRIN_PROBE_MODULE_BINARY, "TavrinProbe", "Wqzp" };

// The bundle directory: <bundle>/Contents/<arch>/<binary>.
inline juce::File bundleOf(const ModuleUnderTest& module)
{
    return juce::File(module.binary).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline std::unique_ptr<testhost::HostedPlugin> loadModule(const ModuleUnderTest& module)
{
    juce::String error;
    auto plugin = testhost::HostedPlugin::load(bundleOf(module), error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

inline uint32_t fourCharCodeOf(const char* code)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
           | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// Test listings name the module rather than dumping the record's bytes.
inline void PrintTo(const ModuleUnderTest& module, std::ostream* os)
{
    *os << module.label;
}

inline std::string moduleTestName(const ::testing::TestParamInfo<ModuleUnderTest>& info)
{
    return info.param.label;
}

// A test run once against each module, with the module loaded fresh.
class EachModule : public ::testing::TestWithParam<ModuleUnderTest>
{
protected:
    void SetUp() override
    {
        plugin = loadModule(GetParam());
        ASSERT_NE(plugin, nullptr);
    }

    void TearDown() override { plugin.reset(); }

    // The plug-in's saved XML, on one line.
    juce::String stateText() const
    {
        auto xml = plugin->getStateXml();
        return xml == nullptr ? juce::String() : xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // Runs one block so that host edits reach the processor, then lets the controller catch up.
    void runOneBlock()
    {
        if (! plugin->isPrepared())
            plugin->prepare({});
        juce::AudioBuffer<float> buffer(plugin->getSetup().channels, 64);
        buffer.clear();
        plugin->processBlock(buffer);
        testhost::HostSession::pumpMessages(20);
    }

    std::unique_ptr<testhost::HostedPlugin> plugin;
};

#define TAVRIN_FOR_BOTH_MODULES(suite) \
    INSTANTIATE_TEST_SUITE_P(BothModules, suite, ::testing::Values(tavrin::test::tavrinModule, tavrin::test::cpu0Module), \
                             tavrin::test::moduleTestName)

} // namespace tavrin::test
