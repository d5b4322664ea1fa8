// The settings overlay over small pages: which texts it draws (told apart by the widths of
// their stand-in outlines), its live values, the font fallback, and how it closes.
#include "SettingsOverlay.h"

#include "PluginIdentity.h"
#include "TavrinProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{
constexpr float pageHeight = 562.0f; // overlay height at which the page's top is 0

struct Item
{
    const char* id;
    float x, y, w, h;
    float height;
    int justification;
    bool bold;
    const char* text;
};

juce::var itemVar(const Item& item)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("id", item.id);
    o->setProperty("bounds", juce::Array<juce::var> { item.x, item.y, item.w, item.h });
    o->setProperty("height", item.height);
    o->setProperty("justification", item.justification);
    o->setProperty("bold", item.bold);
    o->setProperty("text", juce::String::fromUTF8(item.text));
    return juce::var(o);
}

juce::var pageVar(std::initializer_list<Item> items)
{
    juce::Array<juce::var> array;
    for (const auto& item : items)
        array.add(itemVar(item));
    return array;
}

juce::var smallPages()
{
    auto* pages = new juce::DynamicObject();
    pages->setProperty("0_5003", pageVar({
        { "plugin-details-title", 541, 109, 428, 28, 20, 36, false, "Plugin details" },
        { "", 541, 152, 428, 28, 23, 36, false, "Lumeno" },
        { "plugin-details-flow", 541, 357, 428, 42, 12, 36, false, "Reload this plug-in to apply the quality and latency settings." },
        { "plugin-details-quality", 755, 238, 214, 24, 14, 34, false, "Standard" },
        { "plugin-details-sample-rate", 755, 266, 214, 24, 14, 34, false, "44.1 kHz" },
        { "plugin-details-latency", 755, 294, 214, 24, 14, 34, false, "0 samples" },
        { "", 755, 322, 214, 24, 14, 34, false, "High quality" },
    }));
    pages->setProperty("1_5003", pageVar({
        { "plugin-details-title", 541, 109, 428, 28, 20, 36, false, u8"插件详情" },
        { "plugin-details-quality", 755, 238, 214, 24, 14, 34, false, u8"标准" },
        { "plugin-details-latency", 755, 294, 214, 24, 14, 34, false, u8"0 采样" },
    }));
    pages->setProperty("0_5004", pageVar({
        { "", 288, 64, 934, 32, 26, 36, true, "Lumeno · Quick guide" },
        { "guide-copy-0", 310, 191, 417, 83, 17.5f, 9, false, "Play your vocal and adjust CALIBRATE.\n50% is 0 dB." },
    }));
    pages->setProperty("1_5004", pageVar({
        { "", 288, 64, 934, 32, 26, 36, false, u8"Lumeno · 操作指导" },
    }));
    return juce::var(pages);
}

// Stand-in outlines: a bar as wide as the phrase (em 17 units), so a drawn text is known by
// the width of its ink.
constexpr float phraseHeight = 12.0f;
const std::pair<const char*, float> phraseWidths[] = {
    { "Plugin details", 120.0f }, { u8"插件详情", 72.0f },     { "Tavrin", 60.0f },
    { u8"标准", 28.0f },           { u8"低延迟模式", 76.0f },
    { "Standard", 66.0f },        { "Low latency", 84.0f },    { "High quality", 96.0f },
    { "Current quality", 132.0f }, { "48.0 kHz", 50.0f },      { "44.1 kHz", 70.0f },
    { "0 samples", 40.0f },       { u8"0 采样", 30.0f },        { "bold:Close", 48.0f },
    { u8"bold:关闭", 34.0f },      { "bold:Tavrin · Quick guide", 300.0f }, { u8"Tavrin · 操作指导", 220.0f },
};

std::shared_ptr<const TextPathLibrary::PhraseMap> standInPhrases()
{
    auto map = std::make_shared<TextPathLibrary::PhraseMap>();
    for (const auto& [text, width] : phraseWidths)
    {
        TextPath phrase;
        phrase.width = width;
        phrase.height = phraseHeight;
        phrase.outline.addRectangle(0.0f, -9.0f, width, phraseHeight);
        map->emplace(juce::String::fromUTF8(text), std::move(phrase));
    }
    return map;
}

// A face whose every glyph is a box 0.5 em wide on an advance of 0.6 em.
juce::Typeface::Ptr boxTypeface()
{
    auto face = new juce::CustomTypeface();
    face->setCharacteristics("Boxes", 0.8f, false, false, ' ');
    juce::Path box;
    box.addRectangle(0.05f, -0.7f, 0.5f, 0.7f);
    const juce::String characters = juce::String::fromUTF8(u8"0123456789.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ采样");
    for (int i = 0; i < characters.length(); ++i)
        face->addGlyph(characters[i], box, 0.6f);
    face->addGlyph(' ', juce::Path(), 0.6f);
    return juce::Typeface::Ptr(face);
}

