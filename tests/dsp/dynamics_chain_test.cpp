#include "dynamics_internal.h"
#include "dynamics_records.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace tavrin::test;

namespace
{

constexpr double rate = 48000.0;
const double onMakeupDb = 2.36506;

void run(DynamicsChainState& s, Channels& signal, int blockSize = 256)
{
    inBlocks(signal, blockSize, [&](float** ch, int n, int count) { dynamicsChainProcess(&s, ch, n, count); });
}

struct MakeupCase
{
    const char* name;
    float amount;
    double expectedDb;
};

class MakeupCurve : public ::testing::TestWithParam<MakeupCase>
{
};

} // namespace

TEST_P(MakeupCurve, InterpolatesTheTableInDecibels)
{
    const MakeupCase c = GetParam();
    // float pow: 1e-5 dB is about 1e-6 relative.
    EXPECT_NEAR(gainToDb(tavrin::dsp::dynamicsMakeupGain(c.amount)), c.expectedDb, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Points, MakeupCurve,
                         ::testing::Values(MakeupCase { "Off", 0.0f, 0.0 }, MakeupCase { "Quarter", 25.0f, 1.20928 },
                                           MakeupCase { "Half", 50.0f, 2.36506 },
                                           MakeupCase { "ThreeQuarters", 75.0f, 2.97981 },
                                           MakeupCase { "Full", 100.0f, 3.14718 },
                                           MakeupCase { "HalfwayIntoTheFirstSegment", 12.5f, 0.60464 },
                                           MakeupCase { "HalfwayIntoTheThirdSegment", 62.5f, 2.672435 },
                                           MakeupCase { "BelowRangeActsAsZero", -20.0f, 0.0 },
                                           MakeupCase { "AboveRangeActsAsFull", 250.0f, 3.14718 },
                                           MakeupCase { "NaNActsAsZero", std::nanf(""), 0.0 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicsChain, QuietSignalGetsTheFullMakeup)
{
    // -60 dBFS at 50 Hz: no band reduces and no depth builds, the 0 dB band 0 gain passes the
    // tone, and only the make-up of amount 50 remains (shelf transitions below 0.05 dB there).
    auto chain = OwnedChain::prepared(rate, 1, true);
    EXPECT_NEAR(gainToDb(chain->state.makeup.current), onMakeupDb, 1e-5);
    Channels signal { sine(50.0, rate, 48000, 0.001) };
    run(chain->state, signal);
    EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], 50.0, rate, 24000, 48000) / 0.001), onMakeupDb, 0.05);
    EXPECT_EQ(chain->state.compensation.target, 1.0f);
}

TEST(DynamicsChain, BroadbandGainReachesEveryChannelAndSwitchingOffRampsItOver25Milliseconds)
{
    // The stages serve channel 0 only; channel 1, held at 1, therefore reads the broadband gain.
    auto chain = OwnedChain::prepared(rate, 1, true);
    Channels signal { std::vector<float>(4800, 0.0f), std::vector<float>(4800, 1.0f) };
    run(chain->state, signal);
    const float makeup = chain->state.makeup.target;
    for (float g : signal[1])
        ASSERT_EQ(g, makeup);

    dynamicsChainSetEnabled(&chain->state, false);
    Channels off { std::vector<float>(2400, 0.0f), std::vector<float>(2400, 1.0f) };
    run(chain->state, off, 480);
    // floor(48000 * 0.025) steps; the float ramp adds its increment per sample, so it may drift
    // from the exact line by up to one rounding (6e-8) per step before it lands on the target.
    const int rampLength = 1200;
    for (int k = 0; k < 2400; ++k)
    {
        const double expected = k + 1 < rampLength ? makeup + (1.0 - makeup) * (k + 1) / rampLength : 1.0;
        ASSERT_NEAR(off[1][static_cast<size_t>(k)], expected, 1e-4) << k;
    }
    EXPECT_EQ(off[1].back(), 1.0f);
}

