// The LED meters, the curve polylines, the control curve's colours and the screens' trails,
// drawn on software images and checked at sampled pixels.
#include "DisplayPainting.h"

#include "panel_painting_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::Image transparentImage(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// One meter column (10, 10, 20, 400): segment j spans y = 410 - 10 (j + 1) .. + 5.2.
juce::Image paintFirstColumn(double level, double hold)
{
    auto image = transparentImage(40, 420);
    juce::Graphics g(image);
    const juce::Rectangle<float> columns[3] { { 10, 10, 20, 400 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } };
    const double meter[3] { level, 0.0, 0.0 };
    const double holds[3] { hold, 0.0, 0.0 };
    paintLevelMeters(g, columns, meter, holds);
    return image;
}

int segmentMiddleY(int j) { return 410 - 10 * (j + 1) + 2; }

std::vector<juce::Point<float>> pointsOf(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it(path); it.next();)
    {
        EXPECT_TRUE(it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo);
        points.emplace_back(it.x1, it.y1);
    }
    return points;
}
} // namespace

TEST(LevelMeterPainting, ASegmentLightsOnceTheLevelPassesHalfASegmentAboveItsBottom)
{
    // 0.5 x 40 = 20 segments: 0..19 fully lit, segment 20 at amount 0 (not drawn).
    const auto half = paintFirstColumn(0.5, 0.0);
    const auto lit = half.getPixelAt(20, segmentMiddleY(19));
    EXPECT_EQ(lit.getAlpha(), 255);
    EXPECT_NEAR(lit.getRed(), 0x61, 12); // the input column's cyan fading to its dim colour
    EXPECT_NEAR(lit.getGreen(), 0xe8, 30);
    EXPECT_EQ(half.getPixelAt(20, segmentMiddleY(20)).getAlpha(), 0);
    EXPECT_EQ(half.getPixelAt(20, segmentMiddleY(0)).getAlpha(), 255);

    // 0.51: segment 20 at amount (20.4 - 20) x 2 = 0.8, alpha 204 over its own glow of alpha 20.
    const auto partly = paintFirstColumn(0.51, 0.0);
    const int expected = juce::roundToInt(255.0 * (1.0 - (1.0 - 204.0 / 255.0) * (1.0 - 20.0 / 255.0)));
    EXPECT_NEAR(partly.getPixelAt(20, segmentMiddleY(20)).getAlpha(), expected, 2);
    EXPECT_EQ(partly.getPixelAt(20, segmentMiddleY(21)).getAlpha(), 0);
}

TEST(LevelMeterPainting, APeakHoldOfTwoPercentOrLessDrawsNoLine)
{
    // The line's top is at y + h - p h: 402 for 0.02, 398 for 0.03.
    EXPECT_EQ(paintFirstColumn(0.0, 0.02).getPixelAt(20, 402).getAlpha(), 0);
    const auto shown = paintFirstColumn(0.0, 0.03).getPixelAt(20, 398);
    EXPECT_EQ(shown.getAlpha(), 0xcc);
    EXPECT_NEAR(shown.getRed(), 0x61, 1); // through premultiplied alpha

    const auto image = paintFirstColumn(0.0, 0.02);
    for (int y = 0; y < image.getHeight(); ++y)
        ASSERT_EQ(image.getPixelAt(20, y).getAlpha(), 0) << "y " << y;
}

TEST(CurvePath, EqualValuesGiveAStraightLineOfTwoPoints)
{
    std::vector<float> values(512, 0.25f);
    const juce::Rectangle<float> plot { 10.0f, 20.0f, 300.0f, 100.0f };
    const auto points = pointsOf(buildCurvePath(values.data(), plot));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 10.0f);
    EXPECT_FLOAT_EQ(points[1].x, 310.0f);
    EXPECT_FLOAT_EQ(points[0].y, 95.0f);
    EXPECT_FLOAT_EQ(points[1].y, 95.0f);

    // Values outside 0..1 (and ones that are not numbers) stay inside the plot.
    std::vector<float> wild(512, 3.0f);
    wild[100] = -2.0f;
    wild[200] = std::numeric_limits<float>::quiet_NaN();
    const auto bounds = buildCurvePath(wild.data(), plot).getBounds();
    EXPECT_TRUE(plot.expanded(0.01f).contains(bounds)) << bounds.toString();
}

TEST(CurvePath, APeakIsKeptWithinATenthOfAUnitWhileTheFlanksBecomeFewPoints)
{
    // A triangle over 0.2 .. 0.8 with its apex at sample 256 (an even sample, so the smooth
    // path passes through its neighbourhood); the flanks are straight.
    std::vector<float> values(512);
    for (int i = 0; i < 512; ++i)
        values[static_cast<size_t>(i)] = 0.2f + 0.6f * (1.0f - std::abs(i - 256) / 256.0f);
    const juce::Rectangle<float> plot { 0.0f, 0.0f, 511.0f, 200.0f };
    const auto points = pointsOf(buildCurvePath(values.data(), plot));

    EXPECT_LT(points.size(), 12u);
    float top = 1e9f;
    for (const auto& p : points)
        top = std::min(top, p.y);
    // The smooth path rounds the apex between samples 254 and 258 only slightly.
    EXPECT_NEAR(top, 200.0f - 0.8f * 200.0f, 1.0f);
    EXPECT_FLOAT_EQ(points.front().x, 0.0f);
    EXPECT_FLOAT_EQ(points.back().x, 511.0f);
}

