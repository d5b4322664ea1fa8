// The 37 parameters as a host sees them through the built modules: IDs, names, units,
// defaults, steps, automation flags and texts, and how host edits reach the plug-in.
#include "host_fixture.h"

#include <limits>

using tavrin::test::EachModule;
using namespace tavrin::testhost;

namespace
{

// One row of the expected list. The row's position is itself checked, as the host index of the
// parameter, so rows can't be reordered freely.
struct ExpectedParameter
{
    // The host's numeric ID is derived from this text, so changing even one character gives the
    // host a different parameter.
    const char* paramID;
    const char* name;
    const char* unit;
    // Position within the range, not the plain value: 3 dB is 2/7 = 0.285714 on the 1 to 8 dB
    // range of smartRange, but 3/8 = 0.375 on the 0 to 8 dB range of smartRangeV2. curveAmount has
    // 0 % at 0.5 because its curve is bipolar; a linear -100 to 200 range would put it at 1/3.
    float defaultValue; // normalised
    // Number of choices, 2 for a switch; 2147483647 marks a continuous parameter.
    int steps;
    bool automatable;
    // Text shown at normalised 0, with maxText at normalised 1. For a choice these are the first
    // and last entries.
    const char* minText;
    const char* maxText;
    const char* defaultText;
};

// Written out from the parameter list the product documents, in host order.
const ExpectedParameter expectedParameters[] = {
    { "toneMode", "Tone Character", "", 0.666666667, 4, true, "Silver", "Brass", "Gold" },
    { "toneStyle", "Tone EQ Style", "", 0, 2, true, "Original Tilt", "2.5 kHz Shelf", "Original Tilt" },
    { "preEnabled", "Analog Enabled", "", 1, 2, true, "Off", "On", "On" },
    { "preColourEnabled", "PRE Colour", "", 1, 2, true, "Off", "On", "On" },
    { "preCompressionEnabled", "PRE Compression", "", 1, 2, true, "Off", "On", "On" },
    { "preDynamicEqEnabled", "Legacy PRE Dynamic Resonance EQ", "", 1, 2, false, "Off", "On", "On" },
    { "compression", "Input and Dynamics Calibration", "%", 0.5, 2147483647, true, "0.0", "100.0", "50.0" },
    { "dynamicsEnabled", "Control Enabled", "", 1, 2, true, "Off", "On", "On" },
    { "gentleOperatingLevel", "Legacy Gentle Operating Level", "", 1, 2, false, "Off", "On", "On" },
    { "autoEqEnabled", "Vocal Adapt", "", 1, 2, true, "Off", "On", "On" },
    { "autoLevelEnabled", "Legacy Automatic Input Balance", "", 1, 2, false, "Off", "On", "On" },
    { "stabilizerEnabled", "Post-compression RMS Stabilizer", "", 1, 2, true, "Off", "On", "On" },
    { "toneEnabled", "Tone Shaping Enabled", "", 1, 2, true, "Off", "On", "On" },
    { "polishEnabled", "Air and Body Enabled", "", 1, 2, true, "Off", "On", "On" },
    { "air", "Air", "%", 0.5, 2147483647, true, "-100.0", "100.0", "0.0" },
    { "body", "Body", "%", 0.5, 2147483647, true, "-100.0", "100.0", "0.0" },
    { "smartEnabled", "Intelligent Vocal EQ Enabled", "", 1, 2, true, "Off", "On", "On" },
    { "smartProfile", "Intelligent Vocal EQ Profile", "", 0, 4, true, "Adapt", "Mandarin", "Adapt" },
    { "smartRange", "Tone Stability", "dB", 0.285714286, 2147483647, true, "1.0", "8.0", "3.0" },
    { "smartFlowEnabled", "Intelligence Timing A/B", "", 1, 2, false, "Off", "On", "On" },
    { "deEssMode", "Legacy De-ess Algorithm", "", 0, 2, true, "Natural", "Legacy 2", "Natural" },
    { "deEssMaxReduction", "De Harsh", "dB", 0.375, 2147483647, true, "0.0", "8.0", "3.0" },
    { "deEssAfterIntelligence", "Legacy Smooth/EQ Order", "", 0, 2, false, "Off", "On", "Off" },
    { "hqForwardEnabled", "Legacy High Quality Forward Timing", "", 0, 2, false, "Off", "On", "Off" },
    { "smoothTransientEnabled", "Smooth Transient Softening", "", 1, 2, false, "Off", "On", "On" },
    { "pluginEnabled", "Lumeno Power", "", 1, 2, true, "Off", "On", "On" },
    { "masterTone", "Master Tone", "%", 0.5, 2147483647, true, "-100.0", "100.0", "0.0" },
    { "legacyToneDefinitions", "Use Original Tone Character Definitions", "", 0, 2, true, "Off", "On", "Off" },
    { "toneSmoothEnabled", "Tone Smooth", "", 0, 2, true, "Off", "On", "Off" },
    { "toneSmoothFrequency", "Tone Smooth Frequency", "", 0, 2, true, "4.5 kHz", "6 kHz", "4.5 kHz" },
    { "toneSmoothDepth", "Tone Smooth Depth", "", 0, 2, true, "-3 dB", "-6 dB", "-3 dB" },
    { "mix", "Mix", "%", 1, 2147483647, true, "0.0", "100.0", "100.0" },
    { "output", "Output", "dB", 0.5, 2147483647, true, "-18.0", "18.0", "0.0" },
    { "midBoostEnabled", "Forward", "", 1, 2, true, "Off", "On", "On" },
    { "analogLowCutEnabled", "Analog 90 Hz Low Cut", "", 1, 2, true, "Off", "On", "On" },
    { "curveAmount", "Tone Curve Amount", "%", 0.5, 2147483647, true, "-100", "200", "0" },
    { "smartRangeV2", "Tone Stability (0-8 dB)", "dB", 0.375, 2147483647, true, "0.0", "8.0", "3.0" },
};

// The VST3 client's parameter ID: h = h * 31 + byte over the ID text, top bit cleared.
juce::String hostIdOf(const char* paramID)
{
    // Unsigned arithmetic makes long IDs wrap modulo 2^32 instead of overflowing, and the byte
    // cast keeps a signed char from subtracting. For "mix": 109, then 109 * 31 + 105 = 3484, then
    // 3484 * 31 + 120 = 108124.
    uint32_t h = 0;
    for (const char* c = paramID; *c != 0; ++c)
        h = h * 31u + static_cast<uint8_t>(*c);
    // VST3 leaves IDs with the top bit set to the host, so a plug-in's own must stay below 2^31.
    return juce::String(h & 0x7FFFFFFFu);
}

// Returns the text exactly as saved, so callers check the number format as well as the value. A
// missing parameter gives an empty string, which then fails the comparison.
juce::String storedValue(const juce::XmlElement& state, const char* paramID)
{
    for (auto* p : state.getChildWithTagNameIterator("PARAM"))
        if (p->getStringAttribute("id") == paramID)
            return p->getStringAttribute("value");
    return {};
}

} // namespace

