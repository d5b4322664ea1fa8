// Reordering the modules by dragging their plates.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavrin::editortest;

namespace
{
// Drives a drag the way the mouse does: press, one or more moveTo calls, then release on the same
// plate, all by calling the plate's handlers directly. The panel keeps a working order in
// moduleOrder during the drag, while order() reads the model's, so a test can tell a trial order
// from one that was written.
struct PlateDrag : EditorUnderTest
{
    // A press at (x, y) in plate m's own coordinates, then moves to panel x positions.
    void press(ModuleSlot m, float x = 40, float y = 30, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        auto& plate = panel().plates[m];
        plate.mouseDown(mouseEventOn(plate, { x, y }, mods));
    }
    void moveTo(ModuleSlot m, float panelX)
    {
        auto& plate = panel().plates[m];
        // The plate moves while it is dragged, so the fixed panel position has to be converted to
        // the plate's coordinates afresh for each event.
        const auto local = plate.getLocalPoint(&panel(), juce::Point<float>(panelX, 160.0f));
        plate.mouseDrag(mouseEventOn(plate, local));
    }
    void release(ModuleSlot m)
    {
        auto& plate = panel().plates[m];
        plate.mouseUp(mouseEventOn(plate, { 40, 30 }));
    }
    // Runs the slide until it has settled (a simulated second of 60 Hz frames).
    void settle()
    {
        // The timer check leaves the loop as soon as the slide is over; the bound of 120 frames
        // ends it even if the slide never settles.
        for (int i = 0; i < 120 && panel().motionTimer.isTimerRunning(); ++i)
        {
            // Setting the last time back by one frame, in milliseconds, lets stepMotion see 16.7
            // ms gone by without waiting for them.
            panel().motionTimer.lastMotionTime -= 1000.0 / 60.0;
            panel().stepMotion();
        }
    }
    ModuleOrder order() { return model().getModuleOrder(); }
};
} // namespace

TEST(PlateMotion, DraggingPreToTheFarRightMovesItBehindTheOtherFour)
{
    PlateDrag t;
    ProcessorListener host(t.processor);
    t.press(0);
    EXPECT_EQ(t.panel().dragIndex, 0);
    EXPECT_NE(t.panel().plateShadow, nullptr);
    // The plate is held at panel x 84 + 40 = 124, so the first move is 6 units to the right of
    // that, and steps of 60 then carry it past its neighbours up to 2050.
    for (float x = 130; x <= 2100; x += 60)
        t.moveTo(0, x);
    EXPECT_EQ(t.panel().plates[0].getRight(), 1650) << "the dragged plate stops at the bay's right edge";
    t.release(0);
    EXPECT_EQ(t.order(), (ModuleOrder { 1, 2, 3, 4, 0 }));
    EXPECT_EQ(host.nonParameterChanges, 1);
    // One byte for each place, the first place lowest: 01 02 03 04 00, with a further 1 above them
    // from bit 40.
    EXPECT_EQ(t.processor.getModel().getPackedModuleOrder(), 0x10004030201LL);
    t.settle();
    EXPECT_FALSE(t.panel().motionTimer.isTimerRunning());
    EXPECT_EQ(t.panel().plateShadow, nullptr);
    // Each x is that of the plate to its left plus that plate's pitch: module 1 starts at 84,
    // module 2 at 84 + 297 = 381, module 3 at 381 + 312 = 693.
    const int expectedX[] = { 1393, 84, 381, 693, 963 }; // by ModuleSlot
    for (ModuleSlot m = 0; m < 5; ++m)
        EXPECT_EQ(t.panel().plates[m].getX(), expectedX[m]) << m;
    // The widgets travel with their plate.
    EXPECT_EQ(t.panel().getLocalPoint(&t.knob("calibrate"), juce::Point<int>()), juce::Point<int>(84 + 45, 133 + 115));
}

