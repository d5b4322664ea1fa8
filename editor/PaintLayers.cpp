/*
 * Keeps painted pictures at device pixel size and copies them to the screen while they still fit.
 * The caller obtains the device transform, asks a layer whether it holds the wanted picture,
 * repaints it if not, and then draws it whole or in parts. Opaque layers can also be made from two
 * others, by blending or by taking areas, always starting from a copy of the base. Generation
 * numbers link such a layer to its sources and show when that copy is out of date.
 */
#include "PaintLayers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// The software renderer keeps its current transform in its state stack, which it does not
// show. A pointer to that member, formed in a class derived from the renderer, reads it.
struct SoftwareRendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static const juce::RenderingHelpers::SoftwareRendererSavedState* of(juce::Graphics& g)
    {
        // The cast gives null for any other kind of context, and both callers then report that
        // they know nothing.
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
        return renderer == nullptr ? nullptr : &*(renderer->*(&SoftwareRendererState::stack));
    }
};

// Whole pixels that a translation differs by, when it differs by whole pixels only.
std::optional<int> wholePixels(float difference)
{
    const float rounded = std::round(difference);
    // 2.0004 gives 2 and 2.3 gives nothing. The negated comparison also turns away NaN, which a
    // plain "greater or equal" test would let through.
    if (! (std::abs(difference - rounded) < 1.0e-3f))
        return std::nullopt;
    return static_cast<int>(rounded);
}
} // namespace

std::optional<juce::AffineTransform> deviceTransformOf(juce::Graphics& g)
{
    const auto* state = SoftwareRendererState::of(g);
    if (state == nullptr)
        return std::nullopt;
    const auto& transform = state->transform;
    if (transform.isRotated)
        return std::nullopt;
    const auto t = transform.getTransform();
    // Mirrored, zero and NaN scales are refused: blit inverts this transform, and the layers
    // compare its scale and offset directly.
    if (! (t.mat00 > 0.0f) || ! (t.mat11 > 0.0f) || ! std::isfinite(t.mat02) || ! std::isfinite(t.mat12))
        return std::nullopt;
    return t;
}

juce::Rectangle<int> deviceClipBoundsOf(juce::Graphics& g)
{
    const auto* state = SoftwareRendererState::of(g);
    return state == nullptr || state->clip == nullptr ? juce::Rectangle<int>() : state->clip->getClipBounds();
}

bool LayerContent::operator==(const LayerContent& other) const
{
    // Documents compare by address and images by their shared pixel data, not by content, which
    // keeps the check cheap. A change made in place must therefore show in another field, such as
    // variant.
    return dark == other.dark && variant == other.variant && language == other.language
           && documents == other.documents && pictures == other.pictures && areas == other.areas;
}

juce::Rectangle<int> DeviceLayer::pixelsInside(const juce::AffineTransform& device, juce::Rectangle<int> area)
{
    // As the renderer excludes a rectangle from its clip.
    const auto r = area.toFloat().transformedBy(device);
    // Edges round inwards: 10 to 20 at scale 1.25 is 12.5 to 25, giving pixels 13 to 25. A sliver
    // from 12.2 to 12.8 would come out as 13 to 12, so the size is held at zero.
    const auto x1 = static_cast<int>(std::ceil(r.getX())), y1 = static_cast<int>(std::ceil(r.getY()));
    const auto x2 = static_cast<int>(std::floor(r.getRight())), y2 = static_cast<int>(std::floor(r.getBottom()));
    return { x1, y1, std::max(x2 - x1, 0), std::max(y2 - y1, 0) };
}

juce::Rectangle<int> DeviceLayer::pixelsTouched(const juce::AffineTransform& device, juce::Rectangle<float> area)
{
    return area.transformedBy(device).getSmallestIntegerContainer();
}

bool DeviceLayer::holds(const juce::AffineTransform& device, juce::Rectangle<int> pixels,
                        const LayerContent& content) const
{
    if (! valid || device.mat00 != madeWith.mat00 || device.mat11 != madeWith.mat11
        || pixels.getWidth() != madeAt.getWidth() || pixels.getHeight() != madeAt.getHeight() || content != madeOf)
        return false;
    // Painted at translation 10.25 and now shown at 13.25, the picture has moved 3 pixels, so its
    // left edge must have gone from, say, 40 to 43. A move to 13.5 needs a new painting, because
    // edges would fall differently within the pixels.
    const auto dx = wholePixels(device.mat02 - madeWith.mat02);
    const auto dy = wholePixels(device.mat12 - madeWith.mat12);
    return dx && dy && pixels.getPosition() == madeAt.getPosition() + juce::Point<int>(*dx, *dy);
}

