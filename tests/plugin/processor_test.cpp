// TavrinProcessor: identity, buses and layouts, programs, the delayed dry path and the editor.
#include "plugin_fixture.h"
#include "TavrinEditor.h"

#include "realtime_trap.h"

#include <cstdlib>

using tavrin::test::ProcessorTest;
using tavrin::test::RealtimeTrap;

namespace
{

// Each set is added even when it is disabled(), so a layout has one input and one output entry.
// JUCE compares the number of buses before it asks the processor, so an omitted entry would be
// refused for its count and not for its channels.
juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// The seed fixes the noise, so a failing run can be repeated. nextFloat gives values from 0 up to
// but not including 1, which are stretched to -1 up to 1: 0.75 becomes 0.5.
void fillWithNoise(juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random(seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
}

} // namespace

TEST(ProcessorIdentity, NamesItselfAfterTheModuleThatCreatedIt)
{
    // The same class is built twice, so the name can only come from the identity passed to the
    // constructor.
    EXPECT_EQ(TavrinProcessor(tavrinIdentity).getName(), "Tavrin");
    EXPECT_EQ(TavrinProcessor(tavrinCpu0Identity).getName(), "Tavrin-cpu-0");
    EXPECT_FALSE(tavrinIdentity.lowLatencyAlwaysReportsOwnLatency);
    EXPECT_TRUE(tavrinCpu0Identity.lowLatencyAlwaysReportsOwnLatency);
}

TEST_F(ProcessorTest, HasAStereoInputAndOutputBusNoMidiAndAHalfSecondTail)
{
    ASSERT_EQ(processor->getBusCount(true), 1);
    ASSERT_EQ(processor->getBusCount(false), 1);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor->getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor->getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor->getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(processor->getBus(false, 0)->isEnabledByDefault());
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.5);
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool supported;
};

// ProcessorTest supplies a processor for each test and WithParamInterface supplies GetParam, so
// every row of the table is checked on its own fixture.
class ProcessorLayout : public ProcessorTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(ProcessorLayout, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto c = GetParam();
    EXPECT_EQ(processor->checkBusesLayoutSupported(layoutOf(c.input, c.output)), c.supported);
}

