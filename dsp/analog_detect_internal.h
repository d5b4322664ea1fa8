// Pieces of the analog detector, band detector and noise generators that are not part of the C
// interface: the detector defaults that the quality objects write at construction, the peak
// detector step and band envelope step, the noise level rows and the xorshift32 source.
#pragma once

#include "analog_stage_internal.h"
#include "tavrin_dsp.h"

#include <cmath>
#include <cstdint>

namespace tavrin::dsp
{

constexpr int analogGainRingCapacity = 112;
constexpr int analogStandardTapCount = 17;
constexpr int analogHighTapCount = 193;
constexpr int analogNoiseBandCount = 8;
constexpr int analogNoiseSineCapacity = 20;
constexpr int analogNoiseRowLength = 48;

// dB per neper of amplitude, 20 / ln 10: a level in dB is ln(x) times this.
constexpr double dbPerNeper = 8.685889638065035;

// 10^(dB / 20) through the exponential, which costs less than the general power function; the
// detectors call it for every sample.
inline double dbToGain(double db) noexcept
{
    return std::exp(db * 0.11512925464970229);
}

// Zeroes the record and writes the detector's and its band detector's default settings and
// pre-prepare coefficients. Call once at construction, before the first prepare.
void analogDetectorDefaults(AnalogDetector* detector) noexcept;

// One sample of the peak detector: side chain, true-peak estimate, envelope, static curve and
// the two smoothers; leaves the reduction in grDb.
void analogPeakProcess(AnalogDetector* detector, float x) noexcept;

#if TAVRIN_ANALOG_WIDE
// analogBandDetect built for AVX2 (the same operations, no fused multiply-add): for callers that
// have made the choice of the AVX2 build already.
TAVRIN_ANALOG_WIDE_FUNCTION float analogBandDetectWide(AnalogBandDetector* band, float x) noexcept;
#endif

// One step of a band envelope with its hold timer (seconds); the hold of a peak follows the
// dominant frequency that the current brightness implies.
void analogBandEnvelope(AnalogBandDetector* band, double x, double* envelope, double* hold) noexcept;

// analogKernelRead of two kernels, formed together.
void analogKernelReadPair(const AnalogKernel* a, const AnalogKernel* b, float* outA, float* outB) noexcept;

// Writes the band detector's pre-prepare values into a zeroed record (part of the detector
// defaults).
void analogBandDefaults(AnalogBandDetector* band) noexcept;

// Clears the band detector's signal state; coefficients stay.
void analogBandClear(AnalogBandDetector* band) noexcept;

// RMS levels of the model's three noise generators, one row each: eight band levels at 10, 30,
// 100, 300, 1000, 3000, 10000 and 35000 Hz, then twenty (frequency Hz, RMS level) sine pairs.
extern const double noiseLevels[3][analogNoiseRowLength];

// xorshift32 step; returns the new state scaled to [0, 1).
inline double xorshiftDraw(uint32_t& state) noexcept
{
    uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return static_cast<double>(s) * (1.0 / 4294967296.0);
}

} // namespace tavrin::dsp
