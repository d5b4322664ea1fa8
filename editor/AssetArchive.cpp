#include "AssetArchive.h"

#include "EditorResources.h"

struct AssetArchive::Internals
{
    Internals(const void* data, size_t size)
        : stream(data, size, false), zip(stream), embedded(data != nullptr && data == editorResources::rackZip().data)
    {
    }

    juce::MemoryBlock readEntry(const juce::String& name)
    {
        juce::MemoryBlock block;
        const int index = zip.getIndexOfFileName(name, false);
        if (index < 0)
            return block;
        std::unique_ptr<juce::InputStream> entry(zip.createStreamForEntry(index));
        if (entry != nullptr)
            entry->readIntoMemoryBlock(block);
        return block;
    }

    juce::MemoryInputStream stream; // over the archive's bytes, not a copy
    juce::ZipFile zip;
    std::map<juce::String, juce::Image> images;
    const bool embedded; // over the module's own archive: decoded images are shared
};

namespace
{
// The decoded images of the module's own archive, kept until the framework shuts down (when the
// host has closed the module's last instance).
struct ModuleImages : private juce::DeletedAtShutdown
{
    std::map<juce::String, juce::Image> images;
    ~ModuleImages() override { clearSingletonInstance(); }
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(ModuleImages)
};
JUCE_IMPLEMENT_SINGLETON(ModuleImages)

// The panel photograph's retouching: marks printed in two places of the artwork are painted over
// with plain metal from beside them. Reads come from the decoded image, writes go to a copy.
juce::Image retouched(const juce::Image& source)
{
    juce::Image result = source.createCopy();
    const int width = source.getWidth(), height = source.getHeight();
    const juce::Image::BitmapData from(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(result, juce::Image::BitmapData::writeOnly);
    const auto copyPixel = [&](int x, int y, int sx, int sy) {
        std::memcpy(to.getPixelPointer(x, y), from.getPixelPointer(sx, sy), static_cast<size_t>(from.pixelStride));
    };
    const auto isDark = [&](int x, int y) {
        const auto c = from.getPixelColour(x, y);
        return c.getRed() < 145 && c.getGreen() < 145 && c.getBlue() < 145;
    };

    // Around the engraved name: every pixel with a dark pixel in its 3 x 3 neighbourhood takes
    // the pixel 250 to the right.
    for (int y = 77; y <= 118 && y < height; ++y)
        for (int x = 108; x <= 244 && x + 250 < width; ++x)
        {
            bool nearDark = false;
            for (int dy = -1; dy <= 1 && ! nearDark; ++dy)
                for (int dx = -1; dx <= 1 && ! nearDark; ++dx)
                {
                    const int nx = x + dx, ny = y + dy;
                    nearDark = nx >= 0 && ny >= 0 && nx < width && ny < height && isDark(nx, ny);
                }
            if (nearDark)
                copyPixel(x, y, x + 250, y);
        }

    // The badge: every pixel takes the pixel 150 to the left.
    for (int y = 83; y <= 114 && y < height; ++y)
        for (int x = 1390; x <= 1494 && x < width; ++x)
            copyPixel(x, y, x - 150, y);

    return result;
}
} // namespace

AssetArchive::AssetArchive()
    : AssetArchive(editorResources::rackZip().data, editorResources::rackZip().size)
{
}

AssetArchive::AssetArchive(const void* zipData, size_t zipSize)
    : state(std::make_unique<Internals>(zipData, zipData != nullptr ? zipSize : 0))
{
}

AssetArchive::~AssetArchive() = default;

juce::var AssetArchive::loadControlsJson() { return loadJsonEntry("controls.json"); }

juce::var AssetArchive::loadJsonEntry(const juce::String& entryName)
{
    const auto bytes = state->readEntry(entryName);
    if (bytes.isEmpty())
        return {};
    return juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize())));
}

juce::Image AssetArchive::loadPanelImage(const juce::String& entryName)
{
    auto& cache = state->images;
    if (const auto it = cache.find(entryName); it != cache.end())
        return it->second;

    // One decoded copy per entry of the module's archive for every editor the host opens.
    auto& moduleImages = ModuleImages::getInstance()->images;
    if (state->embedded)
        if (const auto it = moduleImages.find(entryName); it != moduleImages.end())
            return cache[entryName] = it->second;

    juce::Image image;
    const auto bytes = state->readEntry(entryName);
    if (! bytes.isEmpty())
        image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
    if (image.isValid() && entryName.startsWith("native/base-"))
        image = retouched(image);
    cache[entryName] = image;
    if (state->embedded)
        moduleImages[entryName] = image;
    return image;
}

juce::MemoryBlock AssetArchive::loadRegularFont() { return state->readEntry("native/regular.ttf"); }

namespace
{
juce::Image decodedResource(EmbeddedResource resource)
{
    return resource.isEmpty() ? juce::Image() : juce::ImageFileFormat::loadFrom(resource.data, resource.size);
}
} // namespace

juce::Image embeddedStudioLogoImage()
{
    static const juce::Image image = decodedResource(editorResources::studioLogoPng());
    return image;
}

juce::Image embeddedTubeIdleImage()
{
    static const juce::Image image = decodedResource(editorResources::tubeIdlePng());
    return image;
}

juce::Image embeddedTubeLitImage()
{
    static const juce::Image image = decodedResource(editorResources::tubeLitPng());
    return image;
}
