#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The binary block that carries the saved state inside the host's project: the framework's
// XML block (magic "VC2!", little-endian text length, the XML text on one line, a zero byte).
namespace savedState
{

// Largest XML text read back. A saved state is a few kilobytes; anything near this limit is not
// one of ours and is not worth parsing on the host's message thread.
constexpr int maxTextBytes = 4 * 1024 * 1024;

// Deepest element nesting read back. Ours is three levels deep; the framework's XML parser
// recurses once per level, so a block of deeply nested elements would overflow the stack.
constexpr int maxElementDepth = 64;

void write(const juce::XmlElement& xml, juce::MemoryBlock& destination);

// The XML document of a block, or nullptr when the block is not one: 8 bytes or fewer, another
// magic, a length of 0, a negative length, a length beyond the bytes present (a truncated block)
// or above maxTextBytes, text that is not valid UTF-8, nested deeper than maxElementDepth, not
// XML, or a document that stops before its root element is closed.
std::unique_ptr<juce::XmlElement> read(const void* data, size_t sizeInBytes);

} // namespace savedState
