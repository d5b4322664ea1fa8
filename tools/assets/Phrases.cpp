/*
 * Turns fixed texts into vector outlines and writes them as two JSON documents, one for the panel
 * and one for the overlay. Both document functions collect their texts in a PhraseList, mostly
 * through phraseOutline, and then convert each entry with phraseValue. The list keeps the first
 * outline of a key, so the order of adding decides which face a text shared by both languages
 * gets. English comes first, so "Tavrin" and "44.1 kHz" are drawn from the English face on the
 * Chinese page too.
 */
#include "Phrases.h"

#include "EditorTexts.h"
#include "LayoutTables.h"

#include <iostream>

namespace assets
{
namespace
{
// Changing it scales the glyph outlines but not powerSymbolOutline, whose coordinates are written
// out for em 17.
constexpr float phraseEm = 17.0f;
constexpr float lineSpacingEm = 1.42f; // baseline to baseline of multi-line phrases

struct Phrase
{
    juce::String text; // the lookup key ("bold:" prefixed for the bold variants)
    juce::Path outline;
};

// Width and height are those of the outline's bounding box, so they measure the ink and not the
// advance. The hash covers the binary path bytes before Base64 encoding.
juce::var phraseValue(const Phrase& p, bool withHash)
{
    juce::MemoryOutputStream stream;
    p.outline.writePathToStream(stream);
    const auto bounds = p.outline.getBounds();
    auto v = newObject();
    auto* o = v.getDynamicObject();
    o->setProperty("text", p.text);
    o->setProperty("width", asFloatValue(bounds.getWidth()));
    o->setProperty("height", asFloatValue(bounds.getHeight()));
    o->setProperty("path", juce::Base64::toBase64(stream.getData(), stream.getDataSize()));
    if (withHash)
        o->setProperty("sha256", juce::String(sha256Hex(stream.getData(), stream.getDataSize())));
    return v;
}

// Collects phrases in order; a text already collected keeps its first outline.
struct PhraseList
{
    juce::Array<Phrase> phrases;
    juce::StringArray keys;

    void add(const juce::String& key, juce::Path outline)
    {
        if (keys.contains(key))
            return;
        keys.add(key);
        phrases.add({ key, std::move(outline) });
    }
};

// The power symbol (a ring open at the top and a stroke through the gap) as an outline in the
// em-17 frame: neither embedded face has a glyph for U+23FB.
juce::Path powerSymbolOutline()
{
    juce::Path ring;
    const float cx = 7.5f, cy = -6.5f, r = 5.6f;
    // JUCE measures arc angles clockwise from the top, so 0.62 to 2π − 0.62 leaves a gap of 1.24
    // radians, about 71 degrees, around twelve o'clock for the stem.
    ring.addCentredArc(cx, cy, r, r, 0.0f, 0.62f, juce::MathConstants<float>::twoPi - 0.62f, true);
    juce::Path shape;
    juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(shape, ring);
    juce::Path stem;
    stem.startNewSubPath(cx, cy - r - 1.4f);
    stem.lineTo(cx, cy - 0.6f);
    juce::Path stemShape;
    juce::PathStrokeType(1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(stemShape, stem);
    shape.addPath(stemShape);
    return shape;
}
} // namespace

juce::Path phraseOutline(const FontFile& face, const juce::String& text)
{
    // A JUCE font height spans ascent to descent, not the em, so it is converted for each face; a
    // plain 17 would give the faces different em sizes.
    const juce::Font font = juce::Font(face.typeface).withHeight(face.fontHeightForEm(phraseEm));
    juce::GlyphArrangement glyphs;
    const auto lines = juce::StringArray::fromLines(text);
    for (int i = 0; i < lines.size(); ++i)
        glyphs.addLineOfText(font, lines[i], 0.0f, static_cast<float>(i) * lineSpacingEm * phraseEm);
    juce::Path outline;
    glyphs.createPath(outline);
    return outline;
}

std::string panelPhraseDocument(const PhraseFaces& faces)
{
    PhraseList list;
    for (const char* text : { "90 Hz", "10.5 kHz" })
        list.add(text, phraseOutline(faces.regular, text));
    list.add(juce::String::fromUTF8(u8"⏻"), powerSymbolOutline());

    auto root = newObject();
    auto* r = root.getDynamicObject();
    r->setProperty("scope", "Frequency labels of the ADAPTIVE screen and the power symbol, outlined from Arimo "
                            "Regular at em 17 by tools/assets; origin at the start of the baseline, y up negative.");
    juce::Array<juce::var> items;
    for (const auto& p : list.phrases)
        items.add(phraseValue(p, true));
    r->setProperty("phrases", items);
    return toJson(root);
}

std::string overlayPhraseDocument(const PhraseFaces& faces)
{
    PhraseList list;
    // The "bold:" prefix goes into the key only; the outline is made from the bare text.
    const auto addText = [&](const juce::String& text, bool chinese, bool bold) {
        const FontFile& face = chinese ? (bold ? faces.cjkBold : faces.cjk) : (bold ? faces.bold : faces.regular);
        list.add(bold ? "bold:" + text : text, phraseOutline(face, text));
    };
    const auto addPage = [&](const layout::PageItem* items, size_t count, bool chinese) {
        for (size_t i = 0; i < count; ++i)
        {
            const auto text = juce::String::fromUTF8(chinese ? items[i].zh : items[i].en);
            addText(text, chinese, false);
            // Bold is added beside the regular phrase, so both keys exist for such an item.
            if (chinese ? items[i].boldZh : items[i].boldEn)
                addText(text, chinese, true);
        }
    };

    for (const bool chinese : { false, true })
    {
        addPage(layout::guidePage, std::size(layout::guidePage), chinese);
        addPage(layout::detailsPage, std::size(layout::detailsPage), chinese);
        namespace o = editorTexts::overlay;
        for (const auto* item : { &o::qualityStandard, &o::qualityLowLatency, &o::qualityHigh, &o::exportHighQuality,
                                  &o::exportCurrentQuality })
            addText(juce::String::fromUTF8(chinese ? item->zh : item->en), chinese, false);
        const auto close = juce::String::fromUTF8(chinese ? o::close.zh : o::close.en);
        addText(close, chinese, false);
        addText(close, chinese, true);
    }
    // Runs after the pages, so a latency text that a page already holds keeps the outline made
    // there.
    for (const bool chinese : { false, true })
        for (int n = 0; n <= layout::maxLatencyPhrase; ++n)
            addText(juce::String(n) + juce::String::fromUTF8(chinese ? editorTexts::overlay::latencyUnit.zh
                                                                     : editorTexts::overlay::latencyUnit.en),
                    chinese, false);
    // Added once, from the regular English face, since the texts are the same in both languages;
    // "44.1 kHz" is already in the list from the details page and is skipped.
    for (const char* rate : layout::sampleRateTexts)
        addText(rate, false, false);

    auto root = newObject();
    juce::Array<juce::var> items;
    items.ensureStorageAllocated(list.phrases.size());
    for (const auto& p : list.phrases)
        items.add(phraseValue(p, false));
    root.getDynamicObject()->setProperty("phrases", items);
    return toJson(root);
}
} // namespace assets
