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
#include <type_traits>

namespace tavrin::dsp::oversampled
{

constexpr double pi = analogPi;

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

// Calls f with the outputs a model mode reads, as a std::integral_constant: mode 2 colour only,
// mode 4 compression, any other mode all four.
template <class F>
inline void withOutputs(int mode, F&& f)
{
    if (mode == 2)
        f(std::integral_constant<Outputs, Outputs::colour> {});
    else if (mode == 4)
        f(std::integral_constant<Outputs, Outputs::compression> {});
    else
        f(std::integral_constant<Outputs, Outputs::all> {});
}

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
    analogStageClear(s.common, s.sections);
    std::memset(s.inputHistory, 0, sizeof(s.inputHistory));
    std::memset(s.previousHarmonic, 0, sizeof(s.previousHarmonic));
    std::memset(s.previousProduct, 0, sizeof(s.previousProduct));
    std::memset(s.harmonicRings, 0, sizeof(s.harmonicRings));
    std::memset(s.productRings, 0, sizeof(s.productRings));
    std::memset(s.harmonicBandOutputs, 0, sizeof(s.harmonicBandOutputs));
    std::memset(s.productBandOutputs, 0, sizeof(s.productBandOutputs));
}

template <int Phases, int Taps, class State>
void prepare(State& s, double sampleRate) noexcept
{
    using G = Geometry<Phases, Taps>;
    const double fs = analogStageRate(sampleRate);
    const double r = Phases * fs;

    AnalogStageCommon& c = s.common;
    analogFollowerCoefficients(c, r);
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

// ---- Two channels at once ------------------------------------------------------------------
//
// processChannels runs two independent stage records (two channels) through n samples each; lane 0
// of every pair carries the first record, lane 1 the second. Each lane performs exactly the
// operations of process(), in the same order, so both records end up, and both outputs come out,
// bit for bit as from n calls of process() on each record.

// (w, w) for every weight of a table row, so that one multiply forms the term of both channels.
struct WeightBroadcast
{
    alignas(16) double rows[12][analogWeightColumns][2];
};

constexpr WeightBroadcast broadcastRows(const double (&w)[12][analogWeightColumns], int offset, int rowCount)
{
    WeightBroadcast out {};
    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < analogWeightColumns; ++k)
        {
            out.rows[r][k][0] = w[r + offset][k];
            out.rows[r][k][1] = w[r + offset][k];
        }
    return out;
}

inline constexpr WeightBroadcast harmonicBroadcastA = broadcastRows(harmonicWeightsA, 0, 12);
inline constexpr WeightBroadcast harmonicBroadcastB = broadcastRows(harmonicWeightsB, 0, 12);
inline constexpr WeightBroadcast productBroadcastA = broadcastRows(productWeights, 0, 6);
inline constexpr WeightBroadcast productBroadcastB = broadcastRows(productWeights, 6, 6);

// The sums one bank step adds to: the A and B sums, unscaled and scaled, each a (channel 0,
// channel 1) pair. The flags choose at compile time which of them are formed.
struct ChannelSums
{
    AnalogPair unscaledA, unscaledB, scaledA, scaledB;
};

// Adds the terms of one bank column for both channels: x is (channel 0, channel 1).
template <bool UnscaledA, bool UnscaledB, bool ScaledA, bool ScaledB>
TAVRIN_ANALOG_INLINE void addTerms(const double* weightA, const double* weightB, AnalogPair scale, AnalogPair x,
                                   ChannelSums& sums) noexcept
{
    if constexpr (UnscaledA || ScaledA)
    {
        const AnalogPair term = analogPairLoad(weightA) * x;
        if constexpr (UnscaledA)
            sums.unscaledA = sums.unscaledA + term;
        if constexpr (ScaledA)
            sums.scaledA = sums.scaledA + scale * term;
    }
    if constexpr (UnscaledB || ScaledB)
    {
        const AnalogPair term = analogPairLoad(weightB) * x;
        if constexpr (UnscaledB)
            sums.unscaledB = sums.unscaledB + term;
        if constexpr (ScaledB)
            sums.scaledB = sums.scaledB + scale * term;
    }
}

// One bank step of one branch for both channels, as analogBankStep does for one.
template <bool UnscaledA, bool UnscaledB, bool ScaledA, bool ScaledB>
TAVRIN_ANALOG_INLINE void bankStepChannels(double* bands0, double* bands1, const double* gains0, const double* poles0,
                                           const double* gains1, const double* poles1, AnalogPair previous,
                                           AnalogPair current, const double (*weightsA)[2],
                                           const double (*weightsB)[2], AnalogPair scale, ChannelSums& sums) noexcept
{
    const auto add = [&](int column, AnalogPair x) noexcept {
        addTerms<UnscaledA, UnscaledB, ScaledA, ScaledB>(weightsA[column], weightsB[column], scale, x, sums);
    };
    add(0, current);
    const AnalogPair input = current + previous;
    const AnalogPair input0 = analogPairLowBoth(input);
    const AnalogPair input1 = analogPairHighBoth(input);
    for (int b = 0; b < analogBandCount; b += 2)
    {
        const AnalogPair s0 =
            analogPairLoad(gains0 + b) * input0 + analogPairLoad(poles0 + b) * analogPairLoad(bands0 + b);
        const AnalogPair s1 =
            analogPairLoad(gains1 + b) * input1 + analogPairLoad(poles1 + b) * analogPairLoad(bands1 + b);
        analogPairStore(bands0 + b, analogPairFlush(s0));
        analogPairStore(bands1 + b, analogPairFlush(s1));
        add(1 + b, analogPairLows(s0, s1));
        add(2 + b, analogPairHighs(s0, s1));
    }
}

#if TAVRIN_ANALOG_WIDE
// analogPairFlush on four lanes.
TAVRIN_ANALOG_WIDE_INLINE __m256d flushWide(__m256d v) noexcept
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_andnot_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(1e-30), _CMP_LT_OQ), v);
}

// bankStepChannels with the band updates four bands at a time.
template <bool UnscaledA, bool UnscaledB, bool ScaledA, bool ScaledB>
TAVRIN_ANALOG_WIDE_INLINE void bankStepChannelsWide(double* bands0, double* bands1, const double* gains0,
                                                    const double* poles0, const double* gains1, const double* poles1,
                                                    AnalogPair previous, AnalogPair current,
                                                    const double (*weightsA)[2], const double (*weightsB)[2],
                                                    AnalogPair scale, ChannelSums& sums) noexcept
{
    static_assert(analogBandCount % 4 == 0, "bands in groups of four");
    const auto add = [&](int column, __m128d x) noexcept {
        addTerms<UnscaledA, UnscaledB, ScaledA, ScaledB>(weightsA[column], weightsB[column], scale, AnalogPair { x },
                                                         sums);
    };
    add(0, current.v);
    const AnalogPair input = current + previous;
    const __m256d input0 = _mm256_set1_pd(analogPairLow(input));
    const __m256d input1 = _mm256_set1_pd(analogPairHigh(input));
    for (int b = 0; b < analogBandCount; b += 4)
    {
        const __m256d s0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains0 + b), input0),
                                         _mm256_mul_pd(_mm256_loadu_pd(poles0 + b), _mm256_loadu_pd(bands0 + b)));
        const __m256d s1 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains1 + b), input1),
                                         _mm256_mul_pd(_mm256_loadu_pd(poles1 + b), _mm256_loadu_pd(bands1 + b)));
        _mm256_storeu_pd(bands0 + b, flushWide(s0));
        _mm256_storeu_pd(bands1 + b, flushWide(s1));
        const __m256d even = _mm256_unpacklo_pd(s0, s1); // bands b and b + 2
        const __m256d odd = _mm256_unpackhi_pd(s0, s1);  // bands b + 1 and b + 3
        add(1 + b, _mm256_castpd256_pd128(even));
        add(2 + b, _mm256_castpd256_pd128(odd));
        add(3 + b, _mm256_extractf128_pd(even, 1));
        add(4 + b, _mm256_extractf128_pd(odd, 1));
    }
}
#endif

