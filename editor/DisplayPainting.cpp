/*
 * Paints the display screens and the three level meters, keeping reusable pictures, path storage
 * and curve trails in the caller's DisplayPaintState. A screen is built in three steps whose order
 * matters: background and grid, then the curves, then the glass that covers them. The curve step
 * adds one trail per call while the screen is on, so it should run once per frame. The meters can
 * be painted segment by segment or from two pictures of lit segments cut at the current level;
 * both ways share the same geometry helpers.
 */
#include "DisplayPainting.h"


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
    // The ends are settled before the multiplication, so an amount outside 0..1 cannot wrap in the
    // byte: 1.2 gives 255, while 0.25 gives 63.75, rounded to 64.
    if (amount <= 0.0f)
        return 0;
    if (amount >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(255.0f * amount));
}

juce::Colour dimmed(juce::Colour c)
{
    // Each channel is scaled and cut to a whole number, so 232 becomes 185. The result is opaque
    // whatever the alpha of c, so a caller that wants it translucent has to set the alpha
    // afterwards, as paintSegment does.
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
    // The curves are drawn in this smaller area, while the background, grid and glass fill the
    // frame.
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
    // The size is floored at 0, so a screen smaller than its insets gives an empty rectangle, not
    // a negative one.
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
    // Holding t to 0..1 measures to the nearer end when p lies beyond the segment. With a = (0,
    // 0), b = (10, 0) and p = (13, 4), t is 1 and the result is 9 + 16 = 25.
    const float t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared, 0.0f, 1.0f);
    return p.getDistanceSquaredFrom(a + ab * t);
}

// Activity 0..1 of each dynamics band from its smoothed reduction, and the colour stop at X.
struct BandActivity
{
    // Places of the four bands along the plot's width, 0..1. They must rise from band to band,
    // because at() searches them in order and divides by their differences.
    float limit[4];
    float activity[4];

    explicit BandActivity(const float (&reductionDb)[4])
    {
        static constexpr float bandFactor[4] = { 1.9375f, 9.1875f, 53.0375f, 158.125f };
        static constexpr float fullScaleDb[4] = { 8.0f, 6.0f, 5.0f, 6.0f };
        for (int k = 0; k < 4; ++k)
        {
            // A logarithmic axis with factor 1 at 0 and factor 200 at 1; the bands land at about
            // 0.125, 0.419, 0.749 and 0.956.
            limit[k] = std::log(bandFactor[k]) / std::log(200.0f);
            const float r = reductionDb[k] / fullScaleDb[k];
            // The exponent below 1 lifts small reductions: 4 dB of the first band's 8 is 0.5 and
            // becomes about 0.67. A negative or non-finite reduction counts as none.
            activity[k] = std::pow(std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 0.0f, 0.58f);
        }
    }

