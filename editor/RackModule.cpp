/*
 * Passes a plate's mouse events, painting and plain Escape on to the function objects installed on
 * it; an event whose hook is empty is ignored.
 */
#include "RackModule.h"

RackModule::RackModule() = default;
RackModule::~RackModule() = default;

void RackModule::mouseDown(const juce::MouseEvent& event)
{
    if (mouseDownHook)
        mouseDownHook(event);
}

void RackModule::mouseDrag(const juce::MouseEvent& event)
{
    if (mouseDragHook)
        mouseDragHook(event);
}

void RackModule::mouseUp(const juce::MouseEvent& event)
{
    if (mouseUpHook)
        mouseUpHook(event);
}

void RackModule::paint(juce::Graphics& g)
{
    if (paintHook)
        paintHook(g);
}

bool RackModule::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown() && escapeHook)
    {
        escapeHook();
        return true;
    }
    // Returning false leaves the key unconsumed, so JUCE offers it to the parent component. This
    // includes Escape while no hook is set.
    return false;
}

PlateCaption::PlateCaption(const juce::var& e, TextPathLibrary* lib) : entry(e), library(lib)
{
    setComponentID(entry["id"].toString());
}

PlateCaption::~PlateCaption() = default;
