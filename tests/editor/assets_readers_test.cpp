// The asset readers on small fixtures made here: the archive reader with its image retouching
// and cache, the phrase document reader with damaged outlines, and the phrase drawing with its
// mask cache; and the font layer that draws with the embedded faces.
#include "AssetArchive.h"
#include "EditorFonts.h"
#include "EditorResources.h"
#include "TextPaths.h"
#include "TextPathsInternal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The true argument makes each input stream copy its bytes and the builder takes over the stream,
// so entries may be temporaries. AssetArchive is given a bare pointer and size, so each test keeps
// the returned block in a local declared before the archive.
juce::MemoryBlock zipOf(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, bytes] : entries)
        builder.addEntry(new juce::MemoryInputStream(bytes, true), 9, name, juce::Time(2026, 0, 1, 12, 0, 0, 0, true));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

// The terminating zero is not part of the block, so entries hold exactly the characters written in
// the test.
juce::MemoryBlock textBlock(const char* text) { return juce::MemoryBlock(text, std::strlen(text)); }

juce::MemoryBlock pngOf(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Serialises the path in JUCE's own binary path format and wraps it in standard Base64.
// MemoryBlock::toBase64Encoding would not do here: it writes a different text form with a size
// prefix.
juce::String base64Of(const juce::Path& path)
{
    juce::MemoryOutputStream out;
    path.writePathToStream(out);
    return juce::Base64::toBase64(out.getData(), out.getDataSize());
}

juce::String base64Of(const std::vector<uint8_t>& bytes) { return juce::Base64::toBase64(bytes.data(), bytes.size()); }

// Builds the document as a var tree instead of JSON text, so the reader is tested without a parser
// in between. Phrases stay in the given order and duplicates are kept, which the first-phrase-wins
// test relies on. Each var takes shared ownership of the DynamicObject passed to it.
juce::var phraseDocument(const std::vector<std::tuple<juce::String, float, float, juce::String>>& phrases)
{
    juce::Array<juce::var> items;
    for (const auto& [text, width, height, path] : phrases)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("text", text);
        o->setProperty("width", width);
        o->setProperty("height", height);
        o->setProperty("path", path);
        items.add(juce::var(o));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty("phrases", items);
    return juce::var(root);
}

// Lets two outlines be compared element by element through their serialised form; equal bounds
// alone would also accept a different shape of the same size.
std::vector<uint8_t> streamBytes(const juce::Path& path)
{
    juce::MemoryOutputStream out;
    path.writePathToStream(out);
    const auto* p = static_cast<const uint8_t*>(out.getData());
    return { p, p + out.getDataSize() };
}
} // namespace

TEST(AssetArchiveReader, MissingEntriesGiveAVoidDocumentANullImageAndNoFontBytes)
{
    // The archive itself is valid and has one entry, so the empty results below come from the
    // lookup and not from an unreadable archive.
    const auto zip = zipOf({ { "other.json", textBlock("[1]") } });
    AssetArchive archive(zip.getData(), zip.getSize());
    EXPECT_TRUE(archive.loadControlsJson().isVoid());
    EXPECT_TRUE(archive.loadJsonEntry("native/manifest.json").isVoid());
    EXPECT_FALSE(archive.loadPanelImage("native/base-gold-zh.png").isValid());
    EXPECT_EQ(archive.loadRegularFont().getSize(), 0u);
    // Names are exact and case-sensitive.
    EXPECT_TRUE(archive.loadJsonEntry("OTHER.json").isVoid());
    // The same entry is found under its exact name, which shows that the void result above is due
    // to the letter case alone.
    EXPECT_EQ(archive.loadJsonEntry("other.json")[0], juce::var(1));

    // A null pointer with size 0 must behave as an archive without entries, not be dereferenced.
    AssetArchive empty(nullptr, 0);
    EXPECT_TRUE(empty.loadControlsJson().isVoid());
}

