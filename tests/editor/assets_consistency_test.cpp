// The generated assets as the module embeds them: the layout documents agree with each other
// and with the parameter table, the phrase documents hold every phrase the overlay and the smart
// screen look up, every text the editor draws is covered by the face that draws it, the images
// have their sizes and channels, and the archive holds exactly the committed sources.
#include "AssetArchive.h"
#include "EditorFonts.h"
#include "EditorResources.h"
#include "EditorTexts.h"
#include "FontCharacterMap.h"
#include "ParameterTable.h"
#include "TextPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
// Climbs from this source file through tests/editor and tests to the project's root. It needs the
// source tree at the path the test was compiled from, and moving this file to another depth means
// changing the number of steps.
juce::File resourcesFolder()
{
    return juce::File(__FILE__).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile("Resources");
}

// The documents store a rectangle as [x, y, width, height]. The casts accept whole and fractional
// numbers alike.
juce::Rectangle<double> rectOf(const juce::var& v)
{
    return { static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]) };
}

// Loads the control list and the manifest afresh for each test that creates one, so no test sees
// another's data.
struct Documents
{
    // Must stay the first member: members are initialised in the order of declaration, and the two
    // documents below are read through it.
    AssetArchive archive;
    juce::var controls = archive.loadControlsJson();
    juce::var manifest = archive.loadJsonEntry("native/manifest.json");

    // Searches in list order and returns null for an unknown id. The pointer leads into the
    // controls array, so it is valid only while this object lives and the array stays as it is.
    // The controls must be an array, because getArray() gives null for anything else.
    const juce::var* control(const juce::String& id) const
    {
        for (const auto& item : *controls.getArray())
            if (item["id"] == juce::var(id))
                return &item;
        return nullptr;
    }
};

// The fixed sections of the panel: the MASTER section and the five plates' home rectangles.
juce::Rectangle<double> sectionOf(const juce::String& module)
{
    // The sections do not overlap: this one ends at x = 84 + 256 = 340 and the next begins at 342.
    // A point therefore lies in one section at most, which gives the centre checks below their
    // meaning.
    if (module == "pre") return { 84, 133, 256, 567 };
    if (module == "dynamics") return { 342, 133, 296, 567 };
    if (module == "character") return { 639, 133, 311, 567 };
    if (module == "polish") return { 951, 133, 269, 567 };
    if (module == "intelligence") return { 1221, 133, 429, 567 };
    // Any name not listed above gets the MASTER section.
    return { 1652, 133, 363, 567 };
}

std::set<uint32_t> characterMapOf(EmbeddedResource font) { return fontTables::characterMap(font.data, font.size); }

// Returns the uncovered characters themselves and not just a yes or no, so a failed comparison
// with the empty string prints them. A newline breaks the line and needs no glyph, so it is passed
// over.
juce::String missingCharacters(const juce::String& text, const std::set<uint32_t>& map)
{
    juce::String missing;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p != '\n' && map.count(static_cast<uint32_t>(*p)) == 0)
            missing += juce::String::charToString(*p);
    return missing;
}

// The page documents carry the product name written out, so a page text is its own phrase key.
juce::String pageText(const juce::var& item) { return item["text"].toString(); }

// Widens the name one element at a time into a juce::String, so that it can be compared with plain
// literals.
juce::String familyOf(EmbeddedResource font)
{
    const auto name = fontTables::familyName(font.data, font.size);
    juce::String out;
    for (auto c : name)
        out += juce::String::charToString(static_cast<juce::juce_wchar>(c));
    return out;
}
} // namespace

