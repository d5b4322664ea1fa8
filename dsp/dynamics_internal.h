// Pieces shared by the multiband compressor, the conditioner and the dynamics chain: the
// three-crossover detection split, the six-shelf cascade, the envelope followers and the level
// conversion, plus the chain's make-up curve and the conditioner's depth analysis, which are
// pure functions kept here so that they can be checked without running audio.
#pragma once

#include "dsp_internal.h"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp
{

inline constexpr float crossoverFrequenciesHz[3] = { 300.0f, 1800.0f, 10000.0f };

// Designs one split point and binds its four state views to storage + 2j (channels floats each,
// capacity two). A frequency at or above Nyquist would make tan() negative or infinite and the
// sections unstable; it is designed at 0.49 fs instead.
void crossoverPrepare(CrossoverSection& section, double sampleRate, float frequencyHz, float* storage,
                      int channels) noexcept;

// Zeroes the channel floats that the section's views cover.
void crossoverClear(CrossoverSection& section) noexcept;

// Runs x of one channel through the three crossovers (each on the high part of the previous) and
// raises peak[b] to the magnitude of band b: the three low outputs, then the last high output.
inline void splitBandPeaks(const CrossoverSection (&crossovers)[3], int channel, float x, float (&peak)[4]) noexcept
{
    float in = x;
    for (int i = 0; i < 3; ++i)
    {
        const CrossoverSection& c = crossovers[i];
        float& s1 = c.s1.first[channel];
        float& s2 = c.s2.first[channel];
        float& s3 = c.s3.first[channel];
        float& s4 = c.s4.first[channel];
        const float g = c.g;
        const float k = c.k;
        const float gk = g + k;

        const float hp = (in - gk * s1 - s2) * c.a1;
        const float bp = g * hp + s1;
        s1 = bp + g * hp;
        const float lp = g * bp + s2;
        s2 = lp + g * bp;

        const float hq = (lp - gk * s3 - s4) * c.a1;
        const float bq = g * hq + s3;
        s3 = bq + g * hq;
        const float lq = g * bq + s4;
        s4 = lq + g * bq;

        // lq is the fourth-order Linkwitz-Riley low-pass; the first section's all-pass minus it
        // is the matching high-pass, so the bands sum to an all-pass.
        const float low = lq;
        const float high = (lp - k * bp + hp) - lq;
        peak[i] = std::max(peak[i], std::fabs(low));
        in = high;
    }
    peak[3] = std::max(peak[3], std::fabs(in));
}

// x through the six shelves in the order 4, 5, 2, 3, 0, 1 (10 kHz, 1800 Hz, 300 Hz pairs), each
// set's output feeding the next; state is one channel's [set][z1, z2].
inline float shelfCascadeRun(float x, const float (&coefs)[6][5], float (&state)[6][2]) noexcept
{
    constexpr int order[6] = { 4, 5, 2, 3, 0, 1 };
    float y = x;
    for (int set : order)
    {
        const float* c = coefs[set];
        const BiquadCoefficients b { c[0], c[1], c[2], c[3], c[4] };
        y = biquadStep(b, state[set][0], state[set][1], y);
    }
    return y;
}

// max(20 log10(max(x, 1e-9)), -180); a NaN level reads as the floor.
inline float linearToDb(float x) noexcept
{
    const float level = 20.0f * log10Float(x > 1e-9f ? x : 1e-9f);
    return level > -180.0f ? level : -180.0f;
}

// Attack when the peak is above the envelope, release otherwise (a tie releases).
inline float followPeak(float envelope, float peak, float attackCoef, float releaseCoef) noexcept
{
    return onePoleStep(envelope, peak, peak > envelope ? attackCoef : releaseCoef);
}

// Moves both envelopes of one band; the caller moves the blend after its target's tick update.
inline void followDetector(DynamicsDetector& d, float peak, float attackCoef, float fastReleaseCoef,
                           float slowReleaseCoef) noexcept
{
    d.envelopeFast = followPeak(d.envelopeFast, peak, attackCoef, fastReleaseCoef);
    d.envelopeSlow = followPeak(d.envelopeSlow, peak, attackCoef, slowReleaseCoef);
}

inline float blendedEnvelope(const DynamicsDetector& d) noexcept
{
    return d.envelopeFast + (d.envelopeSlow - d.envelopeFast) * d.blend;
}

// Linear make-up gain of the dynamics chain for an amount of 0..100 (clamped; NaN acts as 0):
// linear in dB between 0, 1.20928, 2.36506, 2.97981 and 3.14718 dB at 0, 25, 50, 75 and 100.
float dynamicsMakeupGain(float amount) noexcept;

// Depth target of conditioner band b (0..3) at one analysis tick, in dB. levelDb and reductionDb
// are the band's latest detector values, u the amount scale of the reductions (0..0.5), shift
// the threshold shift in dB, previousTargetDb the target before this tick (kept inside the
// hysteresis window).
float conditionerDepthTarget(int band, float levelDb, float reductionDb, float u, float shift,
                             float previousTargetDb) noexcept;

} // namespace tavrin::dsp