TEST(AssetArchiveReader, ReadsDocumentsFontBytesAndUndecodableImagesAsNull)
{
    // The font loader hands out the entry's bytes as they are. Text that no font engine would
    // accept shows that nothing parses them on the way.
    const auto font = textBlock("not really a font, but bytes");
    const auto zip = zipOf({ { "controls.json", textBlock("[{\"id\": \"menu\", \"kind\": \"button\"}]") },
                             { "native/regular.ttf", font },
                             { "native/broken.png", textBlock("no image") },
                             { "bad.json", textBlock("{ not json") } });
    AssetArchive archive(zip.getData(), zip.getSize());
    EXPECT_EQ(archive.loadControlsJson()[0]["kind"], juce::var("button"));
    EXPECT_EQ(archive.loadRegularFont(), font);
    // This entry exists but does not decode. Callers get the same null image as for a missing
    // entry, so one isValid check covers both; the malformed JSON below likewise gives the same
    // void as a missing document.
    EXPECT_FALSE(archive.loadPanelImage("native/broken.png").isValid());
    EXPECT_TRUE(archive.loadJsonEntry("bad.json").isVoid());
}

TEST(AssetArchiveReader, PanelPhotographsAreRetouchedFromTheUntouchedImageAndCached)
{
    // Light metal everywhere, distinct colours where the retouching copies from, one dark mark
    // in the first region and a marked pixel in the second.
    juce::Image art(juce::Image::ARGB, 1600, 130, true, juce::SoftwareImageType());
    art.clear(art.getBounds(), juce::Colour(0xffc8c8c8));
    art.setPixelAt(150, 100, juce::Colour(0xff101010)); // dark: its neighbours are retouched
    art.setPixelAt(151, 100, juce::Colour(0xffe0e0e0)); // light, next to the dark pixel
    // The first region copies from 250 columns further right in the same row: 150 + 250 = 400, 151
    // + 250 = 401, 200 + 250 = 450. The second region copies from 150 columns further left: 1400 -
    // 150 = 1250.
    art.setPixelAt(400, 100, juce::Colour(0xff0000ff)); // source of (150, 100)
    art.setPixelAt(401, 100, juce::Colour(0xff00ff00)); // source of (151, 100)
    art.setPixelAt(450, 100, juce::Colour(0xffff0000)); // source of (200, 100), which stays
    art.setPixelAt(1250, 90, juce::Colour(0xff123456)); // source of (1400, 90)
    art.setPixelAt(1400, 90, juce::Colour(0xff000000));
    // A dark pixel written by the first region must not spread: (152, 100)'s neighbourhood is
    // judged on the untouched image, where (151, 100) is light.
    art.setPixelAt(402, 100, juce::Colour(0xff202020));

    const auto png = pngOf(art);
    // The same PNG is stored under two names, so a difference between the loaded images can come
    // only from the entry name.
    const auto zip = zipOf({ { "native/base-gold-zh.png", png }, { "studio.png", png } });
    AssetArchive archive(zip.getData(), zip.getSize());
    const auto image = archive.loadPanelImage("native/base-gold-zh.png");
    ASSERT_TRUE(image.isValid());

    EXPECT_EQ(image.getPixelAt(150, 100), juce::Colour(0xff0000ff));
    EXPECT_EQ(image.getPixelAt(151, 100), juce::Colour(0xff00ff00)) << "a light pixel next to a dark one is replaced";
    // The source of this pixel, (402, 100), holds 0xff202020, so the unchanged grey proves that no
    // copy took place. The dark pixel at column 150 is two columns away, outside the neighbourhood
    // that is judged.
    EXPECT_EQ(image.getPixelAt(152, 100), juce::Colour(0xffc8c8c8)) << "reads come from the untouched image";
    EXPECT_EQ(image.getPixelAt(200, 100), juce::Colour(0xffc8c8c8)) << "a wholly light neighbourhood stays";
    EXPECT_EQ(image.getPixelAt(1400, 90), juce::Colour(0xff123456));
    EXPECT_EQ(image.getPixelAt(1500, 90), juce::Colour(0xffc8c8c8)) << "outside the second region";

    // Other entries are decoded as they are; both are served from the cache afterwards.
    const auto plain = archive.loadPanelImage("studio.png");
    EXPECT_EQ(plain.getPixelAt(1400, 90), juce::Colour(0xff000000));
    // getPixelData returns the shared pixel object, so equality means that the second call handed
    // out the cached image. Comparing colours would also pass if the entry had been decoded and
    // retouched again.
    EXPECT_EQ(archive.loadPanelImage("native/base-gold-zh.png").getPixelData(), image.getPixelData());
    EXPECT_EQ(archive.loadPanelImage("studio.png").getPixelData(), plain.getPixelData());
}

