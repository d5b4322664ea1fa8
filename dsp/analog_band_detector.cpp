// Level-and-brightness half of the analog detector: three peak envelopes (low band, high band,
// full band), a brightness measure (the share of the power above a one-pole high-pass), fixed
// level and brightness curves and five smoothers that together give the colour gain in dB.
#include "analog_detect_internal.h"
#include "analog_stage_internal.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{

constexpr double pi = 3.14159265358979323846;

// 2Q of the two sections of a fourth-order Butterworth (Q = 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8))).
constexpr double butterworthTwoQ[2] = { 1.082392200292394, 2.613125929752754 };

// Smoothing times of k0..k7, seconds.
constexpr double smootherTimes[8] = { 0.2258811066145736, 0.98, 0.008977200293787084, 0.4353091060519862,
                                      0.9425, 0.025, 0.3609047960383039, 0.9675 };

// Tone frequencies behind the eight curve entries. analogBandPrepare turns each into the
// brightness a steady tone there would show, so index i here, in brightnessNodes and in the four
// curve tables means the same point; change their length or order only together.
constexpr double nodeFrequencies[8] = { 20.0, 80.0, 315.0, 1000.0, 1250.0, 5000.0, 8000.0, 20000.0 };

// Level-dependent curve (which 0): W applies up to -18 dB, V from -6 dB, blended in between.
constexpr double levelCurveW[8] = { 0.0, 0.0, 0.0, 0.0, 0.04228823661947727, 0.48931510554101937,
                                    1.0000000000000002, 1.8129227421476515 };
// The first four entries of both level curves are zero, so a brightness at or below the 1000 Hz
// node gives c0 = 0 and the smoother targets built on it fall to zero.
constexpr double levelCurveV[8] = { 0.0, 0.0, 0.0, 0.0, 0.12626503296835145, 0.6923069834124773, 1.0,
                                    1.1294383463800775 };
// Brightness correction (which != 0): W faded in from -30 to -18 dB, then blended to V by -6 dB.
constexpr double correctionW[8] = { -0.04374129816866067, -0.025173296446733016, -0.012780147012063332, 0.0,
                                    0.0, 0.0, 0.0, 0.0 };
// Both corrections end at the 1000 Hz node, where the level curves are still zero, so at any one
// brightness at most one of the two curves is non-zero.
constexpr double correctionV[8] = { 0.007183694320380369, 0.03456942562444812, 0.07110946653142486, 0.0,
                                    0.0, 0.0, 0.0, 0.0 };

// Level weight g over the full-band level in dB: linear between these points, constant outside.
constexpr double levelPointsDb[5] = { -36.0, -30.0, -18.0, -12.0, -6.0 };
// Example: -15 dB lies halfway between -18 and -12, so g = 0.50388 + 0.49612 * 0.5 = 0.75194.
constexpr double levelPointsG[5] = { 0.0, 0.0, 0.5038830972615296, 1.0, 1.1050018572714957 };

// A NaN passes through, since both comparisons with it are false; bandInput therefore has to stop
// it earlier.
inline double clampUnit(double v) noexcept
{
    return std::min(std::max(v, 0.0), 1.0);
}

// Second-order section by the bilinear transform at w radians per sample, with every coefficient
// divided by 1 + alpha so that sectionStep needs no a0. It also zeroes the section's state, so
// recomputing coefficients restarts the filter.
void rbjSection(AnalogDetectorSection& s, double w, double twoQ, bool highPass) noexcept
{
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double norm = 1.0 + alpha;
    if (highPass)
    {
        s.b0 = (1.0 + cw) / 2.0 / norm;
        s.b1 = -(1.0 + cw) / norm;
    }
    else
    {
        s.b0 = (1.0 - cw) / 2.0 / norm;
        s.b1 = (1.0 - cw) / norm;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * cw / norm;
    s.a2 = (1.0 - alpha) / norm;
    s.s1 = 0.0;
    s.s2 = 0.0;
}

// Gain of the section for a steady tone at w: the transfer function taken at z = e^(jw), where z1
// stands for one sample of delay. The state is not touched.
double sectionMagnitude(const AnalogDetectorSection& s, double w) noexcept
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs(s.b0 + s.b1 * z1 + s.b2 * z2) / std::abs(1.0 + s.a1 * z1 + s.a2 * z2);
}

