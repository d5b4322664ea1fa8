#pragma once

// The getting-started guide (menu id 5004) and the plugin-details page (5003) over the panel:
// a translucent veil, a card with the page's texts and a close button, in English or Chinese.
// Texts come from pre-rendered phrases and fall back to the embedded fonts. Live values
// (quality, sample rate, latency, offline export) are read at each paint.
//
// Threads: message thread only.

#include "TextPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TavrinProcessor;

class SettingsOverlay : public juce::Component
{
public:
    // Pages from settings_pages_json, the two typefaces from the embedded fonts and the phrases
    // of settings_text_paths_json; page 0 until the menu sets one.
    explicit SettingsOverlay(TavrinProcessor& processor);
    // The same over other pages, typefaces and phrases (tests and tools); a null typeface falls
    // back to the framework's default face.
    SettingsOverlay(TavrinProcessor& processor, juce::var pages, juce::Typeface::Ptr regularTypeface,
                    juce::Typeface::Ptr cjkTypeface, std::shared_ptr<const TextPathLibrary::PhraseMap> phrases);
    ~SettingsOverlay() override;

    void setPage(int menuId) { page = menuId; }
    int getPage() const noexcept { return page; }

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The close button in overlay units for the current page and height.
    juce::Rectangle<float> closeButtonBounds() const;

private:
    // y of the 562-unit page design, centred in the overlay's height.
    float pageTop() const;
    bool showsChinese() const; // "uiLanguage" is 1
    // The item's text with its live value in place, for the items that show one.
    juce::String liveText(const juce::String& id, juce::Rectangle<float> bounds, const juce::String& text,
                          bool chinese) const;
    // The rounded card of the page, the guide's boxes and the close button.
    void drawCard(juce::Graphics& g, juce::Rectangle<float> area, float corner, bool subtle) const;
    // One text from its phrase (its "bold:" variant when bold), else in the page's typeface.
    void drawOverlayText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float size,
                         int justification, bool dim, bool bold);

    TavrinProcessor& processor;
    juce::var pages;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr cjkTypeface;
    int page = 0;
    TextPathLibrary phraseLibrary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsOverlay)
};
