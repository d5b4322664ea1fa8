// The two-lane double logarithm, and the detector paths that use them.
#include "analog_detect_internal.h"
#include "analog_oversampled_stage.h"
#include "analog_stage_internal.h"
#include "double_lanes.h"
#include "plain_double_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tavrin::dsp;

namespace
{

// Distance in units in the last place between a double and a long-double reference, at the
// double's spacing there.
double ulpError(double value, long double exact)
{
    // The spacing is taken just above the rounded reference; near 1.0 it is 2^-52, so a result off
    // by 2^-52 scores 1. A reference of 0 has no useful spacing, so callers skip it.
    const double nearest = static_cast<double>(exact);
    const double spacing = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    return static_cast<double>(std::fabs(static_cast<long double>(value) - exact) / spacing);
}

// Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
uint64_t bitsOf(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

#if TAVRIN_ANALOG_WIDE
namespace os = tavrin::dsp::oversampled;

// The four-lane forms as the AVX2 stage loops build them.
__attribute__((target("avx2"), noinline)) void logOfFour(const double* x, double* out)
{
    // The target attribute allows AVX2 here whatever the rest of the build uses, so callers must
    // check the processor first. memcpy then stores the result without requiring the output to be
    // aligned for a vector.
    const os::Quad q = os::quadLog(os::Quad { x[0], x[1], x[2], x[3] });
    std::memcpy(out, &q, sizeof(q));
}

__attribute__((target("avx2"), noinline)) void zonesOfTwoPhases(const double (*powers)[2], double (*zones)[2][3])
{
    os::powerZoneQuad(powers, zones);
}
#endif

// x with the top 20 bits of its mantissa replaced.
double withMantissaHigh(double x, uint64_t high)
{
    // The 20 bits sit at positions 32 to 51; sign, exponent and the low 32 bits stay. high must
    // fit in 20 bits, or it would spill into the exponent. With high = 0, 1.5 becomes 1.0.
    uint64_t b = bitsOf(x);
    b = (b & ~(0xfffffull << 32)) | (high << 32);
    std::memcpy(&x, &b, sizeof(x));
    return x;
}

} // namespace

TEST(DoubleLanes, LogarithmStaysWithinOneUnitInTheLastPlaceForNormalAndSubnormalInputs)
{
    std::mt19937_64 random(12);
    // Exponents are drawn evenly from the smallest subnormal, 2^-1074, up to the top of the range.
    // The other draw stays near 1, where the logarithm is close to 0 and its units are tiny.
    std::uniform_real_distribution<double> exponent(-1074.0, 1023.0);
    std::uniform_real_distribution<double> nearOne(0.5, 2.0);
    double worst = 0.0;
    for (int i = 0; i < 400000; ++i)
    {
        const double x = i % 2 == 0 ? std::exp2(exponent(random)) : nearOne(random);
        if (! (x > 0.0) || ! std::isfinite(x))
            continue;
        const long double exact = std::log(static_cast<long double>(x));
        // Only x = 1 gives 0, where an error in units means nothing; that value is checked exactly
        // after the loop.
        if (exact == 0.0L)
            continue;
        worst = std::max(worst, ulpError(laneLog(x), exact));
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(laneLog(1.0), 0.0);
    EXPECT_LE(ulpError(laneLog(std::exp2(-1060.0)), -1060.0L * 0.693147180559945309417232121458L), 1.0);
}

TEST(DoubleLanes, EachLaneGivesTheBitsOfItsValueAloneOnTheVectorAndThePlainPath)
{
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> wide(-700.0, 700.0);
    for (int i = 0; i < 100000; ++i)
    {
        // Every third p lies near 1, between e^-0.35 and e^0.35, and the others reach e^350 either
        // way. q spans 2^-1050 to 2^1050, so subnormals occur and overflows are skipped below. The
        // two lanes thus often need different handling.
        const double a = wide(random) / (i % 3 == 0 ? 1000.0 : 1.0);
        const double b = wide(random);
        const double p = std::exp(a / 2.0);
        const double q = std::exp2(b * 1.5);
        if (! (p > 0.0 && q > 0.0 && std::isfinite(p) && std::isfinite(q)))
            continue;
        const DoubleLanes l = lanesLog(doubleLanes(p, q));
        ASSERT_EQ(bitsOf(doubleLow(l)), bitsOf(laneLog(p)));
        ASSERT_EQ(bitsOf(doubleHigh(l)), bitsOf(laneLog(q)));
        // Ties the vector build to the plain one; the two lines above only compare the vector path
        // with itself.
        ASSERT_EQ(bitsOf(laneLog(q)), bitsOf(tavrin::test::plainLaneLog(q)));
    }
}

TEST(AnalogStageZones, ZoneWeightsOfAPairAreThoseOfEachPowerAlone)
{
    // Around and inside the -30..-6 dB span, both edges, and one power on either side.
    const std::vector<double> powers = { 1e-12, 0.99998e-3, 0.99999e-3, 1e-3, 1.00001e-3, 0.0031622776601683794,
                                         0.0158, 0.0630957344480193, 0.1, 0.2511, 0.25119, 0.2512, 1.0, 4.0 };
    // Each power meets every other in both positions, so a value inside the span is also paired
    // with one outside it.
    for (double p : powers)
        for (double q : powers)
        {
            double pair0[3], pair1[3], alone0[3], alone1[3];
            analogPowerZonePair(p, q, pair0, pair1);
            analogPowerZones(p, alone0);
            analogPowerZones(q, alone1);
            for (int z = 0; z < 3; ++z)
            {
                ASSERT_EQ(bitsOf(pair0[z]), bitsOf(alone0[z])) << p << ", " << q;
                ASSERT_EQ(bitsOf(pair1[z]), bitsOf(alone1[z])) << p << ", " << q;
            }
            // The sum must be exactly 1.0, not merely close, in this order of addition.
            EXPECT_EQ(alone0[0] + alone0[1] + alone0[2], 1.0) << p;
        }
    double w[3];
    analogPowerZones(0.0630957344480193, w); // -12 dB: half way between the -18 and -6 dB nodes
    EXPECT_NEAR(w[1], 0.5, 1e-12);
    EXPECT_NEAR(w[2], 0.5, 1e-12);
}

TEST(AnalogBandDetector, KeepingTheLogarithmTermsWhileTheEnvelopesHoldChangesNoOutputBit)
{
    // A held detector against one that forms the terms anew every sample, on a tone with bursts
    // and gaps, so the envelopes rise, hold, release and fall silent.
    for (double rate : { 44100.0, 96000.0 })
    {
        AnalogBandDetector held {};
        analogBandDefaults(&held);
        analogBandPrepare(&held, rate);
        // A copy taken after preparation, so both detectors start from identical state and any
        // later difference comes from keeping the terms.
        AnalogBandDetector fresh = held;
        uint32_t noise = 1234567u;
        int kept = 0;
        for (int i = 0; i < 40000; ++i)
        {
            const double t = i / rate;
            // Every third stretch of 4000 samples is silent, the first being 8000 to 11999;
            // elsewhere a 3 Hz swell shapes the tone.
            const double burst = (i / 4000) % 3 == 2 ? 0.0 : 0.6 * (0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * 3.0 * t));
            const float x = static_cast<float>(burst * std::sin(2.0 * 3.141592653589793 * 220.0 * t)
                                               + (burst > 0.0 ? 0.01 * (xorshiftDraw(noise) - 0.5) : 0.0));
            // Clearing the flag before each call makes this detector form its terms again.
            fresh.termsKept = 0;
            const double low = held.lowEnvelope;
            const double full = held.fullEnvelope;
            const float a = analogBandDetect(&held, x);
            // Counts the samples on which neither envelope moved, the case in which the terms can
            // be kept. The check after the loop makes sure that this happened often enough to
            // matter.
            kept += held.lowEnvelope == low && held.fullEnvelope == full;
            const float b = analogBandDetect(&fresh, x);
            ASSERT_EQ(a, b) << rate << " Hz, sample " << i;
            ASSERT_EQ(bitsOf(held.resultDb), bitsOf(fresh.resultDb));
            ASSERT_EQ(bitsOf(held.sumTerm), bitsOf(fresh.sumTerm));
            ASSERT_EQ(bitsOf(held.levelTerm), bitsOf(fresh.levelTerm));
            ASSERT_EQ(bitsOf(held.brightTerm), bitsOf(fresh.brightTerm));
        }
        EXPECT_GT(kept, 1000) << "the envelopes held still for a while";
    }
}

TEST(DoubleLanes, FourLaneLogarithmOfTheWideStagesGivesEachLanesBitsAlone)
{
#if TAVRIN_ANALOG_WIDE
    // The build contains the AVX2 code, but the processor running the test may lack it.
    if (! __builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> exponent(-1074.0, 1023.0);
    std::uniform_real_distribution<double> nearOne(0.5, 2.0);
    // Mantissas at the edges of the near-sqrt(2) form and of the reduction's half step.
    const uint64_t edges[] = { 0x6147a - 1, 0x6147a, 0x6b851, 0x6b851 + 1, 0x6a09c - 1, 0x6a09c, 0x6a09c + 1, 0, 0xfffff };
    for (int i = 0; i < 200000; ++i)
    {
        double x[4];
        for (int k = 0; k < 4; ++k)
        {
            double v = (i + k) % 3 == 0 ? nearOne(random) : std::exp2(exponent(random));
            // Picks at most one lane of a quad: lane 0 when i % 5 is 0, lane 1 when it is 4, and
            // none when it is 1. At i = 5 lane 0 receives edges[1].
            if ((i + k) % 5 == 0)
                v = withMantissaHigh(v, edges[(i / 5 + k) % (sizeof(edges) / sizeof(edges[0]))]);
            // All four lanes need a valid value, so a zero or an overflow is replaced by 1 instead
            // of skipping the quad.
            x[k] = v > 0.0 && std::isfinite(v) ? v : 1.0;
        }
        // The first quad puts the smallest subnormal, the smallest normal and the largest finite
        // value side by side, with 1 in the last lane.
        if (i == 0)
        {
            x[0] = std::numeric_limits<double>::denorm_min();
            x[1] = std::numeric_limits<double>::min();
            x[2] = std::numeric_limits<double>::max();
            x[3] = 1.0;
        }
        double out[4];
        logOfFour(x, out);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(bitsOf(out[k]), bitsOf(laneLog(x[k]))) << x[k];
    }
#else
    GTEST_SKIP() << "no four-lane build";
#endif
}

TEST(AnalogStageZones, ZoneWeightsOfTwoPhasesAtOnceAreThoseOfEachPowerAlone)
{
#if TAVRIN_ANALOG_WIDE
    if (! __builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    // Around and inside the -30..-6 dB span: every lane alone in the span, and none.
    const std::vector<double> powers = { 1e-12, 0.99998e-3, 0.99999e-3, 1.00001e-3, 0.0158, 0.2511, 0.25119, 0.2512, 4.0 };
    // Nine powers in four positions give 6561 combinations, so every mixture of lanes inside and
    // outside the span occurs.
    for (double a : powers)
        for (double b : powers)
            for (double c : powers)
                for (double d : powers)
                {
                    const double phases[2][2] = { { a, b }, { c, d } };
                    double zones[2][2][3];
                    zonesOfTwoPhases(phases, zones);
                    for (int k = 0; k < 4; ++k)
                    {
                        double alone[3];
                        // k / 2 selects the phase and k % 2 the power within it, so k = 3 is the
                        // value d.
                        analogPowerZones(phases[k / 2][k % 2], alone);
                        for (int z = 0; z < 3; ++z)
                            ASSERT_EQ(bitsOf(zones[k / 2][k % 2][z]), bitsOf(alone[z]))
                                << a << ", " << b << ", " << c << ", " << d;
                    }
                }
#else
    GTEST_SKIP() << "no four-lane build";
#endif
}
