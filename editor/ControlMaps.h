#pragma once

// The three tables that tie the panel's control ids to the plug-in's parameters. Built once
// when the module is loaded, read-only afterwards; iterated in juce::String key order.

#include <juce_core/juce_core.h>

#include <map>

namespace controlMaps
{
// Knob id -> the parameter it is attached to (8 pairs).
extern const std::map<juce::String, juce::String> knobParameterIds;
// Button id -> the on/off parameter it toggles (13 pairs).
extern const std::map<juce::String, juce::String> switchParameterIds;
// Tone button id -> its value of the "toneMode" choice parameter (4 pairs).
extern const std::map<juce::String, int> toneModeIndices;

// The value of a key, or nullptr when the table does not hold it (never throws).
template <typename Value>
const Value* find(const std::map<juce::String, Value>& table, const juce::String& key)
{
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}
} // namespace controlMaps
