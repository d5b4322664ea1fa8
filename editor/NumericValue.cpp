/*
 * Shows a knob's value in a label and turns typed text back into a parameter value. Opening the
 * editor records the active bank and the starting text; when the label's text changes, the commit
 * step compares both with the current state, parses the entry and passes a valid number to the
 * panel's callback. Whatever the outcome, the label is then rewritten from the knob, so refused
 * text never stays visible.
 */
#include "NumericValue.h"

#include "DrawingHelpers.h"
#include "EditorFonts.h"
#include "Rotary.h"
#include "TextPaths.h"

#include <cmath>
#include <regex>
#include <string>

namespace
{
constexpr float fieldTextHeight = 17.0f;

// The knob value as the editor starts with it: six decimals, trailing zeros and point removed.
juce::String plainNumberText(double v)
{
    // Zeros go only after a point, so "100" would keep its own: 0.5 becomes "0.500000", then
    // "0.5"; 12 becomes "12.", then "12".
    auto text = juce::String(v, 6);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and trims to "-0".
    if (text == "-0")
        text = "0";
    return text;
}
} // namespace

NumericValue::NumericValue()
{
    setEditable(true, false, false);
    setJustificationType(juce::Justification::centred);
    setColour(juce::Label::textColourId, juce::Colour(0xffeee9d8));
    setFont(uiFont(UiFace::latin, 19.0f));
    setBorderSize(juce::BorderSize<int>(0));
    onTextChange = [this] { commitTypedValue(); };
}

NumericValue::~NumericValue() = default;

void NumericValue::paint(juce::Graphics& g)
{
    // The open text editor shows the text itself; drawing here too would double it.
    if (isBeingEdited())
        return;
    drawUiText(g, getText(), getLocalBounds().toFloat(), fieldTextHeight,
               findColour(juce::Label::textColourId).withAlpha(isEnabled() ? 1.0f : 0.4f), juce::Justification::centred);
}

void NumericValue::editorShown(juce::TextEditor* editor)
{
    bankAtEditStart = bankGetter ? bankGetter() : 0;
    const double v = linkedRotary != nullptr ? linkedRotary->getValue() : 0.0;
    textAtEditStart = plainNumberText(v);
    if (editor != nullptr)
    {
        if (phraseLibraryRef != nullptr)
            editor->applyFontToAllText(valueFieldFont(phraseLibraryRef));
        editor->setJustification(juce::Justification::centred);
        editor->setText(textAtEditStart, false);
        editor->selectAll();
    }
    juce::Label::editorShown(editor);
}

void NumericValue::commitTypedValue()
{
    if (linkedRotary == nullptr)
        return;
    bool changed = false;
    if (linkedRotary->isEnabled())
    {
        // An entry begun in one bank must not land in the other, so a switch drops it.
        const bool bankSwitched = bankGetter && bankGetter() != bankAtEditStart;
        // Opening the editor already replaces the label's text, so an untouched entry can arrive
        // here; comparing with the starting text keeps it from being committed.
        if (! bankSwitched)
            changed = getText().trim() != textAtEditStart;
    }
    if (changed)
    {
        const auto value = parseNumericText(getText(), linkedRotary->isPercent, linkedRotary->getMinimum(),
                                            linkedRotary->getMaximum());
        if (value.has_value() && commitValue)
            commitValue(*value);
    }
    // Sent without notification, or this would call itself through onTextChange.
    setText(formatKnobValue(linkedRotary->getValue(), linkedRotary->isPercent), juce::dontSendNotification);
}

std::optional<double> parseNumericText(const juce::String& text, bool isPercent, double minimum, double maximum)
{
    static const std::regex pattern(R"(^([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)\s*(%|dB)?$)",
                                    std::regex::ECMAScript | std::regex::icase);
    const std::string utf8 = text.trim().toStdString();
    std::smatch match;
    if (! std::regex_match(utf8, match, pattern))
        return std::nullopt;
    // "12.5 dB" splits into "12.5" and "dB"; without a unit the second group is unmatched and the
    // number stands alone.
    if (match[2].matched)
    {
        const auto unit = juce::String(match[2].str());
        if (! unit.equalsIgnoreCase(isPercent ? "%" : "dB"))
            return std::nullopt;
    }
    const double number = juce::String(match[1].str()).getDoubleValue();
    if (! std::isfinite(number))
        return std::nullopt;
    return snapKnobValue(number, isPercent, minimum, maximum);
}

juce::Font valueFieldFont(const TextPathLibrary* library)
{
    if (library != nullptr && library->typeface != nullptr)
        return juce::Font(library->typeface).withPointHeight(fieldTextHeight);
    return uiFont(UiFace::latin, fieldTextHeight).withPointHeight(fieldTextHeight);
}
