#include "DisplayPainting.h"

#include "PhraseClip.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr int curvePoints = TAVRIN_DISPLAY_CURVE_POINTS; // 512

// Alpha byte of an amount 0..1.
juce::uint8 alphaOf(float amount)
{
    if (amount <= 0.0f)
        return 0;
    if (amount >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(255.0f * amount));
}

juce::Colour dimmed(juce::Colour c)
{
    return juce::Colour(static_cast<juce::uint8>(c.getRed() * 0.8f), static_cast<juce::uint8>(c.getGreen() * 0.8f),
                        static_cast<juce::uint8>(c.getBlue() * 0.8f));
}

void strokeMitred(juce::Graphics& g, const juce::Path& path, float width)
{
    g.strokePath(path, juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The constants of one screen.
struct ScreenLook
{
    // frame and plot as insets of the screen rectangle: left, top, width less, height less
    float frameInset[4];
    float plotInset[4];
    float clipCorner;
    juce::uint32 curve;
    juce::uint32 highlight;
    juce::uint32 grid;
    juce::uint32 background[2];
    juce::uint32 backgroundStops[2]; // at 0.2 and 0.68
    int columns, rows;
    juce::uint32 glass;
    float borderCorner;
};

constexpr ScreenLook smartLook {
    { 8.121094f, 10.456376f, 16.242188f, 18.821476f },
    { 9.13623f, 11.502014f, 18.27246f, 21.958389f },
    3.04541f, 0xff3edce8, 0xffc4faff, 0xff74adb0,
    { 0xff223638, 0xff142a2b }, { 0xff10272c, 0xff0b1c22 },
    9, 5, 0xffcde7e2, 2.5f
};

constexpr ScreenLook controlLook {
    { 0.0f, 0.0f, 0.0f, 0.0f },
    { 5.583252f, 7.3194633f, 11.166504f, 14.638927f },
    5.177197f, 0xffffa436, 0xffffebad, 0xff9da972,
    { 0xff303a2b, 0xff20261b }, { 0xff17241c, 0xff101c16 },
    7, 4, 0xffe6e9cb, 4.6f
};

juce::Rectangle<float> inset(juce::Rectangle<float> r, const float (&d)[4])
{
    return { r.getX() + d[0], r.getY() + d[1], std::max(r.getWidth() - d[2], 0.0f), std::max(r.getHeight() - d[3], 0.0f) };
}

juce::Path roundedRectanglePath(juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    return p;
}

// Squared distance from p to the segment a..b (to a when the segment has no length).
float squaredDistanceToSegment(juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    if (lengthSquared <= 0.0f)
        return p.getDistanceSquaredFrom(a);
    const float t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared, 0.0f, 1.0f);
    return p.getDistanceSquaredFrom(a + ab * t);
}

// Activity 0..1 of each dynamics band from its smoothed reduction, and the colour stop at X.
struct BandActivity
{
    float limit[4];
    float activity[4];

    explicit BandActivity(const float (&reductionDb)[4])
    {
        static constexpr float bandFactor[4] = { 1.9375f, 9.1875f, 53.0375f, 158.125f };
        static constexpr float fullScaleDb[4] = { 8.0f, 6.0f, 5.0f, 6.0f };
        for (int k = 0; k < 4; ++k)
        {
            limit[k] = std::log(bandFactor[k]) / std::log(200.0f);
            const float r = reductionDb[k] / fullScaleDb[k];
            activity[k] = std::pow(std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 0.0f, 0.58f);
        }
    }

    float at(float x) const
    {
        if (x <= limit[0])
            return activity[0];
        if (x >= limit[3])
            return activity[3];
        int k = 2;
        for (int i = 0; i < 3; ++i)
            if (x <= limit[i + 1])
            {
                k = i;
                break;
            }
        const float t = std::clamp((x - limit[k]) / (limit[k + 1] - limit[k]), 0.0f, 1.0f);
        const float s = t * t * (3.0f - 2.0f * t);
        return (1.0f - s) * activity[k] + s * activity[k + 1];
    }
};
} // namespace

void DisplayPaintState::clearTrails(DisplayScreen screen)
{
    (screen == DisplayScreen::control ? controlTrails : smartTrails).clear();
}

