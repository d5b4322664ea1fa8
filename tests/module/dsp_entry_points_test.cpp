// The DSP families called the way an outside caller of the built module calls them: through
// symbols looked up by name in the loaded module. Each run must match, bit for bit, the same run
// through the library linked into this test, so the exported entry points are the library's
// functions with the header's argument order and record layout.
#include "loaded_module.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>


using tavrin::test::LoadedModule;

namespace
{

using SmootherSetTargetFunction = decltype(&smootherSetTarget);
using CalibrationPrepareFunction = decltype(&calibrationPrepare);
using CalibrationSetFunction = decltype(&calibrationSet);
using CalibrationProcessFunction = decltype(&calibrationProcess);
using RmsBalancePrepareFunction = decltype(&rmsBalancePrepare);
using RmsBalanceResetFunction = decltype(&rmsBalanceReset);
using RmsBalanceBeginBlockFunction = decltype(&rmsBalanceBeginBlock);
using RmsBalanceCaptureFunction = decltype(&rmsBalanceCapture);
using RmsBalanceProcessFunction = decltype(&rmsBalanceProcess);
using LowCutPrepareFunction = decltype(&lowCutPrepare);
using LowCutProcessFunction = decltype(&lowCutProcess);
using PeakingPrepareFunction = decltype(&peakingPrepare);
using PeakingUpdateFunction = decltype(&peakingUpdate);
using PeakingProcessFunction = decltype(&peakingProcess);
using ResonancePrepareFunction = decltype(&resonancePrepare);
using ResonanceResetFunction = decltype(&resonanceReset);
using ResonanceProcessFunction = decltype(&resonanceProcess);
using PolishPrepareFunction = decltype(&polishPrepare);
using PolishSetFunction = decltype(&polishSet);
using PolishProcessFunction = decltype(&polishProcess);
using ToneShaperPrepareFunction = decltype(&toneShaperPrepare);
using ToneShaperSetWarmFunction = decltype(&toneShaperSetWarm);
using ToneShaperProcessFunction = decltype(&toneShaperProcess);
using ToneTrimPrepareFunction = decltype(&toneTrimPrepare);
using ToneTrimProcessFunction = decltype(&toneTrimProcess);

// The entry points of the families under test, wherever they come from.
struct Api
{
    // Used by the LowCut, Peaking, Resonance, ToneShaper and ToneTrim runs to move a smoother
    // inside the family's own state record, so those runs also depend on the record's layout
    // matching in the module.
    SmootherSetTargetFunction setTarget;
    // Calibration has its own set call, so its change half way does not go through setTarget.
    CalibrationPrepareFunction calibrationPrepare;
    CalibrationSetFunction calibrationSet;
    CalibrationProcessFunction calibrationProcess;
    RmsBalancePrepareFunction rmsBalancePrepare;
    RmsBalanceResetFunction rmsBalanceReset;
    // These three belong together in each block: begin, capture, then process.
    RmsBalanceBeginBlockFunction rmsBalanceBeginBlock;
    RmsBalanceCaptureFunction rmsBalanceCapture;
    RmsBalanceProcessFunction rmsBalanceProcess;
    LowCutPrepareFunction lowCutPrepare;
    LowCutProcessFunction lowCutProcess;
    PeakingPrepareFunction peakingPrepare;
    PeakingUpdateFunction peakingUpdate;
    PeakingProcessFunction peakingProcess;
    ResonancePrepareFunction resonancePrepare;
    ResonanceResetFunction resonanceReset;
    ResonanceProcessFunction resonanceProcess;
    PolishPrepareFunction polishPrepare;
    PolishSetFunction polishSet;
    PolishProcessFunction polishProcess;
    ToneShaperPrepareFunction toneShaperPrepare;
    ToneShaperSetWarmFunction toneShaperSetWarm;
    ToneShaperProcessFunction toneShaperProcess;
    ToneTrimPrepareFunction toneTrimPrepare;
    ToneTrimProcessFunction toneTrimProcess;
};

Api linkedApi()
{
    // Positional, in the order of the Api fields. Entries with the same function type could trade
    // places and still compile, so keep both lists in step.
    return Api { &smootherSetTarget,     &calibrationPrepare, &calibrationSet,    &calibrationProcess,
                 &rmsBalancePrepare,     &rmsBalanceReset,    &rmsBalanceBeginBlock, &rmsBalanceCapture,
                 &rmsBalanceProcess,     &lowCutPrepare,      &lowCutProcess,     &peakingPrepare,
                 &peakingUpdate,         &peakingProcess,     &resonancePrepare,  &resonanceReset,
                 &resonanceProcess,      &polishPrepare,      &polishSet,         &polishProcess,
                 &toneShaperPrepare,     &toneShaperSetWarm,  &toneShaperProcess, &toneTrimPrepare,
                 &toneTrimProcess };
}

Api moduleApi(const LoadedModule& module, std::vector<std::string>& missing)
{
    // Starts with null pointers; each lookup below fills one field or reports the name in missing.
    Api a {};
    // The field gives the lookup its type and the string gives it the symbol. The two must name
    // the same function, because nothing checks the type of the address found.
    module.find(a.setTarget, "smootherSetTarget", missing);
    module.find(a.calibrationPrepare, "calibrationPrepare", missing);
    module.find(a.calibrationSet, "calibrationSet", missing);
    module.find(a.calibrationProcess, "calibrationProcess", missing);
    module.find(a.rmsBalancePrepare, "rmsBalancePrepare", missing);
    module.find(a.rmsBalanceReset, "rmsBalanceReset", missing);
    module.find(a.rmsBalanceBeginBlock, "rmsBalanceBeginBlock", missing);
    module.find(a.rmsBalanceCapture, "rmsBalanceCapture", missing);
    module.find(a.rmsBalanceProcess, "rmsBalanceProcess", missing);
    module.find(a.lowCutPrepare, "lowCutPrepare", missing);
    module.find(a.lowCutProcess, "lowCutProcess", missing);
    module.find(a.peakingPrepare, "peakingPrepare", missing);
    module.find(a.peakingUpdate, "peakingUpdate", missing);
    module.find(a.peakingProcess, "peakingProcess", missing);
    module.find(a.resonancePrepare, "resonancePrepare", missing);
    module.find(a.resonanceReset, "resonanceReset", missing);
    module.find(a.resonanceProcess, "resonanceProcess", missing);
    module.find(a.polishPrepare, "polishPrepare", missing);
    module.find(a.polishSet, "polishSet", missing);
    module.find(a.polishProcess, "polishProcess", missing);
    module.find(a.toneShaperPrepare, "toneShaperPrepare", missing);
    module.find(a.toneShaperSetWarm, "toneShaperSetWarm", missing);
    module.find(a.toneShaperProcess, "toneShaperProcess", missing);
    module.find(a.toneTrimPrepare, "toneTrimPrepare", missing);
    module.find(a.toneTrimProcess, "toneTrimProcess", missing);
    return a;
}

constexpr double rate = 48000.0;
constexpr int length = 9600; // 0.2 s
// Must divide length, since the last block is not shortened, and also length / 2, since the change
// half way is found by an exact comparison. Here 9600 / 240 = 40 blocks, with the change before
// block 20.
constexpr int block = 240;

// Stereo test signal: a loud 900 Hz tone (so the resonance control engages) over seeded noise.
std::array<std::vector<float>, 2> stimulus()
{
    std::array<std::vector<float>, 2> x { std::vector<float>(length), std::vector<float>(length) };
    // A fixed seed makes each call return the same signal, which the test relies on when it builds
    // the input a second time for its last check.
    uint32_t r = 99u;
    for (int i = 0; i < length; ++i)
    {
        r = r * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, which a float holds exactly, and centres them to -0.5..0.5.
        const float n = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        const float tone = 0.4f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 900.0 * i / rate));
        x[0][static_cast<size_t>(i)] = tone + 0.1f * n;
        // The noise has half the size and the opposite sign of the left channel's, so swapped or
        // shared channels would show.
        x[1][static_cast<size_t>(i)] = tone - 0.05f * n;
    }
    return x;
}

