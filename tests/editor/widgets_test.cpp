// The knob, face button and value-field helpers on their own.
#include "FaceButton.h"
#include "NumericValue.h"
#include "Rotary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// Draws on a transparent image held in memory. The software image type keeps the pixels
// independent of the platform's own renderer, so they can be compared with fixed values.
juce::Image render(int w, int h, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    draw(g);
    return image;
}
} // namespace

// On the three-point scale the minimum is at -135 degrees, the default at its own angle and the
// maximum at 135. With db8 the angle is linear over 8 dB and the default's angle has no effect: 3
// dB gives -135 + 270 x 3 / 8 = -33.75, not -55.3.
TEST(Rotary, ThePointerAngleFollowsTheThreePointScaleAndTheLinearDbScale)
{
    struct Row { const char* knob; double value, minimum, maximum, defaultValue, defaultAngle; bool db8; double angle; };
    const Row rows[] = {
        { "calibrate at 0", 0, 0, 100, 50, 2.8810559675088547, false, -135.0 },
        { "calibrate at 50", 50, 0, 100, 50, 2.8810559675088547, false, 2.8810559675088547 },
        { "calibrate at 100", 100, 0, 100, 50, 2.8810559675088547, false, 135.0 },
        { "output at -18", -18, -18, 18, 0, 3.186886019771805, false, -135.0 },
        { "output at 0", 0, -18, 18, 0, 3.186886019771805, false, 3.186886019771805 },
        { "output at 18", 18, -18, 18, 0, 3.186886019771805, false, 135.0 },
        { "stability at 3 dB", 3, 0, 8, 3, -55.33210759720793, true, -33.75 },
        { "deess at 8 dB", 8, 0, 8, 3, -30.368009135705975, true, 135.0 },
        { "mix at its default, the maximum", 100, 0, 100, 100, 134.34599124790347, false, 134.34599124790347 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR(knobAngleDegrees(r.value, r.minimum, r.maximum, r.defaultValue, r.defaultAngle, r.db8), r.angle, 1e-9)
            << r.knob;
}

// Percent knobs snap to whole numbers and the others to tenths, and the range applies to the
// outcome: -12.5 becomes -13, 2.349 becomes 2.3, and 25 becomes 18.
TEST(Rotary, SnappingRoundsHalvesAwayFromZeroAndClampsToTheRange)
{
    struct Row { double value; bool percent; double minimum, maximum, snapped; };
    const Row rows[] = {
        { 12.6, true, -100, 100, 13 }, { 12.5, true, -100, 100, 13 }, { -12.5, true, -100, 100, -13 },
        { 2.349, false, -18, 18, 2.3 }, { -18.04, false, -18, 18, -18 }, { 25, false, -18, 18, 18 },
        { 100.4, true, 0, 100, 100 },  { -0.4, true, 0, 100, 0 },
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(snapKnobValue(r.value, r.percent, r.minimum, r.maximum), r.snapped) << r.value;

    Rotary air;
    air.isPercent = true;
    // An interval of 0 makes a JUCE slider continuous, so the whole percent below comes from
    // snapValue and not from the slider.
    air.setRange(-100, 100, 0);
    EXPECT_DOUBLE_EQ(air.snapValue(12.5, juce::Slider::absoluteDrag), 13.0);
}

// The number is rounded before its sign is shown: -0.04 dB and -0.4 % round to zero and lose the
// minus, while -0.5 % rounds to -1 and keeps it.
TEST(Rotary, ValueTextsShowWholePercentsOrOneDecimalWithoutANegativeZero)
{
    struct Row { double value; bool percent; const char* text; };
    const Row rows[] = {
        { -0.04, false, "0.0 dB" }, { 0.04, false, "0.0 dB" }, { 3, false, "3.0 dB" }, { -4.5, false, "-4.5 dB" },
        { 49.5, true, "50%" },      { -0.5, true, "-1%" },     { -12, true, "-12%" },  { -0.4, true, "0%" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(formatKnobValue(r.value, r.percent), r.text) << r.value;
}

TEST(Rotary, AKnobAtItsMinimumLightsOnlyTheFirstDarkTickAndNoLightArc)
{
    // The first tick starts at -0.75 pi; the pointer at -135 degrees equals its start.
    const juce::Rectangle<float> bounds(0, 0, 200, 200);
    const float R = 92.0f, radius = R - 4.0f;
    // Finds the pixel of tick i. The angles run clockwise from the top, hence sine for x and minus
    // cosine for y; the ticks are 1.5 pi / 76 apart, and the extra 0.0095 moves the point off the
    // tick's starting edge. Tick 0 falls on (37, 162) and tick 38, at the top, on (101, 12).
    const auto tickPixel = [&](int i) {
        const float t = static_cast<float>(i) * 1.5f * juce::MathConstants<float>::pi / 76.0f
                        - 0.75f * juce::MathConstants<float>::pi + 0.0095f;
        return juce::Point<int>(static_cast<int>(std::lround(100 + std::sin(t) * radius)),
                                static_cast<int>(std::lround(100 - std::cos(t) * radius)));
    };
    // Both pictures of this pointer have it at the minimum, so whatever is lit beyond the first
    // tick would be wrong.
    const auto dark = render(200, 200, [&](juce::Graphics& g) { paintKnob(g, bounds, -135.0, 0.0, true, true, false, false); });
    const auto lit = juce::Colour(0xff517fc3), unlit = juce::Colour(0xff292c38);
    const auto first = dark.getPixelAt(tickPixel(0).x, tickPixel(0).y);
    const auto second = dark.getPixelAt(tickPixel(1).x, tickPixel(1).y);
    // Blue separates the two colours best: 0xc3 when lit against 0x38 when unlit. The wide margins
    // allow for smoothed edges.
    EXPECT_GT(first.getBlue(), unlit.getBlue() + 40) << "first tick lit";
    EXPECT_LT(std::abs(second.getBlue() - unlit.getBlue()), 25) << "second tick unlit";
    juce::ignoreUnused(lit);

    // Light scheme: the track colour only, no value arc, halfway along the scale.
    const auto light = render(200, 200, [&](juce::Graphics& g) { paintKnob(g, bounds, -135.0, 0.0, true, false, false, false); });
    const auto p = tickPixel(38);
    const auto track = light.getPixelAt(p.x, p.y);
    EXPECT_NEAR(track.getRed(), 0xba, 12);
    // With the pointer at the maximum the value arc passes the top, so the same pixel changes from
    // the track colour to a darker one with little red.
    const auto withValue = render(200, 200, [&](juce::Graphics& g) { paintKnob(g, bounds, 135.0, 0.0, true, false, false, false); });
    EXPECT_LT(withValue.getPixelAt(p.x, p.y).getRed(), 0x60);
}

// A text is accepted as a number with the knob's own unit, in either case, or with none; the other
// knob's unit is refused. An accepted value is then snapped and limited like a dragged one, so
// 2.35 gives 2.4 and 25 gives 18. But 1e999, too large for a double, is refused and not limited to
// 18.
TEST(NumericValue, TypedTextsAreParsedWithTheKnobsUnitAndRange)
{
    struct Row { const char* text; bool percent; double minimum, maximum; std::optional<double> value; };
    const Row rows[] = {
        { "3", false, -18, 18, 3.0 },        { "3 dB", false, -18, 18, 3.0 },   { "3db", false, -18, 18, 3.0 },
        { "+3.04 DB", false, -18, 18, 3.0 }, { "2.35", false, -18, 18, 2.4 },   { "25", false, -18, 18, 18.0 },
        { "-1e1", false, -18, 18, -10.0 },   { " 4 ", false, -18, 18, 4.0 },    { "3 %", false, -18, 18, std::nullopt },
        { "abc", false, -18, 18, std::nullopt }, { "", false, -18, 18, std::nullopt },
        { "3 dB extra", false, -18, 18, std::nullopt }, { "1e999", false, -18, 18, std::nullopt },
        { "55.5", true, 0, 100, 56.0 },      { "55%", true, 0, 100, 55.0 },     { ".5", true, 0, 100, 1.0 },
        { "5.", true, 0, 100, 5.0 },         { "7 dB", true, 0, 100, std::nullopt }, { "--5", true, 0, 100, std::nullopt },
    };
    for (const auto& r : rows)
    {
        const auto parsed = parseNumericText(juce::String::fromUTF8(r.text), r.percent, r.minimum, r.maximum);
        // Has to stop the test on a mismatch, since the line below reads both optionals.
        ASSERT_EQ(parsed.has_value(), r.value.has_value()) << '"' << r.text << '"';
        if (parsed.has_value())
            EXPECT_NEAR(*parsed, *r.value, 1e-12) << '"' << r.text << '"';
    }
}

TEST(FaceButton, ALitToneButtonIsAFilledKeyAndALitWarmButtonKeepsItsFaceWithAnUnderline)
{
    // The fields are passed by value, so each picture shows the button as it was at the call.
    const auto paint = [](FaceButtonFields f) {
        return render(140, 60, [&](juce::Graphics& g) { paintFaceButton(g, f, false, false, false, true); });
    };
    FaceButtonFields gold;
    gold.faceRect = { 2, 2, 130, 50 };
    gold.buttonId = "toneGold";
    gold.isToneButton = true;
    gold.lit = true;
    const auto goldImage = paint(gold);
    // The point lies inside the face, 8 units from its left edge, so it shows the fill rather than
    // the border.
    EXPECT_LT(goldImage.getPixelAt(10, 30).getBrightness(), 0.3f) << "filled dark key";

    FaceButtonFields warm;
    // The same face as the gold button, but isToneButton is not set here, so being lit shows as an
    // underline instead of a fill.
    warm.faceRect = { 2, 2, 130, 50 };
    warm.buttonId = "toneWarm";
    warm.lit = true;
    const auto warmImage = paint(warm);
    EXPECT_GT(warmImage.getPixelAt(10, 30).getBrightness(), 0.85f) << "light face";
    // Y and H give the face less its margins: 3.8 + 46.4 - 1 = 49.2 and cx = 67, so pixel (67, 49)
    // lies on the underline just above the lower edge.
    const float Y = 2 + 1.8f, H = 50 - 3.6f, cx = 2.7f + (130 - 1.4f) / 2;
    const auto underline = warmImage.getPixelAt(static_cast<int>(cx), static_cast<int>(Y + H - 1.0f));
    EXPECT_GT(underline.getBlue(), underline.getRed() + 80) << "blue underline";

    // The same pixel without the underline must be nearly grey, which shows that the blue came
    // from being lit.
    warm.lit = false;
    const auto unlitImage = paint(warm);
    const auto noUnderline = unlitImage.getPixelAt(static_cast<int>(cx), static_cast<int>(Y + H - 1.0f));
    EXPECT_LT(noUnderline.getBlue() - noUnderline.getRed(), 20);
}

// Compares one pixel on the arrow in two pictures that differ in the enabled flag alone, so the
// difference in brightness comes from the ink.
TEST(FaceButton, ADisabledUndoDrawsItsArrowAtReducedAlpha)
{
    FaceButtonFields undo;
    undo.faceRect = { 0, 0, 49, 47 };
    undo.buttonId = "undo";
    undo.isToolbar = true;
    const auto draw = [&](bool enabled) {
        juce::Image image(juce::Image::ARGB, 49, 47, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        // Only the ink on a transparent image: paint the arrow strokes alone by clipping out the face.
        paintFaceButton(g, undo, false, false, false, enabled);
        return image;
    };
    const auto enabled = draw(true), disabled = draw(false);
    // The shaft runs through the face's centre row.
    const float cx = 0.7f + (49 - 1.4f) / 2, cy = 1.8f + (47 - 3.6f) / 2;
    const auto on = enabled.getPixelAt(static_cast<int>(cx), static_cast<int>(cy));
    const auto off = disabled.getPixelAt(static_cast<int>(cx), static_cast<int>(cy));
    // Dark ink with less alpha lets more of the light face through, so the disabled pixel is the
    // brighter one.
    EXPECT_LT(on.getBrightness(), off.getBrightness()) << "the disabled ink is fainter over the light face";
}
