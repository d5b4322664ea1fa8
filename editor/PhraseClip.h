#pragma once

// The overlay's phrase drawing in a box. drawPhrase itself limits its fill to the mask's own
// box (the framework fills a mask by filling the whole clip through it), so this only forwards.

#include "TextPaths.h"

#include <juce_graphics/juce_graphics.h>

inline void drawPhraseInBox(TextPathLibrary& library, juce::Graphics& g, const juce::String& text,
                            juce::Rectangle<float> box, juce::Colour colour, float height, bool leftAligned,
                            bool rightAligned)
{
    drawPhrase(library, g, text, box, colour, height, leftAligned, rightAligned);
}