TEST(PhraseReader, TheFirstPhraseOfATextWinsAndADocumentWithoutPhrasesAddsNothing)
{
    juce::Path first, second;
    first.addRectangle(0.0f, -10.0f, 20.0f, 10.0f);
    second.addRectangle(0.0f, -5.0f, 5.0f, 5.0f);
    TextPathLibrary library;
    readTextPaths(library, phraseDocument({ { "90 Hz", 20.0f, 10.0f, base64Of(first) },
                                            { "90 Hz", 5.0f, 5.0f, base64Of(second) },
                                            { "10.5 kHz", 5.0f, 5.0f, base64Of(second) } }));
    // Three phrases go in but two texts are distinct. The second "90 Hz" differs in size and
    // outline, so the checks below can tell which of the two was kept.
    ASSERT_EQ(library.size(), 2);
    const auto* phrase = library.find("90 Hz");
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->width, 20.0f);
    EXPECT_EQ(phrase->height, 10.0f);
    EXPECT_EQ(phrase->outline.getBounds(), first.getBounds());
    EXPECT_EQ(streamBytes(phrase->outline), streamBytes(first)) << "the outline reads back exactly";

    // A second document cannot replace what the library holds.
    readTextPaths(library, phraseDocument({ { "90 Hz", 5.0f, 5.0f, base64Of(second) } }));
    EXPECT_EQ(library.find("90 Hz")->width, 20.0f);

    // A void document and one whose "phrases" is a number instead of an array are both ignored,
    // and what the library already holds stays.
    readTextPaths(library, juce::var());
    readTextPaths(library, juce::JSON::parse("{\"phrases\": 3}"));
    EXPECT_EQ(library.size(), 2);
    EXPECT_EQ(library.find("missing"), nullptr);
}

TEST(PhraseReader, DamagedOutlinesAreStoredEmptyOrPartialWithoutReadingPastTheirData)
{
    // Gives the four bytes of a float in the order in which the path stream stores them, so
    // streams can be put together by hand, including ones that no Path would write.
    const auto f = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4); // the machines this builds for are little-endian
        return b;
    };
    const auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A sound beginning for the damaged streams: the winding marker, a move to (1, -2) and a line
    // to (9, -8), which makes 1 + 9 + 9 = 19 bytes and two counted elements. The end marker is
    // left out on purpose.
    const auto moveLine = cat({ { 'n', 'm' }, f(1.0f), f(-2.0f), { 'l' }, f(9.0f), f(-8.0f) });

    struct Case
    {
        const char* name;
        juce::String path;
        int elementsKept; // move and line elements left in the outline
    };
    // Reading stops at the first element that cannot be taken whole, and what came before it is
    // kept: the cases built on moveLine that decode keep 2. In the cut Base64 case the 8 leading
    // characters stand for 6 bytes, less than a whole move, so nothing is kept. The short move has
    // 6 of the 8 coordinate bytes it needs.
    const Case cases[] = {
        { "not Base64 at all", "@@@@", 0 },
        { "Base64 cut by a foreign character", base64Of(moveLine).substring(0, 8) + "*" + base64Of(moveLine).substring(8), 0 },
        { "a move cut short", base64Of(cat({ { 'n', 'm' }, f(1.0f), { 0, 0 } })), 0 },
        { "an unknown element after a line", base64Of(cat({ moveLine, { 'x' }, f(3.0f), f(3.0f) })), 2 },
        { "a cubic with too few coordinates", base64Of(cat({ moveLine, { 'b' }, f(1.0f), f(2.0f), f(3.0f) })), 2 },
        { "a non-finite coordinate", base64Of(cat({ moveLine, { 'l' }, f(std::numeric_limits<float>::infinity()), f(0.0f) })), 2 },
        { "no end marker", base64Of(moveLine), 2 },
        { "an empty stream", "", 0 },
    };
    for (const auto& c : cases)
    {
        // Each case needs a new library: all of them use the text "damaged", and the first phrase
        // stored under a text wins.
        TextPathLibrary library;
        readTextPaths(library, phraseDocument({ { "damaged", 12.0f, 8.0f, c.path } }));
        const auto* phrase = library.find("damaged");
        ASSERT_NE(phrase, nullptr) << c.name << ": the phrase is still stored";
        EXPECT_EQ(phrase->width, 12.0f) << c.name;
        int elements = 0;
        for (juce::Path::Iterator it(phrase->outline); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
                ++elements;
        EXPECT_EQ(elements, c.elementsKept) << c.name;
    }
}

