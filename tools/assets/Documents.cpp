/*
 * Builds JSON documents and the list of texts for the CJK face from tables. The document functions
 * fill a juce::var tree and return it through toJson, so table order and the order of the
 * setProperty calls decide the order in the output. The tables refer to one another by string id,
 * and findControl and findParameter resolve those references. Nothing is cached between calls, so
 * the functions can run in any order.
 */
#include "Documents.h"

#include "AssetWriter.h"
#include "EditorTexts.h"
#include "LayoutTables.h"

#include <cmath>
#include <cstring>

namespace assets
{
namespace
{
struct ParameterRange
{
    const char* id;
    double minimum, maximum;
};

// Expands each row of the included list into one initializer and drops the columns that are not
// needed here. The definition has to stand before the include, and its parameter list must match
// the columns of the rows.
#define TAVRIN_PARAMETER(id, name, minimum, maximum, step, def, kind, unit, automatable, l0, l1, l2, l3) \
    { id, static_cast<double>(minimum), static_cast<double>(maximum) },
constexpr ParameterRange parameterRanges[] = {
#include "parameter_rows.inc"
};
#undef TAVRIN_PARAMETER

// Linear search by exact, case-sensitive id. The result points into the static table, so it stays
// valid; nullptr means no such row, and the callers then leave the range out.
const ParameterRange* findParameter(const char* id)
{
    for (const auto& row : parameterRanges)
        if (std::strcmp(row.id, id) == 0)
            return &row;
    return nullptr;
}

const layout::Control* findControl(const char* id)
{
    for (const auto& c : layout::controls)
        if (std::strcmp(c.id, id) == 0)
            return &c;
    return nullptr;
}

juce::var bilingual(const char* en, const char* zh)
{
    auto v = newObject();
    v.getDynamicObject()->setProperty("en", juce::String::fromUTF8(en));
    v.getDynamicObject()->setProperty("zh", juce::String::fromUTF8(zh));
    return v;
}

// Two decimals are what the layout documents carry for derived geometry.
double rounded(double v, double step = 0.01) { return std::round(v / step) * step; }

// Renders one table in one language. Id, bounds and justification are shared by both languages,
// while text, height, weight and font switch together on the flag.
juce::var pageItems(const layout::PageItem* items, size_t count, bool chinese)
{
    juce::Array<juce::var> out;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& item = items[i];
        auto v = newObject();
        auto* o = v.getDynamicObject();
        o->setProperty("text", juce::String::fromUTF8(chinese ? item.zh : item.en));
        o->setProperty("id", juce::String(item.id));
        o->setProperty("bounds", rectValue(item.x, item.y, item.w, item.h));
        o->setProperty("height", chinese ? item.heightZh : item.heightEn);
        o->setProperty("justification", item.justification);
        o->setProperty("bold", chinese ? item.boldZh : item.boldEn);
        o->setProperty("font", chinese ? juce::String(cjkFamilyName) : juce::String("Arimo"));
        out.add(v);
    }
    return out;
}
} // namespace

std::string controlsDocument()
{
    juce::Array<juce::var> items;
    for (const auto& c : layout::controls)
    {
        auto v = newObject();
        auto* o = v.getDynamicObject();
        o->setProperty("id", juce::String(c.id));
        o->setProperty("bounds", rectValue(c.x, c.y, c.w, c.h));
        o->setProperty("kind", juce::String(c.kind));
        if (std::strcmp(c.kind, "rotary") == 0)
        {
            // Two lookups lead from knob to range: knob id to parameter id, then parameter id to
            // its row. A knob without a match gets no minimum and maximum, and if several rows
            // name it, the last one that resolves wins.
            for (const auto& k : layout::knobParameters)
                if (std::strcmp(k.knob, c.id) == 0)
                    if (const auto* p = findParameter(k.parameter))
                    {
                        o->setProperty("minimum", p->minimum);
                        o->setProperty("maximum", p->maximum);
                    }
        }
        items.add(v);
    }
    return toJson(items);
}

