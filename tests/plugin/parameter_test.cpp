// VocalParameter: conversions between the host's normalised values, plain values and texts.
#include "plugin_fixture.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

using tavrin::test::ProcessorTest;

namespace
{

// The ID hash, written out from its definition (h * 31 + byte, wrapping, top bit cleared).
uint32_t referenceHash(const std::string& id)
{
    // Unsigned arithmetic wraps modulo 2^32 by definition; with a signed type, long IDs would
    // overflow with undefined behaviour.
    uint32_t h = 0;
    // Reading the bytes as unsigned keeps values from 0x80 up from being sign-extended before they
    // are added.
    for (unsigned char c : id)
        h = h * 31u + c;
    return h & 0x7FFFFFFFu;
}

// Builds a legal test name from a parameter ID and the case's index. The index is needed because
// several cases share an ID and names must be unique within a suite.
std::string caseName(const char* a, const char* b)
{
    std::string s = std::string(a) + "_" + b;
    // isalnum is undefined for negative arguments, hence the cast to unsigned char.
    for (auto& ch : s)
        if (! std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return s;
}

} // namespace

TEST(ParameterTable, EveryRowHashesItsIdByTheRuleAndNoTwoRowsShareAHash)
{
    std::set<uint32_t> seen;
    for (const auto& row : parameterInfoTable)
    {
        EXPECT_EQ(row.idHash, referenceHash(row.paramID)) << row.paramID;
        // insert reports false when the hash is already there, which exposes a collision between
        // two rows.
        EXPECT_TRUE(seen.insert(row.idHash).second) << row.paramID;
    }
    // Worked by hand, these pin the helper itself: m, i, x are 109, 105, 120, and (109 * 31 + 105)
    // * 31 + 120 = 108124.
    EXPECT_EQ(referenceHash("mix"), 108124u);
    EXPECT_EQ(referenceHash("air"), 96586u);
}

TEST(ParameterTable, TheHostCannotAutomateExactlyTheSevenLegacySwitches)
{
    const std::set<std::string> fixed { "preDynamicEqEnabled", "gentleOperatingLevel", "autoLevelEnabled",
                                        "smartFlowEnabled", "deEssAfterIntelligence", "hqForwardEnabled",
                                        "smoothTransientEnabled" };
    int automatable = 0;
    for (int i = 0; i < parameterCount; ++i)
    {
        VocalParameter p(i);
        EXPECT_EQ(p.isAutomatable(), fixed.count(p.getInfo().paramID) == 0) << p.getInfo().paramID;
        automatable += p.isAutomatable() ? 1 : 0;
    }
    // Of the 37 rows 7 are fixed, which leaves 30. The total also catches an entry of the set that
    // matches no row, which the loop alone would not notice.
    EXPECT_EQ(automatable, 30);
}

// setValue ------------------------------------------------------------------------------------

struct SetValueCase
{
    const char* paramID;
    float normalised;
    // The stored value in the parameter's own units, compared exactly, so snapping has to give the
    // very float the literal gives.
    float plain;
};

class ParameterSetValue : public ::testing::TestWithParam<SetValueCase>
{
};

TEST_P(ParameterSetValue, StoresThePlainValueMappedSnappedAndClampedByTheTable)
{
    const auto c = GetParam();
    // The parameter stands alone here, without a processor: the conversions need only its table
    // row.
    VocalParameter p(findParameterRow(c.paramID));
    p.setValue(c.normalised);
    EXPECT_EQ(p.getPlainValue(), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterSetValue,
    ::testing::Values(SetValueCase { "toneMode", 0.5f, 2.0f }, SetValueCase { "toneMode", 1.0f, 3.0f },
                      SetValueCase { "compression", 0.5f, 50.0f }, SetValueCase { "compression", 0.123456f, 12.3f },
                      SetValueCase { "output", 0.5f, 0.0f }, SetValueCase { "output", 0.0f, -18.0f },
                      SetValueCase { "curveAmount", 0.5f, 0.0f }, SetValueCase { "curveAmount", 1.0f, 200.0f },
                      SetValueCase { "curveAmount", 0.0f, -100.0f }, SetValueCase { "mix", -0.5f, 0.0f },
                      SetValueCase { "mix", 1.5f, 100.0f }, SetValueCase { "smartRange", 0.0f, 1.0f },
                      SetValueCase { "pluginEnabled", 0.2f, 0.0f }, SetValueCase { "pluginEnabled", 0.9f, 1.0f }),
    [](const auto& info) { return caseName(info.param.paramID, std::to_string(info.index).c_str()); });

TEST(ParameterValue, CurveAmountAtTheTopReadsBackAsOne)
{
    VocalParameter p(findParameterRow("curveAmount"));
    p.setValue(1.0f);
    // Exact equality is meant: the way up to 200 and back may not lose the end of the range to
    // rounding.
    EXPECT_EQ(p.getValue(), 1.0f);
}

TEST(ParameterValue, ANaNFromTheHostKeepsTheCurrentValue)
{
    VocalParameter p(findParameterRow("mix"));
    // Moves mix away from its default of 100, so the check tells "kept the current value" from
    // "fell back to the default".
    p.setValue(0.25f);
    p.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.getPlainValue(), 25.0f);
}

// Infinities still have a direction, so clamping can handle them; NaN has none and is ignored
// instead.
TEST(ParameterValue, InfinitiesFromTheHostActAsTheEndsOfTheRange)
{
    VocalParameter p(findParameterRow("output"));
    p.setValue(std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.getPlainValue(), 18.0f);
    p.setValue(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.getPlainValue(), -18.0f);
}

// Defaults, steps, kinds -------------------------------------------------------------------------

struct DefaultCase
{
    const char* paramID;
    float normalisedDefault;
};

class ParameterDefault : public ::testing::TestWithParam<DefaultCase>
{
};

TEST_P(ParameterDefault, IsTheTableDefaultNormalised)
{
    const auto c = GetParam();
    EXPECT_FLOAT_EQ(VocalParameter(findParameterRow(c.paramID)).getDefaultValue(), c.normalisedDefault);
}

// Each expected number is the default's place in its range: output defaults to 0 within -18 to 18,
// hence 0.5, and toneMode to choice 2 of 0 to 3, hence 2/3. For curveAmount 0.5 is the point where
// its two segments meet, the value 0.
INSTANTIATE_TEST_SUITE_P(Table, ParameterDefault,
                         ::testing::Values(DefaultCase { "mix", 1.0f }, DefaultCase { "output", 0.5f },
                                           DefaultCase { "toneMode", 2.0f / 3.0f }, DefaultCase { "curveAmount", 0.5f },
                                           DefaultCase { "smartRange", 2.0f / 7.0f }),
                         [](const auto& info) { return std::string(info.param.paramID); });

struct StepsCase
{
    const char* paramID;
    // Continuous parameters report 0x7FFFFFFF, the framework's number for "no steps".
    int steps;
    bool discrete;
    // True for toggles only. toneStyle has two steps as well but is a choice, so the step count
    // does not tell whether a row is a toggle.
    bool boolean;
};

class ParameterSteps : public ::testing::TestWithParam<StepsCase>
{
};

TEST_P(ParameterSteps, CountsStepsOnlyForTogglesAndChoices)
{
    const auto c = GetParam();
    VocalParameter p(findParameterRow(c.paramID));
    EXPECT_EQ(p.getNumSteps(), c.steps);
    EXPECT_EQ(p.isDiscrete(), c.discrete);
    EXPECT_EQ(p.isBoolean(), c.boolean);
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterSteps,
                         ::testing::Values(StepsCase { "pluginEnabled", 2, true, true },
                                           StepsCase { "toneMode", 4, true, false },
                                           StepsCase { "smartProfile", 4, true, false },
                                           StepsCase { "toneStyle", 2, true, false },
                                           StepsCase { "compression", 0x7FFFFFFF, false, false },
                                           // step 1, but the bipolar curve is continuous
                                           StepsCase { "curveAmount", 0x7FFFFFFF, false, false }),
                         [](const auto& info) { return std::string(info.param.paramID); });

TEST(ParameterAttributes, CarryTheUnitAsLabelAndTheTableNameAndId)
{
    VocalParameter p(findParameterRow("deEssMaxReduction"));
    EXPECT_EQ(p.getParameterID(), "deEssMaxReduction");
    EXPECT_EQ(p.getName(100), "De Harsh");
    // The name is cut to the requested number of characters, so "De Harsh" becomes "De".
    EXPECT_EQ(p.getName(2), "De");
    EXPECT_EQ(p.getLabel(), "dB");
    EXPECT_EQ(p.getVersionHint(), 1);
    EXPECT_FALSE(p.isMetaParameter());
    EXPECT_FALSE(p.isOrientationInverted());
    EXPECT_EQ(p.getCategory(), juce::AudioProcessorParameter::genericParameter);
}

// Texts ------------------------------------------------------------------------------------------

struct TextCase
{
    const char* paramID;
    float normalised;
    // 0 means no limit; any other value cuts the finished text to that many characters.
    int maximumLength;
    const char* text;
};

class ParameterText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ParameterText, ShowsLabelsForDiscreteRowsAndNumbersWithoutUnitsOtherwise)
{
    const auto c = GetParam();
    EXPECT_EQ(VocalParameter(findParameterRow(c.paramID)).getText(c.normalised, c.maximumLength), juce::String(c.text));
}

