// What a host sees of each built module before audio runs: factory, classes, identifiers,
// name, buses and layouts.
#include "host_audio.h"

using tavrin::test::EachModule;
using namespace tavrin::testhost;

namespace
{

// Third word of the identifiers built below. The fourth word is the module's own plug-in code, so
// the two modules' identifiers differ only there.
constexpr uint32_t manufacturerCode = fourCharCode("Wqzn");

} // namespace

using ModuleFactory = EachModule;

// Reads the factory from the bundle on disk, so it checks what a host's scanner sees. The loaded
// instance serves only to say where the bundle is.
TEST_P(ModuleFactory, ListsTwoClassesByTheVendorInTheFxEqCategory)
{
    juce::String error;
    const auto factory = readFactoryInfo(plugin->getBundle(), error);
    ASSERT_TRUE(factory.has_value()) << error;
    EXPECT_EQ(factory->vendor, "Brannock Studio");
    EXPECT_EQ(factory->url, "");
    EXPECT_EQ(factory->email, "");
    EXPECT_EQ(factory->flags, 16); // Unicode class information
    // Has to stop the test on failure, because the loop below indexes both classes.
    ASSERT_EQ(factory->classes.size(), 2u);

    // Order matters: the processor class comes first and the controller second, and the identifier
    // test below relies on the same positions.
    const char* categories[] = { "Audio Module Class", "Component Controller Class" };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& c = factory->classes[i];
        EXPECT_EQ(c.category, categories[i]);
        EXPECT_EQ(c.name, GetParam().name);
        EXPECT_EQ(c.subCategories, "Fx|EQ");
        EXPECT_EQ(c.vendor, "Brannock Studio");
        EXPECT_EQ(c.version, "0.1.9");
        EXPECT_EQ(c.sdkVersion, "VST 3.8.0");
        EXPECT_EQ(c.classFlags, 0u);
        // The largest signed 32-bit value, with which VST3 marks a class that may be instantiated
        // any number of times.
        EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    }
}

TEST_P(ModuleFactory, BuildsTheClassIdentifiersFromTheManufacturerAndPluginCodes)
{
    juce::String error;
    const auto factory = readFactoryInfo(plugin->getBundle(), error);
    ASSERT_TRUE(factory.has_value()) << error;
    ASSERT_EQ(factory->classes.size(), 2u);
    // The first character lands in the top byte: "Wqz1" gives 0x57717A31 and "Wqz3" gives
    // 0x57717A33.
    const uint32_t code = tavrin::test::fourCharCodeOf(GetParam().pluginCode);

    // Processor and controller share words 1, 3 and 4; only the second word tells them apart.
    // Hosts store these identifiers in projects, so a changed word would keep saved sessions from
    // finding the plug-in.
    EXPECT_EQ(factory->classes[0].cid, classIdFromWords(0xABCDEF01, 0x9182FAEB, manufacturerCode, code))
        << classIdToString(factory->classes[0].cid);
    EXPECT_EQ(factory->classes[1].cid, classIdFromWords(0xABCDEF01, 0x1234ABCD, manufacturerCode, code))
        << classIdToString(factory->classes[1].cid);

    // The framework's private processor interface answers under its own identifier only.
    EXPECT_TRUE(classAnswersInterface(plugin->getBundle(), factory->classes[0].cid,
                                      classIdFromWords(0x0101ABAB, 0xABCDEF01, manufacturerCode, code)));
    // Flipping the lowest bit of the code gives a near miss ('1' becomes '0', '3' becomes '2'). A
    // class that answered any query, or that ignored the last word, would pass the check above but
    // fail here.
    EXPECT_FALSE(classAnswersInterface(plugin->getBundle(), factory->classes[0].cid,
                                       classIdFromWords(0x0101ABAB, 0xABCDEF01, manufacturerCode, code ^ 1u)));

#if JUCE_WINDOWS
    // COM-compatible byte order: word 1 little-endian, word 2 as two little-endian halves.
    const uint8_t head[8] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA };
    // Word 0xABCDEF01 is laid out as 01 EF CD AB, and 0x9182FAEB as the halves 82 91 and EB FA.
    // Literal bytes pin the layout without going through classIdFromWords, which the comparisons
    // above depend on.
    EXPECT_EQ(std::memcmp(factory->classes[0].cid.data(), head, 8), 0);
