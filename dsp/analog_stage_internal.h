// Pieces shared by the three analog stages (and by the analog model that runs them): the weight
// tables, the input clamp, the level follower with its three zones, the twelve-band bank, the
// output limit and the Butterworth sections. None of this is part of the C interface.
#pragma once

#include "double_lanes.h"
#include "tavrin_dsp.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

// GCC and Clang on x86 build a few hot loops a second time for AVX2 and pick them at run time;
// those loops perform the same IEEE operations in the same order as the SSE2 ones (no fused
// multiply-add), so the choice never changes a result.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define TAVRIN_ANALOG_WIDE 1
#define TAVRIN_ANALOG_WIDE_FUNCTION __attribute__((target("avx2"), noinline))
#define TAVRIN_ANALOG_WIDE_INLINE inline __attribute__((target("avx2"), always_inline))
#include <immintrin.h>
// The stages' four-lane vectors are passed only between functions inlined into one AVX2 build,
// never across a call, so the warning that their calling convention differs without AVX does not
// apply (the compiler gives it at the end of the file).
#pragma GCC diagnostic ignored "-Wpsabi"
#else
#define TAVRIN_ANALOG_WIDE 0
#endif

// Where AVX2 is built, the decimation and bank loops are built a third time for AVX-512 (F and
// DQ), again with the same operations in the same order in every lane. Not on Windows: the
// Win64 ABI keeps the stack only 16-byte aligned, and a spilled 64-byte register would be moved
// with an aligned store.
#if TAVRIN_ANALOG_WIDE && ! defined(_WIN32)
#define TAVRIN_ANALOG_WIDEST 1
#define TAVRIN_ANALOG_WIDEST_FUNCTION __attribute__((target("avx512f,avx512dq"), noinline))
#define TAVRIN_ANALOG_WIDEST_INLINE inline __attribute__((target("avx512f,avx512dq"), always_inline))
#else
#define TAVRIN_ANALOG_WIDEST 0
#endif

// The per-sample routines below are small pieces of one long loop body; they must be inlined so
// that their sums stay in registers.
#if defined(_MSC_VER)
#define TAVRIN_ANALOG_INLINE __forceinline
#else
#define TAVRIN_ANALOG_INLINE inline __attribute__((always_inline))
#endif

