#include "PanelPainting.h"

#include "DrawingHelpers.h"
#include "EditorTexts.h"
#include "LayoutRect.h"
#include "PanelGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The meter window of the MASTER section, which the 30 Hz timer repaints on its own.
const juce::Rectangle<int> meterWindowArea { 1838, 197, 158, 466 };

// The screens' rectangles as the manifest's "displays" gives them.
const juce::Rectangle<float> controlScreenArea { 361.0333557f, 508.3367004f, 253.5811462f, 106.7595978f };
const juce::Rectangle<float> smartScreenArea { 1240.7388916f, 472.5843201f, 391.8487549f, 187.6212006f };

// Below this smoothed calibrated level (dB) the screens show only the photograph.
constexpr double screenQuietDb = -82.0;

const juce::Rectangle<float> logoArea { 1372.0f, 78.0f, 123.0f, 40.0f };
const juce::Rectangle<float> meterWindowPhoto { 1840.0f, 199.0f, 152.0f, 459.0f };
const juce::Rectangle<float> tubeWindow { 103.0f, 212.0f, 215.0f, 352.0f };

// The smart screen's inner rectangle, inside its dark frame.
juce::Rectangle<float> smartInner()
{
    const auto& s = smartScreenArea;
    return { s.getX() + 8.121090f, s.getY() + 10.456380f, s.getWidth() - 16.242189f, s.getHeight() - 18.821480f };
}

bool screensLit(const PanelPaintInputs& in) { return in.levelMeters.levelDb[1] > screenQuietDb; }

void paintChassisBody(juce::Graphics& g, bool dark);

// Whether the clip region itself (not only its bounds, which is all the framework's own test
// looks at under a scaling transform) reaches the area. The 30 Hz repaint's region is four
// separate rectangles whose bounds span most of the panel.
bool clipTouches(juce::Graphics& g, juce::Rectangle<int> area)
{
    if (! g.clipRegionIntersects(area))
        return false;
    juce::Graphics::ScopedSaveState probe(g);
    return g.reduceClipRegion(area);
}

bool clipTouches(juce::Graphics& g, juce::Rectangle<float> area)
{
    return clipTouches(g, area.getSmallestIntegerContainer());
}

// The panel's text, left out where the clip does not reach its box.
void drawClippedUiText(juce::Graphics& g, const juce::String& label, juce::Rectangle<float> box, float height,
                       juce::Colour colour, juce::Justification justification)
{
    if (clipTouches(g, box))
        drawUiText(g, label, box, height, colour, justification);
}

juce::Colour inkColour(bool dark) { return juce::Colour(dark ? 0xfff7f7fb : 0xff191a1e); }

juce::Colour pick(bool dark, juce::uint32 light, juce::uint32 darkColour) { return juce::Colour(dark ? darkColour : light); }

struct LayoutKeys
{
    const juce::Identifier typography { "typography" }, entries { "entries" }, rect { "rect" }, label { "label" },
        id { "id" }, en { "en" };
};

const LayoutKeys& keys()
{
    static const LayoutKeys k;
    return k;
}

juce::String labelFor(const juce::var& entry, const juce::String& language)
{
    const auto& labels = entry[keys().label];
    const auto& text = labels[juce::Identifier(language.isEmpty() ? juce::String("en") : language)];
    if (text.isString())
        return text.toString();
    return labels[keys().en].toString();
}

const juce::Rectangle<int>* boundsOf(const ControlBoundsMap& bounds, const juce::String& id)
{
    const auto it = bounds.find(id);
    return it == bounds.end() ? nullptr : &it->second;
}

bool centreInside(juce::Rectangle<float> r, juce::Rectangle<float> area)
{
    const float cx = r.getX() + r.getWidth() / 2.0f, cy = r.getY() + r.getHeight() / 2.0f;
    return cx >= area.getX() && cy >= area.getY() && cx < area.getRight() && cy < area.getBottom();
}

// Module title, left-aligned in the plate's header up to its first header switch.
void drawModuleTitle(juce::Graphics& g, const juce::String& label, int section, juce::Rectangle<float> area,
                     const PanelPaintInputs& in)
{
    static const char* const firstHeaderSwitch[panel::moduleCount] = { "preLowCut", "dynStabilizer", "toneWarm",
                                                                      "polishForward", "smartSoft" };
    const float left = area.getX() + (section < 0 ? 23.0f : 45.0f);
    float right = area.getRight() - 18.0f;
    if (section >= 0)
        if (const auto* b = boundsOf(in.controlBounds, firstHeaderSwitch[section]))
            right = static_cast<float>(b->getX() - 2);
    drawClippedUiText(g, label, { left, 154.0f, right - left, 33.0f }, 16.0f, inkColour(in.dark),
                      juce::Justification::centredLeft);
}

