// The panel painting on software images: the module bay while plates move, the PRE tubes, the
// screens at rest, the workload marker, and plates that show their own section wherever they
// stand. Images hold the whole panel in panel units unless a test says otherwise.
#include "PanelPainting.h"

#include "panel_painting_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

namespace
{
using painting_fixture::PanelFixture;

juce::Image panelImageOf(int w = panel::designWidth, int h = panel::designHeight)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Paints the component's section, then each plate at its home position, as the panel does.
juce::Image paintWholePanel(PanelFixture& fixture)
{
    auto image = panelImageOf();
    juce::Graphics g(image);
    const auto in = fixture.inputs();
    paintPanelComponent(g, in);
    for (ModuleSlot slot = 0; slot < panel::moduleCount; ++slot)
    {
        juce::Graphics::ScopedSaveState saved(g);
        const auto home = panel::plateRect(slot);
        g.reduceClipRegion(home);
        g.setOrigin(home.getPosition());
        paintPlate(g, slot, in);
    }
    return image;
}

// One plate painted in its own coordinates, as its paint hook receives them.
juce::Image paintPlateAlone(PanelFixture& fixture, ModuleSlot slot)
{
    const auto home = panel::plateRect(slot);
    auto image = panelImageOf(home.getWidth(), home.getHeight());
    juce::Graphics g(image);
    paintPlate(g, slot, fixture.inputs());
    return image;
}

juce::PixelARGB at(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getPixelARGB(); }

bool sameColour(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Equal within one step per channel (gradients round their positions in device space).
bool sameRegion(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (! sameColour(a.getPixelAt(x, y), b.getPixelAt(x, y), 1))
                return false;
    return true;
}
} // namespace

TEST(PanelPainting, TheBayBehindThePlatesDarkensWhilePlatesMove)
{
    for (const bool dark : { false, true })
    {
        PanelFixture fixture;
        fixture.dark = dark;
        const juce::Colour bay(dark ? 0xff111217 : 0xffd3d4d9);

        auto still = panelImageOf();
        {
            juce::Graphics g(still);
            paintPanelComponent(g, fixture.inputs());
        }
        fixture.platesMoving = true;
        auto moving = panelImageOf();
        {
            juce::Graphics g(moving);
            paintPanelComponent(g, fixture.inputs());
        }

        // (500, 400) lies behind the DYNAMICS plate; x 1651 is the bay's strip beside MASTER.
        EXPECT_TRUE(sameColour(still.getPixelAt(500, 400), bay, 0)) << dark;
        EXPECT_TRUE(sameColour(moving.getPixelAt(500, 400), juce::Colour(0xff22242a), 0)) << dark;
        EXPECT_TRUE(sameColour(moving.getPixelAt(1651, 400), bay, 0)) << dark;
    }
}

TEST(PanelPainting, TheTubesShowTheIdlePictureAndTheLitOneAtTheDrivesOpacity)
{
    PanelFixture fixture; // idle tubes red, lit tubes blue
    const int x = 210 - 84, y = 388 - 133; // the tube window's middle, in plate coordinates

    fixture.tubeDrive = 0.0;
    EXPECT_TRUE(sameColour(paintPlateAlone(fixture, 0).getPixelAt(x, y), juce::Colour(0xffff0000), 0));

    fixture.tubeDrive = 0.5;
    const auto half = paintPlateAlone(fixture, 0).getPixelAt(x, y);
    EXPECT_TRUE(sameColour(half, juce::Colour(128, 0, 127), 2)) << half.toDisplayString(true);

    fixture.tubeDrive = 1.0;
    EXPECT_TRUE(sameColour(paintPlateAlone(fixture, 0).getPixelAt(x, y), juce::Colour(0xff0000ff), 0));
}

TEST(PanelPainting, QuietScreensShowThePhotographAndTheAdaptiveScreenForgetsItsTrails)
{
    PanelFixture fixture; // a green photograph
    const juce::Colour photo(0xff00ff00);
    const auto controlMiddle = juce::Point<int>(488 - 342, 561 - 133);
    const auto smartMiddle = juce::Point<int>(1436 - 1221, 566 - 133);

    fixture.levelMeters->levelDb[1] = -50.0;
    auto dynamics = paintPlateAlone(fixture, 1);
    auto adaptive = paintPlateAlone(fixture, 4);
    EXPECT_FALSE(sameColour(dynamics.getPixelAt(controlMiddle.x, controlMiddle.y), photo, 40));
    EXPECT_FALSE(sameColour(adaptive.getPixelAt(smartMiddle.x, smartMiddle.y), photo, 40));
    EXPECT_EQ(fixture.displayPaint.smartTrails.size(), 1u);

    fixture.levelMeters->levelDb[1] = -82.0; // at or below -82 dB the screens rest
    dynamics = paintPlateAlone(fixture, 1);
    adaptive = paintPlateAlone(fixture, 4);
    EXPECT_TRUE(sameColour(dynamics.getPixelAt(controlMiddle.x, controlMiddle.y), photo, 0));
    EXPECT_TRUE(sameColour(adaptive.getPixelAt(smartMiddle.x, smartMiddle.y), photo, 0));
    EXPECT_TRUE(fixture.displayPaint.smartTrails.empty());
    // The photograph sits in the dark frame: just outside its inner rectangle the frame shows.
    EXPECT_TRUE(sameColour(adaptive.getPixelAt(1247 - 1221, 566 - 133), juce::Colour(0xff4b5258), 0)) << adaptive.getPixelAt(1247 - 1221, 566 - 133).toDisplayString(true);
}

TEST(PanelPainting, TheWorkloadMarkerStaysOnTheBarForValuesOutsideZeroToOne)
{
    PanelFixture fixture;
    const juce::Rectangle<int> barRegion { 350 - 342, 620 - 133, 280, 65 }; // around the bar, plate coordinates
    const auto paintAt = [&](double workload) {
        fixture.levelMeters->workload = workload;
        return paintPlateAlone(fixture, 1);
    };

    const auto full = paintAt(1.0);
    EXPECT_TRUE(sameRegion(full, paintAt(7.5), barRegion));
    EXPECT_TRUE(sameRegion(paintAt(0.0), paintAt(-3.0), barRegion));
    EXPECT_TRUE(sameRegion(paintAt(0.0), paintAt(std::numeric_limits<double>::quiet_NaN()), barRegion));

    // At 1 the marker's light face stands at x 616 (613 .. 619); it does not reach the track's end.
    const auto face = full.getPixelAt(616 - 342, 660 - 133);
    EXPECT_GT(face.getBrightness(), 0.8f) << face.toDisplayString(true);
    const auto empty = paintAt(0.0).getPixelAt(616 - 342, 660 - 133);
    EXPECT_FALSE(sameColour(face, empty, 20));
}

TEST(PanelPainting, AMovedPlateStillShowsItsOwnSection)
{
    PanelFixture fixture;
    fixture.animate();
    const auto home = paintPlateAlone(fixture, 2);

    // CHARACTER drawn where the POLISH plate normally stands: the plate's own coordinates, and
    // so its drawing, do not depend on where it is.
    auto moved = panelImageOf();
    {
        juce::Graphics g(moved);
        g.setOrigin(panel::plateRect(3).getPosition());
        paintPlate(g, 2, fixture.inputs());
    }
    const auto size = panel::plateRect(2).withZeroOrigin();
    const auto shifted = moved.getClippedImage(size + panel::plateRect(3).getPosition());
    EXPECT_TRUE(sameRegion(home, shifted, size));

    // Its title "CHARACTER" lies in x 684 .. 804 of the panel (45 .. 165 on the plate), its
    // header y 154 .. 187: ink darker than the plate is there.
    int inkPixels = 0;
    for (int y = 154 - 133; y < 187 - 133; ++y)
        for (int x = 45; x < 165; ++x)
            if (home.getPixelAt(x, y).getBrightness() < 0.4f)
                ++inkPixels;
    EXPECT_GT(inkPixels, 40);
    // Nothing of the title is drawn to the right of the title's end (the WARM switch's place).
    for (int y = 154 - 133; y < 187 - 133; ++y)
        for (int x = 806 - 639; x < 880 - 639; ++x)
            ASSERT_GT(home.getPixelAt(x, y).getBrightness(), 0.6f) << x << ", " << y;
}

TEST(PanelPainting, BothSchemesPaintTheWholeUnitThroughAScaledTransform)
{
    // 125 %: a 1548 x 576 window for the 2095 x 779 panel.
    for (const bool dark : { false, true })
    {
        PanelFixture fixture;
        fixture.dark = dark;
        fixture.animate();
        juce::Image image(juce::Image::ARGB, 1548, 576, true, juce::SoftwareImageType());
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(1548.0f / 2095.0f, 576.0f / 779.0f));
            paintPanelComponent(g, fixture.inputs());
        }
        // Every pixel is painted (the chassis fills the whole clip) and the MASTER plate, the
        // chassis face and the module bay have their scheme's colours.
        for (int y = 0; y < 576; y += 7)
            for (int x = 0; x < 1548; x += 7)
                ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 255) << x << ", " << y;
        const auto bay = image.getPixelAt(juce::roundToInt(500 * 0.739f), juce::roundToInt(400 * 0.739f));
        EXPECT_TRUE(sameColour(bay, juce::Colour(dark ? 0xff111217 : 0xffd3d4d9), 1)) << dark;
        const auto plate = image.getPixelAt(juce::roundToInt(1700 * 0.739f), juce::roundToInt(450 * 0.739f));
        EXPECT_EQ(plate.getBrightness() > 0.5f, ! dark) << plate.toDisplayString(true);
    }
}