TEST(DynamicsChain, OffIsTransparentOnceTheRampsHaveRun)
{
    const Channels input { noise(48000, 21, 0.9f), noise(48000, 22, 0.9f) };

    // Prepared off: nothing moves, bit for bit from the first sample.
    auto fromStart = OwnedChain::prepared(rate, 2, false);
    Channels signal = input;
    run(fromStart->state, signal);
    EXPECT_EQ(signal, input);

    // Switched off after compressing and conditioning: the 25 ms, 50 ms and 0.25 s ramps end on
    // exactly 0 dB, the shelves go flat, and the stages' filter memory dies out within
    // milliseconds.
    auto switched = OwnedChain::prepared(rate, 2, true);
    Channels loud { sum(sine(50.0, rate, 96000, 0.5), noise(96000, 23, 0.3f)), noise(96000, 24, 0.9f) };
    run(switched->state, loud);
    ASSERT_GT(switched->state.conditioner.publishedDepthDb[0], 0.5f);
    dynamicsChainSetEnabled(&switched->state, false);
    Channels settle { noise(28800, 25, 0.9f), noise(28800, 26, 0.9f) };
    run(switched->state, settle);
    Channels after = input;
    run(switched->state, after);
    EXPECT_EQ(after, input);
}

TEST(DynamicsChain, CompensationFollowsTheConditioningDepth)
{
    // A loud 50 Hz tone conditions band 0 to its 2.5 dB cap and nothing else; the compensation is
    // 0.0384 dB per dB of band 0 depth, +0.096 dB on top of the make-up. Channel 1, outside the
    // stages, reads the broadband gain. 0.002 dB covers the depth's last 1 % to the cap.
    auto chain = OwnedChain::prepared(rate, 1, true);
    const int length = static_cast<int>(rate * 7.0);
    Channels signal { sine(50.0, rate, length, 0.5), std::vector<float>(static_cast<size_t>(length), 1.0f) };
    run(chain->state, signal, 512);
    EXPECT_NEAR(gainToDb(signal[1].back()), onMakeupDb + 0.0384 * 2.5, 0.002);
}

namespace
{

struct RateCase
{
    const char* name;
    double sampleRate;
    int rateFactor;
};

class ControlIntervals : public ::testing::TestWithParam<RateCase>
{
};

} // namespace

TEST_P(ControlIntervals, ScaleWithTheRateFactor)
{
    const RateCase c = GetParam();
    auto chain = OwnedChain::prepared(c.sampleRate, 2, true);
    const MultibandState& m = chain->state.multiband;
    const ConditionerState& k = chain->state.conditioner;
    EXPECT_EQ(m.rateFactor, c.rateFactor);
    EXPECT_EQ(m.coefficientInterval, 8 * c.rateFactor);
    EXPECT_EQ(m.detectorInterval, 1);
    EXPECT_EQ(m.lowLatency, 0);
    EXPECT_EQ(k.rateFactor, c.rateFactor);
    EXPECT_EQ(k.analysisInterval, 32 * c.rateFactor);
    EXPECT_EQ(k.shelfInterval, 8 * c.rateFactor);
    EXPECT_EQ(k.detectorInterval, 1);
    EXPECT_EQ(k.lowLatency, 0);
}

// nearbyint(rate / 48000), ties to even, at least 1.
INSTANTIATE_TEST_SUITE_P(Rates, ControlIntervals,
                         ::testing::Values(RateCase { "At22050", 22050.0, 1 }, RateCase { "At44100", 44100.0, 1 },
                                           RateCase { "At48000", 48000.0, 1 }, RateCase { "At88200", 88200.0, 2 },
                                           RateCase { "At96000", 96000.0, 2 },
                                           RateCase { "At120000TiesToEven", 120000.0, 2 },
                                           RateCase { "At192000", 192000.0, 4 }),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

// Sample indices at which the shelves of the multiband and of the conditioner's pre stage change,
// over `length` samples processed one at a time.
struct ShelfChanges
{
    std::vector<int> multiband;
    std::vector<int> conditioner;
};

ShelfChanges shelfChanges(DynamicsChainState& s, const std::vector<float>& input, int offset)
{
    ShelfChanges changes;
    float mb[6][5];
    float pre[6][5];
    for (size_t i = 0; i < input.size(); ++i)
    {
        std::memcpy(mb, s.multiband.shelfCoefs, sizeof mb);
        std::memcpy(pre, s.conditioner.preShelfCoefs, sizeof pre);
        float x = input[i];
        float* ch[1] = { &x };
        dynamicsChainProcess(&s, ch, 1, 1);
        if (std::memcmp(mb, s.multiband.shelfCoefs, sizeof mb) != 0)
            changes.multiband.push_back(offset + static_cast<int>(i));
        if (std::memcmp(pre, s.conditioner.preShelfCoefs, sizeof pre) != 0)
            changes.conditioner.push_back(offset + static_cast<int>(i));
    }
    return changes;
}

// Updates come only every `interval` samples; an update that designs the same shelves again is
// invisible, so a gap may span several intervals, but most gaps are exactly one.
void expectSpacing(const std::vector<int>& changes, int interval, int length, const char* what)
{
    const auto updates = static_cast<size_t>(length / interval);
    ASSERT_GE(changes.size(), updates * 9 / 10) << what;
    for (size_t i = 1; i < changes.size(); ++i)
        ASSERT_EQ((changes[i] - changes[i - 1]) % interval, 0) << what << " change " << i;
}

} // namespace

