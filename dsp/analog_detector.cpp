// The analog model's detector: a compressor side chain (peak detector) combined with the band
// detector's colour gain into six gains per sample, delayed to line up with the model's latency.
#include "analog_detect_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <complex>
#include <cstring>

namespace
{

constexpr double pi = 3.14159265358979323846;

// Reduction of a gain ratio of 4, the largest the compression gains may reach: 20 log10(4).
constexpr double maxRatioReductionDb = -12.041199826559248;

inline double clampTo(double v, double lo, double hi) noexcept
{
    return std::min(std::max(v, lo), hi);
}

inline float clampTo(float v, float lo, float hi) noexcept
{
    return std::min(std::max(v, lo), hi);
}

inline double sectionStep(AnalogDetectorSection& s, double in) noexcept
{
    const double out = in * s.b0 + s.s1;
    s.s1 = in * s.b1 - out * s.a1 + s.s2;
    s.s2 = in * s.b2 - out * s.a2;
    return out;
}

void rbjLowPass(AnalogDetectorSection& s, double fc, double rate, double q) noexcept
{
    const double w = 2.0 * pi * fc / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double norm = 1.0 + alpha;
    s.b0 = (1.0 - cw) / 2.0 / norm;
    s.b1 = (1.0 - cw) / norm;
    s.b2 = s.b0;
    s.a1 = -2.0 * cw / norm;
    s.a2 = (1.0 - alpha) / norm;
}

// Squared magnitude, inverted, of the side-chain low-pass at y = tan(pi f / r) / tan(pi fc / r)
// (bilinear frequency warping): kind 3 a second-order section of Q q times a first-order one,
// any other kind a fourth-order Butterworth.
inline double inversePower(double y, int kind, double q) noexcept
{
    const double y2 = y * y;
    if (kind == 3)
        return (y2 / (q * q) + (1.0 - y2) * (1.0 - y2)) * (y2 + 1.0);
    return y2 * y2 * y2 * y2 + 1.0;
}

// Corner at which the low-pass puts 6 kHz (or 0.4 r) at `ratio` (linear) relative to 1 kHz (or
// 0.1 r), by bisection between min(0.12 r, 2000) Hz and 0.49 r.
double tunedCorner(double rate, int kind, double q, double ratio) noexcept
{
    const double c1 = std::tan(pi * std::min(0.1 * rate, 1000.0) / rate);
    const double c6 = std::tan(pi * std::min(0.4 * rate, 6000.0) / rate);
    double lo = std::min(0.12 * rate, 2000.0);
    double hi = 0.49 * rate;
    for (int i = 0; i < 64; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        const double tc = std::tan(pi * mid / rate);
        const double y1 = c1 / tc;
        const double y6 = c6 / tc;
        const double k = std::sqrt(inversePower(y1, kind, q) / inversePower(y6, kind, q));
        if (k < ratio)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

} // namespace

namespace tavrin::dsp
{

void analogDetectorDefaults(AnalogDetector* d) noexcept
{
    std::memset(d, 0, sizeof(*d));

    d->highPassHz = 13.0;
    d->sideFilter = 3;
    d->sideQ = 1.035;
    d->shelfDb = -0.205;
    d->shelfHz = 87.0;
    d->tiltDb = -0.8178805756508637;
    d->thresholdDb = -10.02;
    d->slope = 0.795340050366523;
    d->kneeDb = 3.5;
    d->attackFast = 0.0025;
    d->attackSlow = 0.013;
    d->fastWeight = 0.85;
    d->release = 1.066;
    d->holdTime = 0.0006;
    d->peakRelease = 0.015;

    d->rate = 48000.0;
    d->inverseRate = 1.0 / 48000.0;
    d->fastAttackCoefficient = 0.99;
    d->slowAttackCoefficient = 0.999;
    d->releaseCoefficient = 0.99999;
    d->peakReleaseCoefficient = 0.999;
    d->shelfB0 = 1.0;
    d->normalisingGain = 1.0;
    d->sideSections[0].b0 = 1.0;
    d->sideSections[1].b0 = 1.0;
    d->highPassPole = 1.0;
    d->highPassGain = 1.0;

    analogBandDefaults(&d->band);
}

} // namespace tavrin::dsp

namespace
{

using namespace tavrin::dsp;

// True peak: when the middle of the last three side-chain values is the largest, fit a sinusoid
// through them (o + h = 2 m cos w for samples o, m, h of one sine) and take its amplitude, at
// most 1.15 times the middle value. Takes the newest value h into the record.
TAVRIN_ANALOG_INLINE double truePeak(AnalogDetector* d, double h) noexcept
{
    double r = std::fabs(h);
    const double m = d->newestSide;
    const double o = d->olderSide;
    const double am = std::fabs(m);
    if (am > 1e-12 && am >= std::fabs(o) && am >= r)
    {
        const double u = (o + h) / (2.0 * m);
        const double q = 1.0 - u * u;
        if (q > 1e-8)
        {
            const double v = std::sqrt(m * m + (o - h) * (o - h) / (4.0 * q));
            r = std::max(r, std::min(v, 1.15 * am));
        }
    }
    d->olderSide = m;
    d->newestSide = h;
    return r;
}

// The peak envelope with its hold, following the true peak r.
TAVRIN_ANALOG_INLINE void peakEnvelope(AnalogDetector* d, double r) noexcept
{
    if (r >= d->envelope)
    {
        d->holdLeft = d->holdTime;
        d->envelope = r;
    }
    else if (d->holdLeft > 0.0)
        d->holdLeft = std::max(d->holdLeft - d->inverseRate, 0.0);
    else
        d->envelope = std::max(r, d->peakReleaseCoefficient * d->envelope);
}

TAVRIN_ANALOG_INLINE void peakProcess(AnalogDetector* d, float x) noexcept
{
    const double a = std::isfinite(x) ? static_cast<double>(x) : 0.0;

    // Side chain: shelf, then the tilt or the two low-pass sections, then the DC high-pass.
    const double y = d->shelfB1 * d->shelfInput + d->shelfB0 * a + d->shelfPole * d->shelfOutput;
    d->shelfInput = a;
    d->shelfOutput = y;
    const double p = d->tiltCoefficient;
    double s = (1.0 - p) * y + p * d->tiltState;
    d->tiltState = s;
    if (d->sideFilter > 1)
        s = sectionStep(d->sideSections[1], sectionStep(d->sideSections[0], y));

    const double hp = (s - d->highPassInput) * d->highPassGain + d->highPassPole * d->highPassOutput;
    d->highPassInput = s;
    d->highPassOutput = hp;
    const double h = (d->highPassHz > 0.0 ? hp : s) * d->normalisingGain;

    peakEnvelope(d, truePeak(d, h));

    const double w = std::log(std::max(d->envelope, 1e-15)) * dbPerNeper - d->thresholdDb;
    double target;
    const double k = d->kneeDb;
    if (k > 0.0)
    {
        if (w > k / 2.0)
            target = w * d->slope;
        else if (w > -k / 2.0)
            target = (k / 2.0 + w) * (k / 2.0 + w) * d->slope / (2.0 * k);
        else
            target = 0.0;
    }
    else
        target = std::max(w, 0.0) * d->slope;
    target = clampTo(target, 0.0, 60.0);

    const double cf = target > d->fastReduction ? d->fastAttackCoefficient : d->releaseCoefficient;
    d->fastReduction = (d->fastReduction - target) * cf + target;
    const double cs = target > d->slowReduction ? d->slowAttackCoefficient : d->releaseCoefficient;
    d->slowReduction = (d->slowReduction - target) * cs + target;
    d->grDb = (1.0 - d->fastWeight) * d->slowReduction + d->fastWeight * d->fastReduction;
}

} // namespace

void tavrin::dsp::analogPeakProcess(AnalogDetector* d, float x) noexcept
{
    peakProcess(d, x);
}

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void analogDetectorPrepare(AnalogDetector* detector, double sampleRate, int type)
{
    detector->ringLength = type == 0 ? 0 : (type == 2 ? analogGainRingCapacity : 16);
    detector->rate = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
    analogPeakUpdate(detector);
    analogBandPrepare(&detector->band, detector->rate);
    analogDetectorReset(detector);
}

TAVRIN_DSP_API void analogPeakUpdate(AnalogDetector* d)
{
    const double r = d->rate;
    d->inverseRate = 1.0 / r;
    const auto smoothing = [&](double time) { return std::exp(-d->inverseRate / std::max(time, 1e-6)); };
    d->fastAttackCoefficient = smoothing(d->attackFast);
    d->slowAttackCoefficient = smoothing(d->attackSlow);
    d->releaseCoefficient = smoothing(d->release);
    d->peakReleaseCoefficient = smoothing(d->peakRelease);

    // First-order low shelf: gain g at DC, 1 at the Nyquist rate.
    const double e = std::tan(pi * std::min(0.1 * r, d->shelfHz) / r);
    const double g = std::pow(10.0, d->shelfDb / 20.0);
    d->shelfPole = (1.0 - e) / (1.0 + e);
    d->shelfB0 = (g * e + 1.0) / (e + 1.0);
    d->shelfB1 = (g * e - 1.0) / (e + 1.0);

    // Pole p of (1 - p) / (1 - p z^-1) whose power at 6 kHz is m times that at 1 kHz: the
    // smaller root of (1 - m) p^2 - o p + (1 - m) = 0.
    double p = 0.0;
    if (d->tiltDb < -1e-8 && r > 16000.0)
    {
        const double m = std::pow(10.0, d->tiltDb / 10.0);
        const double o = 2.0 * (std::cos(2.0 * pi * 1000.0 / r) - m * std::cos(2.0 * pi * 6000.0 / r));
        const double t = o * o - 4.0 * (m - 1.0) * (m - 1.0);
        p = clampTo((std::sqrt(std::max(t, 0.0)) - o) / (2.0 * (m - 1.0)), 0.0, 0.999999);
    }
    d->tiltCoefficient = p;

    if (d->sideFilter >= 2)
    {
        const double fc = tunedCorner(r, d->sideFilter, d->sideQ, std::pow(10.0, d->tiltDb / 20.0));
        AnalogDetectorSection& s0 = d->sideSections[0];
        AnalogDetectorSection& s1 = d->sideSections[1];
        if (d->sideFilter == 3)
        {
            const double tc = std::tan(pi * fc / r);
            s0.b0 = tc / (tc + 1.0);
            s0.b1 = s0.b0;
            s0.b2 = 0.0;
            s0.a1 = (tc - 1.0) / (tc + 1.0);
            s0.a2 = 0.0;
            rbjLowPass(s1, fc, r, d->sideQ);
        }
        else
        {
            rbjLowPass(s0, fc, r, 0.541196100146197);
            rbjLowPass(s1, fc, r, 1.306562964876377);
        }
        s0.s1 = s0.s2 = s1.s1 = s1.s2 = 0.0;
    }

    d->highPassPole = std::exp(-2.0 * pi * d->highPassHz / r);
    d->highPassGain = (1.0 + d->highPassPole) / 2.0;

    // Whole side chain at 1 kHz, for a 0 dB side chain there.
    using complex = std::complex<double>;
    const complex z1 = std::polar(1.0, -2.0 * pi * 1000.0 / r); // z^-1
    const complex z2 = z1 * z1;
    complex h = (d->shelfB0 + d->shelfB1 * z1) / (1.0 - d->shelfPole * z1);
    if (d->sideFilter < 2)
        h *= (1.0 - p) / (1.0 - p * z1);
    else
        for (const AnalogDetectorSection& s : d->sideSections)
            h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    if (d->highPassHz > 0.0)
        h *= d->highPassGain * (1.0 - z1) / (1.0 - d->highPassPole * z1);
    d->normalisingGain = 1.0 / std::max(std::abs(h), 1e-9);
}

TAVRIN_DSP_API void analogDetectorReset(AnalogDetector* d)
{
    d->envelope = d->fastReduction = d->slowReduction = d->grDb = d->holdLeft = 0.0;
    d->shelfInput = d->shelfOutput = d->tiltState = 0.0;
    d->newestSide = d->olderSide = 0.0;
    for (AnalogDetectorSection& s : d->sideSections)
        s.s1 = s.s2 = 0.0;
    d->highPassInput = d->highPassOutput = 0.0;
    analogBandClear(&d->band);
    d->ringPosition = 0;
    for (auto& ring : d->gainRings)
        std::fill(std::begin(ring), std::end(ring), 1.0f);
    std::fill(std::begin(d->readingsDb), std::end(d->readingsDb), 0.0);
}

TAVRIN_DSP_API float analogPeakDetect(AnalogDetector* detector, float x)
{
    analogPeakProcess(detector, x);
    return static_cast<float>(dbToGain(-detector->grDb));
}

} // extern "C"

namespace
{

// Gains in DetectorGains order through the alignment delay (the colour-only mode 2 delays only
// colourB, the one gain it forms), into `gains`.
TAVRIN_ANALOG_INLINE void delayAndWrite(AnalogDetector* d, float* g, int mode, DetectorGains* gains) noexcept
{
    const int length = d->ringLength;
    if (length > 0 && length <= analogGainRingCapacity)
    {
        int& pos = d->ringPosition;
        if (pos < 0 || pos >= length)
            pos = 0;
        for (int j = 0; j < 6; ++j)
        {
            if (mode == 2 && j != 3)
                continue;
            const float delayed = d->gainRings[j][pos];
            d->gainRings[j][pos] = g[j];
            g[j] = delayed;
        }
        if (++pos == length)
            pos = 0;
    }

    gains->colourA = g[0];
    gains->compressionA = g[1];
    gains->combinedA = g[2];
    gains->colourB = g[3];
    gains->compressionB = g[4];
    gains->combinedB = g[5];
}

// Gains and readings of the colour-only mode 2 from the band detector's gain a.
TAVRIN_ANALOG_INLINE void colourOnly(AnalogDetector* d, float a, float* g) noexcept
{
    double* R = d->readingsDb;
    R[2] = -d->band.resultDb;
    R[5] = R[2] / 2.0;
    g[0] = g[1] = g[2] = g[4] = g[5] = 1.0f;
    g[3] = std::sqrt(a);
}

// The gains of the modes other than 2 from the band detector's gain a and the reductions of the
// first path (r0) and the second (r3), dB; mode 4 leaves out the combined gain of the first path.
// gainsAround fills in the gains other than the two exponentials g[2] (not formed in mode 4) and
// g[5], which the caller has written.
TAVRIN_ANALOG_INLINE void gainsAround(float a, int mode, float* g) noexcept
{
    if (mode == 4)
        g[1] = g[2] = 1.0f;
    else
        g[1] = clampTo(g[2] / (a > 1e-6f ? a : 1e-6f), 0.001f, 4.0f);
    g[0] = a;
    g[3] = std::sqrt(a);
    g[4] = clampTo(g[5] / (g[3] > 1e-6f ? g[3] : 1e-6f), 0.001f, 4.0f);
}

TAVRIN_ANALOG_INLINE void pathGains(float a, double r0, double r3, int mode, float* g) noexcept
{
    if (mode != 4)
        g[2] = static_cast<float>(dbToGain(-r0));
    g[5] = static_cast<float>(dbToGain(-r3));
    gainsAround(a, mode, g);
}

// One detector sample; Wide: the AVX2 builds of the band detector and of this body.
template <bool Wide>
TAVRIN_ANALOG_INLINE void detect(AnalogDetector* d, DetectorGains* gains, float x, int mode) noexcept
{
#if TAVRIN_ANALOG_WIDE
    const float a = Wide ? analogBandDetectWide(&d->band, x) : analogBandDetect(&d->band, x);
#else
    const float a = analogBandDetect(&d->band, x);
#endif
    const AnalogBandDetector& band = d->band;
    double* R = d->readingsDb;

    // Gains in DetectorGains order, before the alignment delay.
    float g[6];
    if (mode == 2)
        colourOnly(d, a, g);
    else
    {
        peakProcess(d, x);
        const double s = band.sumTerm;
        const double lv = band.levelTerm;
        const double bt = band.brightTerm;

        R[0] = clampTo(std::max(d->grDb - (lv - bt), 0.0) + s - bt, -3.0, 60.0);
        R[2] = -band.resultDb;
        R[1] = clampTo(R[0] - R[2], maxRatioReductionDb, 60.0);
        R[5] = R[2] / 2.0;
        R[3] = clampTo(std::max(d->grDb - (lv - bt) / 2.0, 0.0) + s / 2.0 - bt / 2.0, -3.0, 60.0);
        R[4] = clampTo(R[3] - R[5], maxRatioReductionDb, 60.0);
        pathGains(a, R[0], R[3], mode, g);
    }

    delayAndWrite(d, g, mode, gains);
}

#if TAVRIN_ANALOG_WIDE
// The same sample built for AVX2: the compiler's three-operand forms of the same IEEE
// operations (no fused multiply-add), so every result is that of the SSE2 build.
TAVRIN_ANALOG_WIDE_FUNCTION void detectWide(AnalogDetector* d, DetectorGains* gains, float x, int mode) noexcept
{
    detect<true>(d, gains, x, mode);
}
#endif


#if TAVRIN_DETECTOR_PAIRS
inline DoubleLanes clampLanes(DoubleLanes v, double lo, double hi) noexcept
{
    return lanesMin(lanesMax(v, doubleLanes(lo)), doubleLanes(hi));
}

#define TAVRIN_PAIR(field) pairLoad(d0->field, d1->field)

// peakProcess of two detectors whose side-chain kinds agree on the low-pass sections.
TAVRIN_ANALOG_INLINE void peakPair(AnalogDetector* d0, AnalogDetector* d1, float x0, float x1) noexcept
{
    const DoubleLanes a = doubleLanes(std::isfinite(x0) ? static_cast<double>(x0) : 0.0,
                                      std::isfinite(x1) ? static_cast<double>(x1) : 0.0);

    const DoubleLanes y = TAVRIN_PAIR(shelfB1) * TAVRIN_PAIR(shelfInput) + TAVRIN_PAIR(shelfB0) * a
                          + TAVRIN_PAIR(shelfPole) * TAVRIN_PAIR(shelfOutput);
    pairStore(a, d0->shelfInput, d1->shelfInput);
    pairStore(y, d0->shelfOutput, d1->shelfOutput);
    const DoubleLanes p = TAVRIN_PAIR(tiltCoefficient);
    DoubleLanes s = (doubleLanes(1.0) - p) * y + p * TAVRIN_PAIR(tiltState);
    pairStore(s, d0->tiltState, d1->tiltState);
    if (d0->sideFilter > 1)
        s = analogSectionPairStep(d0->sideSections[1], d1->sideSections[1],
                                  analogSectionPairStep(d0->sideSections[0], d1->sideSections[0], y));

    const DoubleLanes hp = (s - TAVRIN_PAIR(highPassInput)) * TAVRIN_PAIR(highPassGain)
                           + TAVRIN_PAIR(highPassPole) * TAVRIN_PAIR(highPassOutput);
    pairStore(s, d0->highPassInput, d1->highPassInput);
    pairStore(hp, d0->highPassOutput, d1->highPassOutput);
    const DoubleLanes h = lanesSelect(lanesLess(doubleLanes(0.0), TAVRIN_PAIR(highPassHz)), hp, s)
                          * TAVRIN_PAIR(normalisingGain);

    peakEnvelope(d0, truePeak(d0, doubleLow(h)));
    peakEnvelope(d1, truePeak(d1, doubleHigh(h)));

    const DoubleLanes envelope = lanesMax(TAVRIN_PAIR(envelope), doubleLanes(1e-15));
    const DoubleLanes w = doubleLanes(std::log(doubleLow(envelope)), std::log(doubleHigh(envelope)))
                              * doubleLanes(dbPerNeper)
                          - TAVRIN_PAIR(thresholdDb);
    // The static curve of both knee forms, each lane taking the one its knee width asks for.
    const DoubleLanes k = TAVRIN_PAIR(kneeDb);
    const DoubleLanes slope = TAVRIN_PAIR(slope);
    const DoubleLanes half = k / doubleLanes(2.0);
    const DoubleLanes inKnee = (half + w) * (half + w) * slope / (doubleLanes(2.0) * k);
    const DoubleLanes soft = lanesSelect(lanesLess(half, w), w * slope,
                                         lanesSelect(lanesLess(lanesNegate(k) / doubleLanes(2.0), w), inKnee,
                                                     doubleLanes(0.0)));
    const DoubleLanes hard = lanesMax(w, doubleLanes(0.0)) * slope;
    const DoubleLanes target = clampLanes(lanesSelect(lanesLess(doubleLanes(0.0), k), soft, hard), 0.0, 60.0);

    const DoubleLanes release = TAVRIN_PAIR(releaseCoefficient);
    const DoubleLanes fast = TAVRIN_PAIR(fastReduction);
    const DoubleLanes slow = TAVRIN_PAIR(slowReduction);
    const DoubleLanes fastNext
        = (fast - target) * lanesSelect(lanesLess(fast, target), TAVRIN_PAIR(fastAttackCoefficient), release) + target;
    const DoubleLanes slowNext
        = (slow - target) * lanesSelect(lanesLess(slow, target), TAVRIN_PAIR(slowAttackCoefficient), release) + target;
    pairStore(fastNext, d0->fastReduction, d1->fastReduction);
    pairStore(slowNext, d0->slowReduction, d1->slowReduction);
    const DoubleLanes weight = TAVRIN_PAIR(fastWeight);
    pairStore((doubleLanes(1.0) - weight) * slowNext + weight * fastNext, d0->grDb, d1->grDb);
}

// One sample of two detectors side by side (detect of each, the same mode).
template <bool Wide>
TAVRIN_ANALOG_INLINE void detectPair(AnalogDetector* d0, AnalogDetector* d1, DetectorGains* gains0,
                                     DetectorGains* gains1, float x0, float x1, int mode) noexcept
{
    float a[2];
#if TAVRIN_ANALOG_WIDE
    if (Wide)
        analogBandDetectPairWide(&d0->band, &d1->band, x0, x1, a);
    else
#endif
        analogBandDetectPair(&d0->band, &d1->band, x0, x1, a);

    float g0[6];
    float g1[6];
    if (mode == 2)
    {
        colourOnly(d0, a[0], g0);
        colourOnly(d1, a[1], g1);
    }
    else
    {
        peakPair(d0, d1, x0, x1);
        const DoubleLanes gr = TAVRIN_PAIR(grDb);
        const DoubleLanes s = TAVRIN_PAIR(band.sumTerm);
        const DoubleLanes lv = TAVRIN_PAIR(band.levelTerm);
        const DoubleLanes bt = TAVRIN_PAIR(band.brightTerm);
        const DoubleLanes two = doubleLanes(2.0);
        const DoubleLanes zero = doubleLanes(0.0);

        const DoubleLanes r0 = clampLanes(lanesMax(gr - (lv - bt), zero) + s - bt, -3.0, 60.0);
        const DoubleLanes r2 = lanesNegate(TAVRIN_PAIR(band.resultDb));
        const DoubleLanes r1 = clampLanes(r0 - r2, maxRatioReductionDb, 60.0);
        const DoubleLanes r5 = r2 / two;
        const DoubleLanes r3 = clampLanes(lanesMax(gr - (lv - bt) / two, zero) + s / two - bt / two, -3.0, 60.0);
        const DoubleLanes r4 = clampLanes(r3 - r5, maxRatioReductionDb, 60.0);
        const DoubleLanes readings[6] = { r0, r1, r2, r3, r4, r5 };
        for (int j = 0; j < 6; ++j)
            pairStore(readings[j], d0->readingsDb[j], d1->readingsDb[j]);
        // Each exponential of the two detectors two at a time.
        if (mode != 4)
            dbToGainFloats(lanesNegate(r0), g0[2], g1[2]);
        dbToGainFloats(lanesNegate(r3), g0[5], g1[5]);
        gainsAround(a[0], mode, g0);
        gainsAround(a[1], mode, g1);
    }

    delayAndWrite(d0, g0, mode, gains0);
    delayAndWrite(d1, g1, mode, gains1);
}

#undef TAVRIN_PAIR

#if TAVRIN_ANALOG_WIDE
TAVRIN_ANALOG_WIDE_FUNCTION void detectPairWide(AnalogDetector* d0, AnalogDetector* d1, DetectorGains* gains0,
                                                DetectorGains* gains1, float x0, float x1, int mode) noexcept
{
    detectPair<true>(d0, d1, gains0, gains1, x0, x1, mode);
}
#endif
#endif

} // namespace

extern "C" {

TAVRIN_DSP_API DetectorGains* analogDetect(AnalogDetector* d, DetectorGains* gains, float x, int mode)
{
#if TAVRIN_ANALOG_WIDE
    if (analogWideVectors())
    {
        detectWide(d, gains, x, mode);
        return gains;
    }
#endif
    detect<false>(d, gains, x, mode);
    return gains;
}

} // extern "C"

void tavrin::dsp::analogDetectPair(AnalogDetector* d0, AnalogDetector* d1, DetectorGains* gains0,
                                   DetectorGains* gains1, float x0, float x1, int mode) noexcept
{
#if TAVRIN_DETECTOR_PAIRS
    // The lanes share one side-chain form; two records of different forms, or one record twice,
    // take the one-channel steps.
    if (d0 != d1 && (d0->sideFilter > 1) == (d1->sideFilter > 1))
    {
#if TAVRIN_ANALOG_WIDE
        if (analogWideVectors())
        {
            detectPairWide(d0, d1, gains0, gains1, x0, x1, mode);
            return;
        }
#endif
        detectPair<false>(d0, d1, gains0, gains1, x0, x1, mode);
        return;
    }
#endif
    analogDetect(d0, gains0, x0, mode);
    analogDetect(d1, gains1, x1, mode);
}
