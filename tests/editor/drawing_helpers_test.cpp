/*
 * Classifies strings as Latin UI text or not, and draws a gradient and a glow on small, initially
 * transparent ARGB images. Each drawing test ends its Graphics in an inner block before it samples
 * pixels.
 */
#include "DrawingHelpers.h"
#include "EditorFonts.h"

#include <gtest/gtest.h>

namespace
{
juce::Image blankImage(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    return image;
}
} // namespace

TEST(UiText, TheLatinFaceTakesOnlyTheLatinUiCharacters)
{
    struct Row { const char* utf8; bool latin; };
    const Row rows[] = {
        { "LOW CUT", true }, { "50%", true }, { "-4.5 dB", true }, { "A/B", true }, { "", true },
        { "\xe4\xb8\xad", false },          // 中
        { "\xe2\x86\x90", false },          // ←
        { "Bright Air!", false },           // '!' is outside the set
        { "10,5", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ(isLatinUiText(juce::String::fromUTF8(row.utf8)), row.latin) << row.utf8;
}

TEST(DrawingHelpers, TheDiagonalGradientRunsFromTheTopLeftToTheBottomRightCorner)
{
    auto image = blankImage(40, 40);
    {
        juce::Graphics g(image);
        setDiagonalGradient(g, { 0.0f, 0.0f, 40.0f, 40.0f }, juce::Colour(0xffff0000), juce::Colour(0xff0000ff));
        g.fillAll();
    }
    // The centre of a corner pixel lies 0.5 / 40 = 1.25% along the diagonal, so red is near 252
    // instead of 255; the limits 240 and 15 leave room for that.
    const auto topLeft = image.getPixelAt(0, 0);
    const auto bottomRight = image.getPixelAt(39, 39);
    EXPECT_GT(topLeft.getRed(), 240);
    EXPECT_LT(topLeft.getBlue(), 15);
    EXPECT_GT(bottomRight.getBlue(), 240);
    EXPECT_LT(bottomRight.getRed(), 15);
}

TEST(DrawingHelpers, AGlowFadesFromItsColourAtTheCentreToNothingAtItsRadius)
{
    auto image = blankImage(41, 41);
    {
        juce::Graphics g(image);
        fillGlow(g, { 20.5f, 20.5f }, 16.0f, juce::Colour(0xff4481ff));
    }
    // Pixel centres lie at half coordinates: (20, 20) is the glow's centre, (20, 26) and (20, 34)
    // are 6 and 14 units away, and (20, 40) is 20 away, past the radius of 16.
    EXPECT_GT(image.getPixelAt(20, 20).getAlpha(), 230);
    EXPECT_LT(image.getPixelAt(20, 34).getAlpha(), image.getPixelAt(20, 26).getAlpha());
    EXPECT_EQ(image.getPixelAt(20, 40).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
}
