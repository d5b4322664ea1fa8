#pragma once

// The panel's push button: module switches, tone buttons and the toolbar, drawn from vector
// shapes and text. A click only reports the id to the panel; the lamp, the caption and the
// colour scheme are pushed in by the panel's refresh. The button never toggles itself.

#include <juce_gui_basics/juce_gui_basics.h>

// What the drawing of a face button reads.
struct FaceButtonFields
{
    bool isDark = false;                // interface colour BLACK
    juce::Rectangle<float> faceRect;    // the drawn face, in the button's own coordinates
    juce::String buttonId;              // the control id, e.g. "preOn"
    juce::String captionText;           // what the caption shows
    bool lit = false;                   // switch on, tone selected or bank active
    bool isToneButton = false;
    bool isToolbar = false;
};

class FaceButton : public juce::Button, public FaceButtonFields
{
public:
    explicit FaceButton(const juce::String& id);
    ~FaceButton() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceButton)
};

// The drawing of a face button from its fields and states.
void paintFaceButton(juce::Graphics& g, const FaceButtonFields& fields, bool isDark, bool highlighted, bool down,
                     bool enabled);
