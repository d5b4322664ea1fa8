/*
 * Draws the panel's push buttons in code, from a shadow, a gradient face and either an icon or a
 * caption. The component only passes its state on to a free function that works from plain fields,
 * so a face can be drawn without a live button. The id selects the icon and the way a lit button
 * shows: a dark fill, a lamp or a bar at the bottom edge. Icon buttons return early and never
 * reach the caption, lamp or bar.
 */
#include "FaceButton.h"

#include "DrawingHelpers.h"

namespace
{
constexpr float corner = 4.0f;

bool isFilledWhenLit(const juce::String& id)
{
    return id == "preColor" || id == "preComp" || id == "preOn";
}

void strokeLine(juce::Graphics& g, float x1, float y1, float x2, float y2, float width)
{
    g.drawLine(x1, y1, x2, y2, width);
}
} // namespace

FaceButton::FaceButton(const juce::String& id) : juce::Button(id)
{
    buttonId = id;
    // A click does not change the button's own state; the light follows the lit field, which the
    // panel's refresh sets from the model.
    setClickingTogglesState(false);
}

FaceButton::~FaceButton() = default;

void FaceButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintFaceButton(g, *this, isDark, highlighted, down, isEnabled());
}

void paintFaceButton(juce::Graphics& g, const FaceButtonFields& f, bool isDark, bool highlighted, bool down,
                     bool enabled)
{
    const bool filledLit = f.lit && (f.isToneButton || f.isToolbar || isFilledWhenLit(f.buttonId));
    const bool isOnButton = f.buttonId.endsWith("On");

    // The face is inset to leave room for the shadow and for the 1 unit it sinks when pressed. A
    // rectangle 40 high gives a face of 36.4, ending at 38.2, or at 39.2 when down.
    const float X = f.faceRect.getX() + 0.7f;
    const float W = juce::jmax(f.faceRect.getWidth() - 1.4f, 0.0f);
    const float H = juce::jmax(f.faceRect.getHeight() - 3.6f, 0.0f);
    const float Y = f.faceRect.getY() + (down ? 2.8f : 1.8f);
    const juce::Rectangle<float> face(X, Y, W, H);

    if (! down)
    {
        g.setColour(juce::Colour(isDark ? 0x30000000u : 0x12000000u));
        // Four translucent layers, each larger and lower than the last, add up to a soft edge
        // below the face. The fourth is 1.4 wider on each side and 3 lower.
        for (int i = 1; i <= 4; ++i)
        {
            const float s = 0.35f * static_cast<float>(i);
            g.fillRoundedRectangle(X - s, Y - s + 0.75f * static_cast<float>(i), W + 2.0f * s, H + 2.0f * s, corner);
        }
    }

    if (filledLit)
        setDiagonalGradient(g, face, juce::Colour(isDark ? 0xff171920u : 0xff383940u),
                            juce::Colour(isDark ? 0xff282e3cu : 0xff25262cu));
    else
        setDiagonalGradient(g, face, juce::Colour(isDark ? 0xff393a40u : 0xfff6f6f7u),
                            juce::Colour(isDark ? 0xff23242au : 0xffe3e4e7u));
    g.fillRoundedRectangle(face, corner);

    g.setColour(juce::Colour(isDark ? 0x49c4c6d2u : 0x45606570u));
    g.drawRoundedRectangle(face, corner, 0.95f);

    if (highlighted || down)
    {
        g.setColour(juce::Colour(down ? 0x28000000u : 0x24ffffffu));
        g.fillRoundedRectangle(face, corner);
    }

    // A lit fill is dark in both schemes, so it needs the light ink even on the light panel.
    const auto ink = juce::Colour((filledLit || isDark) ? 0xfff7f7fbu : 0xff191a1eu).withAlpha(enabled ? 1.0f : 0.38f);
    const float cx = X + W / 2.0f;
    const float cy = Y + H / 2.0f;
    g.setColour(ink);

    if (f.buttonId == "menu")
    {
        for (int k = -1; k <= 1; ++k)
            strokeLine(g, cx - 7.0f, cy + 4.5f * static_cast<float>(k), cx + 7.0f, cy + 4.5f * static_cast<float>(k), 1.5f);
        return;
    }
    if (f.buttonId == "undo" || f.buttonId == "redo")
    {
        // The sign mirrors the arrowhead: -1 puts the tip at the left end of the shaft, 1 at the
        // right.
        const float b = f.buttonId == "undo" ? -1.0f : 1.0f;
        strokeLine(g, cx - 7.0f, cy, cx + 7.0f, cy, 1.35f);
        strokeLine(g, cx + 7.0f * b, cy, cx + 3.0f * b, cy - 4.0f, 1.35f);
        strokeLine(g, cx + 7.0f * b, cy, cx + 3.0f * b, cy + 4.0f, 1.35f);
        return;
    }
    if (f.buttonId == "power")
    {
        juce::Path arc;
        // Angles run clockwise from the top in radians, so 0.56 to 5.72 leaves an even gap of
        // about 32 degrees on each side of the top, where the vertical stroke passes.
        arc.addCentredArc(cx, cy, 6.0f, 6.0f, 0.0f, 0.56f, 5.72f, true);
        g.strokePath(arc, juce::PathStrokeType(1.45f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        strokeLine(g, cx, cy - 8.0f, cx, cy, 1.6f);
        return;
    }

    auto captionArea = face;
    if (isOnButton)
    {
        const juce::Point<float> lamp(cx - 9.8f, cy);
        if (f.lit && isDark)
            fillGlow(g, lamp, 9.0f, juce::Colour(0x994481ffu));
        g.setColour(juce::Colour(f.lit ? (isDark ? 0xffa0ceffu : 0xff3375ffu) : 0xff9799a1u));
        g.fillEllipse(lamp.x - 2.6f, lamp.y - 2.6f, 5.2f, 5.2f);
        // Taking 8 from the left moves the centred caption 4 to the right, clear of the lamp. The
        // limit keeps the width from going negative on a very narrow face.
        const float shift = juce::jmin(W, 8.0f);
        captionArea = { X + shift, Y, W - shift, H };
    }

    const float height = (f.isToolbar || H > 40.0f) ? 18.0f : (isOnButton ? 14.5f : 16.5f);
    drawUiText(g, f.captionText, captionArea, height, ink, juce::Justification::centred);

    // The bar marks lit buttons that have neither the fill nor a lamp to show it.
    if (f.lit && ! filledLit && ! isOnButton)
    {
        g.setColour(juce::Colour(isDark ? 0xff76aeffu : 0xff4c82fcu));
        g.fillRoundedRectangle(cx - 9.0f, Y + H - 2.0f, 18.0f, 2.0f, 1.0f);
    }
}
