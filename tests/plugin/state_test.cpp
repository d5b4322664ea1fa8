// The saved state: the tree the model writes and reads back, and the binary block around it.
#include "plugin_fixture.h"

#include <cmath>
#include <cstring>

using tavrin::test::ProcessorTest;

namespace
{

// The state of a model at its defaults, written out in full: the layout hosts store in their
// projects and read back, so it must not change.
const char* defaultStateXml =
    "<tavrinState hostFactoryProgram=\"0\" activeAB=\"0\">"
    "<PARAM id=\"toneMode\" value=\"2.0\"/>"
    "<PARAM id=\"toneStyle\" value=\"0.0\"/>"
    "<PARAM id=\"preEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"preColourEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"preCompressionEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"preDynamicEqEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"compression\" value=\"50.0\"/>"
    "<PARAM id=\"dynamicsEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"gentleOperatingLevel\" value=\"1.0\"/>"
    "<PARAM id=\"autoEqEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"autoLevelEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"stabilizerEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"toneEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"polishEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"air\" value=\"0.0\"/>"
    "<PARAM id=\"body\" value=\"0.0\"/>"
    "<PARAM id=\"smartEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"smartProfile\" value=\"0.0\"/>"
    "<PARAM id=\"smartRange\" value=\"3.0\"/>"
    "<PARAM id=\"smartFlowEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"deEssMode\" value=\"0.0\"/>"
    "<PARAM id=\"deEssMaxReduction\" value=\"3.0\"/>"
    "<PARAM id=\"deEssAfterIntelligence\" value=\"0.0\"/>"
    "<PARAM id=\"hqForwardEnabled\" value=\"0.0\"/>"
    "<PARAM id=\"smoothTransientEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"pluginEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"masterTone\" value=\"0.0\"/>"
    "<PARAM id=\"legacyToneDefinitions\" value=\"0.0\"/>"
    "<PARAM id=\"toneSmoothEnabled\" value=\"0.0\"/>"
    "<PARAM id=\"toneSmoothFrequency\" value=\"0.0\"/>"
    "<PARAM id=\"toneSmoothDepth\" value=\"0.0\"/>"
    "<PARAM id=\"mix\" value=\"100.0\"/>"
    "<PARAM id=\"output\" value=\"0.0\"/>"
    "<PARAM id=\"midBoostEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"analogLowCutEnabled\" value=\"1.0\"/>"
    "<PARAM id=\"curveAmount\" value=\"0.0\"/>"
    "<PARAM id=\"smartRangeV2\" value=\"3.0\"/>"
    "<Presentation uiLanguage=\"1\" uiPresentation=\"0\" uiScale=\"1.025165557861328\" qualityMode=\"0\" "
    "highQualityOnExport=\"1\" moduleOrder=\"1116741959936\"/>"
    "<BankA toneMode=\"2.0\" toneStyle=\"0.0\" preEnabled=\"1.0\" preColourEnabled=\"1.0\" "
    "preCompressionEnabled=\"1.0\" preDynamicEqEnabled=\"1.0\" compression=\"50.0\" dynamicsEnabled=\"1.0\" "
    "gentleOperatingLevel=\"1.0\" autoEqEnabled=\"1.0\" autoLevelEnabled=\"1.0\" stabilizerEnabled=\"1.0\" "
    "toneEnabled=\"1.0\" polishEnabled=\"1.0\" air=\"0.0\" body=\"0.0\" smartEnabled=\"1.0\" smartProfile=\"0.0\" "
    "smartRange=\"3.0\" smartFlowEnabled=\"1.0\" deEssMode=\"0.0\" deEssMaxReduction=\"3.0\" "
    "deEssAfterIntelligence=\"0.0\" hqForwardEnabled=\"0.0\" smoothTransientEnabled=\"1.0\" pluginEnabled=\"1.0\" "
    "masterTone=\"0.0\" legacyToneDefinitions=\"0.0\" toneSmoothEnabled=\"0.0\" toneSmoothFrequency=\"0.0\" "
    "toneSmoothDepth=\"0.0\" mix=\"100.0\" output=\"0.0\" midBoostEnabled=\"1.0\" analogLowCutEnabled=\"1.0\" "
    "curveAmount=\"0.0\" smartRangeV2=\"3.0\"/>"
    "<BankB toneMode=\"2.0\" toneStyle=\"0.0\" preEnabled=\"1.0\" preColourEnabled=\"1.0\" "
    "preCompressionEnabled=\"1.0\" preDynamicEqEnabled=\"1.0\" compression=\"50.0\" dynamicsEnabled=\"1.0\" "
    "gentleOperatingLevel=\"1.0\" autoEqEnabled=\"1.0\" autoLevelEnabled=\"1.0\" stabilizerEnabled=\"1.0\" "
    "toneEnabled=\"1.0\" polishEnabled=\"1.0\" air=\"0.0\" body=\"0.0\" smartEnabled=\"1.0\" smartProfile=\"0.0\" "
    "smartRange=\"3.0\" smartFlowEnabled=\"1.0\" deEssMode=\"0.0\" deEssMaxReduction=\"3.0\" "
    "deEssAfterIntelligence=\"0.0\" hqForwardEnabled=\"0.0\" smoothTransientEnabled=\"1.0\" pluginEnabled=\"1.0\" "
    "masterTone=\"0.0\" legacyToneDefinitions=\"0.0\" toneSmoothEnabled=\"0.0\" toneSmoothFrequency=\"0.0\" "
    "toneSmoothDepth=\"0.0\" mix=\"100.0\" output=\"0.0\" midBoostEnabled=\"1.0\" analogLowCutEnabled=\"1.0\" "
    "curveAmount=\"0.0\" smartRangeV2=\"3.0\"/>"
    "</tavrinState>";

// Saves through the call a host uses, so the result includes the binary block around the XML, not
// just the tree that createState returns.
juce::MemoryBlock saveOf(TavrinProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void loadInto(TavrinProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

juce::MemoryBlock blockOf(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML(xmlText))
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Writing ------------------------------------------------------------------------------------

TEST_F(ProcessorTest, WritesTheDefaultStateInItsExactLayout)
{
    // The comparison is on text, so the order of rows and attributes and the form of the numbers
    // count too: 2.0 written as 2 would fail. Each parameter appears three times, as a PARAM row
    // and in both banks.
    EXPECT_EQ(stateText(), juce::String(defaultStateXml));
}

// The block is four bytes of magic, a four-byte length, the text and one zero byte. The length
// counts the text alone, so it is the block size minus 4 + 4 + 1 = 9.
TEST_F(ProcessorTest, WritesTheStateAsTheFrameworksXmlBlockOnOneLine)
{
    const auto block = saveOf(*processor);
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(block.getData());
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    uint32_t length;
    std::memcpy(&length, bytes + 4, 4);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8(bytes + 8, static_cast<int>(length));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(text.endsWith(juce::String(defaultStateXml).fromFirstOccurrenceOf("<tavrinState", true, false)));
}

// Only the active bank follows the live values: with bank 1 selected, air at 25 shows up in BankB
// while BankA keeps 0.
TEST_F(ProcessorTest, WritesTheLiveValuesIntoTheActiveBank)
{
    model.selectBank(1);
    model.setParameterValue("air", 25.0f, true);
    const auto state = model.createState();
    EXPECT_EQ(static_cast<int>(state["activeAB"]), 1);
    EXPECT_EQ(static_cast<double>(state.getChildWithName("BankB")["air"]), 25.0);
    EXPECT_EQ(static_cast<double>(state.getChildWithName("BankA")["air"]), 0.0);
    EXPECT_EQ(state.getPropertyName(0).toString(), "hostFactoryProgram");
    EXPECT_EQ(state.getPropertyName(1).toString(), "activeAB");
}

// Round trip -------------------------------------------------------------------------------------

TEST_F(ProcessorTest, ASavedStateLoadsBackBitForBit)
{
    // Values on and off the 0.1 grid's exact decimals, every kind of row, both banks, settings
    // the model does not know.
    model.applyFactoryProgram(9);
    model.setParameterValue("air", -12.7f, true);
    model.setParameterValue("output", 5.3f, true);
    model.setParameterValue("curveAmount", 137.0f, true);
    model.setParameterValue("smartRange", 7.9f, true);
    model.copyToOtherBank();
    model.selectBank(1);
    model.setParameterValue("compression", 33.3f, true);
    // Packed with the first entry in the lowest byte, this order is stored as 0x10103000402: from
    // the bottom up 2, 4, 0, 3, 1, with a 1 above them.
    model.setModuleOrder({ 2, 4, 0, 3, 1 });
    auto& presentation = model.getPresentation();
    presentation.setProperty("rackDark", true, nullptr);
    presentation.setProperty("qualityMode", 2, nullptr);
    // An unknown property and an unknown child are both added, because a loader that copied the
    // known keys one by one would drop them.
    presentation.setProperty("futureSetting", "kept as written", nullptr);
    presentation.appendChild(juce::ValueTree("FutureChild").setProperty("x", 3, nullptr), nullptr);

    const auto saved = saveOf(*processor);
    TavrinProcessor restored(tavrinIdentity);
    loadInto(restored, saved);
    const auto again = saveOf(restored);
    EXPECT_EQ(again, saved);

    auto& m = restored.getModel();
    // Checked besides the text, because two different floats could print alike.
    for (int i = 0; i < parameterCount; ++i)
        EXPECT_EQ(bitsOf(m.getParameter(i)->getPlainValue()), bitsOf(model.getParameter(i)->getPlainValue()))
            << parameterInfoTable[static_cast<size_t>(i)].paramID;
    EXPECT_EQ(m.getCurrentProgram(), 9);
    EXPECT_EQ(m.getActiveBank(), 1);
    EXPECT_EQ(m.getBank(0), model.getBank(0));
    EXPECT_EQ(m.getModuleOrder(), (ModuleOrder { 2, 4, 0, 3, 1 }));
    EXPECT_EQ(m.getQualityMode(), 2);
    EXPECT_TRUE(static_cast<bool>(m.getPresentation()["rackDark"]));
    EXPECT_EQ(m.getPresentation()["futureSetting"].toString(), "kept as written");
    EXPECT_TRUE(m.getPresentation().getChildWithName("FutureChild").isValid());
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());
}

// Loading ----------------------------------------------------------------------------------------

TEST_F(ProcessorTest, LoadingAppliesParametersThroughTheTableAndSkipsUnknownIds)
{
    // Rows that cannot be used do not fail the load: an unknown id and a row without an id are
    // passed over and the result is still true. The other values go through the parameter's own
    // range and step, so 250 becomes 100 and 12.34 becomes 12.3 on a grid of 0.1.
    const bool loaded = model.loadState(juce::ValueTree::fromXml(
        "<tavrinState><PARAM id=\"mix\" value=\"250\"/><PARAM id=\"compression\" value=\"12.34\"/>"
        "<PARAM id=\"noSuchParameter\" value=\"1\"/><PARAM id=\"smartRange\"/><PARAM value=\"3\"/></tavrinState>"));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(plain("mix"), 100.0f);              // clamped
    EXPECT_FLOAT_EQ(plain("compression"), 12.3f); // snapped
    EXPECT_EQ(plain("smartRange"), 1.0f);         // no value: 0, clamped to the range
    EXPECT_EQ(plain("air"), 0.0f);                // no PARAM child: kept
}

TEST_F(ProcessorTest, LoadingAppliesTheStoredValuesInDocumentOrder)
{
    // With two rows for one parameter the later one wins: 10 is applied first, then -20 over it.
    model.loadState(juce::ValueTree::fromXml(
        "<tavrinState><PARAM id=\"air\" value=\"10\"/><PARAM id=\"air\" value=\"-20\"/></tavrinState>"));
    EXPECT_EQ(plain("air"), -20.0f);
}

struct NonFiniteCase
{
    // Suffix of the test's name. It is kept apart from the text because GoogleTest accepts only
    // letters, digits and underscores there, and -inf has a minus sign.
    const char* name;
    const char* text;
};

class StateNonFinite : public ProcessorTest, public ::testing::WithParamInterface<NonFiniteCase>
{
};

TEST_P(StateNonFinite, ANonFiniteStoredValueKeepsTheCurrentValueAndTheLiveBankEntry)
{
    // -6 differs from the default of 0, so keeping the current value can be told from falling back
    // to the default.
    model.setParameterValue("output", -6.0f, true);
    const juce::String value = GetParam().text;
    model.loadState(juce::ValueTree::fromXml("<tavrinState><PARAM id=\"output\" value=\"" + value
                                             + "\"/><BankA output=\"" + value + "\" air=\"4\"/><BankB output=\""
                                             + value + "\"/></tavrinState>"));
    EXPECT_EQ(plain("output"), -6.0f);
    // Counting the PARAM rows from 0, index 32 is output and 14 is air. Bank B also gets -6,
    // though that was set with bank A active: an unusable entry falls back to the live value, not
    // to what the bank held before. Air still loads as 4, so one bad attribute does not discard
    // the rest of its row.
    EXPECT_EQ(model.getBank(0)[32], -6.0f);
    EXPECT_EQ(model.getBank(1)[32], -6.0f);
    EXPECT_EQ(model.getBank(0)[14], 4.0f);
    EXPECT_TRUE(std::isfinite(model.getParameter(32)->getValue()));
}

INSTANTIATE_TEST_SUITE_P(Table, StateNonFinite,
                         ::testing::Values(NonFiniteCase { "NaN", "nan" }, NonFiniteCase { "UpperNaN", "NaN" },
                                           NonFiniteCase { "Infinity", "inf" }, NonFiniteCase { "MinusInfinity", "-inf" }),
                         [](const auto& info) { return std::string(info.param.name); });

// 1e300 is finite as a double but far above the float maximum of about 3.4e38. Narrowed too early
// it would become infinity and be ignored, leaving output at 0. The expected 18 shows that it is
// clamped as a finite number.
TEST_F(ProcessorTest, AFiniteValueBeyondFloatRangeIsClampedLikeAnyOutOfRangeValue)
{
    model.loadState(juce::ValueTree::fromXml(
        "<tavrinState><PARAM id=\"output\" value=\"1e300\"/><BankB output=\"-1e300\"/></tavrinState>"));
    EXPECT_EQ(plain("output"), 18.0f);
    EXPECT_TRUE(std::isfinite(model.getBank(1)[32]));
}

// Attributes missing from the loaded element disappear instead of keeping their old values: a
// default model has uiLanguage and uiScale, and after this load neither exists.
TEST_F(ProcessorTest, ALoadedPresentationReplacesTheWholeTree)
{
    model.loadState(juce::ValueTree::fromXml(
        "<tavrinState><Presentation qualityMode=\"2\" rackDark=\"1\" highQualityOnExport=\"0\"/></tavrinState>"));
    const auto& p = model.getPresentation();
    EXPECT_FALSE(p.hasProperty("uiLanguage"));
    EXPECT_FALSE(p.hasProperty("uiScale"));
    EXPECT_EQ(model.getQualityMode(), 2);
    EXPECT_FALSE(model.getHighQualityOnExport());
    // The element has no moduleOrder, so the default order is stored in the new tree. From the
    // lowest byte up it reads 0, 1, 2, 3, 4, one module index in each byte, with a 1 above them.
    EXPECT_EQ(static_cast<juce::int64>(p["moduleOrder"]), 0x10403020100LL); // written back
}

// The cached quality mode must follow the tree as it stands after the load. If it still followed
// the earlier one, this property change would leave getQualityMode at 1.
TEST_F(ProcessorTest, TheLoadedPresentationTreeStillFeedsTheQualityCache)
{
    model.loadState(juce::ValueTree::fromXml("<tavrinState><Presentation qualityMode=\"1\"/></tavrinState>"));
    model.getPresentation().setProperty("qualityMode", 2, nullptr);
    EXPECT_EQ(model.getQualityMode(), 2);
}

TEST_F(ProcessorTest, AnOlderStateWithoutPresentationCopiesItsRootSettings)
{
    // uiLanguage defaults to 1 and is set to 0, so a kept value differs from a default. rackDark
    // is set against the 0 in the state, so copying it would show.
    model.getPresentation().setProperty("uiLanguage", 0, nullptr);
    model.getPresentation().setProperty("rackDark", true, nullptr);
    const bool loaded = model.loadState(juce::ValueTree::fromXml(
        "<Corvane251State uiScale=\"1.25\" qualityMode=\"1\" moduleOrder=\"66051\" rackDark=\"0\">"
        "<PARAM id=\"mix\" value=\"50\"/></Corvane251State>"));
    EXPECT_TRUE(loaded);
    const auto& p = model.getPresentation();
    EXPECT_EQ(static_cast<double>(p["uiScale"]), 1.25);
    EXPECT_EQ(model.getQualityMode(), 1);
    // 66051 reads 3, 2, 1, 0 from the lowest byte up. Module 4 has no place in the four-entry form
    // and is added at the end.
    EXPECT_EQ(model.getModuleOrder(), (ModuleOrder { 3, 2, 1, 0, 4 })); // 0x00010203, four-entry form
    EXPECT_EQ(static_cast<int>(p["uiLanguage"]), 0);                  // not in the state: kept
    EXPECT_TRUE(static_cast<bool>(p["rackDark"]));                      // not one of the six keys
    EXPECT_EQ(plain("mix"), 50.0f);
}

struct OrderLoadCase
{
    const char* name;
    const char* stored;
    int64_t packed;
};

class StateModuleOrder : public ProcessorTest, public ::testing::WithParamInterface<OrderLoadCase>
{
};

TEST_P(StateModuleOrder, IsDecodedAndStoredBackInTheFiveEntryForm)
{
    // Starts from an order that is neither the default nor one of the expected results, so a bad
    // value that merely left the current order alone would fail.
    model.setModuleOrder({ 1, 0, 2, 3, 4 });
    model.loadState(juce::ValueTree::fromXml(juce::String("<tavrinState><Presentation moduleOrder=\"") + GetParam().stored
                                             + "\"/></tavrinState>"));
    EXPECT_EQ(model.getPackedModuleOrder(), GetParam().packed);
    EXPECT_EQ(static_cast<juce::int64>(model.getPresentation()["moduleOrder"]), GetParam().packed);
}

// 50462976 is 0x03020100: modules 0 to 3 from the lowest byte up, with 4 added last. 1116741959937
// ends in 01 instead of 00, so its entries read 1, 1, 2, 3, 4; module 0 is missing and the whole
// order falls back to the default. 1099528536836 is 0x10001020304, the valid order 4, 3, 2, 1, 0,
// and is kept.
INSTANTIATE_TEST_SUITE_P(Table, StateModuleOrder,
                         ::testing::Values(OrderLoadCase { "FourEntryForm", "50462976", 0x10403020100LL },
                                           OrderLoadCase { "RepeatedModule", "1116741959937", 0x10403020100LL },
                                           OrderLoadCase { "Reversed", "1099528536836", 0x10001020304LL },
                                           OrderLoadCase { "NotANumber", "abc", 0x10403020100LL }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessorTest, AStateWithoutModuleOrderGetsTheDefaultOrder)
{
    // An order other than the default is set first, because a missing moduleOrder must reset it,
    // not keep it.
    model.setModuleOrder({ 1, 0, 2, 3, 4 });
    model.loadState(juce::ValueTree::fromXml("<tavrinState><Presentation/></tavrinState>"));
    EXPECT_EQ(model.getPackedModuleOrder(), 0x10403020100LL);
}

struct ClampCase
{
    const char* name;
    const char* attributes;
    int program;
    int bank;
};

class StateIndices : public ProcessorTest, public ::testing::WithParamInterface<ClampCase>
{
};

// The stored program number is only recorded: mix stays at its default of 100 in each case, as
// there is no PARAM row to change it.
TEST_P(StateIndices, AreClampedAndTheProgramIsNotApplied)
{
    model.loadState(juce::ValueTree::fromXml(juce::String("<tavrinState ") + GetParam().attributes + "/>"));
    EXPECT_EQ(model.getCurrentProgram(), GetParam().program);
    EXPECT_EQ(model.getActiveBank(), GetParam().bank);
    EXPECT_EQ(plain("mix"), 100.0f);
}

// Programs run from 0 to 11 and banks from 0 to 1, so 17 becomes 11, -2 becomes 0, bank 5 becomes
// 1 and bank -5 becomes 0.
INSTANTIATE_TEST_SUITE_P(Table, StateIndices,
                         ::testing::Values(ClampCase { "ProgramAbove", "hostFactoryProgram=\"17\"", 11, 0 },
                                           ClampCase { "ProgramBelow", "hostFactoryProgram=\"-2\"", 0, 0 },
                                           ClampCase { "ProgramInRange", "hostFactoryProgram=\"9\"", 9, 0 },
                                           ClampCase { "BankAbove", "activeAB=\"5\"", 0, 1 },
                                           ClampCase { "BankBelow", "activeAB=\"-5\"", 0, 0 },
                                           ClampCase { "Absent", "", 0, 0 }),
                         [](const auto& info) { return std::string(info.param.name); });

// Bank entries with no stored value take the live value, so the PARAM rows have to be applied
// before the banks are filled. BankB is absent and so holds air at 7, while the -3 in BankA stands
// even though bank A is active.
TEST_F(ProcessorTest, AMissingBankHoldsTheLoadedLiveValues)
{
    model.loadState(juce::ValueTree::fromXml(
        "<tavrinState><PARAM id=\"air\" value=\"7\"/><BankA air=\"-3\" body=\"2\"/></tavrinState>"));
    EXPECT_EQ(model.getBank(0)[14], -3.0f);
    EXPECT_EQ(model.getBank(0)[15], 2.0f);
    EXPECT_EQ(model.getBank(0)[31], 100.0f); // not in BankA: the live value
    EXPECT_EQ(model.getBank(1), model.captureValues());
    EXPECT_EQ(model.getBank(1)[14], 7.0f);
}

TEST_F(ProcessorTest, LoadingClearsUndoAndRedo)
{
    // Two snapshots with a change between them, then one undo, leave steps in both directions.
    model.pushUndoSnapshot();
    model.setParameterValue("air", 1.0f, true);
    model.pushUndoSnapshot();
    model.undo();
    // Asserted so that the checks after the load cannot pass on a history that was empty anyway.
    ASSERT_TRUE(model.canUndo() && model.canRedo());
    model.loadState(juce::ValueTree::fromXml("<tavrinState/>"));
    EXPECT_FALSE(model.canUndo());
    EXPECT_FALSE(model.canRedo());
}

// Comparing the whole saved text catches a partial load, such as program 4 or air at 1 being taken
// before the root's name is checked.
TEST_F(ProcessorTest, AForeignRootIsRejectedAndChangesNothing)
{
    model.setParameterValue("air", 9.0f, true);
    const auto before = stateText();
    EXPECT_FALSE(model.loadState(juce::ValueTree::fromXml(
        "<otherPluginState hostFactoryProgram=\"4\"><PARAM id=\"air\" value=\"1\"/></otherPluginState>")));
    EXPECT_EQ(stateText(), before);
}

// The second processor is built with another identity and still writes the same bytes after
// loading, so nothing that depends on the identity may go into the state.
TEST_F(ProcessorTest, StatesOfEitherModuleLoadIntoTheOther)
{
    model.setParameterValue("masterTone", 44.0f, true);
    TavrinProcessor other(tavrinCpu0Identity);
    loadInto(other, saveOf(*processor));
    EXPECT_EQ(other.getModel().getParameterValue("masterTone"), 44.0f);
    EXPECT_EQ(saveOf(other), saveOf(*processor));
}
