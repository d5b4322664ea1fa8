// The adaptive EQ and the display helpers called as an outside caller of a built module calls
// them: through symbols looked up by name in the loaded module. Each run must match, bit for bit,
// the same run through the library linked into this test, so the exported entry points take the
// header's arguments and records.
#include "loaded_module.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>


using tavrin::test::LoadedModule;

namespace
{


// Plays two fixed sessions, one of the adaptive EQ and one of the display helpers, through a table
// of function pointers. The table is filled either with the addresses linked into the test or with
// addresses looked up by name, and the same driver function takes either one, so a difference in
// the results comes from the functions behind the pointers. Each test loads a module, stops if the
// table has a gap, runs the linked side first and the module side second, then compares outputs
// and state records.
struct Api
{
    // The pointer types come from the header's declarations, so they follow a signature change
    // there. A lookup by name cannot check the signature, which leaves that to the comparison of
    // results.
    decltype(&smootherSetTarget) setTarget;
    decltype(&smartPrepare) prepare;
    decltype(&smartSetQuality) setQuality;
    decltype(&smartUpdateTargets) updateTargets;
    decltype(&smartUpdateCoefficients) updateCoefficients;
    decltype(&smartReset) reset;
    decltype(&smartProcess) process;
    decltype(&displayCurvesCreate) curvesCreate;
    decltype(&displayCurvesUpdate) curvesUpdate;
    decltype(&displayCurvesRead) curvesRead;
    decltype(&displayCurvesReadWeights) curvesReadWeights;
    decltype(&displayCurvesDestroy) curvesDestroy;
    decltype(&displayActivityUpdate) activity;
    decltype(&tubeAnimationUpdate) tubeUpdate;
    decltype(&tubeAnimationBrightness) tubeBrightness;

    // A null pointer counts as a missing export. A new field has to be added to this chain too, or
    // a failed lookup would go unnoticed until the call through null.
    bool complete() const
    {
        return setTarget && prepare && setQuality && updateTargets && updateCoefficients && reset && process
               && curvesCreate && curvesUpdate && curvesRead && curvesReadWeights && curvesDestroy && activity
               && tubeUpdate && tubeBrightness;
    }
};

Api linkedApi()
{
    // Filled by position, so the order must follow the fields of Api. Two entries of the same
    // function type could be swapped without a compile error.
    return Api { &smootherSetTarget,     &smartPrepare,      &smartSetQuality,         &smartUpdateTargets,
                 &smartUpdateCoefficients, &smartReset,      &smartProcess,            &displayCurvesCreate,
                 &displayCurvesUpdate,   &displayCurvesRead, &displayCurvesReadWeights, &displayCurvesDestroy,
                 &displayActivityUpdate, &tubeAnimationUpdate, &tubeAnimationBrightness };
}

Api moduleApi(const LoadedModule& m)
{
    // Same positional order as linkedApi. Each string must be the exported symbol name, and the
    // decltype beside it only asserts the type of what is found.
    return Api { m.find<decltype(&smootherSetTarget)>("smootherSetTarget"),
                 m.find<decltype(&smartPrepare)>("smartPrepare"),
                 m.find<decltype(&smartSetQuality)>("smartSetQuality"),
                 m.find<decltype(&smartUpdateTargets)>("smartUpdateTargets"),
                 m.find<decltype(&smartUpdateCoefficients)>("smartUpdateCoefficients"),
                 m.find<decltype(&smartReset)>("smartReset"),
                 m.find<decltype(&smartProcess)>("smartProcess"),
                 m.find<decltype(&displayCurvesCreate)>("displayCurvesCreate"),
                 m.find<decltype(&displayCurvesUpdate)>("displayCurvesUpdate"),
                 m.find<decltype(&displayCurvesRead)>("displayCurvesRead"),
                 m.find<decltype(&displayCurvesReadWeights)>("displayCurvesReadWeights"),
                 m.find<decltype(&displayCurvesDestroy)>("displayCurvesDestroy"),
                 m.find<decltype(&displayActivityUpdate)>("displayActivityUpdate"),
                 m.find<decltype(&tubeAnimationUpdate)>("tubeAnimationUpdate"),
                 m.find<decltype(&tubeAnimationBrightness)>("tubeAnimationBrightness") };
}

// Everything a caller sees from one adaptive-EQ session: the processed audio and the record.
struct SmartRun
{
    // Filled with the test signal and then processed in place, so after the run they hold the
    // output.
    std::vector<float> left, right;
    SmartState state;
};

SmartRun runSmart(const Api& api)
{
    SmartRun run;
    // The whole record is later compared with memcmp, so each byte needs a known start, including
    // padding that no function writes.
    std::memset(static_cast<void*>(&run.state), 0, sizeof run.state);
    const int n = 48000;
    run.left.resize(n);
    run.right.resize(n);
    // The xorshift generator below needs a non-zero seed, since zero would stay zero for good.
    uint32_t x = 99u;
    for (int i = 0; i < n; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Bursts of 960 samples (20 ms) start every 7200 samples (150 ms). The step of about pi/4
        // per sample makes 8 samples per cycle, which is 6 kHz at 48 kHz.
        const float hiss = (i % 7200) < 960 ? 0.3f * std::sin(0.785398f * static_cast<float>(i)) : 0.0f;
        // Dividing by 2^31 and subtracting 1 maps the 32-bit value to -1..1, so the noise peaks at
        // 0.1 beneath the burst.
        run.left[i] = 0.1f * (static_cast<float>(x) / 2147483648.0f - 1.0f) + hiss;
        // Half the left level, so exchanged channels would show in the comparison.
        run.right[i] = 0.5f * run.left[i];
    }
    SmartState* s = &run.state;
    api.prepare(s, 48000.0, 2, true, 6.0f, 6.0f, true, 0);
    for (int at = 0; at < n; at += 480)
    {
        // Reached exactly once, because 24000 is a multiple of 480: 50 blocks run before the
        // change and 50 after it.
        if (at == n / 2)
        {
            api.setQuality(s, 1);
            api.setTarget(&s->enable, 0.0f);
        }
        float* ch[2] = { run.left.data() + at, run.right.data() + at };
        api.process(s, ch, 480, 2);
    }
    // No audio is processed after these two calls, so their effect can only be seen in the record.
    api.updateTargets(s, -20.0f);
    api.updateCoefficients(s);
    return run;
}

struct DisplayRun
{
    // The buffers start at zero, so parts that the read calls leave alone still compare equal.
    std::vector<float> curves = std::vector<float>(3076);
    std::vector<unsigned char> points = std::vector<unsigned char>(24576);
    std::vector<KernelTap> taps = std::vector<KernelTap>(32);
    int64_t tapCount = 0;
    std::vector<float> activity;
    TubeAnimationState tube {};
    float brightness = 0.0f;
};

DisplayRun runDisplay(const Api& api)
{
    DisplayRun run;
    DisplayCurves* c = api.curvesCreate();
    // The defaults returned here leave tapCount at 0, which fails the test's check for 25.
    if (c == nullptr)
        return run;
    float frame[TAVRIN_DISPLAY_CURVES_INPUT_SIZE];
    for (int k = 0; k < 20; ++k)
    {
        // Levels run from -40 to -11 and shift with k. For i = 5 and k = 3, 38 % 30 = 8 gives -32.
        for (int i = 0; i < TAVRIN_DISPLAY_CURVES_INPUT_SIZE; ++i)
            frame[i] = -40.0f + static_cast<float>((i * 7 + k) % 30);
        // The flags vary on different schedules: the first turns false from k = 15, the last is
        // false on every third call starting with k = 0.
        api.curvesUpdate(c, frame, k < 15, true, k % 3 != 0, 1.0 / 30.0);
    }
    api.curvesRead(c, run.curves.data(), run.points.data());
    run.tapCount = api.curvesReadWeights(c, 1, 200, run.taps.data());
    // Destroyed only after both reads; the results live on in the run's own vectors.
    api.curvesDestroy(c);

    ActivityState a {};
    for (uint64_t k = 0; k < 40; ++k)
    {
        // The counter climbs to 20 and then stands still while the time goes on, so the second
        // half covers an unchanged count.
        const float value = api.activity(&a, k < 20 ? k : 20, 0.033 * static_cast<double>(k), 0.25, -18.0f, -6.0f);
        run.activity.push_back(value);
        // The tube takes the activity value as input, so an error in the first helper carries on
        // into the second.
        api.tubeUpdate(&run.tube, 0.033, value, true, k % 2 == 0);
    }
    run.brightness = api.tubeBrightness(&run.tube);
    return run;
}

class AdaptiveEntryPoints : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(AdaptiveEntryPoints, TheModulesAdaptiveEqMatchesTheLinkedLibraryBitForBit)
{
    LoadedModule module(GetParam());
    ASSERT_TRUE(module.loaded()) << GetParam();
    const Api api = moduleApi(module);
    ASSERT_TRUE(api.complete());