    float at(float x) const
    {
        if (x <= limit[0])
            return activity[0];
        if (x >= limit[3])
            return activity[3];
        // x lies between the outer limits here, so the loop stops at the first band whose upper
        // neighbour is not left of x.
        int k = 2;
        for (int i = 0; i < 3; ++i)
            if (x <= limit[i + 1])
            {
                k = i;
                break;
            }
        const float t = std::clamp((x - limit[k]) / (limit[k + 1] - limit[k]), 0.0f, 1.0f);
        // A smoothstep weight: its slope is zero at both bands, so the colour has no kink where
        // two spans meet. Halfway between bands s is 0.5, the mean of both activities.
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
    // Without an alpha channel no pixel needs to be read.
    if (photo.getFormat() == juce::Image::RGB)
        return true;
    // The remembered answers belong to one picture. juce::Image compares by its shared pixel data,
    // so another picture drops them, but pixels changed in place would not.
    if (checkedPhoto != photo)
    {
        checkedPhoto = photo;
        opaqueAreas.clear();
    }
    for (const auto& [checked, opaque] : opaqueAreas)
        if (checked == area)
            return opaque;

    // An area reaching beyond the picture counts as not opaque, which also keeps BitmapData within
    // the image's bounds.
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
    // Both outcomes are stored, so asking again about the same area of this picture costs a list
    // search instead of a pixel scan.
    opaqueAreas.emplace_back(area, opaque);
    return opaque;
}

// The result refers either to the caller's picture or to the single reduced copy held in this
// state, so a later call for another picture or size can replace what it refers to.
const juce::Image& DisplayPaintState::reducedFor(const juce::Image& picture, float drawnWidthPixels)
{
    // The negated comparison also sends a NaN width here, where the picture is handed back as it
    // is.
    if (! picture.isValid() || ! (drawnWidthPixels > 0.0f))
        return picture;
    int width = picture.getWidth();
    // Halves only while the result still covers the drawn width, so the final drawing never has to
    // enlarge it. A picture 1000 wide drawn over 200 pixels goes to 500, then 250, and stops
    // because 125 would be too small.
    while (width / 2 >= drawnWidthPixels && width >= 4)
        width /= 2;
    if (width == picture.getWidth())
        return picture;
    if (reducedSource != picture || reduced.getWidth() != width)
    {
        reducedSource = picture;
        reduced = picture;
        // Repeats the integer halvings counted above, so it lands exactly on width and ends. The
        // height is kept at 1 or more for very flat pictures.
        while (reduced.getWidth() > width)
            reduced = reduced.rescaled(reduced.getWidth() / 2, std::max(reduced.getHeight() / 2, 1),
                                       juce::Graphics::highResamplingQuality);
    }
    return reduced;
}

namespace
{
constexpr int meterSegments = 40;
constexpr juce::uint32 meterColours[3] = { 0xff61e8e7, 0xffe8c65b, 0xfff0d258 };
// glowHeight is segmentHeight plus glowReach above and below (5.2 + 2 x 2); a change to one of
// them has to be carried into it.
constexpr float segmentHeight = 5.2f, glowReach = 2.0f, glowHeight = 9.2f;

// The top of segment j (0 at the bottom) of a column.
float segmentTop(juce::Rectangle<float> column, int j)
{
    return column.getY() + column.getHeight() - static_cast<float>(j + 1) * column.getHeight() / meterSegments;
}

// How far segment j is lit at the level: 0 (dark) .. 1, lit fully once the level is half a
// segment above its bottom.
float segmentAmount(double level, int j)
{
    // At level 0.256 the scaled level is 10.24: segment 9 gets 2.48 and is fully lit, segment 10
    // gets 0.48, and segment 11 is negative and dark. The negated test below also turns a NaN
    // level into dark.
    const double e = (level * meterSegments - j) * 2.0;
    if (! (e >= 0.0))
        return 0.0f;
    const float f = static_cast<float>(std::min(e, 1.0));
    return f < 0.001f ? 0.0f : f;
}

// Segments 0 .. full - 1 of the column are lit fully at the level; the next one may be lit in
// part.
int fullSegments(double level)
{
    int full = 0;
    // The amount never rises with j, so counting can stop at the first segment that is not full.
    // At level 0.52 the scaled level is 20.8: segment 20 is already full, the count is 21 and no
    // segment is partly lit.
    while (full < meterSegments && segmentAmount(level, full) >= 1.0f)
        ++full;
    return full;
}

void paintSegment(juce::Graphics& g, juce::Rectangle<float> column, int j, juce::Colour base, float f)
{
    const float x = column.getX(), w = column.getWidth(), top = segmentTop(column, j);
    // The glow is a flat rectangle at a tenth of the segment's strength, laid down first so that
    // the body covers its middle.
    g.setColour(base.withAlpha(alphaOf(0.1f * f)));
    g.fillRect(x - glowReach, top - glowReach, std::max(w + 2.0f * glowReach, 0.0f), glowHeight);

    const juce::uint8 a = alphaOf(f);
    g.setGradientFill(juce::ColourGradient(base.withAlpha(a), x, top, dimmed(base).withAlpha(a), x, top + segmentHeight,
                                           false));
    g.fillRoundedRectangle(x, top, w, segmentHeight, 1.3f);
}

void paintPeakHold(juce::Graphics& g, juce::Rectangle<float> column, juce::Colour base, double p)
{
    // A hold at or near the bottom draws no line, and a NaN hold fails the comparison too.
    // Otherwise the line's top edge lies p of the column's height above its bottom, with no clamp
    // to the column.
    if (p > 0.02)
    {
        g.setColour(base.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.fillRect(column.getX(), column.getBottom() - static_cast<float>(p) * column.getHeight(), column.getWidth(),
                   1.3f);
    }
}

// Segment j of one parity and the next of that parity, two segments up, leave a gap between
// their glows; the picture of one parity can be shown up to the middle of that gap.
float parityGap(juce::Rectangle<float> column)
{
    // Two pitches less one glow: a column 320 high has a pitch of 8, so the gap is 16 - 9.2 = 6.8.
    // A short column gives a negative gap, which the caller has to test for.
    return 2.0f * column.getHeight() / meterSegments - glowHeight;
}
} // namespace

void paintLevelMeters(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3], const double (&meter)[3],
                      const double (&hold)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        const juce::Colour base(meterColours[c]);
        for (int j = 0; j < meterSegments; ++j)
            if (const float f = segmentAmount(meter[c], j); f > 0.0f)
                paintSegment(g, columns[c], j, base, f);
        paintPeakHold(g, columns[c], base, hold[c]);
    }
}

