/*
 * Turns a slider value into a drawn knob. Values are first put on the display grid by
 * snapKnobValue; painting then converts the current value to an angle with knobAngleDegrees and
 * hands both to paintKnob. That function layers discs, track, value arc or ticks, pointer and
 * text, in an order that matters because later shapes cover earlier ones. The free functions keep
 * no state, so they give the same result for the same arguments without a slider.
 */
#include "Rotary.h"

#include "DrawingHelpers.h"
#include "EditorFonts.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Colours are 0xAARRGGBB, and each From/To pair holds the two ends of a disc's gradient. The glow
// is partly transparent.
struct KnobColours
{
    juce::uint32 rimFrom, rimTo, bodyFrom, bodyTo, track, capRingFrom, capRingTo, capFrom, capTo, glow, pointer, text;
};

constexpr KnobColours lightKnob { 0xffffffff, 0xffaaaab0, 0xffd2d3d7, 0xffa3a4a9, 0xffbabcc2, 0xffffffff,
                                  0xffc1c2c5, 0xfff6f6f7, 0xffe3e4e8, 0xa674aaff, 0xff4084fc, 0xff191a1e };
constexpr KnobColours darkKnob { 0xff52545e, 0xff06070b, 0xff171922, 0xff0e0f15, 0xff151724, 0xff9899a5,
                                 0xff111117, 0xff35363b, 0xff1b1c21, 0xd74589ff, 0xffadebff, 0xfff7f7fb };

constexpr juce::uint32 lightValueArc = 0xff43454d;
constexpr juce::uint32 darkTickLit = 0xff517fc3;
constexpr juce::uint32 darkTickUnlit = 0xff292c38;
constexpr int darkTickCount = 76;

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillDisc(juce::Graphics& g, juce::Rectangle<float> dial, float inset, juce::uint32 from, juce::uint32 to)
{
    // The gradient is laid over the full dial whatever the inset, so the nested discs share one
    // light direction.
    setDiagonalGradient(g, dial, juce::Colour(from), juce::Colour(to));
    auto r = dial.reduced(inset);
    g.fillEllipse(r.getX(), r.getY(), juce::jmax(0.0f, r.getWidth()), juce::jmax(0.0f, r.getHeight()));
}
} // namespace

Rotary::Rotary() = default;
Rotary::~Rotary() = default;

double Rotary::snapValue(double attemptedValue, DragMode)
{
    return snapKnobValue(attemptedValue, isPercent, getMinimum(), getMaximum());
}

void Rotary::paint(juce::Graphics& g)
{
    const double value = getValue();
    const bool hover = isMouseOverOrDragging(false);
    paintKnob(g, getLocalBounds().toFloat(),
              knobAngleDegrees(value, getMinimum(), getMaximum(), defaultValue, defaultAngle, isDbScale8), value,
              isPercent, isDark, isEnabled(), hover);
}

double snapKnobValue(double value, bool isPercent, double minimum, double maximum) noexcept
{
    // Clamping comes after rounding, because rounding can cross a limit: with a maximum of 3.25,
    // the value 3.25 rounds to 3.3 and is brought back to 3.25.
    double snapped = isPercent ? std::round(value) : std::round(value * 10.0) / 10.0;
    if (snapped > maximum)
        snapped = maximum;
    if (snapped < minimum)
        snapped = minimum;
    return snapped;
}

double knobAngleDegrees(double value, double minimum, double maximum, double defaultValue, double defaultAngle,
                        bool isDbScale8) noexcept
{
    if (isDbScale8)
    {
        // 0 dB gives -135 degrees, 4 dB gives 0 and 8 dB gives +135; the default value and angle
        // play no part.
        const double v = juce::jlimit(0.0, 8.0, value);
        return v * 270.0 * 0.125 - 135.0;
    }
    if (value <= defaultValue)
    {
        double d = defaultValue - minimum;
        // Keeps the division defined when the default lies at the minimum. The negated test also
        // catches NaN.
        if (! (d > 0.001))
            d = 0.001;
        // With a range of 0 to 100, a default of 25 and a default angle of -45, the value 10 gives
        // -15 / 25 * 90 - 45 = -99 degrees.
        return (value - defaultValue) / d * (defaultAngle + 135.0) + defaultAngle;
    }
    double d = maximum - defaultValue;
    if (! (d > 0.001))
        d = 0.001;
    // In the same example 50 gives 25 / 75 * 180 - 45 = 15 degrees. Both branches meet at
    // defaultAngle, so the pointer does not jump there.
    return (value - defaultValue) / d * (135.0 - defaultAngle) + defaultAngle;
}