TEST(PhraseReader, SharedTablesServeEveryLibraryWithoutCopiesAndKeepTheFirstPhrase)
{
    // The table is filled before it is shared. From then on both libraries hold the same map
    // through the shared pointer, so an entry found through either has the same address.
    auto table = std::make_shared<TextPathLibrary::PhraseMap>();
    juce::Path square;
    square.addRectangle(0.0f, -4.0f, 4.0f, 4.0f);
    table->emplace("Close", TextPath { 4.0f, 4.0f, square });
    TextPathLibrary a, b;
    a.share(table);
    b.share(table);
    EXPECT_EQ(a.find("Close"), b.find("Close")) << "one table for both";
    // The shared table already has "Close", so this add is dropped and the width stays 4. "Other"
    // is new and goes into a's own storage: a counts 1 shared + 1 own = 2, while b still sees just
    // the shared one.
    a.add("Close", TextPath { 9.0f, 9.0f, {} });
    a.add("Other", TextPath { 9.0f, 9.0f, {} });
    EXPECT_EQ(a.find("Close")->width, 4.0f);
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(b.size(), 1);
}

namespace
{
// "90 Hz" as the reference artwork measures it at em 17: 43.52 x 12.43.
void addReferencePhrases(TextPathLibrary& library)
{
    // The outline is a solid rectangle of exactly the phrase's size, so every pixel of a mask
    // should be inked. It starts at x = 1 instead of 0, which has to be taken out when the mask is
    // made; otherwise its first column would be only partly covered.
    juce::Path box;
    box.addRectangle(1.0f, -12.43f, 43.52f, 12.43f);
    library.add("90 Hz", TextPath { 43.52f, 12.43f, box });
    // "flat" has an outline but no width, and "hollow" has a size but no outline. Each must be
    // turned away for its own reason.
    library.add("flat", TextPath { 0.0f, 12.0f, box });
    library.add("hollow", TextPath { 10.0f, 10.0f, {} });
}

// Every drawing case starts from a library with the reference phrases and an empty mask cache.
class PhraseDrawing : public ::testing::Test
{
protected:
    void SetUp() override { addReferencePhrases(library); }
    TextPathLibrary library;
};

struct Canvas
{
    // The image must be declared before the Graphics, since members are initialised in order and g
    // draws into it. It starts out cleared, so any alpha other than 0 is ink.
    juce::Image image { juce::Image::ARGB, 200, 60, true, juce::SoftwareImageType() };
    juce::Graphics g { image };

    bool anyInk() const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() != 0)
                    return true;
        return false;
    }
};
} // namespace

TEST_F(PhraseDrawing, APhraseSmallerThanItsBoxKeepsItsSizeAndIsPlacedOnDevicePixels)
{
    Canvas canvas;
    // The margins of 2 units at each side leave 66 of the 70 units. The phrase needs 29.95, so it
    // is not enlarged to fill the box. A mask key is the text followed by the mask's width and
    // height in device pixels.
    drawPhrase(library, canvas.g, "90 Hz", { 10.0f, 10.0f, 70.0f, 15.684565f }, juce::Colours::red, 11.7f, true, false);
    // 43.52 x 11.7 / 17 = 29.95 -> 30 pixels; 12.43 x 11.7 / 17 = 8.55 -> 9 pixels.
    EXPECT_EQ(textPaths::maskCacheKeys(library), juce::StringArray("90 Hz:30:9"));
    // Left aligned: x = 12; y = 10 + 7.84 - 4.5 = 13.34 -> 13: ink in columns 12..41, rows 13..21.
    EXPECT_EQ(canvas.image.getPixelAt(12, 14).getAlpha(), 255);
    EXPECT_EQ(canvas.image.getPixelAt(41, 21).getAlpha(), 255);
    EXPECT_EQ(canvas.image.getPixelAt(12, 14).getRed(), 255);
    // The pixels just outside the mask must be fully transparent. Drawn at the unrounded y =
    // 13.34, nine rows would reach down to 22.34 and leave a faint edge in row 22.
    EXPECT_EQ(canvas.image.getPixelAt(11, 14).getAlpha(), 0);
    EXPECT_EQ(canvas.image.getPixelAt(42, 14).getAlpha(), 0);
    EXPECT_EQ(canvas.image.getPixelAt(20, 12).getAlpha(), 0);
    EXPECT_EQ(canvas.image.getPixelAt(20, 22).getAlpha(), 0);

    // Right aligned in the same box: x = 80 - 2 - 30 = 48.
    drawPhrase(library, canvas.g, "90 Hz", { 10.0f, 30.0f, 70.0f, 15.684565f }, juce::Colours::red, 11.7f, false, true);
    // The row follows from the same sum as before: 30 + 7.84 - 4.5 = 33.34 -> 33, so the ink
    // covers rows 33..41. The last column is 48 + 30 - 1 = 77.
    EXPECT_EQ(canvas.image.getPixelAt(48, 36).getAlpha(), 255);
    EXPECT_EQ(canvas.image.getPixelAt(77, 36).getAlpha(), 255);
    EXPECT_EQ(canvas.image.getPixelAt(47, 36).getAlpha(), 0);
    EXPECT_EQ(library.maskCacheSize(), 1) << "the same mask serves both";
}