TEST(PanelPainting, TheWholePanelReadsAsOnePictureOfItsSections)
{
    PanelFixture fixture;
    fixture.animate();
    const auto image = paintWholePanel(fixture);
    // The meter window's photograph shows between the lit columns; the lit calibrated column
    // is yellow at its bottom segment.
    const auto& c = fixture.meterColumns[1];
    const auto segment = image.getPixelAt(juce::roundToInt(c.getCentreX()),
                                          static_cast<int>(c.getBottom() - c.getHeight() / 40.0f + 2.0f));
    EXPECT_GT(segment.getRed(), 200);
    EXPECT_GT(segment.getGreen(), 150);
    EXPECT_LT(segment.getBlue(), 120);
    EXPECT_TRUE(sameColour(image.getPixelAt(1848, 300), juce::Colour(0xff00ff00), 0));
}

TEST(PanelPainting, TheTicksPartialRepaintDrawsWhatAFullPaintDrawsThere)
{
    // The 30 Hz tick repaints four regions at 125 %; what it leaves out beneath opaque windows
    // and screens must not show.
    for (const bool dark : { false, true })
    {
        PanelFixture fixture;
        fixture.dark = dark;
        fixture.animate();
        painting_fixture::PanelWindow window(fixture, 1548, 576);
        const auto region = painting_fixture::tickRepaintRegion(window);

        juce::Image full(juce::Image::ARGB, 1548, 576, true, juce::SoftwareImageType());
        fixture.displayPaint.clearTrails(DisplayScreen::control);
        fixture.displayPaint.clearTrails(DisplayScreen::smart);
        window.paintInto(full);

        juce::Image partial(juce::Image::ARGB, 1548, 576, true, juce::SoftwareImageType());
        partial.clear(partial.getBounds(), juce::Colour(0xffff00ff));
        fixture.displayPaint.clearTrails(DisplayScreen::control);
        fixture.displayPaint.clearTrails(DisplayScreen::smart);
        window.paintInto(partial, &region);

        int differing = 0;
        for (const auto& r : region)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (! sameColour(full.getPixelAt(x, y), partial.getPixelAt(x, y), 1) && differing++ < 3)
                        ADD_FAILURE() << (dark ? "dark " : "light ") << x << ", " << y << ": "
                                      << full.getPixelAt(x, y).toDisplayString(true) << " vs "
                                      << partial.getPixelAt(x, y).toDisplayString(true);
        EXPECT_EQ(differing, 0);
        // Outside the four regions nothing is drawn.
        EXPECT_EQ(partial.getPixelAt(20, 20), juce::Colour(0xffff00ff));
        EXPECT_EQ(partial.getPixelAt(700, 300), juce::Colour(0xffff00ff));
    }
}