    const SmartRun expected = runSmart(linkedApi());
    const SmartRun actual = runSmart(api);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.right, expected.right);
    // Covers internal state that has not yet reached the audio.
    EXPECT_EQ(std::memcmp(&actual.state, &expected.state, sizeof(SmartState)), 0);
    EXPECT_GT(expected.state.deEssReductionDb + expected.state.dynamicCutDepth, 0.0f); // the run did something
}

TEST_P(AdaptiveEntryPoints, TheModulesDisplayHelpersMatchTheLinkedLibraryBitForBit)
{
    LoadedModule module(GetParam());
    ASSERT_TRUE(module.loaded()) << GetParam();
    const Api api = moduleApi(module);
    ASSERT_TRUE(api.complete());

    const DisplayRun expected = runDisplay(linkedApi());
    const DisplayRun actual = runDisplay(api);
    EXPECT_EQ(actual.curves, expected.curves);
    EXPECT_EQ(actual.points, expected.points);
    // Both counts are fixed before the memcmp, which reads 25 of the 32 taps allocated.
    ASSERT_EQ(actual.tapCount, 25);
    ASSERT_EQ(expected.tapCount, 25);
    EXPECT_EQ(std::memcmp(actual.taps.data(), expected.taps.data(), 25 * sizeof(KernelTap)), 0);
    EXPECT_EQ(actual.activity, expected.activity);
    EXPECT_EQ(std::memcmp(&actual.tube, &expected.tube, sizeof(TubeAnimationState)), 0);
    EXPECT_EQ(actual.brightness, expected.brightness);
    EXPECT_GT(expected.brightness, 0.0f);
}

// The name depends on the position in Values, so the order of the two paths and this lambda must
// change together.
INSTANTIATE_TEST_SUITE_P(BothModules, AdaptiveEntryPoints,
                         ::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                         [](const auto& info) { return info.index == 0 ? std::string("Tavrin") : std::string("TavrinCpu0"); });
