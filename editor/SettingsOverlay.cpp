// Placeholder overlay until the overlay work arrives.
#include "SettingsOverlay.h"

#include "TavrinProcessor.h"

SettingsOverlay::SettingsOverlay(TavrinProcessor& p) : processor(p) {}
SettingsOverlay::~SettingsOverlay() = default;
void SettingsOverlay::mouseUp(const juce::MouseEvent&) {}
void SettingsOverlay::paint(juce::Graphics&) {}
bool SettingsOverlay::keyPressed(const juce::KeyPress&) { return false; }
juce::Rectangle<float> SettingsOverlay::closeButtonBounds() const { return {}; }
