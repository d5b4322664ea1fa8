// The DYNAMICS module: conditioner, multiband and conditioner again, then the make-up and
// compensation gain; and the stand-alone compensation mixer.
#include "dynamics_internal.h"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp
{

namespace
{

// Make-up in dB at the amounts 0, 25, 50, 75 and 100.
constexpr float makeupCurveDb[5] = { 0.0f, 1.20928f, 2.36506f, 2.97981f, 3.14718f };

// Compensation in dB per dB of conditioning depth, per band: a small make-up for the share of the
// depth that the post stage does not give back (it returns all of band 2).
constexpr float compensationPerDepth[4] = { 0.0384f, 0.0384f, 0.0f, 0.012f };

constexpr float onAmount = 50.0f;

} // namespace

float dynamicsMakeupGain(float amount) noexcept
{
    const float clamped = amount > 0.0f ? (amount < 100.0f ? amount : 100.0f) : 0.0f;
    const float x = 4.0f * std::clamp(clamped * 0.01f, 0.0f, 1.0f);
    const int i = std::clamp(static_cast<int>(std::floor(x)), 0, 4);
    const int j = std::min(i + 1, 4);
    const float dB = makeupCurveDb[i] + (makeupCurveDb[j] - makeupCurveDb[i]) * (x - static_cast<float>(i));
    return decibelsToGainOrZero(dB);
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void dynamicsChainPrepare(DynamicsChainState* s, double sampleRate, int channels, bool enabled)
{
    *s = DynamicsChainState {};
    s->amount = enabled ? onAmount : 0.0f;

    multibandDefaults(&s->multiband);
    multibandPrepare(&s->multiband, sampleRate, channels, s->amount, s->multibandStorage);

    // Prepared off and then switched, so that after every prepare both conditioner stages fade
    // in over their mix ramps rather than start at full depth.
    conditionerPrepare(&s->conditioner, sampleRate, channels, onAmount, false, s->conditionerStorage);
    s->conditioner.enabled = enabled ? 1 : 0;

    const float makeup = dynamicsMakeupGain(s->amount);
    s->makeup = Smoother { makeup, makeup, 0, 0.0f, rampLengthSamples(sampleRate, 0.025) };
    s->compensation = Smoother { 1.0f, 1.0f, 0, 0.0f, rampLengthSamples(sampleRate, 0.25) };
}

TAVRIN_DSP_API void dynamicsChainSetEnabled(DynamicsChainState* s, bool enabled)
{
    s->amount = enabled ? onAmount : 0.0f;
    s->multiband.amountTarget = s->amount;
    s->conditioner.enabled = enabled ? 1 : 0;
    smootherSetTarget(&s->makeup, dynamicsMakeupGain(s->amount));
}

TAVRIN_DSP_API void dynamicsChainProcess(DynamicsChainState* s, float** ch, int numSamples, int numChannels)
{
    conditionerPreProcess(&s->conditioner, ch, numSamples, numChannels, s->amount);
    multibandProcess(&s->multiband, ch, numSamples, numChannels);
    conditionerPostProcess(&s->conditioner, ch, numSamples, numChannels, s->multiband.bandReductionDb);

    float target = 1.0f;
    if (s->conditioner.enabled)
    {
        float c = 0.0f;
        for (int b = 0; b < 4; ++b)
            c += compensationPerDepth[b] * s->conditioner.publishedDepthDb[b];
        target = decibelsToGainOrZero(c);
    }
    smootherSetTarget(&s->compensation, target);

    for (int i = 0; i < numSamples; ++i)
    {
        const float makeup = smootherNext(s->makeup);
        const float g = smootherNext(s->compensation) * makeup;
        for (int c = 0; c < numChannels; ++c)
            ch[c][i] *= g;
    }
}

TAVRIN_DSP_API void dynamicsCompensationProcess(DynamicsCompensationState* s, float** ch, int numSamples,
                                                int numChannels)
{
    if (! s->prepared || s->channels <= 0)
        return;

    smootherSetTarget(&s->mix, s->enabled ? 1.0f : 0.0f);
    // The state holds two channels; a record that claims more still touches only those.
    const int n = std::min({ s->channels, numChannels, 2 });

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = smootherNext(s->mix);
        for (int c = 0; c < n; ++c)
        {
            const float x = ch[c][i];
            const float y = shelfCascadeRun(x * s->inputGain, s->shelfCoefs, s->shelfState[c]);
            ch[c][i] = x + (y - x) * m;
        }
    }
}

} // extern "C"
