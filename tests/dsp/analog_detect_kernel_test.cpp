// Analog kernels: first-order sections, then the FIR on a doubled history ring or the
// low-latency mix.
#include "analog_detect_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

// Checks the analog kernel by sending impulses and noise through it and comparing the output with
// values computed in the tests. The helpers build pass-through tables and prepare a
// zero-initialised kernel from them; run then pushes and reads sample by sample. Most tests
// replace one part, such as the taps, a section or a mix weight, so a deviation points at that
// part. The type selects the path after the sections: 0 the mix, 1 the 17 standard taps, 2 the 193
// high taps. A kernel keeps its memory between runs, so reusing one without a reset carries old
// input over.
AnalogSectionEntry identitySections()
{
    AnalogSectionEntry e {};
    for (auto& s : e.sections)
        s[0] = 1.0;
    return e;
}

// Engine entry 0: the low-latency mix passes the input, the FIRs are a unit tap at their centre.
AnalogKernelEntry identityKernel()
{
    AnalogKernelEntry e {};
    e.mix[0] = 1.0;
    // Index 8 is the middle of 17 taps and 96 the middle of 193, which makes the FIR a pure delay
    // of 8 or 96 samples.
    e.standardTaps[8] = 1.0f;
    e.highTaps[96] = 1.0f;
    return e;
}

constexpr double rate = 48000.0;

struct Poles
{
    // A one-pole low-pass at f has its pole at exp(-2 pi f / rate): about 0.974 for 200 Hz, 0.822
    // for 1500 Hz and 0.351 for 8000 Hz.
    double p[3] = { std::exp(-2.0 * pi * 200.0 / rate), std::exp(-2.0 * pi * 1500.0 / rate),
                    std::exp(-2.0 * pi * 8000.0 / rate) };
};

AnalogKernel preparedKernel(const AnalogSectionEntry& sections, const AnalogKernelEntry& entry, int type)
{
    AnalogKernel k {};
    // Poles() is gone after this statement, and some tests pass temporary sections and entries as
    // well, so the kernel must hold copies of what it needs, not pointers.
    analogKernelPrepare(&k, &sections, &entry, Poles().p, type);
    return k;
}

// Reads after each push, so y[i] already includes x[i] and a unit impulse at sample 0 shows tap 0
// in y[0].
std::vector<float> run(AnalogKernel& k, const std::vector<float>& x)
{
    std::vector<float> y;
    for (float v : x)
    {
        analogKernelPush(&k, v);
        y.push_back(analogKernelRead(&k));
    }
    return y;
}

std::vector<float> randomTaps(int n, uint32_t seed)
{
    return noise(n, seed, 0.7f);
}

} // namespace

TEST(AnalogKernel, EntryZeroDelaysItsInputByTheCentreTapOfItsType)
{
    struct Row
    {
        int type;
        int delay;
    };
    const auto x = noise(1000, 3);
    // Types 5 and -1 lie outside 0 to 2 and are expected to act like type 2, with its delay of 96.
    for (const Row row : { Row { 0, 0 }, Row { 1, 8 }, Row { 2, 96 }, Row { 5, 96 }, Row { -1, 96 } })
    {
        AnalogKernel k = preparedKernel(identitySections(), identityKernel(), row.type);
        const auto y = run(k, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], static_cast<int>(i) < row.delay ? 0.0f : x[i - row.delay])
                << "type " << row.type << " sample " << i;
    }
}

TEST(AnalogKernel, FirImpulseResponseIsItsTaps)
{
    for (int type : { 1, 2 })
    {
        const int n = type == 1 ? 17 : 193;
        const auto taps = randomTaps(n, 11 + type);
        AnalogKernelEntry entry = identityKernel();
        std::copy(taps.begin(), taps.end(), type == 1 ? entry.standardTaps : entry.highTaps);
        AnalogKernel k = preparedKernel(identitySections(), entry, type);
        EXPECT_EQ(k.tapCount, n);

        // Several impulses, so the ring wraps more than once.
        for (int pass = 0; pass < 3; ++pass)
        {
            // The kernel is not reset between passes. The 50 extra samples push the impulse out of
            // reach of the last tap, so the next pass starts from a history of zeros as far as the
            // FIR can see.
            const auto y = run(k, impulse(n + 50, 0));
            for (int i = 0; i < n + 50; ++i)
                ASSERT_EQ(y[i], i < n ? taps[i] : 0.0f) << "type " << type << " pass " << pass << " sample " << i;
        }
    }
}

