// Shared pieces of the DSP library that are not part of its C interface: the per-sample ramp
// step, the transposed direct-form-II biquad step and the one-pole coefficient. Every family
// uses these; none carries its own copy.
#pragma once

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

inline float decibelsToGain(float dB) noexcept
{
    return std::pow(10.0f, dB / 20.0f);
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
    return dB <= -100.0f ? 0.0f : std::pow(10.0f, dB * 0.05f);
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