TEST(PanelPainting, WhatOpaqueWindowsAndScreensCoverIsLeftOutWithoutLeavingHoles)
{
    // Each section painted alone at 125 % over magenta: inside its plate, every pixel is covered
    // (by the plate, or by a window or screen drawn over the part of the plate left out).
    const float sx = 1548.0f / 2095.0f, sy = 576.0f / 779.0f;
    const juce::Colour magenta(0xffff00ff);
    for (const bool quiet : { false, true })
        for (int section = -1; section < panel::moduleCount; ++section)
        {
            PanelFixture fixture;
            fixture.animate();
            if (quiet)
                fixture.levelMeters->levelDb[1] = -90.0;
            juce::Image image(juce::Image::ARGB, 1548, 576, false, juce::SoftwareImageType());
            image.clear(image.getBounds(), magenta);
            const auto area = section < 0 ? panel::masterSectionRect() : panel::plateRect(section);
            {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(sx, sy));
                if (section < 0)
                {
                    g.reduceClipRegion(1838, 197, 158, 466); // the meter window: no chassis below
                    paintPanelComponent(g, fixture.inputs());
                }
                else
                {
                    g.setOrigin(area.getPosition());
                    paintPlate(g, section, fixture.inputs());
                }
            }
            auto inside = area.toFloat().reduced(8.0f, 40.0f);
            if (section < 0)
                inside = { 1839.0f, 198.0f, 156.0f, 464.0f };
            if (section == 3)
                inside = { 960.0f, 210.0f, 250.0f, 220.0f }; // the middle piece of POLISH
            const auto pixels = inside.transformedBy(juce::AffineTransform::scale(sx, sy)).toNearestInt();
            int holes = 0;
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    if (image.getPixelAt(x, y) == magenta && holes++ < 3)
                        ADD_FAILURE() << "section " << section << (quiet ? " quiet" : "") << " at " << x << ", " << y;
            EXPECT_EQ(holes, 0) << section;
        }
}