// The bank of both channels for one input sample: every harmonic and product branch steps,
// previous values move on, and the sums the mode reads are formed. The harmonic and the product
// sums are separate chains of additions: stepping them alternately lets the two chains overlap.
#define TAVRIN_ANALOG_BANK_LOOP(STEP)                                                                                \
    constexpr bool all = Mode == Outputs::all;                                                                       \
    constexpr bool both = Mode != Outputs::colour;                                                                   \
    /* Local sums stay in registers; the band stores cannot alias them. */                                          \
    ChannelSums harmonic = harmonicSums;                                                                             \
    ChannelSums products = productSums;                                                                              \
    for (int b = 0; b < analogHarmonicBranchCount; ++b)                                                              \
    {                                                                                                                \
        const int j = analogHarmonicBranches[b];                                                                     \
        const AnalogPair scale = analogPairBroadcast(orderScales[j / 3]);                                            \
        const AnalogPair previous = analogPair(s0.previousHarmonic[j], s1.previousHarmonic[j]);                      \
        if (! analogBranchAtRest(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], previous, harmonicNow[b]))    \
            STEP<all, all, true, both>(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], s0.bandGains,          \
                                       s0.bandPoles, s1.bandGains, s1.bandPoles, previous, harmonicNow[b],           \
                                       harmonicBroadcastA.rows[j], harmonicBroadcastB.rows[j], scale, harmonic);     \
        analogPairScatter(&s0.previousHarmonic[j], &s1.previousHarmonic[j], harmonicNow[b]);                        \
        if (b < analogProductBranchCount)                                                                            \
        {                                                                                                            \
            const AnalogPair before = analogPair(s0.previousProduct[b], s1.previousProduct[b]);                      \
            if (! analogBranchAtRest(s0.productBandOutputs[b], s1.productBandOutputs[b], before, productNow[b]))     \
                STEP<true, both, false, false>(s0.productBandOutputs[b], s1.productBandOutputs[b], s0.bandGains,     \
                                               s0.bandPoles, s1.bandGains, s1.bandPoles, before, productNow[b],      \
                                               productBroadcastA.rows[b], productBroadcastB.rows[b], scale,          \
                                               products);                                                            \
            analogPairScatter(&s0.previousProduct[b], &s1.previousProduct[b], productNow[b]);                       \
        }                                                                                                            \
    }                                                                                                                \
    harmonicSums = harmonic;                                                                                         \
    productSums = products;

template <Outputs Mode, class State>
TAVRIN_ANALOG_INLINE void bankChannels(State& s0, State& s1, const AnalogPair* harmonicNow,
                                       const AnalogPair* productNow, ChannelSums& harmonicSums,
                                       ChannelSums& productSums) noexcept
{
    TAVRIN_ANALOG_BANK_LOOP(bankStepChannels)
}

#if TAVRIN_ANALOG_WIDE
// (wA, wA, wB, wB) for every weight of a table row: the A and the B term of both channels in one
// multiply.
struct JointWeights
{
    alignas(32) double rows[12][analogWeightColumns][4];
};

constexpr JointWeights jointRows(const double (&a)[12][analogWeightColumns], const double (&b)[12][analogWeightColumns],
                                 int bOffset, int rowCount)
{
    JointWeights out {};
    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < analogWeightColumns; ++k)
        {
            out.rows[r][k][0] = a[r][k];
            out.rows[r][k][1] = a[r][k];
            out.rows[r][k][2] = b[r + bOffset][k];
            out.rows[r][k][3] = b[r + bOffset][k];
        }
    return out;
}

inline constexpr JointWeights harmonicJointWeights = jointRows(harmonicWeightsA, harmonicWeightsB, 0, 12);
inline constexpr JointWeights productJointWeights = jointRows(productWeights, productWeights, 6, 6);

// Sums with lanes (A channel 0, A channel 1, B channel 0, B channel 1).
struct JointSums
{
    __m256d unscaled, scaled;
};

// bankStepChannelsWide where both the A and the B sums are formed: each lane adds the same terms
// in the same order as the pair form.
template <bool Unscaled, bool Scaled>
TAVRIN_ANALOG_WIDE_INLINE void bankStepJoint(double* bands0, double* bands1, const double* gains0,
                                             const double* poles0, const double* gains1, const double* poles1,
                                             AnalogPair previous, AnalogPair current,
                                             const double (*weights)[4], __m256d scale, JointSums& sums) noexcept
{
#define TAVRIN_ANALOG_ADD(column, x)                                                                                 \
    {                                                                                                                \
        const __m256d term = _mm256_mul_pd(_mm256_load_pd(weights[column]), (x));                                  \
        if constexpr (Unscaled)                                                                                      \
            sums.unscaled = _mm256_add_pd(sums.unscaled, term);                                                      \
        if constexpr (Scaled)                                                                                        \
            sums.scaled = _mm256_add_pd(sums.scaled, _mm256_mul_pd(scale, term));                                    \
    }
    TAVRIN_ANALOG_ADD(0, _mm256_set_m128d(current.v, current.v))
    const AnalogPair input = current + previous;
    const __m256d input0 = _mm256_set1_pd(analogPairLow(input));
    const __m256d input1 = _mm256_set1_pd(analogPairHigh(input));
    for (int b = 0; b < analogBandCount; b += 4)
    {
        const __m256d s0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains0 + b), input0),
                                         _mm256_mul_pd(_mm256_loadu_pd(poles0 + b), _mm256_loadu_pd(bands0 + b)));
        const __m256d s1 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains1 + b), input1),
                                         _mm256_mul_pd(_mm256_loadu_pd(poles1 + b), _mm256_loadu_pd(bands1 + b)));
        _mm256_storeu_pd(bands0 + b, flushWide(s0));
        _mm256_storeu_pd(bands1 + b, flushWide(s1));
        const __m256d even = _mm256_unpacklo_pd(s0, s1); // bands b and b + 2
        const __m256d odd = _mm256_unpackhi_pd(s0, s1);  // bands b + 1 and b + 3
        TAVRIN_ANALOG_ADD(1 + b, _mm256_permute4x64_pd(even, 0x44))
        TAVRIN_ANALOG_ADD(2 + b, _mm256_permute4x64_pd(odd, 0x44))
        TAVRIN_ANALOG_ADD(3 + b, _mm256_permute4x64_pd(even, 0xEE))
        TAVRIN_ANALOG_ADD(4 + b, _mm256_permute4x64_pd(odd, 0xEE))
    }
#undef TAVRIN_ANALOG_ADD
}

TAVRIN_ANALOG_WIDE_INLINE void splitJoint(__m256d v, AnalogPair& a, AnalogPair& b) noexcept
{
    a = AnalogPair { _mm256_castpd256_pd128(v) };
    b = AnalogPair { _mm256_extractf128_pd(v, 1) };
}

template <Outputs Mode, class State>
TAVRIN_ANALOG_WIDE_FUNCTION void bankChannelsWide(State& s0, State& s1, const AnalogPair* harmonicNow,
                                                  const AnalogPair* productNow, ChannelSums& harmonicSums,
                                                  ChannelSums& productSums) noexcept
{
    if constexpr (Mode == Outputs::colour)
    {
        TAVRIN_ANALOG_BANK_LOOP(bankStepChannelsWide)
    }
    else
    {
        // Both the A and the B sums are read: they share the vectors.
        constexpr bool all = Mode == Outputs::all;
        JointSums harmonic { _mm256_setzero_pd(), _mm256_setzero_pd() };
        JointSums products = harmonic;
        for (int b = 0; b < analogHarmonicBranchCount; ++b)
        {
            const int j = analogHarmonicBranches[b];
            const __m256d scale = _mm256_set1_pd(orderScales[j / 3]);
            const AnalogPair previous = analogPair(s0.previousHarmonic[j], s1.previousHarmonic[j]);
            if (! analogBranchAtRest(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], previous, harmonicNow[b]))
                bankStepJoint<all, true>(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], s0.bandGains,
                                         s0.bandPoles, s1.bandGains, s1.bandPoles, previous, harmonicNow[b],
                                         harmonicJointWeights.rows[j], scale, harmonic);
            analogPairScatter(&s0.previousHarmonic[j], &s1.previousHarmonic[j], harmonicNow[b]);
            if (b < analogProductBranchCount)
            {
                const AnalogPair before = analogPair(s0.previousProduct[b], s1.previousProduct[b]);
                if (! analogBranchAtRest(s0.productBandOutputs[b], s1.productBandOutputs[b], before, productNow[b]))
                    bankStepJoint<true, false>(s0.productBandOutputs[b], s1.productBandOutputs[b], s0.bandGains,
                                               s0.bandPoles, s1.bandGains, s1.bandPoles, before, productNow[b],
                                               productJointWeights.rows[b], scale, products);
                analogPairScatter(&s0.previousProduct[b], &s1.previousProduct[b], productNow[b]);
            }
        }
        splitJoint(harmonic.unscaled, harmonicSums.unscaledA, harmonicSums.unscaledB);
        splitJoint(harmonic.scaled, harmonicSums.scaledA, harmonicSums.scaledB);
        splitJoint(products.unscaled, productSums.unscaledA, productSums.unscaledB);
    }
}
#endif

#if TAVRIN_ANALOG_WIDEST
// GCC's AVX-512 intrinsics start from an undefined register value that the uninitialised-use
// warnings report once inlined; the value is never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// AVX-512 twins of the decimation and the joint bank loops. The multiplies go through the
// rounding-control form of the intrinsic (the current rounding mode, so the same multiply): the
// plain form is an ordinary vector product that the compiler may fuse with a following add into
// a multiply-add, which rounds once instead of twice.
TAVRIN_ANALOG_WIDEST_INLINE __m512d mulWidest(__m512d a, __m512d b) noexcept
{
    return _mm512_mul_round_pd(a, b, _MM_FROUND_CUR_DIRECTION);
}