// Each family's run: prepare, a parameter change half way, blocks of 240; the processed stereo
// signal is the result.
using Scenario = std::function<void(const Api&, float** ch, int offset, int n, bool halfWay)>;

// Processes a new copy of the stimulus in place and returns it. Prepare runs once before the first
// block, and the table is passed on to both callbacks so they do not depend on where the functions
// come from.
std::array<std::vector<float>, 2> runScenario(const Api& api, const std::function<void(const Api&)>& prepare,
                                              const Scenario& process)
{
    auto x = stimulus();
    prepare(api);
    for (int offset = 0; offset < length; offset += block)
    {
        float* ch[2] = { x[0].data() + offset, x[1].data() + offset };
        // The last argument is true for one block only, the one at offset 4800.
        process(api, ch, offset, block, offset == length / 2);
    }
    return x;
}

// One family's scenario. The run takes the table as its argument, so the same object serves the
// linked side and the module side.
struct Family
{
    // Becomes part of the test name, so it must be unique in the list and limited to characters
    // that GoogleTest accepts in names.
    const char* name;
    std::function<std::array<std::vector<float>, 2>(const Api&)> run;
};

std::vector<Family> families()
{
    // The states are static, so the lambdas can use them without a capture and they outlive this
    // function. Both runs of a family therefore share one record: the second run finds what the
    // first left, and its prepare call has to put that back to the start. Runs must follow one
    // another and not overlap.
    static CalibrationState calibration;
    static RmsBalanceState balance;
    static std::array<std::vector<float>, 4> rows;
    // Holds one block, so the RmsBalance step must not be given more than block samples.
    static std::vector<float> reference(static_cast<size_t>(block));
    static LowCutState lowCut;
    static PeakingState peaking;
    static ResonanceState resonance;
    static PolishState polish;
    // Work buffers for the Polish call, one per channel and one block long. Unlike the RmsBalance
    // rows they are not cleared between runs.
    static std::array<std::vector<float>, 2> polishCopies { std::vector<float>(static_cast<size_t>(block)),
                                                             std::vector<float>(static_cast<size_t>(block)) };
    static std::vector<float> polishAmounts(static_cast<size_t>(block));
    static ToneShaperState shaper;
    static ToneTrimState trim;

    // The list is built again on each call, but the static states behind it stay the same. The
    // position of an entry is its test index.
    return {
        { "Calibration",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.calibrationPrepare(&calibration, rate, 35.0f, true); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      // The amount moves from 35 to 90, so the second half covers the change as
                      // well as the new setting.
                      if (halfWay)
                          a.calibrationSet(&calibration, 90.0f, true);
                      a.calibrationProcess(&calibration, ch, n, 2);
                  });
          } },
        { "RmsBalance",
          [](const Api& api) {
              return runScenario(
                  api,
                  [](const Api& a) {
                      // Clears what the previous run left in the rows. It also has to come before
                      // the data() calls below, because the first assign allocates the memory.
                      for (auto& r : rows)
                          r.assign(static_cast<size_t>(block), 0.0f);
                      // The rows are static, so these pointers stay valid through the blocks that
                      // follow prepare.
                      a.rmsBalancePrepare(&balance, rate, block, true, rows[0].data(), rows[1].data(),
                                          rows[2].data(), rows[3].data());
                  },
                  [](const Api& a, float** ch, int, int n, bool) {
                      // The block is the "processed" side of a step that lost 3 dB.
                      for (int i = 0; i < n; ++i)
                          reference[static_cast<size_t>(i)] = ch[0][i] * 1.41f;
                      // Both reference channels point to the same buffer, made from the left
                      // channel. The factor 1.41 is 20 * log10(1.41), or about 2.98 dB.
                      float* ref[2] = { reference.data(), reference.data() };
                      a.rmsBalanceBeginBlock(&balance, n);
                      // Has to come before process, which writes to ch: the capture needs the
                      // block as it was.
                      a.rmsBalanceCapture(&balance, 0, ref, ch, 2, n);
                      a.rmsBalanceProcess(&balance, ch, 2, n);
                  });
          } },
        { "LowCut",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.lowCutPrepare(&lowCut, rate, false); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      // Prepared with false and then sent to 1.0, so the run covers the first
                      // setting, the transition and the new one.
                      if (halfWay)
                          a.setTarget(&lowCut.enable, 1.0f);
                      a.lowCutProcess(&lowCut, ch, n, 2);
                  });
          } },
        { "Peaking",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.peakingPrepare(&peaking, rate, 2, false); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      // Moves the amount smoother by way of the shared entry point, with the
                      // filter's state carried on from the first half.
                      if (halfWay)
                          a.setTarget(&peaking.amount, 1.0f);
                      a.peakingProcess(&peaking, ch, n, 2);
                  });
          } },
        { "Resonance",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.resonancePrepare(&resonance, rate, 2, true); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      // The opposite direction to LowCut: prepared with true and sent to 0.0 half
                      // way, so this run covers the way out.
                      if (halfWay)
                          a.setTarget(&resonance.enable, 0.0f);
                      a.resonanceProcess(&resonance, ch, n, 2);
                  });
          } },
        { "Polish",
          [](const Api& api) {
              return runScenario(
                  api,
                  [](const Api& a) {
                      // Only the first and last of the five settings are non-zero, here and in the
                      // change below.
                      const float settings[5] = { 60.0f, 0.0f, 0.0f, 0.0f, 20.0f };
                      a.polishPrepare(&polish, rate, 2, block, settings, false);
                  },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      if (halfWay)
                      {
                          // Both non-zero settings change sign, 60 to -40 and 20 to -70, so the
                          // run covers each side of zero.
                          const float settings[5] = { -40.0f, 0.0f, 0.0f, 0.0f, -70.0f };
                          a.polishSet(&polish, settings);
                      }
                      // Points at the static work buffers, which hold one block; n equals block in
                      // runScenario.
                      float* copies[2] = { polishCopies[0].data(), polishCopies[1].data() };
                      a.polishProcess(&polish, ch, n, 2, copies, polishAmounts.data());
                  });
          } },
        { "ToneShaper",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.toneShaperPrepare(&shaper, rate, 2, block, 40.0f, false, 0, 1); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      if (halfWay)
                      {
                          // The shelf crosses zero, from 40 to -30, and the next line changes the
                          // warm setting in the same block, so both transitions overlap.
                          a.setTarget(&shaper.shelfAmount, -30.0f);
                          // The last two arguments are swapped compared with prepare, 0 and 1
                          // there and 1 and 0 here, so both of them change.
                          a.toneShaperSetWarm(&shaper, true, 1, 0);
                      }
                      a.toneShaperProcess(&shaper, ch, n, 2);
                  });
          } },
        { "ToneTrim",
          [](const Api& api) {
              return runScenario(
                  api, [](const Api& a) { a.toneTrimPrepare(&trim, rate, 60.0f); },
                  [](const Api& a, float** ch, int, int n, bool halfWay) {
                      // Moves from 60 to -45, so the trim passes through zero during the second
                      // half.
                      if (halfWay)
                          a.setTarget(&trim.trim, -45.0f);
                      a.toneTrimProcess(&trim, ch, n, 2);
                  });
          } },
    };
}