#endif
}

// Needs no loaded instance, so it is a plain test that reads both bundles itself and runs once
// rather than once per module.
TEST(ModuleFactories, GiveTheTwoModulesDifferentIdentifiersSoBothCanBeInstalled)
{
    juce::String error;
    const auto a = readFactoryInfo(tavrin::test::bundleOf(tavrin::test::tavrinModule), error);
    const auto b = readFactoryInfo(tavrin::test::bundleOf(tavrin::test::cpu0Module), error);
    ASSERT_TRUE(a && b) << error;
    ASSERT_EQ(a->classes.size(), b->classes.size());
    // Compares like with like, processor against processor and controller against controller. The
    // sizes were asserted equal above, so the index stays in range for both lists.
    for (size_t i = 0; i < a->classes.size(); ++i)
        EXPECT_NE(a->classes[i].cid, b->classes[i].cid);
}

TAVRIN_FOR_BOTH_MODULES(ModuleFactory);

using ModuleSurface = EachModule;

// The same identity as in the factory test, but as the host's plug-in description and the running
// instance give it.
TEST_P(ModuleSurface, IsAnEffectNamedAfterItsModule)
{
    EXPECT_EQ(plugin->getName(), GetParam().name);
    const auto& d = plugin->getDescription();
    EXPECT_EQ(d.name, GetParam().name);
    EXPECT_EQ(d.manufacturerName, "Brannock Studio");
    EXPECT_EQ(d.version, "0.1.9");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_TRUE(d.category.contains("Fx"));
    EXPECT_FALSE(plugin->getInstance().acceptsMidi());
    EXPECT_FALSE(plugin->getInstance().producesMidi());
    EXPECT_TRUE(plugin->getInstance().hasEditor());
}

// The counts are asserted before the buses are indexed, so a missing bus ends the test instead of
// reading past the list.
TEST_P(ModuleSurface, HasOneStereoInputAndOutputBus)
{
    const auto inputs = plugin->getBuses(true);
    const auto outputs = plugin->getBuses(false);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Input");
    EXPECT_EQ(outputs[0].name, "Output");
    EXPECT_EQ(inputs[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ(outputs[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE(inputs[0].enabledByDefault);
    EXPECT_TRUE(outputs[0].enabledByDefault);
}

// Both mixed pairs are refused although each side on its own is an accepted layout: input and
// output must match as well as be mono or stereo.
TEST_P(ModuleSurface, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(plugin->supportsLayout(Set::mono(), Set::mono()));
    EXPECT_TRUE(plugin->supportsLayout(Set::stereo(), Set::stereo()));
    EXPECT_FALSE(plugin->supportsLayout(Set::stereo(), Set::mono()));
    EXPECT_FALSE(plugin->supportsLayout(Set::mono(), Set::stereo()));
    EXPECT_FALSE(plugin->supportsLayout(Set::create5point1(), Set::create5point1()));
}

// No quality setting is touched here, so the result depends on the defaults of the freshly loaded
// plug-in. The expected figures are 242 samples at 44.1 kHz (12 + 6 + 224), 243 at 48 kHz and 256
// at 96 kHz.
TEST_P(ModuleSurface, ReportsTheHighQualityLatencyByDefaultAndAHalfSecondTailAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool offline : { false, true })
        {
            ASSERT_TRUE(plugin->prepare({ rate, 512, 2, offline }));
            EXPECT_EQ(plugin->waitForLatencyReport(), tavrin::test::highQualityLatencyAt(rate)) << rate;
            EXPECT_EQ(plugin->queryPluginLatencySamples(), tavrin::test::highQualityLatencyAt(rate)) << rate;
            // The tolerance is one sample period, which leaves room for a tail that is counted in
            // whole samples.
            EXPECT_NEAR(plugin->getTailLengthSeconds(), 0.5, 1.0 / rate) << rate;
            plugin->release();
        }
}

TAVRIN_FOR_BOTH_MODULES(ModuleSurface);
