#pragma once

// Reads the character map of a TrueType or OpenType font held in memory: the code points that
// the font has a glyph for, from its Unicode cmap subtables (formats 4 and 12). Used to check
// that the embedded faces cover every text drawn with them. Every read is bounds-checked; a
// damaged font gives an empty or partial set.

#include <cstddef>
#include <cstdint>
#include <set>

namespace fontTables
{
namespace detail
{
inline uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

inline void readFormat4(const uint8_t* t, size_t avail, std::set<uint32_t>& out)
{
    if (avail < 14)
        return;
    const size_t length = detail::be16(t + 2);
    const size_t end = length < avail ? length : avail;
    const size_t segCount = be16(t + 6) / 2;
    const size_t endCodes = 14, startCodes = endCodes + 2 * segCount + 2;
    const size_t deltas = startCodes + 2 * segCount, offsets = deltas + 2 * segCount;
    if (offsets + 2 * segCount > end)
        return;
    for (size_t s = 0; s < segCount; ++s)
    {
        const uint32_t last = be16(t + endCodes + 2 * s), first = be16(t + startCodes + 2 * s);
        const uint32_t delta = be16(t + deltas + 2 * s), rangeOffset = be16(t + offsets + 2 * s);
        for (uint32_t c = first; c <= last && c != 0xffff; ++c)
        {
            uint32_t glyph = 0;
            if (rangeOffset == 0)
                glyph = (c + delta) & 0xffff;
            else
            {
                const size_t at = offsets + 2 * s + rangeOffset + 2 * (c - first);
                if (at + 2 > end)
                    break;
                glyph = be16(t + at);
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xffff;
            }
            if (glyph != 0)
                out.insert(c);
        }
    }
}

inline void readFormat12(const uint8_t* t, size_t avail, std::set<uint32_t>& out)
{
    if (avail < 16)
        return;
    const size_t groups = be32(t + 12);
    for (size_t g = 0; g < groups && 16 + 12 * (g + 1) <= avail; ++g)
    {
        const uint8_t* row = t + 16 + 12 * g;
        const uint32_t first = be32(row), last = be32(row + 4), glyph = be32(row + 8);
        if (last < first || last - first > 0x10ffff)
            continue;
        for (uint32_t c = first; c <= last; ++c)
            if (glyph + (c - first) != 0)
                out.insert(c);
    }
}
} // namespace detail

// A table of the font by its tag ('cmap' = 0x636d6170): its first byte and the bytes from there
// to the end of the font data; false when the font has no such table or it lies outside the data.
inline bool findTable(const void* fontData, size_t size, uint32_t tag, const uint8_t*& table, size_t& available)
{
    const auto* f = static_cast<const uint8_t*>(fontData);
    if (f == nullptr || size < 12)
        return false;
    const size_t tables = detail::be16(f + 4);
    for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i)
    {
        const uint8_t* rec = f + 12 + 16 * i;
        if (detail::be32(rec) != tag)
            continue;
        const size_t offset = detail::be32(rec + 8);
        if (offset + 8 > size)
            return false;
        table = f + offset;
        available = size - offset;
        return true;
    }
    return false;
}

// The code points mapped to a glyph other than .notdef.
inline std::set<uint32_t> characterMap(const void* fontData, size_t size)
{
    std::set<uint32_t> out;
    const uint8_t* cmap = nullptr;
    size_t cmapSize = 0;
    if (findTable(fontData, size, 0x636d6170, cmap, cmapSize)) // 'cmap'
    {
        const size_t subtables = detail::be16(cmap + 2);
        for (size_t k = 0; k < subtables && 4 + 8 * (k + 1) <= cmapSize; ++k)
        {
            const uint8_t* enc = cmap + 4 + 8 * k;
            const uint32_t platform = detail::be16(enc), encoding = detail::be16(enc + 2);
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            const size_t at = detail::be32(enc + 4);
            if (! unicode || at + 2 > cmapSize)
                continue;
            const uint32_t format = detail::be16(cmap + at);
            if (format == 4)
                detail::readFormat4(cmap + at, cmapSize - at, out);
            else if (format == 12)
                detail::readFormat12(cmap + at, cmapSize - at, out);
        }
    }
    return out;
}

// The font's family name from its 'name' table (name id 1, a Windows Unicode record), or empty.
inline std::u16string familyName(const void* fontData, size_t size)
{
    const uint8_t* table = nullptr;
    size_t available = 0;
    if (! findTable(fontData, size, 0x6e616d65, table, available)) // 'name'
        return {};
    const size_t count = detail::be16(table + 2), strings = detail::be16(table + 4);
    for (size_t k = 0; k < count && 6 + 12 * (k + 1) <= available; ++k)
    {
        const uint8_t* r = table + 6 + 12 * k;
        if (detail::be16(r) != 3 || detail::be16(r + 2) != 1 || detail::be16(r + 6) != 1)
            continue;
        const size_t length = detail::be16(r + 8), at = strings + detail::be16(r + 10);
        if (at + length > available)
            return {};
        std::u16string name;
        for (size_t c = 0; c + 1 < length; c += 2)
            name.push_back(char16_t(detail::be16(table + at + c)));
        return name;
    }
    return {};
}
} // namespace fontTables