std::string manifestDocument()
{
    auto root = newObject();
    auto* r = root.getDynamicObject();
    r->setProperty("version", 1);
    r->setProperty("width", 2095);
    r->setProperty("height", 779);
    r->setProperty("assetConstruction", "procedural, made by tools/assets");

    juce::Array<juce::var> buttons;
    for (const auto& b : layout::buttons)
    {
        const auto* c = findControl(b.id);
        auto v = newObject();
        auto* o = v.getDynamicObject();
        o->setProperty("id", juce::String(b.id));
        o->setProperty("module", juce::String(b.module));
        o->setProperty("label", bilingual(b.en, b.zh));
        // The face is the control's rectangle moved by the insets and reduced by the shrink
        // values, then rounded to hundredths: 12.3456 is 1234.56 steps, which rounds to 1235 and
        // gives 12.35.
        o->setProperty("rect", rectValue(rounded(c->x + layout::faceInsetX), rounded(c->y + layout::faceInsetY),
                                         rounded(c->w - layout::faceShrinkW), rounded(c->h - layout::faceShrinkH)));
        o->setProperty("type", b.drawsCaption ? "caption" : "symbol");
        buttons.add(v);
    }
    r->setProperty("buttons", buttons);

    juce::Array<juce::var> knobs;
    for (const auto& k : layout::knobs)
    {
        const auto* c = findControl(k.id);
        // The readout is a control of its own, with the knob's id after the value- prefix. The
        // temporary string lives until the lookup returns, and the result points into the table,
        // not into that string.
        const auto* readout = findControl((juce::String("value-") + k.id).toRawUTF8());
        // The face is a square around the control's centre with a side of 0.92 times the width,
        // whatever the height. A control of 100 by 120 at 0, 0 gives radius 46, centre 50, 60 and
        // face 4, 14, 92, 92.
        const double radius = 0.46 * c->w;
        const double cx = c->x + c->w / 2.0, cy = c->y + c->h / 2.0;
        auto v = newObject();
        auto* o = v.getDynamicObject();
        o->setProperty("id", juce::String(k.id));
        o->setProperty("defaultValue", k.defaultValue);
        o->setProperty("defaultAngle", k.defaultAngle);
        o->setProperty("face", rectValue(rounded(cx - radius), rounded(cy - radius), rounded(2 * radius), rounded(2 * radius)));
        o->setProperty("readout", rectValue(readout->x, readout->y, readout->w, readout->h));
        // Same join as in controlsDocument, but the keys here are min and max, not minimum and
        // maximum.
        for (const auto& kp : layout::knobParameters)
            if (std::strcmp(kp.knob, k.id) == 0)
                if (const auto* p = findParameter(kp.parameter))
                {
                    o->setProperty("min", p->minimum);
                    o->setProperty("max", p->maximum);
                }
        knobs.add(v);
    }
    r->setProperty("knobs", knobs);

    auto displays = newObject();
    {
        auto* d = displays.getDynamicObject();
        juce::Array<juce::var> columns;
        for (const auto& col : layout::meterColumns)
            columns.add(rectValue(col[0], col[1], col[2], col[3]));
        d->setProperty("meterWindow", rectValue(layout::meterWindow[0], layout::meterWindow[1], layout::meterWindow[2], layout::meterWindow[3]));
        // The var takes a copy of the array, so columns has to be complete before this call.
        d->setProperty("meterColumns", columns);
        d->setProperty("control", rectValue(layout::controlScreen[0], layout::controlScreen[1], layout::controlScreen[2], layout::controlScreen[3]));
        d->setProperty("smart", rectValue(layout::smartScreen[0], layout::smartScreen[1], layout::smartScreen[2], layout::smartScreen[3]));
        d->setProperty("tubes", rectValue(layout::tubeWindow[0], layout::tubeWindow[1], layout::tubeWindow[2], layout::tubeWindow[3]));
    }
    r->setProperty("displays", displays);

    auto typography = newObject();
    {
        juce::Array<juce::var> entries;
        int index = 0;
        for (const auto& c : layout::captions)
        {
            auto v = newObject();
            auto* o = v.getDynamicObject();
            o->setProperty("id", juce::String(c.id));
            o->setProperty("module", juce::String(c.module));
            o->setProperty("label", bilingual(c.en, c.zh));
            o->setProperty("align", juce::String(c.align));
            o->setProperty("height", c.height);
            o->setProperty("color", "ink");
            o->setProperty("rect", rectValue(c.x, c.y, c.w, c.h));
            // The text box is 1.5 times the text height and centred vertically on the caption: y
            // 100, h 20 and height 10 give a box 15 tall at y 102.5. If the caption is lower than
            // the box, the box extends past rect above and below.
            o->setProperty("textRect", rectValue(c.x, c.y + (c.h - c.height * 1.5) / 2.0, c.w, c.height * 1.5));
            o->setProperty("index", index++);
            entries.add(v);
        }
        typography.getDynamicObject()->setProperty("entries", entries);
    }
    r->setProperty("typography", typography);
    return toJson(root);
}

