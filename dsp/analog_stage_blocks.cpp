// Tables and designs shared by the analog stages.
#include "analog_stage_internal.h"

#include <cmath>

namespace tavrin::dsp
{

namespace
{
// Holds the constants the analog stages share and computes their filter coefficients from a sample
// rate. The bank design reads the centre table here, while the Butterworth design takes its pole
// factors from the caller, so one routine serves cascades of different order. Two process-wide
// switches let callers turn the wider vector loops off where those are built; elsewhere the
// setters do nothing.
constexpr double pi = 3.14159265358979323846;
}

const double bankCentres[analogBandCount] = { 20.0,   40.0,   80.0,   160.0,   320.0,   640.0,
                                              1250.0, 2500.0, 5000.0, 10000.0, 20000.0, 40000.0 };

const double orderScales[4] = { 0.9, 0.8, 0.25, 0.15 };

// Each entry is 1 / cos of a pole angle: odd multiples of pi/16 here, of pi/8 for the fourth
// order, e.g. 1 / cos(pi/8) = 1.0824.
const double analogEighthOrderTwoQ[4] = { 1.019591158208318, 1.20268977387009, 1.799952446272832, 5.125830895483012 };
const double analogFourthOrderTwoQ[2] = { 1.082392200292394, 2.61312592975276 };

#if TAVRIN_ANALOG_WIDE
std::atomic<bool> analogWideVectorsAllowed { true };
#endif

void analogAllowWideVectors(bool allowed) noexcept
{
#if TAVRIN_ANALOG_WIDE
    // Relaxed order is enough because the flag publishes no other data.
    analogWideVectorsAllowed.store(allowed, std::memory_order_relaxed);
#else
    (void) allowed;
#endif
}

#if TAVRIN_ANALOG_WIDEST
std::atomic<bool> analogWidestVectorsAllowed { true };
#endif

void analogAllowWidestVectors(bool allowed) noexcept
{
#if TAVRIN_ANALOG_WIDEST
    analogWidestVectorsAllowed.store(allowed, std::memory_order_relaxed);
#else
    (void) allowed;
#endif
}

double analogStageRate(double sampleRate) noexcept
{
    // Must come first: NaN fails both comparisons below and would be returned unchanged.
    if (! std::isfinite(sampleRate))
        return 96000.0;
    return sampleRate < 8000.0 ? 8000.0 : (sampleRate > 384000.0 ? 384000.0 : sampleRate);
}

void analogBankCoefficients(double sampleRate, double poles[analogBandCount], double gains[analogBandCount]) noexcept
{
    // Keeps the tangent's argument below pi/2. At 8000 Hz the cap is 3600 Hz, so bands 8 to 11
    // share that corner.
    const double highest = 0.45 * sampleRate;
    for (int b = 0; b < analogBandCount; ++b)
    {
        const double f = bankCentres[b] < highest ? bankCentres[b] : highest;
        // Bilinear transform with the corner prewarped: H(z) = g (1 + z^-1) / (1 - pole z^-1).
        const double t = std::tan(pi * f / sampleRate);
        poles[b] = (1.0 - t) / (1.0 + t);
        // Gives unity gain at DC, since 2 g = 1 - pole.
        gains[b] = t / (1.0 + t);
    }
}

void analogButterworthSections(AnalogBiquadSection* first, double workingRate, double frequency, const double* twoQ,
                               int count, bool highPass) noexcept
{
    if (count <= 0)
        return;
    // Holds w below pi, so for a positive frequency s and alpha stay positive and the poles lie
    // inside the unit circle.
    const double limit = 0.49 * workingRate;
    const double fc = frequency < limit ? frequency : limit;
    const double w = 2.0 * pi * fc / workingRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // Sets unity passband gain: at DC for the low-pass, at Nyquist for the high-pass.
    const double k = highPass ? 1.0 + c : 1.0 - c;
    for (int q = 0; q < count; ++q)
    {
        AnalogBiquadSection& section = first[q];
        const double alpha = s / twoQ[q];
        const double a0 = 1.0 + alpha;
        section.b0 = (k / 2.0) / a0;
        section.b1 = highPass ? -k / a0 : k / a0;
        section.b2 = section.b0;
        section.a1 = -2.0 * c / a0;
        section.a2 = (1.0 - alpha) / a0;
        // Designing a section also erases its signal memory, so a redesign in mid-stream restarts
        // the filter from silence.
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

} // namespace tavrin::dsp