// a * b in the lanes of keep, a elsewhere (those lanes are passed through untouched).
TAVRIN_ANALOG_WIDEST_INLINE __m512d mulLanesWidest(__m512d a, __mmask8 keep, __m512d b) noexcept
{
    return _mm512_mask_mul_round_pd(a, keep, a, b, _MM_FROUND_CUR_DIRECTION);
}

// analogPairFlush on eight lanes: lanes below 1e-30 in magnitude become +0; NaN stays.
TAVRIN_ANALOG_WIDEST_INLINE __m512d flushWidest(__m512d v) noexcept
{
    const __m512d magnitude = _mm512_castsi512_pd(
        _mm512_andnot_si512(_mm512_castpd_si512(_mm512_set1_pd(-0.0)), _mm512_castpd_si512(v)));
    return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(1e-30), _CMP_NLT_UQ), v);
}

// One branch's bands of both channels, as bankStepJoint advances them: bands 0-7 eight lanes
// wide, bands 8-11 four lanes wide. even / odd hold (channel 0, channel 1) of bands 0, 2, 4, 6 /
// 1, 3, 5, 7 in their four 128-bit lanes; evenHigh / oddHigh those of bands 8, 10 / 9, 11.
struct BandColumns
{
    __m512d even, odd;
    __m256d evenHigh, oddHigh;
};

TAVRIN_ANALOG_WIDEST_INLINE BandColumns bandStepWidest(double* bands0, double* bands1, const double* gains0,
                                                      const double* poles0, const double* gains1,
                                                      const double* poles1, AnalogPair input) noexcept
{
    static_assert(analogBandCount == 12, "eight bands, then four");
    const __m512d in0 = _mm512_broadcastsd_pd(input.v);
    const __m512d in1 = _mm512_broadcastsd_pd(_mm_unpackhi_pd(input.v, input.v));
    const __m512d s0 = _mm512_add_pd(mulWidest(_mm512_loadu_pd(gains0), in0),
                                     mulWidest(_mm512_loadu_pd(poles0), _mm512_loadu_pd(bands0)));
    const __m512d s1 = _mm512_add_pd(mulWidest(_mm512_loadu_pd(gains1), in1),
                                     mulWidest(_mm512_loadu_pd(poles1), _mm512_loadu_pd(bands1)));
    _mm512_storeu_pd(bands0, flushWidest(s0));
    _mm512_storeu_pd(bands1, flushWidest(s1));
    const __m256d h0 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains0 + 8), _mm512_castpd512_pd256(in0)),
                                     _mm256_mul_pd(_mm256_loadu_pd(poles0 + 8), _mm256_loadu_pd(bands0 + 8)));
    const __m256d h1 = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(gains1 + 8), _mm512_castpd512_pd256(in1)),
                                     _mm256_mul_pd(_mm256_loadu_pd(poles1 + 8), _mm256_loadu_pd(bands1 + 8)));
    _mm256_storeu_pd(bands0 + 8, flushWide(h0));
    _mm256_storeu_pd(bands1 + 8, flushWide(h1));
    return { _mm512_unpacklo_pd(s0, s1), _mm512_unpackhi_pd(s0, s1), _mm256_unpacklo_pd(h0, h1),
             _mm256_unpackhi_pd(h0, h1) };
}

// (A weight, A, B, B) of harmonic branch b's row in lanes 0-3 and of product branch b's row in
// lanes 4-7 (zero where branch b has no product branch): one multiply forms the terms of both
// branches of a step, both channels, A and B.
struct PairWeights
{
    alignas(64) double rows[analogHarmonicBranchCount][analogWeightColumns][8];
};

constexpr PairWeights pairRows()
{
    PairWeights out {};
    for (int b = 0; b < analogHarmonicBranchCount; ++b)
        for (int k = 0; k < analogWeightColumns; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                out.rows[b][k][lane] = harmonicJointWeights.rows[analogHarmonicBranches[b]][k][lane];
                out.rows[b][k][4 + lane] = b < analogProductBranchCount ? productJointWeights.rows[b][k][lane] : 0.0;
            }
    return out;
}

inline constexpr PairWeights pairWeights = pairRows();

// The paired bank's sums: the harmonic branches' in lanes 0-3, the product branches' in lanes
// 4-7, each as (A channel 0, A channel 1, B channel 0, B channel 1). With all outputs, unscaled
// holds the unscaled sums and scaled the harmonic scaled sums; otherwise only the harmonic
// scaled and the product unscaled sums are read, and unscaled holds both (lanes 0-3 scaled).
struct PairSums
{
    __m512d unscaled, scaled;
};

constexpr __mmask8 harmonicLanes = 0x0F;
constexpr __mmask8 productLanes = 0xF0;

// Adds the terms of one bank column (x: the column's values as (harmonic, harmonic, product,
// product) channel pairs) to the lanes of the moving branches.
template <Outputs Mode, __mmask8 Moving>
TAVRIN_ANALOG_WIDEST_INLINE void addPairColumn(const double* weights, __m512d x, __m512d scale, PairSums& sums) noexcept
{
    const __m512d term = mulWidest(_mm512_load_pd(weights), x);
    if constexpr (Mode == Outputs::all)
    {
        sums.unscaled = _mm512_mask_add_pd(sums.unscaled, Moving, sums.unscaled, term);
        if constexpr ((Moving & harmonicLanes) != 0)
            sums.scaled = _mm512_mask_add_pd(sums.scaled, harmonicLanes, sums.scaled, mulWidest(term, scale));
    }
    else
        sums.unscaled =
            _mm512_mask_add_pd(sums.unscaled, Moving, sums.unscaled, mulLanesWidest(term, harmonicLanes, scale));
}

// One bank step of harmonic branch b and of product branch b where their flags say they move:
// each sum lane adds the same terms in the same order as in bankStepJoint.
template <Outputs Mode, bool Harmonic, bool Product>
TAVRIN_ANALOG_WIDEST_INLINE void bankStepPairWidest(double* harmonic0, double* harmonic1, double* product0,
                                                   double* product1, const double* gains0, const double* poles0,
                                                   const double* gains1, const double* poles1,
                                                   AnalogPair harmonicBefore, AnalogPair harmonicNow,
                                                   AnalogPair productBefore, AnalogPair productNow,
                                                   const double (*weights)[8], __m512d scale, PairSums& sums) noexcept
{
    constexpr __mmask8 moving = (Harmonic ? harmonicLanes : 0) | (Product ? productLanes : 0);
    BandColumns h {}, p {};
    if constexpr (Harmonic)
        h = bandStepWidest(harmonic0, harmonic1, gains0, poles0, gains1, poles1, harmonicNow + harmonicBefore);
    if constexpr (Product)
        p = bandStepWidest(product0, product1, gains0, poles0, gains1, poles1, productNow + productBefore);
    if constexpr (! Harmonic)
    {
        h = p;
        harmonicNow = productNow;
    }
    if constexpr (! Product)
    {
        p = h;
        productNow = harmonicNow;
    }
    addPairColumn<Mode, moving>(weights[0],
                                _mm512_shuffle_f64x2(_mm512_castpd128_pd512(harmonicNow.v),
                                                     _mm512_castpd128_pd512(productNow.v), 0x00),
                                scale, sums);
    addPairColumn<Mode, moving>(weights[1], _mm512_shuffle_f64x2(h.even, p.even, 0x00), scale, sums);
    addPairColumn<Mode, moving>(weights[2], _mm512_shuffle_f64x2(h.odd, p.odd, 0x00), scale, sums);
    addPairColumn<Mode, moving>(weights[3], _mm512_shuffle_f64x2(h.even, p.even, 0x55), scale, sums);
    addPairColumn<Mode, moving>(weights[4], _mm512_shuffle_f64x2(h.odd, p.odd, 0x55), scale, sums);
    addPairColumn<Mode, moving>(weights[5], _mm512_shuffle_f64x2(h.even, p.even, 0xAA), scale, sums);
    addPairColumn<Mode, moving>(weights[6], _mm512_shuffle_f64x2(h.odd, p.odd, 0xAA), scale, sums);
    addPairColumn<Mode, moving>(weights[7], _mm512_shuffle_f64x2(h.even, p.even, 0xFF), scale, sums);
    addPairColumn<Mode, moving>(weights[8], _mm512_shuffle_f64x2(h.odd, p.odd, 0xFF), scale, sums);
    addPairColumn<Mode, moving>(
        weights[9], _mm512_shuffle_f64x2(_mm512_castpd256_pd512(h.evenHigh), _mm512_castpd256_pd512(p.evenHigh), 0x00),
        scale, sums);
    addPairColumn<Mode, moving>(
        weights[10], _mm512_shuffle_f64x2(_mm512_castpd256_pd512(h.oddHigh), _mm512_castpd256_pd512(p.oddHigh), 0x00),
        scale, sums);
    addPairColumn<Mode, moving>(
        weights[11], _mm512_shuffle_f64x2(_mm512_castpd256_pd512(h.evenHigh), _mm512_castpd256_pd512(p.evenHigh), 0x55),
        scale, sums);
    addPairColumn<Mode, moving>(
        weights[12], _mm512_shuffle_f64x2(_mm512_castpd256_pd512(h.oddHigh), _mm512_castpd256_pd512(p.oddHigh), 0x55),
        scale, sums);
}

