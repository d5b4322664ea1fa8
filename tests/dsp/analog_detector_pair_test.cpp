// Two detectors stepped side by side (as an unlinked stereo pair steps its models' detectors)
// give, sample by sample, the gains and the whole records that each gives stepped alone.
#include "analog_detect_internal.h"
#include "analog_stage_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

std::unique_ptr<AnalogDetector> preparedDetector(double rate, int type)
{
    auto d = std::make_unique<AnalogDetector>();
    analogDetectorDefaults(d.get());
    analogDetectorPrepare(d.get(), rate, type);
    return d;
}

// Loud, quiet and silent stretches (levels through every zone of the curves), seeded.
std::vector<float> stretches(double rate, int length, uint32_t seed)
{
    auto x = noise(length, seed, 1.0f);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / rate;
        const double db = -75.0 + 75.0 * (0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 5.0 * t + seed));
        x[n] *= static_cast<float>(std::pow(10.0, db / 20.0));
    }
    for (int n = length / 3; n < length / 3 + length / 8; ++n)
        x[n] = 0.0f;
    return x;
}

// Steady values that hold the envelopes still (the kept logarithm terms are reused) in runs of
// changing length, a tone, and a stretch beyond the input clamp, for the lane beside the other.
std::vector<float> heldRuns(double rate, int length)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        const int run = n / 700;
        if (run % 3 == 0)
            x[n] = 0.05f * static_cast<float>(run + 1);
        else if (run % 3 == 1)
            x[n] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265358979 * 180.0 * n / rate));
        else
            x[n] = run % 2 ? -9.5f : 0.0f;
    }
    return x;
}

struct PairCase
{
    double rate0, rate1;
    int type0, type1; // ring lengths 0, 16, 112
    bool wide;
};

std::string describe(const PairCase& c, int mode)
{
    return std::to_string(c.rate0) + "/" + std::to_string(c.rate1) + " Hz, types " + std::to_string(c.type0) + "/"
           + std::to_string(c.type1) + (c.wide ? ", AVX2" : ", SSE2") + ", mode " + std::to_string(mode);
}

// Steps the pair and two lone detectors over x0, x1; `tweak` may change the records before a
// sample (the same change on the pair's record and its lone twin). Every sample must give equal
// gains and byte-equal records.
template <class Tweak>
void expectPairEqualsLoneSteps(const PairCase& c, int mode, const std::vector<float>& x0,
                               const std::vector<float>& x1, Tweak tweak)
{
    SCOPED_TRACE(describe(c, mode));
    auto p0 = preparedDetector(c.rate0, c.type0);
    auto p1 = preparedDetector(c.rate1, c.type1);
    auto a0 = preparedDetector(c.rate0, c.type0);
    auto a1 = preparedDetector(c.rate1, c.type1);
    analogAllowWideVectors(c.wide);
    for (size_t n = 0; n < x0.size(); ++n)
    {
        tweak(n, *p0, *p1, *a0, *a1);
        DetectorGains pg[2] {};
        DetectorGains ag[2] {};
        analogDetectPair(p0.get(), p1.get(), &pg[0], &pg[1], x0[n], x1[n], mode);
        analogDetect(a0.get(), &ag[0], x0[n], mode);
        analogDetect(a1.get(), &ag[1], x1[n], mode);
        ASSERT_EQ(0, std::memcmp(pg, ag, sizeof(pg))) << "sample " << n;
        ASSERT_EQ(0, std::memcmp(p0.get(), a0.get(), sizeof(AnalogDetector))) << "first record, sample " << n;
        ASSERT_EQ(0, std::memcmp(p1.get(), a1.get(), sizeof(AnalogDetector))) << "second record, sample " << n;
    }
    analogAllowWideVectors(true);
}