std::string settingsPagesDocument()
{
    auto root = newObject();
    auto* r = root.getDynamicObject();
    constexpr size_t guideCount = sizeof(layout::guidePage) / sizeof(layout::guidePage[0]);
    constexpr size_t detailsCount = sizeof(layout::detailsPage) / sizeof(layout::detailsPage[0]);
    // Keys starting with 0_ hold the English pages and those with 1_ the Chinese ones, built from
    // the same two tables.
    r->setProperty("0_5004", pageItems(layout::guidePage, guideCount, false));
    r->setProperty("0_5003", pageItems(layout::detailsPage, detailsCount, false));
    r->setProperty("1_5004", pageItems(layout::guidePage, guideCount, true));
    r->setProperty("1_5003", pageItems(layout::detailsPage, detailsCount, true));
    return toJson(root);
}

// Collects whole strings and keeps duplicates, so the result is not a set of distinct characters.
// The menu and overlay texts are listed by name below; a new entry there is not picked up until it
// is added to its list.
juce::StringArray textsOfCjkFace()
{
    juce::StringArray texts;
    const auto add = [&](const char* utf8) { texts.add(juce::String::fromUTF8(utf8)); };

    // The whole printable ASCII range: English menu texts and digits come through this face too.
    juce::String ascii;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        ascii += juce::String::charToString(c);
    texts.add(ascii);

    // Every label, also of the faces that draw a symbol instead (so that the arrows and the
    // menu sign have glyphs wherever a label is shown as text); U+23FB is in no face and has an
    // outline of its own in the panel's phrase document.
    for (const auto& b : layout::buttons)
    {
        add(b.zh);
        add(b.en);
    }
    for (const auto& c : layout::captions)
        add(c.zh);
    for (const auto& t : editorTexts::toneCaptions)
        add(t.zh);
    namespace m = editorTexts::menu;
    for (const auto* item : { &m::processingHeader, &m::qualityMenu, &m::lowLatency, &m::standard, &m::highQuality,
                              &m::offlineExport, &m::interfaceHeader, &m::colourMenu, &m::light, &m::black,
                              &m::sizeMenu, &m::helpHeader, &m::gettingStarted, &m::userManual, &m::pluginDetails })
    {
        add(item->en);
        add(item->zh);
    }
    for (const auto* size : m::sizeLabels)
        add(size);
    namespace o = editorTexts::overlay;
    for (const auto* item : { &o::close, &o::qualityStandard, &o::qualityLowLatency, &o::qualityHigh,
                              &o::exportHighQuality, &o::exportCurrentQuality, &o::latencyUnit })
        add(item->zh);
    // Just the Chinese side is collected, since pageItems assigns the CJK family to it and Arimo
    // to the English side.
    for (const auto& item : layout::guidePage)
        add(item.zh);
    for (const auto& item : layout::detailsPage)
        add(item.zh);
    return texts;
}
} // namespace assets
