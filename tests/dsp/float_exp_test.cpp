// The float exponential: the float of the C library's exp, bit for bit, for every argument.

#include "analog_detect_internal.h"
#include "dynamics_internal.h"
#include "float_exp.h"

#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#endif

namespace
{

using tavrin::dsp::floatexp::expToFloat;
using tavrin::dsp::floatexp::expToFloat2;

std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float libraryFloat(double x)
{
    return static_cast<float>(std::exp(x));
}

// Runs every argument through both lanes (paired with its neighbour, then alone) and counts the
// results whose bits differ from the library's float (NaN compares as NaN).
std::size_t countDifferences(const std::vector<double>& xs)
{
    std::size_t differ = 0;
    const auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); };
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
    {
        float a, b;
        expToFloat2(xs[i], xs[i + 1], a, b);
        differ += same(a, libraryFloat(xs[i])) ? 0 : 1;
        differ += same(b, libraryFloat(xs[i + 1])) ? 0 : 1;
    }
    for (const double x : xs)
        differ += same(expToFloat(x), libraryFloat(x)) ? 0 : 1;
    return differ;
}

// Arguments whose exponentials lie within a few double units of a midpoint between two floats:
// the log of each midpoint and its neighbouring doubles, over normal and subnormal results.
std::vector<double> midpointArguments(std::uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> bits(1, 0x7f7ffffeu);
    std::vector<double> xs;
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t u = bits(rng);
        float f, g;
        std::memcpy(&f, &u, sizeof f);
        const std::uint32_t v = u + 1;
        std::memcpy(&g, &v, sizeof g);
        const double midpoint = (static_cast<double>(f) + static_cast<double>(g)) / 2.0;
        double x = std::log(midpoint);
        for (int step = 0; step < 3; ++step)
            x = std::nextafter(x, -1e300);
        for (int step = 0; step < 6; ++step, x = std::nextafter(x, 1e300))
            xs.push_back(x);
    }
    return xs;
}

struct FlushToZero
{
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    unsigned int saved = _mm_getcsr();
    FlushToZero() { _mm_setcsr(saved | 0x8040u); }
    ~FlushToZero() { _mm_setcsr(saved); }
#endif
};

TEST(FloatExp, GivesTheLibraryFloatOverTheWholeFloatRangeAndBeyond)
{
    // Uniform over [-120, 110] (underflow to zero, subnormal floats, overflow to infinity), the
    // decibel arguments the gain computers pass, and tiny arguments around zero.
    std::mt19937_64 rng(20);
    std::uniform_real_distribution<double> wide(-120.0, 110.0);
    std::uniform_real_distribution<double> decibels(-200.0, 60.0);
    std::uniform_real_distribution<double> tinyExponent(-1100.0, -1.0);
    std::vector<double> xs;
    xs.reserve(24'000'000);
    for (int i = 0; i < 16'000'000; ++i)
        xs.push_back(wide(rng));
    for (int i = 0; i < 6'000'000; ++i)
        xs.push_back(decibels(rng) * 0.11512925464970229);
    for (int i = 0; i < 2'000'000; ++i)
        xs.push_back((i % 2 == 0 ? 1.0 : -1.0) * std::exp2(tinyExponent(rng)));
    EXPECT_EQ(countDifferences(xs), 0u);
    {
        FlushToZero ftz;
        EXPECT_EQ(countDifferences(xs), 0u) << "with denormals flushed to zero";
    }
}

TEST(FloatExp, GivesTheLibraryFloatAtEdgesAndLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs { 0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(), DBL_MIN, -DBL_MIN,
                             std::numeric_limits<double>::denorm_min(), DBL_MAX, -DBL_MAX, 709.78, 709.79,
                             -745.1, -745.2, 1e-300, -1e-300 };
    // Around the ends of the fast path, the largest float, the smallest normal float, and half
    // the smallest subnormal (below which the result rounds to zero).
    for (const double edge : { -110.0, 100.0, std::log(static_cast<double>(FLT_MAX)),
                               std::log(static_cast<double>(FLT_MIN)), std::log(0x1p-150), std::log(0x1p-149),
                               std::log(static_cast<double>(FLT_MAX) * (1.0 + 0x1p-25)) })
    {
        double x = edge;
        for (int step = 0; step < 40; ++step)
            x = std::nextafter(x, -inf);
        for (int step = 0; step < 80; ++step, x = std::nextafter(x, inf))
            xs.push_back(x);
        for (double d = -1e-6; d <= 1e-6; d += 1e-8)
            xs.push_back(edge + d);
    }
    EXPECT_EQ(countDifferences(xs), 0u);
}

