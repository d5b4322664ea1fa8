#pragma once

// The panel's knob: a rotary slider drawn from vector shapes and text, attached to its
// parameter by the panel. The slider itself is continuous; snapValue keeps the values on whole
// percents or tenths of a dB.

#include <juce_gui_basics/juce_gui_basics.h>

class Rotary : public juce::Slider
{
public:
    Rotary();
    ~Rotary() override;

    void paint(juce::Graphics& g) override;
    double snapValue(double attemptedValue, DragMode dragMode) override;

    bool isDbScale8 = false;  // "stability" and "deess": 0..8 dB on a linear angle scale
    bool isDark = false;      // interface colour BLACK
    bool isPercent = false;   // shown, typed and snapped as a whole percentage
    double defaultValue = 0.0; // the layout's default value, where the pointer shows defaultAngle
    double defaultAngle = 0.0; // degrees clockwise from straight up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Rotary)
};

// Whole percents (isPercent) or tenths, halves away from zero, then clamped to the range.
double snapKnobValue(double value, bool isPercent, double minimum, double maximum) noexcept;

// Pointer angle in degrees clockwise from straight up: 0..8 dB linear over -135..+135 for the
// dB-scale knobs, otherwise piecewise linear through (minimum, -135), (default, defaultAngle)
// and (maximum, +135).
double knobAngleDegrees(double value, double minimum, double maximum, double defaultValue, double defaultAngle,
                        bool isDbScale8) noexcept;

// "50%" / "-12%" (halves away from zero), or "3.0 dB" / "-4.5 dB" with |v| < 0.05 as "0.0 dB".
juce::String formatKnobValue(double value, bool isPercent);

// The knob's drawing in the bounds (light or dark scheme); a disabled knob has no pointer or
// glow and its text at alpha 0.4.
void paintKnob(juce::Graphics& g, juce::Rectangle<float> bounds, double angleDegrees, double value, bool isPercent,
               bool isDark, bool enabled, bool hover);
