// Placeholder phrase store until the phrase readers arrive.
#include "TextPaths.h"

struct TextPathLibrary::Internals
{
    PhraseMap phrases;
};

TextPathLibrary::TextPathLibrary() : state(std::make_unique<Internals>()) {}
TextPathLibrary::~TextPathLibrary() = default;

const TextPath* TextPathLibrary::find(const juce::String& text) const
{
    auto it = state->phrases.find(text);
    return it == state->phrases.end() ? nullptr : &it->second;
}

int TextPathLibrary::size() const { return static_cast<int>(state->phrases.size()); }
void TextPathLibrary::add(const juce::String& text, TextPath phrase) { state->phrases.emplace(text, std::move(phrase)); }
void TextPathLibrary::share(std::shared_ptr<const PhraseMap> table) { state->phrases = table ? *table : PhraseMap {}; }
int TextPathLibrary::maskCacheSize() const { return 0; }
TextPathLibrary::Internals& TextPathLibrary::internals() { return *state; }

void readTextPaths(TextPathLibrary&, const juce::var&) {}
std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedPanelPhrases() { return std::make_shared<TextPathLibrary::PhraseMap>(); }
std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedOverlayPhrases() { return std::make_shared<TextPathLibrary::PhraseMap>(); }
void drawPhrase(TextPathLibrary&, juce::Graphics&, const juce::String&, juce::Rectangle<float>, juce::Colour, float, bool, bool) {}
