// The analog model, quality objects, wrapper and processor called the way an outside caller of
// the built module calls them: through symbols looked up by name in the loaded module. Each run
// must match, bit for bit, the same run through the library linked into this test.
#include "analog_internal.h"
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


using tavrin::test::LoadedModule;

namespace
{

// Drives complete processors, a wrapper obtained from each of them, and separately built quality
// objects through one table of function pointers, and collects audio, modes, delay lengths and
// readings in one vector. Each processor goes from create through blocks with mode changes to
// destroy; its wrapper is driven after the last block and before destroy. The same scenario runs
// on the linked functions and on those found by name in a module, and the test compares the two
// vectors float by float. Inputs come from fixed seeds, so the calls are the only thing that can
// differ.
struct ProcessorApi
{
    decltype(&analogModelPrepare) modelPrepare;
    decltype(&analogModelReset) modelReset;
    decltype(&analogModelProcess) modelProcess;
    decltype(&analogEconomyModelPrepare) economyPrepare;
    decltype(&analogEconomyModelProcess) economyProcess;
    decltype(&analogEconomyModelReset) economyReset;
    decltype(&analogQualityConstruct) qualityConstruct;
    decltype(&analogQualityPrepare) qualityPrepare;
    decltype(&analogQualityReset) qualityReset;
    decltype(&analogWrapperProcess) wrapperProcess;
    decltype(&analogWrapperSetMode) wrapperSetMode;
    decltype(&analogWrapperSetLinked) wrapperSetLinked;
    decltype(&analogProcessorCreate) create;
    decltype(&analogProcessorSet) set;
    decltype(&analogProcessorReset) reset;
    decltype(&analogProcessorProcess) process;
    decltype(&analogProcessorState) state;
    decltype(&analogProcessorDelay) delay;
    decltype(&analogProcessorWrapper) wrapper;
    decltype(&analogProcessorDestroy) destroy;
};

ProcessorApi linkedApi()
{
    // Positional, in the order of the ProcessorApi fields; an entry added in the middle of the
    // struct needs the same place here.
    return { &analogModelPrepare,     &analogModelReset,     &analogModelProcess,     &analogEconomyModelPrepare,
             &analogEconomyModelProcess, &analogEconomyModelReset, &analogQualityConstruct, &analogQualityPrepare,
             &analogQualityReset,     &analogWrapperProcess, &analogWrapperSetMode,   &analogWrapperSetLinked,
             &analogProcessorCreate,  &analogProcessorSet,   &analogProcessorReset,   &analogProcessorProcess,
             &analogProcessorState,   &analogProcessorDelay, &analogProcessorWrapper, &analogProcessorDestroy };
}

ProcessorApi moduleApi(const LoadedModule& module, std::vector<std::string>& missing)
{
    // Every pointer starts as null, so a lookup that finds nothing does not leave a random address
    // behind.
    ProcessorApi a {};
    module.find(a.modelPrepare, "analogModelPrepare", missing);
    module.find(a.modelReset, "analogModelReset", missing);
    module.find(a.modelProcess, "analogModelProcess", missing);
    module.find(a.economyPrepare, "analogEconomyModelPrepare", missing);
    module.find(a.economyProcess, "analogEconomyModelProcess", missing);
    module.find(a.economyReset, "analogEconomyModelReset", missing);
    module.find(a.qualityConstruct, "analogQualityConstruct", missing);
    module.find(a.qualityPrepare, "analogQualityPrepare", missing);
    module.find(a.qualityReset, "analogQualityReset", missing);
    module.find(a.wrapperProcess, "analogWrapperProcess", missing);
    module.find(a.wrapperSetMode, "analogWrapperSetMode", missing);
    module.find(a.wrapperSetLinked, "analogWrapperSetLinked", missing);
    module.find(a.create, "analogProcessorCreate", missing);
    module.find(a.set, "analogProcessorSet", missing);
    module.find(a.reset, "analogProcessorReset", missing);
    module.find(a.process, "analogProcessorProcess", missing);
    module.find(a.state, "analogProcessorState", missing);
    module.find(a.delay, "analogProcessorDelay", missing);
    module.find(a.wrapper, "analogProcessorWrapper", missing);
    module.find(a.destroy, "analogProcessorDestroy", missing);
    return a;
}

// The seed changes only the noise. Left and right therefore share the 180 Hz sine but differ in
// each channel's noise.
std::vector<float> programme(int length, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(length));
    uint32_t r = seed;
    for (int i = 0; i < length; ++i)
    {
        r = r * 1664525u + 1013904223u;
        // The top 24 bits convert to float without rounding and map to -0.5..0.5, which keeps the
        // sum below within 0.7 + 0.25 = 0.95.
        const float n = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        x[static_cast<size_t>(i)] =
            0.7f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 180.0 * i / 48000.0)) + 0.5f * n;
    }
    return x;
}

