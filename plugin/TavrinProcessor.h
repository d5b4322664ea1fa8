#pragma once

#include "ChainEngine.h"
#include "DisplayState.h"
#include "PluginIdentity.h"
#include "VocalParameterModel.h"

#include "tavrin_dsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The plug-in's audio processor as the framework's VST3 client creates it. It owns the
// parameter model, two processing chains (chain 0 runs the standard and low-latency qualities,
// chain 1 the high-quality one) and the values published for the editor. Around the chains it
// switches quality modes and latency behind short fades, crossfades between the two chains,
// ramps power and host bypass towards a latency-aligned dry signal, and measures peaks.
//
// Threads: the host's message thread constructs and destroys it and calls prepareToPlay, the
// program, state and editor operations; the audio thread calls processBlock and
// processBlockBypassed, never concurrently with prepareToPlay. processBlock allocates nothing and
// takes no lock of its own: everything it touches is sized in prepareToPlay. Reporting a new
// latency (setLatencySamples, during a transition) is the framework's business.
class TavrinProcessor : public juce::AudioProcessor
{
public:
    explicit TavrinProcessor(const PluginIdentity& identity);
    ~TavrinProcessor() override;

    const PluginIdentity& getIdentity() const noexcept { return identity; }
    VocalParameterModel& getModel() noexcept { return model; }
    const VocalParameterModel& getModel() const noexcept { return model; }
    // Read by the editor's timer; written by the audio thread and by prepareToPlay.
    DisplayState& getDisplayState() noexcept { return display; }
    const DisplayState& getDisplayState() const noexcept { return display; }

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's bypass: the chains keep running and the output ramps to the dry signal.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.5; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override {}

    bool hasEditor() const override { return true; }
    // The plug-in's own editor (TavrinEditor).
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

    // 2 when the host renders offline and offline export in high quality is on, otherwise the
    // selected quality mode (0 standard, 1 low latency, 2 high quality). Lock-free.
    int effectiveQualityMode() const noexcept;
    // The latency this module reports for an effective quality mode, in samples, from the
    // prepared chains.
    int latencyForMode(int effectiveMode) const noexcept;

    // Copies the chain-derived display values (adaptive EQ bands, de-ess and dynamic cut,
    // multiband reductions, calibration and output levels) from a chain. Relaxed stores.
    void publishDisplayState(const ChainEngine& chain) noexcept;

    // The heard output of a sub-block: the chains' wet signals (crossfaded while both run) against
    // the aligned dry signal, with the enable and transition gains; the followers step per sample.
    static void mixOutput(const float* const* wet0, const float* const* wet1, const float* const* dry,
                          float* const* out, int channelCount, int length, bool crossfading, bool hqActive,
                          Smoother& crossfade, Smoother& enable, Smoother& transition) noexcept;

    // What the audio side is doing now, for tests and benchmarks (audio-thread values, read
    // between blocks).
    int getCurrentQualityMode() const noexcept { return currentMode; }
    bool isHighQualityChainHeard() const noexcept { return hqActive; }
    bool isCrossfadingChains() const noexcept { return hqCrossfade.stepsLeft > 0; }
    float getChainCrossfadePosition() const noexcept { return hqCrossfade.current; }
    float getTransitionGain() const noexcept { return transitionGain.current; }
    float getEnableGain() const noexcept { return enableGain.current; }
    int getPreparedChannels() const noexcept { return preparedChannels; }
    const ChainEngine& getChain(int index) const noexcept { return *chains[static_cast<size_t>(index != 0)]; }

private:
    // Fades towards a latency or low-latency change and applies it once the output is silent.
    void updateQualityMode(int effectiveMode) noexcept;
    // Starts a crossfade when the chain to be heard changes between standard and high quality.
    void updateHeardChain() noexcept;
    void processSubBlock(juce::AudioBuffer<float>& buffer, int offset, int length, int channelCount,
                         bool crossfading) noexcept;

    const PluginIdentity& identity;

    // Declaration order is construction order; members are destroyed in reverse: the rings and
    // buffers, then the chains (chain 1 first), the display values, and the model last, while the
    // base processor still owns the parameters.
    VocalParameterModel model;
    VocalParameter* pluginEnabled = nullptr;
    DisplayState display;
    std::array<std::unique_ptr<ChainEngine>, 2> chains; // created last, in the constructor body

    std::array<juce::AudioBuffer<float>, 2> chainBuffers; // channels x maxBlockSize, one per chain
    juce::AudioBuffer<float> alignedDryBuffer;            // channels x maxBlockSize: the dry signal
    std::array<std::vector<float>, 2> dryDelayLines;      // hqLatency + 1 samples per channel
    int dryWritePosition = 0;                             // shared by both rings

    int currentMode = 0;       // quality mode the chains run
    int maxBlockSize = 0;      // sub-block length; 0 until the first prepareToPlay
    int hqLatency = 0;         // chain 1's latency after its prepare, samples
    int reportedLatency = 0;   // latency last reported to the host, samples
    int preparedChannels = 0;  // channels the chains and buffers were prepared for (1 or 2)
    bool hqActive = false;     // chain 1 is the chain heard
    bool inBypassCall = false; // set only while processBlockBypassed runs
    bool enableRampStarted = false;

    Smoother hqCrossfade {};    // 0 chain 0, 1 chain 1; 0.18 s
    Smoother transitionGain {}; // output gain of mode and latency transitions; 0.02 s
    Smoother enableGain {};     // wet amount against the dry signal (power, bypass); 0.06 s

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TavrinProcessor)
};