void DeviceLayer::draw(juce::Graphics& g, const juce::AffineTransform& device, juce::Rectangle<int> pixels,
                       float opacity)
{
    if (! valid)
        return;
    const auto shown = pixels.getIntersection(deviceClipBoundsOf(g));
    if (shown.isEmpty())
        return;
    if (shown == pixels)
        return blit(g, image, device, pixels.getPosition(), opacity);

    const auto area = shown - pixels.getPosition();
    // The clipped image shares the layer's pixels, so it can be kept while the same part is asked
    // for, even if a new blend writes into them. Code that replaces the image itself must drop it.
    if (area != clippedArea || ! clippedPicture.isValid())
    {
        clippedArea = area;
        clippedPicture = image.getClippedImage(area);
    }
    blit(g, clippedPicture, device, shown.getPosition(), opacity);
}

void DeviceLayer::setParts(const std::vector<juce::Rectangle<int>>& partPixels)
{
    parts.clear();
    for (const auto& p : partPixels)
    {
        // Parts arrive in device pixels and are stored relative to the image. One that lies
        // outside keeps an empty entry, so the indexes given to drawPart still match the caller's
        // list.
        const auto area = (p - madeAt.getPosition()).getIntersection(image.getBounds());
        parts.emplace_back(area, area.isEmpty() ? juce::Image() : image.getClippedImage(area));
    }
}

void DeviceLayer::drawPart(juce::Graphics& g, const juce::AffineTransform& device, juce::Rectangle<int> pixels,
                           size_t part, float opacity) const
{
    if (valid && part < parts.size() && parts[part].second.isValid())
        blit(g, parts[part].second, device, pixels.getPosition() + parts[part].first.getPosition(), opacity);
}

void DeviceLayer::blit(juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& device,
                       juce::Point<int> at, float opacity)
{
    if (! (opacity > 0.0f))
        return;
    juce::Graphics::ScopedSaveState saved(g);
    // A copy of whole pixels: the renderer blits an image whose transform to the device is a
    // translation; at low quality it rounds that translation to the nearest pixel.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // Only the alpha of this colour matters: it sets the opacity of the image drawn next.
    g.setColour(juce::Colours::black.withAlpha(std::min(opacity, 1.0f)));
    // The inverse cancels the context's own transform, which leaves a plain move to the device
    // pixel "at".
    g.drawImageTransformed(picture, juce::AffineTransform::translation(static_cast<float>(at.x), static_cast<float>(at.y))
                                        .followedBy(device.inverted()));
}

std::uint64_t DeviceLayer::nextGeneration()
{
    // One counter serves all layers, so a number identifies one state of one picture. The first is
    // 1; the 0 in a fresh layer means that nothing was made yet.
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}

// This layer as a copy of base, ready for what is taken from the other picture; copies base
// again when either picture, or the other's place on it, changed since the last time.
bool DeviceLayer::copyOf(const DeviceLayer& base, const DeviceLayer& other, juce::Point<int> otherOffset)
{
    if (! opaque || ! base.valid || ! other.valid || ! base.opaque || base.madeWith.mat00 != other.madeWith.mat00
        || base.madeWith.mat11 != other.madeWith.mat11)
        return false;
    // With sources 7 and 9 recorded, a repaint that makes the base 12 forces a new copy. Otherwise
    // the earlier blend or taken areas stay in the image, and the callers build on them.
    if (valid && madeFrom[0] == base.generation && madeFrom[1] == other.generation && madeFromOffset == otherOffset)
        return true;

    // A new image need not be cleared, since the copy below overwrites every pixel.
    if (! image.isValid() || image.getBounds() != base.image.getBounds() || image.getFormat() != base.image.getFormat())
        image = juce::Image(base.image.getFormat(), base.image.getWidth(), base.image.getHeight(), false,
                            juce::SoftwareImageType());
    copyPixels(base.image, image, image.getBounds());
    madeWith = base.madeWith;
    madeOf = base.madeOf;
    madeFrom[0] = base.generation;
    madeFrom[1] = other.generation;
    madeFromOffset = otherOffset;
    // The image is now the bare base: -1 matches no 8-bit alpha, so the next blend runs, and no
    // areas count as taken.
    blendAlpha = -1;
    takenAreas.clear();
    clippedPicture = {};
    parts.clear();
    valid = true;
    generation = nextGeneration();
    return true;
}