// The scale under a knob (a soft shadow and 13 ticks), then its caption.
void drawKnobScaleAndCaption(juce::Graphics& g, const juce::String& label, juce::Rectangle<float> r,
                             juce::Rectangle<int> b, bool dark)
{
    const float cx = b.getX() + b.getWidth() / 2.0f, cy = b.getY() + b.getHeight() / 2.0f;
    const float r0 = 0.46f * static_cast<float>(b.getWidth());
    // What the scale draws (its shadow's largest disc and the ticks' outer ends) lies inside
    // the knob's area grown by 26; it is left out when the clip region does not reach it.
    const float shadowRadius = r0 + 1.33f * 13.0f;
    const auto drawn = juce::Rectangle<float>(cx + 4.0f - shadowRadius, cy + 13.0f - shadowRadius, 2.0f * shadowRadius,
                                              2.0f * shadowRadius)
                           .getUnion({ cx - r0 - 11.5f, cy - r0 - 11.5f, 2.0f * r0 + 23.0f, 2.0f * r0 + 23.0f })
                           .expanded(1.0f);
    if (g.clipRegionIntersects(b.expanded(26)) && clipTouches(g, drawn))
    {
        g.setColour(pick(dark, 0x05505460, 0x0b000000));
        for (int i = 0; i < 14; ++i)
        {
            const float radius = r0 + 1.33f * static_cast<float>(i);
            g.fillEllipse(cx + 4.0f - radius, cy + 13.0f - radius, 2.0f * radius, 2.0f * radius);
        }

        g.setColour(pick(dark, 0x83868993, 0x8aadaeb8));
        for (int j = 0; j <= 12; ++j)
        {
            const float t = juce::degreesToRadians(22.5f * static_cast<float>(j) - 135.0f);
            const float s = std::sin(t), c = std::cos(t);
            g.drawLine(cx + s * (r0 + 5.0f), cy - c * (r0 + 5.0f), cx + s * (r0 + 11.0f), cy - c * (r0 + 11.0f), 1.0f);
        }
    }

    const juce::Rectangle<float> caption { static_cast<float>(b.getX()), r.getY() + (r.getHeight() - 27.0f) / 2.0f,
                                           static_cast<float>(b.getWidth()), 27.0f };
    drawClippedUiText(g, label, caption, 18.0f, inkColour(dark), juce::Justification::centred);
}

// The legend under the ADAPTIVE screen: a dot in the curve's colour and the label.
void drawLegend(juce::Graphics& g, const juce::String& id, const juce::String& label, bool dark)
{
    static constexpr juce::uint32 dotColours[3] = { 0xff3edce8, 0xffedb137, 0xffee603a };
    const int n = id == "legend-vocal" ? 0 : (id == "legend-dynamics" ? 1 : 2);
    const float x0 = 1279.0f + 158.0f * static_cast<float>(n);

    g.setColour(juce::Colour(dotColours[n]));
    g.fillEllipse(x0 - 38.0f, 669.0f, 7.0f, 7.0f);
    drawClippedUiText(g, label, { x0 - 31.0f, 660.0f, 72.0f, 25.0f }, 13.5f, inkColour(dark),
                      juce::Justification::centred);

    if (n == 1)
    {
        if (dark)
            fillGlow(g, { x0, 693.0f }, 13.0f, juce::Colour(0x955993ff));
        g.setColour(pick(dark, 0xff679cff, 0xffacd7ff));
        g.fillRoundedRectangle({ x0 - 9.0f, 691.0f, 18.0f, 3.0f }, 1.5f);
    }
}

// Module titles, knob scales and captions, and legends whose rectangles centre in the area.
void paintTypography(juce::Graphics& g, int section, juce::Rectangle<float> area, const PanelPaintInputs& in)
{
    const auto* entries = in.manifest[keys().typography][keys().entries].getArray();
    if (entries == nullptr)
        return;

    for (const auto& entry : *entries)
    {
        juce::Rectangle<float> r;
        if (! readLayoutRect(entry[keys().rect], r) || ! centreInside(r, area))
            continue;
        const auto id = entry[keys().id].toString();

        if (id.startsWith("module-"))
        {
            drawModuleTitle(g, labelFor(entry, in.language), section, area, in);
        }
        else if (id.startsWith("knob-"))
        {
            if (const auto* b = boundsOf(in.controlBounds, id.substring(5)))
                drawKnobScaleAndCaption(g, labelFor(entry, in.language), r, *b, in.dark);
        }
        else if (id.startsWith("legend-"))
        {
            drawLegend(g, id, labelFor(entry, in.language), in.dark);
        }
    }
}

