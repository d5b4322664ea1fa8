/*
 * Turns juce::var trees into JSON text, writes bytes to disk, hashes them and reads font metrics.
 * toJson hands the tree to the recursive write, which appends to one growing string and passes
 * scalars to appendNumber and appendString. A value made by asFloatValue travels through the tree
 * as a tagged object until write unwraps it into a bare number. The free functions keep no state
 * between calls, while FontFile must be loaded successfully before fontHeightForEm is used.
 */
#include "AssetWriter.h"

#include "FontCharacterMap.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace assets
{
namespace
{
// Marks a double written in float precision: stored as a one-property object only inside the
// writer's input, never in an output.
const juce::Identifier floatTag("__float");

void appendNumber(std::string& out, double v, bool asFloat)
{
    char buffer[64];
    if (! std::isfinite(v))
        v = 0.0;
    // Whole numbers take the integer path because the shortest floating form may be an exponent:
    // 100000.0 would come out as 1e+05. It also prints -0.0 as 0. The bound keeps the cast in
    // range and the integers exact.
    if (v == std::floor(v) && std::abs(v) < 1.0e15)
    {
        const auto r = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<long long>(v));
        out.append(buffer, r.ptr);
        return;
    }
    // The overload decides the digits: 0.1f widened to double prints as 0.10000000149011612, while
    // narrowing it back to float first gives 0.1.
    const auto r = asFloat ? std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(v))
                           : std::to_chars(buffer, buffer + sizeof(buffer), v);
    out.append(buffer, r.ptr);
}

void appendString(std::string& out, const juce::String& s)
{
    out.push_back('"');
    for (const char* p = s.toRawUTF8(); *p != 0; ++p)
    {
        // Bytes from 0x80 up belong to UTF-8 sequences and must pass through unchanged; where char
        // is signed they would be negative and match the 0x20 test without this cast.
        const auto c = static_cast<unsigned char>(*p);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char u[8];
                    std::snprintf(u, sizeof(u), "\\u%04x", c);
                    out += u;
                }
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// Appends one value and recurses into arrays and objects. The caller has already placed the
// indentation before the value, so depth only serves the line breaks inside it and before its
// closing bracket.
void write(std::string& out, const juce::var& v, int depth, bool compact)
{
    const auto newline = [&](int d) {
        if (compact)
            return;
        out.push_back('\n');
        out.append(static_cast<size_t>(2 * d), ' ');
    };

    if (v.isVoid() || v.isUndefined())
        out += "null";
    else if (v.isBool())
        out += static_cast<bool>(v) ? "true" : "false";
    else if (v.isInt() || v.isInt64())
        appendNumber(out, static_cast<double>(static_cast<juce::int64>(v)), false);
    else if (v.isDouble())
        appendNumber(out, static_cast<double>(v), false);
    else if (v.isString())
        appendString(out, v.toString());
    else if (auto* a = v.getArray())
    {
        // Arrays of plain numbers stay on one line.
        bool flat = true;
        // Tagged floats count as numbers although they are objects. One string, bool or nested
        // array puts the elements on separate lines, unless compact is set. An empty array stays
        // flat and prints as [].
        for (auto& e : *a)
            flat = flat && (e.isInt() || e.isInt64() || e.isDouble() || (e.getDynamicObject() != nullptr && e.getDynamicObject()->hasProperty(floatTag)));
        out.push_back('[');
        for (int i = 0; i < a->size(); ++i)
        {
            if (i > 0)
                out.push_back(',');
            if (flat)
            {
                if (i > 0 && ! compact)
                    out.push_back(' ');
            }
            else
                newline(depth + 1);
            write(out, a->getReference(i), depth + 1, compact);
        }
        if (! flat && ! a->isEmpty())
            newline(depth);
        out.push_back(']');
    }
    else if (auto* o = v.getDynamicObject())
    {
        // Tested before the brace is written, so the wrapper vanishes and just its number appears,
        // in float digits.
        if (o->hasProperty(floatTag))
        {
            appendNumber(out, static_cast<double>(o->getProperty(floatTag)), true);
            return;
        }
        const auto& props = o->getProperties();
        out.push_back('{');
        for (int i = 0; i < props.size(); ++i)
        {
            if (i > 0)
                out.push_back(',');
            newline(depth + 1);
            appendString(out, props.getName(i).toString());
            out += compact ? ":" : ": ";
            write(out, props.getValueAt(i), depth + 1, compact);
        }
        if (props.size() > 0)
            newline(depth);
        out.push_back('}');
    }
    else
        out += "null";
}
} // namespace

