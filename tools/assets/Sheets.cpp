/*
 * Renders the embedded pictures, layout and phrases into PNG sheets that can be checked by eye.
 * writeSheets loads the manifest and the pages document, fills one phrase library for the panel
 * and one for the overlay, and passes them to a builder per sheet; each builder returns a finished
 * image, which save writes. The builders share no state of their own beyond these arguments and
 * the embedded resources. Many placement numbers repeat the rules of the panel and overlay
 * painting, so a change there has to be repeated here for the sheets to stay true.
 */
#include "Sheets.h"

#include "AssetArchive.h"
#include "DrawingHelpers.h"
#include "EditorFonts.h"
#include "EditorResources.h"
#include "EditorTexts.h"
#include "TextPaths.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace assets
{
namespace
{
using juce::Colour;
using juce::Rectangle;

bool save(const juce::File& folder, const juce::String& name, const juce::Image& image)
{
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    // FileOutputStream appends to an existing file, so without this the new PNG would land behind
    // the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}

juce::Image decoded(EmbeddedResource r) { return juce::ImageFileFormat::loadFrom(r.data, r.size); }

// The byte count is passed on, so the resource needs no terminating null. Text that does not parse
// gives a var that is no object, which writeSheets checks for.
juce::var parsedResource(EmbeddedResource r)
{
    return juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(r.data), static_cast<int>(r.size)));
}

// The panel photograph as the loader gives it (retouched), and enlarged crops of its windows and
// of the two retouched places before and after.
juce::Image panelSheet(AssetArchive& archive)
{
    const auto photo = archive.loadPanelImage("native/base-gold-zh.png");
    // The same entry is read straight from the zip, past the loader, to get the photograph without
    // the retouching. A missing entry leaves the block empty.
    juce::MemoryBlock rawBytes;
    {
        const auto zip = editorResources::rackZip();
        // false: the stream reads the embedded bytes in place and makes no copy, so they have to
        // outlive it.
        juce::MemoryInputStream stream(zip.data, zip.size, false);
        juce::ZipFile file(stream);
        std::unique_ptr<juce::InputStream> entry(file.createStreamForEntry(file.getIndexOfFileName("native/base-gold-zh.png")));
        if (entry != nullptr)
            entry->readIntoMemoryBlock(rawBytes);
    }
    const auto raw = juce::ImageFileFormat::loadFrom(rawBytes.getData(), rawBytes.getSize());

    // The photograph takes the upper 779 rows. The crops start at y 790 and the tallest, the meter
    // window, ends at 1269, within the added 560.
    juce::Image sheet(juce::Image::ARGB, 2095, 779 + 560, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    g.fillAll(Colour(0xff606060));
    g.drawImageAt(photo, 0, 0);
    // Scales area of one image into the rectangle to. The factor follows from the two sizes: the
    // screens are doubled (272 x 124 to 544 x 248), the title grows by 1.25, the badge by 1.75 and
    // the meter window stays 1:1.
    const auto crop = [&](const juce::Image& from, Rectangle<int> area, Rectangle<int> to) {
        g.drawImage(from, to.getX(), to.getY(), to.getWidth(), to.getHeight(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
    };
    crop(photo, { 1830, 190, 172, 479 }, { 10, 790, 172 * 1, 479 });             // the meter window
    crop(photo, { 352, 500, 272, 124 }, { 200, 790, 544, 248 });                 // the control screen
    crop(photo, { 1236, 468, 400, 196 }, { 760, 790, 800, 392 });                // the smart screen
    crop(raw, { 100, 70, 400, 56 }, { 1580, 790, 500, 70 });                     // title region, as drawn
    crop(photo, { 100, 70, 400, 56 }, { 1580, 870, 500, 70 });                   // and retouched
    crop(raw, { 1230, 75, 280, 48 }, { 1580, 960, 490, 84 });                    // badge region, as drawn
    crop(photo, { 1230, 75, 280, 48 }, { 1580, 1054, 490, 84 });                 // and retouched
    return sheet;
}

// The tubes cold, half warm (the lit picture at half opacity over the cold one) and lit, in
// their panel window size; and the logo on the light scheme and filled with the dark scheme's ink.
juce::Image tubesAndLogoSheet()
{
    const auto idle = decoded(editorResources::tubeIdlePng());
    const auto lit = decoded(editorResources::tubeLitPng());
    const auto logo = decoded(editorResources::studioLogoPng());
    juce::Image sheet(juce::Image::ARGB, 1400, 900, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    g.fillAll(Colour(0xff808080));
    // Four windows, 235 units apart, with the lit picture at opacity 0, 1/3, 2/3 and 1 over the
    // cold one.
    for (int i = 0; i < 4; ++i)
    {
        const Rectangle<float> window(20.0f + 235.0f * static_cast<float>(i), 20.0f, 215.0f, 352.0f);
        g.drawImage(idle, window);
        const float drive = static_cast<float>(i) / 3.0f;
        if (drive > 0.0f)
        {
            g.setOpacity(drive);
            g.drawImage(lit, window);
            // Opacity stays in the graphics context, so the next cold picture would be translucent
            // without this reset.
            g.setOpacity(1.0f);
        }
    }
    g.setColour(Colour(0xffebebee));
    g.fillRect(0, 400, 700, 500);
    g.setColour(Colour(0xff101117));
    g.fillRect(700, 400, 700, 500);
    g.setOpacity(1.0f);
    g.drawImage(logo, Rectangle<float>(20.0f, 420.0f, 660.0f, 224.0f), juce::RectanglePlacement::centred);
    g.drawImage(logo, Rectangle<float>(20.0f, 700.0f, 123.0f, 40.0f), juce::RectanglePlacement::centred);
    g.setColour(Colour(0xfff7f7fb).withAlpha(0.85f));
    // The final true fills the logo's alpha channel with the current colour, so the picture's own
    // colours do not show and the 0.85 alpha applies to the whole logo.
    g.drawImage(logo, Rectangle<float>(720.0f, 420.0f, 660.0f, 224.0f), juce::RectanglePlacement::centred, true);
    g.drawImage(logo, Rectangle<float>(720.0f, 700.0f, 123.0f, 40.0f), juce::RectanglePlacement::centred, true);
    return sheet;
}

// An overlay page drawn from its phrases the way the overlay draws its texts (inset box, dim
// rows), at the 125 % window scale.
juce::Image pageSheet(const juce::var& pages, const juce::String& key, TextPathLibrary& library)
{
    // The page design is 1510 x 562, so this factor of about 1.025 gives the sheet of 1548 x 576.
    const float scale = 1548.0f / 1510.0f;
    juce::Image sheet(juce::Image::ARGB, 1548, 576, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    g.fillAll(Colour(0xffe8e1d1));
    // Set after fillAll; from here on the coordinates are page units.
    g.addTransform(juce::AffineTransform::scale(scale));
    // Keys ending in 5003 are the details page, and a leading 1 selects Chinese further down.
    const bool details = key.endsWith("5003");
    const float top = 0.0f;
    g.setColour(Colour(0xfff3efe6));
    g.fillRoundedRectangle(details ? Rectangle<float>(505, top + 87, 500, 388) : Rectangle<float>(264, top + 44, 982, 474), 7.0f);
    for (const auto& item : *pages.getProperty(key, {}).getArray())
    {
        const auto& b = item["bounds"];
        const Rectangle<float> box(static_cast<float>(b[0]), top + static_cast<float>(b[1]), static_cast<float>(b[2]), static_cast<float>(b[3]));
        const int justification = item["justification"];
        const juce::String text = item["text"].toString();
        const bool bold = item["bold"];
        // Dims the version line and, on the details page, each row that starts at x 541 from y 238
        // down: the labels and the closing note. The values at x 755 keep full ink, as do the
        // title and the name above y 238.
        const bool dim = item["id"] == juce::var("plugin-details-version") || (details && box.getX() == 541.0f && static_cast<float>(b[1]) >= 238.0f);
        const auto colour = Colour(0xff2a2822).withAlpha(dim ? 0.6f : 1.0f);
        const auto inset = Rectangle<float>(box.getX() + 5.0f, box.getY() + 1.0f, std::max(box.getWidth() - 10.0f, 0.0f), std::max(box.getHeight() - 2.0f, 0.0f));
        // The prefix has to match the one used by overlayPhraseDocument, or the lookup misses the
        // bold outline. Bits 1 and 2 are JUCE's left and right flags: 33 passes left, 34 right and
        // 36 neither.
        drawPhrase(library, g, (bold ? "bold:" : "") + text, inset, colour, static_cast<float>(item["height"]), (justification & 1) != 0, (justification & 2) != 0);
    }
    const bool chinese = key.startsWith("1");
    // The close button is placed here by hand and not read from the page's items: centred at x
    // 755, half the page width, and 43 units higher on the details page.
    const Rectangle<float> close(685.0f, top + (details ? 421.0f : 464.0f), 140.0f, details ? 32.0f : 34.0f);
    g.setColour(Colour(0xff2a2822).withAlpha(0.34f));
    g.drawRoundedRectangle(close, 4.0f, 0.8f);
    drawPhrase(library, g, juce::String("bold:") + juce::String::fromUTF8(chinese ? editorTexts::overlay::close.zh : editorTexts::overlay::close.en),
               close.reduced(5.0f, 1.0f), Colour(0xff2a2822), 17.0f, false, false);
    return sheet;
}

// Font-layer texts as the panel draws them (drawUiText), in both languages and both schemes,
// with the smart screen's phrases and a sample of the latency and rate phrases.
juce::Image textSheet(const juce::var& manifest, TextPathLibrary& panelPhrases, TextPathLibrary& overlayPhrases)
{
    juce::Image sheet(juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    // Each scheme gets a band of 500 units; the rows below add up to 419 from its top.
    for (int scheme = 0; scheme < 2; ++scheme)
    {
        const bool dark = scheme == 1;
        const Rectangle<float> half(0.0f, 500.0f * static_cast<float>(scheme), 1600.0f, 500.0f);
        g.setColour(dark ? Colour(0xff1d1e24) : Colour(0xfff6f6f7));
        g.fillRect(half);
        const auto ink = dark ? Colour(0xfff7f7fb) : Colour(0xff191a1e);
        float y = half.getY() + 10.0f;
        drawUiText(g, editorTexts::productName, { 10.0f, y, 300.0f, 46.0f }, 32.0f, ink, juce::Justification::centredLeft, juce::Font::bold);
        y += 50.0f;
        for (const char* language : { "en", "zh" })
        {
            float x = 10.0f;
            for (const auto& b : *manifest["buttons"].getArray())
            {
                const auto label = b["label"][language].toString();
                // The measured width plus 12 leaves 6 units on each side; short captions get at
                // least 40.
                const float width = juce::jmax(40.0f, uiFontForText(label, 16.5f).getStringWidthFloat(label) + 12.0f);
                drawUiText(g, label, { x, y, width, 30.0f }, 16.5f, ink, juce::Justification::centred);
                x += width;
            }
            y += 34.0f;
            x = 10.0f;
            for (const auto& e : *manifest["typography"]["entries"].getArray())
            {
                const auto label = e["label"][language].toString();
                // Heights follow the id prefix: 13.5 for legends, 16 for section titles and 18 for
                // the rest, the knob captions. They repeat the heights in layout::captions.
                const float height = e["id"].toString().startsWith("legend") ? 13.5f : (e["id"].toString().startsWith("module") ? 16.0f : 18.0f);
                const float width = uiFontForText(label, height).getStringWidthFloat(label) + 14.0f;
                drawUiText(g, label, { x, y, width, 27.0f }, height, ink, juce::Justification::centred);
                x += width;
            }
            y += 34.0f;
            x = 10.0f;
            for (const auto& t : editorTexts::toneCaptions)
            {
                // language is a const char*, so it is wrapped in a String to compare the text and
                // not the pointer.
                drawUiText(g, juce::String::fromUTF8(juce::String(language) == "en" ? t.en : t.zh), { x, y, 132.0f, 40.0f }, 18.0f, ink, juce::Justification::centred);
                x += 140.0f;
            }
            for (const char* value : { "50%", "-100%", "3.0 dB", "-18.0 dB" })
            {
                drawUiText(g, value, { x, y, 100.0f, 40.0f }, 17.0f, ink, juce::Justification::centred);
                x += 100.0f;
            }
            y += 46.0f;
        }
        // The settings menu's texts in the menu font (the CJK UI face at 12).
        namespace m = editorTexts::menu;
        float x = 10.0f;
        for (const auto* item : { &m::processingHeader, &m::lowLatency, &m::offlineExport, &m::colourMenu, &m::userManual, &m::pluginDetails })
        {
            g.setColour(ink);
            g.setFont(uiFont(UiFace::cjk, 12.0f));
            g.drawText(juce::String::fromUTF8(item->en), Rectangle<float>(x, y, 220.0f, 20.0f), juce::Justification::centredLeft);
            g.drawText(juce::String::fromUTF8(item->zh), Rectangle<float>(x, y + 22.0f, 220.0f, 20.0f), juce::Justification::centredLeft);
            x += 240.0f;
        }
        y += 56.0f;
        // Phrases: the smart screen's labels at 11.7 and overlay samples at 14, at 100 % and 150 %.
        for (const float zoom : { 1.0f, 1.5f })
        {
            juce::Graphics::ScopedSaveState save(g);
            // The scale comes before the shift, so y stays in sheet units and only the samples
            // grow. At 150 % the last sample ends at 10 + 1030 * 1.5 = 1555 of 1600. Without the
            // saved state the transform would carry over into the next pass.
            g.addTransform(juce::AffineTransform::scale(zoom).translated(10.0f, y));
            const auto screenInk = Colour(0xffb4cbc5);
            g.setColour(Colour(0xff0b1c22));
            g.fillRect(0.0f, 0.0f, 240.0f, 20.0f);
            drawPhrase(panelPhrases, g, "90 Hz", { 4.0f, 2.0f, 70.0f, 15.684565f }, screenInk, 11.7f, true, false);
            drawPhrase(panelPhrases, g, "10.5 kHz", { 160.0f, 2.0f, 74.0f, 15.684565f }, screenInk, 11.7f, false, false);
            drawPhrase(panelPhrases, g, juce::String::fromUTF8(u8"⏻"), { 90.0f, 0.0f, 40.0f, 20.0f }, screenInk, 17.0f, false, false);
            float px = 250.0f;
            for (const auto& text : { juce::String("0 samples"), juce::String("243 samples"), juce::String::fromUTF8(u8"512 采样"),
                                      juce::String("44.1 kHz"), juce::String("384.0 kHz"), juce::String::fromUTF8(u8"低延迟模式") })
            {
                drawPhrase(overlayPhrases, g, text, { px, 0.0f, 130.0f, 22.0f }, ink, 14.0f, false, false);
                px += 130.0f;
            }
            y += 30.0f * zoom;
        }
    }
    return sheet;
}
// The layout over the photograph: every control's bounds, the button faces and knob dials of the
// manifest, and the typography placed by the panel painting's rules (titles from the section's
// left edge to its first header switch at y 154, knob captions on the knob's width at the
// entry's centre line, legends under the ADAPTIVE screen), in both languages.
juce::Image layoutSheet(AssetArchive& archive, const juce::var& manifest)
{
    const auto photo = archive.loadPanelImage("native/base-gold-zh.png");
    const auto controls = archive.loadControlsJson();
    // Looked up by control id. operator[] gives an empty rectangle for an unknown id, so a knob
    // caption would then lose its width.
    std::map<juce::String, Rectangle<float>> bounds;
    for (const auto& item : *controls.getArray())
        bounds[item["id"].toString()] = { static_cast<float>(item["bounds"][0]), static_cast<float>(item["bounds"][1]),
                                          static_cast<float>(item["bounds"][2]), static_cast<float>(item["bounds"][3]) };
    const auto rectOf = [](const juce::var& v) {
        return Rectangle<float>(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3]));
    };
    // Five sections only: a title whose centre lies in none of them is treated as MASTER. The
    // order has to match headerSwitch, which is read with the same index.
    const Rectangle<float> sections[] = { { 84, 133, 256, 567 }, { 342, 133, 296, 567 }, { 639, 133, 311, 567 },
                                          { 951, 133, 269, 567 }, { 1221, 133, 429, 567 } };
    const char* headerSwitch[] = { "preLowCut", "dynStabilizer", "toneWarm", "polishForward", "smartSoft" };

    juce::Image sheet(juce::Image::ARGB, 2095, 2 * 779, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    for (int pass = 0; pass < 2; ++pass)
    {
        const char* language = pass == 0 ? "en" : "zh";
        juce::Graphics::ScopedSaveState save(g);
        // The Chinese pass is drawn 779 lower, so both passes use plain panel coordinates.
        g.addTransform(juce::AffineTransform::translation(0.0f, 779.0f * static_cast<float>(pass)));
        g.drawImageAt(photo, 0, 0);
        g.setColour(Colour(0x80ff00ff));
        for (const auto& [id, r] : bounds)
            g.drawRect(r, 1.0f);
        g.setColour(Colour(0xc000a0ff));
        for (const auto& b : *manifest["buttons"].getArray())
            g.drawRect(rectOf(b["rect"]), 1.0f);
        for (const auto& k : *manifest["knobs"].getArray())
            g.drawEllipse(rectOf(k["face"]), 1.0f);
        const auto ink = Colour(0xff191a1e);
        for (const auto& e : *manifest["typography"]["entries"].getArray())
        {
            const auto id = e["id"].toString();
            const auto label = e["label"][language].toString();
            const auto r = rectOf(e["rect"]);
            if (id.startsWith("module-"))
            {
                int section = -1;
                for (int i = 0; i < 5; ++i)
                    if (sections[i].contains(r.getCentre()))
                        section = i;
                // Example: PRE has its centre at x 159, in the first section, so it runs from 84 +
                // 45 = 129 to 191 - 2 = 189. MASTER, centred at x 1755, falls in no section and
                // runs from 1675 to 1997.
                const float left = section < 0 ? 1652.0f + 23.0f : sections[section].getX() + 45.0f;
                const float right = section < 0 ? 1652.0f + 363.0f - 18.0f : bounds[headerSwitch[section]].getX() - 2.0f;
                drawUiText(g, label, { left, 154.0f, right - left, 33.0f }, 16.0f, ink, juce::Justification::centredLeft);
            }
            else if (id.startsWith("knob-"))
            {
                const auto b = bounds[id.fromFirstOccurrenceOf("knob-", false, false)];
                // The box is 27 high around the entry's centre line: y 209 and height 28 give
                // 209.5. Across, the knob's bounds count and not the entry's.
                drawUiText(g, label, { b.getX(), r.getY() + (r.getHeight() - 27.0f) / 2.0f, b.getWidth(), 27.0f }, 18.0f, ink, juce::Justification::centred);
            }
            else if (id.startsWith("legend-"))
            {
                const int n = id == "legend-vocal" ? 0 : (id == "legend-dynamics" ? 1 : 2);
                // Gives 1279, 1437 and 1595. The dot is 7 wide from x0 - 38, and the text box
                // starts at its right edge; both are centred on y 672.5.
                const float x0 = 1279.0f + 158.0f * static_cast<float>(n);
                const Colour dots[] = { Colour(0xff3edce8), Colour(0xffedb137), Colour(0xffee603a) };
                g.setColour(dots[n]);
                g.fillEllipse(x0 - 38.0f, 669.0f, 7.0f, 7.0f);
                drawUiText(g, label, { x0 - 31.0f, 660.0f, 72.0f, 25.0f }, 13.5f, ink, juce::Justification::centred);
            }
        }
    }
    return sheet;
}
} // namespace

// Returns 0 when each sheet was written, and 1 when a document is missing or a write failed, so
// the result can serve as an exit code.
int writeSheets(const juce::File& folder)
{
    AssetArchive archive;
    const auto manifest = archive.loadJsonEntry("native/manifest.json");
    const auto pages = parsedResource(editorResources::settingsPagesJson());
    if (! manifest.isObject() || ! pages.isObject())
    {
        std::cerr << "the embedded documents are missing\n";
        return 1;
    }
    TextPathLibrary panelPhrases, overlayPhrases;
    // Has to come before the sheets are built, because they look up their phrases in these two
    // libraries.
    panelPhrases.share(embeddedPanelPhrases());
    overlayPhrases.share(embeddedOverlayPhrases());

    bool ok = save(folder, "panel.png", panelSheet(archive));
    // save stands left of ok, so a sheet is still written after an earlier one failed.
    ok = save(folder, "layout.png", layoutSheet(archive, manifest)) && ok;
    ok = save(folder, "tubes-and-logo.png", tubesAndLogoSheet()) && ok;
    for (const char* key : { "0_5004", "1_5004", "0_5003", "1_5003" })
        ok = save(folder, juce::String("page-") + key + ".png", pageSheet(pages, key, overlayPhrases)) && ok;
    ok = save(folder, "texts.png", textSheet(manifest, panelPhrases, overlayPhrases)) && ok;
    return ok ? 0 : 1;
}
} // namespace assets