// The workload bar under the DYNAMICS screen: its track, the bar and its marks.
void paintWorkloadBar(juce::Graphics& g, bool on, bool dark)
{
    const juce::Rectangle<float> bar { 361.0f, 633.0f, 255.0f, 39.0f };

    g.setColour(pick(dark, 0xff484d58, 0xff101217));
    g.fillRoundedRectangle({ 358.3f, 630.3f, 260.4f, 44.4f }, 22.0f);

    const float alpha = on ? 1.0f : 0.32f;
    const auto stop = [alpha](juce::uint32 argb) {
        const juce::Colour c(argb);
        return c.withAlpha(c.getFloatAlpha() * alpha);
    };
    juce::ColourGradient gradient(stop(0xff537cd4), 361.0f, 633.0f, stop(0xffec4b50), 616.0f, 633.0f, false);
    gradient.addColour(0.17, stop(0xff449fe4));
    gradient.addColour(0.37, stop(0xff4dc58c));
    gradient.addColour(0.57, stop(0xffbfd859));
    gradient.addColour(0.72, stop(0xfff4ce62));
    gradient.addColour(0.87, stop(0xffef835a));
    g.setGradientFill(gradient);
    g.fillRoundedRectangle(bar, 19.5f);

    g.setColour(pick(dark, 0x77ffffff, 0x73bdd4fc));
    g.drawRoundedRectangle(bar, 19.5f, 1.0f);

    g.setColour(juce::Colour(0xd0ffffff));
    for (const float p : { 0.4f, 0.6f })
        g.fillRect(361.0f + 255.0f * p - 1.0f, 634.0f, 2.0f, 37.0f);
}

// The bar's marker at the clamped workload.
void paintWorkloadMarker(juce::Graphics& g, double workload, bool dark)
{
    const double w = std::isfinite(workload) ? std::clamp(workload, 0.0, 1.0) : 0.0;
    const float marker = 361.0f + 255.0f * static_cast<float>(w);

    g.setColour(juce::Colour(0x44000000));
    g.fillRoundedRectangle({ marker - 5.0f, 628.0f, 12.0f, 51.0f }, 4.0f);
    g.setColour(pick(dark, 0xff454851, 0xff0e1015));
    g.fillRoundedRectangle({ marker - 5.0f, 627.0f, 10.0f, 51.0f }, 4.0f);
    setDiagonalGradient(g, { marker - 3.0f, 628.0f, 6.0f, 48.0f }, juce::Colour(0xffffffff),
                        pick(dark, 0xffdbdee4, 0xff859ab7));
    g.fillRoundedRectangle({ marker - 3.3f, 628.5f, 6.6f, 48.0f }, 2.6f);
}

// One tube picture stretched into the PRE tube window, clipped to its rounded corners, at the
// current opacity.
void paintTubePicture(juce::Graphics& g, const juce::Image& picture)
{
    if (! picture.isValid())
        return;
    juce::Graphics::ScopedSaveState saved(g);
    juce::Path clip;
    clip.addRoundedRectangle(tubeWindow, 11.0f);
    g.reduceClipRegion(clip);
    g.drawImage(picture, tubeWindow, juce::RectanglePlacement::stretchToFit);
}

// The device pixels of the lit tube picture kept at the device's size, painted anew when needed.
juce::Rectangle<int> litTubesLayer(const juce::AffineTransform& device, const PanelPaintInputs& in)
{
    auto& layer = in.displayPaint.layers.litTubes;
    const auto pixels = DeviceLayer::pixelsTouched(device, tubeWindow);
    LayerContent content;
    content.pictures[0] = in.tubeLitImage;
    if (! layer.holds(device, pixels, content))
        layer.repaint(device, pixels, content, [&](juce::Graphics& lg) { paintTubePicture(lg, in.tubeLitImage); });
    return pixels;
}

float litTubesOpacity(const PanelPaintInputs& in) { return static_cast<float>(std::min(in.tubeDrive, 1.0)); }

