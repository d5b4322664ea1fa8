#pragma once

// Phrases: texts stored as vector outlines made at build time (the smart screen's frequency
// labels, the overlay's pages) and drawn from cached alpha masks aligned to device pixels.

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

// One phrase: its size in units of the outline artwork (em 17) and its outline, origin at the
// start of the baseline.
struct TextPath
{
    float width = 0.0f;
    float height = 0.0f;
    juce::Path outline;
    // The outline as the document holds it (Base64 of the path stream) until it is first needed:
    // TextPathLibrary::find decodes it into `outline` and clears it, so that opening an editor
    // does not decode the outlines of a thousand phrases it may never draw.
    juce::String encodedOutline;
};

// The in-memory phrase store: phrases by exact text, a cache of rendered masks, and a typeface
// (the panel's is Arimo Regular, used by its value fields while they are edited; the overlay's
// stays empty). The embedded documents are decoded once per loaded module and shared read-only;
// the mask cache belongs to each library.
class TextPathLibrary
{
public:
    using PhraseMap = std::map<juce::String, TextPath>;

    TextPathLibrary();
    ~TextPathLibrary();

    // The phrase stored for exactly this text (its outline decoded); nullptr when there is none.
    // Message thread only (the shared tables decode their outlines on first use).
    const TextPath* find(const juce::String& text) const;
    int size() const;

    // Adds a phrase unless the library already holds one with this text (the first one wins).
    void add(const juce::String& text, TextPath phrase);

    // Uses a shared, read-only phrase table in place of what the library held.
    void share(std::shared_ptr<const PhraseMap> table);

    // Rendered masks currently cached.
    int maskCacheSize() const;

    juce::Typeface::Ptr typeface;

    // Implementation detail of drawPhrase: the mask cache.
    struct Internals;
    Internals& internals();

private:
    std::unique_ptr<Internals> state;
};

// Adds the phrases of a parsed phrase document ({"phrases": [{"text", "width", "height",
// "path"}...]}) in order; a document without a "phrases" array adds nothing. A "path" that is not
// valid Base64 or not a valid path stream gives an empty or partial outline (never read past
// its data); the phrase is still stored.
void readTextPaths(TextPathLibrary& library, const juce::var& document);

// The phrase tables of the embedded documents (native/text-paths.json of the UI archive; the
// overlay's settings_text_paths_json), parsed and decoded on first use and then shared.
std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedPanelPhrases();
std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedOverlayPhrases();

// Draws the phrase for a text fitted into the area at the given height (the em size it is
// scaled to), centred unless left or right aligned, vertically centred, in the colour; shrunk
// to fit, never enlarged. A text without a phrase, an empty area or an empty outline draws
// nothing.
void drawPhrase(TextPathLibrary& library, juce::Graphics& g, const juce::String& text,
                juce::Rectangle<float> area, juce::Colour colour, float height, bool leftAligned,
                bool rightAligned);