bool DeviceLayer::makeBlend(const DeviceLayer& base, juce::Rectangle<int> basePixels, const DeviceLayer& over,
                            juce::Rectangle<int> overPixels, juce::uint8 alpha)
{
    const auto offset = overPixels.getPosition() - basePixels.getPosition();
    if (over.opaque || ! copyOf(base, over, offset))
        return false;
    // Both pictures can move together without a new generation, so the position is updated before
    // the early return.
    madeAt = basePixels;
    if (blendAlpha == alpha)
        return true;
    blendAlpha = alpha;

    // As the renderer blits the picture at that opacity: each pixel blended with the alpha + 1.
    const auto area = over.image.getBounds().translated(offset.x, offset.y).getIntersection(image.getBounds());
    if (area.isEmpty())
        return true;
    const juce::uint32 extra = static_cast<juce::uint32>(alpha) + 1;
    // Pixels are read from the base, not from this image, so successive alphas replace one another
    // instead of adding up.
    const juce::Image::BitmapData from(base.image, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const juce::Image::BitmapData lit(over.image, area.getX() - offset.x, area.getY() - offset.y, area.getWidth(),
                                      area.getHeight());
    const juce::Image::BitmapData to(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                     juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        // The casts rely on the formats that prepareImage chooses: RGB for opaque layers, ARGB for
        // the others.
        const auto* b = reinterpret_cast<const juce::PixelRGB*>(from.getLinePointer(y));
        const auto* l = reinterpret_cast<const juce::PixelARGB*>(lit.getLinePointer(y));
        auto* t = reinterpret_cast<juce::PixelRGB*>(to.getLinePointer(y));
        for (int x = 0; x < area.getWidth(); ++x)
        {
            juce::PixelRGB p = b[x];
            // Alpha 252 gives 253 and a weighted blend; from alpha 253 on, the overlay is blended
            // at full strength.
            if (extra < 0xfe)
                p.blend(l[x], extra);
            else
                p.blend(l[x]);
            t[x] = p;
        }
    }
    // The pixels changed, so a layer made from this one must see a new generation.
    generation = nextGeneration();
    return true;
}

bool DeviceLayer::makeCombination(const DeviceLayer& base, const DeviceLayer& other, juce::Rectangle<int> pixels,
                                  const std::vector<juce::Rectangle<int>>& areasFromOther)
{
    if (! other.opaque || other.image.getBounds() != base.image.getBounds() || ! copyOf(base, other, {}))
        return false;
    madeAt = pixels;

    const auto within = [&](juce::Rectangle<int> area) {
        return (area - pixels.getPosition()).getIntersection(image.getBounds());
    };
    // Areas are compared in order, after clipping to the image. One difference is enough to
    // restore and take all of them again.
    bool same = takenAreas.size() == areasFromOther.size();
    for (size_t i = 0; same && i < areasFromOther.size(); ++i)
        same = within(areasFromOther[i]) == takenAreas[i];
    if (same)
        return true;

    // Every area taken before goes back to the base first, so that areas that overlap never
    // undo one another.
    for (const auto& area : takenAreas)
        copyPixels(base.image, image, area);
    takenAreas.clear();
    for (const auto& a : areasFromOther)
    {
        const auto area = within(a);
        copyPixels(other.image, image, area);
        // Empty areas are recorded too, or the sizes would differ on the next call and force
        // needless copying.
        takenAreas.push_back(area);
    }
    generation = nextGeneration();
    return true;
}

void DeviceLayer::copyPixels(const juce::Image& from, juce::Image& to, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    const juce::Image::BitmapData source(from, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const juce::Image::BitmapData target(to, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                         juce::Image::BitmapData::writeOnly);
    // Rows are copied one at a time, because a line of an image can be longer in memory than the
    // area's width, above all in a section of a larger canvas.
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(target.getLinePointer(y), source.getLinePointer(y),
                    static_cast<size_t>(area.getWidth() * source.pixelStride));
}

void DeviceLayer::reset()
{
    // Generation and paint count survive. Layers made from this one refuse it until a repaint,
    // which brings a new generation.
    valid = false;
    canvas = {};
    image = {};
    madeOf = {};
    clippedPicture = {};
    parts.clear();
}

void DeviceLayer::prepareImage(juce::Rectangle<int> pixels)
{
    // At least one pixel each way, so the inner image exists even for an empty area. A 100 by 40
    // picture gets a 102 by 42 canvas and starts at (1, 1).
    const int w = std::max(pixels.getWidth(), 1), h = std::max(pixels.getHeight(), 1);
    const int canvasWidth = w + 2 * canvasMargin, canvasHeight = h + 2 * canvasMargin;
    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
    // A canvas that is reused must be cleared, or the old painting would show through wherever the
    // new one leaves gaps.
    if (canvas.isValid() && canvas.getWidth() == canvasWidth && canvas.getHeight() == canvasHeight
        && canvas.getFormat() == format)
        canvas.clear(canvas.getBounds());
    else
        canvas = juce::Image(format, canvasWidth, canvasHeight, true, juce::SoftwareImageType());
    image = canvas.getClippedImage({ canvasMargin, canvasMargin, w, h });
    // The layer counts as empty until repaint has finished, and the cached sections go because
    // they may belong to the old canvas.
    valid = false;
    clippedPicture = {};
    parts.clear();
}

DeviceLayer* PanelLayers::sectionBase(int section)
{
    switch (section)
    {
        case -1: return &meterWindow;
        case 0: return &tubeWindow;
        case 1: return &dynamicsScreen;
        case 4: return &adaptiveScreen;
        // Other sections keep no base picture, so callers must expect null.
        default: return nullptr;
    }
}

int PanelLayers::paintings() const
{
    int n = 0;
    // A layer added to the struct must be listed here as well, or its paintings go uncounted.
    for (const auto* layer : { &meterWindow, &tubeWindow, &dynamicsScreen, &adaptiveScreen, &litTubes, &glowingTubes,
                               &meterWindowLit, &meterWindowShown, &meterSegments[0], &meterSegments[1], &controlGlass,
                               &smartGlass })
        n += layer->paintings();
    return n;
}