namespace
{
using painting_fixture::PanelWindow;

juce::Image windowImage(const PanelWindow& window)
{
    return juce::Image(juce::Image::ARGB, window.getWidth(), window.getHeight(), true, juce::SoftwareImageType());
}

// The largest difference of a colour channel between two pictures of the same size.
int largestDifference(const juce::Image& a, const juce::Image& b, juce::Point<int>& where)
{
    int largest = 0;
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour(x, y), cb = pb.getPixelColour(x, y);
            const int d = std::max({ std::abs(ca.getRed() - cb.getRed()), std::abs(ca.getGreen() - cb.getGreen()),
                                     std::abs(ca.getBlue() - cb.getBlue()), std::abs(ca.getAlpha() - cb.getAlpha()) });
            if (d > largest)
            {
                largest = d;
                where = { x, y };
            }
        }
    return largest;
}

// The screens' trails as a paint found them, so that two paints start from the same ones.
struct Trails
{
    std::deque<juce::Path> control, smart;
    explicit Trails(const DisplayPaintState& s) : control(s.controlTrails), smart(s.smartTrails) {}
    void restore(DisplayPaintState& s) const
    {
        s.controlTrails = control;
        s.smartTrails = smart;
    }
};
} // namespace

TEST(PanelLayers, PicturesKeptBetweenPaintsGiveThePixelsOfTheDirectPainting)
{
    // The pictures are painted at the device's pixel size and copied back; what they give must
    // not differ from painting everything directly by more than the rounding of a few levels.
    struct Case
    {
        const char* name;
        double uiScale;
        bool dark;
        std::function<void(PanelFixture&, PanelWindow&)> change;
    };
    const auto nothing = [](PanelFixture&, PanelWindow&) {};
    const Case cases[] = {
        { "125 % light", 1.025390625, false, nothing },
        { "125 % dark", 1.025390625, true, nothing },
        { "75 % light", 0.615234375, false, nothing },
        { "100 % dark", 0.8203125, true, nothing },
        { "150 % light", 1.23046875, false, nothing },
        { "quiet screens", 1.025390625, false, [](PanelFixture& f, PanelWindow&) { f.levelMeters->levelDb[1] = -90.0; } },
        { "screens off", 1.025390625, true,
          [](PanelFixture& f, PanelWindow&) { f.dynamicsScreenOn = f.smartScreenOn = false; } },
        { "tubes dark", 1.025390625, false, [](PanelFixture& f, PanelWindow&) { f.tubeDrive = 0.0; } },
        { "tubes fully lit", 1.025390625, true, [](PanelFixture& f, PanelWindow&) { f.tubeDrive = 1.0; } },
        { "meters empty, full and in part", 1.025390625, false,
          [](PanelFixture& f, PanelWindow&) {
              const double meter[3] = { 0.0, 1.0, 0.51 }, hold[3] = { 0.0, 1.0, 0.7 };
              std::copy(meter, meter + 3, f.levelMeters->meter);
              std::copy(hold, hold + 3, f.levelMeters->hold);
          } },
        { "a plate standing at a fraction of a pixel", 1.025390625, false,
          [](PanelFixture&, PanelWindow& w) { w.plates[4]->setTopLeftPosition(903, 133); } },
        { "a plate sliding", 1.025390625, true,
          [](PanelFixture& f, PanelWindow& w) {
              f.platesMoving = true;
              w.plates[0]->setTopLeftPosition(611, 133);
          } },
    };

    PanelFixture fixture;
    fixture.useEmbeddedAssets();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fixture.displayPaint = DisplayPaintState();
        fixture.displayPaint.library = &fixture.phraseLibrary;
        fixture.dark = c.dark;
        fixture.platesMoving = false;
        fixture.dynamicsScreenOn = fixture.smartScreenOn = true;
        fixture.animate(0.4);
        PanelWindow window(fixture, panel::windowWidthFor(c.uiScale), panel::windowHeightFor(c.uiScale));
        c.change(fixture, window);
        const auto tick = painting_fixture::tickRepaintRegion(window);

        // Two frames give the screens trails; every paint below starts from them.
        auto warmUp = windowImage(window);
        window.paintInto(warmUp);
        window.paintInto(warmUp);
        const Trails trails(fixture.displayPaint);

        fixture.displayPaint.layers.enabled = false;
        auto direct = windowImage(window);
        window.paintInto(direct);
        fixture.displayPaint.layers.enabled = true;

        // A full paint (which paints the pictures), then the timer's repaint over the direct
        // painting twice, the second from pictures already held.
        juce::Point<int> where;
        trails.restore(fixture.displayPaint);
        auto layered = windowImage(window);
        window.paintInto(layered);
        EXPECT_LE(largestDifference(direct, layered, where), 3) << "full paint at " << where.toString();
        for (int frame = 0; frame < 2; ++frame)
        {
            trails.restore(fixture.displayPaint);
            auto repainted = direct.createCopy();
            window.paintInto(repainted, &tick);
            EXPECT_LE(largestDifference(direct, repainted, where), 3) << "tick " << frame << " at " << where.toString();
        }
    }
}