TEST(FloatExp, TakesTheLibraryPathForResultsAtMidpointsAndStillAgrees)
{
    const std::vector<double> xs = midpointArguments(7, 500'000);
    // Many of these must leave the fast path: the exponential sits closer to a midpoint than
    // the test's width.
    std::size_t unsettled = 0;
    for (const double x : xs)
    {
        const double y = tavrin::dsp::floatexp::expNearbyOne(x);
        unsettled += static_cast<float>(y * tavrin::dsp::floatexp::lowerFactor)
                             != static_cast<float>(y * tavrin::dsp::floatexp::upperFactor)
                         ? 1
                         : 0;
    }
    EXPECT_GT(unsettled, xs.size() / 4);
    EXPECT_EQ(countDifferences(xs), 0u);
    FlushToZero ftz;
    EXPECT_EQ(countDifferences(xs), 0u) << "with denormals flushed to zero";
}

TEST(FloatExp, StaysWithinItsErrorBoundOfTheExactExponential)
{
    // The rounding test allows 2^-46; the evaluation promises below 2^-50 (long double serves as
    // the exact value: its own error is near 2^-64).
    std::mt19937_64 rng(44);
    std::uniform_real_distribution<double> wide(-110.0, 100.0);
    long double worstLanes = 0.0L, worstScalar = 0.0L;
    for (int i = 0; i < 2'000'000; ++i)
    {
        const double x = wide(rng);
        const long double exact = std::exp(static_cast<long double>(x));
        const auto error = [exact](double y) { return std::fabs(static_cast<long double>(y) - exact) / exact; };
        worstLanes = std::max(worstLanes, error(tavrin::dsp::floatexp::expNearbyOne(x)));
        worstScalar = std::max(worstScalar, error(tavrin::dsp::floatexp::expNearbyScalar(x)));
    }
    if (std::numeric_limits<long double>::digits > 60)
    {
        EXPECT_LT(worstLanes, 0x1p-50L) << static_cast<double>(worstLanes);
        EXPECT_LT(worstScalar, 0x1p-50L) << static_cast<double>(worstScalar);
    }
}

} // namespace

namespace
{

TEST(FloatExp, GainsFromDecibelsMatchTheOneAtATimeFormOverRunsOfEveryLength)
{
    // Runs of odd and even lengths through the pair form, against decibelsToGainOrZero on each
    // value: the -100 dB floor (and just above it), zero of either sign, NaN, and seeded levels.
    std::mt19937 rng(100);
    std::uniform_real_distribution<float> level(-140.0f, 30.0f);
    std::vector<float> in { -100.0f, std::nextafter(-100.0f, 0.0f), 0.0f, -0.0f,
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() };
    while (in.size() < 4099)
        in.push_back(level(rng));
    std::vector<float> out(in.size());
    for (const int count : { 0, 1, 2, 3, 6, 7, 4099 })
    {
        std::fill(out.begin(), out.end(), -1.0f);
        tavrin::dsp::gainsFromDb(in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
        {
            const float expected = tavrin::dsp::decibelsToGainOrZero(in[static_cast<std::size_t>(i)]);
            const float got = out[static_cast<std::size_t>(i)];
            ASSERT_TRUE(bitsOf(got) == bitsOf(expected) || (std::isnan(got) && std::isnan(expected)))
                << "count " << count << ", index " << i << ": " << in[static_cast<std::size_t>(i)] << " dB";
        }
        if (count < static_cast<int>(out.size()))
            EXPECT_EQ(out[static_cast<std::size_t>(count)], -1.0f) << "wrote past the run of " << count;
    }
}

TEST(FloatExp, DetectorGainsInPairsAreTheLibraryFloatsOfTheirDecibels)
{
    // Decibels whose gains sit at float midpoints (so that the library path is taken), seeded
    // detector levels, and the limits, through both pair forms of the detectors' dB gain, each
    // lane against static_cast<float>(dbToGain(db)).
    using tavrin::dsp::dbToGain;
    using tavrin::dsp::dbToGainFloats;
    std::vector<double> dbs;
    for (const double x : midpointArguments(21, 100'000))
    {
        double db = x / 0.11512925464970229;
        for (int step = 0; step < 2; ++step)
            db = std::nextafter(db, -1e300);
        for (int step = 0; step < 4; ++step, db = std::nextafter(db, 1e300))
            dbs.push_back(db);
    }
    const std::size_t nearMidpoints = dbs.size();
    std::mt19937_64 rng(22);
    std::uniform_real_distribution<double> level(-80.0, 70.0);
    for (int i = 0; i < 200'000; ++i)
        dbs.push_back(level(rng));
    const double inf = std::numeric_limits<double>::infinity();
    for (const double edge : { 0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e6, -1e6,
                               -110.0 / 0.11512925464970229, 100.0 / 0.11512925464970229 })
        dbs.push_back(edge);
    if (dbs.size() % 2 != 0)
        dbs.push_back(-3.0);

    std::size_t unsettled = 0;
    for (std::size_t i = 0; i < nearMidpoints; ++i)
    {
        const double y = tavrin::dsp::floatexp::expNearbyOne(dbs[i] * 0.11512925464970229);
        unsettled += static_cast<float>(y * tavrin::dsp::floatexp::lowerFactor)
                             != static_cast<float>(y * tavrin::dsp::floatexp::upperFactor)
                         ? 1
                         : 0;
    }
    EXPECT_GT(unsettled, nearMidpoints / 8);

    const auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); };
    std::size_t differ = 0;
    for (std::size_t i = 0; i < dbs.size(); i += 2)
    {
        const float expectedA = static_cast<float>(dbToGain(dbs[i]));
        const float expectedB = static_cast<float>(dbToGain(dbs[i + 1]));
        float a, b, low, high;
        dbToGainFloats(dbs[i], dbs[i + 1], a, b);
        dbToGainFloats(tavrin::dsp::doubleLanes(dbs[i], dbs[i + 1]), low, high);
        differ += (same(a, expectedA) ? 0 : 1) + (same(b, expectedB) ? 0 : 1);
        differ += (same(low, expectedA) ? 0 : 1) + (same(high, expectedB) ? 0 : 1);
    }
    EXPECT_EQ(differ, 0u);
}

} // namespace