// Horizontal extent of dark ink within a rectangle of the picture.
std::optional<juce::Range<int>> inkColumns(const juce::Image& image, juce::Rectangle<int> r)
{
    int first = -1, last = -1;
    for (int x = r.getX(); x < r.getRight(); ++x)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            if (image.getPixelAt(x, y).getBrightness() < 0.45f)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    if (first < 0)
        return std::nullopt;
    return juce::Range<int>(first, last + 1);
}

class OverlayTest : public ::testing::Test
{
protected:
    std::unique_ptr<TavrinProcessor> processor = std::make_unique<TavrinProcessor>(tavrinIdentity);
    SettingsOverlay overlay { *processor, smallPages(), boxTypeface(), boxTypeface(), standInPhrases() };

    void SetUp() override
    {
        overlay.setBounds(0, 0, 1510, static_cast<int>(pageHeight));
        processor->setRateAndBufferSizeDetails(48000.0, 512);
        setPresentation(presentationKeys::uiLanguage, 0);
    }

    void setPresentation(const char* key, const juce::var& value)
    {
        processor->getModel().getPresentation().setProperty(key, value, nullptr);
    }

    juce::Image paintPage(int page)
    {
        overlay.setPage(page);
        juce::Image image(juce::Image::ARGB, 1510, static_cast<int>(pageHeight), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        overlay.paint(g);
        return image;
    }

    // The ink width of a text drawn from a stand-in outline at a size.
    static int phraseInk(float width, float size) { return juce::roundToInt(width * size / 17.0f); }

    // Ink of the value column (x 755 .. 969) in the row at page y.
    static std::optional<juce::Range<int>> valueInk(const juce::Image& image, int rowY)
    {
        return inkColumns(image, { 755, rowY + 2, 214, 20 });
    }

    void expectPhraseRightAligned(const juce::Image& image, int rowY, float phraseWidth, const char* what)
    {
        const auto ink = valueInk(image, rowY);
        ASSERT_TRUE(ink.has_value()) << what;
        // The text box ends 5 units inside the item and the phrase 2 more inside that.
        EXPECT_NEAR(ink->getEnd(), 969 - 5 - 2, 1) << what;
        EXPECT_NEAR(ink->getLength(), phraseInk(phraseWidth, 14.0f), 1) << what;
    }

    void mouseUpAt(float x, float y)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> p { x, y };
        const auto now = juce::Time::getCurrentTime();
        overlay.mouseUp(juce::MouseEvent(source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, now, p, now, 1,
                                         false));
    }
};
} // namespace

TEST_F(OverlayTest, TheDetailsPageShowsTheLiveSampleRateQualityAndExportSetting)
{
    auto image = paintPage(5003);
    expectPhraseRightAligned(image, 266, 50.0f, "48.0 kHz");
    expectPhraseRightAligned(image, 238, 66.0f, "Standard");
    expectPhraseRightAligned(image, 322, 96.0f, "High quality");

    processor->setRateAndBufferSizeDetails(44100.0, 512);
    setPresentation(presentationKeys::qualityMode, 1);
    setPresentation(presentationKeys::highQualityOnExport, false);
    image = paintPage(5003);
    expectPhraseRightAligned(image, 266, 70.0f, "44.1 kHz");
    expectPhraseRightAligned(image, 238, 84.0f, "Low latency");
    expectPhraseRightAligned(image, 322, 132.0f, "Current quality");

    // The product name replaces the document's placeholder; the flow sentence is never shown.
    const auto name = inkColumns(image, { 541, 154, 428, 24 });
    ASSERT_TRUE(name.has_value());
    EXPECT_NEAR(name->getLength(), phraseInk(60.0f, 23.0f), 1);
    EXPECT_FALSE(inkColumns(image, { 541, 357, 428, 42 }).has_value());
}

TEST_F(OverlayTest, ALatencyWithAnOutlineUsesItAndOneWithoutFallsBackToTheFirstLineInTheFont)
{
    processor->setLatencySamples(0);
    expectPhraseRightAligned(paintPage(5003), 294, 40.0f, "0 samples");

    // "600 samples" has no outline: drawn in the page's typeface, eleven boxes on 0.6 em advances
    // (the last one 0.55 em of ink) at 14 units.
    processor->setLatencySamples(600);
    const auto ink = valueInk(paintPage(5003), 294);
    ASSERT_TRUE(ink.has_value());
    EXPECT_NEAR(ink->getLength(), 14.0f * (10 * 0.6f + 0.5f), 3);
    EXPECT_NEAR(ink->getEnd(), 969 - 5 - 14.0f * 0.05f, 2);

    // A copy text without an outline shows only its first line: 37 characters of boxes at 17.5
    // units from the left of its text box (the whole text would not fit and end in an ellipsis).
    const auto copy = inkColumns(paintPage(5004), { 310, 191, 417, 83 });
    ASSERT_TRUE(copy.has_value());
    EXPECT_NEAR(copy->getStart(), 315 + 17.5f * 0.05f, 1);
    EXPECT_NEAR(copy->getLength(), 17.5f * (36 * 0.6f + 0.5f), 3);
}

