#pragma once

// The phrase documents: texts outlined at em 17 through the framework's glyph arrangement, with
// the origin at the start of the first baseline; multi-line texts one line under the other.

#include "AssetWriter.h"

#include <string>

namespace assets
{
struct PhraseFaces
{
    FontFile regular; // Arimo Regular: English
    FontFile bold;    // Arimo Bold: bold English
    FontFile cjk;     // the CJK UI subset: Chinese
    FontFile cjkBold; // its bold face: bold Chinese
};

juce::Path phraseOutline(const FontFile& face, const juce::String& text);

std::string panelPhraseDocument(const PhraseFaces& faces);   // native/text-paths.json
std::string overlayPhraseDocument(const PhraseFaces& faces); // settings_text_paths.json
} // namespace assets
