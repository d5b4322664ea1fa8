#include "dsp_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tavrin::dsp::smootherNext;

namespace
{

Smoother makeSmoother(float value, int rampLength)
{
    return Smoother { value, value, 0, 0.0f, rampLength };
}

} // namespace

TEST(Smoother, RampOfLengthNEndsExactlyOnTargetAtItsNthSample)
{
    Smoother s = makeSmoother(0.0f, 3);
    smootherSetTarget(&s, 1.0f);
    EXPECT_EQ(s.stepsLeft, 3);
    EXPECT_FLOAT_EQ(smootherNext(s), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(smootherNext(s), 2.0f / 3.0f);
    EXPECT_EQ(smootherNext(s), 1.0f);
    EXPECT_EQ(s.stepsLeft, 0);
    EXPECT_EQ(smootherNext(s), 1.0f);
}

TEST(Smoother, SameTargetWithinFloatEpsilonLeavesARunningRampUntouched)
{
    Smoother s = makeSmoother(0.0f, 10);
    smootherSetTarget(&s, 1.0f);
    smootherNext(s);
    smootherNext(s);
    const Smoother before = s;

    smootherSetTarget(&s, 1.0f);
    smootherSetTarget(&s, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(s.stepsLeft, before.stepsLeft);
    EXPECT_EQ(s.increment, before.increment);
    EXPECT_EQ(s.target, before.target);
}

TEST(Smoother, ATargetWithinTheSmallestNormalFloatOfTheStoredOneIsIgnored)
{
    Smoother s = makeSmoother(0.0f, 10);
    smootherSetTarget(&s, std::numeric_limits<float>::denorm_min() * 4.0f);
    EXPECT_EQ(s.stepsLeft, 0);
    EXPECT_EQ(s.target, 0.0f);
    smootherSetTarget(&s, std::numeric_limits<float>::min() * 2.0f); // beyond it: a new target
    EXPECT_EQ(s.stepsLeft, 10);
}

TEST(Smoother, NewTargetRestartsAFullRampFromTheCurrentValue)
{
    Smoother s = makeSmoother(0.0f, 4);
    smootherSetTarget(&s, 1.0f);
    smootherNext(s); // 0.25
    smootherSetTarget(&s, 0.0f);
    EXPECT_EQ(s.stepsLeft, 4);
    EXPECT_FLOAT_EQ(s.increment, -0.25f / 4.0f);
}

TEST(Smoother, RampLengthZeroJumpsAndLengthOneLandsOnTheNextSample)
{
    Smoother jump = makeSmoother(0.0f, 0);
    smootherSetTarget(&jump, 0.7f);
    EXPECT_EQ(jump.current, 0.7f);
    EXPECT_EQ(jump.stepsLeft, 0);

    Smoother one = makeSmoother(0.0f, 1);
    smootherSetTarget(&one, 0.7f);
    EXPECT_EQ(smootherNext(one), 0.7f);
}

TEST(Smoother, InfinitiesCompareExactlyAndNaNIsAlwaysAccepted)
{
    const float inf = std::numeric_limits<float>::infinity();
    Smoother s = makeSmoother(inf, 8);
    smootherSetTarget(&s, inf);
    EXPECT_EQ(s.stepsLeft, 0);

    Smoother n = makeSmoother(0.0f, 2);
    smootherSetTarget(&n, std::nanf(""));
    EXPECT_TRUE(std::isnan(n.target));
    EXPECT_TRUE(std::isnan(smootherNext(n)));
    smootherSetTarget(&n, std::nanf(""));
    EXPECT_EQ(n.stepsLeft, 2); // NaN never equals NaN: the ramp restarts
}

namespace
{

struct DelayCase
{
    const char* name;
    int channels;
    int bufferLength;
    int delay;
    int expectedDelay; // 0: unchanged
};

class DelayInPlace : public ::testing::TestWithParam<DelayCase>
{
};

} // namespace

TEST_P(DelayInPlace, DelaysByTheClampedAmountAcrossCalls)
{
    const DelayCase c = GetParam();
    const int length = 40;
    std::vector<std::vector<float>> input(3, std::vector<float>(length));
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < length; ++i)
            input[ch][i] = static_cast<float>(1 + i + 100 * ch);

    auto data = input;
    std::vector<std::vector<float>> rings(3, std::vector<float>(static_cast<size_t>(c.bufferLength), 0.0f));
    float* channels[3] = { data[0].data(), data[1].data(), data[2].data() };
    float* ringPointers[3] = { rings[0].data(), rings[1].data(), rings[2].data() };
    int position = 0;

    // Two calls of unequal length: the delay continues across the boundary.
    delayInPlace(channels, c.channels, 13, ringPointers, c.bufferLength, &position, c.delay);
    float* rest[3] = { data[0].data() + 13, data[1].data() + 13, data[2].data() + 13 };
    delayInPlace(rest, c.channels, length - 13, ringPointers, c.bufferLength, &position, c.delay);

    for (int ch = 0; ch < 3; ++ch)
    {
        const bool processed = ch < std::min(c.channels, 2) && c.expectedDelay > 0;
        for (int i = 0; i < length; ++i)
        {
            const float expected = ! processed ? input[ch][i]
                                   : i < c.expectedDelay ? 0.0f
                                                         : input[ch][i - c.expectedDelay];
            ASSERT_EQ(data[ch][i], expected) << "channel " << ch << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayInPlace,
                         ::testing::Values(DelayCase { "PlainDelay", 2, 16, 5, 5 },
                                           DelayCase { "LargestDelayTheRingHolds", 1, 16, 15, 15 },
                                           DelayCase { "ClampedToRingLengthMinusOne", 2, 8, 20, 7 },
                                           DelayCase { "ZeroDelayChangesNothing", 2, 16, 0, 0 },
                                           DelayCase { "NegativeDelayChangesNothing", 2, 16, -3, 0 },
                                           DelayCase { "RingOfOneChangesNothing", 2, 1, 4, 0 },
                                           DelayCase { "ThirdChannelUntouched", 3, 16, 3, 3 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DelayInPlaceContract, NoChannelsStillAdvancesTheWritePosition)
{
    std::vector<float> ring(8, 0.0f);
    float* rings[1] = { ring.data() };
    int position = 6;
    delayInPlace(nullptr, 0, 5, rings, 8, &position, 2);
    EXPECT_EQ(position, 3);
}
