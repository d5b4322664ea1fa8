// The PRE module's resonance control: dynamic narrow cuts at 900 Hz and 3000 Hz, deepened when
// the narrow band around a centre stands out from the wide band around it.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using tavrin::dsp::biquadStep;
using tavrin::dsp::log10Float;

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr double centreHz[2] = { 900.0, 3000.0 };
constexpr int normalInterval = 16;

// Per centre: the narrow band's level plus offsetA bounds the excess when the wide band is quiet,
// so a cut needs the narrow band itself above -(offsetA + 4) dB; offsetB is the narrow-to-wide
// difference at which the cut starts to bite.
constexpr float offsetA[2] = { 31.0f, 33.0f };
constexpr float offsetB[2] = { 4.3f, 4.8f };
constexpr float cutPerExcess = 0.52f;
constexpr float maxCutDb = 8.0f;

// Cookbook band-pass of constant peak gain (unity at the centre), from cos w and alpha.
BiquadCoefficients bandPass(double cosW, double alpha) noexcept
{
    const double a0 = 1.0 + alpha;
    return BiquadCoefficients { static_cast<float>(alpha / a0), 0.0f, static_cast<float>(-alpha / a0),
                                static_cast<float>(-2.0 * cosW / a0), static_cast<float>((1.0 - alpha) / a0) };
}

// exp(-1 / (sampleRate * seconds)) with no one-sample floor.
float timeConstant(double sampleRate, double milliseconds) noexcept
{
    return static_cast<float>(std::exp(-1.0 / (sampleRate * milliseconds * 0.001)));
}

float levelDb(float envelope) noexcept
{
    return std::max(20.0f * log10Float(std::max(envelope, 1e-9f)), -120.0f);
}

float follow(float envelope, float x, float rise, float fall) noexcept
{
    return x + (envelope - x) * (x > envelope ? rise : fall);
}

// Soft knee of 8 dB around 0, then the depth in dB.
float cutTarget(float excess, float scale) noexcept
{
    float e = excess;
    if (e <= -4.0f)
        e = 0.0f;
    else if (e < 4.0f)
        e = (e + 4.0f) * (e + 4.0f) * 0.0625f;
    e = std::max(e, 0.0f);
    return scale * std::clamp(e * cutPerExcess, 0.0f, maxCutDb);
}

void updateCuts(ResonanceState* s) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        const double A = std::pow(10.0, -static_cast<double>(s->centres[i].cutDb) / 40.0);
        s->cutCoefs[i] = tavrin::dsp::cookbookPeaking(s->centreTrig[i].cosW, s->centreTrig[i].alpha, A);
    }
}

} // namespace

extern "C" {

TAVRIN_DSP_API void resonancePrepare(ResonanceState* s, double sampleRate, int channels, bool enabled)
{
    s->sampleRate = sampleRate;
    s->channels = channels < 1 ? 1 : (channels > 2 ? 2 : channels);
    s->lowLatency = 0;
    s->rateFactor = tavrin::dsp::rateFactor(sampleRate);
    s->updateInterval = normalInterval * s->rateFactor;

    for (int i = 0; i < 2; ++i)
    {
        const double w = twoPi * centreHz[i] / sampleRate;
        const double cosW = std::cos(w);
        const double sinW = std::sin(w);
        s->centreTrig[i] = ResonanceTrig { cosW, sinW / 20.0 };
        s->narrowCoefs[i] = bandPass(cosW, sinW / 20.0);
        s->wideCoefs[i] = bandPass(cosW, sinW / static_cast<double>(1.44f));
    }

    s->attackCoef = timeConstant(sampleRate, 12.0);
    s->releaseCoef = timeConstant(sampleRate, 210.0);
    s->cutAttackCoef = timeConstant(sampleRate, 18.0);
    s->cutReleaseCoef = timeConstant(sampleRate, 280.0);

    s->enable.current = enabled ? 1.0f : 0.0f;
    s->enable.target = s->enable.current;
    s->enable.stepsLeft = 0;
    s->enable.increment = 0.0f;
    s->enable.rampLength = tavrin::dsp::rampLengthSamples(sampleRate, 0.035);

    resonanceReset(s);
}

TAVRIN_DSP_API void resonanceReset(ResonanceState* s)
{
    std::memset(s->centres, 0, sizeof(s->centres));
    std::memset(s->cutState, 0, sizeof(s->cutState));
    s->updateCountdown = 0;
    updateCuts(s);
    s->cutDbReading[0] = 0.0f;
    s->cutDbReading[1] = 0.0f;
}

TAVRIN_DSP_API void resonanceProcess(ResonanceState* s, float** ch, int numSamples, int numChannels)
{
    const int n = std::min(s->channels, numChannels);
    if (n < 1 || numSamples < 1)
        return;

    for (int k = 0; k < numSamples; ++k)
    {
        float x = 0.0f;
        for (int c = 0; c < n; ++c)
            x += ch[c][k];
        x /= static_cast<float>(n);

        const float e = tavrin::dsp::smootherNext(s->enable);

        for (int i = 0; i < 2; ++i)
        {
            ResonanceCentre& centre = s->centres[i];
            const float yN = std::fabs(biquadStep(s->narrowCoefs[i], centre.narrowState[0], centre.narrowState[1], x));
            const float yW = std::fabs(biquadStep(s->wideCoefs[i], centre.wideState[0], centre.wideState[1], x));
            centre.envelopeNarrow = follow(centre.envelopeNarrow, yN, s->attackCoef, s->releaseCoef);
            centre.envelopeWide = follow(centre.envelopeWide, yW, s->attackCoef, s->releaseCoef);

            const float narrowDb = levelDb(centre.envelopeNarrow);
            const float wideDb = levelDb(centre.envelopeWide);
            const float excess = std::min(narrowDb + offsetA[i], narrowDb - wideDb + offsetB[i]);

            const float target = cutTarget(excess, e);
            centre.cutDb = follow(centre.cutDb, target, s->cutAttackCoef, s->cutReleaseCoef);
            s->cutDbReading[i] = centre.cutDb;
        }

        if (--s->updateCountdown < 1)
        {
            updateCuts(s);
            s->updateCountdown = s->updateInterval;
        }

        for (int c = 0; c < n; ++c)
        {
            float (&state)[2][2] = s->cutState[c];
            const float y = biquadStep(s->cutCoefs[0], state[0][0], state[0][1], ch[c][k]);
            ch[c][k] = biquadStep(s->cutCoefs[1], state[1][0], state[1][1], y);
        }
    }
}

} // extern "C"