// The lambda turns the name field into the suffix of the test name. GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores, which also applies to any row
// added here.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorLayout,
    ::testing::Values(LayoutCase { "MonoToMono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
                      LayoutCase { "StereoToStereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
                      LayoutCase { "StereoToMono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
                      LayoutCase { "MonoToStereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
                      LayoutCase { "Surround", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
                      LayoutCase { "NoInput", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
                      LayoutCase { "NoBuses", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessorTest, OffersTheTwelveFactoryProgramsToTheHost)
{
    EXPECT_EQ(processor->getNumPrograms(), 12);
    // Valid indices run from 0 to 11. One below the range gives the first name and one above gives
    // the last, while the number inside a name counts from one, so index 6 is "07".
    EXPECT_EQ(processor->getProgramName(-1), "01 Gold Default");
    EXPECT_EQ(processor->getProgramName(12), "12 Dry Detail");
    EXPECT_EQ(processor->getProgramName(6), "07 Warm Close");
    EXPECT_EQ(processor->getCurrentProgram(), 0);

    // Selecting a program must load its values as well as move the index, which is why "mix" is
    // read back.
    processor->setCurrentProgram(9);
    EXPECT_EQ(processor->getCurrentProgram(), 9);
    EXPECT_EQ(plain("mix"), 70.0f);

    // Factory names are fixed: the host's rename is accepted without effect.
    processor->changeProgramName(9, "renamed");
    EXPECT_EQ(processor->getProgramName(9), "10 Brass Parallel");
}

TEST_F(ProcessorTest, WithThePowerOffPutsOutTheInputOneReportedLatencyLate)
{
    // At 44.1 kHz: 12 samples of tone kernel, 6 of oversampler and 2 x 112 of analog model.
    model.setParameterValue("pluginEnabled", 0.0f, false);
    // The latency is read only after prepareToPlay, at the 44.1 kHz rate for which the sum above
    // holds: 12 + 6 + 224 = 242.
    processor->setPlayConfigDetails(2, 2, 44100.0, 256);
    processor->prepareToPlay(44100.0, 256);
    ASSERT_EQ(processor->getLatencySamples(), 242);

    juce::MidiBuffer midi;
    // The 634 samples are split unevenly on purpose. A single sample and 77 samples test that the
    // delay carries over block borders, and 300 is larger than the 256 announced to prepareToPlay.
    juce::AudioBuffer<float> all(2, 256 + 1 + 77 + 300);
    fillWithNoise(all, 8);
    // Processing overwrites the buffer in place, so the comparison needs its own copy of the
    // input.
    const auto input = all;
    int start = 0;
    for (int size : { 256, 1, 77, 300 })
    {
        // The block refers to the memory of the whole buffer from an offset, so the output lands
        // where the input was. The offsets are 0, 256, 257 and 334.
        juce::AudioBuffer<float> block(all.getArrayOfWritePointers(), 2, start, size);
        processor->processBlock(block, midi);
        start += size;
    }
    // The first 242 outputs must be exact silence, and output 242 must equal input 0. The
    // comparison has no tolerance, so even a tiny gain change or filter on the dry path fails.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < all.getNumSamples(); ++i)
            ASSERT_EQ(all.getSample(c, i), i >= 242 ? input.getSample(c, i - 242) : 0.0f) << i;
    processor->releaseResources();
}

TEST_F(ProcessorTest, ProcessBlockNeitherAllocatesNorLocks)
{
    // Without the trap the count would prove nothing, so the test is skipped instead of passing.
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    processor->setPlayConfigDetails(2, 2, 48000.0, 512);
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    fillWithNoise(buffer, 3);

    // Declared outside the scope so that the result outlives the trap. Preparation, buffers and
    // the failure message, which may allocate, all stay outside the watched part.
    tavrin::test::RealtimeViolations violations;
    {
        RealtimeTrap trap;
        // The same buffer goes round 64 times, so each block takes the previous output as its
        // input. That is 32768 samples, about 0.68 s at 48 kHz, which gives work that does not
        // happen in every block a chance to show.
        for (int block = 0; block < 64; ++block)
            processor->processBlock(buffer, midi);
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}

TEST_F(ProcessorTest, ReadingParametersOnTheAudioThreadNeitherAllocatesNorLocks)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    // Adding up the results gives every read a use and a value that can be checked after the trap.
    float sum = 0.0f;
    tavrin::test::RealtimeViolations violations;
    {
        RealtimeTrap trap;
        sum += model.getParameterValue("pluginEnabled");
        sum += static_cast<float>(model.getQualityMode() + model.getModuleOrder()[0]);
        sum += model.getHighQualityOnExport() ? 1.0f : 0.0f;
        // setValue takes JUCE's normalised position from 0 to 1, so 0.5 is the middle of the
        // control and not a plain value. It comes after the reads and cannot affect the sum.
        model.getParameter(31)->setValue(0.5f); // host automation arrives on the audio thread
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
    EXPECT_EQ(sum, 2.0f);
}

TEST_F(ProcessorTest, OpensItsOwnEditorAtTheSizeOfItsScale)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (the test script runs this under a virtual X server)";

    ASSERT_TRUE(processor->hasEditor());
    // createEditorIfNeeded hands ownership to the caller. The unique_ptr deletes the editor at the
    // end of the test body, before the fixture lets go of the processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    // The cast fails if the processor returns some other editor, such as JUCE's generic one.
    EXPECT_NE(dynamic_cast<TavrinEditor*>(editor.get()), nullptr);
    // The default "uiScale" 1.0251655... gives 1510 x 1.0251655 by 561.47 x 1.0251655, rounded.
    EXPECT_EQ(editor->getWidth(), 1548);
    // The product is about 575.60, so cutting off the fraction would give 575 and fail.
    EXPECT_EQ(editor->getHeight(), 576);
}