// Later stages compare whole models sample by sample, so the FIR sum must round exactly as four
// interleaved single-precision partial sums combined (s0 + s1) + (s2 + s3), then the rest.
TEST(AnalogKernel, FirSumRoundsAsFourInterleavedPartialSums)
{
    for (int type : { 1, 2 })
    {
        const int n = type == 1 ? 17 : 193;
        const auto taps = randomTaps(n, 21 + type);
        AnalogKernelEntry entry = identityKernel();
        std::copy(taps.begin(), taps.end(), type == 1 ? entry.standardTaps : entry.highTaps);
        AnalogKernel k = preparedKernel(identitySections(), entry, type);

        const auto x = noise(3000, 5);
        std::vector<float> past(static_cast<size_t>(n), 0.0f); // past[j]: input of j pushes ago
        for (size_t i = 0; i < x.size(); ++i)
        {
            past.insert(past.begin(), x[i]);
            past.pop_back();
            analogKernelPush(&k, x[i]);

            float s[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            // 17 taps give 16 in the four partial sums and one left over; 193 give 192 and one.
            // The leftover product is added last, after the partial sums are combined.
            const int blocked = n / 4 * 4;
            for (int j = 0; j < blocked; ++j)
                s[j % 4] += taps[j] * past[j];
            float want = (s[0] + s[1]) + (s[2] + s[3]);
            for (int j = blocked; j < n; ++j)
                want += taps[j] * past[j];

            const float got = analogKernelRead(&k);
            // Compares bits, which is stricter than ==: 0.0f and -0.0f would count as different.
            ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << "type " << type << " sample " << i;
        }
    }
}

// y = c0 x + c1 x[n-1] + c2 y[n-1] has the impulse response c0, c1 + c2 c0, then times c2 per
// sample; identity sections are marked inactive.
TEST(AnalogKernel, FirstOrderSectionsShapeTheInputAndIdentitiesAreSkipped)
{
    AnalogSectionEntry sections = identitySections();
    sections.sections[2][0] = 0.5;
    sections.sections[2][1] = 0.25;
    sections.sections[2][2] = 0.8;
    for (int type : { 0, 1 })
    {
        AnalogKernel k = preparedKernel(sections, identityKernel(), type);
        // Section 2 alone differs from the identity, so it alone may be active.
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(k.sections[j].active, j == 2 ? 1 : 0) << j;
        const int delay = type == 0 ? 0 : 8;
        const auto y = run(k, impulse(60));
        double h = 0.5;
        for (int n = 0; n < 40; ++n)
        {
            EXPECT_NEAR(y[n + delay], h, 1e-7 * 0.5) << "type " << type << " sample " << n;
            // Gives 0.5, then 0.25 + 0.4 = 0.65, then 0.52, 0.416 and so on.
            h = n == 0 ? 0.25 + 0.8 * 0.5 : h * 0.8;
        }
    }
}

TEST(AnalogKernel, DecayingSectionMemoryIsStoredAsZeroBelow1e30)
{
    AnalogSectionEntry sections = identitySections();
    sections.sections[0][2] = 0.5; // y = x + 0.5 y[n-1]
    AnalogKernel k = preparedKernel(sections, identityKernel(), 0);
    const auto y = run(k, impulse(110));
    // 0.5^99 = 1.6e-30 is still kept; 0.5^100 = 7.9e-31 is passed on but not kept.
    EXPECT_EQ(y[99], static_cast<float>(std::ldexp(1.0, -99)));
    // The float cast is exact, since 2^-100 is a power of two well inside the normal float range,
    // so equality can be tested.
    EXPECT_EQ(y[100], static_cast<float>(std::ldexp(1.0, -100)));
    // Had the memory kept 2^-100, this sample would be 2^-101 instead of zero.
    EXPECT_EQ(y[101], 0.0f);
    EXPECT_EQ(k.sections[0].y1, 0.0);
}

// The low-latency mix: d0 the input, d1 and d2 the input one and two pushes ago, d3..d5 one-pole
// low-passes (1 - p) / (1 - p z^-1) at 200, 1500 and 8000 Hz.
TEST(AnalogKernel, LowLatencyMixWeightsTheInputItsDelaysAndThreeLowPasses)
{
    const Poles poles;
    for (int term = 0; term < 6; ++term)
    {
        // Starts from zeros, not from identityKernel, whose mix[0] of 1 would add the direct input
        // to the term under test.
        AnalogKernelEntry entry {};
        entry.mix[term] = 1.0;
        AnalogKernel k = preparedKernel(identitySections(), entry, 0);
        EXPECT_EQ(k.tapCount, 0);
        const auto y = run(k, impulse(400));
        for (int n = 0; n < 400; ++n)
        {
            double want;
            if (term < 3)
                want = n == term ? 1.0 : 0.0;
            else
            {
                const double p = poles.p[term - 3];
                // The impulse response starts at 1 - p and shrinks by p per sample: for 200 Hz
                // about 0.0258, then 0.0252.
                want = (1.0 - p) * std::pow(p, n);
            }
            // The tolerance is relative, one part in a million, but not below 1e-9, so zeros and
            // faded tails need not match exactly.
            ASSERT_NEAR(y[n], want, 1e-6 * std::max(want, 1e-3)) << "term " << term << " sample " << n;
        }
    }
}

TEST(AnalogKernel, ReadingHasNoSideEffectAndResetClearsEveryMemory)
{
    AnalogSectionEntry sections = identitySections();
    // Feedback gives the section a memory that outlasts the input, so a reset that left y1 alone
    // would show.
    sections.sections[1][2] = 0.9;
    for (int type : { 0, 1, 2 })
    {
        AnalogKernelEntry entry = identityKernel();
        // With these weights the type 0 output also depends on a low-pass and on the previous
        // input, not just on the current one.
        entry.mix[3] = 0.5;
        entry.mix[1] = 0.25;
        const AnalogKernel fresh = preparedKernel(sections, entry, type);
        AnalogKernel k = fresh;
        run(k, noise(777, 9));
        const float once = analogKernelRead(&k);
        EXPECT_EQ(analogKernelRead(&k), once);
        // Makes sure there was something to clear; otherwise the zero read after the reset would
        // prove little.
        EXPECT_NE(once, 0.0f);

        analogKernelReset(&k);
        SCOPED_TRACE("type " + std::to_string(type));
        for (int j = 0; j < 5; ++j)
        {
            EXPECT_EQ(k.sections[j].x1, 0.0);
            EXPECT_EQ(k.sections[j].y1, 0.0);
            // Coefficients, taps and mix weights must survive the reset, so the kernel can run on
            // without another prepare.
            EXPECT_EQ(k.sections[j].c2, fresh.sections[j].c2);
        }
        EXPECT_EQ(std::memcmp(k.history, fresh.history, sizeof(k.history)), 0);
        EXPECT_EQ(std::memcmp(k.taps, fresh.taps, sizeof(k.taps)), 0);
        EXPECT_EQ(std::memcmp(k.mix, fresh.mix, sizeof(k.mix)), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(k.lowPass[i], 0.0);
        EXPECT_EQ(k.previous[0], 0.0);
        EXPECT_EQ(k.previous[1], 0.0);
        EXPECT_EQ(k.economyOut, 0.0f);
        EXPECT_EQ(k.position, 0);
        EXPECT_EQ(analogKernelRead(&k), 0.0f);
        AnalogKernel again = fresh;
        // A reset kernel must match an unused copy sample for sample, which also catches leftover
        // state that the field checks above do not name.
        EXPECT_EQ(run(k, noise(300, 4)), run(again, noise(300, 4)));
    }
}