TEST(PanelLayers, EveryChangeThatAltersAPictureShowsAtTheNextPaint)
{
    // The pictures are made first, then the panel changes: the next full paint and the next
    // timer repaint must both show the panel as it is now, as painting it directly does.
    struct Case
    {
        const char* name;
        double uiScale; // before the change
        std::function<void(PanelFixture&, std::unique_ptr<PanelWindow>&)> change;
    };
    const Case cases[] = {
        { "the dark scheme", 1.025390625, [](PanelFixture& f, auto&) { f.dark = true; } },
        { "the Chinese language", 1.025390625, [](PanelFixture& f, auto&) { f.language = "zh"; } },
        { "another window size", 1.025390625,
          [](PanelFixture& f, auto& w) {
              w = std::make_unique<PanelWindow>(f, panel::windowWidthFor(0.8203125), panel::windowHeightFor(0.8203125));
          } },
        { "the screens falling quiet", 1.025390625, [](PanelFixture& f, auto&) { f.levelMeters->levelDb[1] = -90.0; } },
        { "the DYNAMICS screen switched off", 1.025390625, [](PanelFixture& f, auto&) { f.dynamicsScreenOn = false; } },
        { "the ADAPTIVE screen switched off", 1.025390625, [](PanelFixture& f, auto&) { f.smartScreenOn = false; } },
        { "another photograph", 1.025390625,
          [](PanelFixture& f, auto&) { f.panelImage = painting_fixture::solidImage(panel::designWidth, panel::designHeight,
                                                                                     juce::Colour(0xff2050c0)); } },
        { "other tube pictures", 1.025390625,
          [](PanelFixture& f, auto&) {
              f.tubeIdleImage = painting_fixture::solidImage(262, 436, juce::Colour(0xff30a040));
              f.tubeLitImage = painting_fixture::solidImage(262, 436, juce::Colour(0xffe0e020), juce::Image::ARGB);
          } },
        { "a plate come to rest elsewhere", 1.025390625, [](PanelFixture&, auto& w) { w->plates[4]->setTopLeftPosition(903, 133); } },
        // At 150 % the meters' fully lit segments come from a picture with every segment lit.
        { "other meter columns", 1.23046875,
          [](PanelFixture& f, auto&) {
              for (auto& column : f.meterColumns)
                  column = column.translated(0.0f, 12.0f);
          } },
    };

    PanelFixture fixture;
    fixture.useEmbeddedAssets();
    const auto embeddedPhoto = fixture.panelImage, embeddedIdle = fixture.tubeIdleImage, embeddedLit = fixture.tubeLitImage;
    juce::Rectangle<float> embeddedColumns[3];
    std::copy(std::begin(fixture.meterColumns), std::end(fixture.meterColumns), embeddedColumns);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fixture.displayPaint = DisplayPaintState();
        fixture.displayPaint.library = &fixture.phraseLibrary;
        fixture.dark = false;
        fixture.language = "en";
        fixture.dynamicsScreenOn = fixture.smartScreenOn = true;
        fixture.panelImage = embeddedPhoto;
        fixture.tubeIdleImage = embeddedIdle;
        fixture.tubeLitImage = embeddedLit;
        std::copy(std::begin(embeddedColumns), std::end(embeddedColumns), fixture.meterColumns);
        fixture.animate(0.4);
        auto window = std::make_unique<PanelWindow>(fixture, panel::windowWidthFor(c.uiScale), panel::windowHeightFor(c.uiScale));

        // The pictures as they stand before the change: a full paint and a timer repaint.
        auto before = windowImage(*window);
        window->paintInto(before);
        const auto oldTick = painting_fixture::tickRepaintRegion(*window);
        window->paintInto(before, &oldTick);
        const int made = fixture.displayPaint.layers.paintings();

        c.change(fixture, window);
        const auto tick = painting_fixture::tickRepaintRegion(*window);
        const Trails trails(fixture.displayPaint);
        fixture.displayPaint.layers.enabled = false;
        auto direct = windowImage(*window);
        window->paintInto(direct);
        fixture.displayPaint.layers.enabled = true;

        juce::Point<int> where;
        trails.restore(fixture.displayPaint);
        auto repainted = direct.createCopy();
        window->paintInto(repainted, &tick);
        EXPECT_LE(largestDifference(direct, repainted, where), 3) << "timer repaint at " << where.toString();
        EXPECT_GT(fixture.displayPaint.layers.paintings(), made);

        trails.restore(fixture.displayPaint);
        auto full = windowImage(*window);
        window->paintInto(full);
        EXPECT_LE(largestDifference(direct, full, where), 3) << "full paint at " << where.toString();
    }
}

