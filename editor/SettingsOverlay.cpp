/*
 * Shows one page of help or live settings over the editor and hides itself on a click on its close
 * button or on Escape. paint picks the item list for the current language and page, lets liveText
 * swap in values read from the processor, and passes each text to drawOverlayText, which tries a
 * prepared phrase before a font. Positions belong to a page design 562 units high. Painting and
 * hit testing both shift them by pageTop, so the button reacts where it is drawn.
 */
#include "SettingsOverlay.h"

#include "EditorFonts.h"
#include "EditorResources.h"
#include "EditorTexts.h"
#include "LayoutRect.h"
#include "PhraseClip.h"
#include "TavrinProcessor.h"

#include <algorithm>

namespace
{
constexpr int guidePage = 5004;
constexpr int detailsPage = 5003;
constexpr float pageDesignHeight = 562.0f;

const juce::Colour paper(0xffe8e1d1);
const juce::Colour ink(0xff2a2822);

juce::var parseEmbeddedPages()
{
    const auto resource = editorResources::settingsPagesJson();
    if (resource.isEmpty())
        return {};
    // The byte count is passed along, so the resource needs no terminating zero. Text that does
    // not parse gives a void var, and paint then draws the cards without page texts.
    return juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(resource.data),
                                                    static_cast<int>(resource.size)));
}

juce::String inLanguage(const editorTexts::Bilingual& text, bool chinese)
{
    return juce::String::fromUTF8(chinese ? text.zh : text.en);
}

juce::Rectangle<float> shrunk(juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max(r.getWidth() - 2.0f * by, 0.0f),
             std::max(r.getHeight() - 2.0f * by, 0.0f) };
}
} // namespace

SettingsOverlay::SettingsOverlay(TavrinProcessor& p)
    : SettingsOverlay(p, parseEmbeddedPages(), embeddedRegularTypeface(), embeddedCjkTypeface(),
                      embeddedOverlayPhrases())
{
}

SettingsOverlay::SettingsOverlay(TavrinProcessor& p, juce::var pageDocument, juce::Typeface::Ptr regular,
                                 juce::Typeface::Ptr cjk, std::shared_ptr<const TextPathLibrary::PhraseMap> phrases)
    : processor(p), pages(std::move(pageDocument)), regularTypeface(std::move(regular)), cjkTypeface(std::move(cjk))
{
    phraseLibrary.share(std::move(phrases));
    setComponentID("settings-overlay");
    setWantsKeyboardFocus(true);
    setVisible(false);
}

SettingsOverlay::~SettingsOverlay() = default;

void SettingsOverlay::mouseUp(const juce::MouseEvent& event)
{
    // Rectangle::contains takes the left and top edges and leaves the right and bottom ones out.
    if (closeButtonBounds().contains(event.position))
        setVisible(false);
}

bool SettingsOverlay::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt returns false like other keys, so JUCE can offer the press to
    // a parent component.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        setVisible(false);
        return true;
    }
    return false;
}

// A height of 662 gives (662 - 562) / 2 = 50. An overlay lower than the design gives a negative
// top, which cuts the page equally above and below.
float SettingsOverlay::pageTop() const { return (static_cast<float>(getHeight()) - pageDesignHeight) * 0.5f; }

bool SettingsOverlay::showsChinese() const
{
    // A missing property reads as 0 and so selects English.
    return static_cast<int>(processor.getModel().getPresentation().getProperty(presentationKeys::uiLanguage)) == 1;
}

juce::Rectangle<float> SettingsOverlay::closeButtonBounds() const
{
    // Both buttons are centred on x = 755 (685 + 70), the middle of both cards in paint: 505 + 250
    // and 264 + 491. A card moved there needs its button moved here.
    const float top = pageTop();
    if (page == detailsPage)
        return { 685.0f, top + 421.0f, 140.0f, 32.0f };
    return { 685.0f, top + 464.0f, 140.0f, 34.0f };
}

// Picks by item id first, then by position. The bounds must be the item's own page coordinates,
// before paint adds pageTop, or the position test would not match.
juce::String SettingsOverlay::liveText(const juce::String& id, juce::Rectangle<float> bounds, const juce::String& text,
                                       bool chinese) const
{
    namespace texts = editorTexts::overlay;
    auto& model = processor.getModel();

    if (id == "plugin-details-quality")
    {
        const int mode = model.getQualityMode();
        return inLanguage(mode == 1 ? texts::qualityLowLatency : (mode == 2 ? texts::qualityHigh : texts::qualityStandard),
                          chinese);
    }
    if (id == "plugin-details-sample-rate")
        return juce::String(processor.getSampleRate() * 0.001, 1) + " kHz";
    if (id == "plugin-details-latency")
        return juce::String(processor.getLatencySamples()) + inLanguage(texts::latencyUnit, chinese);
    if (id == "plugin-details-flow")
        return {};
    // This row is known by its place instead of an id. The exact comparison works because whole
    // numbers of this size have an exact float value.
    if (page == detailsPage && bounds.getX() == 755.0f && bounds.getY() == 322.0f)
    {
        const bool highQuality = model.getPresentation().getProperty(presentationKeys::highQualityOnExport,
                                                                     model.getHighQualityOnExport());
        return inLanguage(highQuality ? texts::exportHighQuality : texts::exportCurrentQuality, chinese);
    }
    return text;
}

