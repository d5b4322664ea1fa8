// VocalParameterModel: construction, parameter access, programs, undo and redo, A/B banks,
// module order and the cached quality settings.
#include "plugin_fixture.h"

#include <cstring>
#include <limits>

using tavrin::test::ProcessorTest;

namespace
{

// Counts the host notifications of one parameter.
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    // A plain int is enough, because the parameter calls its listeners on the thread that changes
    // it, which here is the test's own.
    int changes = 0;
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool) override {}
};

// Lets a test compare doubles bit by bit, where == would accept 0.0 for -0.0 and would hide which
// bits differ.
uint64_t bitsOf(double value)
{
    uint64_t bits;
    // memcpy is the defined way to read a double's bytes as an integer; reading through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Construction --------------------------------------------------------------------------------

TEST_F(ProcessorTest, StartsWithTheSixPresentationSettingsInOrderWithTheirTypes)
{
    // Properties are addressed by index below, so the test fixes the order in which they are added
    // as well as their names.
    const auto& p = model.getPresentation();
    ASSERT_TRUE(p.hasType("Presentation"));
    ASSERT_EQ(p.getNumProperties(), 6);
    const char* keys[] = { "uiLanguage", "uiPresentation", "uiScale", "qualityMode", "highQualityOnExport", "moduleOrder" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.getPropertyName(i).toString(), keys[i]);

    EXPECT_TRUE(p["uiLanguage"].isInt());
    EXPECT_EQ(static_cast<int>(p["uiLanguage"]), 1);
    EXPECT_TRUE(p["uiPresentation"].isInt());
    EXPECT_EQ(static_cast<int>(p["uiPresentation"]), 0);
    EXPECT_TRUE(p["uiScale"].isDouble());
    // The scale is pinned to one exact bit pattern, so a default that is merely close to it fails.
    EXPECT_EQ(bitsOf(static_cast<double>(p["uiScale"])), 0x3FF06713FFFFFFFFull);
    EXPECT_TRUE(p["qualityMode"].isInt());
    EXPECT_EQ(static_cast<int>(p["qualityMode"]), 0);
    EXPECT_TRUE(p["highQualityOnExport"].isInt());
    EXPECT_EQ(static_cast<int>(p["highQualityOnExport"]), 1);
    // The packed order reaches up to bit 40, so it does not fit a 32-bit int and must be stored as
    // int64.
    EXPECT_TRUE(p["moduleOrder"].isInt64());
    EXPECT_EQ(static_cast<juce::int64>(p["moduleOrder"]), 0x10403020100LL);
}

TEST_F(ProcessorTest, StartsAtTheTableDefaultsWithProgramZeroNamedButNotApplied)
{
    // Program 0 is reported as current, but the values below are the table's defaults and the undo
    // stack is empty: nothing was applied on construction.
    EXPECT_EQ(model.getCurrentProgram(), 0);
    EXPECT_EQ(model.getQualityMode(), 0);
    EXPECT_TRUE(model.getHighQualityOnExport());
    EXPECT_EQ(model.getActiveBank(), 0);
    EXPECT_FALSE(model.canUndo());
    EXPECT_FALSE(model.canRedo());
    // Snapshots are indexed like parameterInfoTable, so slot i holds the plain value of row i.
    ValueSnapshot defaults {};
    for (size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = parameterInfoTable[i].defaultValue;
    EXPECT_EQ(model.captureValues(), defaults);
    EXPECT_EQ(model.getBank(0), defaults);
    // Bank B is filled with the defaults from the start, so the first switch to it loads usable
    // values and not zeros.
    EXPECT_EQ(model.getBank(1), defaults);
    EXPECT_EQ(model.getModuleOrder(), (ModuleOrder { 0, 1, 2, 3, 4 }));
}

// Parameter access ---------------------------------------------------------------------------

TEST_F(ProcessorTest, FindsParametersByTheirExactId)
{
    // Lookup by ID and by table index must give the same object; "mix" is row 31. Case and
    // trailing spaces count, as the next lines show.
    EXPECT_EQ(model.findParameter("mix"), model.getParameter(31));
    EXPECT_EQ(model.findParameter("Mix"), nullptr);
    EXPECT_EQ(model.findParameter("mix "), nullptr);
    EXPECT_EQ(model.findParameter(""), nullptr);
    EXPECT_EQ(model.getParameterValue("pluginEnabled"), 1.0f);
    // An unknown ID reads as 0, which looks the same as a parameter that stands at 0. Only
    // findParameter tells the two apart, by returning nullptr.
    EXPECT_EQ(model.getParameterValue("noSuchParameter"), 0.0f);
}

TEST_F(ProcessorTest, SetParameterValueInformsTheHostOnlyWhenAskedAndIgnoresNaN)
{
    NotificationCounter counter;
    parameter("mix").addListener(&counter);

    model.setParameterValue("mix", 40.04f, false);
    EXPECT_FLOAT_EQ(plain("mix"), 40.0f); // snapped to 0.1
    EXPECT_EQ(counter.changes, 0);

    model.setParameterValue("mix", 250.0f, true);
    EXPECT_EQ(plain("mix"), 100.0f); // clamped
    EXPECT_EQ(counter.changes, 1);

    // NaN has to be dropped before the value is stored and before the host is told, so both
    // settings of notify leave 100 in place and the count at 1.
    for (bool notify : { false, true })
    {
        model.setParameterValue("mix", std::numeric_limits<float>::quiet_NaN(), notify);
        EXPECT_EQ(plain("mix"), 100.0f);
    }
    EXPECT_EQ(counter.changes, 1);
    model.setParameterValue("noSuchParameter", 1.0f, true); // nothing happens

    // The counter lives on this test's stack while the parameter belongs to the fixture, so it
    // must be unregistered before the body ends.
    parameter("mix").removeListener(&counter);
}

// Factory programs ---------------------------------------------------------------------------

TEST_F(ProcessorTest, AppliesFactoryProgramsWithTheIndexClamped)
{
    // Index 40 is clamped to 11, the last of the twelve programs, and the current program reports
    // the clamped index.
    model.applyFactoryProgram(40);
    EXPECT_EQ(model.getCurrentProgram(), 11);
    EXPECT_EQ(plain("mix"), 80.0f);        // "12 Dry Detail"
    EXPECT_EQ(plain("toneMode"), 0.0f);
    EXPECT_FLOAT_EQ(plain("compression"), 28.0f);

    model.applyFactoryProgram(9); // "10 Brass Parallel"
    EXPECT_EQ(plain("mix"), 70.0f);
    EXPECT_EQ(plain("toneMode"), 3.0f);
    EXPECT_FLOAT_EQ(plain("deEssMaxReduction"), 3.5f);
    EXPECT_FLOAT_EQ(plain("body"), 20.0f);

    // Program 0 is applied on top of program 9, so mix going from 70 to 100 shows that applying it
    // really writes its values.
    model.applyFactoryProgram(-3);
    EXPECT_EQ(model.getCurrentProgram(), 0);
    EXPECT_EQ(plain("mix"), 100.0f);
    EXPECT_FLOAT_EQ(plain("compression"), 50.0f);

    model.applyFactoryProgram(10); // "11 Clean Shape" switches modules off
    EXPECT_EQ(plain("dynamicsEnabled"), 0.0f);
    EXPECT_EQ(plain("smartRangeV2"), 0.0f);
    EXPECT_EQ(plain("stabilizerEnabled"), 0.0f);
}

TEST(FactoryProgramNames, AreTheTwelveNamesWithTheIndexClamped)
{
    const char* names[] = { "01 Gold Default", "02 Pearl Gentle", "03 Silver Air",    "04 Brass Body",
                            "05 Gold Forward", "06 Pearl Open",   "07 Warm Close",    "08 Bright Control",
                            "09 Sibilance Soft", "10 Brass Parallel", "11 Clean Shape", "12 Dry Detail" };
    // The names come from a static function, so this test needs neither a processor nor the
    // fixture.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(VocalParameterModel::getFactoryProgramName(i), names[i]);
    EXPECT_EQ(VocalParameterModel::getFactoryProgramName(-1), "01 Gold Default");
    EXPECT_EQ(VocalParameterModel::getFactoryProgramName(12), "12 Dry Detail");
}

// Undo and redo ------------------------------------------------------------------------------

TEST_F(ProcessorTest, IdenticalPushesLeaveOneUndoEntry)
{
    // Nothing changes between the two pushes, so the second finds its values equal to the newest
    // entry and adds none.
    model.pushUndoSnapshot();
    model.pushUndoSnapshot();
    EXPECT_EQ(model.getUndoDepth(), 1);
}

TEST_F(ProcessorTest, UndoKeepsTheNewest128SnapshotsDroppingTheOldest)
{
    for (int i = 0; i < 130; ++i)
    {
        // Each step of 0.5 survives the snapping to 0.1, so all 130 snapshots differ. Equal
        // neighbours would be merged and the limit of 128 would not be reached. The values run
        // from 0 to 64.5, and the entries for 0 and 0.5 are the two that drop out.
        model.setParameterValue("compression", 0.5f * static_cast<float>(i), true);
        model.pushUndoSnapshot();
    }
    EXPECT_EQ(model.getUndoDepth(), 128);

    // Walking back through every entry ends at the third snapshot (compression 1).
    for (int i = 0; i < 128; ++i)
        model.undo();
    EXPECT_FALSE(model.canUndo());
    EXPECT_FLOAT_EQ(plain("compression"), 1.0f);
    // Each undo saves the values it replaces. The first one restores 64.5 over 64.5, so the redo
    // stack starts with two equal entries and counts both: unlike a push, it does not merge
    // duplicates.
    EXPECT_EQ(model.getRedoDepth(), 128);
}

TEST_F(ProcessorTest, UndoThenRedoRestoresTheValuesCurrentBeforeTheUndo)
{
    // The snapshot is taken before the edit, so it holds air at 0. Undo then puts 42 on the redo
    // stack and restores 0.
    model.pushUndoSnapshot();
    model.setParameterValue("air", 42.0f, true);
    model.undo();
    EXPECT_EQ(plain("air"), 0.0f);
    EXPECT_TRUE(model.canRedo());
    model.redo();
    EXPECT_FLOAT_EQ(plain("air"), 42.0f);
    // Redo in turn saves the values it replaces, so the step can be undone again.
    EXPECT_TRUE(model.canUndo());
    EXPECT_FALSE(model.canRedo());
}

TEST_F(ProcessorTest, UndoAndRedoOnEmptyStacksChangeNothing)
{
    // Setting a value records no history by itself. Without a push before the edit there is
    // nothing to go back to, so undo and redo both leave 10 in place.
    model.setParameterValue("air", 10.0f, true);
    model.undo();
    model.redo();
    EXPECT_FLOAT_EQ(plain("air"), 10.0f);
}

TEST_F(ProcessorTest, APushAlwaysEmptiesTheRedoStack)
{
    model.pushUndoSnapshot();
    model.setParameterValue("air", 10.0f, true);
    model.undo();
    ASSERT_TRUE(model.canRedo());
    model.pushUndoSnapshot(); // equal to the newest entry: not appended, but redo is cleared
    EXPECT_FALSE(model.canRedo());
    // One push, one undo that takes the entry off, and one more push leave a single entry.
    EXPECT_EQ(model.getUndoDepth(), 1);
}

// A/B comparison ----------------------------------------------------------------------------

TEST_F(ProcessorTest, SwitchingAToBToAReturnsTheValuesALeftWith)
{
    model.setParameterValue("body", 30.0f, true);
    // Switching stores the live values in the bank being left, pushes one undo snapshot and loads
    // the other bank. That is why 30 comes back when bank A is selected again below.
    model.selectBank(1);
    EXPECT_EQ(model.getActiveBank(), 1);
    EXPECT_EQ(plain("body"), 0.0f); // bank B still holds the defaults
    EXPECT_EQ(model.getUndoDepth(), 1);

    model.setParameterValue("body", -50.0f, true);
    model.selectBank(0);
    EXPECT_FLOAT_EQ(plain("body"), 30.0f);
    // Slot 15 is the row of "body". Bank B received -50 when it was left.
    EXPECT_FLOAT_EQ(model.getBank(1)[15], -50.0f);
}

TEST_F(ProcessorTest, SelectingTheActiveBankDoesNothingAndOutOfRangeBanksClamp)
{
    model.selectBank(7); // acts as bank B
    EXPECT_EQ(model.getActiveBank(), 1);
    const int depth = model.getUndoDepth();
    model.setParameterValue("air", 5.0f, true);
    // Bank B's stored copy still has air at 0. If selecting the active bank reloaded it, the edit
    // to 5 would be lost; it must also push no snapshot.
    model.selectBank(1);
    EXPECT_EQ(model.getUndoDepth(), depth);
    EXPECT_FLOAT_EQ(plain("air"), 5.0f);
    model.selectBank(-4); // acts as bank A
    EXPECT_EQ(model.getActiveBank(), 0);
}

TEST_F(ProcessorTest, CopyToOtherBankOverwritesOnlyTheInactiveBankAndKeepsTheSound)
{
    model.setParameterValue("air", 12.0f, true);
    model.copyToOtherBank();
    EXPECT_FLOAT_EQ(model.getBank(1)[14], 12.0f);
    // The stored copy of the active bank is only brought up to date when that bank is left, so
    // slot 14 ("air") still reads 0 here although the live value is 12. Use captureValues for the
    // live state.
    EXPECT_EQ(model.getBank(0)[14], 0.0f);
    EXPECT_FLOAT_EQ(plain("air"), 12.0f);
    // The copy leaves no undo entry, so undo cannot bring back what the other bank held.
    EXPECT_FALSE(model.canUndo());
}

// Module order -------------------------------------------------------------------------------

struct OrderCase
{
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    ModuleOrder order;
    // The expected result, which for an invalid order is the packed default and not the packing of
    // that order.
    int64_t packed;
};

// ProcessorTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ModuleOrderStore : public ProcessorTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(ModuleOrderStore, PacksValidOrdersAndReplacesInvalidOnesWithTheDefault)
{
    const auto c = GetParam();
    model.setModuleOrder({ 4, 3, 2, 1, 0 }); // start away from the default
    model.setModuleOrder(c.order);
    EXPECT_EQ(model.getPackedModuleOrder(), c.packed);
    EXPECT_EQ(static_cast<juce::int64>(model.getPresentation()["moduleOrder"]), c.packed);
    EXPECT_TRUE(model.getPresentation()["moduleOrder"].isInt64());
    EXPECT_EQ(model.getModuleOrder(), VocalParameterModel::decodeModuleOrder(c.packed));
}

// The module at position i goes into byte i from the low end, and a 1 in byte 5 marks the
// five-entry form. { 1, 2, 3, 4, 0 } gives the bytes 01 02 03 04 00 and then 01, which reads
// 0x10004030201. An order is valid only if it holds each of 0 to 4 once.
INSTANTIATE_TEST_SUITE_P(Table, ModuleOrderStore,
                         ::testing::Values(OrderCase { "Reversed", { 4, 3, 2, 1, 0 }, 0x10001020304LL },
                                           OrderCase { "Rotated", { 1, 2, 3, 4, 0 }, 0x10004030201LL },
                                           OrderCase { "RepeatedModule", { 0, 0, 1, 2, 3 }, 0x10403020100LL },
                                           OrderCase { "ModuleFive", { 0, 1, 2, 3, 5 }, 0x10403020100LL },
                                           OrderCase { "NegativeModule", { -1, 1, 2, 3, 4 }, 0x10403020100LL }),
                         [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase
{
    const char* name;
    int64_t packed;
    ModuleOrder order;
};

class ModuleOrderDecode : public ::testing::TestWithParam<DecodeCase>
{
};

// Decoding never fails: a value that fits neither form gives the default order.
TEST_P(ModuleOrderDecode, ReadsTheFiveEntryAndTheOlderFourEntryForm)
{
    EXPECT_EQ(VocalParameterModel::decodeModuleOrder(GetParam().packed), GetParam().order);
}

// The four-entry form has no marker, and module 4 is added at its end: 0x00010203 gives 3, 2, 1, 0
// and then 4. It may hold only modules 0 to 3, so 0x04030201 falls back to the default. Zero does
// too, as it repeats module 0. Bytes above the marker are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleOrderDecode,
    ::testing::Values(DecodeCase { "FourEntryDefault", 0x03020100LL, { 0, 1, 2, 3, 4 } },
                      DecodeCase { "FourEntryReversed", 0x00010203LL, { 3, 2, 1, 0, 4 } },
                      DecodeCase { "FourEntryWithModuleFour", 0x04030201LL, { 0, 1, 2, 3, 4 } },
                      DecodeCase { "FiveEntryReversed", 0x10001020304LL, { 4, 3, 2, 1, 0 } },
                      DecodeCase { "AboveFourEntryRangeWithoutMarker", 0x0404030201LL, { 0, 1, 2, 3, 4 } },
                      DecodeCase { "HighBytesIgnored", static_cast<int64_t>(0xFFFF010001020304ull), { 4, 3, 2, 1, 0 } },
                      DecodeCase { "AllBitsSet", -1, { 0, 1, 2, 3, 4 } }, DecodeCase { "Zero", 0, { 0, 1, 2, 3, 4 } }),
    [](const auto& info) { return std::string(info.param.name); });

// Quality settings ----------------------------------------------------------------------------

TEST_F(ProcessorTest, CachesTheQualitySettingsWhenThePresentationTreeChanges)
{
    auto& p = model.getPresentation();
    // The null argument is the tree's undo manager: these edits bypass undo, yet still reach the
    // cached value through the tree's change callback.
    p.setProperty("qualityMode", 2, nullptr);
    EXPECT_EQ(model.getQualityMode(), 2);
    // Out-of-range modes are clamped to 0..2 in the cache: 5 reads as 2 and -1 as 0.
    p.setProperty("qualityMode", 5, nullptr);
    EXPECT_EQ(model.getQualityMode(), 2);
    p.setProperty("qualityMode", -1, nullptr);
    EXPECT_EQ(model.getQualityMode(), 0);
    p.setProperty("qualityMode", "1", nullptr); // as read back from XML
    EXPECT_EQ(model.getQualityMode(), 1);

    p.setProperty("highQualityOnExport", false, nullptr);
    EXPECT_FALSE(model.getHighQualityOnExport());
    // Removal must be noticed as well. The cache goes back to the default, true, and does not keep
    // the false set just before.
    p.removeProperty("highQualityOnExport", nullptr);
    EXPECT_TRUE(model.getHighQualityOnExport());
}
