#include "TavrinProcessor.h"

TavrinProcessor::TavrinProcessor(const PluginIdentity& id)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      identity(id)
{
}

TavrinProcessor::~TavrinProcessor() = default;

const juce::String TavrinProcessor::getName() const
{
    return identity.name;
}

bool TavrinProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void TavrinProcessor::prepareToPlay(double, int)
{
    setLatencySamples(0);
}

void TavrinProcessor::releaseResources() {}

void TavrinProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

void TavrinProcessor::getStateInformation(juce::MemoryBlock&) {}

void TavrinProcessor::setStateInformation(const void*, int) {}

juce::AudioProcessorEditor* TavrinProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