// The lit tubes over the idle ones at the drive's opacity; with a device transform, from the lit
// picture kept at the device's size.
void paintLitTubes(juce::Graphics& g, const PanelPaintInputs& in, const juce::AffineTransform* device)
{
    if (! (in.tubeDrive > 0.0) || ! in.tubeLitImage.isValid())
        return;
    if (device == nullptr)
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.setOpacity(litTubesOpacity(in));
        paintTubePicture(g, in.tubeLitImage);
        return;
    }
    const auto pixels = litTubesLayer(*device, in);
    in.displayPaint.layers.litTubes.draw(g, *device, pixels, litTubesOpacity(in));
}

const juce::Rectangle<int> smartScreenBounds { 1240, 472, 393, 189 };

// Panel units per device pixel (the clip is rounded to device pixels).
float unitsPerPixel(juce::Graphics& g)
{
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return pixelScale > 0.125f ? 1.0f / pixelScale : 8.0f;
}

// The meter window, which the 30 Hz timer repaints on its own: the MASTER plate covers the
// chassis there, also within the margin by which the framework's rounding of the repainted
// region to device pixels can widen the clip (the margin stays far inside the plate).
bool clipInsideMeterWindow(juce::Graphics& g)
{
    const int margin = static_cast<int>(std::ceil(unitsPerPixel(g) + 1.0f));
    return meterWindowArea.expanded(margin).contains(g.getClipBounds());
}

// The part of a rounded rectangle that every device pixel of it lies in completely: inset by
// what the corners cut off and by a device pixel and a unit for the edges' antialiasing.
juce::Rectangle<int> coveredInterior(juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    const auto in = r.reduced(0.3f * corner + unitsPerPixel(g) + 1.0f);
    return juce::Rectangle<int>::leftTopRightBottom(static_cast<int>(std::ceil(in.getX())),
                                                    static_cast<int>(std::ceil(in.getY())),
                                                    static_cast<int>(std::floor(in.getRight())),
                                                    static_cast<int>(std::floor(in.getBottom())));
}

// Areas of the section that opaque content drawn later covers completely (the meter window's
// photograph, the tube pictures, the screens): what lies beneath them is not drawn. Only
// content known to be opaque counts: an RGB picture, a photograph checked once to be opaque in
// its window, the screens' opaque backgrounds and the smart screen's frame.
void excludeCoveredAreas(juce::Graphics& g, int section, const PanelPaintInputs& in)
{
    switch (section)
    {
        case -1:
            if (in.displayPaint.photoOpaqueIn(in.panelImage, meterWindowPhoto.getSmallestIntegerContainer()))
                g.excludeClipRegion(coveredInterior(g, meterWindowPhoto, 11.0f));
            break;
        case 0:
            if (in.tubeIdleImage.isValid() && in.tubeIdleImage.getFormat() == juce::Image::RGB)
                g.excludeClipRegion(coveredInterior(g, tubeWindow, 11.0f));
            break;
        case 1:
            if (screensLit(in))
                g.excludeClipRegion(coveredInterior(g, controlScreenArea, 6.0f));
            break;
        case 4:
            g.excludeClipRegion(coveredInterior(g, smartInner().expanded(2.0f), 5.0f));
            break;
        default:
            break;
    }
}

// The part of each section that the 30 Hz timer repaints, in panel units: it holds everything
// of the section that moves (the meters, the lit tubes, the screens' curves, the workload
// marker).
std::optional<juce::Rectangle<int>> tickArea(int section)
{
    switch (section)
    {
        case -1: return meterWindowArea;
        case 0: return juce::Rectangle<int> { 101, 210, 220, 358 };
        case 1: return juce::Rectangle<int> { 352, 505, 274, 180 };
        case 4: return juce::Rectangle<int> { 1239, 469, 398, 194 };
        default: return std::nullopt;
    }
}

// What the section's picture beneath its moving content depends on.
LayerContent sectionContent(int section, const PanelPaintInputs& in)
{
    LayerContent content;
    content.dark = in.dark;
    content.language = in.language;
    content.documents = { &in.manifest, &in.controlBounds };
    content.pictures[0] = section == 0 ? in.tubeIdleImage : in.panelImage;
    if (section == -1)
        content.areas = { in.meterColumns[0], in.meterColumns[1], in.meterColumns[2] }; // for its lit picture
    else if (section == 1)
        content.variant = (screensLit(in) ? 1 : 0) | (in.dynamicsScreenOn ? 2 : 0);
    else if (section == 4)
        content.variant = (screensLit(in) ? 1 : 0) | (in.smartScreenOn ? 2 : 0);
    return content;
}