TEST(GeneratedAssets, TheControlListHasEveryWidgetWithItsKindAndTheRotariesCarryTheirParameterRanges)
{
    Documents docs;
    ASSERT_TRUE(docs.controls.isArray());
    // The 46 entries are the sum of the four kinds counted below: 24 + 8 + 8 + 6. An entry of some
    // other kind would upset one of these numbers.
    ASSERT_EQ(docs.controls.size(), 46);
    std::map<juce::String, int> kinds;
    std::set<juce::String> ids;
    for (const auto& item : *docs.controls.getArray())
    {
        ++kinds[item["kind"].toString()];
        // insert() reports false in its second member when the id is already in the set. Unique
        // ids matter because control() stops at the first match.
        EXPECT_TRUE(ids.insert(item["id"].toString()).second) << "duplicate id " << item["id"].toString();
        ASSERT_TRUE(item["bounds"].isArray());
        EXPECT_EQ(item["bounds"].size(), 4);
    }
    EXPECT_EQ(kinds["button"], 24);
    EXPECT_EQ(kinds["rotary"], 8);
    EXPECT_EQ(kinds["value"], 8);
    EXPECT_EQ(kinds["other"], 6);
    // The first and the last entry are pinned because the order of the list counts, not only its
    // contents.
    EXPECT_EQ(docs.controls[0]["id"], juce::var("handle-pre"));
    EXPECT_EQ(docs.controls[45]["id"], juce::var("menu"));

    // Widget ids and parameter ids are separate names: the knob "stability" takes its range from
    // "smartRangeV2". A renamed parameter has to be changed here as well.
    const std::pair<const char*, const char*> knobParameters[] = {
        { "calibrate", "compression" }, { "tone", "masterTone" }, { "air", "air" }, { "body", "body" },
        { "stability", "smartRangeV2" }, { "deess", "deEssMaxReduction" }, { "mix", "mix" }, { "output", "output" },
    };
    for (const auto& [knob, parameter] : knobParameters)
    {
        const auto* item = docs.control(knob);
        ASSERT_NE(item, nullptr) << knob;
        EXPECT_EQ((*item)["kind"], juce::var("rotary")) << knob;
        for (const auto& row : parameterInfoTable)
            if (std::strcmp(row.paramID, parameter) == 0)
            {
                // The limits are compared without tolerance, so a range changed in the parameter
                // table needs newly generated controls too.
                EXPECT_EQ(static_cast<double>((*item)["minimum"]), row.minValue) << knob;
                EXPECT_EQ(static_cast<double>((*item)["maximum"]), row.maxValue) << knob;
            }
        // Every knob has its readout, and every readout its knob.
        const auto* value = docs.control(juce::String("value-") + knob);
        ASSERT_NE(value, nullptr) << knob;
        EXPECT_EQ((*value)["kind"], juce::var("value"));
    }
    // The opposite direction of the check above. With eight of each kind and unique ids, knobs and
    // readouts then pair off one to one.
    for (const auto& item : *docs.controls.getArray())
        if (item["kind"] == juce::var("value"))
        {
            // Cuts the prefix off, so "value-mix" leads back to the knob "mix".
            const auto knob = item["id"].toString().fromFirstOccurrenceOf("value-", false, false);
            const auto* rotary = docs.control(knob);
            ASSERT_NE(rotary, nullptr) << item["id"].toString();
            EXPECT_EQ((*rotary)["kind"], juce::var("rotary"));
        }
}