TEST(DynamicsChain, ShelvesFollowEvery16SamplesAt96kHzAnd128InLowLatency)
{
    // A loud low tone with noise: the band gains move on every detector tick and the depth of
    // band 0 keeps rising, so every shelf update changes the coefficients.
    auto chain = OwnedChain::prepared(96000.0, 1, true);
    DynamicsChainState& s = chain->state;
    const auto drive = sum(sine(50.0, 96000.0, 96000, 0.5), noise(96000, 31, 0.4f));
    const std::vector<float> first(drive.begin(), drive.begin() + 48000);
    const std::vector<float> second(drive.begin() + 48000, drive.end());

    const ShelfChanges normal = shelfChanges(s, first, 0);
    expectSpacing(normal.multiband, 16, 48000, "multiband");
    expectSpacing(normal.conditioner, 16, 48000, "conditioner");

    // The low-latency intervals as the processing chain writes them, countdowns capped.
    MultibandState& m = s.multiband;
    m.lowLatency = 1;
    m.coefficientInterval = 64 * m.rateFactor;
    m.detectorInterval = 4;
    m.coefficientCountdown = std::min(m.coefficientCountdown, m.coefficientInterval);
    m.detectorCountdown = std::min(m.detectorCountdown, m.detectorInterval);
    ConditionerState& k = s.conditioner;
    k.lowLatency = 1;
    k.analysisInterval = 256 * k.rateFactor;
    k.shelfInterval = 64 * k.rateFactor;
    k.detectorInterval = 8;
    k.analysisCountdown = std::min(k.analysisCountdown, k.analysisInterval);
    k.shelfCountdown = std::min(k.shelfCountdown, k.shelfInterval);
    k.detectorCountdown = std::min(k.detectorCountdown, k.detectorInterval);

    const ShelfChanges slow = shelfChanges(s, second, 48000);
    expectSpacing(slow.multiband, 128, 48000, "multiband, low latency");
    expectSpacing(slow.conditioner, 128, 48000, "conditioner, low latency");
    // The first slow update comes no later than one new interval after the switch.
    EXPECT_LE(slow.multiband.front(), 48000 + 128);
}

TEST(DynamicsChain, StaysFiniteAtTheRangeEnds)
{
    for (double sampleRate : { 22050.0, 192000.0 })
    {
        auto chain = OwnedChain::prepared(sampleRate, 2, true);
        Channels signal { noise(40000, 41, 1.0f), step(40000, 100, 1.0f) };
        run(chain->state, signal, 1024);
        Channels silence(2, std::vector<float>(40000, 0.0f));
        run(chain->state, silence, 1024);
        EXPECT_TRUE(allFinite(signal[0]) && allFinite(signal[1])) << sampleRate;
        // The shelves ring down within milliseconds of the signal stopping.
        EXPECT_LT(peak(silence[0], 20000), 1e-9) << sampleRate;
    }
}

TEST(DynamicsChain, ProcessingSwitchingAndResettingNeverAllocateLockOrWait)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";

    auto chain = OwnedChain::prepared(rate, 2, true);
    DynamicsCompensationState comp {};
    comp.inputGain = 1.0f;
    comp.channels = 2;
    comp.prepared = 1;
    comp.enabled = 1;
    comp.mix = Smoother { 0.0f, 0.0f, 0, 0.0f, 64 };
    for (int set = 0; set < 6; ++set)
        dynamicsShelf(comp.shelfCoefs[set], rate, 1000.0f, 2.0f);
    Channels signal { noise(8192, 51, 0.9f), noise(8192, 52, 0.9f) };
    float* const left = signal[0].data();
    float* const right = signal[1].data();

    RealtimeTrap trap;
    int position = 0;
    for (int blockSize : { 1, 7, 64, 512, 1024, 2048 })
    {
        float* ch[2] = { left + position, right + position };
        dynamicsChainSetEnabled(&chain->state, blockSize != 64);
        dynamicsChainProcess(&chain->state, ch, blockSize, 2);
        dynamicsCompensationProcess(&comp, ch, blockSize, 2);
        position += blockSize;
    }
    multibandReset(&chain->state.multiband);
    conditionerReset(&chain->state.conditioner);
    float* ch[2] = { left + position, right + position };
    dynamicsChainProcess(&chain->state, ch, 512, 2);
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}

