/*
 * Loads texts stored as vector outlines and draws them through cached masks. Phrases from JSON
 * enter a table with their outline still in Base64, and find decodes one on its first lookup
 * through decodeBase64 and loadPathStream. A library looks first in a table it may share with
 * others, then in its own. drawPhrase keeps a mask for each text and pixel size and fills it with
 * the wanted colour. Because a lookup can change even a shared table, all of this belongs on one
 * thread.
 */
#include "TextPaths.h"

#include "AssetArchive.h"
#include "EditorResources.h"
#include "TextPathsInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>

struct TextPathLibrary::Internals
{
    std::shared_ptr<const PhraseMap> shared; // read-only table shared between libraries
    PhraseMap own;                           // phrases added to this library alone
    // Keyed "text:width:height" in device pixels. The colour is not in the key, as it is applied
    // when the mask is drawn.
    std::map<juce::String, juce::Image> maskCache;
};

TextPathLibrary::TextPathLibrary() : state(std::make_unique<Internals>()) {}
TextPathLibrary::~TextPathLibrary() = default;

namespace
{
// Decodes at most once: the encoded text is cleared afterwards even when it gave an empty or
// partial path, so a bad outline is not tried again. Null passes through.
TextPath* decoded(TextPath* phrase)
{
    if (phrase != nullptr && phrase->encodedOutline.isNotEmpty())
    {
        const auto bytes = textPaths::decodeBase64(phrase->encodedOutline);
        phrase->outline = textPaths::loadPathStream(bytes.getData(), bytes.getSize());
        phrase->encodedOutline = {};
    }
    return phrase;
}
} // namespace

// The shared table wins when both hold the text. Writing through the const_cast is defined only if
// the table was not created as a const object; the tables built below are not.
const TextPath* TextPathLibrary::find(const juce::String& text) const
{
    // A shared table is read-only for its users; the one change made to it here, decoding an
    // outline on first use, happens on the message thread like every other use.
    if (state->shared != nullptr)
        if (const auto it = state->shared->find(text); it != state->shared->end())
            return decoded(const_cast<TextPath*>(&it->second));
    if (const auto it = state->own.find(text); it != state->own.end())
        return decoded(&it->second);
    return nullptr;
}

int TextPathLibrary::size() const
{
    return static_cast<int>(state->own.size() + (state->shared != nullptr ? state->shared->size() : 0));
}

void TextPathLibrary::add(const juce::String& text, TextPath phrase)
{
    if (find(text) == nullptr)
        state->own.emplace(text, std::move(phrase));
}

// Mask keys know only text and size, so masks of the old table would be drawn for the new one if
// they stayed. Clearing the own phrases also ends the pointers that find returned into them. A
// null table is allowed and leaves the library empty.
void TextPathLibrary::share(std::shared_ptr<const PhraseMap> table)
{
    state->shared = std::move(table);
    state->own.clear();
    state->maskCache.clear();
}

int TextPathLibrary::maskCacheSize() const { return static_cast<int>(state->maskCache.size()); }
TextPathLibrary::Internals& TextPathLibrary::internals() { return *state; }

namespace textPaths
{
namespace
{
int base64Value(juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

float readFloat(const uint8_t* p) noexcept
{
    const uint32_t bits = juce::ByteOrder::littleEndianInt(p);
    float v;
    // Copying the bytes avoids a misaligned read: the floats follow one-byte marks and can start
    // at any address.
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}
} // namespace

const juce::Identifier& textKey()
{
    static const juce::Identifier key("text");
    return key;
}

// Each character adds 6 bits, and each full 8 are written out. "QUI=" has the values 16, 20 and 8:
// two characters make 12 bits and give byte 65 with 4 left, the third makes 10 and gives byte 66,
// and the last 2 bits are dropped.
juce::MemoryBlock decodeBase64(const juce::String& text)
{
    juce::MemoryBlock out;
    const auto* s = text.toRawUTF8();
    const size_t length = std::strlen(s);
    // Enough for any length: 7 characters reserve 1 * 3 + 3 = 6 bytes and give at most 5. The
    // pointer is taken after this, as growing may move the block.
    out.ensureSize(length / 4 * 3 + 3);
    auto* dest = static_cast<uint8_t*>(out.getData());
    size_t written = 0;
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<juce::juce_wchar>(static_cast<unsigned char>(s[i]));
        if (c == '=')
            break;
        const int v = base64Value(c);
        if (v < 0)
            break; // not Base64: keep what was decoded before it
        accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            dest[written++] = static_cast<uint8_t>((accumulator >> bits) & 0xff);
        }
    }
    out.setSize(written);
    return out;
}

