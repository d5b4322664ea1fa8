#pragma once

// A module plate: a component without behaviour of its own that forwards its painting, its
// mouse events and the Escape key to hooks the panel installs. The widgets of a module are its
// children, so they move with it when the plates are reordered.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TextPathLibrary;

class RackModule : public juce::Component
{
public:
    RackModule();
    ~RackModule() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    // Plain Escape (no Shift, Ctrl or Alt) calls the escape hook and is consumed.
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void(juce::Graphics&)> paintHook;
    std::function<void(const juce::MouseEvent&)> mouseDownHook;
    std::function<void(const juce::MouseEvent&)> mouseDragHook;
    std::function<void(const juce::MouseEvent&)> mouseUpHook;
    std::function<void()> escapeHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RackModule)
};

// One typography entry of the layout, held by the panel (never shown; the panel painting draws
// the titles and legends itself). Its component ID is the entry's id.
class PlateCaption : public juce::Component
{
public:
    PlateCaption(const juce::var& entry, TextPathLibrary* library);
    ~PlateCaption() override;

    const juce::var& getEntry() const noexcept { return entry; }

private:
    juce::var entry;
    TextPathLibrary* library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlateCaption)
};
