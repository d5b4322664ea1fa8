#pragma once

// The animated parts of the panel: the three LED level meters of the MASTER section and the two
// display screens (the control screen on the DYNAMICS plate, the smart screen on the ADAPTIVE
// plate), with a short fading history of earlier curves.

#include "PaintLayers.h"
#include "TextPaths.h"

#include "tavrin_dsp.h"

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <utility>
#include <vector>

enum class DisplayScreen
{
    control, // DYNAMICS: the spectrum, coloured by how hard each dynamics band works
    smart    // ADAPTIVE: analysis, EQ gain and reduction curves
};

// The painting state of the two screens (the panel's phrasePainter), with what the panel
// painting keeps from one paint to the next about its pictures.
struct DisplayPaintState
{
    static constexpr size_t maxTrails = 5;

    TextPathLibrary* library = nullptr; // the panel's phrases, for the smart screen's labels
    std::deque<juce::Path> controlTrails; // oldest first
    std::deque<juce::Path> smartTrails;

    void clearTrails(DisplayScreen screen);

    // True when the photograph is opaque all over the area (in its pixels); worked out once
    // per photograph and area, so the painting can leave out what the photograph covers.
    bool photoOpaqueIn(const juce::Image& photo, juce::Rectangle<int> area);

    // The picture halved until it is less than twice the width it is drawn at (device pixels),
    // so that drawing it much smaller does not alias; kept for the next paint.
    const juce::Image& reducedFor(const juce::Image& picture, float drawnWidthPixels);

    // Pictures of what stays the same from frame to frame, at the device's pixel size.
    PanelLayers layers;

    // Paths that the curves are built in from frame to frame, reusing their storage: the three
    // curves of a screen and the area under the first.
    juce::Path curvePaths[3], areaPath;

private:
    juce::Image reducedSource, reduced;
    juce::Image checkedPhoto; // the photograph the answers below belong to (held, so it stays the same)
    std::vector<std::pair<juce::Rectangle<int>, bool>> opaqueAreas;
};

// The three meter columns (input, calibrated, output) at their positions and peak holds (0..1).
void paintLevelMeters(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3], const double (&meter)[3],
                      const double (&hold)[3]);

// The same, with the fully lit segments copied from pictures of them kept in the state's layers
// (painted again when the transform's scale or its fractions of a pixel change).
void paintLevelMeters(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3], const double (&meter)[3],
                      const double (&hold)[3], DisplayPaintState& state, const juce::AffineTransform& device);

// The meters in two parts, for a picture of the meter window that holds each column's fully lit
// segments: the areas of that picture (device pixels) to take from a picture with every segment
// lit, from just below each column's first segment that is not lit fully down (false, and the
// meters are to be painted as a whole, when neighbouring segments share a row of device pixels
// at this scale); every segment lit, for that picture; and what such a picture leaves out (the
// segment lit in part and the peak holds).
bool fullSegmentAreas(const juce::AffineTransform& device, const juce::Rectangle<float> (&columns)[3],
                      const double (&meter)[3], std::vector<juce::Rectangle<int>>& areas);
void paintAllSegmentsLit(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3]);
void paintPartialSegmentsAndHolds(juce::Graphics& g, const juce::Rectangle<float> (&columns)[3],
                                  const double (&meter)[3], const double (&hold)[3]);

// One screen inside the rectangle; on = the module and the plug-in are switched on. It is drawn
// in three parts, in this order: beneath the curves (background, glow, grid), the curves with
// their trails, and over them (scan lines, the glass's sheen, the border and the smart screen's
// labels).
void paintDisplay(DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> area,
                  bool on, const DisplayCurves& curves);
void paintDisplayBase(juce::Graphics& g, DisplayScreen screen, juce::Rectangle<float> area, bool on);
// Adds the curve to the screen's trails; a screen that is off draws nothing and forgets them.
void paintDisplayCurves(DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen,
                        juce::Rectangle<float> area, bool on, const DisplayCurves& curves);
void paintDisplayGlass(const DisplayPaintState& state, juce::Graphics& g, DisplayScreen screen,
                       juce::Rectangle<float> area, bool on);
// The part over the curves copied from a picture of it kept in the state's layers.
void paintDisplayGlass(DisplayPaintState& state, juce::Graphics& g, const juce::AffineTransform& device,
                       DisplayScreen screen, juce::Rectangle<float> area, bool on);

// A smooth curve through 512 values (0..1 from the bottom of the plot to its top), flattened and
// simplified to a short polyline.
juce::Path buildCurvePath(const float* values512, juce::Rectangle<float> plot);
// The same, built in `path` (its storage reused).
void buildCurvePath(const float* values512, juce::Rectangle<float> plot, juce::Path& path);

// The stroke of the control screen's curve: orange where the four dynamics bands rest, turning
// yellower and more opaque across each band's range as its smoothed reduction (dB) grows.
juce::ColourGradient controlCurveGradient(const float (&reductionDb)[4], juce::Rectangle<float> plot);

// Three glow passes, the line and a highlight hairline.
void strokeGlowingCurve(juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Colour highlight,
                        float width);
