// Programs and saved state through the built modules, as a DAW saves and restores projects.
#include "host_fixture.h"

#include <random>

using tavrin::test::EachModule;
using namespace tavrin::testhost;

namespace
{

// A missing child and a missing attribute both come back as an empty string, so a comparison with
// "0" also proves that the attribute was written.
juce::String attributeOf(const juce::XmlElement& state, const char* child, const char* attribute)
{
    if (auto* e = state.getChildByName(child))
        return e->getStringAttribute(attribute);
    return {};
}

// Looks through the PARAM children for the first one with this id and returns its value as the
// stored text, or an empty string if there is none. Callers therefore compare the exact spelling,
// such as "70.0", not a number.
juce::String paramValue(const juce::XmlElement& state, const char* paramID)
{
    for (auto* p : state.getChildWithTagNameIterator("PARAM"))
        if (p->getStringAttribute("id") == paramID)
            return p->getStringAttribute("value");
    return {};
}

} // namespace

using HostPrograms = EachModule;

TEST_P(HostPrograms, OfferTheTwelveFactoryProgramsByName)
{
    // StringArray equality covers order and case as well as content, so moving a program fails
    // here too.
    const juce::StringArray expected { "01 Gold Default", "02 Pearl Gentle", "03 Silver Air",     "04 Brass Body",
                                       "05 Gold Forward", "06 Pearl Open",   "07 Warm Close",     "08 Bright Control",
                                       "09 Sibilance Soft", "10 Brass Parallel", "11 Clean Shape", "12 Dry Detail" };
    EXPECT_EQ(plugin->getProgramNames(), expected);
    EXPECT_EQ(plugin->getCurrentProgram(), 0);
}

TEST_P(HostPrograms, SelectingAProgramAppliesItsValues)
{
    // Programs count from zero: index 9 is "10 Brass Parallel", and the saved hostFactoryProgram
    // holds that same index.
    plugin->selectProgram(9);
    EXPECT_EQ(plugin->getCurrentProgram(), 9);
    auto state = plugin->getStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getIntAttribute("hostFactoryProgram"), 9);
    EXPECT_EQ(paramValue(*state, "mix"), "70.0");
    EXPECT_EQ(paramValue(*state, "toneMode"), "3.0");
    EXPECT_EQ(paramValue(*state, "body"), "20.0");
}

TAVRIN_FOR_BOTH_MODULES(HostPrograms);

using HostState = EachModule;

TEST_P(HostState, RoundTripsBitForBitThroughAFreshInstance)
{
    plugin->selectProgram(4);
    // Naming std::pair in the first entry fixes the element type, which lets the other entries be
    // plain braces.
    for (auto [id, value] : { std::pair { "air", 0.4321f }, { "output", 0.618f }, { "curveAmount", 0.9f }, { "smartRange", 0.77f } })
        plugin->setParameter(plugin->findParameter(id)->getParameterIndex(), value);
    // A VST3 host hands parameter edits to the processor with a process call, so a block runs
    // before the state is captured.
    runOneBlock();
    ASSERT_TRUE(plugin->setPresentationProperty("qualityMode", 2));
    ASSERT_TRUE(plugin->setPresentationProperty("rackDark", true));

    const auto saved = plugin->getComponentState();
    const auto savedText = stateText();

    auto fresh = tavrin::test::loadModule(GetParam());
    ASSERT_NE(fresh, nullptr);
    fresh->setComponentState(saved);
    auto again = fresh->getStateXml();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()), savedText);
    // Saving again must give the same bytes, which also catches differences that the XML text
    // alone would not show.
    EXPECT_EQ(fresh->getComponentState(), saved);
    EXPECT_EQ(fresh->getCurrentProgram(), 4);
}

TEST_P(HostState, RestoresFromTheBlockADawKeepsInItsProject)
{
    plugin->selectProgram(7);
    const auto project = plugin->getHostState();
    const auto text = stateText();

    auto fresh = tavrin::test::loadModule(GetParam());
    ASSERT_NE(fresh, nullptr);
    fresh->setHostState(project);
    auto restored = fresh->getStateXml();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()), text);
}

TEST_P(HostState, CarriesQualitySettingsIntoThePlugin)
{
    ASSERT_TRUE(plugin->setPresentationProperty("qualityMode", 1));
    ASSERT_TRUE(plugin->setPresentationProperty("highQualityOnExport", 0));
    auto state = plugin->getStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(attributeOf(*state, "Presentation", "qualityMode"), "1");
    EXPECT_EQ(attributeOf(*state, "Presentation", "highQualityOnExport"), "0");
}

TEST_P(HostState, IgnoresStreamsThatAreNotSavedStates)
{
    // A program other than the initial 0, so that a stream which reset the plug-in to its defaults
    // would show up as a change.
    plugin->selectProgram(2);
    const auto before = stateText();

    std::vector<juce::MemoryBlock> streams;
    const auto valid = plugin->getComponentState();
    streams.emplace_back(valid.getData(), valid.getSize() / 2); // cut in the middle
    // Just the magic and the length field, with no XML behind them.
    streams.emplace_back(valid.getData(), 8);
    // 37 is the length of this text without its terminating zero. If it were accepted, the program
    // would change from 2 to 5.
    streams.emplace_back(juce::String("<tavrinState hostFactoryProgram=\"5\"/>").toRawUTF8(), 37); // no block header
    {
        juce::MemoryBlock foreign;
        // The block itself is well formed here; only the root tag tells it from a saved state.
        juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("anotherPluginsState"), foreign);
        streams.push_back(foreign);
    }
    // The fixed seed gives the same streams on every run, so a reported stream number can be
    // reproduced.
    std::mt19937 random(4242);
    for (int i = 0; i < 300; ++i)
    {
        // Sizes run from 1 to 1500 bytes. The block starts uninitialised, hence the loop that
        // fills every byte.
        juce::MemoryBlock noise(1 + random() % 1500);
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = static_cast<char>(random());
        if (i % 2 == 0 && noise.getSize() >= 8)
            std::memcpy(noise.getData(), "VC2!", 4); // the right magic, a random length
        streams.push_back(noise);
    }

    for (size_t i = 0; i < streams.size(); ++i)
    {
        plugin->setComponentState(streams[i]);
        // The state is not reset between streams, so the check follows each load and stops at the
        // first change. Streams 0 to 3 are the handmade ones and stream i from 4 on is random
        // round i - 4: stream 10 is round 6, an even one, which carries the magic if it has at
        // least 8 bytes.
        ASSERT_EQ(stateText(), before) << "stream " << i;
    }
    EXPECT_EQ(plugin->getCurrentProgram(), 2);
}

TAVRIN_FOR_BOTH_MODULES(HostState);

// A plain TEST, since it needs both modules at once instead of running once for each.
TEST(HostStateAcrossModules, AStateSavedByOneModuleLoadsIntoTheOther)
{
    auto tavrin = tavrin::test::loadModule(tavrin::test::tavrinModule);
    auto cpu0 = tavrin::test::loadModule(tavrin::test::cpu0Module);
    ASSERT_TRUE(tavrin && cpu0);
    // Program 10 differs from the one a fresh instance starts with, so equal states cannot come
    // from two untouched instances.
    tavrin->selectProgram(10);
    cpu0->setComponentState(tavrin->getComponentState());
    auto a = tavrin->getStateXml();
    auto b = cpu0->getStateXml();
    ASSERT_TRUE(a && b);
    // With false, the order of the attributes has to match as well.
    EXPECT_TRUE(a->isEquivalentTo(b.get(), false));
}
