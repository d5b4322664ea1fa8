// Placeholder archive reader until the asset build arrives.
#include "AssetArchive.h"

struct AssetArchive::Internals
{
};

AssetArchive::AssetArchive() : state(std::make_unique<Internals>()) {}
AssetArchive::AssetArchive(const void*, size_t) : state(std::make_unique<Internals>()) {}
AssetArchive::~AssetArchive() = default;
juce::var AssetArchive::loadControlsJson() { return {}; }
juce::var AssetArchive::loadJsonEntry(const juce::String&) { return {}; }
juce::Image AssetArchive::loadPanelImage(const juce::String&) { return {}; }
juce::MemoryBlock AssetArchive::loadRegularFont() { return {}; }
