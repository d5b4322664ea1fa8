#pragma once

// The editor's font layer. The panel asks for two UI faces by their platform names: "Arial" for
// text made only of the Latin characters below, "Microsoft YaHei UI" for anything else. Where
// the platform has those fonts they are used; where it lacks them (always on Linux) the faces
// embedded in the module stand in (Arimo, metric-compatible with Arial, and a CJK subset), each
// in a regular and a bold face, so that every text of the editor is visible.
//
// Threads: message thread. The embedded typefaces are created once per loaded module and
// shared by every editor instance.

#include <juce_graphics/juce_graphics.h>

enum class UiFace
{
    latin, // "Arial"
    cjk    // "Microsoft YaHei UI"
};

// True when every character of the text is one of
// "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.%/" (the empty text too).
bool isLatinUiText(const juce::String& text);

// The face a text is drawn in: latin when isLatinUiText, else cjk.
UiFace uiFaceFor(const juce::String& text);

// A font of the face at a height in the caller's units, regular or bold.
juce::Font uiFont(UiFace face, float height, bool bold = false);

// uiFont with the face that uiFaceFor picks for the text.
juce::Font uiFontForText(const juce::String& text, float height, bool bold = false);

// The embedded typefaces (null when the resource is missing or cannot be loaded).
juce::Typeface::Ptr embeddedRegularTypeface(); // Arimo Regular (native_regular_ttf)
juce::Typeface::Ptr embeddedBoldTypeface();    // Arimo Bold
juce::Typeface::Ptr embeddedCjkTypeface();     // the CJK UI face (font_54928272_ttf)
juce::Typeface::Ptr embeddedCjkBoldTypeface(); // its bold face
