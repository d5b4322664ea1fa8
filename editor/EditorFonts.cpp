// Placeholder font layer (the framework's default face) until the embedded faces arrive.
#include "EditorFonts.h"

bool isLatinUiText(const juce::String& text)
{
    return text.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.%/");
}

UiFace uiFaceFor(const juce::String& text) { return isLatinUiText(text) ? UiFace::latin : UiFace::cjk; }

juce::Font uiFont(UiFace, float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font uiFontForText(const juce::String& text, float height, bool bold)
{
    return uiFont(uiFaceFor(text), height, bold);
}

juce::Typeface::Ptr embeddedRegularTypeface() { return {}; }
juce::Typeface::Ptr embeddedBoldTypeface() { return {}; }
juce::Typeface::Ptr embeddedCjkTypeface() { return {}; }
juce::Typeface::Ptr embeddedCjkBoldTypeface() { return {}; }