TEST(GeneratedAssets, TheManifestsButtonsKnobsDisplaysAndCaptionsAgreeWithTheControlList)
{
    Documents docs;
    ASSERT_TRUE(docs.manifest.isObject());
    // The manifest's units are the pixels of the panel picture, which the image test below finds
    // to be 2095 x 779 as well.
    EXPECT_EQ(docs.manifest["width"], juce::var(2095));
    EXPECT_EQ(docs.manifest["height"], juce::var(779));

    const auto& buttons = docs.manifest["buttons"];
    ASSERT_EQ(buttons.size(), 24);
    for (const auto& b : *buttons.getArray())
    {
        const auto id = b["id"].toString();
        const auto* c = docs.control(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ((*c)["kind"], juce::var("button")) << id;
        EXPECT_TRUE(b["label"]["en"].isString() && b["label"]["zh"].isString()) << id;
        // The drawn face is the control's bounds with fixed margins: 2.89 on the left and 5.85 -
        // 2.89 = 2.96 on the right, 2.54 above and 6.79 - 2.54 = 4.25 below. Both documents must
        // move together when a button moves.
        const auto bounds = rectOf((*c)["bounds"]), face = rectOf(b["rect"]);
        EXPECT_NEAR(face.getX(), bounds.getX() + 2.89, 1e-9) << id;
        EXPECT_NEAR(face.getY(), bounds.getY() + 2.54, 1e-9) << id;
        EXPECT_NEAR(face.getWidth(), bounds.getWidth() - 5.85, 1e-9) << id;
        EXPECT_NEAR(face.getHeight(), bounds.getHeight() - 6.79, 1e-9) << id;
        // Tested in both directions: a toolbar button must lie above y = 130, and a button up
        // there must belong to the toolbar. The sections start at y = 133.
        const bool toolbar = b["module"] == juce::var("toolbar");
        EXPECT_EQ(toolbar, bounds.getY() < 130) << id;
    }
    EXPECT_EQ(buttons[0]["label"]["zh"], juce::var(juce::String::fromUTF8(u8"低切")));
    EXPECT_EQ(buttons[22]["label"]["zh"], juce::var("EN"));

    struct KnobDefault { const char* id; double value, angle; };
    // The rows are in the manifest's own order, as the loop compares by index. The angles are
    // written with all their digits because they are compared exactly.
    const KnobDefault defaults[] = {
        { "calibrate", 50, 2.8810559675088547 }, { "tone", 0, 2.651737785485829 }, { "air", 0, 2.449010929425412 },
        { "body", 0, 2.395542203858132 }, { "stability", 3, -55.33210759720793 }, { "deess", 3, -30.368009135705975 },
        { "mix", 100, 134.34599124790347 }, { "output", 0, 3.186886019771805 },
    };
    const auto& knobs = docs.manifest["knobs"];
    ASSERT_EQ(knobs.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& k = knobs[i];
        EXPECT_EQ(k["id"], juce::var(defaults[i].id));
        EXPECT_EQ(static_cast<double>(k["defaultValue"]), defaults[i].value);
        EXPECT_EQ(static_cast<double>(k["defaultAngle"]), defaults[i].angle);
        const auto* c = docs.control(defaults[i].id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ((*c)["kind"], juce::var("rotary"));
        // The face may be smaller than the area that belongs to the knob but must not reach
        // outside it. The readout is stricter: its rectangle has to equal that of the value
        // control.
        EXPECT_TRUE(rectOf((*c)["bounds"]).contains(rectOf(k["face"]))) << defaults[i].id;
        EXPECT_EQ(rectOf(k["readout"]), rectOf((*docs.control(juce::String("value-") + defaults[i].id))["bounds"]));
    }

    const auto& displays = docs.manifest["displays"];
    ASSERT_EQ(displays["meterColumns"].size(), 3);
    // The meter columns must stay inside a well that spans x from 1840 to 1992 and y from 199 to
    // 658, which itself lies within the MASTER section.
    for (const auto& column : *displays["meterColumns"].getArray())
        EXPECT_TRUE(juce::Rectangle<double>(1840, 199, 152, 459).contains(rectOf(column)));
    // Both display rectangles are fixed to the last digit. The first lies in the dynamics section
    // and the second in the intelligence section.
    EXPECT_EQ(rectOf(displays["control"]), juce::Rectangle<double>(361.0333557, 508.3367004, 253.5811462, 106.7595978));
    EXPECT_EQ(rectOf(displays["smart"]), juce::Rectangle<double>(1240.7388916, 472.5843201, 391.8487549, 187.6212006));

    const auto& entries = docs.manifest["typography"]["entries"];
    // The 17 captions are the 6 + 8 + 3 counted by group after the loop.
    ASSERT_EQ(entries.size(), 17);
    std::map<juce::String, int> groups;
    for (const auto& e : *entries.getArray())
    {
        const auto id = e["id"].toString();
        // The first flag keeps the dash, so "knob-air" is counted under "knob-".
        const auto group = id.upToFirstOccurrenceOf("-", true, false);
        ++groups[group];
        EXPECT_TRUE(e["label"]["en"].toString().isNotEmpty() && e["label"]["zh"].toString().isNotEmpty()) << id;
        const auto r = rectOf(e["rect"]);
        // Only the centre has to lie in the section, so a wide caption may reach over the edge.
        EXPECT_TRUE(sectionOf(e["module"].toString()).contains(r.getCentre())) << id << " lies in its section";
        if (group == "knob-")
        {
            // A knob's caption sits in its section, above or below the knob, not over it.
            const auto* knob = docs.control(id.fromFirstOccurrenceOf("knob-", false, false));
            ASSERT_NE(knob, nullptr) << id;
            const auto b = rectOf((*knob)["bounds"]);
            const double top = r.getY() + (r.getHeight() - 27) / 2;
            // The line may overlap the knob's bounds by one unit at most, at the top or at the
            // bottom.
            EXPECT_TRUE(top + 27 <= b.getY() + 1 || top >= b.getBottom() - 1) << id;
            EXPECT_TRUE(sectionOf(e["module"].toString()).contains(b.getCentre())) << id;
        }
    }
    EXPECT_EQ(groups["module-"], 6);
    EXPECT_EQ(groups["knob-"], 8);
    EXPECT_EQ(groups["legend-"], 3);
    // This heading has a fixed place of its own: x = 741.5 is left of its section's middle, which
    // is 639 + 311 / 2 = 794.5.
    for (const auto& e : *entries.getArray())
        if (e["id"] == juce::var("module-character"))
            EXPECT_EQ(rectOf(e["rect"]).getCentre(), juce::Point<double>(741.5, 172));
}

TEST(GeneratedAssets, TheOverlayDocumentHoldsEveryPhraseTheSettingsPagesLookUp)
{
    // The embedded bytes come with a size, and it is passed on when they are read as UTF-8, so the
    // text needs no terminating zero.
    const auto pagesResource = editorResources::settingsPagesJson();
    const auto pages = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(pagesResource.data), static_cast<int>(pagesResource.size)));
    TextPathLibrary phrases;
    phrases.share(embeddedOverlayPhrases());

    juce::StringArray expected;
    // The leading digit is the language, 0 for English and 1 for Chinese. The two languages have
    // matching item counts, 10 and 12.
    const char* keys[] = { "0_5004", "0_5003", "1_5004", "1_5003" };
    const int counts[] = { 10, 12, 10, 12 };
    for (int k = 0; k < 4; ++k)
    {
        const auto& items = pages[keys[k]];
        ASSERT_EQ(items.size(), counts[k]) << keys[k];
        for (const auto& item : *items.getArray())
        {
            expected.add(pageText(item));
            // A bold item needs both variants, the plain phrase and the one under the "bold:" key.
            if (static_cast<bool>(item["bold"]))
                expected.add("bold:" + pageText(item));
        }
    }
    namespace o = editorTexts::overlay;
    for (const auto* t : { &o::close, &o::qualityStandard, &o::qualityLowLatency, &o::qualityHigh, &o::exportHighQuality, &o::exportCurrentQuality })
        for (const char* text : { t->en, t->zh })
            expected.add(juce::String::fromUTF8(text));
    expected.add("bold:Close");
    expected.add("bold:" + juce::String::fromUTF8(o::close.zh));
    // The sample counts are stored as whole phrases, not put together from digits, so each number
    // from 0 to 512 needs its own entry in both languages: 513 x 2 = 1026 phrases.
    for (int n = 0; n <= 512; ++n)
    {
        expected.add(juce::String(n) + " samples");
        expected.add(juce::String(n) + juce::String::fromUTF8(u8" 采样"));
    }
    // The keys have one decimal place and a space before the unit. A label formatted in another
    // way, such as "48 kHz", is not among the phrases required here.
    for (const char* rate : { "8.0 kHz", "11.0 kHz", "22.1 kHz", "32.0 kHz", "44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz",
                              "176.4 kHz", "192.0 kHz", "384.0 kHz" })
        expected.add(rate);

    for (const auto& text : expected)
    {
        const auto* phrase = phrases.find(text);
        // Stops the test at the first missing phrase, as the lines below read through the pointer.
        ASSERT_NE(phrase, nullptr) << "missing phrase " << text;
        const auto bounds = phrase->outline.getBounds();
        EXPECT_GT(phrase->width, 0.0f) << text;
        // The stored size has to agree with the outline itself, so a layout can use width and
        // height without measuring the path again.
        EXPECT_NEAR(phrase->width, bounds.getWidth(), 1e-3) << text;
        EXPECT_NEAR(phrase->height, bounds.getHeight(), 1e-3) << text;
    }
    EXPECT_EQ(pages["0_5004"][0]["text"], juce::var(juce::String::fromUTF8(u8"Tavrin · Quick guide")));
    // A bold variant is drawn in the bold face: wider strokes, so more ink over a wider outline.
    EXPECT_GT(phrases.find("bold:Close")->width, phrases.find("Close")->width);
    // The multi-line copy is one outline of three lines.
    EXPECT_GT(phrases.find(pageText(pages["0_5004"][3]))->height, 2.5f * 17.0f);
}