namespace tavrin::dsp
{

// Allows the AVX2 loops where the processor has them (the default); tests switch them off to
// compare both paths. Both paths give identical results, so this only changes the speed.
void analogAllowWideVectors(bool allowed) noexcept;

#if TAVRIN_ANALOG_WIDE
extern std::atomic<bool> analogWideVectorsAllowed;

// Whether the AVX2 loops run: allowed and the processor has AVX2 (a read of the CPU feature bits
// the runtime gathered at start-up).
inline bool analogWideVectors() noexcept
{
    return analogWideVectorsAllowed.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2");
}
#endif

// Allows the AVX-512 loops where the processor and the system have them (the default); with it
// off, the AVX2 loops run where allowed. Tests switch it to compare the paths.
void analogAllowWidestVectors(bool allowed) noexcept;

#if TAVRIN_ANALOG_WIDEST
extern std::atomic<bool> analogWidestVectorsAllowed;

// Whether the AVX-512 loops run: the AVX2 loops run, these are allowed, and the processor has
// AVX-512F and DQ with the system saving their registers (the runtime's feature bits include the
// XCR0 check of the opmask and 512-bit register state).
inline bool analogWidestVectors() noexcept
{
    return analogWideVectors() && analogWidestVectorsAllowed.load(std::memory_order_relaxed)
           && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

constexpr double analogPi = 3.14159265358979323846;
constexpr int analogBandCount = 12;
constexpr int analogWeightColumns = 1 + analogBandCount; // the branch value, then one per band

// Centres of the bank's one-pole low-passes in Hz (band 0 to 11).
extern const double bankCentres[analogBandCount];
// Scale of harmonic orders 2, 3, 4 and 5 in outputs 2 and 3.
extern const double orderScales[4];
// Row 3 * (order - 2) + zone; column 0 weights the branch value, column 1 + b band b. Rows 6 and
// 9 (orders 4 and 5 in zone 0) are zero and no stage runs a branch for them. harmonicWeightsA
// feeds outputs 0 and 2, harmonicWeightsB outputs 1 and 3. productWeights: rows 0-5 feed outputs
// 0 and 2, rows 6-11 outputs 1 and 3; within a half, row 3 * product + zone (product 0 the
// difference product, 1 the cubic product).
// clang-format off
inline constexpr double harmonicWeightsA[12][analogWeightColumns] = {
    { 0.00910789, -0.020057, -0.010302, 0.0253534, 0.0114729, -0.0250762, 0.0129725, 0.013064, -0.0159222, -0.00171482, 0.00697663, -0.009046, -0.00171397 },
    { 0.0035569, -0.027594, -0.021009, 0.0199542, 0.0186123, -0.0257147, 0.00549806, 0.0150585, -0.0105498, -0.00566213, 0.00523789, -0.00204651, -0.0013532 },
    { 0.00231811, -0.0301077, -0.0222524, 0.0230481, 0.0186936, -0.030796, 0.00728738, 0.0184359, -0.0125644, -0.00755482, 0.00698853, -0.000195462, -0.00192976 },
    { -2.92114, 10.106, 12.6766, 3.7987, -13.4879, 2.43949, 6.65893, -6.80154, 0.181729, 4.47416, -3.73314, 0.346752, 3.39167 },
    { -0.186779, 0.687885, 0.878754, 0.314814, -0.846822, 0.136026, 0.405562, -0.441896, 0.0412395, 0.287709, -0.278233, 0.0325671, 0.251851 },
    { 0.00172723, 0.0334976, 0.0465377, 0.0273786, -0.0297202, -0.00608441, 0.0107798, -0.0109835, 0.00921227, 0.00498577, -0.022121, 0.0081198, 0.025879 },
    { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },
    { -0.0198044, 0.0021845, 0.00357784, 0.00417283, -0.000547089, -0.0127252, -0.018912, -0.00922325, 0.0136921, 0.0279099, 0.0174927, -0.000159836, -0.0154304 },
    { -0.00017471, 0.00030464, 0.000605212, 0.00106885, 0.00107569, -0.000580005, -0.00140617, -0.000164454, 0.000841317, 0.000694504, 0.000172836, -9.19702e-05, -0.000170662 },
    { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },
    { 6.79319, -11.2434, -17.6796, -18.7793, 2.87007, 24.8287, -11.1271, -12.6624, 12.0956, 6.48165, -8.70002, -7.68197, 2.60252 },
    { 0.0135809, -0.0266805, -0.0422587, -0.0459771, 0.00361701, 0.0585527, -0.0218381, -0.0307716, 0.0238732, 0.0147746, -0.0174569, -0.0162636, 0.00484894 },
};

inline constexpr double harmonicWeightsB[12][analogWeightColumns] = {
    { 0.0129591, -0.0445601, -0.0292442, 0.0419425, 0.027002, -0.0467033, 0.018164, 0.0237412, -0.0259526, -0.00225588, 0.014523, -0.0130606, -0.00412238 },
    { 0.00660463, -0.0416536, -0.0316718, 0.029537, 0.0264442, -0.037868, 0.0104345, 0.0210984, -0.0178279, -0.00533304, 0.0105284, -0.00518427, -0.00288225 },
    { 0.00994788, -0.0699093, -0.0495394, 0.0577706, 0.043155, -0.0696114, 0.021996, 0.0363383, -0.03515, -0.00538724, 0.0237188, -0.0115411, -0.00876888 },
    { -2.55898, 9.86928, 12.3993, 3.76611, -13.1729, 2.28084, 6.58125, -6.60764, -0.00107493, 4.45916, -3.40644, 0.0208016, 3.12987 },
    { -0.180697, 0.689685, 0.875436, 0.296411, -0.866086, 0.161408, 0.41874, -0.466609, 0.0313398, 0.309373, -0.267783, 0.0150196, 0.244773 },
    { 0.012278, 0.0188478, 0.0341635, 0.0414584, -0.000606855, -0.0428631, 0.00322564, 0.0227856, -0.0080551, -0.00960171, 0.0128613, 0.000378189, -0.00422356 },
    { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },
    { -0.0200686, 0.00288558, 0.00485718, 0.0062133, 0.00161934, -0.0124141, -0.0211001, -0.0124004, 0.01133, 0.0273125, 0.0177747, 5.99667e-05, -0.0155606 },
    { -0.000973981, 0.0128868, 0.0213234, 0.026767, 0.0140232, -0.00182389, 0.00751367, 0.00251453, -0.00639514, -0.00245498, 0.00272247, 0.0025934, 6.43386e-05 },
    { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },
    { 6.8145, -11.2932, -17.7693, -18.9162, 2.75475, 24.8988, -11.0088, -12.7049, 11.985, 6.43798, -8.66987, -7.63749, 2.63155 },
    { -0.00272962, -0.0017311, -0.00205667, -1.6414e-05, 0.00437892, -0.011784, -0.0439262, -0.0260124, 0.00789643, 0.0146919, 0.003712, -0.00278149, -0.00331035 },
};

inline constexpr double productWeights[12][analogWeightColumns] = {
    { 0.00746639, -0.000522394, -0.00103523, -0.00202918, -0.00387791, -0.0068591, -0.00964371, -0.0081427, -0.00253109, 0.00220292, 0.00489255, 0.00632708, 0.00723616 },
    { 0.00746639, -0.000522394, -0.00103523, -0.00202918, -0.00387791, -0.0068591, -0.00964371, -0.0081427, -0.00253109, 0.00220292, 0.00489255, 0.00632708, 0.00723616 },
    { 0.00718349, -0.000510367, -0.0010115, -0.00198303, -0.00379111, -0.00671091, -0.00945294, -0.00802179, -0.00256769, 0.00204593, 0.00467024, 0.00607082, 0.00695857 },
    { -0.391036, 0.00301413, 0.00601845, 0.0119351, 0.023487, 0.0455702, 0.0859348, 0.149456, 0.227471, 0.206685, -0.164823, -0.181708, 0.504641 },
    { -0.391036, 0.00301413, 0.00601845, 0.0119351, 0.023487, 0.0455702, 0.0859348, 0.149456, 0.227471, 0.206685, -0.164823, -0.181708, 0.504641 },
    { -0.122929, 0.000829895, 0.00165627, 0.00328245, 0.00645268, 0.0124952, 0.0234697, 0.0404717, 0.060179, 0.0491112, -0.0609888, -0.0449413, 0.156173 },
    { 0.00796329, -0.000568383, -0.00112651, -0.00220863, -0.00422288, -0.00747698, -0.0105378, -0.0089557, -0.002891, 0.0022433, 0.00516479, 0.00672427, 0.00771281 },
    { 0.00796329, -0.000568383, -0.00112651, -0.00220863, -0.00422288, -0.00747698, -0.0105378, -0.0089557, -0.002891, 0.0022433, 0.00516479, 0.00672427, 0.00771281 },
    { 0.00821861, -0.00063102, -0.00125124, -0.00245521, -0.00470218, -0.00835544, -0.0118743, -0.0103157, -0.00374144, 0.00189478, 0.00511918, 0.00684531, 0.00794056 },
    { -0.617824, 0.00515317, 0.0102915, 0.0204139, 0.0401884, 0.0780333, 0.147377, 0.257145, 0.394748, 0.371681, -0.247154, -0.331842, 0.825588 },
    { -0.617824, 0.00515317, 0.0102915, 0.0204139, 0.0401884, 0.0780333, 0.147377, 0.257145, 0.394748, 0.371681, -0.247154, -0.331842, 0.825588 },
    { 0.136645, -0.000280452, -0.000555905, -0.00109175, -0.00211342, -0.00397398, -0.00700836, -0.0103933, -0.00851748, 0.0204024, 0.0901454, -0.030995, -0.135755 },
};
// clang-format on

// The A and B weights of one branch side by side, so that one pair operation forms both terms.
struct AnalogWeightPairs
{
    double rows[12][analogWeightColumns][2];
};

constexpr AnalogWeightPairs analogPairRows(const double (&a)[12][analogWeightColumns],
                                           const double (&b)[12][analogWeightColumns], int bOffset, int rowCount)
{
    AnalogWeightPairs pairs {};
    for (int r = 0; r < rowCount; ++r)
        for (int k = 0; k < analogWeightColumns; ++k)
        {
            pairs.rows[r][k][0] = a[r][k];
            pairs.rows[r][k][1] = b[r + bOffset][k];
        }
    return pairs;
}

// Row j: (harmonicWeightsA[j], harmonicWeightsB[j]). Row k < 6: (productWeights[k],
// productWeights[6 + k]).
inline constexpr AnalogWeightPairs harmonicWeightPairs = analogPairRows(harmonicWeightsA, harmonicWeightsB, 0, 12);
inline constexpr AnalogWeightPairs productWeightPairs = analogPairRows(productWeights, productWeights, 6, 6);

// Twice the pole quality factors of the Butterworth cascades, one entry per section.
extern const double analogEighthOrderTwoQ[4];
extern const double analogFourthOrderTwoQ[2];

// Harmonic branches that the oversampled stages run: every row but 6 and 9.
constexpr int analogHarmonicBranchCount = 10;
constexpr int analogHarmonicBranches[analogHarmonicBranchCount] = { 0, 1, 2, 3, 4, 5, 7, 8, 10, 11 };
constexpr int analogProductBranchCount = 6;

// Sample rate a stage works from: not finite -> 96000 Hz, otherwise clamped to 8000..384000 Hz.
double analogStageRate(double sampleRate) noexcept;

// The stage input widened to double and clamped to -2..2.
inline double analogClampInput(float x) noexcept
{
    const double v = x;
    return v < -2.0 ? -2.0 : (v > 2.0 ? 2.0 : v);
}

// Level follower, once per working-rate sample: one-pole mean square, instant-attack peak with
// exponential release.
inline void analogFollow(AnalogStageCommon& c, double u) noexcept
{
    c.meanSquare = (1.0 - c.meanSquareCoefficient) * (u * u) + c.meanSquareCoefficient * c.meanSquare;
    const double magnitude = std::fabs(u);
    const double released = c.peakReleaseCoefficient * c.peak;
    c.peak = magnitude > released ? magnitude : released;
}

// max(peak^2, 2 * mean square, 1e-12): a sine reads the same through either term.
inline double analogLevelPower(const AnalogStageCommon& c) noexcept
{
    double power = c.peak * c.peak;
    const double fromMean = 2.0 * c.meanSquare;
    if (fromMean > power)
        power = fromMean;
    return power > 1e-12 ? power : 1e-12;
}



// Zone weights (w0, w1, w2) of a level in dB: linear between the nodes at -30, -18 and -6 dB,
// (1, 0, 0) at and below -30, (0, 0, 1) at and above -6. They always sum to 1.
inline void analogZoneWeights(double levelDb, double w[3]) noexcept
{
    if (levelDb <= -30.0)
    {
        w[0] = 1.0;
        w[1] = 0.0;
        w[2] = 0.0;
    }
    else if (levelDb < -18.0)
    {
        const double f = (levelDb + 30.0) / 12.0;
        w[0] = 1.0 - f;
        w[1] = f;
        w[2] = 0.0;
    }
    else if (levelDb < -6.0)
    {
        const double f = (levelDb + 18.0) / 12.0;
        w[0] = 0.0;
        w[1] = 1.0 - f;
        w[2] = f;
    }
    else
    {
        w[0] = 0.0;
        w[1] = 0.0;
        w[2] = 1.0;
    }
}

// Whether a power lies near or inside the -30..-6 dB span, where its zone weights need its level
// in dB; outside it the margins (1e-5 relative) dwarf the logarithm's rounding, so the weights
// are known: (1, 0, 0) below, (0, 0, 1) above.
inline bool analogPowerNeedsLevel(double power) noexcept
{
    return power >= 0.99999e-3 && power <= 0.25119; // 10^-0.6 = 0.2511886...
}

// Level in dB of a power: 10 log10(power) as ln(power) 10 / ln 10, through the lane logarithm.
constexpr double analogDbPerNeperOfPower = 4.342944819032518;

inline void analogKnownZones(double power, double w[3]) noexcept
{
    const bool low = power < 0.99999e-3;
    w[0] = low ? 1.0 : 0.0;
    w[1] = 0.0;
    w[2] = low ? 0.0 : 1.0;
}

// Follower level in dB; silence reads -120 dB.
inline double analogLevelDb(const AnalogStageCommon& c) noexcept
{
    return laneLog(analogLevelPower(c)) * analogDbPerNeperOfPower;
}

// analogZoneWeights(10 log10(power)).
inline void analogPowerZones(double power, double w[3]) noexcept
{
    if (analogPowerNeedsLevel(power))
        analogZoneWeights(laneLog(power) * analogDbPerNeperOfPower, w);
    else
        analogKnownZones(power, w);
}

// analogPowerZones of two powers, their logarithms side by side: the same weights as one by one.
inline void analogPowerZonePair(double power0, double power1, double w0[3], double w1[3]) noexcept
{
    const bool level0 = analogPowerNeedsLevel(power0);
    const bool level1 = analogPowerNeedsLevel(power1);
    if (! level0 && ! level1)
    {
        analogKnownZones(power0, w0);
        analogKnownZones(power1, w1);
        return;
    }
    const DoubleLanes levels =
        lanesLog(doubleLanes(level0 ? power0 : 1.0, level1 ? power1 : 1.0)) * doubleLanes(analogDbPerNeperOfPower);
    if (level0)
        analogZoneWeights(doubleLow(levels), w0);
    else
        analogKnownZones(power0, w0);
    if (level1)
        analogZoneWeights(doubleHigh(levels), w1);
    else
        analogKnownZones(power1, w1);
}

inline void analogLevelZones(const AnalogStageCommon& c, double w[3]) noexcept
{
    analogPowerZones(analogLevelPower(c), w);
}

// Output bound: 30 % of the larger of the RMS level and peak / sqrt(2), never below 0.005.
inline double analogOutputLimit(double meanSquare, double peak) noexcept
{
    const double rms = std::sqrt(meanSquare);
    const double peakRms = 0.7071067811865475 * peak;
    const double limit = 0.3 * (rms > peakRms ? rms : peakRms);
    return limit > 0.005 ? limit : 0.005;
}

inline double analogOutputLimit(const AnalogStageCommon& c) noexcept
{
    return analogOutputLimit(c.meanSquare, c.peak);
}

inline float analogClampToLimit(double v, double limit) noexcept
{
    return static_cast<float>(v < -limit ? -limit : (v > limit ? limit : v));
}

// Filter states below 1e-30 in magnitude are stored as 0 (no denormals in long decays).
inline double analogFlush(double v) noexcept
{
    return std::fabs(v) < 1e-30 ? 0.0 : v;
}

// Bank poles and gains at the stage's sample rate fs (never the oversampled rate): band b is a
// bilinear one-pole low-pass at min(bankCentres[b], 0.45 fs).
void analogBankCoefficients(double sampleRate, double poles[analogBandCount], double gains[analogBandCount]) noexcept;

// Writes count consecutive Butterworth sections sharing the corner min(0.49 r, frequency) at the
// working rate r, one per entry of twoQ; nothing when count <= 0.
void analogButterworthSections(AnalogBiquadSection* first, double workingRate, double frequency, const double* twoQ,
                               int count, bool highPass) noexcept;

// The level follower's and the slow means' coefficients at the working rate r: 200 ms mean
// square, 50 ms peak release, 10 Hz slow means.
inline void analogFollowerCoefficients(AnalogStageCommon& c, double r) noexcept
{
    c.meanSquareCoefficient = std::exp(-1.0 / (0.2 * r));
    c.peakReleaseCoefficient = std::exp(-1.0 / (0.05 * r));
    c.slowCoefficient = std::exp(-2.0 * analogPi * 10.0 / r);
}

// Clears the running values and positions of a stage record's common part and the signal memory
// of its sections; the coefficients stay.
template <int SectionCount>
inline void analogStageClear(AnalogStageCommon& c, AnalogBiquadSection (&sections)[SectionCount]) noexcept
{
    c.meanSquare = 0.0;
    c.peak = 0.0;
    c.slowSquare = 0.0;
    c.slowQuartic = 0.0;
    c.productPower = 0.0;
    c.productMean = 0.0;
    c.filteredPower = 0.0;
    c.inputPosition = 0;
    c.ringPosition = 0;
    for (AnalogBiquadSection& section : sections)
    {
        section.z1 = 0.0;
        section.z2 = 0.0;
    }
}

// Runs x through the sections [first, end) in order (transposed direct form II, the states stored
// through flush) and returns the last output (x for an empty run). Value is a double or a group of
// lanes, each lane with the operations of one double.
template <class Section, class Value, class Flush>
TAVRIN_ANALOG_INLINE Value analogRunSections(Section* first, const Section* end, Value x, Flush flush) noexcept
{
    for (Section* s = first; s != end; ++s)
    {
        const Value y = s->b0 * x + s->z1;
        const Value z1 = s->b1 * x - s->a1 * y + s->z2;
        const Value z2 = s->b2 * x - s->a2 * y;
        s->z1 = flush(z1);
        s->z2 = flush(z2);
        x = y;
    }
    return x;
}

struct AnalogFlushDouble
{
    TAVRIN_ANALOG_INLINE double operator()(double v) const noexcept { return analogFlush(v); }
};

inline double analogBiquadCascade(AnalogBiquadSection* first, const AnalogBiquadSection* end, double x) noexcept
{
    return analogRunSections(first, end, x, AnalogFlushDouble {});
}

// Two doubles handled as one value: SSE2 lanes where the target has them, two scalars otherwise.
// Every operation acts lane by lane with the IEEE result of its scalar form, so a pair
// computation gives bit for bit the two scalar computations.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
struct AnalogPair
{
    __m128d v;
};

inline AnalogPair analogPair(double low, double high) noexcept { return { _mm_set_pd(high, low) }; }
inline AnalogPair analogPairBroadcast(double x) noexcept { return { _mm_set1_pd(x) }; }
inline AnalogPair analogPairLoad(const double* p) noexcept { return { _mm_loadu_pd(p) }; }
inline void analogPairStore(double* p, AnalogPair a) noexcept { _mm_storeu_pd(p, a.v); }
inline AnalogPair operator+(AnalogPair a, AnalogPair b) noexcept { return { _mm_add_pd(a.v, b.v) }; }
inline AnalogPair operator*(AnalogPair a, AnalogPair b) noexcept { return { _mm_mul_pd(a.v, b.v) }; }
inline AnalogPair analogPairLowBoth(AnalogPair a) noexcept { return { _mm_unpacklo_pd(a.v, a.v) }; }
inline AnalogPair analogPairHighBoth(AnalogPair a) noexcept { return { _mm_unpackhi_pd(a.v, a.v) }; }
inline double analogPairLow(AnalogPair a) noexcept { return _mm_cvtsd_f64(a.v); }
inline double analogPairHigh(AnalogPair a) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline AnalogPair analogPairFlush(AnalogPair a) noexcept
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), a.v);
    return { _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(1e-30)), a.v) };
}
inline AnalogPair operator-(AnalogPair a, AnalogPair b) noexcept { return { _mm_sub_pd(a.v, b.v) }; }
// Per lane a > b ? a : b (b when either is NaN), as MAXPD.
inline AnalogPair analogPairMax(AnalogPair a, AnalogPair b) noexcept { return { _mm_max_pd(a.v, b.v) }; }
inline AnalogPair analogPairAbs(AnalogPair a) noexcept { return { _mm_andnot_pd(_mm_set1_pd(-0.0), a.v) }; }
// (a.low, b.low) and (a.high, b.high).
inline AnalogPair analogPairLows(AnalogPair a, AnalogPair b) noexcept { return { _mm_unpacklo_pd(a.v, b.v) }; }
inline AnalogPair analogPairHighs(AnalogPair a, AnalogPair b) noexcept { return { _mm_unpackhi_pd(a.v, b.v) }; }
// (p[0], q[0]).
inline AnalogPair analogPairGather(const double* p, const double* q) noexcept
{
    return { _mm_loadh_pd(_mm_load_sd(p), q) };
}
inline void analogPairScatter(double* p, double* q, AnalogPair a) noexcept
{
    _mm_storel_pd(p, a.v);
    _mm_storeh_pd(q, a.v);
}
// Whether both lanes hold a zero of either sign.
inline bool analogPairZero(AnalogPair a) noexcept
{
    return _mm_movemask_pd(_mm_cmpeq_pd(a.v, _mm_setzero_pd())) == 3;
}
#else
struct AnalogPair
{
    double low;
    double high;
};

