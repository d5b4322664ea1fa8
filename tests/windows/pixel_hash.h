#pragma once

// A hash of an image's pixels as the framework holds them once decoded (premultiplied ARGB, row
// by row), shared by the Windows image program and the Wine test that compares it with the
// build machine's PNG library.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstdio>

namespace tavrin::images
{

inline uint64_t pixelHash(const juce::Image& image)
{
    const juce::Image argb = image.convertedToFormat(juce::Image::ARGB);
    const juce::Image::BitmapData data(argb, juce::Image::BitmapData::readOnly);
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y));
            for (auto byte : { p->getAlpha(), p->getRed(), p->getGreen(), p->getBlue() })
                hash = (hash ^ byte) * 1099511628211ull;
        }
    return hash;
}

// "width height hash" of a decoded image, or "none".
inline juce::String describeImage(const juce::Image& image)
{
    if (! image.isValid())
        return "none";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(pixelHash(image)));
    return juce::String(image.getWidth()) + " " + juce::String(image.getHeight()) + " " + juce::String(hash);
}

} // namespace tavrin::images
