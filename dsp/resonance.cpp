// The PRE module's resonance control: dynamic narrow cuts at 900 Hz and 3000 Hz, deepened when
// the narrow band around a centre stands out from the wide band around it.
#include "biquad_lanes.h"
#include "dsp_internal.h"
#include "resonance_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using tavrin::dsp::log10Float;
using tavrin::dsp::resonanceCutTarget;

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr double centreHz[2] = { 900.0, 3000.0 };
constexpr int normalInterval = 16;

// Per centre: the narrow band's level plus offsetA bounds the excess when the wide band is quiet,
// so a cut needs the narrow band itself above -(offsetA + 4) dB; offsetB is the narrow-to-wide
// difference at which the cut starts to bite.
constexpr float offsetA[2] = { 31.0f, 33.0f };
constexpr float offsetB[2] = { 4.3f, 4.8f };

// Below these narrow envelopes the narrow level plus offsetA is at most -4.01 dB, so the excess is
// inside the knee's floor and the cut target is 0 whatever the wide band does: neither logarithm
// is needed. The 0.01 dB margin is far beyond the rounding of the level conversion.
const float quietNarrowEnvelope[2] = { static_cast<float>(std::pow(10.0, (-4.01 - offsetA[0]) / 20.0)),
                                       static_cast<float>(std::pow(10.0, (-4.01 - offsetA[1]) / 20.0)) };

// Samples analysed per pass: the detectors, then the levels, then the cut depths and the cuts.
constexpr int chunkLength = 64;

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
    using namespace tavrin::dsp;

    const int n = std::min(s->channels, numChannels);
    if (n < 1 || numSamples < 1)
        return;

    // The four band-passes side by side: narrow and wide of 900 Hz, narrow and wide of 3000 Hz.
    const BiquadCoefficients* const bands[4] = { &s->narrowCoefs[0], &s->wideCoefs[0], &s->narrowCoefs[1],
                                                 &s->wideCoefs[1] };
    const Lanes b0 = lanes(bands[0]->b0, bands[1]->b0, bands[2]->b0, bands[3]->b0);
    const Lanes b1 = lanes(bands[0]->b1, bands[1]->b1, bands[2]->b1, bands[3]->b1);
    const Lanes b2 = lanes(bands[0]->b2, bands[1]->b2, bands[2]->b2, bands[3]->b2);
    const Lanes a1 = lanes(bands[0]->a1, bands[1]->a1, bands[2]->a1, bands[3]->a1);
    const Lanes a2 = lanes(bands[0]->a2, bands[1]->a2, bands[2]->a2, bands[3]->a2);
    const Lanes rise = lanes(s->attackCoef);
    const Lanes fall = lanes(s->releaseCoef);
    ResonanceCentre (&centres)[2] = s->centres;
    Lanes z1 = lanes(centres[0].narrowState[0], centres[0].wideState[0], centres[1].narrowState[0],
                     centres[1].wideState[0]);
    Lanes z2 = lanes(centres[0].narrowState[1], centres[0].wideState[1], centres[1].narrowState[1],
                     centres[1].wideState[1]);
    Lanes envelopes = lanes(centres[0].envelopeNarrow, centres[0].envelopeWide, centres[1].envelopeNarrow,
                            centres[1].envelopeWide);

    const bool stereo = n > 1;
    float* const left = ch[0];
    float* const right = stereo ? ch[1] : nullptr;
    const auto cutRun = [&](int begin, int end) noexcept {
        const BiquadCoefficients* const sections[2] = { &s->cutCoefs[0], &s->cutCoefs[1] };
        float* const left0[2] = { s->cutState[0][0], s->cutState[0][1] };
        float* const right0[2] = { s->cutState[1][0], s->cutState[1][1] };
        float* const* const states[2] = { left0, right0 };
        BiquadLanes cascade;
        cascade.load(sections, states, 2, stereo);
        cascade.run(
            begin, end, [&](int k) noexcept { return lanes(left[k], stereo ? right[k] : 0.0f); },
            [&](int k, Lanes y) noexcept {
                left[k] = lane0(y);
                if (stereo)
                    right[k] = lane1(y);
            });
        cascade.store();
    };

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int len = std::min(chunkLength, numSamples - start);

        // Detectors: the channel mean through the band-passes, rectified and followed.
        alignas(16) float followed[chunkLength][4];
        float scales[chunkLength];
        for (int i = 0; i < len; ++i)
        {
            const int k = start + i;
            float x = 0.0f;
            x += left[k];
            if (stereo)
                x += right[k];
            x /= static_cast<float>(n);
            scales[i] = smootherNext(s->enable);

            const Lanes v = lanes(x);
            const Lanes y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b2 * v - a2 * y;
            const Lanes r = lanesAbs(y);
            envelopes = r + (envelopes - r) * lanesSelectGreater(r, envelopes, rise, fall);
            lanesStore(followed[i], envelopes);
        }

        // Excess of each centre; a quiet narrow band needs no logarithm.
        float excesses[chunkLength][2];
        for (int i = 0; i < len; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float narrow = followed[i][2 * c];
                if (narrow <= quietNarrowEnvelope[c])
                {
                    excesses[i][c] = -4.0f;
                    continue;
                }
                const float narrowDb = levelDb(narrow);
                const float wideDb = levelDb(followed[i][2 * c + 1]);
                excesses[i][c] = std::min(narrowDb + offsetA[c], narrowDb - wideDb + offsetB[c]);
            }

        // Cut depths sample by sample; each update of the cut designs ends a run of the cuts.
        int runStart = start;
        for (int i = 0; i < len; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float target = resonanceCutTarget(excesses[i][c], scales[i]);
                centres[c].cutDb = follow(centres[c].cutDb, target, s->cutAttackCoef, s->cutReleaseCoef);
            }
            if (--s->updateCountdown < 1)
            {
                cutRun(runStart, start + i);
                runStart = start + i;
                updateCuts(s);
                s->updateCountdown = s->updateInterval;
            }
        }
        cutRun(runStart, start + len);
    }

    alignas(16) float state[4];
    lanesStore(state, z1);
    centres[0].narrowState[0] = state[0];
    centres[0].wideState[0] = state[1];
    centres[1].narrowState[0] = state[2];
    centres[1].wideState[0] = state[3];
    lanesStore(state, z2);
    centres[0].narrowState[1] = state[0];
    centres[0].wideState[1] = state[1];
    centres[1].narrowState[1] = state[2];
    centres[1].wideState[1] = state[3];
    lanesStore(state, envelopes);
    centres[0].envelopeNarrow = state[0];
    centres[0].envelopeWide = state[1];
    centres[1].envelopeNarrow = state[2];
    centres[1].envelopeWide = state[3];
    s->cutDbReading[0] = centres[0].cutDb;
    s->cutDbReading[1] = centres[1].cutDb;
}

} // extern "C"