// The value is mapped and snapped first and then written with the decimals of its step:
// curveAmount at 0.4 is -100 + 0.4 * 200 = -20, without decimals. The length limit cuts characters
// and does not round, so 100.0 limited to 2 reads "10".
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterText,
    ::testing::Values(TextCase { "pluginEnabled", 1.0f, 0, "On" }, TextCase { "pluginEnabled", 0.0f, 0, "Off" },
                      TextCase { "mix", 1.0f, 0, "100.0" }, TextCase { "mix", 1.0f, 2, "10" },
                      TextCase { "curveAmount", 1.0f, 0, "200" }, TextCase { "curveAmount", 0.4f, 0, "-20" },
                      TextCase { "output", 0.0f, 0, "-18.0" }, TextCase { "compression", 0.123456f, 0, "12.3" },
                      TextCase { "air", 0.5f, 0, "0.0" }, TextCase { "toneMode", 0.5f, 0, "Gold" },
                      TextCase { "toneSmoothFrequency", 1.0f, 0, "6 kHz" }, TextCase { "smartProfile", 1.0f, 0, "Mandarin" }),
    [](const auto& info) { return caseName(info.param.paramID, std::to_string(info.index).c_str()); });

TEST(ParameterText, OfANonFiniteValueIsTheTextOfTheCurrentValue)
{
    VocalParameter choice(findParameterRow("toneMode")); // default Gold
    EXPECT_EQ(choice.getText(std::numeric_limits<float>::quiet_NaN(), 0), "Gold");
    VocalParameter level(findParameterRow("mix"));
    // Half of mix is 50, which differs from the default of 100, so the text must come from the
    // current value.
    level.setValue(0.5f);
    EXPECT_EQ(level.getText(std::numeric_limits<float>::quiet_NaN(), 0), "50.0");
}