bool DisplayPaintState::photoOpaqueIn(const juce::Image& photo, juce::Rectangle<int> area)
{
    if (! photo.isValid())
        return false;
    if (photo.getFormat() == juce::Image::RGB)
        return true;
    if (checkedPhoto != photo)
    {
        checkedPhoto = photo;
        opaqueAreas.clear();
    }
    for (const auto& [checked, opaque] : opaqueAreas)
        if (checked == area)
            return opaque;

    bool opaque = photo.getBounds().contains(area);
    if (opaque)
    {
        juce::Image source(photo);
        const juce::Image::BitmapData pixels(source, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                             juce::Image::BitmapData::readOnly);
        for (int y = 0; y < area.getHeight() && opaque; ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (pixels.getPixelColour(x, y).getAlpha() != 255)
                {
                    opaque = false;
                    break;
                }
    }
    opaqueAreas.emplace_back(area, opaque);
    return opaque;
}

const juce::Image& DisplayPaintState::reducedFor(const juce::Image& picture, float drawnWidthPixels)
{
    if (! picture.isValid() || ! (drawnWidthPixels > 0.0f))
        return picture;
    int width = picture.getWidth();
    while (width / 2 >= drawnWidthPixels && width >= 4)
        width /= 2;
    if (width == picture.getWidth())
        return picture;
    if (reducedSource != picture || reduced.getWidth() != width)
    {
        reducedSource = picture;
        reduced = picture;
        while (reduced.getWidth() > width)
            reduced = reduced.rescaled(reduced.getWidth() / 2, std::max(reduced.getHeight() / 2, 1),
                                       juce::Graphics::highResamplingQuality);
    }
    return reduced;
}

void paintLevelMeters(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3], const double (&meter)[3],
                      const double (&hold)[3])
{
    static constexpr juce::uint32 baseColours[3] = { 0xff61e8e7, 0xffe8c65b, 0xfff0d258 };
    constexpr int segments = 40;

    for (int c = 0; c < 3; ++c)
    {
        const auto column = columns[c];
        const float x = column.getX(), y = column.getY(), w = column.getWidth(), h = column.getHeight();
        const juce::Colour base(baseColours[c]);
        const juce::Colour dim = dimmed(base);
        const double level = meter[c];

        for (int j = 0; j < segments; ++j)
        {
            const double e = (level * segments - j) * 2.0;
            if (! (e >= 0.0))
                continue;
            const float f = static_cast<float>(std::min(e, 1.0));
            if (f < 0.001f)
                continue;
            const float top = y + h - static_cast<float>(j + 1) * h / segments;

            g.setColour(base.withAlpha(alphaOf(0.1f * f)));
            g.fillRect(x - 2.0f, top - 2.0f, std::max(w + 4.0f, 0.0f), 9.2f);

            const juce::uint8 a = alphaOf(f);
            g.setGradientFill(juce::ColourGradient(base.withAlpha(a), x, top, dim.withAlpha(a), x, top + 5.2f, false));
            g.fillRoundedRectangle(x, top, w, 5.2f, 1.3f);
        }

        const double p = hold[c];
        if (p > 0.02)
        {
            g.setColour(base.withAlpha(static_cast<juce::uint8>(0xcc)));
            g.fillRect(x, y + h - static_cast<float>(p) * h, w, 1.3f);
        }
    }
}

juce::ColourGradient controlCurveGradient(const float (&reductionDb)[4], juce::Rectangle<float> plot)
{
    const BandActivity bands(reductionDb);
    const auto stopColour = [&bands](float x) {
        const float activity = bands.at(x);
        const auto green = static_cast<juce::uint8>(activity * 60.0f + 132.0f);
        return juce::Colour(static_cast<juce::uint8>(255), green, static_cast<juce::uint8>(45), activity * 0.62f + 0.38f);
    };

    // The stops at 0 and 1 stand at the two ends; the ends take their colours so that the
    // gradient does not blend into a different end colour over its last segment.
    juce::ColourGradient gradient(stopColour(0.0f), plot.getX(), plot.getY(), stopColour(1.0f), plot.getRight(),
                                  plot.getY(), false);
    for (int j = 0; j <= 64; ++j)
    {
        const float x = static_cast<float>(j) / 64.0f;
        gradient.addColour(x, stopColour(x));
    }
    return gradient;
}