TEST_F(PhraseDrawing, APhraseWiderThanItsBoxIsShrunkToFit)
{
    Canvas canvas;
    drawPhrase(library, canvas.g, "90 Hz", { 10.0f, 10.0f, 20.0f, 15.684565f }, juce::Colours::white, 11.7f, false, false);
    // fit = (20 - 4) / 29.95: 16 x 4.57 -> 16 x 5 pixels.
    EXPECT_EQ(textPaths::maskCacheKeys(library), juce::StringArray("90 Hz:16:5"));
}

TEST_F(PhraseDrawing, EachDevicePixelScaleHasItsOwnMaskAndTheScaleHasAFloor)
{
    {
        Canvas canvas;
        drawPhrase(library, canvas.g, "90 Hz", { 10.0f, 10.0f, 70.0f, 15.684565f }, juce::Colours::white, 11.7f, false, false);
    }
    {
        Canvas canvas;
        // The box and the height stay the same in user units; only the number of device pixels per
        // unit changes. The mask has to be made for that number, since a 30 x 9 mask stretched to
        // 45 x 13 would look blurred.
        canvas.g.addTransform(juce::AffineTransform::scale(1.5f));
        drawPhrase(library, canvas.g, "90 Hz", { 10.0f, 10.0f, 70.0f, 15.684565f }, juce::Colours::white, 11.7f, false, false);
    }
    // 150 %: 29.95 x 1.5 = 44.9 -> 45, 8.55 x 1.5 = 12.8 -> 13.
    EXPECT_EQ(textPaths::maskCacheKeys(library), juce::StringArray("90 Hz:30:9", "90 Hz:45:13"));

    // A library of its own keeps the two masks from above out of the key list. The box of 1000 x
    // 1000 is far larger than the phrase, so the size depends on the scale alone: 435.2 / 32 =
    // 13.6 -> 14 and 124.3 / 32 = 3.9 -> 4.
    TextPathLibrary tiny;
    addReferencePhrases(tiny);
    Canvas canvas;
    canvas.g.addTransform(juce::AffineTransform::scale(0.02f));
    // At height 170 the phrase is 435.2 x 124.3 units: 13.6 x 3.9 pixels at the floor of 1/32
    // (it would be 8.7 x 2.5 at 0.02).
    drawPhrase(tiny, canvas.g, "90 Hz", { 0.0f, 0.0f, 1000.0f, 1000.0f }, juce::Colours::white, 170.0f, false, false);
    EXPECT_EQ(textPaths::maskCacheKeys(tiny), juce::StringArray("90 Hz:14:4"));
}

