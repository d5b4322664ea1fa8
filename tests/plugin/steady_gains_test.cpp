// The chain's tail and master stage and the processor's output mix take a block-wide path while
// their gain followers are at rest. A follower kept "ramping" by zero steps returns the same
// values through the per-sample path, so running both side by side shows that the two paths give
// the same bits, through real ramps that start and end inside blocks.
#include "chain_fixture.h"

#include <cstring>

using namespace tavrin::test;

namespace
{

// Keeps a follower at rest on the per-sample path: a ramp of zero steps towards its own value.
void holdOnRampPath(Smoother& s)
{
    // A follower that is really ramping is left alone. For one at rest, the zero increment keeps
    // the value, and 1 << 30 steps cannot run out here: the longer of the two tests renders 57600
    // samples.
    if (s.stepsLeft <= 0)
    {
        s.target = s.current;
        s.increment = 0.0f;
        s.stepsLeft = 1 << 30;
    }
}

// Compares bits, not values, so 0.0 and -0.0 differ. The sizes come first because memcmp reads
// a.size() floats from both vectors.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct SteadyCase
{
    const char* name;
    int qualityMode;
    int channels;
    // First of the four block lengths that the test cycles through.
    int blockSize;
};

class ChainSteadyGains : public ChainTest, public testing::WithParamInterface<SteadyCase>
{
};

} // namespace

TEST_P(ChainSteadyGains, GiveTheSameBitsAsThePerSampleFollowers)
{
    const SteadyCase c = GetParam();
    const double rate = 48000.0;
    auto settledChain = preparedChain(rate, 512, c.qualityMode, c.channels);
    auto rampingChain = preparedChain(rate, 512, c.qualityMode, c.channels);

    Stereo a = stereoNoise(static_cast<int>(rate * 1.2));
    // The mono case hands the chain only the left channel, so the right one is silenced alike in
    // both signals.
    if (c.channels == 1)
        a.right.assign(a.right.size(), 0.0f);
    Stereo b = a;

    // The lengths repeat in a cycle of four, so ramps meet block edges at shifting positions: a
    // blockSize of 512 puts blocks at 0, 512, 513, 550 and 1062. The loop step and the length
    // inside the loop must index with the same block number, which is why block is incremented
    // only in the step.
    const int sizes[] = { c.blockSize, 1, 37, 512 };
    float* dataA[2] = { a.left.data(), a.right.data() };
    float* dataB[2] = { b.left.data(), b.right.data() };
    int block = 0;
    for (int offset = 0; offset < a.length(); offset += sizes[block++ % 4])
    {
        // Mix, output and calibration changes start ramps of 20-25 ms that end inside blocks.
        if (block == 20)
            set("mix", 60.0f);
        // The changes lie 25 blocks apart, over 3600 samples even in the 61-sample case. A ramp of
        // 25 ms takes 1200 samples, so it has ended before the next one starts.
        if (block == 45)
            set("output", -4.5f);
        if (block == 70)
            set("compression", 80.0f);
        if (block == 95)
            set("mix", 100.0f);

        // Repeated before each block, because a real ramp that ended in the last one leaves its
        // follower at rest, back on the block-wide path.
        for (Smoother* s : { &rampingChain->orderFade, &rampingChain->mixRamp, &rampingChain->compensationRamp,
                             &rampingChain->outputRamp, &rampingChain->calibration.inverseGain })
            holdOnRampPath(*s);

        const int len = std::min(sizes[block % 4], a.length() - offset);
        // The buffers refer to the signals at this offset without copying, so each chain
        // overwrites its own signal.
        juce::AudioBuffer<float> blockA(dataA, c.channels, offset, len);
        juce::AudioBuffer<float> blockB(dataB, c.channels, offset, len);
        settledChain->process(blockA, c.qualityMode, nullptr, nullptr);
        rampingChain->process(blockB, c.qualityMode, nullptr, nullptr);
    }
    EXPECT_TRUE(sameBits(a.left, b.left));
    EXPECT_TRUE(sameBits(a.right, b.right));
    EXPECT_EQ(settledChain->outputMeanSquare, rampingChain->outputMeanSquare);
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndChannels, ChainSteadyGains,
    testing::Values(SteadyCase { "StandardStereoBlocksOf512", 0, 2, 512 },
                    SteadyCase { "LowLatencyMonoBlocksOf61", 1, 1, 61 },
                    SteadyCase { "HighQualityStereoBlocksOf100", 2, 2, 100 }),
    [](const testing::TestParamInfo<SteadyCase>& info) { return std::string(info.param.name); });

TEST(ProcessorOutputMix, GivesTheSameBitsWithItsGainsAtRestAsThroughThePerSampleFollowers)
{
    const int length = 300;
    // Each channel of each source has its own noise seed, so a source swapped in one path alone
    // would show.
    const std::vector<float> wet[2][2] = { { noise(length, 1, 0.5f), noise(length, 2, 0.5f) },
                                           { noise(length, 3, 0.5f), noise(length, 4, 0.5f) } };
    const std::vector<float> dry[2] = { noise(length, 5, 0.5f), noise(length, 6, 0.5f) };

    for (const int channels : { 1, 2 })
        for (const bool hqActive : { false, true })
            for (const float gain : { 1.0f, 0.37f, 0.0f })
            {
                Smoother crossfade {};
                // Current and target are equal and no steps are left, which is the state that
                // holdOnRampPath acts on.
                Smoother atRest[2] = { { gain, gain, 0, 0.0f, 10 }, { 0.8f, 0.8f, 0, 0.0f, 10 } };
                Smoother onRampPath[2] = { atRest[0], atRest[1] };
                holdOnRampPath(onRampPath[0]);
                holdOnRampPath(onRampPath[1]);

                // With one channel the second pointer repeats channel 0, so both entries stay
                // valid.
                const float* wet0[2] = { wet[0][0].data(), wet[0][channels - 1].data() };
                const float* wet1[2] = { wet[1][0].data(), wet[1][channels - 1].data() };
                const float* d[2] = { dry[0].data(), dry[channels - 1].data() };
                std::vector<float> outA[2] = { std::vector<float>(length), std::vector<float>(length) };
                std::vector<float> outB[2] = { std::vector<float>(length), std::vector<float>(length) };
                float* a[2] = { outA[0].data(), outA[channels - 1].data() };
                float* b[2] = { outB[0].data(), outB[channels - 1].data() };

                TavrinProcessor::mixOutput(wet0, wet1, d, a, channels, length, false, hqActive, crossfade, atRest[0],
                                           atRest[1]);
                TavrinProcessor::mixOutput(wet0, wet1, d, b, channels, length, false, hqActive, crossfade,
                                           onRampPath[0], onRampPath[1]);
                for (int c = 0; c < 2; ++c)
                    EXPECT_TRUE(sameBits(outA[c], outB[c]))
                        << channels << " channels, high quality heard " << hqActive << ", gain " << gain;
            }
}
