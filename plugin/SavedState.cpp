#include "SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace
{

constexpr juce::uint32 blockMagic = 0x21324356; // "VC2!" read little-endian
constexpr size_t headerBytes = 8;

// Over-estimates the nesting of a document (markup inside comments or CDATA counts as elements),
// which only ever rejects documents that are not ours.
bool nestingWithin(const std::string& text, int limit)
{
    int depth = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] == '<')
        {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '?' && next != '!' && ++depth > limit)
                return false;
        }
        else if (text[i] == '/' && text[i + 1] == '>')
        {
            --depth;
        }
    }
    return true;
}

// The framework's parser accepts a document whose end is missing as long as no element inside
// it is left open ("<tavrinState hostFactoryProgram=" parses as an empty root), so a document
// cut short must be recognised by its end: the root's closing tag, or "/>" for an empty root.
bool endsWithItsRoot(const juce::String& text, const juce::XmlElement& root)
{
    const auto trimmed = text.trimEnd();
    if (trimmed.endsWith("</" + root.getTagName() + ">"))
        return true;
    return root.getFirstChildElement() == nullptr && trimmed.endsWith("/>");
}

} // namespace

namespace savedState
{

void write(const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    juce::AudioProcessor::copyXmlToBinary(xml, destination);
}

std::unique_ptr<juce::XmlElement> read(const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != blockMagic)
        return nullptr;

    const auto length = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0 || length > maxTextBytes || static_cast<size_t>(length) > sizeInBytes - headerBytes)
        return nullptr;

    // A terminated copy: the framework's UTF-8 decoding reads continuation bytes past a lead byte,
    // which must never run beyond the host's buffer.
    const std::string text(bytes + headerBytes, static_cast<size_t>(length));
    if (! juce::CharPointer_UTF8::isValidString(text.c_str(), length))
        return nullptr;
    if (! nestingWithin(text, maxElementDepth))
        return nullptr;

    const auto document = juce::String::fromUTF8(text.c_str(), length);
    auto xml = juce::parseXML(document);
    if (xml == nullptr || ! endsWithItsRoot(document, *xml))
        return nullptr;
    return xml;
}

} // namespace savedState
