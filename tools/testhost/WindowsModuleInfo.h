#pragma once

// What Windows itself reads from a module file: its version block (through the system's version
// API, as Explorer and hosts read it) and class identifiers as the GUIDs the system sees.

#include "FactoryInfo.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tavrin::testhost
{

struct VersionBlock
{
    juce::String companyName;
    juce::String fileDescription;
    juce::String productName;
    juce::String fileVersion;    // the text values
    juce::String productVersion;
    juce::String fixedFileVersion;    // the fixed part, "a.b.c.d"
    juce::String fixedProductVersion;
};

// The module file's version block; none where the platform has no such block or the file none.
std::optional<VersionBlock> readVersionBlock(const juce::File& moduleFile);

// The 16 bytes of an identifier read as a Windows GUID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX},
// the first three fields little-endian.
juce::String guidText(const ClassId& cid);

} // namespace tavrin::testhost
