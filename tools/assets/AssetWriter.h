#pragma once

// Shared pieces of the asset generator: deterministic JSON text, file output, hashing and the
// font metrics that turn an em size into the framework's font height.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

namespace assets
{
// JSON text of a var tree: objects keep their insertion order, numbers are written in their
// shortest round-trip form (floats as floats), two-space indentation, UTF-8 unescaped.
std::string toJson(const juce::var& value, bool compact = false);

// A double that the JSON writer prints with the shortest digits that read back as this float.
juce::var asFloatValue(float value);

// Writes bytes to a file, creating its folder; false (with a message on stderr) on failure.
bool writeFile(const juce::File& file, const void* data, size_t size);
bool writeFile(const juce::File& file, const std::string& text);
bool writeFile(const juce::File& file, const juce::MemoryBlock& block);

// SHA-256 of a byte run, as 64 lower-case hexadecimal digits.
std::string sha256Hex(const void* data, size_t size);

// What the generator needs to know of a font file beyond what the framework exposes.
struct FontFile
{
    juce::MemoryBlock bytes;
    juce::Typeface::Ptr typeface;
    int unitsPerEm = 0;
    int ascender = 0;  // hhea, font units (the framework normalises outlines by ascender - descender)
    int descender = 0; // hhea, negative below the baseline

    bool load(const juce::File& file);
    // The framework's font height whose em square is emSize units.
    float fontHeightForEm(float emSize) const;
};

// An object var to fill with properties in order.
inline juce::var newObject() { return juce::var(new juce::DynamicObject()); }
inline juce::var rectValue(double x, double y, double w, double h)
{
    juce::Array<juce::var> a { x, y, w, h };
    return a;
}
} // namespace assets