inline AnalogPair analogPair(double low, double high) noexcept { return { low, high }; }
inline AnalogPair analogPairBroadcast(double x) noexcept { return { x, x }; }
inline AnalogPair analogPairLoad(const double* p) noexcept { return { p[0], p[1] }; }
inline void analogPairStore(double* p, AnalogPair a) noexcept
{
    p[0] = a.low;
    p[1] = a.high;
}
inline AnalogPair operator+(AnalogPair a, AnalogPair b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline AnalogPair operator*(AnalogPair a, AnalogPair b) noexcept { return { a.low * b.low, a.high * b.high }; }
inline AnalogPair analogPairLowBoth(AnalogPair a) noexcept { return { a.low, a.low }; }
inline AnalogPair analogPairHighBoth(AnalogPair a) noexcept { return { a.high, a.high }; }
inline double analogPairLow(AnalogPair a) noexcept { return a.low; }
inline double analogPairHigh(AnalogPair a) noexcept { return a.high; }
inline AnalogPair analogPairFlush(AnalogPair a) noexcept { return { analogFlush(a.low), analogFlush(a.high) }; }
inline AnalogPair operator-(AnalogPair a, AnalogPair b) noexcept { return { a.low - b.low, a.high - b.high }; }
inline AnalogPair analogPairMax(AnalogPair a, AnalogPair b) noexcept
{
    return { a.low > b.low ? a.low : b.low, a.high > b.high ? a.high : b.high };
}
inline AnalogPair analogPairAbs(AnalogPair a) noexcept { return { std::fabs(a.low), std::fabs(a.high) }; }
inline AnalogPair analogPairLows(AnalogPair a, AnalogPair b) noexcept { return { a.low, b.low }; }
inline AnalogPair analogPairHighs(AnalogPair a, AnalogPair b) noexcept { return { a.high, b.high }; }
inline AnalogPair analogPairGather(const double* p, const double* q) noexcept { return { *p, *q }; }
inline void analogPairScatter(double* p, double* q, AnalogPair a) noexcept
{
    *p = a.low;
    *q = a.high;
}
inline bool analogPairZero(AnalogPair a) noexcept { return a.low == 0.0 && a.high == 0.0; }
#endif

// Whether the band outputs of one branch of two channels are all +0 (every bit clear).
inline bool analogBandsCleared(const double* bands0, const double* bands1) noexcept
{
    uint64_t bits = 0;
    for (int b = 0; b < analogBandCount; ++b)
    {
        uint64_t v0;
        uint64_t v1;
        std::memcpy(&v0, bands0 + b, sizeof(v0));
        std::memcpy(&v1, bands1 + b, sizeof(v1));
        bits |= v0 | v1;
    }
    return bits == 0;
}

// Whether a bank step of one branch of two channels may be left out: its current and previous
// values are zeros (of either sign) and every band output is +0. The step would store +0 into
// every band again (a zero sum of zeros flushes to +0) and add only zero terms to the sums. The
// sums start at +0 and, in round-to-nearest, a sum is -0 only when both of its terms are, so a
// sum is never -0, and adding a zero to any other value leaves it bit for bit as it is.
inline bool analogBranchAtRest(const double* bands0, const double* bands1, AnalogPair previous,
                               AnalogPair current) noexcept
{
    return analogPairZero(current) && analogPairZero(previous) && analogBandsCleared(bands0, bands1);
}

// One bank step of one branch with current value x and previous value p. Every band advances,
// s_b = gain_b (x + p) + pole_b s_b (stored flushed, used unflushed); then the weighted terms,
// the direct term first, then bands 0 to 11, are added one by one to the pair of unscaled sums
// (A term, B term) and, multiplied by scale, to the pair of scaled sums. The twelve bands run as
// six pairs. Which pairs are formed is chosen at compile time; lanes never mix, so leaving a
// pair (or a lane) out changes nothing in the others.
template <bool Unscaled, bool Scaled>
TAVRIN_ANALOG_INLINE void analogBankStep(double* bandOutputs, double previous, double current, const double* gains,
                           const double* poles, const double (*weights)[2], double scale, AnalogPair& unscaled,
                           AnalogPair& scaled) noexcept
{
    const AnalogPair scales = analogPairBroadcast(scale);
    const auto add = [&](AnalogPair terms) noexcept {
        if constexpr (Unscaled)
            unscaled = unscaled + terms;
        if constexpr (Scaled)
            scaled = scaled + scales * terms;
    };
    add(analogPairLoad(weights[0]) * analogPairBroadcast(current));
    const AnalogPair input = analogPairBroadcast(current + previous);
    for (int b = 0; b < analogBandCount; b += 2)
    {
        const AnalogPair s =
            analogPairLoad(gains + b) * input + analogPairLoad(poles + b) * analogPairLoad(bandOutputs + b);
        analogPairStore(bandOutputs + b, analogPairFlush(s));
        add(analogPairLoad(weights[1 + b]) * analogPairLowBoth(s));
        add(analogPairLoad(weights[2 + b]) * analogPairHighBoth(s));
    }
}

// The bank routines on four double sums out[0..3] (A unscaled, B unscaled, A scaled, B scaled);
// weights holds the (A, B) pair of each of the 13 columns.
template <bool Unscaled, bool Scaled>
inline void analogBankStepSums(double* bandOutputs, double previous, double current, const double* gains,
                               const double* poles, const double (*weights)[2], double scale, double out[4]) noexcept
{
    AnalogPair unscaled = analogPairLoad(out);
    AnalogPair scaled = analogPairLoad(out + 2);
    analogBankStep<Unscaled, Scaled>(bandOutputs, previous, current, gains, poles, weights, scale, unscaled, scaled);
    analogPairStore(out, unscaled);
    analogPairStore(out + 2, scaled);
}

// Adds to all four sums.
inline void analogBankAccumulate(double* bandOutputs, double previous, double current, const double* gains,
                                 const double* poles, const double (*weights)[2], double scale, double out[4]) noexcept
{
    analogBankStepSums<true, true>(bandOutputs, previous, current, gains, poles, weights, scale, out);
}

// Adds to out[0] and out[1] only; scale is not read.
inline void analogBankAccumulatePair(double* bandOutputs, double previous, double current, const double* gains,
                                     const double* poles, const double (*weights)[2], double out[4]) noexcept
{
    analogBankStepSums<true, false>(bandOutputs, previous, current, gains, poles, weights, 0.0, out);
}

// Adds to out[2] and out[3] only.
inline void analogBankAccumulateScaled(double* bandOutputs, double previous, double current, const double* gains,
                                       const double* poles, const double (*weights)[2], double scale,
                                       double out[4]) noexcept
{
    analogBankStepSums<false, true>(bandOutputs, previous, current, gains, poles, weights, scale, out);
}

// The mode variants of the oversampled stages: the same state updates as the full process;
// Mode2 writes out[2] and sets the others to 0, Mode4 writes out[2] and out[3] and sets out[0]
// and out[1] to 0. What they write equals what the full process writes.
void analogStandardProcessMode2(AnalogStandardState* s, float out[4], float x) noexcept;
void analogStandardProcessMode4(AnalogStandardState* s, float out[4], float x) noexcept;
void analogHighProcessMode2(AnalogHighState* s, float out[4], float x) noexcept;
void analogHighProcessMode4(AnalogHighState* s, float out[4], float x) noexcept;

// Two channels' stages over n samples at once: out0[i] and out1[i] are what
// analog...ProcessMode(s0, out0[i], x0[i], mode) and (s1, out1[i], x1[i], mode) write, and both
// records advance as through those calls. s0 and s1 must be different records.
void analogDerivativesProcessChannels(AnalogDerivativesState* s0, AnalogDerivativesState* s1, const float* x0,
                                      const float* x1, int n, int mode, float (*out0)[4], float (*out1)[4]) noexcept;
void analogStandardProcessChannels(AnalogStandardState* s0, AnalogStandardState* s1, const float* x0,
                                   const float* x1, int n, int mode, float (*out0)[4], float (*out1)[4]) noexcept;
void analogHighProcessChannels(AnalogHighState* s0, AnalogHighState* s1, const float* x0, const float* x1, int n,
                               int mode, float (*out0)[4], float (*out1)[4]) noexcept;

} // namespace tavrin::dsp
