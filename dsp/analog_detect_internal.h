// Pieces of the analog detector, band detector and noise generators that are not part of the C
// interface: the detector defaults that the quality objects write at construction, the peak
// detector step and band envelope step, the noise level rows and the xorshift32 source.
#pragma once

#include "analog_stage_internal.h"
#include "double_lanes.h"
#include "float_exp.h"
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

// static_cast<float>(dbToGain(a)) and of b, bit for bit, two at a time (float_exp.h).
inline void dbToGainFloats(double a, double b, float& gainA, float& gainB) noexcept
{
    floatexp::expToFloat2(a * 0.11512925464970229, b * 0.11512925464970229, gainA, gainB);
}

// The same of both lanes: the low lane's gain into gainLow.
inline void dbToGainFloats(DoubleLanes db, float& gainLow, float& gainHigh) noexcept
{
#if TAVRIN_DOUBLE_LANES_SSE2 && TAVRIN_FLOAT_EXP_SSE2
    floatexp::expToFloat2(_mm_mul_pd(db.v, _mm_set1_pd(0.11512925464970229)), gainLow, gainHigh);
#else
    dbToGainFloats(doubleLow(db), doubleHigh(db), gainLow, gainHigh);
#endif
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

#if TAVRIN_DOUBLE_LANES_SSE2
// The two channels' detectors of a stereo pair stepped side by side: each double operation of
// the one-channel step done once per lane, in the same order, the library's log and sqrt called
// for each lane with the same arguments in the same cases, the float gains' exponentials formed
// two at a time with the library's bits (dbToGainFloats), so each record and each gain is bit
// for bit what a one-channel step of that detector would give.
#define TAVRIN_DETECTOR_PAIRS 1

// The value of one record field in each lane: a in the low lane, b in the high one.
inline DoubleLanes pairLoad(const double& a, const double& b) noexcept
{
    return { _mm_loadh_pd(_mm_load_sd(&a), &b) };
}

inline void pairStore(DoubleLanes v, double& a, double& b) noexcept
{
    _mm_storel_pd(&a, v.v);
    _mm_storeh_pd(&b, v.v);
}

// std::max(a, b) and std::min(a, b) per lane, NaNs and signed zeros included: a < b ? b : a and
// b < a ? b : a.
inline DoubleLanes lanesMax(DoubleLanes a, DoubleLanes b) noexcept
{
    return { _mm_max_pd(b.v, a.v) };
}

inline DoubleLanes lanesMin(DoubleLanes a, DoubleLanes b) noexcept
{
    return { _mm_min_pd(b.v, a.v) };
}

inline DoubleLanes lanesAbs(DoubleLanes a) noexcept
{
    return { _mm_andnot_pd(_mm_set1_pd(-0.0), a.v) };
}

inline DoubleLanes lanesNegate(DoubleLanes a) noexcept
{
    return { _mm_xor_pd(_mm_set1_pd(-0.0), a.v) };
}

// One step of the same filter section of two detectors (out = in b0 + s1, then the memories),
// in0 into s0 and in1 into s1 as lanes.
TAVRIN_ANALOG_INLINE DoubleLanes analogSectionPairStep(AnalogDetectorSection& s0, AnalogDetectorSection& s1,
                                                       DoubleLanes in) noexcept
{
    const DoubleLanes out = in * pairLoad(s0.b0, s1.b0) + pairLoad(s0.s1, s1.s1);
    pairStore(in * pairLoad(s0.b1, s1.b1) - out * pairLoad(s0.a1, s1.a1) + pairLoad(s0.s2, s1.s2), s0.s1, s1.s1);
    pairStore(in * pairLoad(s0.b2, s1.b2) - out * pairLoad(s0.a2, s1.a2), s0.s2, s1.s2);
    return out;
}

// One band-detector step of two records (x0 into band0, x1 into band1); the two colour gains go
// to out[0] and out[1]. The records must be distinct.
void analogBandDetectPair(AnalogBandDetector* band0, AnalogBandDetector* band1, float x0, float x1,
                          float* out) noexcept;
#if TAVRIN_ANALOG_WIDE
TAVRIN_ANALOG_WIDE_FUNCTION void analogBandDetectPairWide(AnalogBandDetector* band0, AnalogBandDetector* band1,
                                                          float x0, float x1, float* out) noexcept;
#endif
#endif

// analogDetect of two detectors at once (x0 into d0, x1 into d1, the same mode), side by side
// where the SSE2 lanes allow it; gives each detector's record and gains exactly as two
// analogDetect calls would.
void analogDetectPair(AnalogDetector* d0, AnalogDetector* d1, DetectorGains* gains0, DetectorGains* gains1, float x0,
                      float x1, int mode) noexcept;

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