void paintDisplay(DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> r,
                  bool on, const DisplayCurves& curves)
{
    const bool smart = screen == DisplayScreen::smart;
    const ScreenLook& look = smart ? smartLook : controlLook;
    const auto frame = smart ? inset(r, look.frameInset) : r;
    const auto plot = inset(r, look.plotInset);
    const juce::Colour curveColour(look.curve);
    auto& trails = smart ? state.smartTrails : state.controlTrails;

    g.saveState();
    g.reduceClipRegion(roundedRectanglePath(frame, look.clipCorner));

    {
        juce::ColourGradient background(juce::Colour(look.background[0]), frame.getX(), frame.getY(),
                                        juce::Colour(look.background[1]), frame.getX() + 0.45f * frame.getWidth(),
                                        frame.getBottom(), false);
        background.addColour(0.2, juce::Colour(look.backgroundStops[0]));
        background.addColour(0.68, juce::Colour(look.backgroundStops[1]));
        g.setGradientFill(background);
        g.fillRect(frame);
    }

    {
        const juce::Point<float> centre(frame.getX() + 0.43f * frame.getWidth(), frame.getY() + 0.64f * frame.getHeight());
        g.setGradientFill(juce::ColourGradient(curveColour.withAlpha(on ? 0.075f : 0.012f), centre,
                                               curveColour.withAlpha(0.0f),
                                               centre.translated(0.6f * frame.getWidth(), 0.0f), true));
        g.fillRect(frame);
    }

    g.setColour(juce::Colour(look.grid).withAlpha(on ? 0.145f : 0.065f));
    for (int i = 1; i < look.columns; ++i)
        g.fillRect(static_cast<float>(static_cast<int>(frame.getX() + i * frame.getWidth() / look.columns)),
                   frame.getY(), 1.0f, frame.getHeight());
    for (int i = 1; i < look.rows; ++i)
        g.fillRect(frame.getX(), static_cast<float>(static_cast<int>(frame.getY() + i * frame.getHeight() / look.rows)),
                   frame.getWidth(), 1.0f);

    if (on)
    {
        juce::Graphics::ScopedSaveState plotClip(g);
        g.reduceClipRegion(plot.getSmallestIntegerContainer());

        const auto curve = buildCurvePath(smart ? curves.analysisDisplay : curves.spectrumDisplay, plot);

        juce::Path area(curve);
        area.lineTo(plot.getRight(), plot.getBottom());
        area.lineTo(plot.getX(), plot.getBottom());
        area.closeSubPath();
        g.setGradientFill(juce::ColourGradient(curveColour.withAlpha(static_cast<juce::uint8>(97)), plot.getX(), plot.getY(),
                                               curveColour.withAlpha(static_cast<juce::uint8>(9)), plot.getX(),
                                               plot.getBottom(), false));
        g.fillPath(area);

        const auto n = static_cast<int>(trails.size());
        for (int k = 0; k < n; ++k)
        {
            g.setColour(curveColour.withAlpha(0.12f * std::exp(-static_cast<float>(n - k) / 30.0f / 0.055f)));
            strokeMitred(g, trails[static_cast<size_t>(k)], 1.6f);
        }
        trails.push_back(curve);
        while (trails.size() > DisplayPaintState::maxTrails)
            trails.pop_front();

        if (smart)
        {
            strokeGlowingCurve(g, curve, juce::Colour(0xff3edce8), juce::Colour(0xffc4faff), 1.35f);
            strokeGlowingCurve(g, buildCurvePath(curves.eqGain, plot), juce::Colour(0xffedb137),
                               juce::Colour(0xfff5d982), 1.15f);
            strokeGlowingCurve(g, buildCurvePath(curves.reductionDepth, plot), juce::Colour(0xffee603a),
                               juce::Colour(0xffffb287), 1.05f);
        }
        else
        {
            g.setGradientFill(controlCurveGradient(curves.dynamicsReductionDb, plot));
            strokeMitred(g, curve, 2.4f);
        }
    }
    else
    {
        state.clearTrails(screen);
    }

    {
        // One fill for all scan lines (they never overlap).
        juce::RectangleList<float> scanLines;
        for (float y = frame.getY() + 0.5228188f; y < frame.getBottom(); y += 2.1958389f)
            scanLines.addWithoutMerging({ frame.getX(), y, frame.getWidth(), 0.3973423f });
        g.setColour(juce::Colour(0x16050a06));
        g.fillRectList(scanLines);
    }

    {
        const juce::Colour glass(look.glass);
        juce::ColourGradient sheen(glass.withAlpha(static_cast<juce::uint8>(28)), frame.getX(), frame.getY(),
                                   juce::Colour(0x0f000000), frame.getX() + 0.25f * frame.getWidth(), frame.getBottom(),
                                   false);
        sheen.addColour(0.18, glass.withAlpha(static_cast<juce::uint8>(6)));
        sheen.addColour(0.45, juce::Colour(0x00ffffff));
        g.setGradientFill(sheen);
        g.fillRect(frame);
    }

    g.setColour(juce::Colour(0xad030906));
    g.drawRoundedRectangle(frame.getX() + 0.55f, frame.getY() + 0.55f, std::max(frame.getWidth() - 1.1f, 0.0f),
                           std::max(frame.getHeight() - 1.1f, 0.0f), look.borderCorner, 1.1f);
    g.restoreState();

    // The labels lie well inside the frame. Drawn outside its rounded clip (a clip the phrase
    // drawing would otherwise pass over whole), each label's mask covers only its own box.
    if (smart && state.library != nullptr)
    {
        const juce::Colour labelColour(on ? 0xffb4cbc5 : 0xff829f98);
        const float y = r.getY() + r.getHeight() - 27.186577f;
        drawPhraseInBox(*state.library, g, "90 Hz", { r.getX() + 14.211914f, y, 70.0f, 15.684565f }, labelColour,
                        11.7f, true, false);
        drawPhraseInBox(*state.library, g, "10.5 kHz", { r.getRight() - 74.0f - 14.211914f, y, 74.0f, 15.684565f },
                        labelColour, 11.7f, false, false);
    }
}

