// Shared pieces of the DSP library that are not part of its C interface: the per-sample ramp
// step, the transposed direct-form-II biquad step and the one-pole coefficient. Every family
// uses these; none carries its own copy.
#pragma once

#include "float_exp.h"
#include "tavrin_dsp.h"

#include <cmath>

namespace tavrin::dsp
{

// One step of a Smoother; the last step of a ramp lands exactly on the target.
inline float smootherNext(Smoother& s) noexcept
{
    if (s.stepsLeft > 0)
    {
        --s.stepsLeft;
        if (s.stepsLeft > 0)
            s.current += s.increment;
        else
            s.current = s.target;
    }
    return s.current;
}

// Puts a Smoother at rest on a value (no ramp running) and sets the length of its next ramps.
inline void smootherSettle(Smoother& s, float value, int rampLength) noexcept
{
    s.current = value;
    s.target = value;
    s.stepsLeft = 0;
    s.increment = 0.0f;
    s.rampLength = rampLength;
}

// Two float states of one biquad on one channel.
struct BiquadState
{
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline float biquadStep(const BiquadCoefficients& c, float& s1, float& s2, float x) noexcept
{
    const float y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

inline float biquadStep(const BiquadCoefficients& c, BiquadState& s, float x) noexcept
{
    return biquadStep(c, s.s1, s.s2, x);
}

inline constexpr BiquadCoefficients identityBiquad() noexcept
{
    return BiquadCoefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
}

// One-pole smoothing coefficient exp(-1 / max(ms * sampleRate / 1000, 1)), in double, as float.
// A follower then moves y towards x by y = (y - x) * c + x.
inline float onePoleCoefficient(double milliseconds, double sampleRate) noexcept
{
    const double samples = milliseconds * sampleRate / 1000.0;
    return static_cast<float>(std::exp(-1.0 / (samples > 1.0 ? samples : 1.0)));
}

inline float onePoleStep(float y, float x, float coefficient) noexcept
{
    return (y - x) * coefficient + x;
}

// Rate factor of the control intervals: max(nearbyint(sampleRate / 48000), 1).
inline int rateFactor(double sampleRate) noexcept
{
    const double f = std::nearbyint(sampleRate / 48000.0);
    return (f >= 1.0 && std::isfinite(f)) ? static_cast<int>(f) : 1;
}

// log10 and 10^x of a float, worked out in double (through log and exp, the fastest double
// functions) and rounded once to float. Float maths functions differ between C libraries in their
// last bits (the Windows build's come from MinGW's, the Linux build's from glibc); rounded from
// double, the results agree on every platform, so the level decisions that follow them (dead
// bands, knees, hysteresis) go the same way in every build.
inline float log10Float(float x) noexcept
{
    return static_cast<float>(std::log(static_cast<double>(x)) * 0.43429448190325182765);
}

inline float exp10Float(float x) noexcept
{
    return static_cast<float>(std::exp(static_cast<double>(x) * 2.30258509299404568402));
}

// exp10Float of two values at once, bit for bit (see float_exp.h).
inline void exp10Float2(float a, float b, float& resultA, float& resultB) noexcept
{
    floatexp::expToFloat2(static_cast<double>(a) * 2.30258509299404568402,
                          static_cast<double>(b) * 2.30258509299404568402, resultA, resultB);
}

inline float decibelsToGain(float dB) noexcept
{
    return exp10Float(dB / 20.0f);
}

} // namespace tavrin::dsp

namespace tavrin::dsp
{

// Ramp length floor(sampleRate * seconds) in samples; 0 (a jump) when that is not a finite,
// positive number, and capped at INT_MAX so the conversion is always defined.
inline int rampLengthSamples(double sampleRate, double seconds) noexcept
{
    const double samples = std::floor(sampleRate * seconds);
    if (! (samples > 0.0))
        return 0;
    return samples >= 2147483647.0 ? 2147483647 : static_cast<int>(samples);
}

// 10^(dB * 0.05) in float, and exactly 0 at or below -100 dB.
inline float decibelsToGainOrZero(float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : exp10Float(dB * 0.05f);
}

inline void decibelsToGainsOrZero(float dBA, float dBB, float& gainA, float& gainB) noexcept
{
    exp10Float2(dBA * 0.05f, dBB * 0.05f, gainA, gainB);
    gainA = dBA <= -100.0f ? 0.0f : gainA;
    gainB = dBB <= -100.0f ? 0.0f : gainB;
}

// Cookbook peaking biquad from cos w, alpha = sin w / (2 Q) and A = 10^(gainDb / 40), designed in
// double and stored as float.
inline BiquadCoefficients cookbookPeaking(double cosW, double alpha, double A) noexcept
{
    const double a0 = 1.0 + alpha / A;
    return BiquadCoefficients { static_cast<float>((1.0 + alpha * A) / a0), static_cast<float>(-2.0 * cosW / a0),
                                static_cast<float>((1.0 - alpha * A) / a0), static_cast<float>(-2.0 * cosW / a0),
                                static_cast<float>((1.0 - alpha / A) / a0) };
}

} // namespace tavrin::dsp

namespace tavrin::dsp
{

// Cookbook high shelf in double precision, normalised by a0: out = b0, b1, b2, a1, a2, with
// A = 10^(gainDb / 40) and the shelf slope entering through alpha. cosW and sinW belong to the
// normalised frequency w = 2 pi f / sampleRate.
inline void cookbookHighShelfDouble(double out[5], double cosW, double sinW, double slope, double gainDb) noexcept
{
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = (sinW / 2.0) * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    const double beta = 2.0 * std::sqrt(A) * alpha;

    const double a0 = (A + 1.0) - (A - 1.0) * cosW + beta;
    out[0] = A * ((A + 1.0) + (A - 1.0) * cosW + beta) / a0;
    out[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0;
    out[2] = A * ((A + 1.0) + (A - 1.0) * cosW - beta) / a0;
    out[3] = 2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0;
    out[4] = ((A + 1.0) - (A - 1.0) * cosW - beta) / a0;
}

// Transposed direct form II in double on coefficients b0, b1, b2, a1, a2. States whose magnitude
// falls below 1e-30 are stored as 0, so a decaying tail never reaches the denormal range.
inline double biquadStepDouble(const double c[5], double& s1, double& s2, double x) noexcept
{
    const double y = c[0] * x + s1;
    const double n1 = c[1] * x - c[3] * y + s2;
    const double n2 = c[2] * x - c[4] * y;
    s1 = std::fabs(n1) < 1e-30 ? 0.0 : n1;
    s2 = std::fabs(n2) < 1e-30 ? 0.0 : n2;
    return y;
}

// Mean power over the channels of each sample, summed in double in channel order:
// referenceRow[i] and processedRow[i] for i < numSamples.
inline void meanChannelPowers(const float* const* reference, const float* const* processed, int numChannels,
                              int numSamples, float* referenceRow, float* processedRow) noexcept
{
    const float perChannel = 1.0f / static_cast<float>(numChannels);
    for (int i = 0; i < numSamples; ++i)
    {
        double r = 0.0;
        double q = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const double x = reference[c][i];
            const double y = processed[c][i];
            r += x * x;
            q += y * y;
        }
        referenceRow[i] = static_cast<float>(r) * perChannel;
        processedRow[i] = static_cast<float>(q) * perChannel;
    }
}

} // namespace tavrin::dsp