// bankChannelsWide eight lanes wide: harmonic branch b and product branch b step together.
template <Outputs Mode, class State>
TAVRIN_ANALOG_WIDEST_FUNCTION void bankChannelsWidest(State& s0, State& s1, const AnalogPair* harmonicNow,
                                                     const AnalogPair* productNow, ChannelSums& harmonicSums,
                                                     ChannelSums& productSums) noexcept
{
    PairSums sums { _mm512_setzero_pd(), _mm512_setzero_pd() };
    for (int b = 0; b < analogHarmonicBranchCount; ++b)
    {
        const int j = analogHarmonicBranches[b];
        const __m512d scale = _mm512_set1_pd(orderScales[j / 3]);
        const AnalogPair before = analogPair(s0.previousHarmonic[j], s1.previousHarmonic[j]);
        const bool harmonic =
            ! analogBranchAtRest(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], before, harmonicNow[b]);
        analogPairScatter(&s0.previousHarmonic[j], &s1.previousHarmonic[j], harmonicNow[b]);
        const bool paired = b < analogProductBranchCount;
        const int k = paired ? b : 0;
        const AnalogPair productBefore = analogPair(s0.previousProduct[k], s1.previousProduct[k]);
        const bool product = paired
                             && ! analogBranchAtRest(s0.productBandOutputs[k], s1.productBandOutputs[k],
                                                     productBefore, productNow[k]);
        if (paired)
            analogPairScatter(&s0.previousProduct[k], &s1.previousProduct[k], productNow[k]);
#define TAVRIN_ANALOG_PAIR_STEP(H, P)                                                                                \
    bankStepPairWidest<Mode, H, P>(s0.harmonicBandOutputs[j], s1.harmonicBandOutputs[j], s0.productBandOutputs[k],  \
                                   s1.productBandOutputs[k], s0.bandGains, s0.bandPoles, s1.bandGains, s1.bandPoles, \
                                   before, harmonicNow[b], productBefore, productNow[k], pairWeights.rows[b], scale, \
                                   sums)
        if (harmonic && product)
            TAVRIN_ANALOG_PAIR_STEP(true, true);
        else if (harmonic)
            TAVRIN_ANALOG_PAIR_STEP(true, false);
        else if (product)
            TAVRIN_ANALOG_PAIR_STEP(false, true);
#undef TAVRIN_ANALOG_PAIR_STEP
    }
    if constexpr (Mode == Outputs::all)
    {
        harmonicSums.unscaledA = AnalogPair { _mm512_castpd512_pd128(sums.unscaled) };
        harmonicSums.unscaledB = AnalogPair { _mm512_extractf64x2_pd(sums.unscaled, 1) };
        harmonicSums.scaledA = AnalogPair { _mm512_castpd512_pd128(sums.scaled) };
        harmonicSums.scaledB = AnalogPair { _mm512_extractf64x2_pd(sums.scaled, 1) };
    }
    else
        harmonicSums.scaledA = AnalogPair { _mm512_castpd512_pd128(sums.unscaled) };
    productSums.unscaledA = AnalogPair { _mm512_extractf64x2_pd(sums.unscaled, 2) };
    // The colour outputs read no B sum (its lanes are formed all the same).
    if constexpr (Mode != Outputs::colour)
    {
        if constexpr (Mode != Outputs::all)
            harmonicSums.scaledB = AnalogPair { _mm512_extractf64x2_pd(sums.unscaled, 1) };
        productSums.unscaledB = AnalogPair { _mm512_extractf64x2_pd(sums.unscaled, 3) };
    }
}
#pragma GCC diagnostic pop
#endif

#undef TAVRIN_ANALOG_BANK_LOOP

// Rows of the working copy of the branch rings: the ten harmonic branches in
// analogHarmonicBranches order, then the six product branches; each row holds the value of both
// channels as a pair.
constexpr int copyRows = analogHarmonicBranchCount + analogProductBranchCount;
using CopyRow = AnalogPair[copyRows];

// Decimation of every row of the working copy: sums[c] = sum over t of taps[t] newest[t][c], in
// tap order, where newest[t] is the row written t working-rate samples ago.
template <int Taps>
TAVRIN_ANALOG_INLINE void decimateCopy(const AnalogPair* taps, const CopyRow* newest, AnalogPair* sums) noexcept
{
    // Two groups of eight sums keep the accumulators in registers.
    for (int group = 0; group < copyRows; group += 8)
    {
        AnalogPair acc[8];
        for (int c = 0; c < 8; ++c)
            acc[c] = analogPairBroadcast(0.0);
        for (int t = 0; t < Taps; ++t)
        {
            const AnalogPair h = taps[t];
            for (int c = 0; c < 8; ++c)
                acc[c] = acc[c] + h * newest[t][group + c];
        }
        for (int c = 0; c < 8; ++c)
            sums[group + c] = acc[c];
    }
}

// The same decimation four lanes wide (two rows of both channels per vector), for processors
// with AVX2. Every lane performs the multiplies and adds of decimateCopy in the same order (no
// fused multiply-add), so the sums are bit for bit those of decimateCopy.
#if TAVRIN_ANALOG_WIDE
template <int Taps>
TAVRIN_ANALOG_WIDE_FUNCTION void decimateCopyWide(const AnalogPair* taps, const CopyRow* newest,
                                                  AnalogPair* sums) noexcept
{
    static_assert(copyRows == 16 && sizeof(CopyRow) == 16 * 2 * sizeof(double), "eight vectors of four lanes");
    // Named accumulators: kept in registers across the loop.
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int t = 0; t < Taps; ++t)
    {
        const __m256d h = _mm256_broadcast_pd(&taps[t].v);
        const double* row = reinterpret_cast<const double*>(newest[t]);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(h, _mm256_loadu_pd(row)));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(h, _mm256_loadu_pd(row + 4)));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(h, _mm256_loadu_pd(row + 8)));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(h, _mm256_loadu_pd(row + 12)));
        a4 = _mm256_add_pd(a4, _mm256_mul_pd(h, _mm256_loadu_pd(row + 16)));
        a5 = _mm256_add_pd(a5, _mm256_mul_pd(h, _mm256_loadu_pd(row + 20)));
        a6 = _mm256_add_pd(a6, _mm256_mul_pd(h, _mm256_loadu_pd(row + 24)));
        a7 = _mm256_add_pd(a7, _mm256_mul_pd(h, _mm256_loadu_pd(row + 28)));
    }
    double* out = reinterpret_cast<double*>(sums);
    _mm256_storeu_pd(out, a0);
    _mm256_storeu_pd(out + 4, a1);
    _mm256_storeu_pd(out + 8, a2);
    _mm256_storeu_pd(out + 12, a3);
    _mm256_storeu_pd(out + 16, a4);
    _mm256_storeu_pd(out + 20, a5);
    _mm256_storeu_pd(out + 24, a6);
    _mm256_storeu_pd(out + 28, a7);
}
#endif

// The same decimation eight lanes wide (four rows of both channels per vector), for processors
// with AVX-512: every lane performs the multiplies and adds of decimateCopy in the same order.
#if TAVRIN_ANALOG_WIDEST
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int Taps>
TAVRIN_ANALOG_WIDEST_FUNCTION void decimateCopyWidest(const AnalogPair* taps, const CopyRow* newest,
                                                     AnalogPair* sums) noexcept
{
    static_assert(copyRows == 16 && sizeof(CopyRow) == 16 * 2 * sizeof(double), "four vectors of eight lanes");
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    // Kept as a loop: unrolled, the compiler hoists every product ahead of the sums and spills them.
#pragma GCC unroll 1
    for (int t = 0; t < Taps; ++t)
    {
        const __m512d h = _mm512_broadcast_f64x2(taps[t].v);
        const double* row = reinterpret_cast<const double*>(newest[t]);
        a0 = _mm512_add_pd(a0, mulWidest(h, _mm512_loadu_pd(row)));
        a1 = _mm512_add_pd(a1, mulWidest(h, _mm512_loadu_pd(row + 8)));
        a2 = _mm512_add_pd(a2, mulWidest(h, _mm512_loadu_pd(row + 16)));
        a3 = _mm512_add_pd(a3, mulWidest(h, _mm512_loadu_pd(row + 24)));
    }
    double* out = reinterpret_cast<double*>(sums);
    _mm512_storeu_pd(out, a0);
    _mm512_storeu_pd(out + 8, a1);
    _mm512_storeu_pd(out + 16, a2);
    _mm512_storeu_pd(out + 24, a3);
}
#pragma GCC diagnostic pop
#endif

