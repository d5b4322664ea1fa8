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
    ~SettingsOverlay() override;

    void setPage(int menuId) { page = menuId; }
    int getPage() const noexcept { return page; }

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The close button in overlay units for the current page and height.
    juce::Rectangle<float> closeButtonBounds() const;

private:
    TavrinProcessor& processor;
    juce::var pages;
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr cjkTypeface;
    int page = 0;
    TextPathLibrary phraseLibrary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsOverlay)
};