// The section beneath its moving content (all of it for the sections without any).
void paintSectionBase(juce::Graphics& g, int section, juce::Rectangle<float> area, const PanelPaintInputs& in)
{
    {
        juce::Graphics::ScopedSaveState beneathWindows(g);
        excludeCoveredAreas(g, section, in);

        if (section < 0 && ! clipInsideMeterWindow(g))
            paintChassis(g, in.dark, in.displayPaint.reducedFor(in.logoImage, logoArea.getWidth() / unitsPerPixel(g)),
                         in.platesMoving);
        // Everything else of the section lies inside its area; a clip reduced to it keeps the
        // framework from clipping every shape against the parts of a repaint elsewhere.
        g.reduceClipRegion(area.getSmallestIntegerContainer());

        paintPlateSurface(g, area, in.dark, section);
        paintTypography(g, section, area, in);
    }

    juce::Graphics::ScopedSaveState insideSection(g);
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    switch (section)
    {
        case -1:
            paintPanelWindow(g, in.panelImage, meterWindowPhoto, 11.0f);
            break;
        case 0:
            g.setOpacity(1.0f);
            paintTubePicture(g, in.tubeIdleImage);
            break;
        case 1:
            if (screensLit(in))
            {
                {
                    // The screen's opaque background covers all of the photograph but its rim.
                    juce::Graphics::ScopedSaveState beneathScreen(g);
                    g.excludeClipRegion(coveredInterior(g, controlScreenArea, 6.0f));
                    paintPanelWindow(g, in.panelImage, controlScreenArea, 6.0f);
                }
                paintDisplayBase(g, DisplayScreen::control, controlScreenArea, in.dynamicsScreenOn);
            }
            else
            {
                paintPanelWindow(g, in.panelImage, controlScreenArea, 6.0f);
            }
            paintWorkloadBar(g, in.dynamicsScreenOn, in.dark);
            break;
        case 4:
            if (clipTouches(g, smartScreenBounds))
            {
                g.setColour(pick(in.dark, 0xff4b5258, 0xff0b0e12));
                g.fillRoundedRectangle(smartInner().expanded(2.0f), 5.0f);
                if (screensLit(in))
                    paintDisplayBase(g, DisplayScreen::smart, smartScreenArea, in.smartScreenOn);
                else
                    paintPanelWindow(g, in.panelImage, smartInner(), 3.0f);
            }
            break;
        default:
            break;
    }
}

// What the picture of a section's tick area holds of its moving content.
struct PictureHolds
{
    bool litTubes = false;     // the lit tubes at the drive's opacity
    bool fullSegments = false; // the meters' fully lit segments
};

// What moves over the section's base (but what its picture holds). With a device transform, what
// stays the same of it comes from pictures kept at the device's size (the meters' lit segments,
// the lit tubes, the glass over the screens).
void paintSectionLive(juce::Graphics& g, int section, juce::Rectangle<float> area, const PanelPaintInputs& in,
                      const juce::AffineTransform* device, PictureHolds holds)
{
    juce::Graphics::ScopedSaveState insideSection(g);
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    auto& state = in.displayPaint;
    const auto glass = [&](DisplayScreen screen, juce::Rectangle<float> r, bool on) {
        if (device != nullptr)
            paintDisplayGlass(state, g, *device, screen, r, on);
        else
            paintDisplayGlass(state, g, screen, r, on);
    };
    const auto& meters = in.levelMeters;

    switch (section)
    {
        case -1:
            if (holds.fullSegments)
                paintPartialSegmentsAndHolds(g, in.meterColumns, meters.meter, meters.hold);
            else if (device != nullptr)
                paintLevelMeters(g, in.meterColumns, meters.meter, meters.hold, state, *device);
            else
                paintLevelMeters(g, in.meterColumns, meters.meter, meters.hold);
            break;
        case 0:
            if (! holds.litTubes)
                paintLitTubes(g, in, device);
            break;
        case 1:
            if (screensLit(in))
            {
                paintDisplayCurves(state, g, DisplayScreen::control, controlScreenArea, in.dynamicsScreenOn,
                                   in.displayCurves);
                glass(DisplayScreen::control, controlScreenArea, in.dynamicsScreenOn);
            }
            paintWorkloadMarker(g, meters.workload, in.dark);
            break;
        case 4:
            if (! clipTouches(g, smartScreenBounds))
                break;
            if (screensLit(in))
            {
                paintDisplayCurves(state, g, DisplayScreen::smart, smartScreenArea, in.smartScreenOn, in.displayCurves);
                glass(DisplayScreen::smart, smartScreenArea, in.smartScreenOn);
            }
            else
            {
                // A quiet screen shows the photograph and forgets its trails.
                state.clearTrails(DisplayScreen::smart);
            }
            break;
        default:
            break;
    }
}

