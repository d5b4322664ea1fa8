#pragma once

// The layout documents of the UI archive and the overlay's page document, as JSON text.

#include <juce_core/juce_core.h>

#include <string>

namespace assets
{
// Family name given to the CJK subsets (regular and bold).
constexpr const char* cjkFamilyName = "Tavrin CJK UI";

std::string controlsDocument();      // controls.json
std::string manifestDocument();      // native/manifest.json
std::string settingsPagesDocument(); // settings_pages.json

// Every text that the CJK UI face draws (Chinese texts, the menu in both languages, ASCII):
// the CJK subsets hold every character of these.
juce::StringArray textsOfCjkFace();
} // namespace assets