TEST(GeneratedAssets, ThePanelDocumentHoldsTheSmartScreensLabelsAtEm17)
{
    TextPathLibrary phrases;
    phrases.share(embeddedPanelPhrases());
    ASSERT_NE(phrases.find("90 Hz"), nullptr);
    ASSERT_NE(phrases.find("10.5 kHz"), nullptr);
    // Arial-metric digits at em 17: "90 Hz" about 43.5 x 12.4 units, its origin on the baseline.
    const auto& hz = *phrases.find("90 Hz");
    EXPECT_NEAR(hz.width, 43.5f, 1.5f);
    EXPECT_NEAR(hz.height, 12.4f, 0.6f);
    const auto bounds = hz.outline.getBounds();
    // With y growing downwards, digits that stand on the baseline end at 0 and extend into
    // negative y.
    EXPECT_NEAR(bounds.getBottom(), 0.0f, 0.5f);
    // The outline keeps the small gap in front of the first digit, so it starts between 0 and 2
    // units and not exactly at the origin.
    EXPECT_GT(bounds.getX(), 0.0f);
    EXPECT_LT(bounds.getX(), 2.0f);
    EXPECT_GT(phrases.find("10.5 kHz")->width, hz.width);
}

TEST(GeneratedAssets, EveryCharacterTheEditorDrawsIsInTheFaceThatDrawsIt)
{
    const auto latin = characterMapOf(editorResources::nativeRegularTtf());
    const auto latinBold = characterMapOf(editorResources::nativeBoldTtf());
    const auto cjk = characterMapOf(editorResources::cjkRegularFont());
    const auto cjkBold = characterMapOf(editorResources::cjkBoldFont());
    // An empty map would report every character of every text as missing; stopping here shows the
    // real cause once.
    ASSERT_FALSE(latin.empty());
    ASSERT_FALSE(cjk.empty());

    // Texts drawn with the panel's rule (drawUiText, the knobs' centre texts).
    juce::StringArray uiTexts;
    Documents docs;
    for (const auto& b : *docs.manifest["buttons"].getArray())
    {
        // The power face draws its symbol itself; no face has U+23FB, so the panel's phrases
        // hold an outline of it.
        if (b["id"] == juce::var("power"))
            continue;
        uiTexts.add(b["label"]["en"].toString());
        uiTexts.add(b["label"]["zh"].toString());
    }
    for (const auto& e : *docs.manifest["typography"]["entries"].getArray())
    {
        uiTexts.add(e["label"]["en"].toString());
        uiTexts.add(e["label"]["zh"].toString());
    }
    for (const auto& t : editorTexts::toneCaptions)
    {
        uiTexts.add(juce::String::fromUTF8(t.en));
        uiTexts.add(juce::String::fromUTF8(t.zh));
    }
    // Samples of text made at run time. The digits 1 to 9 and the zero of "0.0 dB" cover every
    // number, together with the minus sign, the point and the percent sign.
    for (const char* text : { editorTexts::lowCutShortCaption, editorTexts::stabilizerShortCaption, "-100%", "0.0 dB", "-18.0", "dB", "123456789" })
        uiTexts.add(text);
    for (const auto& text : uiTexts)
    {
        // uiFaceFor() chooses the face from the text itself, so each string is tested only against
        // the face it would get and not against both.
        const auto& map = uiFaceFor(text) == UiFace::latin ? latin : cjk;
        EXPECT_EQ(missingCharacters(text, map), "") << text;
    }
    EXPECT_EQ(missingCharacters(editorTexts::productName, latinBold), "") << "the chassis title is bold";
    TextPathLibrary panelPhrases;
    panelPhrases.share(embeddedPanelPhrases());
    // Completes the exception made for the power button above: its symbol must exist as an
    // outline, and one that is not empty.
    const auto* power = panelPhrases.find(juce::String::fromUTF8(u8"⏻"));
    ASSERT_NE(power, nullptr);
    EXPECT_FALSE(power->outline.isEmpty());

    // The settings menu is drawn in the CJK UI face in both languages.
    namespace m = editorTexts::menu;
    // Since English items use this face as well, the CJK font must hold Latin letters besides the
    // Chinese characters.
    for (const auto* item : { &m::processingHeader, &m::qualityMenu, &m::lowLatency, &m::standard, &m::highQuality, &m::offlineExport,
                              &m::interfaceHeader, &m::colourMenu, &m::light, &m::black, &m::sizeMenu, &m::helpHeader,
                              &m::gettingStarted, &m::userManual, &m::pluginDetails })
        for (const char* text : { item->en, item->zh })
            EXPECT_EQ(missingCharacters(juce::String::fromUTF8(text), cjk), "") << text;

    // The overlay's font fallback: English pages in the regular face, Chinese ones in the CJK face.
    const auto pagesResource = editorResources::settingsPagesJson();
    const auto pages = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(pagesResource.data), static_cast<int>(pagesResource.size)));
    // The first character of the key picks the face: "1_5004" is a Chinese page and goes to the
    // CJK map, "0_5004" to the Latin one.
    for (const char* key : { "0_5004", "0_5003", "1_5004", "1_5003" })
        for (const auto& item : *pages[key].getArray())
            EXPECT_EQ(missingCharacters(pageText(item), key[0] == '1' ? cjk : latin), "") << pageText(item);
    namespace o = editorTexts::overlay;
    for (const auto* t : { &o::close, &o::qualityStandard, &o::qualityLowLatency, &o::qualityHigh, &o::exportCurrentQuality, &o::latencyUnit })
    {
        EXPECT_EQ(missingCharacters(juce::String::fromUTF8(t->en), latin), "") << t->en;
        // The digits stand for a number in front of the text, as with the latency unit. They must
        // come from the CJK face too, or the line would mix two fonts.
        EXPECT_EQ(missingCharacters("600" + juce::String::fromUTF8(t->zh), cjk), "") << t->zh;
    }

    // The bold CJK face holds what the regular one holds.
    for (auto c : cjk)
        EXPECT_EQ(cjkBold.count(c), 1u) << "U+" << juce::String::toHexString(static_cast<int>(c));
}