void paintLevelMeters(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3], const double (&meter)[3],
                      const double (&hold)[3], DisplayPaintState& state, const juce::AffineTransform& device)
{
    // Two pictures of lit segments, one of the even and one of the odd ones: within one of them
    // the glows of two segments never come near each other, so a column's lit segments of one
    // parity are one part of its picture, cut in the gap above the highest of them. Only where
    // that gap is wide enough for the cut to fall on a row of device pixels inside it.
    const float unitsPerPixel = 1.0f / std::min(device.mat00, device.mat11);
    juce::Rectangle<float> all;
    for (const auto& column : columns)
    {
        // Half the gap must exceed one device pixel plus one unit. At scale 1 that takes a column
        // taller than 264 units, and a single column that fails sends all three to the direct
        // painting.
        if (column.isEmpty() || ! (parityGap(column) / 2.0f > unitsPerPixel + 1.0f))
            return paintLevelMeters(g, columns, meter, hold);
        all = all.isEmpty() ? column : all.getUnion(column);
    }
    const auto pixels = DeviceLayer::pixelsTouched(device, all.expanded(glowReach + 2.0f, glowHeight));

    LayerContent content;
    content.areas = { columns[0], columns[1], columns[2] };
    for (int parity = 0; parity < 2; ++parity)
    {
        // Levels and holds are left out of the content, so a moving meter reuses the picture; what
        // is compared is the transform, the pixel area, the columns and the parity.
        content.variant = parity;
        auto& layer = state.layers.meterSegments[parity];
        if (layer.holds(device, pixels, content))
            continue;
        layer.repaint(device, pixels, content, [&](juce::Graphics& lg) {
            for (int c = 0; c < 3; ++c)
                for (int j = parity; j < meterSegments; j += 2)
                    paintSegment(lg, columns[c], j, juce::Colour(meterColours[c]), 1.0f);
        });

        // Part c x 40 + j: column c's segments of this parity from j down.
        std::vector<juce::Rectangle<int>> parts(3 * meterSegments);
        for (int c = 0; c < 3; ++c)
        {
            const auto& column = columns[c];
            const auto span = DeviceLayer::pixelsTouched(
                device, column.expanded(glowReach + 1.0f, 0.0f).withBottom(column.getBottom() + glowHeight));
            for (int j = parity; j < meterSegments; j += 2)
            {
                // The cut is the middle of the gap above segment j. In a column 320 high starting
                // at 0, segment 0 has its top at 312 and its glow from 310, the glow of segment 2
                // ends at 303.2, and the cut is at 306.6.
                const float cut = segmentTop(column, j) - glowReach - parityGap(column) / 2.0f;
                const int cutRow = juce::roundToInt(device.mat11 * cut + device.mat12);
                // Entries of the other parity stay empty rectangles. The index formula has to
                // match the one used in drawPart below.
                parts[static_cast<size_t>(c * meterSegments + j)] = span.withTop(cutRow);
            }
        }
        layer.setParts(parts);
    }

    for (int c = 0; c < 3; ++c)
    {
        const auto& column = columns[c];
        const int full = fullSegments(meter[c]);

        for (int parity = 0; parity < 2; ++parity)
        {
            // Finds the highest full segment of this parity. With 7 full segments, parity 0 gets 6
            // and parity 1 gets 5; with 1, parity 1 gets -1; with none, both come out negative and
            // nothing is drawn.
            const int highest = (full - 1) % 2 == parity ? full - 1 : full - 2;
            if (highest >= 0)
                state.layers.meterSegments[parity].drawPart(g, device, pixels,
                                                            static_cast<size_t>(c * meterSegments + highest));
        }
        const juce::Colour base(meterColours[c]);
        // The pictures hold full strength only, so the one segment that may be partly lit is
        // painted directly, over them.
        if (full < meterSegments)
            if (const float f = segmentAmount(meter[c], full); f > 0.0f)
                paintSegment(g, column, full, base, f);
        paintPeakHold(g, column, base, hold[c]);
    }
}

