// Pieces of the adaptive vocal EQ shared by its analysis and its signal path; not part of the C
// interface.
#pragma once

#include "dsp_internal.h"
#include "tavrin_dsp.h"

#include <cmath>

namespace tavrin::dsp
{

struct SmartBand
{
    float centreHz;
    float baseCurve;          // base EQ curve, in units of rangeDb / 6
    float compensationWeight; // weight of the band in the output-gain compensation
    float peakWeight;         // weight of the peak-driven cut (bands 8 to 10 only)
};

extern const SmartBand smartBands[TAVRIN_SMART_BANDS];

// Fixed filters: 3.8 kHz peaking cut, 14 kHz high shelf, 6.2 kHz peaking cut.
inline constexpr double smartFixedHz[3] = { 3800.0, 14000.0, 6200.0 };

// A cookbook design is only stable below half its rate; every design frequency of the family is
// held at or below 0.45 of the rate its filter runs at, like the polish stage's sections.
inline double smartDesignFrequency(double hz, double rate) noexcept
{
    const double limit = 0.45 * rate;
    return hz < limit ? hz : limit;
}

inline void smartTrig(double out[2], double hz, double rate) noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * smartDesignFrequency(hz, rate) / rate;
    out[0] = std::cos(w);
    out[1] = std::sin(w);
}

// One-pole coefficient of the family, exp(-1 / (sampleRate * ms / 1000)) with no lower bound on
// the time constant in samples.
inline float smartOnePole(double milliseconds, double sampleRate) noexcept
{
    return static_cast<float>(std::exp(-1.0 / (sampleRate * milliseconds * 0.001)));
}

// std::fmin and std::fmax inline, with the bits the C library gives: the other number when one
// is NaN (the first when both are), and the second of two equal numbers (fmin(+0, -0) is -0).
inline float smartMin(float a, float b) noexcept
{
    return b != b ? a : (a != a ? b : (a < b ? a : b));
}

inline float smartMax(float a, float b) noexcept
{
    return b != b ? a : (a != a ? b : (a > b ? a : b));
}

inline float smartClamp(float x, float lo, float hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// 20 log10(max(x, floor)), and -120 at or below -120 dB.
inline float smartDecibels(float x, float floor) noexcept
{
    const float dB = 20.0f * log10Float(x > floor ? x : floor);
    return dB <= -120.0f ? -120.0f : dB;
}

// Low latency analyses every second sample: the mean of each pair. Returns false while a pair is
// incomplete; otherwise x is the sample to analyse.
inline bool smartDecimate(SmartState* s, float& x) noexcept
{
    if (s->lowLatency)
    {
        s->decimationSum += x;
        if (++s->decimationCount < 2)
            return false;
        x = s->decimationSum * 0.5f;
    }
    s->decimationSum = 0.0f;
    s->decimationCount = 0;
    return true;
}

// The level and peak followers' coefficients per analysis sample: at half rate (low latency) a
// follower's coefficient per analysis sample is its per-sample one squared.
inline void smartAnalysisFollowers(const SmartState* s, float& levelAttack, float& levelRelease,
                                   float& peakAttack, float& peakRelease) noexcept
{
    levelAttack = s->levelAttack;
    levelRelease = s->levelRelease;
    peakAttack = s->peakAttack;
    peakRelease = s->peakRelease;
    if (s->lowLatency)
    {
        levelAttack *= levelAttack;
        levelRelease *= levelRelease;
        peakAttack *= peakAttack;
        peakRelease *= peakRelease;
    }
}

// Gains in dB of the three fixed filters for the enable E and the transient softening T.
inline void smartFixedGainsDb(const SmartState* s, float T, float E, float gains[3]) noexcept
{
    gains[0] = -0.58f * s->dynamicCut;
    gains[1] = 0.18f * T * E * smartClamp(s->deEssMaxDb * 0.125f, 0.0f, 1.0f);
    gains[2] = -0.72f * s->dynamicCut;
}

// Sets the four control intervals from qualityMode and rateFactor; a countdown longer than its
// new interval is shortened to it, so a switch to shorter intervals acts at once.
void smartSetIntervals(SmartState* s) noexcept;

// Designs the twelve analysis band-passes for the analysis rate (half the sample rate in low
// latency).
void smartAnalysisCoefficients(SmartState* s) noexcept;

// The analysis steps of count mono samples: decimation in low latency, band-passes, followers.
void smartAnalyseBlock(SmartState* s, const float* mono, int count) noexcept;

} // namespace tavrin::dsp
