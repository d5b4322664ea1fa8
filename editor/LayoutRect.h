#pragma once

// A rectangle as the layout documents write it: an array of four numbers x, y, width, height.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The rectangle as floats; false (and out unchanged) when the value is not an array of four.
inline bool readLayoutRect(const juce::var& value, juce::Rectangle<float>& out)
{
    const auto* a = value.getArray();
    if (a == nullptr || a->size() != 4)
        return false;
    out = { static_cast<float>((*a)[0]), static_cast<float>((*a)[1]), static_cast<float>((*a)[2]),
            static_cast<float>((*a)[3]) };
    return true;
}