bool fullSegmentAreas(const juce::AffineTransform& device, const juce::Rectangle<float> (&columns)[3],
                      const double (&meter)[3], std::vector<juce::Rectangle<int>>& areas)
{
    // Uses the vertical scale and offset alone, so the rows are right only for a transform without
    // rotation or shear.
    const auto row = [&device](float y) { return device.mat11 * y + device.mat12; };
    areas.resize(3);
    for (int c = 0; c < 3; ++c)
    {
        const auto& column = columns[c];
        const auto span = DeviceLayer::pixelsTouched(
            device, column.expanded(glowReach + 1.0f, 0.0f).withBottom(column.getBottom() + glowHeight));
        // Below the cut under segment j lie segments 0 .. j - 1 alone: it falls on a whole row
        // between the glow of segment j and that of segment j - 1. Every cut is checked, so the
        // choice stays the same whatever the levels.
        int cutForFull = span.getBottom();
        const int full = fullSegments(meter[c]);
        for (int j = 1; j < meterSegments; ++j)
        {
            // First whole row under the glow of segment j. In a column 480 high starting at 0, at
            // scale 1, segment 10's glow ends at 355.2, so below is 356; segment 9's glow starts
            // at 358, so row 356 is a clean cut.
            const int below = static_cast<int>(std::ceil(row(segmentTop(column, j) - glowReach + glowHeight)));
            const int above = static_cast<int>(std::floor(row(segmentTop(column, j - 1) - glowReach)));
            // One cut without a whole row makes the answer false for all columns; areas may then
            // be partly filled and must not be used.
            if (below > above)
                return false;
            if (j == full)
                cutForFull = below;
        }
        // With every segment lit there is no segment above to cut under, so the whole span is
        // taken. With none lit, the starting value leaves an empty area at the bottom.
        if (full == meterSegments)
            cutForFull = span.getY();
        areas[static_cast<size_t>(c)] = span.withTop(std::min(cutForFull, span.getBottom()));
    }
    return true;
}

// Ignores the levels: clipped to the areas from fullSegmentAreas, it leaves just the full segments
// visible. paintPartialSegmentsAndHolds then adds what depends on the exact level.
void paintAllSegmentsLit(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3])
{
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < meterSegments; ++j)
            paintSegment(g, columns[c], j, juce::Colour(meterColours[c]), 1.0f);
}

void paintPartialSegmentsAndHolds(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3],
                                  const double (&meter)[3], const double (&hold)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        const juce::Colour base(meterColours[c]);
        const int full = fullSegments(meter[c]);
        if (full < meterSegments)
            if (const float f = segmentAmount(meter[c], full); f > 0.0f)
                paintSegment(g, columns[c], full, base, f);
        paintPeakHold(g, columns[c], base, hold[c]);
    }
}

juce::ColourGradient controlCurveGradient(const float (&reductionDb)[4], juce::Rectangle<float> plot)
{
    const BandActivity bands(reductionDb);
    const auto stopColour = [&bands](float x) {
        const float activity = bands.at(x);
        // Green runs from 132 at rest to 192 at full activity, and the alpha from 0.38 to 1. An
        // activity of 0.5 gives green 162 and alpha 0.69.
        const auto green = static_cast<juce::uint8>(activity * 60.0f + 132.0f);
        return juce::Colour(static_cast<juce::uint8>(255), green, static_cast<juce::uint8>(45), activity * 0.62f + 0.38f);
    };

    // The stops at 0 and 1 stand at the two ends; the ends take their colours so that the
    // gradient does not blend into a different end colour over its last segment.
    juce::ColourGradient gradient(stopColour(0.0f), plot.getX(), plot.getY(), stopColour(1.0f), plot.getRight(),
                                  plot.getY(), false);
    // A gradient blends in straight lines between its stops, so 65 close ones are used to follow
    // the curved transitions between bands.
    for (int j = 0; j <= 64; ++j)
    {
        const float x = static_cast<float>(j) / 64.0f;
        gradient.addColour(x, stopColour(x));
    }
    return gradient;
}

