// The dynamics families called the way an outside caller of the built module calls them: every
// entry point looked up by name in the loaded module, each run compared bit for bit with the same
// run through the library linked into this test.
#include "loaded_module.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>


using tavrin::test::LoadedModule;

namespace
{

using MultibandDefaultsFunction = decltype(&multibandDefaults);
using MultibandPrepareFunction = decltype(&multibandPrepare);
using MultibandUpdateFunction = decltype(&multibandUpdate);
using MultibandResetFunction = decltype(&multibandReset);
using MultibandProcessFunction = decltype(&multibandProcess);
using DynamicsGainReductionFunction = decltype(&dynamicsGainReduction);
using ConditionerPrepareFunction = decltype(&conditionerPrepare);
using ConditionerUpdateFunction = decltype(&conditionerUpdate);
using ConditionerResetFunction = decltype(&conditionerReset);
using ConditionerPreProcessFunction = decltype(&conditionerPreProcess);
using ConditionerPostProcessFunction = decltype(&conditionerPostProcess);
using DynamicsShelfFunction = decltype(&dynamicsShelf);
using DynamicsChainPrepareFunction = decltype(&dynamicsChainPrepare);
using DynamicsChainSetEnabledFunction = decltype(&dynamicsChainSetEnabled);
using DynamicsChainProcessFunction = decltype(&dynamicsChainProcess);
using DynamicsCompensationProcessFunction = decltype(&dynamicsCompensationProcess);

// The entry points under test, wherever they come from.
struct DynamicsApi
{
    MultibandDefaultsFunction multibandDefaults;
    MultibandPrepareFunction multibandPrepare;
    MultibandUpdateFunction multibandUpdate;
    MultibandResetFunction multibandReset;
    MultibandProcessFunction multibandProcess;
    DynamicsGainReductionFunction dynamicsGainReduction;
    ConditionerPrepareFunction conditionerPrepare;
    ConditionerUpdateFunction conditionerUpdate;
    ConditionerResetFunction conditionerReset;
    ConditionerPreProcessFunction conditionerPreProcess;
    ConditionerPostProcessFunction conditionerPostProcess;
    DynamicsShelfFunction dynamicsShelf;
    DynamicsChainPrepareFunction dynamicsChainPrepare;
    DynamicsChainSetEnabledFunction dynamicsChainSetEnabled;
    DynamicsChainProcessFunction dynamicsChainProcess;
    DynamicsCompensationProcessFunction dynamicsCompensationProcess;
};

// The initialisation is positional, so the pointers must follow the declaration order of
// DynamicsApi; a field added or moved there has to be matched here.
DynamicsApi linkedApi()
{
    return DynamicsApi { &multibandDefaults,     &multibandPrepare,        &multibandUpdate,
                         &multibandReset,        &multibandProcess,        &dynamicsGainReduction,
                         &conditionerPrepare,    &conditionerUpdate,       &conditionerReset,
                         &conditionerPreProcess, &conditionerPostProcess,  &dynamicsShelf,
                         &dynamicsChainPrepare,  &dynamicsChainSetEnabled, &dynamicsChainProcess,
                         &dynamicsCompensationProcess };
}

// Every pointer starts null and the lookups carry on after one fails, so `missing` ends up naming
// all absent functions, not just the first. The pointers lead into the module's code and are
// usable only while the LoadedModule lives, because its destructor unloads it.
DynamicsApi moduleApi(const LoadedModule& module, std::vector<std::string>& missing)
{
    DynamicsApi a {};
    // The strings must match the exported symbols exactly. The compiler checks neither them nor
    // the signature behind the address, since the pointer type comes from the header alone.
    module.find(a.multibandDefaults, "multibandDefaults", missing);
    module.find(a.multibandPrepare, "multibandPrepare", missing);
    module.find(a.multibandUpdate, "multibandUpdate", missing);
    module.find(a.multibandReset, "multibandReset", missing);
    module.find(a.multibandProcess, "multibandProcess", missing);
    module.find(a.dynamicsGainReduction, "dynamicsGainReduction", missing);
    module.find(a.conditionerPrepare, "conditionerPrepare", missing);
    module.find(a.conditionerUpdate, "conditionerUpdate", missing);
    module.find(a.conditionerReset, "conditionerReset", missing);
    module.find(a.conditionerPreProcess, "conditionerPreProcess", missing);
    module.find(a.conditionerPostProcess, "conditionerPostProcess", missing);
    module.find(a.dynamicsShelf, "dynamicsShelf", missing);
    module.find(a.dynamicsChainPrepare, "dynamicsChainPrepare", missing);
    module.find(a.dynamicsChainSetEnabled, "dynamicsChainSetEnabled", missing);
    module.find(a.dynamicsChainProcess, "dynamicsChainProcess", missing);
    module.find(a.dynamicsCompensationProcess, "dynamicsCompensationProcess", missing);
    return a;
}

constexpr double rate = 48000.0;
constexpr int length = 48000; // 1 s: long enough for the conditioning depths to move
// 48000 / 240 gives 200 blocks of 5 ms, indexes 0 to 199. The length has to stay a multiple of the
// block, because runBlocks hands over a full block each time and a remainder would run past the
// end of the vectors.
constexpr int block = 240;

using Signal = std::array<std::vector<float>, 2>;

// A loud 50 Hz tone (band 0 compresses and conditions) over seeded noise on both channels.
Signal stimulus()
{
    Signal x { std::vector<float>(length), std::vector<float>(length) };
    // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same samples on each
    // call, which comparing separate runs relies on.
    uint32_t r = 7u;
    for (int i = 0; i < length; ++i)
    {
        r = r * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit integer, which a float holds exactly, so n lies
        // in [-0.5, 0.5). The first step gives r = 1025555898, r >> 8 = 4006077 and n of about
        // -0.261.
        const float n = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        const float tone = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 50.0 * i / rate));
        // The noise enters the channels with opposite sign and different weight, so they differ
        // and a mix-up between them would show. Peaks stay within 0.65 on the first channel and
        // 0.6 on the second.
        x[0][static_cast<size_t>(i)] = tone + 0.3f * n;
        x[1][static_cast<size_t>(i)] = tone - 0.2f * n;
    }
    return x;
}

