/*
 * Presents one row of the parameter tables to JUCE as a ranged parameter. What is stored is the
 * plain value, in an atomic; normalised values are worked out on each read and converted back on
 * each write. The range object's lambdas use the same kind of table-driven conversion, so no curve
 * is defined here.
 */
#include "VocalParameter.h"

#include "dsp/tavrin_dsp.h"

#include <cmath>

namespace
{

juce::NormalisableRange<float> makeRange(int tableIndex)
{
    const ParameterInfo& row = parameterInfoTable[static_cast<size_t>(tableIndex)];

    auto from0To1 = [hash = row.idHash](float, float, float normalised) {
        return parameterFromNormalized(hash, static_cast<double>(normalised));
    };
    auto to0To1 = [kind = row.kind](float start, float end, float plain) {
        return toNormalisedUnclamped(kind, start, end, plain);
    };
    auto snap = [kind = row.kind, step = row.step](float start, float end, float v) {
        // Steps count from start and halves round up. With start 0, step 4 and end 10, a v of 10
        // gives floor(2.5 + 0.5) * 4 = 12, which the check below brings back to 10. Rows other
        // than choices need a non-zero step.
        const float snapped = kind == ParameterKind::choice ? std::nearbyint(v)
                                                            : std::floor((v - start) / step + 0.5f) * step + start;
        if (snapped > end)
            return end;
        if (snapped < start)
            return start;
        return snapped;
    };
    return { row.minValue, row.maxValue, std::move(from0To1), std::move(to0To1), std::move(snap) };
}

juce::AudioProcessorParameterWithIDAttributes makeAttributes(int tableIndex)
{
    return juce::AudioProcessorParameterWithIDAttributes()
        .withLabel(parameterUnits[static_cast<size_t>(tableIndex)])
        .withCategory(juce::AudioProcessorParameter::genericParameter)
        .withMeta(false)
        .withAutomatable(true)
        .withInverted(false);
}

} // namespace

// index selects the same row in each of the parallel tables and must be valid for them. The 1 is
// JUCE's version hint for the parameter ID.
VocalParameter::VocalParameter(int index)
    : juce::RangedAudioParameter(juce::ParameterID { parameterInfoTable[static_cast<size_t>(index)].paramID, 1 },
                                 parameterInfoTable[static_cast<size_t>(index)].name, makeAttributes(index)),
      tableIndex(index),
      plainValue(parameterInfoTable[static_cast<size_t>(index)].defaultValue),
      range(makeRange(index))
{
}

VocalParameter::~VocalParameter() = default;

float VocalParameter::toNormalised(float plain) const noexcept
{
    return ::toNormalised(getInfo(), plain);
}

float VocalParameter::getValue() const
{
    return toNormalised(getPlainValue());
}

void VocalParameter::setValue(float newValue)
{
    const float plain = parameterFromNormalized(getInfo().idHash, static_cast<double>(newValue));
    // A NaN is dropped and the previous value stays. The relaxed store below makes the value
    // itself atomic but orders no other data around it.
    if (std::isnan(plain))
        return;
    plainValue.store(plain, std::memory_order_relaxed);
}

float VocalParameter::getDefaultValue() const
{
    const ParameterInfo& row = getInfo();
    // A table default outside the row's limits is reported as the nearest limit.
    return toNormalised(juce::jlimit(row.minValue, row.maxValue, row.defaultValue));
}

int VocalParameter::getNumSteps() const
{
    const ParameterInfo& row = getInfo();
    // Both ends count: a row from 0 to 3 has 4 steps.
    if (isDiscreteRow(row))
        return static_cast<int>(row.maxValue - row.minValue) + 1;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool VocalParameter::isDiscrete() const
{
    return isDiscreteRow(getInfo());
}

bool VocalParameter::isBoolean() const
{
    const ParameterInfo& row = getInfo();
    return row.step == 1.0f && row.kind == ParameterKind::linear;
}

bool VocalParameter::isAutomatable() const
{
    return parameterAutomatable[static_cast<size_t>(tableIndex)];
}

juce::String VocalParameter::textOfPlain(float v) const
{
    const ParameterInfo& row = getInfo();
    if (isDiscreteRow(row))
    {
        // The plain value is itself the label index, cut towards zero, so 1.9 shows label 1.
        const int label = juce::jlimit(0, maxChoiceLabels - 1, static_cast<int>(v));
        return parameterChoiceLabels[static_cast<size_t>(tableIndex)][static_cast<size_t>(label)];
    }
    if (row.kind == ParameterKind::bipolarCurve)
        return juce::String(static_cast<int>(std::lround(v)));
    // Adding 0 turns a negative zero into "0.0" rather than "-0.0".
    return juce::String(static_cast<double>(v) + 0.0, 1);
}

juce::String VocalParameter::getText(float normalisedValue, int maximumStringLength) const
{
    float v = parameterFromNormalized(getInfo().idHash, static_cast<double>(normalisedValue));
    // textOfPlain casts to int, which is undefined for NaN or infinity, so such a result gives way
    // to the current value.
    if (! std::isfinite(v))
        v = getPlainValue();

    auto text = textOfPlain(v);
    if (maximumStringLength > 0)
        text = text.substring(0, maximumStringLength);
    return text;
}

float VocalParameter::getValueForText(const juce::String& text) const
{
    const ParameterInfo& row = getInfo();
    if (isDiscreteRow(row))
    {
        const auto trimmed = text.trim();
        const auto& labels = parameterChoiceLabels[static_cast<size_t>(tableIndex)];
        const int count = juce::jmin(getNumSteps(), maxChoiceLabels);
        // The position of the matching label is the plain value, the reverse of textOfPlain. Text
        // that matches no label goes on to be read as a number.
        for (int i = 0; i < count; ++i)
            if (trimmed.equalsIgnoreCase(labels[static_cast<size_t>(i)]))
                return toNormalised(static_cast<float>(i));
    }

    // JUCE reads a leading number and gives 0 for text without one.
    const double number = text.getDoubleValue();
    if (! std::isfinite(number))
        return getValue();
    return toNormalised(narrowToFloat(number));
}
