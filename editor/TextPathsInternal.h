#pragma once

// The phrase documents' decoding steps, for the readers and their tests.

#include "TextPaths.h"

namespace textPaths
{
// Standard Base64; decoding stops at padding or at the first character outside the alphabet
// (what came before it is kept).
juce::MemoryBlock decodeBase64(const juce::String& text);

// The framework's binary path stream ('n'/'z', then 'm' 'l' 'q' 'b' with little-endian float
// coordinates, 'c', ended by 'e'). Reads only inside the bytes given: a truncated element, a
// non-finite coordinate or an unknown byte ends the outline with what was read before it.
juce::Path loadPathStream(const void* data, size_t size);

// One phrase object of a document: width, height and the outline still encoded (decoded by the
// library's find on first use).
TextPath decodePhrase(const juce::var& item);

// Every phrase of a parsed document into the map, the first phrase of a text winning.
void decodePhrases(const juce::var& document, TextPathLibrary::PhraseMap& phrases);

// A phrase document's UTF-8 text parsed and decoded into a table.
std::shared_ptr<const TextPathLibrary::PhraseMap> decodeDocumentText(const void* utf8, size_t size);

const juce::Identifier& textKey();

// The keys of a library's cached masks ("text:widthPx:heightPx"), in key order.
juce::StringArray maskCacheKeys(TextPathLibrary& library);
} // namespace textPaths
