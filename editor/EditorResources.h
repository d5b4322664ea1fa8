#pragma once

// The named binary resources compiled into the module from Resources/ at build time. The editor
// refers to each of them directly through these accessors; nothing is read from disk.

#include <cstddef>

struct EmbeddedResource
{
    const void* data = nullptr;
    size_t size = 0;

    bool isEmpty() const noexcept { return data == nullptr || size == 0; }
};

namespace editorResources
{
EmbeddedResource rackZip();               // rack_zip: the UI archive
EmbeddedResource settingsPagesJson();     // settings_pages_json: the overlay's pages
EmbeddedResource settingsTextPathsJson(); // settings_text_paths_json: the overlay's phrases
EmbeddedResource nativeRegularTtf();      // native_regular_ttf: Arimo Regular
EmbeddedResource nativeBoldTtf();         // Arimo Bold, for bold Latin text
EmbeddedResource cjkRegularFont();        // font_54928272_ttf: the CJK UI face (CFF OpenType)
EmbeddedResource cjkBoldFont();           // the bold CJK UI face
EmbeddedResource studioLogoPng();         // studio_logo_png
EmbeddedResource tubeIdlePng();           // tube_idle_png
EmbeddedResource tubeLitPng();            // tube_lit_png
} // namespace editorResources
