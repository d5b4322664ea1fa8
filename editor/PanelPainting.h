#pragma once

// The panel painting in panel units (2095 x 779): the chassis, the fixed MASTER section and its
// meters (the panel component's paint), and each module plate's section (the plates' paint
// hooks), in the light and the dark colour scheme. The panel photograph shows only through the
// meter window and the two display screens; the PRE section shows the two tube pictures.

#include "DisplayPainting.h"
#include "DisplayRecords.h"
#include "VocalParameterModel.h"

#include "tavrin_dsp.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

using ControlBoundsMap = std::map<juce::String, juce::Rectangle<int>>;

// What the painting reads from the panel, gathered by the panel for each paint.
struct PanelPaintInputs
{
    bool dark;                            // interface colour BLACK
    const juce::String& language;         // "en" or "zh"
    const juce::var& manifest;            // native/manifest.json ("typography" / "entries")
    const ControlBoundsMap& controlBounds; // controls.json bounds by id
    const juce::Image& panelImage;        // the panel photograph (may be null)
    const juce::Image& tubeIdleImage;
    const juce::Image& tubeLitImage;
    const juce::Image& logoImage;
    double tubeDrive;                     // 0..1 glow of the PRE tubes
    const LevelMeters& levelMeters;
    const juce::Rectangle<float> (&meterColumns)[3];
    const DisplayCurves& displayCurves;
    DisplayPaintState& displayPaint;
    bool platesMoving;                    // a plate is dragged or the plates still slide
    bool dynamicsScreenOn;                // "pluginEnabled" and "dynamicsEnabled" on
    bool smartScreenOn;                   // "pluginEnabled" and "smartEnabled" on
};

// The panel component's paint: the MASTER section with the chassis.
void paintPanelComponent(juce::Graphics& g, const PanelPaintInputs& in);

// The paint hook of plate `slot`: its section drawn through its home rectangle, so a moved plate
// still shows its own module.
void paintPlate(juce::Graphics& g, ModuleSlot slot, const PanelPaintInputs& in);

// One section: -1 the MASTER section with the chassis, 0..4 the module with that ModuleSlot.
void paintPanel(juce::Graphics& g, int section, const PanelPaintInputs& in);

void paintChassis(juce::Graphics& g, bool dark, const juce::Image& logo, bool platesMoving);
void paintPlateSurface(juce::Graphics& g, juce::Rectangle<float> area, bool dark, int section);
void paintPlatePiece(juce::Graphics& g, juce::Rectangle<float> piece, bool dark, int section);
// The panel photograph at the panel origin, clipped to the rounded rectangle.
void paintPanelWindow(juce::Graphics& g, const juce::Image& panelImage, juce::Rectangle<float> area, float corner);