TEST(GeneratedAssets, TheFontsAreTheFacesTheEditorExpects)
{
    const auto cjk = editorResources::cjkRegularFont();
    // The four bytes of the signature are read next, so the size has to be known first.
    ASSERT_GE(cjk.size, 4u);
    EXPECT_EQ(std::memcmp(cjk.data, "OTTO", 4), 0) << "OpenType with CFF outlines";
    // Regular and bold share one family name, so the name alone cannot tell which of the two was
    // loaded.
    EXPECT_EQ(familyOf(cjk), "Tavrin CJK UI");
    EXPECT_EQ(familyOf(editorResources::cjkBoldFont()), "Tavrin CJK UI");
    EXPECT_EQ(familyOf(editorResources::nativeRegularTtf()), "Arimo");

    AssetArchive archive;
    const auto font = archive.loadRegularFont();
    const auto regular = editorResources::nativeRegularTtf();
    // Equal sizes are required before memcmp, which reads the full length from both blocks.
    ASSERT_EQ(font.getSize(), regular.size);
    EXPECT_EQ(std::memcmp(font.getData(), regular.data, regular.size), 0) << "one Arimo Regular in the archive and beside it";

    for (auto typeface : { embeddedRegularTypeface(), embeddedBoldTypeface(), embeddedCjkTypeface(), embeddedCjkBoldTypeface() })
        ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(embeddedCjkTypeface()->getName(), "Tavrin CJK UI");
    EXPECT_EQ(embeddedBoldTypeface()->getStyle(), "Bold");
}

