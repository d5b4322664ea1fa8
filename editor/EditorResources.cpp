// The named resources compiled from Resources/ (juce_add_binary_data in plugin/CMakeLists.txt).
#include "EditorResources.h"

#include "TavrinEditorResources.h"

namespace editorResources
{
namespace
{
// Wraps the generated pointer and its int size without copying; the bytes are part of the binary
// and last as long as it is loaded. A size of zero or less becomes 0, so isEmpty() reports it,
// where a plain cast would turn a negative size into a huge one.
EmbeddedResource resource(const char* data, int size) noexcept
{
    return { data, size > 0 ? static_cast<size_t>(size) : 0 };
}
} // namespace

namespace res = TavrinEditorResources;

// The res:: names are generated from the file names in Resources, so renaming a file there stops
// this code from compiling until its accessor is changed too.
EmbeddedResource rackZip() { return resource(res::rack_zip, res::rack_zipSize); }
EmbeddedResource settingsPagesJson() { return resource(res::settings_pages_json, res::settings_pages_jsonSize); }
EmbeddedResource settingsTextPathsJson() { return resource(res::settings_text_paths_json, res::settings_text_paths_jsonSize); }
EmbeddedResource nativeRegularTtf() { return resource(res::native_regular_ttf, res::native_regular_ttfSize); }
EmbeddedResource nativeBoldTtf() { return resource(res::native_bold_ttf, res::native_bold_ttfSize); }
EmbeddedResource cjkRegularFont() { return resource(res::font_54928272_ttf, res::font_54928272_ttfSize); }
EmbeddedResource cjkBoldFont() { return resource(res::font_54928272_bold_ttf, res::font_54928272_bold_ttfSize); }
EmbeddedResource studioLogoPng() { return resource(res::studio_logo_png, res::studio_logo_pngSize); }
EmbeddedResource tubeIdlePng() { return resource(res::tube_idle_png, res::tube_idle_pngSize); }
EmbeddedResource tubeLitPng() { return resource(res::tube_lit_png, res::tube_lit_pngSize); }
} // namespace editorResources