namespace
{
const ScreenLook& lookOf(DisplayScreen screen) { return screen == DisplayScreen::smart ? smartLook : controlLook; }

juce::Rectangle<float> frameOf(DisplayScreen screen, juce::Rectangle<float> r)
{
    // The control screen's frame is the whole rectangle, so only the smart screen's frame inset is
    // applied.
    return screen == DisplayScreen::smart ? inset(r, smartLook.frameInset) : r;
}
} // namespace

void paintDisplay(DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> r,
                  bool on, const DisplayCurves& curves)
{
    paintDisplayBase(g, screen, r, on);
    paintDisplayCurves(state, g, screen, r, on, curves);
    paintDisplayGlass(state, g, screen, r, on);
}

void paintDisplayBase(juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> r, bool on)
{
    const ScreenLook& look = lookOf(screen);
    const auto frame = frameOf(screen, r);
    const juce::Colour curveColour(look.curve);

    // Restores the caller's clip on return; without it the rounded clip would also cut whatever is
    // painted next.
    juce::Graphics::ScopedSaveState saved(g);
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
        // The second point only sets the radius of this radial glow, 0.6 of the frame's width; the
        // colour has faded to nothing there.
        g.setGradientFill(juce::ColourGradient(curveColour.withAlpha(on ? 0.075f : 0.012f), centre,
                                               curveColour.withAlpha(0.0f),
                                               centre.translated(0.6f * frame.getWidth(), 0.0f), true));
        g.fillRect(frame);
    }

    // Lines start at index 1, leaving the frame's edges free: 9 columns give 8 lines. Their
    // positions are cut to whole units, so 41.45 becomes 41.
    g.setColour(juce::Colour(look.grid).withAlpha(on ? 0.145f : 0.065f));
    for (int i = 1; i < look.columns; ++i)
        g.fillRect(static_cast<float>(static_cast<int>(frame.getX() + i * frame.getWidth() / look.columns)),
                   frame.getY(), 1.0f, frame.getHeight());
    for (int i = 1; i < look.rows; ++i)
        g.fillRect(frame.getX(), static_cast<float>(static_cast<int>(frame.getY() + i * frame.getHeight() / look.rows)),
                   frame.getWidth(), 1.0f);
}

void paintDisplayCurves(DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> r,
                        bool on, const DisplayCurves& curves)
{
    const bool smart = screen == DisplayScreen::smart;
    if (! on)
    {
        // Dropping the trails while off keeps old curves from flashing up when the screen is
        // switched on again.
        state.clearTrails(screen);
        return;
    }

    const ScreenLook& look = lookOf(screen);
    const auto plot = inset(r, look.plotInset);
    const juce::Colour curveColour(look.curve);
    auto& trails = smart ? state.smartTrails : state.controlTrails;

    // The plot's pixels first: the frame's rounded clip is then worked out over them alone.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(plot.getSmallestIntegerContainer());
    g.reduceClipRegion(roundedRectanglePath(frameOf(screen, r), look.clipCorner));

    auto& curve = state.curvePaths[0];
    buildCurvePath(smart ? curves.analysisDisplay : curves.spectrumDisplay, plot, curve);

    auto& area = state.areaPath;
    area.clear();
    area.addPath(curve);
    // The curve runs from left to right, so the outline continues down the right side and back
    // along the bottom before closing.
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
        // Trail 0 is the oldest, and each step back in age multiplies the alpha by about 0.55. The
        // newest has n - k = 1 and about 0.065; the fifth newest has about 0.006. The current
        // curve has not joined yet, so it is not drawn twice.
        g.setColour(curveColour.withAlpha(0.12f * std::exp(-static_cast<float>(n - k) / 30.0f / 0.055f)));
        strokeMitred(g, trails[static_cast<size_t>(k)], 1.6f);
    }

    if (smart)
    {
        strokeGlowingCurve(g, curve, juce::Colour(0xff3edce8), juce::Colour(0xffc4faff), 1.35f);
        buildCurvePath(curves.eqGain, plot, state.curvePaths[1]);
        strokeGlowingCurve(g, state.curvePaths[1], juce::Colour(0xffedb137), juce::Colour(0xfff5d982), 1.15f);
        buildCurvePath(curves.reductionDepth, plot, state.curvePaths[2]);
        strokeGlowingCurve(g, state.curvePaths[2], juce::Colour(0xffee603a), juce::Colour(0xffffb287), 1.05f);
    }
    else
    {
        // The stroke itself carries the band activity: its colour changes along the width with the
        // reduction of the dynamics bands.
        g.setGradientFill(controlCurveGradient(curves.dynamicsReductionDb, plot));
        strokeMitred(g, curve, 2.4f);
    }

    // The curve joins the trails; once they are full, the oldest trail's storage is the next
    // frame's curve.
    if (trails.size() < DisplayPaintState::maxTrails)
    {
        trails.push_back(curve);
    }
    else
    {
        while (trails.size() > DisplayPaintState::maxTrails)
            trails.pop_front();
        std::rotate(trails.begin(), trails.begin() + 1, trails.end());
        // After the swap, curve holds the outdated trail, so it must not be painted or read again
        // in this call. The next buildCurvePath clears it before use, also when the other screen
        // comes first.
        trails.back().swapWithPath(curve);
    }
}