struct SectionPair
{
    AnalogPair b0, b1, b2, a1, a2, z1, z2;
};

struct PairFlush
{
    TAVRIN_ANALOG_INLINE AnalogPair operator()(AnalogPair v) const noexcept { return analogPairFlush(v); }
};

TAVRIN_ANALOG_INLINE AnalogPair cascadeChannels(SectionPair* first, SectionPair* end, AnalogPair x) noexcept
{
    return analogRunSections(first, end, x, PairFlush {});
}

// One biquad section of two channels as pairs, and back.
inline SectionPair sectionPairOf(const AnalogBiquadSection& a, const AnalogBiquadSection& b) noexcept
{
    return { analogPair(a.b0, b.b0), analogPair(a.b1, b.b1), analogPair(a.b2, b.b2), analogPair(a.a1, b.a1),
             analogPair(a.a2, b.a2), analogPair(a.z1, b.z1), analogPair(a.z2, b.z2) };
}

inline void storeSectionState(const SectionPair& pair, AnalogBiquadSection& a, AnalogBiquadSection& b) noexcept
{
    analogPairScatter(&a.z1, &b.z1, pair.z1);
    analogPairScatter(&a.z2, &b.z2, pair.z2);
}

// Lane 0 (first channel) or lane 1 (second channel) of a pair.
inline double laneOf(AnalogPair p, int lane) noexcept
{
    return lane == 0 ? analogPairLow(p) : analogPairHigh(p);
}

// Each channel's output bound from its follower.
inline void laneLimits(AnalogPair meanSquare, AnalogPair peak, double limits[2]) noexcept
{
    limits[0] = analogOutputLimit(analogPairLow(meanSquare), analogPairLow(peak));
    limits[1] = analogOutputLimit(analogPairHigh(meanSquare), analogPairHigh(peak));
}

#if TAVRIN_ANALOG_WIDE
// Four doubles as one GCC vector: every operator acts lane by lane with the IEEE result of its
// scalar form (no fused multiply-add without an FMA target). Code using it is inlined only into
// the AVX2 builds, where each operation is one instruction; the SSE2 builds never form it.
typedef double Quad __attribute__((vector_size(32)));
typedef long long QuadBits __attribute__((vector_size(32)));

// (low.0, low.1, high.0, high.1).
TAVRIN_ANALOG_INLINE Quad quadOf(AnalogPair low, AnalogPair high) noexcept
{
    return __builtin_shufflevector(low.v, high.v, 0, 1, 2, 3);
}
TAVRIN_ANALOG_INLINE Quad quadBroadcast(AnalogPair p) noexcept { return __builtin_shufflevector(p.v, p.v, 0, 1, 0, 1); }
TAVRIN_ANALOG_INLINE AnalogPair quadLow(Quad q) noexcept { return { __builtin_shufflevector(q, q, 0, 1) }; }
TAVRIN_ANALOG_INLINE AnalogPair quadHigh(Quad q) noexcept { return { __builtin_shufflevector(q, q, 2, 3) }; }

// analogPairFlush on four lanes: the value, or +0 where its magnitude is below 1e-30 (NaN kept).
TAVRIN_ANALOG_INLINE Quad quadFlush(Quad q) noexcept
{
    constexpr long long magnitudeBits = 0x7fffffffffffffffll;
    const QuadBits bits = (QuadBits) q; // vector casts keep the bits
    const Quad magnitude = (Quad) (bits & QuadBits { magnitudeBits, magnitudeBits, magnitudeBits, magnitudeBits });
    const QuadBits tiny = magnitude < Quad { 1e-30, 1e-30, 1e-30, 1e-30 };
    return (Quad) (bits & ~tiny);
}

// Two sections of two channels side by side: lanes (first section's channels, second's).
struct QuadSection
{
    Quad b0, b1, b2, a1, a2, z1, z2;
};

TAVRIN_ANALOG_INLINE QuadSection quadSectionOf(const SectionPair& low, const SectionPair& high) noexcept
{
    return { quadOf(low.b0, high.b0), quadOf(low.b1, high.b1), quadOf(low.b2, high.b2), quadOf(low.a1, high.a1),
             quadOf(low.a2, high.a2), quadOf(low.z1, high.z1), quadOf(low.z2, high.z2) };
}

TAVRIN_ANALOG_INLINE void storeQuadSection(const QuadSection& q, SectionPair& low, SectionPair& high) noexcept
{
    low.z1 = quadLow(q.z1);
    low.z2 = quadLow(q.z2);
    high.z1 = quadHigh(q.z1);
    high.z2 = quadHigh(q.z2);
}

// cascadeChannels of two cascades of equal length at once, one per half.
struct QuadFlush
{
    TAVRIN_ANALOG_INLINE Quad operator()(Quad v) const noexcept { return quadFlush(v); }
};

TAVRIN_ANALOG_INLINE Quad cascadeQuads(QuadSection* first, QuadSection* end, Quad x) noexcept
{
    return analogRunSections(first, end, x, QuadFlush {});
}

TAVRIN_ANALOG_INLINE Quad quadLoad(const double* p) noexcept
{
    Quad q;
    std::memcpy(&q, p, sizeof(q));
    return q;
}

typedef float Floats __attribute__((vector_size(16)));

// analogClampToLimit on four lanes, before the rounding to float: the same comparisons per lane.
TAVRIN_ANALOG_INLINE Quad clampQuad(Quad v, Quad limit) noexcept
{
    const Quad upper = v > limit ? limit : v;
    return v < -limit ? -limit : upper;
}

// The output bounds of both channels (analogOutputLimit lane by lane).
TAVRIN_ANALOG_INLINE AnalogPair pairLimits(AnalogPair meanSquare, AnalogPair peak) noexcept
{
    const __m128d rms = _mm_sqrt_pd(meanSquare.v);
    const __m128d peakRms = __m128d { 0.7071067811865475, 0.7071067811865475 } * peak.v;
    const __m128d larger = rms > peakRms ? rms : peakRms;
    const __m128d limit = __m128d { 0.3, 0.3 } * larger;
    const __m128d floor = { 0.005, 0.005 };
    return { limit > floor ? limit : floor };
}

// One sample's outputs of both channels from the harmonic sums and, with Products, the product
// sums, as the lane loops of the stages write them: out[0] = clamp(A) + p0, out[1] = clamp(B) +
// p1, out[2] = clamp(scaled A) + 0.2 p0, out[3] = clamp(scaled B) + 0.2 p1 (p the clamped product
// sums, in float), the outputs the mode does not write set to 0.
template <Outputs Mode, bool Products>
TAVRIN_ANALOG_INLINE void storeOutputs(float* out0, float* out1, AnalogPair limits, const ChannelSums& harmonic,
                                       const ChannelSums& products) noexcept
{
    const Quad unscaled = quadOf(harmonic.unscaledA, harmonic.unscaledB);
    const Quad scaled = quadOf(harmonic.scaledA, harmonic.scaledB);
    const Quad product = quadOf(products.unscaledA, products.unscaledB);
    float* outs[2] = { out0, out1 };
    for (int lane = 0; lane < 2; ++lane)
    {
        const Quad limit = lane == 0 ? __builtin_shufflevector(limits.v, limits.v, 0, 0, 0, 0)
                                     : __builtin_shufflevector(limits.v, limits.v, 1, 1, 1, 1);
        // (A, B, scaled A, scaled B) of this channel.
        const Quad sums = lane == 0 ? __builtin_shufflevector(unscaled, scaled, 0, 2, 4, 6)
                                    : __builtin_shufflevector(unscaled, scaled, 1, 3, 5, 7);
        Floats out = __builtin_convertvector(clampQuad(sums, limit), Floats);
        if constexpr (Products)
        {
            const Quad p = lane == 0 ? __builtin_shufflevector(product, product, 0, 2, 0, 2)
                                     : __builtin_shufflevector(product, product, 1, 3, 1, 3);
            const Floats clamped = __builtin_convertvector(clampQuad(p, limit), Floats);
            const Floats fifth = Floats { 0.2f, 0.2f, 0.2f, 0.2f } * clamped;
            out = out + __builtin_shufflevector(clamped, fifth, 0, 1, 6, 7);
        }
        const Floats zero = { 0.0f, 0.0f, 0.0f, 0.0f };
        if constexpr (Mode == Outputs::colour)
            out = __builtin_shufflevector(out, zero, 4, 5, 2, 7);
        else if constexpr (Mode == Outputs::compression)
            out = __builtin_shufflevector(out, zero, 4, 5, 2, 3);
        std::memcpy(outs[lane], &out, sizeof(out));
    }
}