TEST_F(PhraseDrawing, MissingTextsEmptyBoxesAndEmptyOutlinesDrawNothing)
{
    Canvas canvas;
    // The reference phrase would be drawn in this box, so each call below fails because of the one
    // thing it changes.
    const juce::Rectangle<float> box { 10.0f, 10.0f, 70.0f, 16.0f };
    drawPhrase(library, canvas.g, "not there", box, juce::Colours::white, 11.7f, false, false);
    drawPhrase(library, canvas.g, "90 Hz", box.withWidth(0.0f), juce::Colours::white, 11.7f, false, false);
    drawPhrase(library, canvas.g, "90 Hz", box.withHeight(0.0f), juce::Colours::white, 11.7f, false, false);
    drawPhrase(library, canvas.g, "90 Hz", box.withHeight(2.0f), juce::Colours::white, 11.7f, false, false); // fit 0
    drawPhrase(library, canvas.g, "flat", box, juce::Colours::white, 11.7f, false, false);
    drawPhrase(library, canvas.g, "hollow", box, juce::Colours::white, 11.7f, false, false);
    // The empty cache shows more than the blank canvas does: phrases that cannot be drawn are
    // turned away before a mask is stored for them.
    EXPECT_EQ(library.maskCacheSize(), 0);
    EXPECT_FALSE(canvas.anyInk());
}