namespace
{

// A compensation record with identity sets, as its user would fill it.
DynamicsCompensationState identityCompensation(int channels, float inputGain, int rampLength)
{
    DynamicsCompensationState s {};
    for (auto& set : s.shelfCoefs)
        set[0] = 1.0f;
    s.mix = Smoother { 0.0f, 0.0f, 0, 0.0f, rampLength };
    s.inputGain = inputGain;
    s.channels = channels;
    s.enabled = 1;
    s.prepared = 1;
    return s;
}

void runCompensation(DynamicsCompensationState& s, Channels& signal, int blockSize = 64)
{
    inBlocks(signal, blockSize, [&](float** ch, int n, int count) { dynamicsCompensationProcess(&s, ch, n, count); });
}

} // namespace

TEST(DynamicsCompensation, MixesTheCascadeInThroughItsRamp)
{
    // Identity sets: the wet signal is x * inputGain, mixed in over four samples.
    auto s = identityCompensation(1, 0.5f, 4);
    const auto input = noise(64, 61, 0.8f);
    Channels signal { input, input };
    runCompensation(s, signal, 3);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float m = i < 3 ? static_cast<float>(i + 1) / 4.0f : 1.0f;
        ASSERT_NEAR(signal[0][i], input[i] * (1.0f - 0.5f * m), 1e-6f) << i;
    }
    EXPECT_EQ(signal[1], input); // the record serves one channel

    s.enabled = 0;
    Channels back { input };
    runCompensation(s, back);
    EXPECT_NEAR(back[0].back(), input.back(), 1e-6f);
}

TEST(DynamicsCompensation, RunsAllSixShelvesOfTheCascade)
{
    // +3 dB twice at 300 Hz and -3 dB twice at 10 kHz: 0 dB far below 300 Hz, -6 dB between the
    // corners; each shelf leaves under 0.05 dB of transition at 2.3 octaves from its corner.
    auto s = identityCompensation(1, 1.0f, 0);
    dynamicsShelf(s.shelfCoefs[0], rate, 300.0f, 3.0f);
    dynamicsShelf(s.shelfCoefs[1], rate, 300.0f, 3.0f);
    dynamicsShelf(s.shelfCoefs[4], rate, 10000.0f, -3.0f);
    dynamicsShelf(s.shelfCoefs[5], rate, 10000.0f, -3.0f);
    for (auto [frequency, expectedDb] : { std::pair { 30.0, 0.0 }, std::pair { 1700.0, -6.0 } })
    {
        std::memset(s.shelfState, 0, sizeof s.shelfState);
        Channels signal { sine(frequency, rate, 96000, 0.5) };
        runCompensation(s, signal, 512);
        EXPECT_NEAR(gainToDb(toneAmplitude(signal[0], frequency, rate, 48000, 96000) / 0.5), expectedDb, 0.1)
            << frequency;
    }
}

TEST(DynamicsCompensation, LeavesTheBlockAloneUnlessPreparedWithChannels)
{
    const auto input = noise(64, 62, 0.8f);
    for (auto [prepared, channels] : { std::pair { 0, 2 }, std::pair { 1, 0 }, std::pair { 1, -1 } })
    {
        auto s = identityCompensation(channels, 0.5f, 0);
        s.prepared = static_cast<uint8_t>(prepared);
        Channels signal { input };
        runCompensation(s, signal);
        EXPECT_EQ(signal[0], input) << prepared << " " << channels;
    }
}

TEST(DynamicsCompensation, TouchesAtMostTwoChannels)
{
    auto s = identityCompensation(3, 0.5f, 0);
    const auto input = noise(64, 63, 0.8f);
    Channels signal { input, input, input };
    runCompensation(s, signal);
    EXPECT_NE(signal[0], input);
    EXPECT_NE(signal[1], input);
    EXPECT_EQ(signal[2], input);
}
