/*
 * Fills the lookup tables that turn a panel control's id into the parameter id or choice value
 * behind it; keys must match the panel's spelling exactly, since find() gives nullptr for anything
 * else.
 */
#include "ControlMaps.h"

namespace controlMaps
{
// Ids may differ from their parameter's ("calibrate" gives "compression"), so neither can be
// derived from the other.
const std::map<juce::String, juce::String> knobParameterIds {
    { "calibrate", "compression" }, { "tone", "masterTone" },         { "air", "air" },
    { "body", "body" },             { "stability", "smartRangeV2" },  { "deess", "deEssMaxReduction" },
    { "mix", "mix" },               { "output", "output" },
};

const std::map<juce::String, juce::String> switchParameterIds {
    { "preLowCut", "analogLowCutEnabled" },
    { "preOn", "preEnabled" },
    { "preColor", "preColourEnabled" },
    { "preComp", "preCompressionEnabled" },
    { "dynStabilizer", "stabilizerEnabled" },
    { "dynOn", "dynamicsEnabled" },
    { "toneWarm", "legacyToneDefinitions" },
    { "toneOn", "toneEnabled" },
    { "polishForward", "midBoostEnabled" },
    { "polishOn", "polishEnabled" },
    { "smartSoft", "smoothTransientEnabled" },
    { "smartOn", "smartEnabled" },
    { "power", "pluginEnabled" },
};

// Values are explicit, so the order of the entries carries no meaning.
const std::map<juce::String, int> toneModeIndices {
    { "toneGold", 2 }, { "toneSilver", 0 }, { "tonePearl", 1 }, { "toneBrass", 3 },
};
} // namespace controlMaps
