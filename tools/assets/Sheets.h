#pragma once

#include <juce_core/juce_core.h>

namespace assets
{
// Writes PNG sheets of the embedded artwork, a sample of rendered phrases and font-layer texts
// in both languages into the folder; 0 on success.
int writeSheets(const juce::File& folder);
} // namespace assets
