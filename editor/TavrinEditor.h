#pragma once

// The plug-in's editor window: the physical panel (TavrinEditor::Impl, designed at 2095 x 779
// panel units and drawn scaled into the window) and the settings overlay over it. The window's
// size follows the "uiScale" setting and keeps the panel's aspect ratio; neither the host nor a
// corner resizer can change it.
//
// Threads: message thread only.

#include "EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class SettingsOverlay;
class TavrinProcessor;

class TavrinEditor : public juce::AudioProcessorEditor
{
public:
    class Impl;

    explicit TavrinEditor(TavrinProcessor& processor);
    // Over other UI archive bytes in place of the embedded archive (they must outlive the
    // editor); empty bytes mean the embedded archive.
    TavrinEditor(TavrinProcessor& processor, EmbeddedResource uiArchive);
    ~TavrinEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Applies a settings-menu choice (0: nothing chosen), then the window size from "uiScale".
    void handleMenuResult(int menuId);

    Impl& getPanel() noexcept { return *impl; }
    SettingsOverlay& getOverlay() noexcept { return *overlay; }

    // "User-Manual.pdf" in the folder "Resources" inside the folder that holds the module file.
    static juce::File userManualFile();

    // Opens the manual; replaced by tests. By default the desktop's handler, without a shell.
    std::function<void(const juce::File&)> openDocument;

private:
    TavrinProcessor& tavrinProcessor;
    std::unique_ptr<Impl> impl;
    std::unique_ptr<SettingsOverlay> overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TavrinEditor)
};