TEST(GeneratedAssets, TheImagesHaveTheirSizesAndChannels)
{
    // The colour type is PNG's own number: 2 is RGB and 6 is RGB with alpha.
    struct Row { const char* name; EmbeddedResource png; uint32_t width, height; int colourType; };
    AssetArchive archive;
    // Read from the source tree, so these are the picture's bytes before any retouching. The block
    // must outlive the rows and the second decoding below, which use its memory directly.
    const auto photo = [] {
        juce::MemoryBlock block;
        juce::File file = resourcesFolder().getChildFile("UI/Native/native/base-gold-zh.png");
        file.loadFileAsData(block);
        return block;
    }();
    const Row rows[] = {
        { "studio_logo", editorResources::studioLogoPng(), 2079, 704, 6 }, // RGBA
        { "tube_idle", editorResources::tubeIdlePng(), 262, 436, 2 },      // RGB
        { "tube_lit", editorResources::tubeLitPng(), 262, 436, 2 },
        { "base-gold-zh", { photo.getData(), photo.getSize() }, 2095, 779, 6 },
    };
    for (const auto& row : rows)
    {
        // 33 bytes are the 8-byte signature and the whole first chunk: 4 for its length, 4 for its
        // type, 13 of data and 4 for its checksum. Every offset read below falls inside them.
        ASSERT_GE(row.png.size, 33u) << row.name;
        const auto* p = static_cast<const uint8_t*>(row.png.data);
        ASSERT_EQ(std::memcmp(p + 12, "IHDR", 4), 0) << row.name;
        // PNG stores its numbers with the highest byte first, so they are put together by hand and
        // the result does not depend on the machine's byte order. The bytes 0, 0, 8, 47 give 8 x
        // 256 + 47 = 2095.
        const auto be32 = [&](int at) { return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3]; };
        EXPECT_EQ(be32(16), row.width) << row.name;
        EXPECT_EQ(be32(20), row.height) << row.name;
        EXPECT_EQ(p[24], 8) << row.name << ": 8 bits per channel";
        EXPECT_EQ(p[25], row.colourType) << row.name;
    }
    // Loaded through the archive, this picture has been retouched, while its size must stay that
    // of the file.
    const auto image = archive.loadPanelImage("native/base-gold-zh.png");
    EXPECT_EQ(image.getWidth(), 2095);
    EXPECT_EQ(image.getHeight(), 779);
    // The retouching finds marks to paint over in both of its regions.
    const auto raw = juce::ImageFileFormat::loadFrom(photo.getData(), photo.getSize());
    // The two counts are kept apart so that changes in one region cannot make up for none in the
    // other. The regions hold 137 x 42 = 5754 and 105 x 32 = 3360 pixels, so 200 changed ones are
    // a small share of either.
    int changedName = 0, changedBadge = 0;
    for (int y = 77; y <= 118; ++y)
        for (int x = 108; x <= 244; ++x)
            changedName += raw.getPixelAt(x, y) != image.getPixelAt(x, y) ? 1 : 0;
    for (int y = 83; y <= 114; ++y)
        for (int x = 1390; x <= 1494; ++x)
            changedBadge += raw.getPixelAt(x, y) != image.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changedName, 200);
    EXPECT_GT(changedBadge, 200);
}