// Transposed direct form II. s1 has to be updated before s2, because it takes in the s2 of the
// previous sample.
inline double sectionStep(AnalogDetectorSection& s, double in) noexcept
{
    const double out = in * s.b0 + s.s1;
    s.s1 = in * s.b1 - out * s.a1 + s.s2;
    s.s2 = in * s.b2 - out * s.a2;
    return out;
}

// One-pole step in which the coefficient is the share of the distance to the target that remains.
// With m = 0, target = 1 and rising = 0.9 the result is 0.1; a coefficient of 1 holds m where it
// is.
inline double smoothTowards(double m, double target, double rising, double falling) noexcept
{
    return (m - target) * (target > m ? rising : falling) + target;
}

double levelWeight(double levelDb) noexcept
{
    if (levelDb <= levelPointsDb[0])
        return 0.0;
    if (levelDb >= levelPointsDb[4])
        return levelPointsG[4];
    // The return above guarantees a level below the last point, so the search stops at i = 3 at
    // the latest and i + 1 stays inside the tables.
    int i = 0;
    while (levelDb > levelPointsDb[i + 1])
        ++i;
    return levelPointsG[i] + (levelPointsG[i + 1] - levelPointsG[i]) * (levelDb - levelPointsDb[i])
                                 / (levelPointsDb[i + 1] - levelPointsDb[i]);
}

// Peak follower with hold for a rectified (non-negative) input. A sample that reaches the
// envelope, to within a millionth, sets the peak and rearms the hold; lower samples first use up
// the hold and only then let the envelope decay. The brightness read here is the one left by the
// previous sample, as bandDetect updates it after the envelopes.
inline void envelopeStep(const AnalogBandDetector& band, double x, double& envelope, double& hold) noexcept
{
    if (x < envelope * 0.999999)
    {
        // The hold is kept in seconds and loses one sample period per lower sample. The sample
        // that brings it to zero still leaves the envelope alone; decay starts with the next one
        // and never goes below x.
        if (hold > 0.0)
            hold = std::max(hold - 1.0 / band.rate, 0.0);
        else
            envelope = std::max(x, band.envelopeRelease * envelope);
        return;
    }

    // x may be up to a millionth below the envelope in this branch, so the maximum keeps a
    // near-equal sample from lowering it.
    envelope = std::max(x, envelope);
    hold = 0.00065;
    if (band.inputPower > 1e-18 && band.brightness < band.brightnessNodes[2])
    {
        // The high-passed share b of a tone at f is about (f/3000)^2 / (1 + (f/3000)^2), so
        // 3000 sqrt(b / (1 - b)) estimates the dominant frequency; hold for 0.6 of its period.
        const double c = std::max(band.brightness, 1e-12);
        // The floors keep the ratio finite and above zero. A brightness of 0 gives f = 0.003 Hz,
        // which the next step raises to 15 Hz.
        const double d = std::max(1.0 - band.brightness, 1e-12);
        const double f = 3000.0 * std::sqrt(c / d);
        // Peaks of a rectified tone come half a period apart, so 0.6 of a period bridges the gap
        // and the envelope does not ripple. At 100 Hz this is 6 ms; the 15 Hz floor gives the
        // longest hold, 0.04 s.
        hold = std::min(std::max(0.6 / std::max(f, 15.0), 0.00065), 0.04);
    }
}

// Where the brightness lies among the nodes: segment i (0..6) and the fraction t within it.
struct CurvePoint
{
    int i;
    double t;
};

// Relies on ascending nodes. Segment 6 is the default for a brightness above nodes[6]; outside the
// node range t is clamped, so the curves stay at their end values. At low sample rates the upper
// nodes can coincide, and the 1e-12 floor then prevents a division by zero.
inline CurvePoint curvePoint(const AnalogBandDetector& band) noexcept
{
    const double b = band.brightness;
    const double* nodes = band.brightnessNodes;
    int i = 6;
    for (int j = 0; j < 6; ++j)
    {
        if (b <= nodes[j + 1])
        {
            i = j;
            break;
        }
    }
    return { i, clampUnit((b - nodes[i]) / std::max(nodes[i + 1] - nodes[i], 1e-12)) };
}

