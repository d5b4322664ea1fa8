#pragma once

// Pictures of parts of the panel kept at the device's pixel size, so that the 30 Hz repaint
// copies what stays the same from frame to frame (the plates beneath the moving content, the
// photograph's windows, the idle tubes, the screens' backgrounds and glass, lit meter segments)
// instead of painting it again. A picture is painted under one device transform and shown
// again under any transform that differs from it by whole device pixels only, so it lands on
// exactly the pixels it was painted for and looks as the direct painting does.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The transform from the context's user space to its device pixels, when the framework's
// software renderer draws (the editor's window on Linux and Windows, and software images) and
// the transform only scales and moves; nothing otherwise (the painting then draws directly).
std::optional<juce::AffineTransform> deviceTransformOf(juce::Graphics& g);

// The bounds of the clip in device pixels, for a context that deviceTransformOf knows (empty
// otherwise, and when nothing can be drawn).
juce::Rectangle<int> deviceClipBoundsOf(juce::Graphics& g);

// What a picture shows apart from the transform it was painted under: the colour scheme, the
// language, the documents and images drawn into it and whatever else changes it (variant).
struct LayerContent
{
    bool dark = false;
    int variant = 0;
    juce::String language;
    std::array<const void*, 2> documents {};
    std::array<juce::Image, 2> pictures;
    std::array<juce::Rectangle<float>, 3> areas {};

    bool operator==(const LayerContent& other) const;
    bool operator!=(const LayerContent& other) const { return ! operator==(other); }
};

class DeviceLayer
{
public:
    // An opaque layer is kept without alpha (copied faster); everything it covers must be painted
    // opaque.
    explicit DeviceLayer(bool opaquePicture = false) : opaque(opaquePicture) {}

    // The device pixels that lie wholly inside the area under the transform: what the framework
    // leaves out when the area is excluded from the clip, so that a picture of them fills
    // exactly that hole.
    static juce::Rectangle<int> pixelsInside(const juce::AffineTransform& device, juce::Rectangle<int> area);

    // The device pixels that the area touches.
    static juce::Rectangle<int> pixelsTouched(const juce::AffineTransform& device, juce::Rectangle<float> area);

    // Whether the layer holds this content's picture of these pixels for this transform: painted
    // under the same scale, at a translation that differs by whole pixels, which moved its
    // pixels to these.
    bool holds(const juce::AffineTransform& device, juce::Rectangle<int> pixels, const LayerContent& content) const;

    // Paints the picture anew: `paint` (a callable taking juce::Graphics&) draws in user space
    // and reaches only these device pixels. The image is reused while the size stays.
    template <typename Painter>
    void repaint(const juce::AffineTransform& device, juce::Rectangle<int> pixels, const LayerContent& content,
                 Painter&& paint)
    {
        prepareImage(pixels);
        {
            juce::Graphics g(canvas);
            g.addTransform(device.translated(static_cast<float>(canvasMargin - pixels.getX()),
                                             static_cast<float>(canvasMargin - pixels.getY())));
            g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
            paint(g);
        }
        madeWith = device;
        madeAt = pixels;
        madeOf = content;
        valid = true;
        generation = nextGeneration();
        ++paintCount;
    }

    // Makes this opaque layer `base` (opaque, shown on basePixels) with `over` (shown on
    // overPixels under the same transform) blended onto it at the 8-bit alpha, pixel for pixel
    // as drawing `over` on `base` at that opacity does. Blends again only when the alpha, either
    // picture or where they meet changed. Drawn on basePixels. False (nothing made) when the
    // pictures do not fit together.
    bool makeBlend(const DeviceLayer& base, juce::Rectangle<int> basePixels, const DeviceLayer& over,
                   juce::Rectangle<int> overPixels, juce::uint8 alpha);

