// Derivatives stage: the analog harmonic generator at the sample rate, without latency. The
// input is low-passed, its second and third harmonic terms are formed from running averages and
// split into the three level zones, and the bank shapes the six branches into four sums.
#include "analog_stage_internal.h"

#include <cmath>
#include <cstring>

using namespace tavrin::dsp;

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr int branchCount = 6;
constexpr int lowPassSection = 8;
constexpr double lowPassTwoQ[1] = { 1.414213562373095 };

} // namespace

extern "C" {

void analogDerivativesPrepare(AnalogDerivativesState* s, double sampleRate)
{
    const double fs = analogStageRate(sampleRate);
    AnalogStageCommon& c = s->common;
    c.meanSquareCoefficient = std::exp(-1.0 / (0.2 * fs));
    c.peakReleaseCoefficient = std::exp(-1.0 / (0.05 * fs));
    c.slowCoefficient = std::exp(-2.0 * pi * 10.0 / fs);

    // Second-order Butterworth low-pass at fs / 8, at most 12 kHz (below 0.49 fs, so the section
    // design leaves the corner as asked).
    const double corner = 0.125 * fs < 12000.0 ? 0.125 * fs : 12000.0;
    analogButterworthSections(s->sections + lowPassSection, fs, corner, lowPassTwoQ, 1, false);

    analogBankCoefficients(fs, s->bandPoles, s->bandGains);
    analogDerivativesReset(s);
}

void analogDerivativesReset(AnalogDerivativesState* s)
{
    AnalogStageCommon& c = s->common;
    c.meanSquare = 0.0;
    c.peak = 0.0;
    c.slowSquare = 0.0;
    c.slowQuartic = 0.0;
    c.productPower = 0.0;
    c.productMean = 0.0;
    c.filteredPower = 0.0;
    c.inputPosition = 0;
    c.ringPosition = 0;
    std::memset(s->previousValues, 0, sizeof(s->previousValues));
    std::memset(s->bandOutputs, 0, sizeof(s->bandOutputs));
    for (AnalogBiquadSection& section : s->sections)
    {
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

void analogDerivativesProcess(AnalogDerivativesState* s, float out[4], float x)
{
    AnalogStageCommon& c = s->common;
    const double xc = analogClampInput(x);
    analogFollow(c, xc);
    double w[3];
    analogLevelZones(c, w);

    const double y = analogBiquadCascade(s->sections + lowPassSection, s->sections + lowPassSection + 1, xc);
    const double y2 = y * y;
    c.filteredPower = (1.0 - c.meanSquareCoefficient) * y2 + c.meanSquareCoefficient * c.filteredPower;
    c.slowSquare = (1.0 - c.slowCoefficient) * y2 + c.slowCoefficient * c.slowSquare;

    // Settled on a sine of amplitude A: h2 = -(A^2 / 2) cos 2wt, h3 = -(A^3 / 4) sin 3wt.
    const double h[2] = { y2 - c.slowSquare, y2 * y - 1.5 * c.filteredPower * y };

    AnalogPair unscaled = analogPairBroadcast(0.0);
    AnalogPair scaled = analogPairBroadcast(0.0);
    for (int i = 0; i < branchCount; ++i)
    {
        const double v = w[i % 3] * h[i / 3];
        analogBankStep<true, true>(s->bandOutputs[i], s->previousValues[i], v, s->bandGains, s->bandPoles,
                                   harmonicWeightPairs.rows[i], orderScales[i / 3], unscaled, scaled);
        s->previousValues[i] = v;
    }

    const double limit = analogOutputLimit(c);
    out[0] = analogClampToLimit(analogPairLow(unscaled), limit);
    out[1] = analogClampToLimit(analogPairHigh(unscaled), limit);
    out[2] = analogClampToLimit(analogPairLow(scaled), limit);
    out[3] = analogClampToLimit(analogPairHigh(scaled), limit);
}

void analogDerivativesProcessMode(AnalogDerivativesState* s, float out[4], float x, int mode)
{
    analogDerivativesProcess(s, out, x);
    if (mode == 2)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[3] = 0.0f;
    }
    else if (mode == 4)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
    }
}

} // extern "C"
