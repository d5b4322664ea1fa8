#pragma once

// drawPhrase with the clip reduced to the phrase's own box first. The phrase is a mask filled
// with the current colour, which the framework does by filling the whole clip through the
// mask; a screen or page repainted as a whole would otherwise pay a pass over all of it for
// every phrase.

#include "TextPaths.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

inline void drawPhraseInBox(TextPathLibrary& library, juce::Graphics& g, const juce::String& text,
                            juce::Rectangle<float> box, juce::Colour colour, float height, bool leftAligned,
                            bool rightAligned)
{
    // The mask lies inside the box but for its one-pixel margin and the rounding of its position
    // to device pixels.
    const float pixelScale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.03125f);
    juce::Graphics::ScopedSaveState saved(g);
    if (g.reduceClipRegion(box.expanded(2.0f / pixelScale + 1.0f).getSmallestIntegerContainer()))
        drawPhrase(library, g, text, box, colour, height, leftAligned, rightAligned);
}