typedef unsigned long long QuadWords __attribute__((vector_size(32)));

TAVRIN_ANALOG_INLINE Quad quadConstant(lane_constants::Constant c) noexcept
{
    const double v = lane_constants::laneConstants[c].value[0];
    return Quad { v, v, v, v };
}

// m ? a : b per lane, m all bits set or clear.
TAVRIN_ANALOG_INLINE Quad quadSelect(QuadBits m, Quad a, Quad b) noexcept
{
    return (Quad) ((m & (QuadBits) a) | (~m & (QuadBits) b));
}

// lanesLog on four lanes: the same operations per lane, so the same bits as in a pair or alone.
TAVRIN_ANALOG_INLINE Quad quadLog(Quad x) noexcept
{
    using namespace lane_constants;
    const QuadBits subnormal = x < quadConstant(smallestNormal);
    x = quadSelect(subnormal, x * quadConstant(subnormalScale), x);
    const Quad bias = quadSelect(subnormal, quadConstant(subnormalBias), quadConstant(normalBias));

    const QuadWords bits = (QuadWords) x;
    const QuadWords mantissaHigh = (bits >> 32) & 0x000fffffull;
    const QuadWords above = (mantissaHigh + 0x95f64ull) & 0x100000ull;
    const QuadWords high = mantissaHigh | (above ^ 0x3ff00000ull);
    const Quad m = (Quad) ((high << 32) | (bits & 0xffffffffull));
    const Quad halfUp = quadSelect((QuadBits) (above != 0ull), quadConstant(one), Quad { 0.0, 0.0, 0.0, 0.0 });
    const QuadBits nearSqrtTwo = (QuadBits) ((mantissaHigh >= 0x6147aull) & (mantissaHigh <= 0x6b851ull));
    const Quad exponentField =
        (Quad) ((bits >> 52) | 0x4330000000000000ull) - Quad { 4503599627370496.0, 4503599627370496.0,
                                                                 4503599627370496.0, 4503599627370496.0 };
    const Quad k = (exponentField - bias) + halfUp;

    const Quad f = m - quadConstant(one);
    const Quad s = f / (quadConstant(two) + f);
    const Quad z = s * s;
    const Quad w = z * z;
    const Quad t1 = w * (quadConstant(logLg2) + w * (quadConstant(logLg4) + w * quadConstant(logLg6)));
    const Quad t2 = z * (quadConstant(logLg1) +
                         w * (quadConstant(logLg3) + w * (quadConstant(logLg5) + w * quadConstant(logLg7))));
    const Quad R = t2 + t1;
    const Quad halfSquare = quadConstant(half) * f * f;
    const Quad nearForm = k * quadConstant(ln2High) -
                          ((halfSquare - (s * (halfSquare + R) + k * quadConstant(ln2Low))) - f);
    const Quad farForm = k * quadConstant(ln2High) - ((s * (f - R) - k * quadConstant(ln2Low)) - f);
    return quadSelect(nearSqrtTwo, nearForm, farForm);
}

// analogPowerZonePair of two phases at once, powers[phase][channel] -> zones[phase][channel]:
// the four logarithms side by side, the same weights as pair by pair.
TAVRIN_ANALOG_INLINE void powerZoneQuad(const double (*powers)[2], double (*zones)[2][3]) noexcept
{
    const double p[4] = { powers[0][0], powers[0][1], powers[1][0], powers[1][1] };
    bool level[4];
    for (int k = 0; k < 4; ++k)
        level[k] = analogPowerNeedsLevel(p[k]);
    if (! (level[0] || level[1] || level[2] || level[3]))
    {
        for (int k = 0; k < 4; ++k)
            analogKnownZones(p[k], zones[k / 2][k % 2]);
        return;
    }
    const Quad levels = quadLog(Quad { level[0] ? p[0] : 1.0, level[1] ? p[1] : 1.0, level[2] ? p[2] : 1.0,
                                       level[3] ? p[3] : 1.0 }) *
                        Quad { analogDbPerNeperOfPower, analogDbPerNeperOfPower, analogDbPerNeperOfPower,
                               analogDbPerNeperOfPower };
    for (int k = 0; k < 4; ++k)
    {
        if (level[k])
            analogZoneWeights(levels[k], zones[k / 2][k % 2]);
        else
            analogKnownZones(p[k], zones[k / 2][k % 2]);
    }
}

// Writes q into both copies of the slots m to m + 3 of a doubled ring (slot i and i + ring hold
// the same value; m + 3 < 2 ring).
TAVRIN_ANALOG_INLINE void storeRingQuad(double* row, int ring, int m, Quad q) noexcept
{
    std::memcpy(row + m, &q, sizeof(q));
    if (m + 3 < ring)
        std::memcpy(row + m + ring, &q, sizeof(q));
    else if (m >= ring)
        std::memcpy(row + m - ring, &q, sizeof(q));
    else
        for (int k = 0; k < 4; ++k)
            row[m + k < ring ? m + k + ring : m + k - ring] = q[k];
}
#endif

// The level follower and the slow square of two channels' stage records, as pairs: loaded once
// for a run of samples and stored back at its end. follow and power do for both channels what
// analogFollow and analogLevelPower do for one.
struct FollowerPair
{
    AnalogPair meanSquareCoefficient, meanSquareInput, peakRelease, slowCoefficient, slowInput;
    AnalogPair meanSquare, peak, slowSquare;

    FollowerPair(const AnalogStageCommon& c0, const AnalogStageCommon& c1) noexcept
        : meanSquareCoefficient(analogPair(c0.meanSquareCoefficient, c1.meanSquareCoefficient)),
          meanSquareInput(analogPairBroadcast(1.0) - meanSquareCoefficient),
          peakRelease(analogPair(c0.peakReleaseCoefficient, c1.peakReleaseCoefficient)),
          slowCoefficient(analogPair(c0.slowCoefficient, c1.slowCoefficient)),
          slowInput(analogPairBroadcast(1.0) - slowCoefficient),
          meanSquare(analogPair(c0.meanSquare, c1.meanSquare)),
          peak(analogPair(c0.peak, c1.peak)),
          slowSquare(analogPair(c0.slowSquare, c1.slowSquare))
    {
    }

    TAVRIN_ANALOG_INLINE void follow(AnalogPair u) noexcept
    {
        meanSquare = meanSquareInput * (u * u) + meanSquareCoefficient * meanSquare;
        peak = analogPairMax(analogPairAbs(u), peakRelease * peak);
    }

    TAVRIN_ANALOG_INLINE AnalogPair power() const noexcept
    {
        return analogPairMax(analogPairMax(analogPairBroadcast(2.0) * meanSquare, peak * peak),
                             analogPairBroadcast(1e-12));
    }

    // One step of a smoother with the mean square's or the slow coefficient towards value.
    TAVRIN_ANALOG_INLINE AnalogPair meanStep(AnalogPair state, AnalogPair value) const noexcept
    {
        return meanSquareInput * value + meanSquareCoefficient * state;
    }
    TAVRIN_ANALOG_INLINE AnalogPair slowStep(AnalogPair state, AnalogPair value) const noexcept
    {
        return slowInput * value + slowCoefficient * state;
    }

    void limits(double out[2]) const noexcept { laneLimits(meanSquare, peak, out); }

    void store(AnalogStageCommon& c0, AnalogStageCommon& c1) const noexcept
    {
        analogPairScatter(&c0.meanSquare, &c1.meanSquare, meanSquare);
        analogPairScatter(&c0.peak, &c1.peak, peak);
        analogPairScatter(&c0.slowSquare, &c1.slowSquare, slowSquare);
    }
};