using HostParameters = EachModule;

// Walks the plug-in's own parameters against the table in step, then checks the two that follow
// them in the full list.
TEST_P(HostParameters, AreThe37DocumentedParametersThenBypassAndProgram)
{
    const auto all = plugin->getParameters();
    ASSERT_EQ(all.size(), 39u);
    const auto own = plugin->getPluginParameters();
    // The count must match the table's 37 rows, as the loop uses one index for both.
    ASSERT_EQ(own.size(), 37u);

    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        const auto& p = own[i];
        SCOPED_TRACE(e.paramID);
        EXPECT_EQ(p.index, static_cast<int>(i));
        EXPECT_EQ(p.id, hostIdOf(e.paramID));
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.label, e.unit);
        EXPECT_NEAR(p.defaultValue, e.defaultValue, 1e-6);
        EXPECT_EQ(p.numSteps, e.steps);
        // Ties the discrete flag to the step count: a switch or choice must be discrete and a
        // continuous parameter must not.
        EXPECT_EQ(p.discrete, e.steps != 0x7FFFFFFF);
        EXPECT_EQ(p.automatable, e.automatable);
        EXPECT_EQ(plugin->getParameterText(p.index, 0.0f), e.minText);
        EXPECT_EQ(plugin->getParameterText(p.index, 1.0f), e.maxText);
        // Uses the default the plug-in reports rather than the rounded table value, so the text
        // belongs to the real default.
        EXPECT_EQ(plugin->getParameterText(p.index, p.defaultValue), e.defaultText);
    }

    EXPECT_EQ(all[37].role, ParameterRole::bypass);
    EXPECT_EQ(all[38].role, ParameterRole::program);
    EXPECT_EQ(all[38].numSteps, 12);
    // Twelve programs spread evenly over 0 to 1 lie 1/11 apart, so 1.0 selects the twelfth.
    EXPECT_EQ(plugin->getParameterText(38, 1.0f), "12 Dry Detail");
}

