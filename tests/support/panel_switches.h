#pragma once

// The panel's switch buttons and the on/off parameter each one toggles, as the product
// describes its panel; shared by the editor's unit tests and its host-level tests.

#include <utility>

namespace tavrin::test
{
inline constexpr std::pair<const char*, const char*> panelSwitches[] = {
    { "preLowCut", "analogLowCutEnabled" },   { "preOn", "preEnabled" },
    { "preColor", "preColourEnabled" },       { "preComp", "preCompressionEnabled" },
    { "dynStabilizer", "stabilizerEnabled" }, { "dynOn", "dynamicsEnabled" },
    { "toneWarm", "legacyToneDefinitions" },  { "toneOn", "toneEnabled" },
    { "polishForward", "midBoostEnabled" },   { "polishOn", "polishEnabled" },
    { "smartSoft", "smoothTransientEnabled" }, { "smartOn", "smartEnabled" },
    { "power", "pluginEnabled" },
};
} // namespace tavrin::test