juce::Path buildCurvePath(const float* v, juce::Rectangle<float> plot)
{
    // A value that is not finite (a damaged analysis value) lies on the bottom of the plot.
    const auto X = [&](int i) { return plot.getX() + plot.getWidth() * static_cast<float>(i) / (curvePoints - 1); };
    const auto Y = [&](int i) {
        const float value = std::isfinite(v[i]) ? std::clamp(v[i], 0.0f, 1.0f) : 0.0f;
        return plot.getY() + plot.getHeight() - value * plot.getHeight();
    };

    juce::Path smooth;
    smooth.startNewSubPath(X(0), Y(0));
    for (int i = 2; i <= curvePoints - 4; i += 2)
        smooth.quadraticTo(X(i), Y(i), (X(i) + X(i + 2)) * 0.5f, (Y(i) + Y(i + 2)) * 0.5f);
    smooth.lineTo(X(curvePoints - 1), Y(curvePoints - 1));

    // Flattened and simplified in scratch storage that is reused from paint to paint.
    thread_local std::vector<juce::Point<float>> points;
    thread_local std::vector<char> kept;
    thread_local std::vector<std::pair<int, int>> ranges;
    points.clear();

    juce::PathFlatteningIterator it(smooth, juce::AffineTransform(), 0.05f);
    while (it.next())
    {
        if (points.empty())
            points.emplace_back(it.x1, it.y1);
        points.emplace_back(it.x2, it.y2);
    }

    if (points.size() < 2)
        return smooth;

    const int last = static_cast<int>(points.size()) - 1;
    kept.assign(points.size(), 0);
    kept.front() = kept.back() = 1;
    ranges.clear();
    ranges.emplace_back(0, last);
    while (! ranges.empty())
    {
        const auto [a, b] = ranges.back();
        ranges.pop_back();
        int farthest = -1;
        float farthestDistance = 0.0f;
        for (int i = a + 1; i < b; ++i)
        {
            const float d = squaredDistanceToSegment(points[static_cast<size_t>(i)], points[static_cast<size_t>(a)],
                                                     points[static_cast<size_t>(b)]);
            if (d > farthestDistance)
            {
                farthestDistance = d;
                farthest = i;
            }
        }
        if (farthest >= 0 && farthestDistance > 0.01f)
        {
            kept[static_cast<size_t>(farthest)] = 1;
            ranges.emplace_back(a, farthest);
            ranges.emplace_back(farthest, b);
        }
    }

    juce::Path polyline;
    polyline.preallocateSpace(3 * static_cast<int>(std::count(kept.begin(), kept.end(), 1)) + 3);
    polyline.startNewSubPath(points.front());
    for (int i = 1; i <= last; ++i)
        if (kept[static_cast<size_t>(i)] != 0)
            polyline.lineTo(points[static_cast<size_t>(i)]);
    return polyline;
}

void strokeGlowingCurve(juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Colour highlight,
                        float width)
{
    static constexpr juce::uint8 glowAlpha[3] = { 13, 33, 97 };
    static constexpr float glowExtra[3] = { 7.0f, 3.0f, 1.05f };
    for (int pass = 0; pass < 3; ++pass)
    {
        g.setColour(colour.withAlpha(glowAlpha[pass]));
        strokeMitred(g, path, width + glowExtra[pass]);
    }
    g.setColour(colour);
    strokeMitred(g, path, width);
    g.setColour(highlight);
    strokeMitred(g, path, 0.53f);
}