using Case = std::tuple<const char*, size_t>;

// A case holds a module path and an index into families(), and the test fetches the family itself.
class ModuleEntryPoints : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(ModuleEntryPoints, FamilyRunThroughTheModuleMatchesTheLinkedLibraryBitForBit)
{
    const auto [modulePath, familyIndex] = GetParam();
    // Declared before the table taken from it, so the module object outlives every call made
    // through those pointers.
    LoadedModule module(modulePath);
    ASSERT_TRUE(module.loaded()) << modulePath;
    std::vector<std::string> missing;
    const Api fromModule = moduleApi(module, missing);
    // Has to stop the test here, since a run with a gap in the table would call through null.
    ASSERT_TRUE(missing.empty()) << missing.front() << " is not exported";
    // The module's own copy, not the one linked into this test.
    ASSERT_NE(reinterpret_cast<void*>(fromModule.calibrationProcess), reinterpret_cast<void*>(&calibrationProcess));

    // Copied on purpose: families() returns a temporary, and a reference to its element would
    // dangle after this statement.
    const Family family = families()[familyIndex];
    // Returned by value, so the second run cannot change this result although both work on the
    // same static state.
    const auto expected = family.run(linkedApi());
    const auto actual = family.run(fromModule);
    // Compares sample by sample, so a failure names the first channel and sample that differ. A
    // NaN fails here even on both sides, because it is not equal to itself.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
            ASSERT_EQ(actual[c][i], expected[c][i]) << family.name << ", channel " << c << ", sample " << i;

    // The run did something: a family that left the signal alone would compare equal trivially.
    const auto input = stimulus();
    // Looks at the left channel only, which is enough to show that the family changed the signal.
    EXPECT_NE(expected[0], input[0]) << family.name;
}

// Two modules times eight families give 16 cases. The range takes its end from families(), so a
// new entry there is tested without a change here.
INSTANTIATE_TEST_SUITE_P(BothModules, ModuleEntryPoints,
                         ::testing::Combine(::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                                            ::testing::Range<size_t>(0, families().size())),
                         [](const auto& info) {
                             // Turning one side into a std::string makes this compare the text of
                             // the paths and not the addresses of two C strings.
                             const std::string module = std::get<0>(info.param) == std::string(TAVRIN_MODULE_BINARY)
                                                            ? "Tavrin"
                                                            : "TavrinCpu0";
                             // Index 2 with the first module gives Tavrin_LowCut. The module part
                             // keeps the names unique, since each family appears once per module.
                             return module + "_" + families()[std::get<1>(info.param)].name;
                         });