// Interpolates both tables over brightness first, then mixes them by level. At -12 dB the mix is
// (-12 + 18) / 12 = 0.5, so at the 5000 Hz node the level curve gives about 0.591, midway between
// 0.489 and 0.692.
inline double curveAt(CurvePoint p, double levelDb, uint8_t which) noexcept
{
    const double* W = which == 0 ? levelCurveW : correctionW;
    const double* V = which == 0 ? levelCurveV : correctionV;
    const int i = p.i;
    const double w = W[i] + (W[i + 1] - W[i]) * p.t;
    const double v = V[i] + (V[i + 1] - V[i]) * p.t;

    // At -24 dB the fade factor is 0.5. Both formulas give exactly w at -18 dB, so the correction
    // has no jump where they meet.
    if (which != 0 && levelDb < -18.0)
        return w * clampUnit((levelDb + 30.0) / 12.0);
    return w + (v - w) * clampUnit((levelDb + 18.0) / 12.0);
}

} // namespace

namespace tavrin::dsp
{

// Writes only neutral values that differ from zero and leaves the other members as they are. With
// b0 = 1 a section whose other coefficients are zero passes its input, and a release or smoothing
// coefficient of 1 freezes the value it governs.
void analogBandDefaults(AnalogBandDetector* band) noexcept
{
    for (auto* s : { &band->lowSections[0], &band->lowSections[1], &band->highSections[0], &band->highSections[1] })
        s->b0 = 1.0;
    band->rate = 96000.0;
    band->lowGain = 1.0;
    band->highGain = 1.0;
    band->envelopeRelease = 1.0;
    for (double& k : band->k)
        k = 1.0;
    band->tiltGain = 1.0;
}

// Zeroes the running state and keeps the rate, coefficients, gains and nodes, so detection can
// restart without a new analogBandPrepare.
void analogBandClear(AnalogBandDetector* band) noexcept
{
    for (auto* s : { &band->lowSections[0], &band->lowSections[1], &band->highSections[0], &band->highSections[1] })
    {
        s->s1 = 0.0;
        s->s2 = 0.0;
    }
    band->lowEnvelope = band->highEnvelope = band->fullEnvelope = 0.0;
    band->lowHold = band->highHold = band->fullHold = 0.0;
    for (double& m : band->m)
        m = 0.0;
    band->resultDb = band->sumTerm = band->levelTerm = band->brightTerm = 0.0;
    band->tiltInput = band->tiltOutput = 0.0;
    band->inputPower = band->highPower = 0.0;
    band->brightness = 0.0;
    band->loggedLowEnvelope = band->loggedFullEnvelope = 0.0;
    band->lowPowerTerm = band->fullLevelDb = band->fullLevelWeight = band->fullPowerTerm = 0.0;
    // Forces keepTerms to form its terms on the next sample. Without this, a silent first sample
    // would match the logged envelope of 0 and use the cleared fullLevelDb of 0, which reads as
    // full scale instead of silence.
    band->termsKept = 0;
}

// Runs the same follower on an envelope and hold owned by the caller; rate, release and brightness
// come from the record, which is not changed unless the pointers refer to its own members.
void analogBandEnvelope(AnalogBandDetector* band, double x, double* envelope, double* hold) noexcept
{
    envelopeStep(*band, x, *envelope, *hold);
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

// Derives every rate-dependent value and then clears the state, so a call in mid-stream drops the
// signal history. The order matters: the gains are measured on the finished sections and the nodes
// use the finished tilt filter. A NaN rate becomes 48000, others are limited to 8000..384000.
TAVRIN_DSP_API void analogBandPrepare(AnalogBandDetector* band, double sampleRate)
{
    const double r = std::isnan(sampleRate) ? 48000.0 : std::min(std::max(sampleRate, 8000.0), 384000.0);
    band->rate = r;

    // The rate-relative limits keep the corners well below half the sample rate: at 8000 Hz the
    // low-pass sits at 1440 Hz and the high-pass at 1760 Hz instead of 2200 and 3000.
    const double wLow = 2.0 * pi * std::min(0.18 * r, 2200.0) / r;
    const double wHigh = 2.0 * pi * std::min(0.22 * r, 3000.0) / r;
    for (int i = 0; i < 2; ++i)
    {
        rbjSection(band->lowSections[i], wLow, butterworthTwoQ[i], false);
        rbjSection(band->highSections[i], wHigh, butterworthTwoQ[i], true);
    }

    // Reference tones at which each band is brought to unity gain: 1000 Hz for the low band, 8000
    // Hz (or 0.35 of the rate) for the high band. Magnitudes of cascaded sections multiply, so
    // dividing by each in turn gives the reciprocal of the whole cascade.
    const double wLowRef = 2.0 * pi * 1000.0 / r;
    const double wHighRef = 2.0 * pi * std::min(0.35 * r, 8000.0) / r;
    band->lowGain = 1.0;
    band->highGain = 1.0;
    for (int i = 0; i < 2; ++i)
    {
        band->lowGain /= sectionMagnitude(band->lowSections[i], wLowRef);
        band->highGain /= sectionMagnitude(band->highSections[i], wHighRef);
    }

    // Per-sample factor for a 3 ms decay; at 48000 Hz it is exp(-1/144), about 0.9931.
    band->envelopeRelease = std::exp(-1.0 / (r * 0.003));
    for (int i = 0; i < 8; ++i)
        band->k[i] = std::exp(-1.0 / (r * smootherTimes[i]));
    band->powerCoefficient = std::exp(-1.0 / (r * 0.05));

    // One-pole high-pass g (1 - z^-1) / (1 - v z^-1), with g chosen for unity gain at half the
    // sample rate. At 48000 Hz, t = tan(pi/16) = 0.1989, v = 0.668 and g = 0.834.
    const double t = std::tan(pi * std::min(0.2 * r, 3000.0) / r);
    const double v = (1.0 - t) / (1.0 + t);
    const double g = (1.0 + v) / 2.0;
    band->tiltPole = v;
    band->tiltGain = g;
    for (int i = 0; i < 8; ++i)
    {
        // The squared magnitude of that high-pass at the node frequency, which is the power share
        // a steady tone there settles to. The 0.49 limit stops frequencies above half the rate
        // from folding back and breaking the ascending order; the nodes it catches become equal.
        const double w = 2.0 * pi * std::min(nodeFrequencies[i], 0.49 * r) / r;
        const double cw = std::cos(w);
        band->brightnessNodes[i] = (2.0 - 2.0 * cw) * g * g / (1.0 + v * v - 2.0 * v * cw);
    }

    analogBandClear(band);
}

} // extern "C"

namespace
{

// The terms taken through logarithms depend on nothing but the low-band envelope (t2) or the
// full-band envelope (the rest), so while an envelope holds still the last sample's terms of it
// are the same and are kept. p: the low-band peak power term of this sample.
TAVRIN_ANALOG_INLINE void keepTerms(AnalogBandDetector& band, double p) noexcept
{
    // The first call after a clear has no valid terms, whatever the logged envelopes say, so both
    // groups are formed then.
    const bool formed = band.termsKept != 0;
    band.termsKept = 1;
    // An exact comparison is enough, because a held envelope is not rewritten with a different
    // value. p has to come from this same lowEnvelope, or the kept term would belong to another
    // level.
    if (! formed || band.lowEnvelope != band.loggedLowEnvelope)
    {
        band.loggedLowEnvelope = band.lowEnvelope;
        // p^0.9 through the logarithm; zero is handled apart because its logarithm is not finite.
        band.lowPowerTerm = p > 0.0 ? std::exp(0.9 * std::log(p)) * 0.03771831526125902 : 0.0;
    }
    if (! formed || band.fullEnvelope != band.loggedFullEnvelope)
    {
        band.loggedFullEnvelope = band.fullEnvelope;
        // One logarithm of the full-band envelope serves its level in dB and its power term:
        // the full-band peak power relative to that of -12 dBFS (0.0631 = 10^(-12/10)),
        // (full^2 / 0.0631)^0.8 = exp(1.6 ln full + 0.8 ln(1 / 0.0631)), at most 4.
        const double fullLog = std::log(std::max(band.fullEnvelope, 1e-15));
        // The 1e-15 floor puts silence at -300 dB, a finite level for which levelWeight returns 0.
        band.fullLevelDb = fullLog * dbPerNeper;
        band.fullLevelWeight = levelWeight(band.fullLevelDb);
        // At -12 dBFS the exponent is zero and the term is 1. The cap of 4 is reached at an
        // envelope of about 0.597, or -4.5 dBFS.
        band.fullPowerTerm = std::min(std::exp(1.6 * fullLog + 2.2104816892742845), 4.0);
    }
}

// The band filters' input: the sample as a double within +-8, 0 for an infinity or a NaN.
inline double bandInput(float x) noexcept
{
    // The filters and power averages are recursive, so a single NaN or infinity let in here would
    // stay in their state for all later samples.
    return std::isfinite(x) ? std::min(std::max(static_cast<double>(x), -8.0), 8.0) : 0.0;
}

// One sample through the whole detector: band filters, peak envelopes, brightness, then smoothers
// and curves, ending in a linear gain. Each stage reads what the earlier ones have just stored in
// the record, so the order is part of the result. bandDetectPair repeats these steps and has to be
// changed along with them.
TAVRIN_ANALOG_INLINE float bandDetect(AnalogBandDetector* band, float x) noexcept
{
    const double d = bandInput(x);

    const double a = sectionStep(band->lowSections[1], sectionStep(band->lowSections[0], d));
    const double c = sectionStep(band->highSections[1], sectionStep(band->highSections[0], d));

    // The envelopes run before the brightness update below, so their hold times use the brightness
    // of the previous sample.
    envelopeStep(*band, std::fabs(a * band->lowGain), band->lowEnvelope, band->lowHold);
    envelopeStep(*band, std::fabs(c * band->highGain), band->highEnvelope, band->highHold);
    envelopeStep(*band, std::fabs(d), band->fullEnvelope, band->fullHold);

    const double hp = (d - band->tiltInput) * band->tiltGain + band->tiltPole * band->tiltOutput;
    band->tiltInput = d;
    band->tiltOutput = hp;
    const double pc = band->powerCoefficient;
    // Running mean of the squared signal over about 50 ms; the high-passed power uses the same
    // coefficient, so their ratio compares equal time spans.
    band->inputPower = (band->inputPower - d * d) * pc + d * d;
    band->highPower = (band->highPower - hp * hp) * pc + hp * hp;
    // In near silence the ratio would be meaningless or a division by zero, so the last brightness
    // is kept. The clamp covers moments when the high-passed power exceeds the input power.
    if (band->inputPower > 1e-18)
        band->brightness = clampUnit(band->highPower / band->inputPower);

    const double* k = band->k;
    double* m = band->m;

    // Low-band peak power relative to that of -6 dBFS (0.2512 = 10^(-6/10)), at most 1.
    // p^1.5 and p^0.9 without the general power function (this runs for every sample).
    const double p = clampUnit(band->lowEnvelope * band->lowEnvelope / 0.251188643150958);
    const double t1 = p * std::sqrt(p) * 0.0800808074379207;
    // Rises with k0 (about 0.23 s) and falls with k1 (0.98 s). The result takes t2 - m[0], so a
    // sudden low-band peak adds gain at first and loses it as m[0] catches up.
    m[0] = smoothTowards(m[0], t1, k[0], k[1]);

    // Has to follow the envelope steps and precede the four reads below, which would otherwise
    // still hold the previous sample's terms.
    keepTerms(*band, p);
    const double t2 = band->lowPowerTerm;
    const double levelDb = band->fullLevelDb;
    const double g = band->fullLevelWeight;
    const double l2 = band->fullPowerTerm;
    const CurvePoint point = curvePoint(*band);
    const double c0 = curveAt(point, levelDb, 0);

    // The four smoothers share the driver g * c0 and differ in weight and times. This one rises in
    // about 9 ms and falls in 0.94 s.
    m[1] = smoothTowards(m[1], g * 0.12205143772481304 * c0, k[2], k[4]);
    m[2] = smoothTowards(m[2], g * 0.35509131364813457 * c0, k[3], k[4]);
    m[3] = smoothTowards(m[3], g * 0.020354451535778202 * c0, k[5], k[7]);
    m[4] = smoothTowards(m[4], g * 0.18237787744213826 * c0, k[6], k[7]);

    // These three terms, and with them m[3] and m[4], are left in the record and do not enter
    // resultDb.
    band->sumTerm = m[4] + m[3];
    band->levelTerm = g * 0.20273232897791646 * c0;
    band->brightTerm = c0 * l2 * 0.00910614665478077;

    const double c1 = curveAt(point, levelDb, 1);
    // The direct terms act at once, while m[1] and m[2] are subtracted as they build up, so a
    // sustained bright signal ends with less gain than its onset.
    band->resultDb = c1 + (t2 - m[0]) + c0 * l2 * 0.0037628999536990647 - m[1] - m[2];
    return static_cast<float>(dbToGain(band->resultDb));
}


#if TAVRIN_DETECTOR_PAIRS
inline DoubleLanes clampUnitLanes(DoubleLanes v) noexcept
{
    return lanesMin(lanesMax(v, doubleLanes(0.0)), doubleLanes(1.0));
}

TAVRIN_ANALOG_INLINE DoubleLanes smoothPair(DoubleLanes m, DoubleLanes target, DoubleLanes rising,
                                            DoubleLanes falling) noexcept
{
    // Selects per lane, since one record may be rising while the other falls; m < target is the
    // same test as in smoothTowards.
    return (m - target) * lanesSelect(lanesLess(m, target), rising, falling) + target;
}

inline DoubleLanes kPair(const AnalogBandDetector* b0, const AnalogBandDetector* b1, int i) noexcept
{
    // Record 0 goes in the low lane and record 1 in the high lane, the order used throughout the
    // pair code.
    return pairLoad(b0->k[i], b1->k[i]);
}

// curveAt of two curve points: the level curve, or with `correction` the brightness correction.
TAVRIN_ANALOG_INLINE DoubleLanes curvePairAt(CurvePoint p0, CurvePoint p1, DoubleLanes levelDb,
                                             bool correction) noexcept
{
    const double* W = correction ? correctionW : levelCurveW;
    const double* V = correction ? correctionV : levelCurveV;
    const DoubleLanes t = doubleLanes(p0.t, p1.t);
    const DoubleLanes wi = doubleLanes(W[p0.i], W[p1.i]);
    const DoubleLanes vi = doubleLanes(V[p0.i], V[p1.i]);
    const DoubleLanes w = wi + (doubleLanes(W[p0.i + 1], W[p1.i + 1]) - wi) * t;
    const DoubleLanes v = vi + (doubleLanes(V[p0.i + 1], V[p1.i + 1]) - vi) * t;
    const DoubleLanes blend = w + (v - w) * clampUnitLanes((levelDb + doubleLanes(18.0)) / doubleLanes(12.0));
    if (! correction)
        return blend;
    // Lanes cannot branch separately, so both formulas are computed and the level of each record
    // picks its own.
    const DoubleLanes faded = w * clampUnitLanes((levelDb + doubleLanes(30.0)) / doubleLanes(12.0));
    return lanesSelect(lanesLess(levelDb, doubleLanes(-18.0)), faded, blend);
}

// bandDetect of two records side by side: the filters, powers, smoothers and curves in lanes, the
// branching envelope steps, kept terms and curve points per record.
TAVRIN_ANALOG_INLINE void bandDetectPair(AnalogBandDetector* b0, AnalogBandDetector* b1, float x0, float x1,
                                         float* out) noexcept
{
    // The two records have to be distinct: each is loaded, stepped and stored as one lane, so a
    // shared one would be advanced twice by the envelopes and overwritten by the stores.
    const DoubleLanes d = doubleLanes(bandInput(x0), bandInput(x1));

    const DoubleLanes a = analogSectionPairStep(b0->lowSections[1], b1->lowSections[1],
                                                analogSectionPairStep(b0->lowSections[0], b1->lowSections[0], d));
    const DoubleLanes c = analogSectionPairStep(b0->highSections[1], b1->highSections[1],
                                                analogSectionPairStep(b0->highSections[0], b1->highSections[0], d));

    const DoubleLanes low = lanesAbs(a * pairLoad(b0->lowGain, b1->lowGain));
    const DoubleLanes high = lanesAbs(c * pairLoad(b0->highGain, b1->highGain));
    const DoubleLanes full = lanesAbs(d);
    // All six envelope steps come before the brightness store below, as in bandDetect, so each
    // hold uses its record's previous brightness.
    envelopeStep(*b0, doubleLow(low), b0->lowEnvelope, b0->lowHold);
    envelopeStep(*b0, doubleLow(high), b0->highEnvelope, b0->highHold);
    envelopeStep(*b0, doubleLow(full), b0->fullEnvelope, b0->fullHold);
    envelopeStep(*b1, doubleHigh(low), b1->lowEnvelope, b1->lowHold);
    envelopeStep(*b1, doubleHigh(high), b1->highEnvelope, b1->highHold);
    envelopeStep(*b1, doubleHigh(full), b1->fullEnvelope, b1->fullHold);

    const DoubleLanes hp = (d - pairLoad(b0->tiltInput, b1->tiltInput)) * pairLoad(b0->tiltGain, b1->tiltGain)
                           + pairLoad(b0->tiltPole, b1->tiltPole) * pairLoad(b0->tiltOutput, b1->tiltOutput);
    pairStore(d, b0->tiltInput, b1->tiltInput);
    pairStore(hp, b0->tiltOutput, b1->tiltOutput);
    const DoubleLanes pc = pairLoad(b0->powerCoefficient, b1->powerCoefficient);
    const DoubleLanes inputPower = (pairLoad(b0->inputPower, b1->inputPower) - d * d) * pc + d * d;
    const DoubleLanes highPower = (pairLoad(b0->highPower, b1->highPower) - hp * hp) * pc + hp * hp;
    pairStore(inputPower, b0->inputPower, b1->inputPower);
    pairStore(highPower, b0->highPower, b1->highPower);
    // The division runs in both lanes even for a silent record; the selection discards that
    // quotient and writes the old brightness back.
    pairStore(lanesSelect(lanesLess(doubleLanes(1e-18), inputPower), clampUnitLanes(highPower / inputPower),
                          pairLoad(b0->brightness, b1->brightness)),
              b0->brightness, b1->brightness);

    const DoubleLanes lowEnvelope = pairLoad(b0->lowEnvelope, b1->lowEnvelope);
    const DoubleLanes p = clampUnitLanes(lowEnvelope * lowEnvelope / doubleLanes(0.251188643150958));
    const double p0 = doubleLow(p);
    const double p1 = doubleHigh(p);
    const DoubleLanes t1 = p * doubleLanes(std::sqrt(p0), std::sqrt(p1)) * doubleLanes(0.0800808074379207);
    const DoubleLanes m0 = smoothPair(pairLoad(b0->m[0], b1->m[0]), t1, kPair(b0, b1, 0), kPair(b0, b1, 1));
    pairStore(m0, b0->m[0], b1->m[0]);

    // Needs the envelopes already stored in the records and each record's own p, because the two
    // may differ in which terms can be kept.
    keepTerms(*b0, p0);
    keepTerms(*b1, p1);
    const DoubleLanes t2 = pairLoad(b0->lowPowerTerm, b1->lowPowerTerm);
    const DoubleLanes levelDb = pairLoad(b0->fullLevelDb, b1->fullLevelDb);
    const DoubleLanes g = pairLoad(b0->fullLevelWeight, b1->fullLevelWeight);
    const DoubleLanes l2 = pairLoad(b0->fullPowerTerm, b1->fullPowerTerm);
    const CurvePoint point0 = curvePoint(*b0);
    const CurvePoint point1 = curvePoint(*b1);
    const DoubleLanes c0 = curvePairAt(point0, point1, levelDb, false);

    const DoubleLanes m1 = smoothPair(pairLoad(b0->m[1], b1->m[1]), g * doubleLanes(0.12205143772481304) * c0, kPair(b0, b1, 2), kPair(b0, b1, 4));
    const DoubleLanes m2 = smoothPair(pairLoad(b0->m[2], b1->m[2]), g * doubleLanes(0.35509131364813457) * c0, kPair(b0, b1, 3), kPair(b0, b1, 4));
    const DoubleLanes m3 = smoothPair(pairLoad(b0->m[3], b1->m[3]), g * doubleLanes(0.020354451535778202) * c0, kPair(b0, b1, 5), kPair(b0, b1, 7));
    const DoubleLanes m4 = smoothPair(pairLoad(b0->m[4], b1->m[4]), g * doubleLanes(0.18237787744213826) * c0, kPair(b0, b1, 6), kPair(b0, b1, 7));
    pairStore(m1, b0->m[1], b1->m[1]);
    pairStore(m2, b0->m[2], b1->m[2]);
    pairStore(m3, b0->m[3], b1->m[3]);
    pairStore(m4, b0->m[4], b1->m[4]);

    pairStore(m4 + m3, b0->sumTerm, b1->sumTerm);
    pairStore(g * doubleLanes(0.20273232897791646) * c0, b0->levelTerm, b1->levelTerm);
    pairStore(c0 * l2 * doubleLanes(0.00910614665478077), b0->brightTerm, b1->brightTerm);

    const DoubleLanes c1 = curvePairAt(point0, point1, levelDb, true);
    const DoubleLanes result = c1 + (t2 - m0) + c0 * l2 * doubleLanes(0.0037628999536990647) - m1 - m2;
    pairStore(result, b0->resultDb, b1->resultDb);
    // out must have room for two floats: record 0's gain goes to out[0], record 1's to out[1].
    dbToGainFloats(result, out[0], out[1]);
}
#endif

} // namespace

#if TAVRIN_ANALOG_WIDE
// The same steps built for AVX2: the compiler's three-operand forms of the same IEEE operations
// (no fused multiply-add), so every result is that of the SSE2 build.
float tavrin::dsp::analogBandDetectWide(AnalogBandDetector* band, float x) noexcept
{
    // The shared inline body is compiled again here for the wider instruction set, so an edit to
    // bandDetect reaches both builds.
    return bandDetect(band, x);
}

#if TAVRIN_DETECTOR_PAIRS
void tavrin::dsp::analogBandDetectPairWide(AnalogBandDetector* band0, AnalogBandDetector* band1, float x0, float x1,
                                           float* out) noexcept
{
    bandDetectPair(band0, band1, x0, x1, out);
}
#endif
#endif

#if TAVRIN_DETECTOR_PAIRS
void tavrin::dsp::analogBandDetectPair(AnalogBandDetector* band0, AnalogBandDetector* band1, float x0, float x1,
                                       float* out) noexcept
{
    bandDetectPair(band0, band1, x0, x1, out);
}
#endif

extern "C" {

TAVRIN_DSP_API float analogBandDetect(AnalogBandDetector* band, float x)
{
#if TAVRIN_ANALOG_WIDE
    // The choice is made at run time on every call; as both paths give equal results and share the
    // record's state, switching between them is harmless.
    if (analogWideVectors())
        return analogBandDetectWide(band, x);
#endif
    return bandDetect(band, x);
}

// Reads a curve at the record's current brightness without advancing anything. The level is the
// caller's and need not match the band's own; which = 0 gives the level curve, any other value the
// brightness correction.
TAVRIN_DSP_API double analogBandCurve(const AnalogBandDetector* band, double levelDb, uint8_t which)
{
    return curveAt(curvePoint(*band), levelDb, which);
}

} // extern "C"