TEST(PlateMotion, ADropAtTheOwnSlotWritesNothingAndEscapeRestoresTheModelsOrder)
{
    PlateDrag t;
    ProcessorListener host(t.processor);
    t.press(2);
    // Module 2 rests at 639 and is held 40 units in, at 679, so this moves it by 21 units, too
    // little to pass a neighbour.
    t.moveTo(2, 700);
    t.release(2);
    EXPECT_EQ(host.nonParameterChanges, 0);
    EXPECT_EQ(t.order(), (ModuleOrder { 0, 1, 2, 3, 4 }));

    t.press(1);
    t.moveTo(1, 1000);
    // Until the release the new order lives in the panel alone, which is why Escape can go back to
    // the model's.
    EXPECT_NE(t.panel().moduleOrder, t.order());
    EXPECT_TRUE(t.panel().plates[1].keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(t.panel().dragIndex, -1);
    EXPECT_EQ(t.panel().moduleOrder, t.order());
    t.settle();
    EXPECT_EQ(t.panel().plates[1].getX(), 342);
    EXPECT_EQ(host.nonParameterChanges, 0);
    // Escape with Shift is not the plate's.
    EXPECT_FALSE(t.panel().plates[1].keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
}

TEST(PlateMotion, OnlyALeftPressOnTheTopStripStartsADragAndASecondPressCancelsTheFirst)
{
    PlateDrag t;
    t.press(3, 40, 69);
    EXPECT_EQ(t.panel().dragIndex, -1) << "69 units below the top";
    t.press(3, 40, 30, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(t.panel().dragIndex, -1) << "the right button";

    t.press(3, 40, 68);
    EXPECT_EQ(t.panel().dragIndex, 3);
    // Module 3 rests at 951. Held 40 units in, it now has its left edge at 360, near 342 where the
    // second place begins.
    t.moveTo(3, 400);
    EXPECT_EQ(t.panel().moduleOrder[1], 3);
    // Module 3 was never released, so its trial order has to be dropped before module 4 is taken
    // up.
    t.press(4);
    EXPECT_EQ(t.panel().dragIndex, 4);
    EXPECT_EQ(t.panel().moduleOrder, (ModuleOrder { 0, 1, 2, 3, 4 })) << "the first drag was cancelled";
    t.moveTo(4, -500);
    EXPECT_EQ(t.panel().plates[4].getX(), 84) << "never left of the bay";
    // A drag event of another plate is ignored.
    const auto before = t.panel().moduleOrder;
    t.moveTo(2, 1500);
    EXPECT_EQ(t.panel().moduleOrder, before);
    t.release(4);
    EXPECT_EQ(t.order(), (ModuleOrder { 4, 0, 1, 2, 3 }));
}

TEST(PlateMotion, TheSlideSettlesWithA55MillisecondTimeConstantWhateverTheFrameRate)
{
    for (const double frameMs : { 1000.0 / 30.0, 1000.0 / 60.0, 1000.0 / 144.0 })
    {
        PlateDrag t;
        auto& p = t.panel();
        p.currentX[2] = p.targetX[2] + 100.0;
        p.startMotion();
        double elapsed = 0.0;
        // Counts the whole frames that fit in 55 ms: one of 33.3 ms, three of 16.7 ms or seven of
        // 6.9 ms, which leave about 54.5, 40.3 and 41.3 of the 100 units.
        while (elapsed + frameMs <= 55.0 + 1e-9)
        {
            p.motionTimer.lastMotionTime -= frameMs;
            p.stepMotion();
            elapsed += frameMs;
        }
        // After t ms the distance left is 100 e^(-t / 55).
        EXPECT_NEAR(p.currentX[2] - p.targetX[2], 100.0 * std::exp(-elapsed / 55.0), 0.05) << frameMs;
        EXPECT_TRUE(p.motionTimer.isTimerRunning());
    }
}

TEST(PlateMotion, AnOrderFromTheHostIsTakenOverOnlyWhileNoPlateIsDragged)
{
    PlateDrag t;
    t.model().setModuleOrder({ 4, 3, 2, 1, 0 });
    t.panel().refreshFromState(true);
    EXPECT_EQ(t.panel().moduleOrder, (ModuleOrder { 4, 3, 2, 1, 0 }));
    EXPECT_EQ(t.panel().plates[4].getX(), 84) << "the plates jump";

    t.press(0);
    t.model().setModuleOrder({ 0, 1, 2, 3, 4 });
    t.panel().refreshFromState(true);
    EXPECT_EQ(t.panel().moduleOrder, (ModuleOrder { 4, 3, 2, 1, 0 }));
    // The plate has not moved, yet the order is written, because the model's order changed during
    // the press and now differs from the panel's.
    t.release(0);
    EXPECT_EQ(t.order(), (ModuleOrder { 4, 3, 2, 1, 0 })) << "the panel's order replaces the host's on release";
}