// Runs blocks of the stimulus through process(ch, n, blockIndex); the processed signal plus any
// values the run appends to `extra` form the result.
struct Result
{
    Signal signal;
    std::vector<float> extra;
};

Result runBlocks(const std::function<void(float**, int, int, std::vector<float>&)>& process)
{
    // The signal starts as the input and is processed in place, each block being overwritten with
    // its output.
    Result result { stimulus(), {} };
    for (int offset = 0, index = 0; offset < length; offset += block, ++index)
    {
        float* ch[2] = { result.signal[0].data() + offset, result.signal[1].data() + offset };
        process(ch, block, index, result.extra);
    }
    return result;
}

struct Family
{
    // Becomes part of the gtest case name as well as the failure messages, so it must be unique
    // and limited to letters, digits and underscores.
    const char* name;
    // Builds new state and a new stimulus on each call, so two runs differ only in the functions
    // passed in.
    std::function<Result(const DynamicsApi&)> run;
};

// The position in this list is the family index of the test parameter; a new entry is run only
// once the range in the suite's instantiation covers it.
std::vector<Family> families()
{
    return {
        { "DynamicsChain",
          [](const DynamicsApi& a) {
              // The test allocates the state and reads its fields directly, so the module must be
              // built with the same struct layout as this test.
              auto s = std::make_shared<DynamicsChainState>();
              a.dynamicsChainPrepare(s.get(), rate, 2, true);
              return runBlocks([&](float** ch, int n, int index, std::vector<float>& extra) {
                  // Switches off at block 100 (0.5 s) and on again at block 150 (0.75 s), so the
                  // comparison covers both transitions.
                  if (index == 100 || index == 150)
                      a.dynamicsChainSetEnabled(s.get(), index == 150);
                  a.dynamicsChainProcess(s.get(), ch, n, 2);
                  extra.push_back(s->compensation.target);
                  extra.insert(extra.end(), s->multiband.bandReductionDb, s->multiband.bandReductionDb + 4);
              });
          } },
        { "MultibandAndConditioner",
          [](const DynamicsApi& a) {
              auto mb = std::make_shared<MultibandState>();
              auto cond = std::make_shared<ConditionerState>();
              // One zeroed buffer serves both states: the multiband gets it from element 0 and the
              // conditioner from element 24. It stays alive until the last block has run.
              auto storage = std::make_shared<std::array<float, 48>>();
              a.multibandDefaults(mb.get());
              a.multibandPrepare(mb.get(), rate, 2, 50.0f, storage->data());
              a.conditionerPrepare(cond.get(), rate, 2, 50.0f, true, storage->data() + 24);
              return runBlocks([&](float** ch, int n, int index, std::vector<float>& extra) {
                  // Resetting and updating at 0.6 s, after 120 blocks of signal, compares these
                  // calls on state that has been running rather than on freshly prepared state.
                  if (index == 120)
                  {
                      a.multibandReset(mb.get());
                      a.conditionerReset(cond.get());
                      const float gains[4] = { -2.0f, 1.0f, 0.5f, -1.0f };
                      a.multibandUpdate(mb.get(), gains);
                      a.conditionerUpdate(cond.get());
                  }
                  // The order matters: the post stage takes the band reductions as they stand
                  // after the multiband has handled this same block.
                  a.conditionerPreProcess(cond.get(), ch, n, 2, 50.0f);
                  a.multibandProcess(mb.get(), ch, n, 2);
                  a.conditionerPostProcess(cond.get(), ch, n, 2, mb->bandReductionDb);
                  extra.insert(extra.end(), cond->publishedDepthDb, cond->publishedDepthDb + 4);
                  extra.push_back(mb->maxReductionRatio);
                  // Calls the gain function on its own, outside the signal path. The first
                  // argument climbs from -60 at block 0 to -10.25 at block 199, while the last
                  // cycles through 0 to 3 in steps of 0.5.
                  extra.push_back(a.dynamicsGainReduction(-60.0f + 0.25f * static_cast<float>(index), &mb->bands[1],
                                                          0.5f * static_cast<float>(index % 7)));
              });
          } },
        { "CompensationMixer",
          [](const DynamicsApi& a) {
              // The table has no prepare function for this state, so the fields are filled by hand
              // before the first block.
              auto s = std::make_shared<DynamicsCompensationState>();
              *s = DynamicsCompensationState {};
              const float frequencies[3] = { 300.0f, 1800.0f, 10000.0f };
              const float gains[3] = { 2.0f, -1.5f, 1.0f };
              for (int i = 0; i < 3; ++i)
              {
                  // Entries 2i and 2i + 1 get identical shelves; i = 1 fills entries 2 and 3 with
                  // 1800 Hz and -1.5. Going through the table means that a difference in
                  // dynamicsShelf reaches the compared output too.
                  a.dynamicsShelf(s->shelfCoefs[2 * i], rate, frequencies[i], gains[i]);
                  a.dynamicsShelf(s->shelfCoefs[2 * i + 1], rate, frequencies[i], gains[i]);
              }
              s->mix = Smoother { 0.0f, 0.0f, 0, 0.0f, 2400 };
              s->inputGain = 0.8f;
              s->channels = 2;
              s->enabled = 1;
              s->prepared = 1;
              return runBlocks([&](float** ch, int n, int index, std::vector<float>& extra) {
                  // The flag is cleared directly in the state halfway through, so blocks 0 to 99
                  // run enabled and 100 to 199 disabled.
                  if (index == 100)
                      s->enabled = 0;
                  a.dynamicsCompensationProcess(s.get(), ch, n, 2);
                  extra.push_back(s->mix.current);
              });
          } },
    };
}