void paintDisplayGlass(const DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen,
                       juce::Rectangle<float> r, bool on)
{
    const ScreenLook& look = lookOf(screen);
    const auto frame = frameOf(screen, r);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(roundedRectanglePath(frame, look.clipCorner));

        // One fill for all scan lines (they never overlap).
        juce::RectangleList<float> scanLines;
        for (float y = frame.getY() + 0.5228188f; y < frame.getBottom(); y += 2.1958389f)
            scanLines.addWithoutMerging({ frame.getX(), y, frame.getWidth(), 0.3973423f });
        g.setColour(juce::Colour(0x16050a06));
        g.fillRectList(scanLines);

        const juce::Colour glass(look.glass);
        juce::ColourGradient sheen(glass.withAlpha(static_cast<juce::uint8>(28)), frame.getX(), frame.getY(),
                                   juce::Colour(0x0f000000), frame.getX() + 0.25f * frame.getWidth(), frame.getBottom(),
                                   false);
        sheen.addColour(0.18, glass.withAlpha(static_cast<juce::uint8>(6)));
        sheen.addColour(0.45, juce::Colour(0x00ffffff));
        g.setGradientFill(sheen);
        g.fillRect(frame);

        g.setColour(juce::Colour(0xad030906));
        // Insetting by half the line width of 1.1 keeps the whole stroke inside the frame; on the
        // edge, the clip would remove its outer half.
        g.drawRoundedRectangle(frame.getX() + 0.55f, frame.getY() + 0.55f, std::max(frame.getWidth() - 1.1f, 0.0f),
                               std::max(frame.getHeight() - 1.1f, 0.0f), look.borderCorner, 1.1f);
    }

    // The labels lie well inside the frame; drawn outside its rounded clip, each one's mask is
    // drawn through its own box alone.
    if (screen == DisplayScreen::smart && state.library != nullptr)
    {
        const juce::Colour labelColour(on ? 0xffb4cbc5 : 0xff829f98);
        const float y = r.getY() + r.getHeight() - 27.186577f;
        drawPhrase(*state.library, g, "90 Hz", { r.getX() + 14.211914f, y, 70.0f, 15.684565f }, labelColour, 11.7f,
                   true, false);
        drawPhrase(*state.library, g, "10.5 kHz", { r.getRight() - 74.0f - 14.211914f, y, 74.0f, 15.684565f },
                   labelColour, 11.7f, false, false);
    }
}

void paintDisplayGlass(DisplayPaintState& state, juce::Graphics& g, const juce::AffineTransform& device,
                       DisplayScreen screen, juce::Rectangle<float> r, bool on)
{
    // The screen's rectangle holds the frame and the labels (with their masks' margins).
    const auto pixels = DeviceLayer::pixelsTouched(device, r.expanded(1.0f));
    LayerContent content;
    // Everything that changes the glass picture goes into the content: the on state for the label
    // colour, the library for the label shapes and the rectangle for the layout.
    content.variant = on ? 1 : 0;
    content.documents = { state.library, nullptr };
    content.areas[0] = r;
    auto& layer = screen == DisplayScreen::smart ? state.layers.smartGlass : state.layers.controlGlass;
    // The call inside the lambda has no transform argument, so it picks the direct overload above
    // and does not come back here.
    if (! layer.holds(device, pixels, content))
        layer.repaint(device, pixels, content, [&](juce::Graphics& lg) { paintDisplayGlass(state, lg, screen, r, on); });
    layer.draw(g, device, pixels);
}