// The stream is a one-byte mark followed by its coordinates as little-endian floats: 'l' takes 2
// (8 bytes), 'b' takes 6 (24 bytes). Damage ends the reading, and the path built up to there is
// returned.
juce::Path loadPathStream(const void* data, size_t size)
{
    juce::Path path;
    const auto* d = static_cast<const uint8_t*>(data);
    size_t i = 0;
    // Reads n coordinates when they are all there and finite; otherwise the outline ends here.
    const auto take = [&](float* values, int n) {
        // i never exceeds size, so the subtraction cannot wrap.
        if (d == nullptr || size - i < static_cast<size_t>(4 * n))
            return false;
        for (int k = 0; k < n; ++k)
        {
            values[k] = readFloat(d + i + 4 * static_cast<size_t>(k));
            if (! std::isfinite(values[k]))
                return false;
        }
        i += static_cast<size_t>(4 * n);
        return true;
    };
    path.preallocateSpace(static_cast<int>(size / 4));
    float v[6];
    while (d != nullptr && i < size)
    {
        switch (d[i++])
        {
            case 'n': path.setUsingNonZeroWinding(true); break;
            case 'z': path.setUsingNonZeroWinding(false); break;
            case 'm': if (! take(v, 2)) return path; path.startNewSubPath(v[0], v[1]); break;
            case 'l': if (! take(v, 2)) return path; path.lineTo(v[0], v[1]); break;
            case 'q': if (! take(v, 4)) return path; path.quadraticTo(v[0], v[1], v[2], v[3]); break;
            case 'b': if (! take(v, 6)) return path; path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]); break;
            case 'c': path.closeSubPath(); break;
            case 'e': return path;
            default: return path; // not a path stream: keep the part read so far
        }
    }
    return path;
}

// Leaves the outline in Base64, so loading a document builds no paths. A missing width or height
// becomes 0, and drawPhrase then draws nothing.
TextPath decodePhrase(const juce::var& item)
{
    static const juce::Identifier widthKey("width"), heightKey("height"), pathKey("path");
    TextPath phrase;
    phrase.width = static_cast<float>(item.getProperty(widthKey, juce::var()));
    phrase.height = static_cast<float>(item.getProperty(heightKey, juce::var()));
    phrase.encodedOutline = item.getProperty(pathKey, juce::var()).toString();
    return phrase;
}

// Adds to what the table already holds. A phrase without a text gets the empty string as its key.
void decodePhrases(const juce::var& document, TextPathLibrary::PhraseMap& phrases)
{
    const auto* items = document.getProperty("phrases", juce::var()).getArray();
    if (items == nullptr)
        return;
    for (const auto& item : *items)
    {
        const juce::String key = item.getProperty(textKey(), juce::var()).toString();
        if (phrases.find(key) == phrases.end()) // the first phrase with a text wins
            phrases.emplace(key, decodePhrase(item));
    }
}

juce::StringArray maskCacheKeys(TextPathLibrary& library)
{
    juce::StringArray keys;
    for (const auto& entry : library.internals().maskCache)
        keys.add(entry.first);
    return keys;
}

namespace
{
// A reader of phrase documents straight from their text, without building a var tree of the
// whole document (which costs more than everything else an editor opens with). Any text it does
// not expect (bad syntax, a phrase field of another type) makes it give up; the caller then
// reads the document with the framework's parser.
class PhraseDocumentScanner
{
public:
    PhraseDocumentScanner(const char* text, size_t size) : p(text), end(text + size) {}