// The body of processChannels; wide: the AVX2 bank and decimation loops run; Quads: the
// interpolator and the product filters run four lanes wide (AVX2 builds only).
template <int Phases, int Taps, Outputs Mode, bool Quads, class State>
TAVRIN_ANALOG_INLINE void processChannelsBody(State& s0, State& s1, const float* x0, const float* x1, int n,
                                              float (*out0)[4], float (*out1)[4], [[maybe_unused]] bool wide) noexcept
{
    using G = Geometry<Phases, Taps>;
    constexpr int history = G::history;
    constexpr int ring = G::ring;
    constexpr int harmonicCount = analogHarmonicBranchCount;
    constexpr int productCount = analogProductBranchCount;
    constexpr int sectionCount = cubicEnd;
#if TAVRIN_ANALOG_WIDEST
    // The AVX-512 bank and decimation where they run (read once for the n samples).
    const bool widest = wide && analogWidestVectors();
#endif

    AnalogStageCommon& c0 = s0.common;
    AnalogStageCommon& c1 = s1.common;

    // Coefficients as pairs, formed once for the n samples.
    AnalogPair taps[Taps];
    AnalogPair interpolation[Taps];
    for (int t = 0; t < Taps; ++t)
    {
        taps[t] = analogPair(s0.taps[t], s1.taps[t]);
        interpolation[t] = analogPair(Phases * s0.taps[t], Phases * s1.taps[t]);
    }
    const AnalogPair one = analogPairBroadcast(1.0);
    FollowerPair follower(c0, c1);
    const AnalogPair productPowerCoefficient = analogPair(c0.productPowerCoefficient, c1.productPowerCoefficient);
    const AnalogPair productPowerInput = one - productPowerCoefficient;
    const AnalogPair productMeanCoefficient = analogPair(c0.productMeanCoefficient, c1.productMeanCoefficient);
    const AnalogPair productMeanInput = one - productMeanCoefficient;
    SectionPair sections[sectionCount];
    for (int k = 0; k < sectionCount; ++k)
        sections[k] = sectionPairOf(s0.sections[k], s1.sections[k]);

    // Both channels' inputs as pairs, newest first from inputs + inputTop, in a doubled ring of
    // their own; the records' histories receive them at the end.
    AnalogPair inputs[2 * history];
    int inputTop = 0;
    for (int k = 0; k < history; ++k)
    {
        inputs[k] = analogPair(s0.inputHistory[c0.inputPosition + k], s1.inputHistory[c1.inputPosition + k]);
        inputs[k + history] = inputs[k];
    }

#if TAVRIN_ANALOG_WIDE
    // The four-lane forms: phases 2g and 2g + 1 of the interpolator share a vector (each phase's
    // taps in order; phase 0's last tap is added to its half alone), and the difference and the
    // cubic product's cascades run side by side, section by section.
    static_assert(Phases % 2 == 0, "phases in pairs");
    [[maybe_unused]] Quad interpolationQuads[Phases / 2][history - 1];
    [[maybe_unused]] QuadSection productSections[2];
    static_assert(cubicFirst - differenceFirst == 2 && cubicEnd - cubicFirst == 2, "two sections each");
    if constexpr (Quads)
    {
        for (int g = 0; g < Phases / 2; ++g)
            for (int k = 0; k < history - 1; ++k)
                interpolationQuads[g][k] =
                    quadOf(interpolation[2 * g + Phases * k], interpolation[2 * g + 1 + Phases * k]);
        for (int k = 0; k < 2; ++k)
            productSections[k] = quadSectionOf(sections[differenceFirst + k], sections[cubicFirst + k]);
    }
#else
    static_assert(! Quads, "four-lane forms only in the AVX2 builds");
#endif

    AnalogPair slowQuartic = analogPair(c0.slowQuartic, c1.slowQuartic);
    AnalogPair productPower = analogPair(c0.productPower, c1.productPower);
    AnalogPair productMean = analogPair(c0.productMean, c1.productMean);
    int input0 = c0.inputPosition;
    int input1 = c1.inputPosition;
    int ring0 = c0.ringPosition;
    int ring1 = c1.ringPosition;
    int copyTop = 0;

    const AnalogPair two = analogPairBroadcast(2.0);
    const AnalogPair oneAndHalf = analogPairBroadcast(1.5);
    const AnalogPair twoAndHalf = analogPairBroadcast(2.5);
    const AnalogPair oneAndQuarter = analogPairBroadcast(1.25);
    const AnalogPair cubicScale = analogPairBroadcast(2.25);

    // The branch rings of both channels, copied into one array that runs newest first over
    // consecutive rows.
    constexpr int block = 16;
    CopyRow copy[block * Phases + Taps];

    for (int sample = 0; sample < n; ++sample)
    {
        if (sample % block == 0 && sample > 0)
        {
            // The rows still needed move up to make room for the next block.
            const int len = n - sample < block ? n - sample : block;
            copyTop = len * Phases;
            std::memmove(copy + copyTop, copy, sizeof(CopyRow) * Taps);
        }
        else if (sample == 0)
        {
            const int len = n < block ? n : block;
            copyTop = len * Phases;
            for (int c = 0; c < copyRows; ++c)
            {
                const double* row0 = c < harmonicCount ? s0.harmonicRings[analogHarmonicBranches[c]]
                                                       : s0.productRings[c - harmonicCount];
                const double* row1 = c < harmonicCount ? s1.harmonicRings[analogHarmonicBranches[c]]
                                                       : s1.productRings[c - harmonicCount];
                int t = 0;
#if TAVRIN_ANALOG_WIDE
                // Four slots of both channels at a time, interleaved into pairs.
                if constexpr (Quads)
                    for (; t + 4 <= Taps; t += 4)
                    {
                        const Quad a = quadLoad(row0 + ring0 + t);
                        const Quad b = quadLoad(row1 + ring1 + t);
                        const Quad even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
                        const Quad odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
                        copy[copyTop + t][c] = quadLow(even);
                        copy[copyTop + t + 1][c] = quadLow(odd);
                        copy[copyTop + t + 2][c] = quadHigh(even);
                        copy[copyTop + t + 3][c] = quadHigh(odd);
                    }
#endif
                for (; t < Taps; ++t)
                    copy[copyTop + t][c] = analogPair(row0[ring0 + t], row1[ring1 + t]);
            }
        }

        if (--input0 < 0)
            input0 = history - 1;
        if (--input1 < 0)
            input1 = history - 1;
        if (--inputTop < 0)
            inputTop = history - 1;
        const AnalogPair xc = analogPair(analogClampInput(x0[sample]), analogClampInput(x1[sample]));
        inputs[inputTop] = xc;
        inputs[inputTop + history] = xc;
        const AnalogPair* newest = inputs + inputTop;

        AnalogPair u[Phases];
#if TAVRIN_ANALOG_WIDE
        if constexpr (Quads)
        {
            for (int g = 0; g < Phases / 2; ++g)
            {
                Quad sum = { 0.0, 0.0, 0.0, 0.0 };
                for (int k = 0; k < history - 1; ++k)
                    sum = sum + interpolationQuads[g][k] * quadBroadcast(newest[k]);
                u[2 * g] = quadLow(sum);
                u[2 * g + 1] = quadHigh(sum);
            }
            u[0] = u[0] + interpolation[Taps - 1] * newest[history - 1];
        }
        else
#endif
        {
            for (int i = 0; i < Phases; ++i)
            {
                const int count = i == 0 ? history : history - 1;
                AnalogPair sum = analogPairBroadcast(0.0);
                for (int k = 0; k < count; ++k)
                    sum = sum + interpolation[i + Phases * k] * newest[k];
                u[i] = sum;
            }
        }

        AnalogPair decimated[copyRows];
        const AnalogPair* harmonicNow = decimated;
        const AnalogPair* productNow = decimated + harmonicCount;

        // The level follower and the zone weights of every phase first: the logarithm calls then
        // come in one run instead of interrupting the filter chains.
        AnalogPair means[Phases];
        double powers[Phases][2];
        for (int i = 0; i < Phases; ++i)
        {
            const AnalogPair v = u[i];
            follower.follow(v);
            means[i] = follower.meanSquare;
            analogPairStore(powers[i], follower.power());
        }
        double zones[Phases][2][3];
#if TAVRIN_ANALOG_WIDE
        if constexpr (Quads)
        {
            for (int i = 0; i < Phases; i += 2)
                powerZoneQuad(powers + i, zones + i);
        }
        else
#endif
        {
            for (int i = 0; i < Phases; ++i)
                analogPowerZonePair(powers[i][0], powers[i][1], zones[i][0], zones[i][1]);
        }

        for (int i = 0; i < Phases; ++i)
        {
            const AnalogPair v = u[i];
            const AnalogPair w[3] = { analogPair(zones[i][0][0], zones[i][1][0]),
                                      analogPair(zones[i][0][1], zones[i][1][1]),
                                      analogPair(zones[i][0][2], zones[i][1][2]) };

            if (--ring0 < 0)
                ring0 = ring - 1;
            if (--ring1 < 0)
                ring1 = ring - 1;
            CopyRow& row = copy[--copyTop];

            const AnalogPair ms = means[i];
            const AnalogPair v2 = v * v;
            const AnalogPair v3 = v2 * v;
            const AnalogPair v4 = v2 * v2;
            const AnalogPair v5 = v4 * v;
            follower.slowSquare = follower.slowStep(follower.slowSquare, v2);
            const AnalogPair t4 = v4 - two * ms * v2;
            slowQuartic = follower.slowStep(slowQuartic, t4);
            const AnalogPair h[4] = { v2 - follower.slowSquare, v3 - oneAndHalf * ms * v, t4 - slowQuartic,
                                      v5 - twoAndHalf * ms * v3 + oneAndQuarter * (ms * ms) * v };

            for (int b = 0; b < harmonicCount; ++b)
            {
                const int j = analogHarmonicBranches[b];
                const AnalogPair value = w[j % 3] * h[j / 3];
                row[b] = value;
            }

            const AnalogPair e = cascadeChannels(sections + highBandFirst, sections + differenceFirst, v);
            const AnalogPair e2 = e * e;
            productPower = productPowerInput * e2 + productPowerCoefficient * productPower;
            productMean = productMeanInput * e2 + productMeanCoefficient * productMean;
            const AnalogPair differenceInput = e2 - productMean;
            const AnalogPair cubicInput = e2 * e - cubicScale * productPower * e;
            AnalogPair dp;
            AnalogPair cp;
#if TAVRIN_ANALOG_WIDE
            if constexpr (Quads)
            {
                const Quad y = cascadeQuads(productSections, productSections + 2, quadOf(differenceInput, cubicInput));
                dp = quadLow(y);
                cp = quadHigh(y);
            }
            else
#endif
            {
                dp = cascadeChannels(sections + differenceFirst, sections + cubicFirst, differenceInput);
                cp = cascadeChannels(sections + cubicFirst, sections + cubicEnd, cubicInput);
            }

            for (int k = 0; k < productCount; ++k)
            {
                const AnalogPair value = (k < 3 ? dp : cp) * w[k % 3];
                row[harmonicCount + k] = value;
            }

        }

        // The decimation's newest row is the first phase's: the later phases' rows lie above the
        // rows it reads.
        {
            const CopyRow* first = copy + copyTop + (Phases - 1);
#if TAVRIN_ANALOG_WIDE
#if TAVRIN_ANALOG_WIDEST
            if (widest)
                decimateCopyWidest<Taps>(taps, first, decimated);
            else
#endif
            if (wide)
                decimateCopyWide<Taps>(taps, first, decimated);
            else
#endif
                decimateCopy<Taps>(taps, first, decimated);
        }

        ChannelSums harmonic { analogPairBroadcast(0.0), analogPairBroadcast(0.0), analogPairBroadcast(0.0),
                               analogPairBroadcast(0.0) };
        ChannelSums products = harmonic;
#if TAVRIN_ANALOG_WIDE
#if TAVRIN_ANALOG_WIDEST
        if (widest)
            bankChannelsWidest<Mode>(s0, s1, harmonicNow, productNow, harmonic, products);
        else
#endif
        if (wide)
            bankChannelsWide<Mode>(s0, s1, harmonicNow, productNow, harmonic, products);
        else
#endif
            bankChannels<Mode>(s0, s1, harmonicNow, productNow, harmonic, products);

#if TAVRIN_ANALOG_WIDE
        if constexpr (Quads)
        {
            storeOutputs<Mode, true>(out0[sample], out1[sample], pairLimits(follower.meanSquare, follower.peak),
                                     harmonic, products);
            continue;
        }
#endif
        double limits[2];
        follower.limits(limits);
        float* outs[2] = { out0[sample], out1[sample] };
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto pick = [lane](AnalogPair p) noexcept { return laneOf(p, lane); };
            const double limit = limits[lane];
            float* out = outs[lane];
            const float p0 = analogClampToLimit(pick(products.unscaledA), limit);
            if constexpr (Mode == Outputs::all)
            {
                const float p1 = analogClampToLimit(pick(products.unscaledB), limit);
                out[0] = analogClampToLimit(pick(harmonic.unscaledA), limit) + p0;
                out[1] = analogClampToLimit(pick(harmonic.unscaledB), limit) + p1;
                out[2] = analogClampToLimit(pick(harmonic.scaledA), limit) + 0.2f * p0;
                out[3] = analogClampToLimit(pick(harmonic.scaledB), limit) + 0.2f * p1;
            }
            else if constexpr (Mode == Outputs::colour)
            {
                out[0] = 0.0f;
                out[1] = 0.0f;
                out[2] = analogClampToLimit(pick(harmonic.scaledA), limit) + 0.2f * p0;
                out[3] = 0.0f;
            }
            else
            {
                const float p1 = analogClampToLimit(pick(products.unscaledB), limit);
                out[0] = 0.0f;
                out[1] = 0.0f;
                out[2] = analogClampToLimit(pick(harmonic.scaledA), limit) + 0.2f * p0;
                out[3] = analogClampToLimit(pick(harmonic.scaledB), limit) + 0.2f * p1;
            }
        }
    }

    // The records' rings receive the newest values at the end: each slot gets the last value that
    // a write per working-rate sample would have left in it.
    const int written = n * Phases < ring ? n * Phases : ring;
    int firstScattered = 0;
