#include "chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using tavrin::test::ChainTest;
using tavrin::test::Stereo;
using tavrin::test::stereoNoise;

constexpr int block = 1000;
constexpr int fadeLength = 5760; // 0.12 s at 48 kHz

// A record or array made only of floats, each equal to zero (either sign).
template <typename FloatRecord>
bool allZero(const FloatRecord& values)
{
    static_assert(sizeof(values) % sizeof(float) == 0);
    const auto* floats = reinterpret_cast<const float*>(&values);
    return std::all_of(floats, floats + sizeof(values) / sizeof(float), [](float v) { return v == 0.0f; });
}

bool allZero(const float* values, int count)
{
    return std::all_of(values, values + count, [](float v) { return v == 0.0f; });
}

// Signal memory of every module stage, each exactly zero. After a reset with silent input a
// stage's memory stays exactly zero; a stage that was not reset still rings with its history.
std::vector<std::string> stagesWithMemory(const ChainEngine& chain)
{
    std::vector<std::string> found;
    auto check = [&](bool zero, const char* name) {
        if (! zero)
            found.emplace_back(name);
    };
    check(allZero(chain.peaking.state), "peaking");
    check(allZero(chain.resonance.cutState) && allZero(chain.resonance.centres), "resonance");
    check(allZero(chain.dynamics.multiband.shelfState) && allZero(chain.dynamics.multiband.detectors), "multiband");
    check(allZero(chain.dynamics.conditioner.preShelfState) && allZero(chain.dynamics.conditioner.postShelfState),
          "conditioner");
    check(allZero(chain.smart.bandState) && allZero(chain.smart.analysisState) && allZero(chain.smart.fixedState),
          "adaptive EQ");
    check(allZero(chain.polish.state.sectionState) && allZero(chain.polish.state.nonlinearState), "polish");
    check(allZero(chain.tone.shaper.filterState) && allZero(chain.tone.trim.filterState), "tone shaper and trim");
    check(allZero(chain.tone.delayLines[0].data(), static_cast<int>(chain.tone.delayLines[0].size())),
          "tone dry delay");
    check(allZero(chain.tone.kernelOutputs[chain.tone.currentKernel].getReadPointer(0), block), "tone kernel");
    check(allZero(chain.preColour.delays[3].samples) && allZero(chain.preCompression.delays[3].samples),
          "analog alignment");
    return found;
}

} // namespace

TEST_F(ChainTest, AnOrderChangeFadesOutSwapsWithEveryStageClearedAndFadesBackInOverTheDrySignal)
{
    // The low cut is not a cleared stage; off, it passes silence on as exact zeros.
    set("analogLowCutEnabled", 0.0f);
    auto chain = preparedChain(48000.0, block, 0);
    const int latency = chain->reportedLatency;
    const int stage = chain->stageLatency();
    const float compensation = chain->compensationRamp.current;
    ASSERT_EQ(chain->compensationRamp.stepsLeft, 0);

    // Silence from shortly before the swap until the block after it.
    Stereo in = stereoNoise(24 * block);
    for (int t = 15764; t < 17 * block; ++t)
        in.left[static_cast<size_t>(t)] = in.right[static_cast<size_t>(t)] = 0.0f;
    Stereo out = in;

    const ModuleOrder reversed { 4, 3, 2, 1, 0 };
    std::vector<int> stepsLeft, orderAfter;
    std::vector<std::string> memoryBeforeSwap, memoryAfterSwap;
    run(*chain, out, block, 0, nullptr, nullptr, [&](int offset) {
        if (offset == 10 * block)
            model.setModuleOrder(reversed);
        if (offset == 16 * block)
            memoryBeforeSwap = stagesWithMemory(*chain);
        if (offset == 17 * block)
            memoryAfterSwap = stagesWithMemory(*chain);
        if (offset > 0)
        {
            stepsLeft.push_back(chain->orderFade.stepsLeft);
            orderAfter.push_back(chain->currentOrder == reversed ? 1 : 0);
        }
    });

    // Fade-out: blocks 10 to 15 (the ramp lands on 0 inside block 15); the order stays.
    for (int b = 10; b <= 14; ++b)
        EXPECT_EQ(stepsLeft[static_cast<size_t>(b)], fadeLength - (b - 9) * block) << b;
    EXPECT_EQ(stepsLeft[15], 0);
    for (int b = 0; b <= 15; ++b)
        EXPECT_EQ(orderAfter[static_cast<size_t>(b)], 0) << b;

    // Swap at the next sub-block boundary, then the fade-in over the same length.
    for (int b = 16; b <= 20; ++b)
    {
        EXPECT_EQ(orderAfter[static_cast<size_t>(b)], 1) << b;
        EXPECT_EQ(stepsLeft[static_cast<size_t>(b)], fadeLength - (b - 15) * block) << b;
    }
    EXPECT_EQ(stepsLeft[21], 0);
    EXPECT_EQ(chain->orderFade.current, 1.0f);

    // At the bottom of the fade only the dry signal is heard: the input delayed like the
    // processed signal, at the master gains (the last 240 samples before the swap, heard after
    // the padding).
    const int padding = latency - stage;
    for (int t = 15760 + padding; t < 16 * block + padding; ++t)
    {
        const float expected = in.left[static_cast<size_t>(t - latency)] * compensation;
        ASSERT_EQ(out.left[static_cast<size_t>(t)], expected) << t;
    }

    EXPECT_FALSE(memoryBeforeSwap.empty()) << "the stages still carry the signal before the swap";
    EXPECT_TRUE(memoryAfterSwap.empty()) << "not cleared at the swap: " << ::testing::PrintToString(memoryAfterSwap);
}