void SettingsOverlay::paint(juce::Graphics& g)
{
    const float top = pageTop();
    const bool details = page == detailsPage;
    const bool chinese = showsChinese();

    g.fillAll(paper.withAlpha(0.8f));

    const auto card = details ? juce::Rectangle<float>(505.0f, top + 87.0f, 500.0f, 388.0f)
                              : juce::Rectangle<float>(264.0f, top + 44.0f, 982.0f, 474.0f);
    juce::Path cardShape;
    cardShape.addRoundedRectangle(card, 7.0f);
    juce::DropShadow(juce::Colour(0xff171714).withAlpha(46.0f / 255.0f), 10, { 0, 3 }).drawForPath(g, cardShape);
    drawCard(g, card, 7.0f, false);

    if (details)
    {
        g.setColour(ink.withAlpha(26.0f / 255.0f));
        g.fillRect(541.0f, top + 222.0f, 428.0f, 1.0f);
    }
    else
    {
        // Two columns and two rows: i = 3 gives x = 292 + 473 = 765 and y = top + 144 + 158 = top
        // + 302, with gaps of 20 across and 16 down.
        for (int i = 0; i < 4; ++i)
            drawCard(g, { 292.0f + 473.0f * static_cast<float>(i % 2), top + 144.0f + 158.0f * static_cast<float>(i / 2),
                          453.0f, 142.0f },
                     5.0f, true);
    }

    // The Chinese guide is "1_5004" and the English details page "0_5003". A key the document
    // lacks gives no array, and no page text is drawn.
    const juce::String key = juce::String(chinese ? "1" : "0") + "_" + juce::String(page);
    if (const auto* items = pages[juce::Identifier(key)].getArray())
    {
        for (const auto& item : *items)
        {
            juce::Rectangle<float> bounds;
            if (! readLayoutRect(item["bounds"], bounds))
                continue;
            const auto id = item["id"].toString();
            // The name is replaced before the phrase lookup, so a phrase for such a text is found
            // only under the replaced wording.
            const auto text = liveText(id, bounds, item["text"].toString().replace("Lumeno", editorTexts::productName),
                                       chinese);
            // These tests use page coordinates too; the shift by pageTop is added only for
            // drawing.
            const bool dim = id == "plugin-details-version" || id == "plugin-details-flow"
                             || (details && bounds.getX() == 541.0f && bounds.getY() >= 238.0f)
                             || (page == guidePage && id.isEmpty() && bounds.getY() == 101.0f);
            drawOverlayText(g, text, bounds.translated(0.0f, top), static_cast<float>(item["height"]),
                            static_cast<int>(item["justification"]), dim, static_cast<bool>(item["bold"]));
        }
    }

    const auto close = closeButtonBounds();
    drawCard(g, close, 4.0f, false);
    drawOverlayText(g, inLanguage(editorTexts::overlay::close, chinese), close, 17.0f,
                    juce::Justification::centred, false, true);
}

void SettingsOverlay::drawCard(juce::Graphics& g, juce::Rectangle<float> area, float corner, bool subtle) const
{
    // The outline is 0.8 wide and reaches 0.4 past its path, so an inset of 0.6 keeps it inside
    // the area.
    const auto r = shrunk(area, 0.6f);

    juce::ColourGradient fill(paper.brighter(subtle ? 0.01f : 0.1f), r.getTopLeft(), paper.darker(subtle ? 0.035f : 0.045f),
                              r.getBottomRight(), false);
    fill.addColour(0.28, paper.brighter(0.025f));
    g.setGradientFill(fill);
    g.fillRoundedRectangle(r, corner);

    g.setColour(ink.withAlpha(subtle ? 0.17f : 0.34f));
    g.drawRoundedRectangle(r, corner, 0.8f);

    g.setColour(juce::Colour(0xfffff9e8).withAlpha(subtle ? 0.22f : 0.64f));
    g.drawRoundedRectangle(shrunk(r, 1.1f), std::max(corner - 1.1f, 1.0f), 0.7f);
}

void SettingsOverlay::drawOverlayText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float size,
                                      int justification, bool dim, bool bold)
{
    const auto colour = ink.withAlpha(dim ? 0.6f : 1.0f);
    // Regular and bold outlines are separate phrases. A bold text without a "bold:" entry goes to
    // the font fallback, not to the regular outline.
    const auto key = bold ? "bold:" + text : text;
    const juce::Rectangle<float> textBox { box.getX() + 5.0f, box.getY() + 1.0f, std::max(box.getWidth() - 10.0f, 0.0f),
                                           std::max(box.getHeight() - 2.0f, 0.0f) };
    // The centred flags contain neither bit, so both values stay false and the text is centred.
    const bool left = (justification & juce::Justification::left) != 0;
    const bool right = (justification & juce::Justification::right) != 0;

    if (phraseLibrary.find(key) != nullptr)
    {
        drawPhraseInBox(phraseLibrary, g, key, textBox, colour, size, left, right);
        return;
    }

    // No outline for this text (a live value outside the prepared ones): the page's typeface,
    // first line only.
    const auto& typeface = showsChinese() ? cjkTypeface : regularTypeface;
    const auto font = typeface != nullptr ? juce::Font(typeface).withHeight(size) : juce::Font(size);
    g.setColour(colour);
    g.setFont(font);
    const auto placement = ! left && ! right ? juce::Justification::centred
                                             : (right ? juce::Justification::centredRight : juce::Justification::centredLeft);
    g.drawText(text.upToFirstOccurrenceOf("\n", false, false), textBox, placement, true);
}
