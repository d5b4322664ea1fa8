// What the panel painting reads, held the way the panel holds it, for the painting tests, the
// painting benchmark and the picture run. Two sources: small documents and solid-colour images
// made here (the tests), or the embedded archive, images and phrases (benchmark and pictures).
#pragma once

#include "AssetArchive.h"
#include "EditorResources.h"
#include "PanelGeometry.h"
#include "PanelPainting.h"
#include "TextPaths.h"

#include "dsp/display_curves_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace painting_fixture
{
inline juce::Image solidImage(int w, int h, juce::Colour colour, juce::Image::PixelFormat format = juce::Image::RGB)
{
    juce::Image image(format, w, h, false, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    return image;
}

inline juce::var rectVar(float x, float y, float w, float h)
{
    return juce::Array<juce::var> { x, y, w, h };
}

inline juce::var typographyEntry(const char* id, juce::var rect, const char* en, const char* zhUtf8)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty("id", id);
    entry->setProperty("rect", rect);
    auto* label = new juce::DynamicObject();
    label->setProperty("en", en);
    label->setProperty("zh", juce::String::fromUTF8(zhUtf8));
    entry->setProperty("label", juce::var(label));
    return juce::var(entry);
}

// A manifest with the typography entries the tests look at.
inline juce::var smallManifest()
{
    juce::Array<juce::var> entries {
        typographyEntry("module-pre", rectVar(129, 154, 60, 36), "PRE", u8"前级"),
        typographyEntry("module-dynamics", rectVar(387, 154, 95, 36), "DYNAMICS", u8"动态"),
        typographyEntry("module-character", rectVar(684, 154, 115, 36), "CHARACTER", u8"音色"),
        typographyEntry("knob-calibrate", rectVar(387, 452, 196, 30), "CALIBRATE", u8"校准"),
        typographyEntry("module-master", rectVar(1675, 154, 120, 36), "MASTER", u8"总输出"),
        typographyEntry("legend-vocal", rectVar(1248, 660, 72, 25), "VOCAL", u8"人声"),
        typographyEntry("legend-dynamics", rectVar(1406, 660, 72, 25), "EQ", u8"均衡"),
        typographyEntry("legend-deess", rectVar(1564, 660, 72, 25), "DE-ESS", u8"去齿音"),
    };
    auto* typography = new juce::DynamicObject();
    typography->setProperty("entries", entries);
    auto* manifest = new juce::DynamicObject();
    manifest->setProperty("typography", juce::var(typography));
    return juce::var(manifest);
}

// The controls.json bounds the painting reads: header switches and knobs.
inline ControlBoundsMap smallControlBounds()
{
    return {
        { "preLowCut", { 191, 151, 83, 41 } },      { "dynStabilizer", { 486, 151, 88, 41 } },
        { "toneWarm", { 806, 151, 77, 41 } },       { "polishForward", { 1064, 151, 88, 41 } },
        { "smartSoft", { 1500, 143, 83, 45 } },     { "calibrate", { 387, 248, 196, 203 } },
        { "tone", { 691, 248, 196, 203 } },         { "air", { 1004, 249, 154, 159 } },
        { "body", { 1003, 471, 156, 159 } },        { "stability", { 1258, 249, 158, 162 } },
        { "deess", { 1450, 249, 157, 162 } },       { "mix", { 1674, 259, 144, 152 } },
        { "output", { 1673, 483, 146, 150 } },
    };
}

struct CurvesDeleter
{
    void operator()(DisplayCurves* c) const { displayCurvesDestroy(c); }
};

struct PanelFixture
{
    bool dark = false;
    juce::String language { "en" };
    juce::var manifest;
    ControlBoundsMap controlBounds;
    juce::Image panelImage, tubeIdleImage, tubeLitImage, logoImage;
    double tubeDrive = 0.0;
    std::unique_ptr<LevelMeters> levelMeters = std::make_unique<LevelMeters>();
    juce::Rectangle<float> meterColumns[3] { { 1862, 216, 26, 426 }, { 1903, 216, 26, 426 }, { 1944, 216, 26, 426 } };
    std::unique_ptr<DisplayCurves, CurvesDeleter> displayCurves { displayCurvesCreate() };
    TextPathLibrary phraseLibrary;
    DisplayPaintState displayPaint;
    bool platesMoving = false;
    bool dynamicsScreenOn = true;
    bool smartScreenOn = true;
    std::unique_ptr<AssetArchive> archive;

    // Small documents and solid images: green photograph, red idle and blue lit tubes.
    PanelFixture()
        : manifest(smallManifest()), controlBounds(smallControlBounds()),
          panelImage(solidImage(panel::designWidth, panel::designHeight, juce::Colour(0xff00ff00))),
          tubeIdleImage(solidImage(262, 436, juce::Colour(0xffff0000))),
          tubeLitImage(solidImage(262, 436, juce::Colour(0xff0000ff)))
    {
        displayPaint.library = &phraseLibrary;
    }

    PanelPaintInputs inputs()
    {
        return { dark, language, manifest, controlBounds, panelImage, tubeIdleImage, tubeLitImage, logoImage,
                 tubeDrive, *levelMeters, meterColumns, *displayCurves, displayPaint, platesMoving,
                 dynamicsScreenOn, smartScreenOn };
    }

    // The embedded archive's documents and photograph, and the embedded images and phrases,
    // where the module holds them (each part keeps its small stand-in otherwise).
    void useEmbeddedAssets()
    {
        archive = std::make_unique<AssetArchive>();
        const auto embeddedManifest = archive->loadJsonEntry("native/manifest.json");
        if (embeddedManifest.isObject())
        {
            manifest = embeddedManifest;
            if (const auto* columns = manifest["displays"]["meterColumns"].getArray())
                for (int i = 0; i < 3 && i < columns->size(); ++i)
                    if (const auto* r = (*columns)[i].getArray(); r != nullptr && r->size() == 4)
                        meterColumns[i] = { (float) (*r)[0], (float) (*r)[1], (float) (*r)[2], (float) (*r)[3] };
        }
        const auto controlsDocument = archive->loadControlsJson();
        if (const auto* controls = controlsDocument.getArray())
        {
            controlBounds.clear();
            for (const auto& item : *controls)
                if (const auto* b = item["bounds"].getArray(); b != nullptr && b->size() == 4)
                    controlBounds[item["id"].toString()] = { (int) (*b)[0], (int) (*b)[1], (int) (*b)[2], (int) (*b)[3] };
        }
        if (auto photo = archive->loadPanelImage("native/base-gold-zh.png"); photo.isValid())
            panelImage = photo;

        const auto decode = [](EmbeddedResource r, juce::Image& into) {
            if (! r.isEmpty())
                if (auto image = juce::ImageFileFormat::loadFrom(r.data, r.size); image.isValid())
                    into = image;
        };
        decode(editorResources::tubeIdlePng(), tubeIdleImage);
        decode(editorResources::tubeLitPng(), tubeLitImage);
        decode(editorResources::studioLogoPng(), logoImage);
        phraseLibrary.share(embeddedPanelPhrases());
    }

    // Display values of a vocal in full flow: band levels falling with frequency, a few adaptive
    // EQ moves, some de-essing and multiband work, a second of ticks at 30 Hz.
    void animate(double phase = 0.0)
    {
        float frame[TAVRIN_DISPLAY_CURVES_INPUT_SIZE] {};
        for (int j = 0; j < 24; ++j)
            frame[j] = -20.0f - 1.1f * j + 6.0f * std::sin(0.7f * j + static_cast<float>(phase));
        for (int j = 0; j < 12; ++j)
        {
            frame[24 + j] = -24.0f - 1.6f * j + 5.0f * std::cos(0.9f * j + static_cast<float>(phase));
            frame[36 + j] = 3.5f * std::sin(0.8f * j + 1.0f + static_cast<float>(phase));
        }
        frame[48] = 3.0f;
        frame[49] = 0.2f;
        const float reductions[4] = { 1.5f, 4.0f, 2.5f, 0.5f };
        for (int n = 0; n < 4; ++n)
            frame[50 + n] = reductions[n];

        const double levels[3] = { -14.0, -12.5, -10.0 };
        for (int tick = 0; tick < 30; ++tick)
        {
            tavrin::dsp::displayCurvesAdvance(displayCurves.get(), frame, true, smartScreenOn, dynamicsScreenOn,
                                              1.0 / 30.0);
            levelMeters->advance(1.0 / 30.0, levels, true);
        }
        tubeDrive = 0.62;
    }
};

// The component structure the painting runs in: a window that fills itself black, the panel
// component (2095 x 779 units, scaled to the window) and the five plates at their home
// positions, each painting through the panel painting's entry points.
struct PanelWindow : juce::Component
{
    struct Plate : juce::Component
    {
        PanelFixture& fixture;
        ModuleSlot slot;
        Plate(PanelFixture& f, ModuleSlot s) : fixture(f), slot(s) {}
        void paint(juce::Graphics& g) override { paintPlate(g, slot, fixture.inputs()); }
    };

    struct Panel : juce::Component
    {
        PanelFixture& fixture;
        explicit Panel(PanelFixture& f) : fixture(f) {}
        void paint(juce::Graphics& g) override { paintPanelComponent(g, fixture.inputs()); }
    };

    PanelFixture& fixture;
    Panel panelComponent { fixture };
    std::unique_ptr<Plate> plates[panel::moduleCount];

    PanelWindow(PanelFixture& f, int width, int height) : fixture(f)
    {
        setSize(width, height);
        panelComponent.setBounds(0, 0, panel::designWidth, panel::designHeight);
        panelComponent.setTransform(juce::AffineTransform::scale(width / (float) panel::designWidth,
                                                                 height / (float) panel::designHeight));
        addAndMakeVisible(panelComponent);
        for (ModuleSlot slot = 0; slot < panel::moduleCount; ++slot)
        {
            plates[slot] = std::make_unique<Plate>(fixture, slot);
            plates[slot]->setBounds(panel::plateRect(slot));
            panelComponent.addAndMakeVisible(*plates[slot]);
        }
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // The window's pixels that a repaint of the rectangle of a plate (or of the panel, slot -1)
    // marks, as the framework maps it up to the window.
    juce::Rectangle<int> windowAreaOf(ModuleSlot slot, juce::Rectangle<int> area)
    {
        return getLocalArea(slot < 0 ? static_cast<juce::Component*>(&panelComponent) : plates[slot].get(), area);
    }

    // The window painted into the image, inside the region only when one is given.
    void paintInto(juce::Image& image, const juce::RectangleList<int>* region = nullptr)
    {
        juce::Graphics g(image);
        if (region != nullptr)
            g.reduceClipRegion(*region);
        paintEntireComponent(g, false);
    }
};

// The regions the 30 Hz tick repaints: the PRE tubes, the DYNAMICS screen and workload bar and
// the ADAPTIVE screen in plate coordinates, and the MASTER meter window in panel coordinates.
inline juce::RectangleList<int> tickRepaintRegion(PanelWindow& window)
{
    juce::RectangleList<int> region;
    region.add(window.windowAreaOf(0, { 17, 77, 220, 358 }));
    region.add(window.windowAreaOf(1, { 10, 372, 274, 180 }));
    region.add(window.windowAreaOf(4, { 18, 336, 398, 194 }));
    region.add(window.windowAreaOf(-1, { 1838, 197, 158, 466 }));
    return region;
}
} // namespace painting_fixture