juce::String formatKnobValue(double value, bool isPercent)
{
    // llround has no defined result for NaN or infinity, so these are shown as zero.
    if (! std::isfinite(value))
        value = 0.0;
    if (isPercent)
        return juce::String(static_cast<juce::int64>(std::llround(value))) + "%";
    // Small negative values would otherwise print as "-0.0 dB".
    if (std::abs(value) < 0.05)
        return "0.0 dB";
    return juce::String(value, 1) + " dB";
}

void paintKnob(juce::Graphics& g, juce::Rectangle<float> bounds, double angleDegrees, double value, bool isPercent,
               bool isDark, bool enabled, bool hover)
{
    const auto& c = isDark ? darkKnob : lightKnob;
    const float a = static_cast<float>(angleDegrees) * pi / 180.0f;
    const float cx = bounds.getX() + bounds.getWidth() / 2.0f;
    const float cy = bounds.getY() + bounds.getHeight() / 2.0f;
    const float R = 0.46f * bounds.getWidth();
    const juce::Rectangle<float> dial(cx - R, cy - R, 2.0f * R, 2.0f * R);
    const float trackRadius = R - 4.0f;

    fillDisc(g, dial, 0.0f, c.rimFrom, c.rimTo);
    fillDisc(g, dial, 4.0f, c.bodyFrom, c.bodyTo);

    g.setColour(juce::Colour(c.track));
    strokeArc(g, cx, cy, trackRadius, -0.75f * pi, 0.75f * pi, 4.0f);

    if (isDark)
    {
        for (int i = 0; i < darkTickCount; ++i)
        {
            // Ticks start every 270 / 76, about 3.55 degrees. The last starts near 131.4, so the
            // whole ring is lit at full turn.
            const float t = static_cast<float>(i) * 1.5f * pi / static_cast<float>(darkTickCount) - 0.75f * pi;
            g.setColour(juce::Colour(a >= t ? darkTickLit : darkTickUnlit));
            strokeArc(g, cx, cy, trackRadius, t, t + 0.019f, 2.6f);
        }
    }
    else if (a > -0.75f * pi)
    {
        g.setColour(juce::Colour(lightValueArc));
        strokeArc(g, cx, cy, trackRadius, -0.75f * pi, a, 4.0f);
    }

    // The track covers radii R - 6 to R - 2, so this disc of radius R - 7 leaves it uncovered.
    fillDisc(g, dial, 7.0f, c.capRingFrom, c.capRingTo);
    fillDisc(g, dial, 11.0f, c.capFrom, c.capTo);

    // Angle 0 points up and y grows downwards, hence sine for x and minus cosine for y.
    const juce::Point<float> pointer(cx + std::sin(a) * trackRadius, cy - std::cos(a) * trackRadius);
    float textAlpha = 0.4f;
    if (enabled)
    {
        fillGlow(g, pointer, hover ? 16.0f : 11.0f, juce::Colour(c.glow));
        g.setColour(juce::Colour(c.pointer));
        strokeArc(g, cx, cy, trackRadius, a - 0.026f, a + 0.026f, 4.5f);
        textAlpha = 1.0f;
    }

    const auto textColour = juce::Colour(c.text).withAlpha(textAlpha);
    const float h = 0.41f * R;
    const auto text = formatKnobValue(value, isPercent);
    if (isPercent)
    {
        drawUiText(g, text, dial, 1.12f * h, textColour, juce::Justification::centred);
        return;
    }
    const auto number = text.upToFirstOccurrenceOf(" ", false, false);
    const float w = uiFont(UiFace::latin, h).getStringWidthFloat(number);
    // Number and unit are centred as one group. For h = 10 and w = 20 it starts 14.5 left of the
    // centre, and the smaller "dB" box begins 2 after the number.
    const float x0 = cx - (0.9f * h + w) / 2.0f;
    drawUiText(g, number, { x0, cy - 0.58f * h, w + 1.0f, 1.16f * h }, h, textColour, juce::Justification::centred);
    drawUiText(g, "dB", { x0 + w + 2.0f, cy - 0.38f * h, 0.83f * h, h }, 0.65f * h, textColour,
               juce::Justification::centred);
}