    // Returns true only for one complete object with nothing but space after it. On false the map
    // may already hold phrases read before the failure, so the caller must clear it.
    bool scan(TextPathLibrary::PhraseMap& phrases)
    {
        if (! consume('{'))
            return false;
        if (consume('}'))
            return atEnd();
        do
        {
            std::string key;
            if (! readString(key) || ! consume(':'))
                return false;
            // A "phrases" value that is not an array is skipped like an unknown key and gives no
            // phrases, which matches decodePhrases.
            if (key == "phrases" && peek() == '[')
            {
                if (! readPhrases(phrases))
                    return false;
            }
            else if (! skipValue(0))
                return false;
        } while (consume(','));
        return consume('}') && atEnd();
    }

private:
    const char* p;
    const char* end;

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    // Looks at the next character after any space without moving past it. The end reads as 0,
    // which matches no character that consume is asked for.
    char peek()
    {
        skipSpace();
        return p < end ? *p : 0;
    }
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++p;
        return true;
    }
    bool atEnd()
    {
        skipSpace();
        return p == end;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool readHex4(uint32_t& v)
    {
        if (end - p < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int h = hexValue(*p++);
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        return true;
    }
    // U+00E9, for example, takes two bytes: 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9.
    static void appendUtf8(std::string& out, uint32_t c)
    {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xc0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3f)); }
        else if (c < 0x10000) { out += static_cast<char>(0xe0 | (c >> 12)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3f)); out += static_cast<char>(0x80 | (c & 0x3f)); }
        else { out += static_cast<char>(0xf0 | (c >> 18)); out += static_cast<char>(0x80 | ((c >> 12) & 0x3f)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3f)); out += static_cast<char>(0x80 | (c & 0x3f)); }
    }
    // Replaces out with the decoded text. Plain stretches are copied in one go and only escapes
    // are handled singly. Raw control characters and an unclosed string fail.
    bool readString(std::string& out)
    {
        if (! consume('"'))
            return false;
        out.clear();
        while (p < end)
        {
            const char* run = p;
            // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be taken
            // for control characters.
            while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
                ++p;
            out.append(run, static_cast<size_t>(p - run));
            if (p == end || static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p++ == '"')
                return true;
            if (p == end)
                return false;
            switch (*p++)
            {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                {
                    uint32_t c = 0;
                    if (! readHex4(c))
                        return false;
                    // Characters above U+FFFF come as two escapes: d83d and de00 give 0x10000 +
                    // (0x3d << 10) + 0x200 = 0x1f600. The length test keeps the look at the second
                    // escape inside the text.
                    if (c >= 0xd800 && c < 0xdc00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                    {
                        p += 2;
                        uint32_t low = 0;
                        if (! readHex4(low) || low < 0xdc00 || low >= 0xe000)
                            return false;
                        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    }
                    appendUtf8(out, c);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool readNumber(double& v)
    {
        skipSpace();
        const char* start = p;
        // strchr also finds the zero that ends its list, so a zero byte needs its own test.
        while (p < end && (std::strchr("+-0123456789.eE", *p) != nullptr) && *p != 0)
            ++p;
        if (p == start)
            return false;
        // Locale-independent (a host may have set a locale with a decimal comma).
        const char* first = *start == '+' ? start + 1 : start;
        // from_chars accepts no leading plus, hence the skip. It must use up the whole run: "1-2"
        // stops at the minus and fails.
        const auto result = std::from_chars(first, p, v);
        return result.ec == std::errc() && result.ptr == p;
    }
    // Checks and passes over a value of any kind with all it contains. Nesting beyond 64 levels
    // fails, which bounds the recursion; the document then goes to the framework's parser.
    bool skipValue(int depth)
    {
        if (depth > 64)
            return false;
        const char c = peek();
        std::string ignored;
        double number = 0;
        if (c == '"')
            return readString(ignored);
        if (c == '{' || c == '[')
        {
            const char close = c == '{' ? '}' : ']';
            ++p;
            if (consume(close))
                return true;
            do
            {
                if (c == '{' && (! readString(ignored) || ! consume(':')))
                    return false;
                if (! skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume(close);
        }
        for (const char* word : { "true", "false", "null" })
        {
            const size_t n = std::strlen(word);
            if (static_cast<size_t>(end - p) >= n && std::strncmp(p, word, n) == 0)
            {
                p += n;
                return true;
            }
        }
        return readNumber(number);
    }
    bool readPhrases(TextPathLibrary::PhraseMap& phrases)
    {
        if (! consume('['))
            return false;
        if (consume(']'))
            return true;
        // Declared outside the loop to reuse their memory. path is cleared for each phrase; text
        // may still hold the previous one, and hasText tells whether it counts.
        std::string key, text, path;
        do
        {
            if (! consume('{'))
                return false;
            bool hasText = false;
            double width = 0, height = 0;
            path.clear();
            if (! consume('}'))
            {
                do
                {
                    if (! readString(key) || ! consume(':'))
                        return false;
                    if (key == "text") { if (! readString(text)) return false; hasText = true; }
                    else if (key == "path") { if (! readString(path)) return false; }
                    else if (key == "width") { if (! readNumber(width)) return false; }
                    else if (key == "height") { if (! readNumber(height)) return false; }
                    else if (! skipValue(1)) return false;
                } while (consume(','));
                if (! consume('}'))
                    return false;
            }
            auto textString = hasText ? juce::String::fromUTF8(text.data(), static_cast<int>(text.size())) : juce::String();
            if (phrases.find(textString) == phrases.end()) // the first phrase with a text wins
            {
                TextPath phrase;
                phrase.width = static_cast<float>(width);
                phrase.height = static_cast<float>(height);
                phrase.encodedOutline = juce::String(path.data(), path.size());
                phrases.emplace(std::move(textString), std::move(phrase));
            }
        } while (consume(','));
        return consume(']');
    }
};
} // namespace

// Never returns null: missing or empty input gives an empty table.
std::shared_ptr<const TextPathLibrary::PhraseMap> decodeDocumentText(const void* utf8, size_t size)
{
    auto table = std::make_shared<TextPathLibrary::PhraseMap>();
    if (utf8 == nullptr || size == 0)
        return table;
    const auto* text = static_cast<const char*>(utf8);
    if (! PhraseDocumentScanner(text, size).scan(*table))
    {
        // Phrases read before the failure must go: the first with a text wins, so they would block
        // the ones parsed now.
        table->clear();
        decodePhrases(juce::JSON::parse(juce::String::fromUTF8(text, static_cast<int>(size))), *table);
    }
    return table;
}
} // namespace textPaths

// Fills the library's own phrases. A text that the shared table holds is skipped too, because find
// looks there first.
void readTextPaths(TextPathLibrary& library, const juce::var& document)
{
    const auto* items = document.getProperty("phrases", juce::var()).getArray();
    if (items == nullptr)
        return;
    for (const auto& item : *items)
    {
        const juce::String key = item.getProperty(textPaths::textKey(), juce::var()).toString();
        if (library.find(key) == nullptr) // the first phrase with a text wins
            library.add(key, textPaths::decodePhrase(item));
    }
}

std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedPanelPhrases()
{
    // A static local is filled on the first call, and later calls return the same table. Its
    // outlines are still encoded; one decoded for one library is decoded for all that share the
    // table.
    static const auto table = [] {
        AssetArchive archive;
        auto decoded = std::make_shared<TextPathLibrary::PhraseMap>();
        textPaths::decodePhrases(archive.loadJsonEntry("native/text-paths.json"), *decoded);
        return std::shared_ptr<const TextPathLibrary::PhraseMap>(std::move(decoded));
    }();
    return table;
}

std::shared_ptr<const TextPathLibrary::PhraseMap> embeddedOverlayPhrases()
{
    static const auto table = [] {
        const auto resource = editorResources::settingsTextPathsJson();
        return textPaths::decodeDocumentText(resource.data, resource.size);
    }();
    return table;
}

// Stored sizes belong to height 17, so a 100 x 20 phrase at height 34 wants 200 x 40. In a 104 x
// 50 area the fit is min(48 / 40, 100 / 200) = 0.5, which gives 100 x 20. The fit never exceeds 1:
// a phrase shrinks to its area but is not enlarged to fill it.
void drawPhrase(TextPathLibrary& library, juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Colour colour, float height, bool leftAligned, bool rightAligned)
{
    const TextPath* phrase = library.find(text);
    // The negated comparisons reject NaN as well as zero and negative sizes, which would spoil the
    // divisions below.
    if (phrase == nullptr || ! (phrase->width > 0.0f) || ! (phrase->height > 0.0f) || ! (area.getWidth() > 0.0f)
        || ! (area.getHeight() > 0.0f))
        return;

    const float scale = height / 17.0f;
    const float pw = scale * phrase->width, ph = scale * phrase->height;
    const float fit = juce::jlimit(0.0f, 1.0f, std::min((area.getHeight() - 2.0f) / ph, (area.getWidth() - 4.0f) / pw));
    if (! (fit > 0.0f))
        return;

    // The mask is made in device pixels: at J = 2 a 100 x 20 result needs 200 x 40. Another
    // display scale therefore leads to another key and mask.
    const float J = juce::jlimit(0.03125f, 16.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int wPx = std::max(1, static_cast<int>(std::nearbyint(fit * pw * J)));
    const int hPx = std::max(1, static_cast<int>(std::nearbyint(fit * ph * J)));
    const juce::String key = text + ":" + juce::String(wPx) + ":" + juce::String(hPx);

    auto& cache = library.internals().maskCache;
    auto found = cache.find(key);
    if (found == cache.end())
    {
        const auto bounds = phrase->outline.getBounds();
        if (! (bounds.getWidth() > 0.0f) || ! (bounds.getHeight() > 0.0f))
            return; // an empty outline draws nothing
        // One extra pixel on each side leaves room for antialiased edges. Only the alpha is used
        // later, so white serves for any colour.
        juce::Image mask(juce::Image::ARGB, wPx + 2, hPx + 2, true, juce::SoftwareImageType());
        {
            juce::Graphics mg(mask);
            mg.setColour(juce::Colours::white);
            // The outline is moved to the origin, stretched so that its bounds fill wPx by hPx
            // exactly, then moved in by the border pixel.
            mg.fillPath(phrase->outline, juce::AffineTransform::translation(-bounds.getX(), -bounds.getY())
                                             .scaled(static_cast<float>(wPx) / bounds.getWidth(),
                                                     static_cast<float>(hPx) / bounds.getHeight())
                                             .translated(1.0f, 1.0f));
        }
        // A miss with 513 masks stored empties the whole cache; masks still needed are rendered
        // again when next drawn. found is set afterwards, so it does not point into the cleared
        // map.
        if (cache.size() > 512)
            cache.clear();
        found = cache.emplace(key, mask).first;
    }

    const float w = static_cast<float>(wPx) / J, h = static_cast<float>(hPx) / J;
    const float x = leftAligned ? area.getX() + 2.0f
                                : (rightAligned ? area.getRight() - 2.0f - w : area.getX() + area.getWidth() / 2.0f - w / 2.0f);
    const float y = area.getY() + area.getHeight() / 2.0f - h / 2.0f;

    // Rounding to whole device pixels keeps the mask from being blurred between them. With J = 2,
    // x = 10.3 becomes 21 / 2 = 10.5, and the border pixel puts the mask's edge at 10.
    const float X = std::round(x * J), Y = std::round(y * J);
    const juce::Rectangle<float> maskArea { X / J - 1.0f / J, Y / J - 1.0f / J, static_cast<float>(wPx + 2) / J,
                                            static_cast<float>(hPx + 2) / J };
    juce::Graphics::ScopedSaveState save(g);
    // The framework fills the mask's alpha by filling the whole clip through it: the clip is
    // reduced to the mask's own box first (a unit wider, for the rounding to device pixels).
    if (! g.reduceClipRegion(maskArea.expanded(1.0f).getSmallestIntegerContainer()))
        return;
    g.setColour(colour);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The last argument fills the mask's alpha with the current colour, so setColour must come
    // first.
    g.drawImage(found->second, maskArea, juce::RectanglePlacement::stretchToFit, true);
}