TEST_P(HostParameters, ReadTypedTextThroughThePlugin)
{
    // Gives the normalised value the plug-in reads from typed text. A parameter that isn't found
    // yields -1, outside the normalised range, so the comparison fails without a null pointer
    // being used.
    auto valueFor = [&](const char* paramID, const char* text) {
        auto* p = plugin->findParameter(paramID);
        EXPECT_NE(p, nullptr) << paramID;
        return p == nullptr ? -1.0f : p->getValueForText(text);
    };
    // Surrounding spaces and letter case don't matter. Gold is the third of four choices, hence
    // 2/3.
    EXPECT_FLOAT_EQ(valueFor("toneMode", " gold "), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(valueFor("toneMode", "Brass"), 1.0f);
    EXPECT_FLOAT_EQ(valueFor("compression", "12.5"), 0.125f);
    // Text without a number reads as 0 %, not as the current value, which is still 100 % here.
    EXPECT_FLOAT_EQ(valueFor("mix", "loud"), 0.0f);
    // Unlike "loud", "nan" could parse as a number, and it must not become the value.
    EXPECT_FLOAT_EQ(valueFor("output", "nan"), 0.5f); // the current value (0 dB)
}

// Setting the parameter alone isn't enough: the edit travels with the next block, so the saved
// state is read only after one has run. On the 0 to 100 % range, 0.3 is stored as "30.0".
TEST_P(HostParameters, AHostEditReachesThePluginWithTheNextBlock)
{
    auto* mix = plugin->findParameter("mix");
    ASSERT_NE(mix, nullptr);
    plugin->setParameter(mix->getParameterIndex(), 0.3f);
    runOneBlock();
    auto state = plugin->getStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(storedValue(*state, "mix"), "30.0");
}

TEST_P(HostParameters, ANaNFromTheHostLeavesTheValueAsItWas)
{
    auto* output = plugin->findParameter("output");
    ASSERT_NE(output, nullptr);
    // Starts away from the default so that a wrong reaction shows: -18 + 0.75 * 36 = 9 dB, whereas
    // a reset would store 0.0 and a NaN taken as zero would store -18.0.
    plugin->setParameter(output->getParameterIndex(), 0.75f); // +9 dB
    runOneBlock();
    plugin->setParameter(output->getParameterIndex(), std::numeric_limits<float>::quiet_NaN());
    // This second block delivers the NaN. Without it the state would still hold 9.0 and the test
    // would pass without proving anything.
    runOneBlock();
    auto state = plugin->getStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(storedValue(*state, "output"), "9.0");
}

TAVRIN_FOR_BOTH_MODULES(HostParameters);