// The picture of the section's tick area beneath its moving content, ready to be shown under
// the context's transform: painted anew when the scale, the scheme, the language or the
// screens' state changed, but not for a plate that is sliding (it lands on new fractions of a
// pixel every frame; it is painted directly until it rests).
struct SectionLayer
{
    juce::AffineTransform device;
    juce::Rectangle<int> area;   // panel units, excluded from the direct painting
    juce::Rectangle<int> pixels; // the device pixels the picture covers
    DeviceLayer* layer;
};

std::optional<SectionLayer> sectionLayer(juce::Graphics& g, int section, juce::Rectangle<float> area,
                                         const PanelPaintInputs& in)
{
    auto& layers = in.displayPaint.layers;
    auto* layer = layers.sectionBase(section);
    const auto tick = tickArea(section);
    if (! layers.enabled || layer == nullptr || ! tick)
        return std::nullopt;
    const auto device = deviceTransformOf(g);
    if (! device)
        return std::nullopt;

    // A margin of a few device pixels keeps the timer's repaint, rounded out to device pixels,
    // inside the picture; it stays inside the opaque plate (every tick area lies at least 8
    // units inside its plate).
    const float unitsPerDevicePixel = 1.0f / std::min(device->mat00, device->mat11);
    const int margin = juce::jlimit(2, 8, static_cast<int>(std::ceil(2.5f * unitsPerDevicePixel)));
    const auto cached = tick->expanded(margin);
    if (! clipTouches(g, cached))
        return std::nullopt;
    const auto pixels = DeviceLayer::pixelsInside(*device, cached);
    if (pixels.isEmpty())
        return std::nullopt;

    const auto content = sectionContent(section, in);
    if (! layer->holds(*device, pixels, content))
    {
        if (in.platesMoving && section >= 0)
            return std::nullopt;
        layer->repaint(*device, pixels, content, [&](juce::Graphics& lg) { paintSectionBase(lg, section, area, in); });
    }
    return SectionLayer { *device, cached, pixels, layer };
}

// Draws the picture of the section's tick area, with what of the moving content is made from
// pictures too: the PRE window with the lit tubes blended in at the drive's 8-bit opacity (blended
// again only when that changes), the meter window with each column's fully lit segments taken
// from a picture of it with every segment lit.
PictureHolds drawSectionPicture(juce::Graphics& g, int section, juce::Rectangle<float> area,
                                const SectionLayer& s, const PanelPaintInputs& in)
{
    auto& layers = in.displayPaint.layers;
    if (section == 0 && in.tubeDrive > 0.0 && in.tubeLitImage.isValid())
    {
        const auto litPixels = litTubesLayer(s.device, in);
        const auto alpha = juce::Colours::black.withAlpha(litTubesOpacity(in)).getAlpha();
        if (layers.glowingTubes.makeBlend(*s.layer, s.pixels, layers.litTubes, litPixels, alpha))
        {
            layers.glowingTubes.draw(g, s.device, s.pixels);
            return { true, false };
        }
    }
    if (section == -1 && fullSegmentAreas(s.device, in.meterColumns, in.levelMeters.meter, layers.litSegmentAreas))
    {
        auto& lit = layers.meterWindowLit;
        const auto content = sectionContent(section, in);
        if (! lit.holds(s.device, s.pixels, content))
            lit.repaint(s.device, s.pixels, content, [&](juce::Graphics& lg) {
                paintSectionBase(lg, section, area, in);
                paintAllSegmentsLit(lg, in.meterColumns);
            });
        if (layers.meterWindowShown.makeCombination(*s.layer, lit, s.pixels, layers.litSegmentAreas))
        {
            layers.meterWindowShown.draw(g, s.device, s.pixels);
            return { false, true };
        }
    }
    s.layer->draw(g, s.device, s.pixels);
    return {};
}
} // namespace

void paintPanelComponent(juce::Graphics& g, const PanelPaintInputs& in)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    paintPanel(g, -1, in);
}

void paintPlate(juce::Graphics& g, ModuleSlot slot, const PanelPaintInputs& in)
{
    const auto home = panel::plateRect(slot);
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(static_cast<float>(-home.getX()), static_cast<float>(-home.getY())));
    juce::Graphics::ScopedSaveState inner(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    paintPanel(g, slot, in);
}