TEST(PanelLayers, PicturesArePaintedOnceAndAgainOnlyWhenTheScaleTheSchemeOrAScreenChanges)
{
    PanelFixture fixture;
    fixture.animate();
    auto window = std::make_unique<PanelWindow>(fixture, 1548, 576);
    auto image = windowImage(*window);
    const auto& layers = fixture.displayPaint.layers;
    const auto tick = [&] {
        window->paintInto(image, nullptr);
        const auto region = painting_fixture::tickRepaintRegion(*window);
        window->paintInto(image, &region);
        return layers.paintings();
    };

    const int first = tick();
    EXPECT_GT(first, 0);
    // The timer's frames: new curves, meter levels and glow, the same pictures.
    for (int frame = 1; frame <= 3; ++frame)
    {
        fixture.animate(0.3 * frame);
        fixture.tubeDrive = 0.2 * frame;
        fixture.levelMeters->meter[0] = 0.25 * frame;
        EXPECT_EQ(tick(), first) << frame;
    }

    fixture.dark = true;
    const int dark = tick();
    EXPECT_GT(dark, first);

    window = std::make_unique<PanelWindow>(fixture, 1858, 691);
    const int larger = tick();
    EXPECT_GT(larger, dark);

    fixture.levelMeters->levelDb[1] = -90.0; // the screens rest: their sections look different
    const int quiet = tick();
    EXPECT_GT(quiet, larger);

    // A sliding plate lands on new fractions of a pixel every frame: it is painted directly
    // until it rests, and then once more into its pictures.
    fixture.platesMoving = true;
    for (int x = 350; x < 360; x += 3)
    {
        window->plates[1]->setTopLeftPosition(x, 133);
        EXPECT_EQ(tick(), quiet) << x;
    }
    fixture.platesMoving = false;
    EXPECT_GT(tick(), quiet);
}