// Every exported call of the family, with its results collected in order.
std::vector<float> run(const ProcessorApi& api)
{
    // Each processor adds 30769 values: 48 from its 24 blocks, 24576 of audio, 6144 from the
    // wrapper and one reading. The quality part therefore starts at index 61538 and adds 15000
    // more.
    std::vector<float> out;
    const auto left = programme(6144, 3u);
    const auto right = programme(6144, 4u);

    // Both processors through a standard -> high crossfade, a hard switch to low latency, a reset
    // and back, with the aligned input collected too.
    for (uint8_t colour : { 1, 0 })
    {
        AnalogProcessor* p = api.create(48000.0, 2, 128, colour, 1, 0, 0x77517865u);
        // Processing overwrites l and r, so each processor gets its own copies and the second one
        // sees the same input as the first.
        std::vector<float> l = left, r = right, al(left.size()), ar(left.size());
        for (size_t a = 0; a < l.size(); a += 256)
        {
            // The change positions 512, 3584, 4608 and 5120 are multiples of 256, before blocks 2,
            // 14, 18 and 20 counted from 0. A position off that grid would be skipped without a
            // sign.
            if (a == 512)
                api.set(p, 1, 2);
            if (a == 3584)
                api.set(p, 1, 1);
            // Comes four blocks after the previous mode change, with that mode still selected.
            if (a == 4608)
                api.reset(p);
            if (a == 5120)
                api.set(p, 0, 0);
            // Both pointer pairs move along with a, so each block lands at its own place in the
            // full-length vectors.
            float* ch[2] = { l.data() + a, r.data() + a };
            float* aligned[2] = { al.data() + a, ar.data() + a };
            api.process(p, ch, 256, 2, aligned);
            // Taken after each block, so a mode that takes effect in a different block shows even
            // where the audio agrees.
            out.push_back(static_cast<float>(api.state(p)->activeMode));
            out.push_back(static_cast<float>(api.delay(p, 3)->length));
        }
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
        out.insert(out.end(), al.begin(), al.end());

        // A wrapper handed out by the processor, driven directly.
        AnalogWrapper* w = api.wrapper(p, 2);
        // The wrapper calls take the address of the pointer, not the pointer itself.
        api.wrapperSetLinked(&w, colour ? 1 : 0);
        api.wrapperSetMode(&w, 0);
        std::vector<float> x = left;
        float* ch[2] = { x.data(), nullptr };
        // The whole 6144 samples go through in one call, unlike the 256-sample blocks above, with
        // only the first channel pointer set.
        api.wrapperProcess(&w, ch, 2, static_cast<int>(x.size()), nullptr, 1, 1);
        out.insert(out.end(), x.begin(), x.end());
        out.push_back(w->qualities[2].reading);
        // Must stay last, because w and the reading just taken were reached through p.
        api.destroy(p);
    }

    // A quality of each type and a low-latency model through the economy calls.
    for (int type = 0; type < 3; ++type)
    {
        auto q = std::make_unique<AnalogQuality>();
        // The order is construct, prepare, then use of the models inside.
        api.qualityConstruct(q.get());
        api.qualityPrepare(q.get(), 44100.0, type, 0x1234u);
        // The nine weights add up to 1.0.
        const float weights[9] = { 0.2f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.05f, 0.05f };
        for (size_t i = 0; i < 3000; ++i)
        {
            // Splits the 3000 samples in half, so the second half shows the state that the reset
            // leaves.
            if (i == 1500)
                api.modelReset(&q->models[0]);
            out.push_back(api.modelProcess(&q->models[0], left[i], weights, 1, 0.4f, nullptr, 0));
        }
        // Placed before economyPrepare, so models[1] enters its loop straight from its own
        // preparation.
        api.qualityReset(q.get());
        // The tables come from the linked library in both runs, so the module's code works here on
        // data outside the module.
        api.economyPrepare(&q->models[1], &tavrin::dsp::analogRateSections[0], &tavrin::dsp::analogRateKernels[0],
                           44100.0, 0x99u);
        for (size_t i = 0; i < 2000; ++i)
        {
            if (i == 1000)
                api.economyReset(&q->models[1]);
            // Uses the right input and a different gain argument from the models[0] loop, so the
            // two loops are not copies of each other.
            out.push_back(api.economyProcess(&q->models[1], right[i], weights, 1, 0.6f, nullptr, 2));
        }
    }
    return out;
}

class AnalogProcessorEntryPoints : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(AnalogProcessorEntryPoints, RunThroughTheModuleMatchesTheLinkedLibraryBitForBit)
{
    LoadedModule module(GetParam());
    ASSERT_TRUE(module.loaded()) << GetParam();
    std::vector<std::string> missing;
    const ProcessorApi fromModule = moduleApi(module, missing);
    // Checked before run, which would otherwise call through a null pointer.
    ASSERT_TRUE(missing.empty()) << missing.front() << " is not exported";
    ASSERT_NE(reinterpret_cast<void*>(fromModule.process), reinterpret_cast<void*>(&analogProcessorProcess));

    const auto expected = run(linkedApi());
    const auto actual = run(fromModule);
    // Equal sizes make the index into both vectors valid in the loop below.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(float)), 0) << "value " << i;

    // The run did something: the outputs are not silent.
    double energy = 0.0;
    // Sums squares in double, so many small contributions are not lost to float rounding.
    for (float v : expected)
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 100.0);
}

INSTANTIATE_TEST_SUITE_P(BothModules, AnalogProcessorEntryPoints,
                         ::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                         [](const auto& info) {
                             // Index 0 is the first path in Values, so the order there decides
                             // which module gets which name.
                             return info.index == 0 ? std::string("Tavrin") : std::string("TavrinCpu0");
                         });
