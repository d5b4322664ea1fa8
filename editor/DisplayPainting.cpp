// Placeholder display painting until the display work arrives.
#include "DisplayPainting.h"

void DisplayPaintState::clearTrails(DisplayScreen screen)
{
    (screen == DisplayScreen::control ? controlTrails : smartTrails).clear();
}

void paintLevelMeters(juce::Graphics&, const juce::Rectangle<float> (&)[3], const double (&)[3], const double (&)[3]) {}
void paintDisplay(DisplayPaintState&, juce::Graphics&, DisplayScreen, juce::Rectangle<float>, bool, const DisplayCurves&) {}
juce::Path buildCurvePath(const float*, juce::Rectangle<float>) { return {}; }
void strokeGlowingCurve(juce::Graphics&, const juce::Path&, juce::Colour, juce::Colour, float) {}