struct ValueForTextCase
{
    const char* paramID;
    const char* text;
    float normalised;
};

class ParameterValueForText : public ::testing::TestWithParam<ValueForTextCase>
{
};

// Labels are tried first, so a number counts as a choice's index only when no label matches.
TEST_P(ParameterValueForText, MatchesLabelsIgnoringCaseAndSpaceThenReadsTheLeadingNumber)
{
    const auto c = GetParam();
    EXPECT_FLOAT_EQ(VocalParameter(findParameterRow(c.paramID)).getValueForText(c.text), c.normalised);
}

// For toneMode "2" is the index of Gold and gives 2/3, the same as the label. Text after the
// number is ignored, as in "12.5 %", and numbers beyond the range are clamped. Text without a
// number reads as 0 and not as the current value. On curveAmount 100 lies halfway up the upper
// segment, hence 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterValueForText,
    ::testing::Values(ValueForTextCase { "toneMode", "  gold ", 2.0f / 3.0f }, ValueForTextCase { "toneMode", "Brass", 1.0f },
                      ValueForTextCase { "toneMode", "2", 2.0f / 3.0f }, ValueForTextCase { "pluginEnabled", "off", 0.0f },
                      ValueForTextCase { "pluginEnabled", "1", 1.0f }, ValueForTextCase { "mix", "no number", 0.0f },
                      ValueForTextCase { "compression", "12.5", 0.125f }, ValueForTextCase { "compression", "12.5 %", 0.125f },
                      ValueForTextCase { "compression", "250", 1.0f }, ValueForTextCase { "curveAmount", "100", 0.75f },
                      ValueForTextCase { "curveAmount", "-50", 0.25f }, ValueForTextCase { "output", "1e30", 1.0f }),
    [](const auto& info) { return caseName(info.param.paramID, std::to_string(info.index).c_str()); });

