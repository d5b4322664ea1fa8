#pragma once

// The panel's reader of the UI archive (a ZIP held in the module's memory, read in place; only
// the entries read are inflated). Entries are looked up by exact, case-sensitive name; a
// missing entry gives a void document, a null image or empty font bytes.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

class AssetArchive
{
public:
    // Over the embedded rack_zip resource.
    AssetArchive();
    // Over other archive bytes, which must outlive the archive (not copied).
    AssetArchive(const void* zipData, size_t zipSize);
    ~AssetArchive();

    // controls.json parsed (an array), or a void var when the entry is missing.
    juce::var loadControlsJson();
    // Any JSON entry parsed (native/manifest.json, native/text-paths.json), or a void var.
    juce::var loadJsonEntry(const juce::String& entryName);
    // The decoded image of an entry, retouched for "native/base-" entries and cached; a null
    // image when the entry is missing or cannot be decoded. Archives over the embedded bytes
    // share one decoded image per entry for the module's lifetime (read-only; message thread).
    juce::Image loadPanelImage(const juce::String& entryName);
    // The bytes of native/regular.ttf, empty when missing.
    juce::MemoryBlock loadRegularFont();

private:
    struct Internals;
    std::unique_ptr<Internals> state;

    JUCE_DECLARE_NON_COPYABLE(AssetArchive)
};

// The embedded resource images (studio_logo_png, tube_idle_png, tube_lit_png), decoded on first
// use and then shared read-only by every editor of the loaded module; a null image when a
// resource is missing or cannot be decoded. Message thread.
juce::Image embeddedStudioLogoImage();
juce::Image embeddedTubeIdleImage();
juce::Image embeddedTubeLitImage();