void paintPanel(juce::Graphics& g, int section, const PanelPaintInputs& in)
{
    const auto area = (section < 0 ? panel::masterSectionRect() : panel::plateRect(section)).toFloat();
    const auto layered = sectionLayer(g, section, area, in);

    // Everything but the tick area is painted directly (nothing when the clip lies inside it, as
    // for the timer's repaint); the picture fills that area exactly.
    if (! layered || ! layered->pixels.contains(deviceClipBoundsOf(g)))
    {
        juce::Graphics::ScopedSaveState beneath(g);
        if (layered)
            g.excludeClipRegion(layered->area);
        if (! g.isClipEmpty())
            paintSectionBase(g, section, area, in);
    }

    PictureHolds holds;
    if (layered)
    {
        // Within the area the clip is one rectangle (unless the repaint itself is several), so
        // the picture is copied without being clipped line by line.
        juce::Graphics::ScopedSaveState within(g);
        if (g.reduceClipRegion(layered->area))
            holds = drawSectionPicture(g, section, area, *layered, in);
    }

    paintSectionLive(g, section, area, in, layered ? &layered->device : nullptr, holds);
}

void paintChassis(juce::Graphics& g, bool dark, const juce::Image& logo, bool platesMoving)
{
    // The module bay is opaque and nothing drawn before it shows through; the title, the logo
    // and the divider lie above it. A clip inside the bay (the timer's repaints of the screens
    // and meters) needs the bay alone.
    const juce::Rectangle<int> bay { 83, 133, 1933, 567 };
    const bool insideBay = bay.contains(g.getClipBounds());

    if (! insideBay)
        paintChassisBody(g, dark);

    g.setColour(pick(dark, 0xffd3d4d9, 0xff111217));
    g.fillRect(bay);
    if (platesMoving)
    {
        // The bay behind the five plates darkens while they move.
        g.setColour(juce::Colour(0xff22242a));
        g.fillRect(84, 133, 1566, 567);
    }

    if (insideBay)
        return;

    const auto ink = inkColour(dark);
    drawUiText(g, editorTexts::productName, { 114.0f, 76.0f, 390.0f, 46.0f }, 32.0f, ink,
               juce::Justification::centredLeft, juce::Font::bold);

    if (logo.isValid())
    {
        g.setColour(ink.withAlpha(0.85f));
        g.drawImage(logo, logoArea, juce::RectanglePlacement::centred, dark);
    }

    g.setColour(pick(dark, 0xffc8c9cc, 0xff484950));
    g.fillRect(1509, 77, 1, 45);
}

namespace
{
// Everything of the chassis beneath the module bay: the background, the dark scheme's rounded
// frame, the shadow, the face, the rails and the mounting slots.
void paintChassisBody(juce::Graphics& g, bool dark)
{
    g.fillAll(pick(dark, 0xffebebee, 0xff101117));

    if (dark)
    {
        setDiagonalGradient(g, { 65.0f, 30.0f, 1956.0f, 714.0f }, juce::Colour(0xff303138), juce::Colour(0xff141518));
        g.fillRoundedRectangle({ 65.0f, 30.0f, 1956.0f, 714.0f }, 33.0f);
        g.setColour(juce::Colour(0xff3a3b42));
        g.drawRoundedRectangle(66.0f, 31.0f, 1954.0f, 712.0f, 33.0f, 2.0f);
    }

    g.setColour(pick(dark, 0x03868b95, 0x0b000000));
    for (int i = 1; i <= 16; ++i)
    {
        const float s = 0.6f * static_cast<float>(i);
        const juce::Rectangle<float> layer { 11.0f - s, 62.0f - s + 1.15f * static_cast<float>(i), 2074.0f + 2.0f * s,
                                             642.0f + 2.0f * s };
        g.fillRoundedRectangle(layer, 10.0f + 0.55f * static_cast<float>(i));
    }

    const juce::Rectangle<float> face { 11.0f, 62.0f, 2074.0f, 642.0f };
    setDiagonalGradient(g, face, pick(dark, 0xfff8f8fa, 0xff35363d), pick(dark, 0xffe8e9ec, 0xff1b1c20));
    g.fillRoundedRectangle(face, 10.0f);
    g.setColour(pick(dark, 0xeaffffff, 0x55878a9c));
    g.drawRoundedRectangle(face, 10.0f, 1.4f);

    for (const float x : { 82.0f, 2017.0f })
    {
        g.setColour(pick(dark, 0xffb0b1b5, 0xff101116));
        g.drawLine(x, 63.0f, x, 703.0f, 1.0f);
        g.setColour(pick(dark, 0xffffffff, 0xff414249));
        g.drawLine(x + 1.0f, 63.0f, x + 1.0f, 703.0f, 1.0f);
    }

    for (const float x : { 44.0f, 2052.0f })
        for (const float y : { 132.0f, 641.0f })
        {
            g.setColour(pick(dark, 0xffffffff, 0xff44454c));
            g.fillRoundedRectangle({ x - 19.0f, y - 11.0f, 38.0f, 25.0f }, 12.0f);
            g.setGradientFill(juce::ColourGradient(pick(dark, 0xffc2c4c9, 0xff090b0d), x - 18.0f, y - 12.0f,
                                                   pick(dark, 0xffe0e0e4, 0xff212227), x + 18.0f, y + 12.0f, false));
            g.fillRoundedRectangle({ x - 18.0f, y - 12.0f, 36.0f, 24.0f }, 12.0f);
        }
}
} // namespace

