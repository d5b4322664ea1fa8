// A saved state moves between the Windows and the Linux module in both directions: what one
// module saves, the other loads with every parameter value, the A/B banks and the presentation
// settings identical to what the saving module itself holds.
#include "wine_fixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

using namespace tavrin::wine;

namespace
{

struct Row
{
    const char* id;
    float min, max, step, defaultValue;
};

const Row rows[] = {
#define TAVRIN_PARAMETER(paramID, name, min, max, step, def, kind, unit, automatable, l0, l1, l2, l3) \
    { paramID, static_cast<float>(min), static_cast<float>(max), static_cast<float>(step), static_cast<float>(def) },
#include "parameter_rows.inc"
#undef TAVRIN_PARAMETER
};

// ADAPTIVE, POLISH, CHARACTER, DYNAMICS, PRE, in the five-entry packed form.
constexpr juce::int64 craftedModuleOrder = (juce::int64(1) << 40) | 0x01020304;

// A value of the row's range on its step grid, spread over the range by the seed, and never the
// row's default.
float craftedValue(const Row& row, int seed)
{
    const float fraction = static_cast<float>((seed * 37 + 11) % 97) / 96.0f;
    float v = row.min + fraction * (row.max - row.min);
    if (row.step > 0.0f)
        v = row.min + std::round((v - row.min) / row.step) * row.step;
    v = juce::jlimit(row.min, row.max, v);
    if (v == row.defaultValue)
        v = row.defaultValue == row.max ? row.min : row.max;
    return v;
}

// The module's own default state with every parameter, the second bank and the presentation
// settings changed: a state such as a user's project holds.
juce::MemoryBlock craftedState(const juce::MemoryBlock& defaultState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(defaultState.getData(), static_cast<int>(defaultState.getSize()));
    if (xml == nullptr)
        return {};
    int seed = 0;
    for (const auto& row : rows)
    {
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == row.id)
                param->setAttribute("value", craftedValue(row, seed));
        if (auto* bankB = xml->getChildByName("BankB"))
            bankB->setAttribute(row.id, craftedValue(row, seed + 50));
        ++seed;
    }
    xml->setAttribute("hostFactoryProgram", 7);
    if (auto* presentation = xml->getChildByName("Presentation"))
    {
        presentation->setAttribute("uiLanguage", 0);
        presentation->setAttribute("uiScale", 1.23046875);
        presentation->setAttribute("qualityMode", 2);
        presentation->setAttribute("highQualityOnExport", 0);
        presentation->setAttribute("moduleOrder", juce::String(craftedModuleOrder));
        presentation->setAttribute("rackDark", 1);
    }
    juce::MemoryBlock crafted;
    juce::AudioProcessor::copyXmlToBinary(*xml, crafted);
    return crafted;
}

enum class Direction
{
    windowsToLinux,
    linuxToWindows
};

struct StateCase
{
    Module module;
    Direction direction;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.module.name << (c.direction == Direction::windowsToLinux ? " Windows to Linux" : " Linux to Windows");
}

class StateExchange : public ::testing::TestWithParam<StateCase>
{
};

Run saveState(const Module& m, bool onWindows, const juce::File& to, const juce::File& from)
{
    if (onWindows)
        return runWindowsHost({ "save-state", windowsPath(m.windowsBundle()), windowsPath(to), "--state", windowsPath(from) });
    return runLinuxHost({ "save-state", m.linuxBundle, to.getFullPathName(), "--state", from.getFullPathName() });
}

Run loadState(const Module& m, bool onWindows, const juce::File& file)
{
    if (onWindows)
        return runWindowsHost({ "load-state", windowsPath(m.windowsBundle()), windowsPath(file) });
    return runLinuxHost({ "load-state", m.linuxBundle, file.getFullPathName() });
}

juce::String valuesOf(const juce::String& view)
{
    return view.fromFirstOccurrenceOf("Values ", true, false);
}

int differingLines(const juce::String& a, const juce::String& b)
{
    const auto la = juce::StringArray::fromLines(a), lb = juce::StringArray::fromLines(b);
    int n = std::abs(la.size() - lb.size());
    for (int i = 0; i < std::min(la.size(), lb.size()); ++i)
        n += la[i] != lb[i] ? 1 : 0;
    return n;
}

} // namespace

TEST_P(StateExchange, TheOtherModuleLoadsTheSavedStateWithIdenticalValues)
{
    const auto& c = GetParam();
    const bool sourceIsWindows = c.direction == Direction::windowsToLinux;
    const auto folder = workFolder();
    const auto defaults = folder.getChildFile("default.bin");
    const auto crafted = folder.getChildFile("crafted.bin");
    const auto saved = folder.getChildFile("saved.bin");

    // The state a user's project would hold, made from the module's own default state.
    ASSERT_EQ(runLinuxHost({ "save-state", c.module.linuxBundle, defaults.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock defaultState;
    ASSERT_TRUE(defaults.loadFileAsData(defaultState));
    const auto craftedBytes = craftedState(defaultState);
    ASSERT_GT(craftedBytes.getSize(), 0u);
    ASSERT_TRUE(crafted.replaceWithData(craftedBytes.getData(), craftedBytes.getSize()));

    // The source module loads it and saves its own state; both modules then load that file.
    const auto save = saveState(c.module, sourceIsWindows, saved, crafted);
    ASSERT_EQ(save.exitCode, 0) << save.output;
    const auto sourceView = loadState(c.module, sourceIsWindows, saved);
    ASSERT_EQ(sourceView.exitCode, 0) << sourceView.output;
    const auto targetView = loadState(c.module, ! sourceIsWindows, saved);
    ASSERT_EQ(targetView.exitCode, 0) << targetView.output;

    EXPECT_EQ(targetView.output, sourceView.output);
    EXPECT_TRUE(valuesOf(targetView.output).startsWith("Values       39 parameters"));
    EXPECT_TRUE(targetView.output.contains("qualityMode=\"2\"")) << targetView.output;
    EXPECT_TRUE(targetView.output.contains("moduleOrder=\"" + juce::String(craftedModuleOrder) + "\"")) << targetView.output;

    // The crafted values took effect: the 37 parameters and the program differ from the default
    // state's (only the host's bypass stays).
    const auto defaultView = loadState(c.module, ! sourceIsWindows, defaults);
    ASSERT_EQ(defaultView.exitCode, 0);
    EXPECT_EQ(differingLines(valuesOf(targetView.output), valuesOf(defaultView.output)), 38);
}

INSTANTIATE_TEST_SUITE_P(BothModulesBothWays, StateExchange,
                         ::testing::Values(StateCase { modules[0], Direction::windowsToLinux },
                                           StateCase { modules[0], Direction::linuxToWindows },
                                           StateCase { modules[1], Direction::windowsToLinux },
                                           StateCase { modules[1], Direction::linuxToWindows }),
                         [](const auto& info) {
                             return std::string(info.param.module.testName)
                                    + (info.param.direction == Direction::windowsToLinux ? "_WindowsToLinux"
                                                                                          : "_LinuxToWindows");
                         });