std::string toJson(const juce::var& value, bool compact)
{
    std::string out;
    write(out, value, 0, compact);
    out.push_back('\n');
    return out;
}

// Widening a float to double is exact, so the cast back in appendNumber recovers the same float.
// The returned var holds the reference that keeps the object alive.
juce::var asFloatValue(float value)
{
    auto* o = new juce::DynamicObject();
    o->setProperty(floatTag, static_cast<double>(value));
    return juce::var(o);
}

bool writeFile(const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file starts at its end, so without this step the new bytes
    // would follow the old ones.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (! out.openedOk() || ! out.write(data, size))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    out.flush();
    return true;
}

bool writeFile(const juce::File& file, const std::string& text) { return writeFile(file, text.data(), text.size()); }
bool writeFile(const juce::File& file, const juce::MemoryBlock& block) { return writeFile(file, block.getData(), block.getSize()); }

std::string sha256Hex(const void* data, size_t size)
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    };
    uint32_t h[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    const auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

    // Padding is one 0x80 byte, zeros up to 56 modulo 64, then eight length bytes, which makes the
    // total a multiple of 64. A 3-byte input fills one block (3 + 1 + 52 + 8); a 56-byte input has
    // no room left for the length and takes two.
    std::string message(static_cast<const char*>(data), size);
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56)
        message.push_back(0);
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 7; i >= 0; --i)
        message.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));

    for (size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
        {
            // Builds the word from single bytes, high byte first, so the digest does not depend on
            // the machine's byte order.
            const auto* p = reinterpret_cast<const unsigned char*>(message.data() + chunk + 4 * i);
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 64; ++i)
        {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i)
        {
            const uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const uint32_t ch = (e & f) ^ (~e & g);
            const uint32_t t1 = hh + S1 + ch + k[i] + w[i];
            const uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t t2 = S0 + maj;
            // The order of these assignments matters: each variable hands its value on before it
            // is overwritten.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }

    char hex[65];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}

bool FontFile::load(const juce::File& file)
{
    bytes.reset();
    if (! file.loadFileAsData(bytes) || bytes.getSize() < 12)
    {
        std::cerr << "cannot read font " << file.getFullPathName() << "\n";
        return false;
    }
    const uint8_t* table = nullptr;
    size_t available = 0;
    // The length test covers the two bytes read at offset 18. On a fresh FontFile a table that is
    // not found leaves its metrics at 0, which the check at the end rejects.
    if (fontTables::findTable(bytes.getData(), bytes.getSize(), 0x68656164, table, available) && available >= 20) // 'head'
        unitsPerEm = static_cast<int>(fontTables::detail::be16(table + 18));
    if (fontTables::findTable(bytes.getData(), bytes.getSize(), 0x68686561, table, available)) // 'hhea'
    {
        // The casts restore the sign of the raw 16 bits: 0xFF38 has to become -200, not 65336.
        ascender = static_cast<int16_t>(fontTables::detail::be16(table + 4));
        descender = static_cast<int16_t>(fontTables::detail::be16(table + 6));
    }
    typeface = juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
    if (unitsPerEm <= 0 || ascender - descender <= 0 || typeface == nullptr)
    {
        std::cerr << "unusable font " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}

// Scales the em size by the ratio of line extent to em square. With 1000 units per em, ascender
// 900 and descender -200, an em size of 10 gives 10 * 1100 / 1000 = 11. Needs a successful load,
// since unitsPerEm starts at 0 and is the divisor.
float FontFile::fontHeightForEm(float emSize) const
{
    return emSize * static_cast<float>(ascender - descender) / static_cast<float>(unitsPerEm);
}
} // namespace assets
