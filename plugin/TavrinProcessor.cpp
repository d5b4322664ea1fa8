#include "TavrinProcessor.h"

#include "SavedState.h"

TavrinProcessor::TavrinProcessor(const PluginIdentity& id)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      identity(id),
      model(*this)
{
}

TavrinProcessor::~TavrinProcessor() = default;

const juce::String TavrinProcessor::getName() const
{
    return identity.name;
}

void TavrinProcessor::prepareToPlay(double, int)
{
    setLatencySamples(0);
}

void TavrinProcessor::releaseResources() {}

void TavrinProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // The input passes through: the buffer already holds it.
}

juce::AudioProcessorEditor* TavrinProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

int TavrinProcessor::getCurrentProgram()
{
    return model.getCurrentProgram();
}

void TavrinProcessor::setCurrentProgram(int index)
{
    model.applyFactoryProgram(index);
}

const juce::String TavrinProcessor::getProgramName(int index)
{
    return VocalParameterModel::getFactoryProgramName(index);
}

void TavrinProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = model.createState().createXml())
        savedState::write(*xml, destData);
}

void TavrinProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;
    if (auto xml = savedState::read(data, static_cast<size_t>(sizeInBytes)))
        model.loadState(juce::ValueTree::fromXml(*xml));
}

bool TavrinProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return in == out;
}