using Case = std::tuple<const char*, size_t>;

class DynamicsEntryPoints : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(DynamicsEntryPoints, FamilyRunThroughTheModuleMatchesTheLinkedLibraryBitForBit)
{
    const auto [modulePath, familyIndex] = GetParam();
    // Has to outlive every call through fromModule, as its destructor unloads the code those
    // pointers lead to.
    LoadedModule module(modulePath);
    ASSERT_TRUE(module.loaded()) << modulePath;
    std::vector<std::string> missing;
    const DynamicsApi fromModule = moduleApi(module, missing);
    // The message is evaluated only on failure, when the list has at least one name, so front() is
    // never called on an empty vector.
    ASSERT_TRUE(missing.empty()) << missing.front() << " is not exported";
    // The module's own copy, not the one linked into this test.
    ASSERT_NE(reinterpret_cast<void*>(fromModule.dynamicsChainProcess), reinterpret_cast<void*>(&dynamicsChainProcess));

    // Copied by value because families() returns a temporary vector; a reference to its element
    // would dangle after this statement.
    const Family family = families()[familyIndex];
    const Result expected = family.run(linkedApi());
    const Result actual = family.run(fromModule);
    // Exact equality with no tolerance, stopping at the first differing sample. A NaN fails even
    // if both runs produce it, since it never equals itself.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected.signal[c].size(); ++i)
            ASSERT_EQ(actual.signal[c][i], expected.signal[c][i])
                << family.name << ", channel " << c << ", sample " << i;
    // Checked first so that the loop below can index both vectors by the expected size.
    ASSERT_EQ(actual.extra.size(), expected.extra.size());
    for (size_t i = 0; i < expected.extra.size(); ++i)
        ASSERT_EQ(actual.extra[i], expected.extra[i]) << family.name << ", value " << i;

    // The run did something: a family that left the signal alone would compare equal trivially.
    EXPECT_NE(expected.signal[0], stimulus()[0]) << family.name;
}

// Two modules times three families give six cases.
INSTANTIATE_TEST_SUITE_P(BothModules, DynamicsEntryPoints,
                         ::testing::Combine(::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                                            ::testing::Range<size_t>(0, 3)),
                         [](const auto& info) {
                             // Compared as std::string because the parameter is a const char*, and
                             // == on two pointers would compare addresses instead of text.
                             const std::string module = std::get<0>(info.param) == std::string(TAVRIN_MODULE_BINARY)
                                                            ? "Tavrin"
                                                            : "TavrinCpu0";
                             return module + "_" + families()[std::get<1>(info.param)].name;
                         });