TEST_F(PhraseDrawing, TheMaskCacheIsEmptiedOncePastFiveHundredAndTwelveEntries)
{
    // The image can be tiny because only the cache is looked at, and a mask is stored even when
    // most of the phrase falls outside the image.
    juce::Image image(juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // Each height gives another mask size and so another entry.
    int expected = 0;
    // A step of 0.4 in height widens the phrase by 43.52 x 0.4 / 17 = 1.02 pixels, so the rounded
    // width differs on every pass. The greatest height, 206.2, gives a width of about 528, far
    // below the box of 4000, so nothing is shrunk to a size already cached.
    for (int i = 0; i < 514; ++i)
    {
        drawPhrase(library, g, "90 Hz", { 0.0f, 0.0f, 4000.0f, 4000.0f }, juce::Colours::white, 1.0f + static_cast<float>(i) * 0.4f, false, false);
        // The size is tested before the new mask goes in. Draws 0 to 512 bring the count to 513;
        // draw 513 finds more than 512, empties the cache and stores its own mask, which leaves 1.
        expected = expected > 512 ? 1 : expected + 1;
        ASSERT_EQ(library.maskCacheSize(), expected) << "after draw " << i;
    }
    EXPECT_EQ(library.maskCacheSize(), 1);
}

namespace
{
// Adds up the alpha of all pixels as a measure of how heavy the text looks: 0 means that nothing
// was drawn, and thicker strokes give more. The largest possible sum, 240 x 40 x 255 = 2,448,000,
// fits easily in an int.
int inkOf(const juce::String& text, bool bold)
{
    juce::Image image(juce::Image::ARGB, 240, 40, true, juce::SoftwareImageType());
    {
        // The Graphics goes out of scope before the pixels are read, so that the drawing is
        // complete by then.
        juce::Graphics g(image);
        g.setColour(juce::Colours::black);
        g.setFont(uiFontForText(text, 20.0f, bold));
        g.drawText(text, image.getBounds(), juce::Justification::centred, false);
    }
    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt(x, y).getAlpha();
    return ink;
}
} // namespace

TEST(FontLayer, LatinAndChineseTextsAreVisibleInBothWeightsWithTheirOwnFaces)
{
    for (const auto& text : { juce::String("Tavrin"), juce::String::fromUTF8(u8"低切"), juce::String::fromUTF8(u8"柔和平衡"), juce::String("HIGH QUALITY & EXPORT") })
    {
        const int regular = inkOf(text, false), bold = inkOf(text, true);
        EXPECT_GT(regular, 0) << text;
        // Bold must carry over a tenth more ink, in whole numbers: a regular sum of 1000 asks for
        // at least 1101. The margin keeps small differences in rendering from passing as another
        // weight.
        EXPECT_GT(bold, regular * 11 / 10) << text << ": the bold face is its own, heavier face";
    }
    // Comparing typeface pointers checks for the very object that was embedded; a system font
    // chosen as a fallback would draw text too, but fail here.
    EXPECT_EQ(uiFont(UiFace::latin, 12.0f).getTypefacePtr(), embeddedRegularTypeface());
    EXPECT_EQ(uiFont(UiFace::latin, 12.0f, true).getTypefacePtr(), embeddedBoldTypeface());
    EXPECT_EQ(uiFont(UiFace::cjk, 12.0f).getTypefacePtr(), embeddedCjkTypeface());
    EXPECT_EQ(uiFont(UiFace::cjk, 12.0f, true).getTypefacePtr(), embeddedCjkBoldTypeface());
    EXPECT_FLOAT_EQ(uiFont(UiFace::cjk, 18.0f).getHeight(), 18.0f);
}

TEST(AssetArchiveReader, EditorsOfOneModuleShareTheDecodedImagesOfItsArchiveAndResources)
{
    // Without arguments both archives read the module's own embedded data. They stand for two
    // editors open at the same time.
    AssetArchive first, second;
    const auto a = first.loadPanelImage("native/base-gold-zh.png");
    ASSERT_TRUE(a.isValid());
    // The same pixel object comes out of a different AssetArchive, so the cache belongs to the
    // data and not to the reader that filled it.
    EXPECT_EQ(second.loadPanelImage("native/base-gold-zh.png").getPixelData(), a.getPixelData());
    EXPECT_FALSE(second.loadPanelImage("native/missing.png").isValid());

    // An archive over other bytes keeps its own images.
    const auto zip = zipOf({ { "native/base-gold-zh.png", pngOf(juce::Image(juce::Image::ARGB, 4, 4, true)) } });
    AssetArchive other(zip.getData(), zip.getSize());
    EXPECT_EQ(other.loadPanelImage("native/base-gold-zh.png").getWidth(), 4);

    for (auto image : { embeddedStudioLogoImage(), embeddedTubeIdleImage(), embeddedTubeLitImage() })
        EXPECT_TRUE(image.isValid());
    // Two separate calls return the same pixels, so the resource is not decoded again for each
    // caller.
    EXPECT_EQ(embeddedTubeLitImage().getPixelData(), embeddedTubeLitImage().getPixelData());
}

TEST(PhraseReader, TheDocumentScannerReadsWhatTheFrameworksParserReads)
{
    // Reads one document both ways and demands the same phrases. Equal sizes plus every parsed
    // text being found in the scanned map make the two sets of texts identical. Outlines are
    // compared in their encoded form, without decoding them. A failed ASSERT leaves only this
    // lambda, so the remaining documents are still compared.
    const auto compare = [](const std::string& document) {
        const auto scanned = textPaths::decodeDocumentText(document.data(), document.size());
        TextPathLibrary::PhraseMap parsed;
        textPaths::decodePhrases(juce::JSON::parse(juce::String::fromUTF8(document.data(), static_cast<int>(document.size()))), parsed);
        ASSERT_EQ(scanned->size(), parsed.size()) << document;
        for (const auto& [text, phrase] : parsed)
        {
            const auto it = scanned->find(text);
            ASSERT_NE(it, scanned->end()) << text;
            EXPECT_EQ(it->second.width, phrase.width) << text;
            EXPECT_EQ(it->second.height, phrase.height) << text;
            EXPECT_EQ(it->second.encodedOutline, phrase.encodedOutline) << text;
        }
    };
    // The raw string hands the escapes to both readers undecoded. The document makes the scanner
    // skip nested values before, inside and after the phrases, decode escapes in a text, keep the
    // first of two equal texts (12.5, not 99) and treat a phrase without a text as the parser
    // does.
    compare(R"({"scope": {"nested": [1, 2.5e1, true, null, "x"]}, "phrases": [
        {"text": "two\nlines \u00b7 \"q\" \\ /", "width": 12.5, "height": -3e-1, "path": "bm0AAA==", "sha256": "ab"},
        {"text": "two\nlines \u00b7 \"q\" \\ /", "width": 99, "height": 99, "path": ""},
        {"width": 1, "height": 2},
        {"text": "中文", "extra": {"a": [{}, []]}, "width": 3, "height": 4, "path": "AAAA"}
    ], "after": false})");
    compare(R"({"phrases": []})");
    compare(R"({"other": 1})");
    // Not what the scanner expects: the framework's parser decides.
    compare(R"({"phrases": [{"text": "w", "width": "12", "height": 1, "path": ""}]})");
    // No result is spelled out for these documents: a trailing comma, an end in the middle of a
    // string and an array at the top. Both ways just have to agree, whatever the parser makes of
    // them.
    compare(R"({"phrases": [{"text": "w", "width": 1, "height": 1, "path": ""}],})");
    compare("{\"phrases\": [{\"text\": \"cut");
    compare("[1, 2]");

    // The embedded overlay document reads the same both ways.
    const auto resource = editorResources::settingsTextPathsJson();
    // The resource is passed with its size, so it need not end in a zero byte.
    compare(std::string(static_cast<const char*>(resource.data), resource.size));
}
