#pragma once

// Drawing helpers shared by the knobs, the face buttons and the panel painting.

#include <juce_graphics/juce_graphics.h>

// Sets the fill to a linear gradient from colour1 at the rectangle's top-left corner to colour2
// at its bottom-right corner.
void setDiagonalGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour1, juce::Colour colour2);

// Fills the circle of the radius around the centre with a radial gradient from the colour at
// the centre to the same colour at alpha 0 at the radius.
void fillGlow(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour);

// The panel's text: in the Latin UI face when the text is made of the Latin UI characters, else
// in the CJK UI face (EditorFonts.h), at the height and style, in the colour, placed in the area
// with the justification and shortened with an ellipsis when it does not fit.
void drawUiText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                juce::Colour colour, juce::Justification justification, int styleFlags = juce::Font::plain);
