// Placeholder: the embedded resources arrive with the asset build.
#include "EditorResources.h"

namespace editorResources
{
EmbeddedResource rackZip() { return {}; }
EmbeddedResource settingsPagesJson() { return {}; }
EmbeddedResource settingsTextPathsJson() { return {}; }
EmbeddedResource nativeRegularTtf() { return {}; }
EmbeddedResource nativeBoldTtf() { return {}; }
EmbeddedResource cjkRegularFont() { return {}; }
EmbeddedResource cjkBoldFont() { return {}; }
EmbeddedResource studioLogoPng() { return {}; }
EmbeddedResource tubeIdlePng() { return {}; }
EmbeddedResource tubeLitPng() { return {}; }
} // namespace editorResources