TEST(ParameterValueForText, ANonFiniteNumberGivesTheCurrentValue)
{
    VocalParameter p(findParameterRow("output"));
    p.setValue(0.25f); // -9 dB
    // Typed infinities keep the current value, whereas setValue takes an infinity as the end of
    // the range.
    for (const char* text : { "nan", "NaN", "inf", "-inf", "infinity" })
        EXPECT_FLOAT_EQ(p.getValueForText(text), 0.25f) << text;
}

// The range the framework's slider attachment uses -------------------------------------------------

TEST(ParameterRange, ConvertsAndSnapsThroughTheTable)
{
    VocalParameter choice(findParameterRow("toneMode"));
    const auto& r = choice.getNormalisableRange();
    EXPECT_EQ(r.start, 0.0f);
    EXPECT_EQ(r.end, 3.0f);
    EXPECT_EQ(r.interval, 0.0f);
    EXPECT_EQ(r.skew, 1.0f);
    // With interval 0 and skew 1, a plain linear range would return 1.5 here. Getting 2 shows that
    // the range converts through the parameter's own mapping, so a slider lands on the same values
    // as the host.
    EXPECT_EQ(r.convertFrom0to1(0.5f), 2.0f);
    EXPECT_FLOAT_EQ(r.convertTo0to1(1.0f), 1.0f / 3.0f);
    EXPECT_EQ(r.snapToLegalValue(1.5f), 2.0f); // ties to even
    EXPECT_EQ(r.snapToLegalValue(2.5f), 2.0f);
    EXPECT_EQ(r.snapToLegalValue(9.0f), 3.0f);

    VocalParameter curve(findParameterRow("curveAmount"));
    EXPECT_FLOAT_EQ(curve.getNormalisableRange().convertTo0to1(200.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.getNormalisableRange().convertTo0to1(-100.0f), 0.0f);
    // 0.75 is halfway through the upper segment, so it gives 100; one straight line from -100 to
    // 200 would give 125.
    EXPECT_EQ(curve.getNormalisableRange().convertFrom0to1(0.75f), 100.0f);

    VocalParameter level(findParameterRow("compression"));
    EXPECT_FLOAT_EQ(level.getNormalisableRange().snapToLegalValue(12.34f), 12.3f);
    EXPECT_EQ(level.getNormalisableRange().snapToLegalValue(150.0f), 100.0f);
    EXPECT_EQ(level.getNormalisableRange().snapToLegalValue(-4.0f), 0.0f);
}

TEST(ParameterToNormalised, ClampsFirstAndMapsTheCurveInTwoSegments)
{
    VocalParameter curve(findParameterRow("curveAmount"));
    EXPECT_EQ(curve.toNormalised(-100.0f), 0.0f);
    EXPECT_EQ(curve.toNormalised(0.0f), 0.5f);
    EXPECT_EQ(curve.toNormalised(200.0f), 1.0f);
    EXPECT_EQ(curve.toNormalised(500.0f), 1.0f);
    // NaN passes through the clamp and comes out as NaN, so a caller that may hold one has to test
    // for it.
    EXPECT_TRUE(std::isnan(curve.toNormalised(std::numeric_limits<float>::quiet_NaN())));

    VocalParameter range(findParameterRow("smartRange"));
    // Without clamping first, 0 would map to a negative position.
    EXPECT_EQ(range.toNormalised(0.0f), 0.0f); // below the range's start of 1
}

// Registered with the processor ----------------------------------------------------------------

TEST_F(ProcessorTest, RegistersThe37ParametersInTableOrder)
{
    // Table order matters beyond the host's list: value snapshots and banks are indexed by row.
    const auto& registered = processor->getParameters();
    ASSERT_EQ(registered.size(), parameterCount);
    for (int i = 0; i < parameterCount; ++i)
    {
        // The processor's list holds base-class pointers; a null result would mean that some other
        // kind of parameter had been registered.
        auto* p = dynamic_cast<VocalParameter*>(registered[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getTableIndex(), i);
        // Processor and model must share one object per row, or host changes would not reach the
        // model.
        EXPECT_EQ(p, model.getParameter(i));
        EXPECT_EQ(p->getPlainValue(), parameterInfoTable[static_cast<size_t>(i)].defaultValue);
    }
}