const std::vector<PairCase> pairCases = {
    { 44100.0, 44100.0, 0, 0, true },  { 48000.0, 48000.0, 1, 1, true },  { 96000.0, 96000.0, 2, 2, true },
    { 44100.0, 44100.0, 0, 0, false }, { 48000.0, 48000.0, 1, 1, false }, { 96000.0, 96000.0, 2, 2, false },
    // Lanes of different rates and ring lengths.
    { 48000.0, 96000.0, 1, 2, true },  { 96000.0, 44100.0, 2, 0, false },
};

// Every mode value a model may pass on: 2 (colour only), 4 (no first-path combined gain) and
// the rest, which all take the full form.
const int modes[] = { -1, 0, 1, 2, 3, 4, 5, 7, 8 };

TEST(AnalogDetectorPair, SideBySideStepsEqualEachDetectorSteppedAlone)
{
    for (const PairCase& c : pairCases)
        for (int mode : modes)
        {
            auto x0 = stretches(c.rate0, 6000, 3);
            auto x1 = heldRuns(c.rate1, 6000);
            x0[500] = std::numeric_limits<float>::quiet_NaN();
            x1[1500] = std::numeric_limits<float>::infinity();
            x0[2600] = -std::numeric_limits<float>::infinity();
            x0[4000] = 12.0f;
            expectPairEqualsLoneSteps(c, mode, x0, x1,
                                      [](size_t n, AnalogDetector& p0, AnalogDetector& p1, AnalogDetector& a0,
                                         AnalogDetector& a1) {
                                          // A reset of one lane, then of both.
                                          if (n == 3000)
                                          {
                                              analogDetectorReset(&p1);
                                              analogDetectorReset(&a1);
                                          }
                                          if (n == 5200)
                                              for (AnalogDetector* d : { &p0, &p1, &a0, &a1 })
                                                  analogDetectorReset(d);
                                      });
        }
}

// The knee, the DC high-pass and the side-chain low-pass may be set apart in the two records:
// each lane takes its own form (a pair of different low-pass kinds steps one by one).
TEST(AnalogDetectorPair, LanesOfDifferentSideChainSettingsKeepTheirOwnForms)
{
    struct Setting
    {
        const char* name;
        void (*apply)(AnalogDetector&);
    };
    const Setting settings[] = {
        { "hard knee", [](AnalogDetector& d) { d.kneeDb = 0.0; } },
        { "no DC high-pass", [](AnalogDetector& d) { d.highPassHz = 0.0; } },
        { "one-pole tilt", [](AnalogDetector& d) { d.sideFilter = 1; } },
        { "Butterworth low-pass", [](AnalogDetector& d) { d.sideFilter = 2; } },
    };
    for (const Setting& s : settings)
        for (bool wide : { true, false })
            for (int mode : { 0, 4 })
            {
                SCOPED_TRACE(s.name);
                const PairCase c { 48000.0, 48000.0, 1, 1, wide };
                const auto x0 = stretches(48000.0, 4000, 8);
                const auto x1 = stretches(48000.0, 4000, 9);
                expectPairEqualsLoneSteps(c, mode, x0, x1,
                                          [&s](size_t n, AnalogDetector&, AnalogDetector& p1, AnalogDetector&,
                                               AnalogDetector& a1) {
                                              if (n != 0)
                                                  return;
                                              for (AnalogDetector* d : { &p1, &a1 })
                                              {
                                                  s.apply(*d);
                                                  analogPeakUpdate(d);
                                              }
                                          });
            }
}

TEST(AnalogDetectorPair, SideBySideStepNeverAllocatesLocksOrWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";
    auto d0 = preparedDetector(48000.0, 2);
    auto d1 = preparedDetector(48000.0, 2);
    const auto x = noise(256, 4, 0.7f);
    DetectorGains g[2];
    RealtimeTrap trap;
    for (int mode : { 0, 2, 4 })
        for (float v : x)
            analogDetectPair(d0.get(), d1.get(), &g[0], &g[1], v, -v, mode);
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}

} // namespace