void paintPlateSurface(juce::Graphics& g, juce::Rectangle<float> a, bool dark, int section)
{
    const juce::Rectangle<float> p { a.getX() + 1.6f, a.getY() + 3.5f, std::max(a.getWidth() - 3.2f, 0.0f),
                                     std::max(a.getHeight() - 7.0f, 0.0f) };

    if (section == 3)
    {
        // POLISH is three stacked pieces; the gaps show the module bay.
        paintPlatePiece(g, { p.getX(), p.getY(), p.getWidth(), 63.0f }, dark, section);
        paintPlatePiece(g, { p.getX(), 202.0f, p.getWidth(), 235.0f }, dark, section);
        paintPlatePiece(g, { p.getX(), 442.0f, p.getWidth(), p.getBottom() - 442.0f }, dark, section);
    }
    else
    {
        paintPlatePiece(g, p, dark, section);
    }

    const float e = p.getX() + 19.0f;
    if (section >= 0)
    {
        if (dark)
        {
            fillGlow(g, { e + 5.0f, 170.0f }, 16.0f, juce::Colour(0x9c9e4aff));
            g.setColour(juce::Colour(0xffd9abff));
            for (const float y : { 165.0f, 172.0f })
                g.fillRoundedRectangle({ e, y, 10.0f, 3.8f }, 1.9f);
        }
        else
        {
            g.setColour(juce::Colour(0xff393941));
            for (const float y : { 165.0f, 170.0f, 175.0f })
                g.fillRect(e, y, 12.0f, 1.35f);
        }
    }

    if (section != 3)
    {
        g.setColour(pick(dark, 0x2881868c, 0x179297a3));
        g.drawLine(e, 197.0f, p.getRight() - 18.0f, 197.0f, 1.0f);
    }
}

void paintPlatePiece(juce::Graphics& g, juce::Rectangle<float> p, bool dark, int section)
{
    if (dark)
        setDiagonalGradient(g, p, juce::Colour(section < 3 ? 0xff393b44 : 0xff2b2d34), juce::Colour(0xff1d1e24));
    else
        setDiagonalGradient(g, p, juce::Colour(0xfff6f6f7), juce::Colour(0xffe9e9ec));
    g.fillRoundedRectangle(p, 11.0f);

    setDiagonalGradient(g, p, pick(dark, 0xffffffff, 0xff696c79), pick(dark, 0xffc3c4c9, 0xff373a46));
    g.drawRoundedRectangle(p, 11.0f, 1.1f);

    if (dark)
    {
        // A glowing bottom edge.
        juce::ColourGradient edge(juce::Colour(0x003c76d9), p.getX(), p.getBottom(), juce::Colour(0x003c76d9),
                                  p.getRight(), p.getBottom(), false);
        edge.addColour(0.5, juce::Colour(0xb769abff));
        g.setGradientFill(edge);
        g.fillRect(p.getX(), p.getBottom() - 1.0f, p.getWidth(), 1.0f);
    }
}

void paintPanelWindow(juce::Graphics& g, const juce::Image& panelImage, juce::Rectangle<float> area, float corner)
{
    if (! panelImage.isValid())
        return;
    juce::Graphics::ScopedSaveState saved(g);
    juce::Path clip;
    clip.addRoundedRectangle(area, corner);
    g.reduceClipRegion(clip);
    g.setOpacity(1.0f);
    g.drawImageAt(panelImage, 0, 0);
}
