// The one implementation of the standard (2x, 17 taps) and high (4x, 65 taps) analog stages,
// over the phase count and the tap count. Included by analog_standard.cpp and analog_high.cpp.
//
// Per input sample: the input history is interpolated to Phases working-rate samples (polyphase
// windowed sinc, gain Phases); each of them drives the level follower, the harmonic terms of
// orders 2 to 5 and the two products of the band above 12 kHz, which are written per branch and
// zone into rings; right after the first working-rate sample of the input sample, every ring is
// decimated by the same filter (so the newest value a decimation reads is that sample); the bank
// then shapes the decimated branches into the four outputs. Interpolation and decimation are
// symmetric (Taps - 1) / 2-sample filters at the working rate, so the outputs lag the input by
// (Taps - 1) / Phases input samples.
#pragma once

#include "analog_stage_internal.h"

#include <cmath>
#include <cstring>

namespace tavrin::dsp::oversampled
{

constexpr double pi = 3.14159265358979323846;

// Sections of the record: the high band, the difference product's low-pass, the cubic
// product's high-pass.
constexpr int highBandFirst = 0;
constexpr int differenceFirst = 4;
constexpr int cubicFirst = 6;
constexpr int cubicEnd = 8;

enum class Outputs
{
    all,         // out[0..3]
    colour,      // out[2] only
    compression, // out[2] and out[3]
};

template <int Phases, int Taps>
struct Geometry
{
    static_assert((Taps - 1) % Phases == 0, "phase 0 takes the first and the last tap");
    static constexpr int history = (Taps - 1) / Phases + 1; // inputs read by phase 0
    static constexpr int ring = Taps;
    // Sinc corner 0.45 fs in units of half the working rate: 0.45 at 2x, 0.225 at 4x (exact).
    static constexpr double band = 0.9 / Phases;
};

template <int Phases, int Taps, class State>
void reset(State& s) noexcept
{
    AnalogStageCommon& c = s.common;
    c.meanSquare = 0.0;
    c.peak = 0.0;
    c.slowSquare = 0.0;
    c.slowQuartic = 0.0;
    c.productPower = 0.0;
    c.productMean = 0.0;
    c.filteredPower = 0.0;
    c.inputPosition = 0;
    c.ringPosition = 0;
    std::memset(s.inputHistory, 0, sizeof(s.inputHistory));
    std::memset(s.previousHarmonic, 0, sizeof(s.previousHarmonic));
    std::memset(s.previousProduct, 0, sizeof(s.previousProduct));
    std::memset(s.harmonicRings, 0, sizeof(s.harmonicRings));
    std::memset(s.productRings, 0, sizeof(s.productRings));
    std::memset(s.harmonicBandOutputs, 0, sizeof(s.harmonicBandOutputs));
    std::memset(s.productBandOutputs, 0, sizeof(s.productBandOutputs));
    for (AnalogBiquadSection& section : s.sections)
    {
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

template <int Phases, int Taps, class State>
void prepare(State& s, double sampleRate) noexcept
{
    using G = Geometry<Phases, Taps>;
    const double fs = analogStageRate(sampleRate);
    const double r = Phases * fs;

    AnalogStageCommon& c = s.common;
    c.meanSquareCoefficient = std::exp(-1.0 / (0.2 * r));
    c.peakReleaseCoefficient = std::exp(-1.0 / (0.05 * r));
    c.slowCoefficient = std::exp(-2.0 * pi * 10.0 / r);
    c.productPowerCoefficient = std::exp(-1.0 / (0.02 * r));
    c.productMeanCoefficient = std::exp(-2.0 * pi * 250.0 / r);

    analogButterworthSections(s.sections + highBandFirst, r, 12000.0, analogEighthOrderTwoQ, 4, true);
    analogButterworthSections(s.sections + differenceFirst, r, 4000.0, analogFourthOrderTwoQ, 2, false);
    analogButterworthSections(s.sections + cubicFirst, r, 15000.0, analogFourthOrderTwoQ, 2, true);

    analogBankCoefficients(fs, s.bandPoles, s.bandGains);

    // Blackman-windowed sinc with its corner at 0.45 fs, normalised to unit DC gain. The window's
    // end values come out near 1e-18 rather than exactly 0.
    constexpr int centre = (Taps - 1) / 2;
    constexpr double span = Taps - 1;
    double sum = 0.0;
    for (int n = 0; n < Taps; ++n)
    {
        const int m = n - centre;
        const double h = m == 0 ? G::band : std::sin(G::band * pi * m) / (pi * m);
        const double window = 0.42 - 0.5 * std::cos(2.0 * pi * n / span) + 0.08 * std::cos(4.0 * pi * n / span);
        s.taps[n] = h * window;
        sum += s.taps[n];
    }
    for (int n = 0; n < Taps; ++n)
        s.taps[n] /= sum;

    reset<Phases, Taps>(s);
}

// Decimation of several rings at once, sums[c] = sum over t of taps[t] rings[Rows_c][q + t], each
// in tap order. The rings are independent, so running them side by side keeps every sum's order
// while their additions overlap.
template <int Taps, int... Rows, int RowCount, int RowLength>
TAVRIN_ANALOG_INLINE void decimate(const double* taps, const double (&rings)[RowCount][RowLength], int q,
                                   double* sums) noexcept
{
    constexpr int rows[] = { Rows... };
    constexpr int count = sizeof...(Rows);
    double acc[count];
    for (int c = 0; c < count; ++c)
        acc[c] = 0.0;
    for (int t = 0; t < Taps; ++t)
    {
        const double h = taps[t];
        for (int c = 0; c < count; ++c)
            acc[c] += h * rings[rows[c]][q + t];
    }
    for (int c = 0; c < count; ++c)
        sums[c] = acc[c];
}

template <int Phases, int Taps, Outputs Mode, class State>
inline void process(State& s, float* out, float x) noexcept
{
    using G = Geometry<Phases, Taps>;
    constexpr int history = G::history;
    constexpr int ring = G::ring;
    constexpr int harmonicCount = analogHarmonicBranchCount;
    constexpr int productCount = analogProductBranchCount;

    AnalogStageCommon& c = s.common;

    int p = c.inputPosition - 1;
    if (p < 0)
        p = history - 1;
    c.inputPosition = p;
    const double xc = analogClampInput(x);
    s.inputHistory[p] = xc;
    s.inputHistory[p + history] = xc;
    const double* newest = s.inputHistory + p; // newest[k] = x'[n - k]

    // Phase i of the interpolator reads taps i, i + Phases, ...; phase 0 has one tap more.
    double u[Phases];
    for (int i = 0; i < Phases; ++i)
    {
        const int count = i == 0 ? history : history - 1;
        double sum = 0.0;
        for (int k = 0; k < count; ++k)
            sum += Phases * s.taps[i + Phases * k] * newest[k];
        u[i] = sum;
    }

    double harmonicNow[harmonicCount];
    double productNow[productCount];

    for (int i = 0; i < Phases; ++i)
    {
        const double v = u[i];
        analogFollow(c, v);
        double w[3];
        analogLevelZones(c, w);

        int q = c.ringPosition - 1;
        if (q < 0)
            q = ring - 1;
        c.ringPosition = q;

        const double ms = c.meanSquare;
        const double v2 = v * v;
        const double v3 = v2 * v;
        const double v4 = v2 * v2;
        const double v5 = v4 * v;
        c.slowSquare = (1.0 - c.slowCoefficient) * v2 + c.slowCoefficient * c.slowSquare;
        const double t4 = v4 - 2.0 * ms * v2;
        c.slowQuartic = (1.0 - c.slowCoefficient) * t4 + c.slowCoefficient * c.slowQuartic;

        // Settled on a sine of amplitude A these are the pure harmonics -(A^2/2) cos 2wt,
        // -(A^3/4) sin 3wt, (A^4/8) cos 4wt and (A^5/16) sin 5wt.
        const double h[4] = { v2 - c.slowSquare, v3 - 1.5 * ms * v, t4 - c.slowQuartic,
                              v5 - 2.5 * ms * v3 + 1.25 * (ms * ms) * v };

        for (int b = 0; b < harmonicCount; ++b)
        {
            const int j = analogHarmonicBranches[b];
            const double value = w[j % 3] * h[j / 3];
            s.harmonicRings[j][q] = value;
            s.harmonicRings[j][q + ring] = value;
        }

        const double e = analogBiquadCascade(s.sections + highBandFirst, s.sections + differenceFirst, v);
        const double e2 = e * e;
        c.productPower = (1.0 - c.productPowerCoefficient) * e2 + c.productPowerCoefficient * c.productPower;
        c.productMean = (1.0 - c.productMeanCoefficient) * e2 + c.productMeanCoefficient * c.productMean;
        const double dp =
            analogBiquadCascade(s.sections + differenceFirst, s.sections + cubicFirst, e2 - c.productMean);
        const double cp =
            analogBiquadCascade(s.sections + cubicFirst, s.sections + cubicEnd, e2 * e - 2.25 * c.productPower * e);

        for (int k = 0; k < productCount; ++k)
        {
            const double value = (k < 3 ? dp : cp) * w[k % 3];
            s.productRings[k][q] = value;
            s.productRings[k][q + ring] = value;
        }

        if (i == 0)
        {
            decimate<Taps, 0, 1, 2, 3, 4, 5, 7, 8, 10, 11>(s.taps, s.harmonicRings, q, harmonicNow);
            decimate<Taps, 0, 1, 2, 3, 4, 5>(s.taps, s.productRings, q, productNow);
        }
    }

    // Colour reads only the scaled A sum and P0, compression the scaled sums and both products;
    // the lanes they do not read cost nothing extra and are dropped.
    constexpr bool harmonicUnscaled = Mode == Outputs::all;
    AnalogPair unscaled = analogPairBroadcast(0.0);
    AnalogPair scaled = analogPairBroadcast(0.0);
    AnalogPair products = analogPairBroadcast(0.0);
    AnalogPair unusedProducts = analogPairBroadcast(0.0);
    // The harmonic and the product sums are separate chains of additions: stepping them
    // alternately lets the two chains overlap.
    for (int b = 0; b < harmonicCount; ++b)
    {
        const int j = analogHarmonicBranches[b];
        analogBankStep<harmonicUnscaled, true>(s.harmonicBandOutputs[j], s.previousHarmonic[j], harmonicNow[b],
                                               s.bandGains, s.bandPoles, harmonicWeightPairs.rows[j],
                                               orderScales[j / 3], unscaled, scaled);
        s.previousHarmonic[j] = harmonicNow[b];
        if (b < productCount)
        {
            analogBankStep<true, false>(s.productBandOutputs[b], s.previousProduct[b], productNow[b], s.bandGains,
                                        s.bandPoles, productWeightPairs.rows[b], 0.0, products, unusedProducts);
            s.previousProduct[b] = productNow[b];
        }
    }
    const double limit = analogOutputLimit(c);
    const float p0 = analogClampToLimit(analogPairLow(products), limit);
    const float p1 = analogClampToLimit(analogPairHigh(products), limit);
    const double sums[4] = { analogPairLow(unscaled), analogPairHigh(unscaled), analogPairLow(scaled),
                             analogPairHigh(scaled) };

    if constexpr (Mode == Outputs::all)
    {
        out[0] = analogClampToLimit(sums[0], limit) + p0;
        out[1] = analogClampToLimit(sums[1], limit) + p1;
        out[2] = analogClampToLimit(sums[2], limit) + 0.2f * p0;
        out[3] = analogClampToLimit(sums[3], limit) + 0.2f * p1;
    }
    else if constexpr (Mode == Outputs::colour)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = analogClampToLimit(sums[2], limit) + 0.2f * p0;
        out[3] = 0.0f;
    }
    else
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = analogClampToLimit(sums[2], limit) + 0.2f * p0;
        out[3] = analogClampToLimit(sums[3], limit) + 0.2f * p1;
    }
}

} // namespace tavrin::dsp::oversampled
