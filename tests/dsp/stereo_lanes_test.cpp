// The low cut and the mid boost run a stereo block with both channels side by side in lanes; each
// channel must come out bit for bit as the one-channel loop gives it on that channel's own state,
// through switch ramps, coefficient updates, odd block sizes and several rates.
#include "dsp_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace tavrin::test;

namespace
{

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs `stage` on a stereo pair in blocks, and beside it the same stage on each channel alone
// (mono calls, the right channel's state moved into the first slot); `toggle(s, block)` changes
// the switches of every copy the same way before a block.
template <class State, class Process, class Toggle>
void expectStereoEqualsTwoMonoRuns(State prepared, Process process, Toggle toggle, double sampleRate,
                                   int blockSize)
{
    const int length = static_cast<int>(sampleRate * 0.6);
    std::vector<float> stereo[2] = { noise(length, 3, 0.7f), noise(length, 8, 0.5f) };
    std::vector<float> mono[2] = { stereo[0], stereo[1] };

    State both = prepared;
    State alone[2] = { prepared, prepared };
    const int sizes[] = { blockSize, 1, 2 * blockSize + 3, 7 };
    int block = 0;
    for (int start = 0; start < length; ++block)
    {
        const int n = std::min(sizes[block % 4], length - start);
        toggle(both, block);
        toggle(alone[0], block);
        toggle(alone[1], block);

        float* pair[2] = { stereo[0].data() + start, stereo[1].data() + start };
        process(&both, pair, n, 2);
        for (int c = 0; c < 2; ++c)
        {
            // The right channel's run keeps its state in the first slot between blocks.
            if (c == 1)
                std::swap(alone[1].state[0], alone[1].state[1]);
            float* one[1] = { mono[c].data() + start };
            process(&alone[c], one, n, 1);
            if (c == 1)
                std::swap(alone[1].state[0], alone[1].state[1]);
        }
        start += n;
    }
    EXPECT_TRUE(sameBits(stereo[0], mono[0]));
    EXPECT_TRUE(sameBits(stereo[1], mono[1]));
    EXPECT_EQ(0, std::memcmp(both.state[0], alone[0].state[0], sizeof(both.state[0])));
    EXPECT_EQ(0, std::memcmp(both.state[1], alone[1].state[1], sizeof(both.state[1])));
}

struct RateCase
{
    double sampleRate;
    int blockSize;
};

class StereoLanes : public testing::TestWithParam<RateCase>
{
};

} // namespace

TEST_P(StereoLanes, LowCutGivesEachChannelTheBitsOfItsOwnOneChannelRun)
{
    const RateCase c = GetParam();
    LowCutState s;
    std::memset(&s, 0, sizeof(s));
    lowCutPrepare(&s, c.sampleRate, false);
    expectStereoEqualsTwoMonoRuns(
        s, [](LowCutState* x, float** ch, int n, int nch) { lowCutProcess(x, ch, n, nch); },
        [](LowCutState& x, int block) {
            if (block == 5 || block == 40)
                smootherSetTarget(&x.enable, block == 5 ? 1.0f : 0.0f);
        },
        c.sampleRate, c.blockSize);
}

TEST_P(StereoLanes, MidBoostGivesEachChannelTheBitsOfItsOwnOneChannelRun)
{
    const RateCase c = GetParam();
    PeakingState s;
    std::memset(&s, 0, sizeof(s));
    peakingPrepare(&s, c.sampleRate, 2, false);
    expectStereoEqualsTwoMonoRuns(
        s, [](PeakingState* x, float** ch, int n, int nch) { peakingProcess(x, ch, n, nch); },
        [](PeakingState& x, int block) {
            // The boost ramps in, part-way out and in again, redesigned every update interval.
            if (block == 3 || block == 30 || block == 50)
                smootherSetTarget(&x.amount, block == 30 ? 0.4f : 1.0f);
        },
        c.sampleRate, c.blockSize);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, StereoLanes,
                         testing::Values(RateCase { 44100.0, 61 }, RateCase { 48000.0, 512 },
                                         RateCase { 96000.0, 100 }),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(static_cast<int>(info.param.sampleRate)) + "HzBlocksOf"
                                    + std::to_string(info.param.blockSize);
                         });