TEST_F(OverlayTest, LanguageOneShowsTheChinesePagesAndAnyOtherValueTheEnglishOnes)
{
    struct Row { juce::var language; float titleWidth; float latencyWidth; float closeWidth; float qualityWidth; };
    const Row rows[] = {
        { 1, 72.0f, 30.0f, 34.0f, 28.0f },
        { 0, 120.0f, 40.0f, 48.0f, 66.0f },
        { 2, 120.0f, 40.0f, 48.0f, 66.0f },
        { juce::var(), 120.0f, 40.0f, 48.0f, 66.0f },
    };
    processor->setLatencySamples(0);
    for (const auto& row : rows)
    {
        if (row.language.isVoid())
            processor->getModel().getPresentation().removeProperty(presentationKeys::uiLanguage, nullptr);
        else
            setPresentation(presentationKeys::uiLanguage, row.language);
        const auto image = paintPage(5003);
        const auto title = inkColumns(image, { 541, 111, 428, 24 });
        ASSERT_TRUE(title.has_value()) << row.language.toString();
        EXPECT_NEAR(title->getLength(), phraseInk(row.titleWidth, 20.0f), 1) << row.language.toString();
        expectPhraseRightAligned(image, 294, row.latencyWidth, "latency");
        expectPhraseRightAligned(image, 238, row.qualityWidth, "quality");
        const auto close = inkColumns(image, { 685, 423, 140, 28 });
        ASSERT_TRUE(close.has_value());
        EXPECT_NEAR(close->getLength(), phraseInk(row.closeWidth, 17.0f), 1) << row.language.toString();
    }

    // The live texts are the Chinese ones (a live text the document does not hold).
    setPresentation(presentationKeys::uiLanguage, 1);
    setPresentation(presentationKeys::qualityMode, 1);
    expectPhraseRightAligned(paintPage(5003), 238, 76.0f, u8"低延迟模式");

    // The guide's bold heading takes the bold outline; the Chinese one is not bold.
    setPresentation(presentationKeys::uiLanguage, 0);
    auto heading = inkColumns(paintPage(5004), { 288, 66, 934, 28 });
    ASSERT_TRUE(heading.has_value());
    EXPECT_NEAR(heading->getLength(), phraseInk(300.0f, 26.0f), 1);
    setPresentation(presentationKeys::uiLanguage, 1);
    heading = inkColumns(paintPage(5004), { 288, 66, 934, 28 });
    ASSERT_TRUE(heading.has_value());
    EXPECT_NEAR(heading->getLength(), phraseInk(220.0f, 26.0f), 1);
}

TEST_F(OverlayTest, TheCloseButtonTakesItsLeftAndTopEdgesButNotItsRightAndBottomOnes)
{
    struct Row { int page; float x, y; bool closes; };
    const Row rows[] = {
        { 5003, 685.0f, 421.0f, true },   // top-left corner
        { 5003, 824.9f, 452.9f, true },
        { 5003, 825.0f, 430.0f, false },  // right edge
        { 5003, 700.0f, 453.0f, false },  // bottom edge
        { 5003, 684.9f, 430.0f, false },
        { 5003, 700.0f, 300.0f, false },  // the card
        { 5004, 700.0f, 497.9f, true },
        { 5004, 700.0f, 498.0f, false },
        { 5004, 825.0f, 470.0f, false },
        { 5004, 100.0f, 100.0f, false },  // the veil
    };
    for (const auto& row : rows)
    {
        overlay.setPage(row.page);
        overlay.setVisible(true);
        mouseUpAt(row.x, row.y);
        EXPECT_EQ(overlay.isVisible(), ! row.closes) << row.page << " at " << row.x << ", " << row.y;
    }

    // The page is centred in a taller overlay: the button moves down by half the extra height.
    overlay.setBounds(0, 0, 1510, 662);
    overlay.setPage(5003);
    EXPECT_EQ(overlay.closeButtonBounds(), juce::Rectangle<float>(685.0f, 471.0f, 140.0f, 32.0f));
}

TEST_F(OverlayTest, EscapeClosesFromEitherPageButNotWithAModifierHeld)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    for (const int page : { 5003, 5004 })
    {
        overlay.setPage(page);
        for (const int mods : { (int) ModifierKeys::shiftModifier, (int) ModifierKeys::ctrlModifier,
                                (int) ModifierKeys::altModifier })
        {
            overlay.setVisible(true);
            EXPECT_FALSE(overlay.keyPressed(KeyPress(KeyPress::escapeKey, ModifierKeys(mods), 0))) << mods;
            EXPECT_TRUE(overlay.isVisible());
        }
        EXPECT_FALSE(overlay.keyPressed(KeyPress(KeyPress::returnKey)));
        EXPECT_TRUE(overlay.isVisible());
        EXPECT_TRUE(overlay.keyPressed(KeyPress(KeyPress::escapeKey)));
        EXPECT_FALSE(overlay.isVisible());
        EXPECT_EQ(overlay.getPage(), page); // hiding keeps the page
    }
}
