// The three analog stages called the way the analog model of another caller would call them
// through a built module: entry points looked up by name. Every output and the final record must
// match, bit for bit, the same run through the library linked into this test.
#include "loaded_module.h"
#include "tavrin_dsp.h"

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


struct Run
{
    std::vector<float> outputs;        // every output of every sample
    std::vector<unsigned char> record; // the record's bytes afterwards
};

// Prepare at 44.1 kHz, 0.1 s of noise whose level climbs through the three level zones with the
// mode changing every 100 samples among 0, 2 and 4, a reset, then 200 samples more.
template <class State>
Run run(void (*prepare)(State*, double), void (*reset)(State*), void (*processMode)(State*, float*, float, int))
{
    auto s = std::make_unique<State>();
    prepare(s.get(), 44100.0);
    Run r;
    uint32_t x = 3u;
    float out[4];
    for (int n = 0; n < 4410 + 200; ++n)
    {
        if (n == 4410)
            reset(s.get());
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double level = 0.005 * std::pow(400.0, (n % 4410) / 4410.0);
        const float v = static_cast<float>(level * (static_cast<double>(x) / 2147483648.0 - 1.0));
        const int modes[3] = { 0, 2, 4 };
        processMode(s.get(), out, v, modes[(n / 100) % 3]);
        r.outputs.insert(r.outputs.end(), out, out + 4);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.get());
    r.record.assign(bytes, bytes + sizeof(State));
    return r;
}

template <class State>
void expectSameRun(const LoadedModule& module, const char* prepareName, const char* resetName, const char* processModeName,
                   void (*prepare)(State*, double), void (*reset)(State*),
                   void (*processMode)(State*, float*, float, int))
{
    const auto modulePrepare = module.find<decltype(prepare)>(prepareName);
    const auto moduleReset = module.find<decltype(reset)>(resetName);
    const auto moduleProcessMode = module.find<decltype(processMode)>(processModeName);
    ASSERT_NE(modulePrepare, nullptr) << prepareName;
    ASSERT_NE(moduleReset, nullptr) << resetName;
    ASSERT_NE(moduleProcessMode, nullptr) << processModeName;

    const auto linked = run(prepare, reset, processMode);
    const auto loaded = run(modulePrepare, moduleReset, moduleProcessMode);
    ASSERT_EQ(linked.outputs.size(), loaded.outputs.size());
    EXPECT_EQ(std::memcmp(linked.outputs.data(), loaded.outputs.data(), linked.outputs.size() * sizeof(float)), 0)
        << processModeName;
    EXPECT_EQ(linked.record, loaded.record) << prepareName;
}

class AnalogStageEntryPoints : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(AnalogStageEntryPoints, StagesRunThroughTheModuleMatchTheLinkedLibraryBitForBit)
{
    LoadedModule module(GetParam());
    ASSERT_TRUE(module.loaded()) << GetParam();
    expectSameRun<AnalogDerivativesState>(module, "analogDerivativesPrepare", "analogDerivativesReset",
                                          "analogDerivativesProcessMode", analogDerivativesPrepare,
                                          analogDerivativesReset, analogDerivativesProcessMode);
    expectSameRun<AnalogStandardState>(module, "analogStandardPrepare", "analogStandardReset",
                                       "analogStandardProcessMode", analogStandardPrepare, analogStandardReset,
                                       analogStandardProcessMode);
    expectSameRun<AnalogHighState>(module, "analogHighPrepare", "analogHighReset", "analogHighProcessMode",
                                   analogHighPrepare, analogHighReset, analogHighProcessMode);

    // The full process is the mode-0 path.
    const auto process = module.find<decltype(&analogHighProcess)>("analogHighProcess");
    ASSERT_NE(process, nullptr);
    auto a = std::make_unique<AnalogHighState>();
    auto b = std::make_unique<AnalogHighState>();
    analogHighPrepare(a.get(), 48000.0);
    analogHighPrepare(b.get(), 48000.0);
    for (int n = 0; n < 2000; ++n)
    {
        const float x = static_cast<float>(0.4 * std::sin(0.05 * n));
        float fromModule[4], linked[4];
        process(a.get(), fromModule, x);
        analogHighProcessMode(b.get(), linked, x, 0);
        ASSERT_EQ(std::memcmp(fromModule, linked, sizeof(linked)), 0) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModules, AnalogStageEntryPoints,
                         ::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                         [](const auto& info) { return std::string(info.index == 0 ? "Tavrin" : "TavrinCpu0"); });