TEST(ControlCurveColour, RestingBandsGiveOrangeAtAlpha38AndWorkingBandsTurnYellowAndOpaque)
{
    const juce::Rectangle<float> plot { 0.0f, 0.0f, 640.0f, 100.0f };
    const float resting[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    const float working[4] { 8.0f, 6.0f, 5.0f, 6.0f }; // each band at its full-scale reduction
    const float lowBandOnly[4] { 16.0f, 0.0f, 0.0f, 0.0f };
    const auto rest = controlCurveGradient(resting, plot);
    const auto busy = controlCurveGradient(working, plot);
    const auto low = controlCurveGradient(lowBandOnly, plot);

    // Every stop of the resting gradient is the same orange at alpha 0.38 (97); with every band
    // at full scale every stop is yellow and opaque.
    ASSERT_GE(rest.getNumColours(), 65); // the stops at 0 and 1 may take the ends' places
    for (int i = 0; i < rest.getNumColours(); ++i)
    {
        const auto c = rest.getColour(i);
        EXPECT_EQ(c.getRed(), 255) << i;
        EXPECT_EQ(c.getGreen(), 132) << i;
        EXPECT_EQ(c.getBlue(), 45) << i;
        EXPECT_EQ(c.getAlpha(), 97) << i;
        const auto b = busy.getColour(i);
        EXPECT_EQ(b.getGreen(), 192) << i;
        EXPECT_EQ(b.getAlpha(), 255) << i;
    }

    // Band 0 reaches up to ln(1.9375) / ln(200) = 0.125 and blends into band 1 by 0.419.
    const auto stopAt = [&](int j) {
        for (int i = 0; i < low.getNumColours(); ++i)
            if (std::abs(low.getColourPosition(i) - j / 64.0) < 1e-9 && i > 0)
                return low.getColour(i);
        return juce::Colour();
    };
    EXPECT_EQ(stopAt(3).getGreen(), 192);
    EXPECT_EQ(stopAt(38).getGreen(), 132);
    EXPECT_GT(stopAt(17).getGreen(), 132);
    EXPECT_LT(stopAt(17).getGreen(), 192);
}

TEST(ScreenTrails, EachLitFrameAddsATrailUpToFiveAndASwitchedOffScreenForgetsThem)
{
    painting_fixture::PanelFixture fixture;
    auto image = transparentImage(300, 200);
    const juce::Rectangle<float> area { 20.0f, 20.0f, 253.0f, 106.0f };
    const auto paint = [&](DisplayScreen screen, bool on) {
        juce::Graphics g(image);
        paintDisplay(fixture.displayPaint, g, screen, area, on, *fixture.displayCurves);
    };

    for (size_t frame = 1; frame <= 7; ++frame)
    {
        paint(DisplayScreen::control, true);
        EXPECT_EQ(fixture.displayPaint.controlTrails.size(), std::min<size_t>(frame, 5));
    }
    paint(DisplayScreen::smart, true);
    EXPECT_EQ(fixture.displayPaint.smartTrails.size(), 1u);

    paint(DisplayScreen::control, false);
    EXPECT_TRUE(fixture.displayPaint.controlTrails.empty());
    EXPECT_EQ(fixture.displayPaint.smartTrails.size(), 1u);
    paint(DisplayScreen::control, true);
    EXPECT_EQ(fixture.displayPaint.controlTrails.size(), 1u);
}

TEST(ScreenPainting, AScreenStaysInsideItsFrameAtAnyScale)
{
    painting_fixture::PanelFixture fixture;
    fixture.animate();
    for (const float scale : { 0.5f, 0.739f, 1.0f, 1.5f })
        for (const auto screen : { DisplayScreen::control, DisplayScreen::smart })
        {
            const juce::Rectangle<float> area { 40.0f, 30.0f, 392.0f, 188.0f };
            auto image = transparentImage(juce::roundToInt(480 * scale), juce::roundToInt(260 * scale));
            {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(scale));
                paintDisplay(fixture.displayPaint, g, screen, area, true, *fixture.displayCurves);
            }
            const auto outside = area.transformedBy(juce::AffineTransform::scale(scale)).getSmallestIntegerContainer().expanded(1);
            const auto inside = area.transformedBy(juce::AffineTransform::scale(scale)).reduced(12.0f * scale).toNearestInt();
            for (int y = 0; y < image.getHeight(); y += 3)
                for (int x = 0; x < image.getWidth(); x += 3)
                {
                    const auto alpha = image.getPixelAt(x, y).getAlpha();
                    if (! outside.contains(x, y))
                        ASSERT_EQ(alpha, 0) << "scale " << scale << " at " << x << ", " << y;
                    else if (inside.contains(x, y))
                        ASSERT_EQ(alpha, 255) << "scale " << scale << " at " << x << ", " << y;
                }
        }
}
