#pragma once

// The readout under a knob: shows the knob's value as text and lets the user type a new one
// (a single click opens the text editor). The typed text is parsed, checked against the knob's
// unit and range, and committed through the panel's commit function.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class Rotary;
class TextPathLibrary;

class NumericValue : public juce::Label
{
public:
    NumericValue();
    ~NumericValue() override;

    void paint(juce::Graphics& g) override;
    void editorShown(juce::TextEditor* editor) override;

    // Runs when an edit changed the label's text: commits a valid entry unless the knob was
    // disabled or the A/B bank switched meanwhile, then shows the knob's value again.
    void commitTypedValue();

    TextPathLibrary* phraseLibraryRef = nullptr; // its typeface is the editor's font
    Rotary* linkedRotary = nullptr;
    std::function<int()> bankGetter;             // the model's active A/B bank
    std::function<void(double)> commitValue;     // plain value -> parameter, with undo and gesture
    int bankAtEditStart = 0;
    juce::String textAtEditStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NumericValue)
};

// A typed value: a decimal number (optional sign, fraction, exponent), optionally followed by
// the knob's unit ("%" for percent knobs, "dB" otherwise, any case); snapped and clamped to the
// range. Nothing for any other text, a wrong unit or a non-finite number.
std::optional<double> parseNumericText(const juce::String& text, bool isPercent, double minimum, double maximum);

// The font of the value fields while they are edited: the library's typeface at point height
// 17, or the Latin UI face when the library has none.
juce::Font valueFieldFont(const TextPathLibrary* library);