TEST_F(ChainTest, ReturningToThePlayingOrderDuringTheFadeOutFadesBackInWithoutAReset)
{
    TavrinProcessor steadyProcessor(tavrinIdentity);
    auto steady = std::make_unique<ChainEngine>(steadyProcessor.getModel());
    steady->prepare(48000.0, block, 2, 0);
    auto chain = preparedChain(48000.0, block, 0);

    const Stereo in = stereoNoise(30 * block);
    Stereo a = in, b = in;
    bool swapped = false;
    run(*chain, a, block, 0, nullptr, nullptr, [&](int offset) {
        if (offset == 10 * block)
            model.setModuleOrder({ 2, 0, 1, 4, 3 });
        if (offset == 12 * block)
            model.setModuleOrder({ 0, 1, 2, 3, 4 });
        swapped = swapped || chain->currentOrder != ModuleOrder { 0, 1, 2, 3, 4 };
    });
    run(*steady, b, block, 0);
    EXPECT_FALSE(swapped);

    // The fade back starts from where the fade-out stood and takes the full ramp: from 12000 +
    // 5760 on the processed part is whole again, and the unreset stages give the steady output.
    const size_t whole = 12 * block + fadeLength + static_cast<size_t>(chain->reportedLatency - chain->stageLatency());
    EXPECT_NE(std::memcmp(a.left.data() + 10 * block, b.left.data() + 10 * block, 2 * block * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.left.data() + whole, b.left.data() + whole, (a.left.size() - whole) * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.right.data() + whole, b.right.data() + whole, (a.right.size() - whole) * sizeof(float)), 0);
}

TEST_F(ChainTest, FurtherOrderChangesRetargetTheRunningFadeWithoutRestartingIt)
{
    auto chain = preparedChain(48000.0, block, 0);
    Stereo x = stereoNoise(24 * block);
    const ModuleOrder first { 1, 0, 2, 3, 4 };
    const ModuleOrder second { 3, 4, 0, 1, 2 };
    const ModuleOrder third { 0, 1, 2, 4, 3 };
    float currentBeforeThird = 0.0f;
    run(*chain, x, block, 0, nullptr, nullptr, [&](int offset) {
        if (offset == 10 * block)
            model.setModuleOrder(first);
        if (offset == 12 * block)
            model.setModuleOrder(second);
        if (offset == 13 * block)
        {
            // The second change replaced the pending order; the ramp ran on.
            EXPECT_EQ(chain->pendingOrder, second);
            EXPECT_EQ(chain->orderFade.stepsLeft, fadeLength - 3 * block);
        }
        if (offset == 17 * block)
        {
            EXPECT_EQ(chain->currentOrder, second) << "swapped to the latest order";
            currentBeforeThird = chain->orderFade.current;
            model.setModuleOrder(third);
        }
        if (offset == 18 * block)
        {
            // A change during the fade-in ramps out again from where the fade stood.
            EXPECT_EQ(chain->orderFade.target, 0.0f);
            EXPECT_LT(chain->orderFade.current, currentBeforeThird);
            EXPECT_EQ(chain->orderFade.stepsLeft, fadeLength - block);
        }
    });
    EXPECT_EQ(chain->currentOrder, third);
}
