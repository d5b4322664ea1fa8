#pragma once

// What a host reads from a VST3 module's factory before it creates anything: factory
// information and class information, straight from the module's GetPluginFactory.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin::testhost
{

using ClassId = std::array<uint8_t, 16>;

struct FactoryClass
{
    ClassId cid {};
    juce::String category;
    juce::String name;
    juce::String subCategories;
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    uint32_t classFlags = 0;
    int32_t cardinality = 0;
};

struct FactoryInfo
{
    juce::String vendor;
    juce::String url;
    juce::String email;
    int32_t flags = 0;
    std::vector<FactoryClass> classes;
};

// Loads the bundle's module binary, reads its factory and unloads it again.
std::optional<FactoryInfo> readFactoryInfo(const juce::File& bundle, juce::String& error);

// Whether an instance of the given class answers queryInterface for an interface identifier.
bool classAnswersInterface(const juce::File& bundle, const ClassId& cid, const ClassId& iid);

// The 16 bytes of an identifier built from four 32-bit words, in the SDK's layout for this
// platform (COM-compatible on Windows, big-endian words elsewhere).
ClassId classIdFromWords(uint32_t word1, uint32_t word2, uint32_t word3, uint32_t word4);

// A four-character code as a big-endian 32-bit number (first character in the high byte).
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24)
           | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
           | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8)
           | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// The four words of an identifier, as hexadecimal text ("ABCDEF01 9182FAEB 57717A6E 57717A31").
juce::String classIdToString(const ClassId& cid);

} // namespace tavrin::testhost