TEST(GeneratedAssets, TheArchiveHoldsExactlyTheCommittedSourcesAndTheResourcesMatchTheirFiles)
{
    const auto zip = editorResources::rackZip();
    // The last argument tells the stream not to copy, so it reads straight from the embedded
    // bytes.
    juce::MemoryInputStream stream(zip.data, zip.size, false);
    juce::ZipFile file(stream);
    // The order counts as well as the names, because entries are compared by index. Adding a file
    // to the archive means extending this list and both loops.
    const char* names[] = { "controls.json", "native/manifest.json", "native/regular.ttf", "native/text-paths.json", "native/base-gold-zh.png" };
    ASSERT_EQ(file.getNumEntries(), 5);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(file.getEntry(i)->filename, juce::String(names[i]));
        // The caller owns the stream made for an entry, so it is held in a unique_ptr and released
        // in each round.
        std::unique_ptr<juce::InputStream> entry(file.createStreamForEntry(i));
        ASSERT_NE(entry, nullptr);
        juce::MemoryBlock bytes, source;
        entry->readIntoMemoryBlock(bytes);
        // The unpacked bytes are compared with the committed file, so an edited source without a
        // rebuilt archive fails here.
        ASSERT_TRUE(resourcesFolder().getChildFile("UI/Native").getChildFile(names[i]).loadFileAsData(source)) << names[i];
        EXPECT_EQ(bytes, source) << names[i];
    }
    // The documents are deflated: the archive is smaller than its entries.
    juce::int64 total = 0;
    for (int i = 0; i < 5; ++i)
        total += file.getEntry(i)->uncompressedSize;
    EXPECT_LT(static_cast<juce::int64>(zip.size), total);

    // Pairs each embedded resource with its file under Resources. The archive is in the list too,
    // so it is checked as a whole here and entry by entry above.
    const std::pair<const char*, EmbeddedResource> resources[] = {
        { "rack.zip", editorResources::rackZip() },
        { "UI/settings_pages.json", editorResources::settingsPagesJson() },
        { "UI/settings_text_paths.json", editorResources::settingsTextPathsJson() },
        { "Fonts/native_regular.ttf", editorResources::nativeRegularTtf() },
        { "Fonts/native_bold.ttf", editorResources::nativeBoldTtf() },
        { "Fonts/font_54928272.ttf", editorResources::cjkRegularFont() },
        { "Fonts/font_54928272_bold.ttf", editorResources::cjkBoldFont() },
        { "UI/studio_logo.png", editorResources::studioLogoPng() },
        { "UI/tube_idle.png", editorResources::tubeIdlePng() },
        { "UI/tube_lit.png", editorResources::tubeLitPng() },
    };
    for (const auto& [path, resource] : resources)
    {
        juce::MemoryBlock source;
        ASSERT_TRUE(resourcesFolder().getChildFile(path).loadFileAsData(source)) << path;
        // Equality of memory blocks covers the size and the contents, so a truncated resource
        // fails as well.
        EXPECT_EQ(juce::MemoryBlock(resource.data, resource.size), source) << path;
    }
    // The licence texts are looked for in the source folder beside the fonts, not among the
    // embedded resources.
    for (const char* licence : { "Fonts/LICENSE-Arimo.txt", "Fonts/LICENSE-Tavrin-CJK-UI.txt" })
        EXPECT_TRUE(resourcesFolder().getChildFile(licence).loadFileAsString().contains("SIL Open Font License")) << licence;
}