juce::Path buildCurvePath(const float* v, juce::Rectangle<float> plot)
{
    juce::Path path;
    buildCurvePath(v, plot, path);
    return path;
}

// v must hold curvePoints values. They are drawn from left to right, with 1 at the plot's top and
// 0 at its bottom; path is emptied first, so its earlier contents are lost but it can be reused.
void buildCurvePath(const float* v, juce::Rectangle<float> plot, juce::Path& path)
{
    // A value that is not finite (a damaged analysis value) lies on the bottom of the plot.
    const auto X = [&](int i) { return plot.getX() + plot.getWidth() * static_cast<float>(i) / (curvePoints - 1); };
    const auto Y = [&](int i) {
        const float value = std::isfinite(v[i]) ? std::clamp(v[i], 0.0f, 1.0f) : 0.0f;
        return plot.getY() + plot.getHeight() - value * plot.getHeight();
    };

    // Built, flattened and simplified in scratch storage that is reused from paint to paint.
    thread_local juce::Path smooth;
    thread_local std::vector<juce::Point<float>> points;
    thread_local std::vector<char> kept;
    thread_local std::vector<std::pair<int, int>> ranges;

    smooth.clear();
    smooth.startNewSubPath(X(0), Y(0));
    // Every second value is a control point and the curve passes through the midpoints between
    // them, which joins the pieces without corners. The last piece uses values 508 and 510, and a
    // straight line then reaches value 511; other odd values are not read, so a spike on one of
    // them does not show.
    for (int i = 2; i <= curvePoints - 4; i += 2)
        smooth.quadraticTo(X(i), Y(i), (X(i) + X(i + 2)) * 0.5f, (Y(i) + Y(i + 2)) * 0.5f);
    smooth.lineTo(X(curvePoints - 1), Y(curvePoints - 1));

    points.clear();
    juce::PathFlatteningIterator it(smooth, juce::AffineTransform(), 0.05f);
    while (it.next())
    {
        // Only the first line contributes its start; after that each line begins where the
        // previous one ended, and adding it again would double the points.
        if (points.empty())
            points.emplace_back(it.x1, it.y1);
        points.emplace_back(it.x2, it.y2);
    }

    path.clear();
    // When flattening gives no line to simplify, the smooth path is passed on unchanged.
    if (points.size() < 2)
    {
        path.addPath(smooth);
        return;
    }

    const int last = static_cast<int>(points.size()) - 1;
    kept.assign(points.size(), 0);
    kept.front() = kept.back() = 1;
    // A stack of index ranges still to be checked, used in place of recursion. The order of the
    // checks does not matter, since the result is recorded by index in kept.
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
        // Distances are squared, so 0.01 means 0.1 units. A point farther than that from the chord
        // is kept and splits the range; it lies strictly between a and b, so ranges shrink and the
        // loop ends.
        if (farthest >= 0 && farthestDistance > 0.01f)
        {
            kept[static_cast<size_t>(farthest)] = 1;
            ranges.emplace_back(a, farthest);
            ranges.emplace_back(farthest, b);
        }
    }

    // juce::Path stores a marker and two coordinates for a start or line point, hence three
    // numbers for each kept point.
    path.preallocateSpace(3 * static_cast<int>(std::count(kept.begin(), kept.end(), 1)) + 3);
    path.startNewSubPath(points.front());
    for (int i = 1; i <= last; ++i)
        if (kept[static_cast<size_t>(i)] != 0)
            path.lineTo(points[static_cast<size_t>(i)]);
}

void strokeGlowingCurve(juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Colour highlight,
                        float width)
{
    static constexpr juce::uint8 glowAlpha[3] = { 13, 33, 97 };
    static constexpr float glowExtra[3] = { 7.0f, 3.0f, 1.05f };
    // From widest and faintest to narrowest and strongest, so the overlapping strokes brighten
    // towards the curve. For a width of 1.35 they are 8.35, 4.35 and 2.4 wide; the solid line and
    // the thin highlight must follow to stay on top.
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