#if TAVRIN_ANALOG_WIDE
    if constexpr (Quads)
    {
        // Four rows at a time, split into both channels' runs of four slots.
        const int quadEnd = written / 4 * 4;
        for (int c = 0; c < copyRows; ++c)
        {
            double* row0 = c < harmonicCount ? s0.harmonicRings[analogHarmonicBranches[c]]
                                             : s0.productRings[c - harmonicCount];
            double* row1 = c < harmonicCount ? s1.harmonicRings[analogHarmonicBranches[c]]
                                             : s1.productRings[c - harmonicCount];
            for (int t = 0; t < quadEnd; t += 4)
            {
                const Quad even = quadOf(copy[copyTop + t][c], copy[copyTop + t + 2][c]);
                const Quad odd = quadOf(copy[copyTop + t + 1][c], copy[copyTop + t + 3][c]);
                storeRingQuad(row0, ring, ring0 + t, __builtin_shufflevector(even, odd, 0, 4, 2, 6));
                storeRingQuad(row1, ring, ring1 + t, __builtin_shufflevector(even, odd, 1, 5, 3, 7));
            }
        }
        firstScattered = quadEnd;
    }
#endif
    for (int t = firstScattered; t < written; ++t)
    {
        const int p0 = ring0 + t < ring ? ring0 + t : ring0 + t - ring;
        const int p1 = ring1 + t < ring ? ring1 + t : ring1 + t - ring;
        const CopyRow& row = copy[copyTop + t];
        for (int b = 0; b < harmonicCount; ++b)
        {
            const int j = analogHarmonicBranches[b];
            analogPairScatter(&s0.harmonicRings[j][p0], &s1.harmonicRings[j][p1], row[b]);
            analogPairScatter(&s0.harmonicRings[j][p0 + ring], &s1.harmonicRings[j][p1 + ring], row[b]);
        }
        for (int k = 0; k < productCount; ++k)
        {
            analogPairScatter(&s0.productRings[k][p0], &s1.productRings[k][p1], row[harmonicCount + k]);
            analogPairScatter(&s0.productRings[k][p0 + ring], &s1.productRings[k][p1 + ring], row[harmonicCount + k]);
        }
    }

    // Each history slot gets the input a write per sample would have left in it.
    for (int k = 0; k < history; ++k)
    {
        const int p0 = input0 + k < history ? input0 + k : input0 + k - history;
        const int p1 = input1 + k < history ? input1 + k : input1 + k - history;
        analogPairScatter(&s0.inputHistory[p0], &s1.inputHistory[p1], inputs[inputTop + k]);
        analogPairScatter(&s0.inputHistory[p0 + history], &s1.inputHistory[p1 + history], inputs[inputTop + k]);
    }

    follower.store(c0, c1);
    analogPairScatter(&c0.slowQuartic, &c1.slowQuartic, slowQuartic);
    analogPairScatter(&c0.productPower, &c1.productPower, productPower);
    analogPairScatter(&c0.productMean, &c1.productMean, productMean);
#if TAVRIN_ANALOG_WIDE
    if constexpr (Quads)
        for (int k = 0; k < 2; ++k)
            storeQuadSection(productSections[k], sections[differenceFirst + k], sections[cubicFirst + k]);
#endif
    for (int k = 0; k < sectionCount; ++k)
        storeSectionState(sections[k], s0.sections[k], s1.sections[k]);
    c0.inputPosition = input0;
    c1.inputPosition = input1;
    c0.ringPosition = ring0;
    c1.ringPosition = ring1;
}

#if TAVRIN_ANALOG_WIDE
// The same body built for AVX2: the compiler's three-operand forms of the same IEEE operations
// (no fused multiply-add), so every result is that of the SSE2 build.
template <int Phases, int Taps, Outputs Mode, class State>
TAVRIN_ANALOG_WIDE_FUNCTION void processChannelsWide(State& s0, State& s1, const float* x0, const float* x1, int n,
                                                     float (*out0)[4], float (*out1)[4]) noexcept
{
    processChannelsBody<Phases, Taps, Mode, true>(s0, s1, x0, x1, n, out0, out1, true);
}
#endif

template <int Phases, int Taps, Outputs Mode, class State>
void processChannels(State& s0, State& s1, const float* x0, const float* x1, int n, float (*out0)[4],
                     float (*out1)[4]) noexcept
{
#if TAVRIN_ANALOG_WIDE
    if (analogWideVectors())
    {
        processChannelsWide<Phases, Taps, Mode>(s0, s1, x0, x1, n, out0, out1);
        return;
    }
#endif
    processChannelsBody<Phases, Taps, Mode, false>(s0, s1, x0, x1, n, out0, out1, false);
}

} // namespace tavrin::dsp::oversampled
