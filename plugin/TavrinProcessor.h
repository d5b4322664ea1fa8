#pragma once

#include "PluginIdentity.h"
#include "VocalParameterModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's audio processor as the framework's VST3 client creates it. It owns the
// parameter model; the host's message thread constructs it, prepares it and calls the program
// and state operations, the audio thread calls processBlock.
//
// Audio passes through unchanged and the reported latency is 0 until the processing chains are
// added on top of this class.
class TavrinProcessor : public juce::AudioProcessor
{
public:
    explicit TavrinProcessor(const PluginIdentity& identity);
    ~TavrinProcessor() override;

    const PluginIdentity& getIdentity() const noexcept { return identity; }
    VocalParameterModel& getModel() noexcept { return model; }
    const VocalParameterModel& getModel() const noexcept { return model; }

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.5; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override {}

    bool hasEditor() const override { return true; }
    // The framework's generic parameter editor.
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return factoryProgramCount; }
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    // Blocks that are not saved states (see savedState::read) and foreign roots change nothing.
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Main output mono or stereo, main input the same set (a missing bus counts as empty).
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

private:
    const PluginIdentity& identity;
    VocalParameterModel model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TavrinProcessor)
};
