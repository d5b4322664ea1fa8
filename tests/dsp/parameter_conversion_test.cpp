/*
 * Checks how a parameter's hash and a position from 0 to 1 become a plain value. Each table row
 * carries a text ID that hashOf turns into the key, and hashOf itself is pinned to literal
 * results. Separate tests cover an unknown key and a NaN position.
 */
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

uint32_t hashOf(const std::string& id)
{
    uint32_t h = 0;
    // Reading through unsigned char keeps bytes above 127 positive; a signed char would subtract
    // from h instead. Overflow wraps modulo 2^32.
    for (unsigned char c : id)
        h = h * 31u + c;
    return h & 0x7FFFFFFFu;
}

struct ConversionCase
{
    const char* name;
    const char* paramID;
    double normalised;
    float expected;
};

class ParameterFromNormalized : public ::testing::TestWithParam<ConversionCase>
{
};

} // namespace

TEST(ParameterHash, FollowsTheTimes31RuleMaskedTo31Bits)
{
    // By hand: (109 * 31 + 105) * 31 + 120 = 108124.
    EXPECT_EQ(hashOf("mix"), 108124u);
    EXPECT_EQ(hashOf("air"), 96586u);
}

TEST_P(ParameterFromNormalized, MapsSnapsAndClampsByKind)
{
    const auto c = GetParam();
    EXPECT_EQ(parameterFromNormalized(hashOf(c.paramID), c.normalised), c.expected);
}

// Results are compared exactly, so an expected value must be the very float the snapping yields.
// On curveAmount the centre maps to 0 although the range is -100 to 200, and 0.25 lands halfway
// down the negative side.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterFromNormalized,
    ::testing::Values(ConversionCase { "ChoiceRoundsHalfToEven", "toneMode", 0.5, 2.0f },
                      ConversionCase { "ChoiceTop", "toneMode", 1.0, 3.0f },
                      ConversionCase { "LinearSnapsToTenths", "compression", 0.123456, 12.3f },
                      ConversionCase { "LinearMidpoint", "output", 0.5, 0.0f },
                      ConversionCase { "CurveBottom", "curveAmount", 0.0, -100.0f },
                      ConversionCase { "CurveCentre", "curveAmount", 0.5, 0.0f },
                      ConversionCase { "CurveTop", "curveAmount", 1.0, 200.0f },
                      ConversionCase { "CurveQuarter", "curveAmount", 0.25, -50.0f },
                      ConversionCase { "BelowZeroActsAsZero", "mix", -3.0, 0.0f },
                      ConversionCase { "AboveOneActsAsOne", "mix", 7.0, 100.0f },
                      ConversionCase { "ToggleOn", "pluginEnabled", 0.9, 1.0f },
                      ConversionCase { "RangeStartingAboveZero", "smartRange", 0.0, 1.0f }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterFromNormalizedErrors, UnknownHashGivesQuietNaN)
{
    const float v = parameterFromNormalized(12345u, 0.5);
    uint32_t bits;
    // A NaN never equals itself, so the bit pattern is compared instead.
    std::memcpy(&bits, &v, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u);
}

TEST(ParameterFromNormalizedErrors, NaNInputPassesTheClampAndStaysNaN)
{
    // A NaN passes the clamp, then the snapped value fails both range checks and stays NaN.
    EXPECT_TRUE(std::isnan(parameterFromNormalized(hashOf("mix"), std::nan(""))));
}