    // Makes this opaque layer `base` with the areas (device pixels) taken from `other`, an
    // opaque picture of the same pixels (both shown on `pixels`); copies only the areas that
    // changed since the last call. Drawn on `pixels`. False (nothing made) when the pictures
    // do not fit together.
    bool makeCombination(const DeviceLayer& base, const DeviceLayer& other, juce::Rectangle<int> pixels,
                         const std::vector<juce::Rectangle<int>>& areasFromOther);

    // Draws the picture on its pixels (those `holds` was asked about), through the clip, at the
    // opacity. Only the part inside the clip's bounds is drawn: the framework clips a picture
    // that reaches beyond the clip line by line, which costs as much as copying it.
    void draw(juce::Graphics& g, const juce::AffineTransform& device, juce::Rectangle<int> pixels,
              float opacity = 1.0f);

    // Parts of the picture (device pixels, as painted) that are drawn alone: kept from one
    // repaint to the next, so that drawing one needs nothing new.
    void setParts(const std::vector<juce::Rectangle<int>>& partPixels);
    void drawPart(juce::Graphics& g, const juce::AffineTransform& device, juce::Rectangle<int> pixels, size_t part,
                  float opacity = 1.0f) const;

    void reset();

    // How often the picture was painted (blends and combinations are not paintings).
    int paintings() const { return paintCount; }

private:
    void prepareImage(juce::Rectangle<int> pixels);
    static std::uint64_t nextGeneration();
    // Copies the area of `from` to the same area of `to` (same format and size).
    static void copyPixels(const juce::Image& from, juce::Image& to, juce::Rectangle<int> area);
    bool copyOf(const DeviceLayer& base, const DeviceLayer& other, juce::Point<int> otherOffset);
    static void blit(juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& device,
                     juce::Point<int> at, float opacity);

    bool opaque;
    // The picture is painted on a canvas a pixel larger on every side and kept as its inside:
    // the renderer covers the last column of its target only by 255/256 (an edge table ends
    // short of the right bound), which would darken the picture's edge against the black the
    // canvas starts from.
    static constexpr int canvasMargin = 1;
    juce::Image canvas;
    juce::Image image; // the inside of the canvas, or a picture made from others
    juce::AffineTransform madeWith;
    juce::Rectangle<int> madeAt;
    LayerContent madeOf;
    bool valid = false;
    int paintCount = 0;
    std::uint64_t generation = 0; // which painting of the picture this is
    // What a blend or a combination was made of: the generations of its pictures, the alpha or
    // the areas taken from the second one (within the image).
    std::uint64_t madeFrom[2] {};
    juce::Point<int> madeFromOffset;
    int blendAlpha = -1;
    std::vector<juce::Rectangle<int>> takenAreas;
    // The part last drawn because the clip left out the rest (within the image).
    juce::Rectangle<int> clippedArea;
    juce::Image clippedPicture;
    std::vector<std::pair<juce::Rectangle<int>, juce::Image>> parts; // within the image
};

// The panel painting's layers, kept by the panel from paint to paint.
struct PanelLayers
{
    // False paints everything directly on every frame (for comparing the two).
    bool enabled = true;

    // Each repainted section beneath its moving content: the MASTER meter window, the PRE tube
    // window, the DYNAMICS screen with its workload bar, the ADAPTIVE screen.
    DeviceLayer meterWindow { true }, tubeWindow { true }, dynamicsScreen { true }, adaptiveScreen { true };
    DeviceLayer litTubes;             // the lit tube picture in its window
    DeviceLayer glowingTubes { true }; // the tube window with the lit tubes blended in
    DeviceLayer meterWindowLit { true };  // the meter window with every segment lit
    DeviceLayer meterWindowShown { true }; // the meter window with the lit segments of each column
    DeviceLayer meterSegments[2];     // every second meter segment lit: even ones, odd ones
    DeviceLayer controlGlass, smartGlass; // what lies over each screen's curves
    std::vector<juce::Rectangle<int>> litSegmentAreas; // where meterWindowShown shows meterWindowLit

    DeviceLayer* sectionBase(int section);

    // How many pictures were painted so far, all layers together.
    int paintings() const;
};
