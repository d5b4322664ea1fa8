#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// One host parameter, built from its row of parameterInfoTable. It keeps only the plain value
// (in the parameter's own units, as the DSP reads it); every conversion between the host's
// normalised value and the plain value goes through the table.
//
// Threads: setValue runs on the host's threads (automation on the audio thread, edits on the
// message thread); the audio thread and the editor read getPlainValue without a lock. The text
// conversions read only constant data and the atomic value.
class VocalParameter : public juce::RangedAudioParameter
{
public:
    explicit VocalParameter(int tableIndex);
    ~VocalParameter() override;

    float getValue() const override;
    // Plain value = parameterFromNormalized of the value; a NaN keeps the current value.
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    // Clamped to the row's range (a NaN passes), then mapped by the row's kind.
    float toNormalised(float plain) const noexcept;

    float getPlainValue() const noexcept { return plainValue.load(std::memory_order_relaxed); }
    int getTableIndex() const noexcept { return tableIndex; }
    const ParameterInfo& getInfo() const noexcept { return parameterInfoTable[static_cast<size_t>(tableIndex)]; }

private:
    // Text of a plain value that is already on the row's grid.
    juce::String textOfPlain(float plain) const;

    const int tableIndex;
    std::atomic<float> plainValue;
    juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VocalParameter)
};
