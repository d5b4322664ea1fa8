// What the panel's widgets do: the knob wiring, the button commands and parameter writes as
// user actions (each with an undo snapshot and a change gesture).
#include "ControlMaps.h"
#include "EditorImpl.h"
#include "TavrinProcessor.h"

namespace
{
// The knobs whose values are shown and typed in dB rather than as percentages.
bool isDbKnob(const juce::String& id)
{
    return id == "stability" || id == "deess" || id == "output";
}

constexpr double dragPixelsForWholeRange = 250.0;
} // namespace

void TavrinEditor::Impl::wireKnob(const juce::String& id, Rotary& knob)
{
    knob.isPercent = ! isDbKnob(id);
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setMouseDragSensitivity(static_cast<int>(dragPixelsForWholeRange));
    knob.setScrollWheelEnabled(true);
    knob.setVelocityBasedMode(false);

    auto* parameter = model.findParameter(*controlMaps::find(controlMaps::knobParameterIds, id));
    if (parameter == nullptr)
        return;
    const auto& row = parameter->getInfo();
    knob.setRange(row.minValue, row.maxValue, row.step);
    knob.setDoubleClickReturnValue(true, row.defaultValue, juce::ModifierKeys::altModifier);
    knob.onDragStart = [this] { model.pushUndoSnapshot(); };
    addAndMakeVisible(knob);

    knobAttachments.push_back(std::make_unique<juce::SliderParameterAttachment>(*parameter, knob, nullptr));
    // The slider is continuous; the knob's own snapping keeps whole percents or tenths of a dB.
    knob.setRange(row.minValue, row.maxValue, 0.0);
}

void TavrinEditor::Impl::commitParameterValue(const juce::String& parameterId, float plainValue)
{
    auto* parameter = model.findParameter(parameterId);
    if (parameter == nullptr)
        return;
    model.pushUndoSnapshot();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->toNormalised(plainValue));
    parameter->endChangeGesture();
}

void TavrinEditor::Impl::handleButton(const juce::String& id)
{
    if (const auto* parameterId = controlMaps::find(controlMaps::switchParameterIds, id))
    {
        commitParameterValue(*parameterId, 1.0f - model.getParameterValue(*parameterId));
    }
    else if (const auto* toneIndexOfButton = controlMaps::find(controlMaps::toneModeIndices, id))
    {
        commitParameterValue("toneMode", static_cast<float>(*toneIndexOfButton));
    }
    else if (id == "abA")
        model.selectBank(0);
    else if (id == "abB")
        model.selectBank(1);
    else if (id == "abCopy")
        model.copyToOtherBank();
    else if (id == "undo")
        model.undo();
    else if (id == "redo")
        model.redo();
    else if (id == "language")
    {
        auto& presentation = model.getPresentation();
        const int language = static_cast<int>(presentation.getProperty(presentationKeys::uiLanguage));
        presentation.setProperty(presentationKeys::uiLanguage, language == 1 ? 0 : 1, nullptr);
    }
    else if (id == "menu")
        showMenu();

    refreshFromState(false);
}
