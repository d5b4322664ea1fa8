// Placeholder panel painting until the painting work arrives.
#include "PanelPainting.h"

void paintPanelComponent(juce::Graphics& g, const PanelPaintInputs& in) { paintPanel(g, -1, in); }
void paintPlate(juce::Graphics& g, ModuleSlot slot, const PanelPaintInputs& in) { paintPanel(g, slot, in); }
void paintPanel(juce::Graphics& g, int section, const PanelPaintInputs& in)
{
    g.fillAll(in.dark ? juce::Colour(0xff101117) : juce::Colour(0xffebebee));
    juce::ignoreUnused(section);
}
void paintChassis(juce::Graphics&, bool, const juce::Image&, bool) {}
void paintPlateSurface(juce::Graphics&, juce::Rectangle<float>, bool, int) {}
void paintPlatePiece(juce::Graphics&, juce::Rectangle<float>, bool, int) {}
void paintPanelWindow(juce::Graphics&, const juce::Image&, juce::Rectangle<float>, float) {}
