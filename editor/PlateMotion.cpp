// Module plate motion: packing the plates in the module order, the exponential slide, and
// reordering by dragging a plate by its top strip.
#include "EditorImpl.h"
#include "TavrinProcessor.h"

#include <cmath>

namespace
{
// After 55 ms a plate has 37% of its distance left. A 60 Hz tick of about 16.7 ms closes about 26%
// of the gap, so 100 units become 74.
constexpr double slideTimeConstantMs = 55.0;
// An exponential slide never quite arrives, so a plate closer than this is put exactly on its
// target and counts as at rest.
constexpr double settledDistance = 0.35;
constexpr int motionRateHz = 60;
constexpr int topStripHeight = 68; // a press at most this far below a plate's top starts a drag

void notifyNonParameterStateChanged(juce::AudioProcessor& processor)
{
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged(true));
}
} // namespace

// Packs the plates from the left edge of the bay in moduleOrder and stores each position in
// targetX. Without animation the plates jump there, and any running slide and its shadow are
// dropped first. With animation only the targets change here, and stepMotion moves the plates.
void TavrinEditor::Impl::layoutPlates(bool animate)
{
    if (! animate)
    {
        motionTimer.stopTimer();
        plateShadow.reset();
    }
    int x = panel::plateBayLeft;
    for (const ModuleSlot m : moduleOrder)
    {
        const auto home = panel::plateRect(m);
        targetX[m] = x;
        if (! animate)
        {
            currentX[m] = x;
            plates[m].setBounds(x, home.getY(), home.getWidth(), home.getHeight());
        }
        x += home.getWidth() + panel::plateGapAfter(m);
    }
    if (animate)
        startMotion();
    if (dragIndex >= 0)
        plates[dragIndex].toFront(false);
}

void TavrinEditor::Impl::startMotion()
{
    // A running timer keeps its lastMotionTime. Resetting it on each reorder during a drag would
    // discard time already elapsed and hold the slide back.
    if (motionTimer.isTimerRunning())
        return;
    motionTimer.lastMotionTime = juce::Time::getMillisecondCounterHiRes();
    motionTimer.step = [this] { stepMotion(); };
    motionTimer.startTimerHz(motionRateHz);
}

void TavrinEditor::Impl::stepMotion()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double dt = juce::jmax(now - motionTimer.lastMotionTime, 0.0);
    motionTimer.lastMotionTime = now;
    // The step follows the measured time, not the nominal rate, so late ticks cover more distance
    // and the slide takes equally long. A dt of 0 gives k = 0 and no movement.
    const double k = 1.0 - std::exp(-dt / slideTimeConstantMs);

    bool moving = false;
    for (ModuleSlot i = 0; i < panel::moduleCount; ++i)
    {
        // The dragged plate follows the mouse through dragPlate; easing it towards its slot here
        // would pull it away from the pointer.
        if (i == dragIndex)
            continue;
        currentX[i] += (targetX[i] - currentX[i]) * k;
        if (std::abs(currentX[i] - targetX[i]) < settledDistance)
            currentX[i] = targetX[i];
        else
            moving = true;
        plates[i].setTopLeftPosition(static_cast<int>(std::lround(currentX[i])), panel::plateRect(i).getY());
    }
    // While a plate is held the timer runs on even if the others are at rest. The shadow stays
    // until the released plate has slid home.
    if (! moving && dragIndex < 0)
    {
        motionTimer.stopTimer();
        plateShadow.reset();
    }
    repaint();
}

void TavrinEditor::Impl::beginPlateDrag(ModuleSlot m, const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown() || event.y > topStripHeight)
        return;
    // A drag still open is cancelled first, which returns moduleOrder to the model's order before
    // the new drag starts from it.
    if (dragIndex >= 0)
        endPlateDrag(false);

    plateShadow.reset();
    auto& plate = plates[m];
    dragIndex = m;
    dragStartX = plate.getX();
    // The mouse is measured against this component, because the plate itself moves under the
    // pointer and would shift its own coordinates.
    dragStartMouseX = event.getEventRelativeTo(this).position.x;
    currentX[m] = dragStartX;

    plate.grabKeyboardFocus();
    plate.setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    plateShadow = std::make_unique<juce::DropShadower>(
        juce::DropShadow(juce::Colours::black.withAlpha(0.65f), 22, { 5, 4 }));
    plateShadow->setOwner(&plate);

    plate.toFront(false);
    startMotion();
    repaint();
}

void TavrinEditor::Impl::dragPlate(ModuleSlot m, const juce::MouseEvent& event)
{
    if (m != dragIndex)
        return;
    auto& plate = plates[m];
    const float mouseX = event.getEventRelativeTo(this).position.x;
    int x = dragStartX + static_cast<int>(std::lround(mouseX - dragStartMouseX));
    if (x < panel::plateBayLeft)
        x = panel::plateBayLeft;
    else
        x = juce::jmin(x, panel::plateBayRight - plate.getWidth());
    currentX[m] = x;
    plate.setTopLeftPosition(x, panel::plateRect(m).getY());

    int p = 0;
    // The search has no end test: moduleOrder must contain m.
    while (moduleOrder[static_cast<size_t>(p)] != m)
        ++p;
    // Swapping with h moves the dragged plate's target by exactly this much, the width of h plus
    // the gap after it.
    const auto span = [](ModuleSlot h) {
        return static_cast<double>(panel::plateRect(h).getWidth() + panel::plateGapAfter(h));
    };
    while (p > 0)
    {
        const ModuleSlot h = moduleOrder[static_cast<size_t>(p - 1)];
        // The swap needs half the neighbour's span plus 4. With a target of 500 and a span of 300
        // it happens below 346. The target then becomes 200 and swapping back needs more than 354,
        // so the order cannot flicker around one point.
        if (! (x < targetX[m] - span(h) / 2.0 - 4.0))
            break;
        std::swap(moduleOrder[static_cast<size_t>(p - 1)], moduleOrder[static_cast<size_t>(p)]);
        // This refreshes targetX[m], which the next pass compares with x, so one fast mouse move
        // can pass several plates.
        layoutPlates(true);
        --p;
    }
    while (p < panel::moduleCount - 1)
    {
        const ModuleSlot h = moduleOrder[static_cast<size_t>(p + 1)];
        if (! (x > targetX[m] + span(h) / 2.0 + 4.0))
            break;
        std::swap(moduleOrder[static_cast<size_t>(p)], moduleOrder[static_cast<size_t>(p + 1)]);
        layoutPlates(true);
        ++p;
    }
    repaint();
}

void TavrinEditor::Impl::endPlateDrag(bool commit)
{
    if (dragIndex < 0)
        return;
    const ModuleSlot m = dragIndex;
    // Cleared before the layout below, so that stepMotion treats the plate like the others and
    // slides it into its slot.
    dragIndex = -1;

    if (commit)
    {
        // A drag that ends in the old order neither writes to the model nor notifies the host.
        if (model.getModuleOrder() != moduleOrder)
        {
            model.setModuleOrder(moduleOrder);
            notifyNonParameterStateChanged(processor);
        }
    }
    else
    {
        moduleOrder = model.getModuleOrder();
    }

    plates[m].setMouseCursor(juce::MouseCursor::NormalCursor);
    layoutPlates(true);
    repaint();
}
