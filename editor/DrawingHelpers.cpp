/*
 * Sets up gradients and fonts on the caller's graphics context and draws with them. The fill, font
 * and colour set here stay in effect afterwards, so a caller that needs its own must set them
 * again or save the state.
 */
#include "DrawingHelpers.h"

#include "EditorFonts.h"

void setDiagonalGradient(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour1, juce::Colour colour2)
{
    g.setGradientFill(juce::ColourGradient(colour1, area.getTopLeft(), colour2, area.getBottomRight(), false));
}

void fillGlow(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    // Written as a negation so that a NaN radius is turned away along with zero and negative ones.
    if (! (radius > 0.0f))
        return;
    g.setGradientFill(juce::ColourGradient(colour, centre, colour.withAlpha(0.0f),
                                           centre.translated(radius, 0.0f), true));
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void drawUiText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                juce::Colour colour, juce::Justification justification, int styleFlags)
{
    const bool bold = (styleFlags & juce::Font::bold) != 0;
    auto font = uiFontForText(text, height, bold);
    if ((styleFlags & juce::Font::italic) != 0)
        font.setItalic(true);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, area, justification, true);
}
