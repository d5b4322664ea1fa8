#pragma once

// A small headless VST3 host on the framework's own VST3 hosting: it loads a built .vst3
// bundle and drives it the way a DAW does (buses, prepare, blocks, parameters, programs, saved
// state). Used by the command-line tool and by the host-level tests.
//
// Threads: everything here runs on the thread that owns the HostSession (the host's message
// thread), except processBlock, which a caller may run on a thread of its own as a DAW's audio
// thread would (never concurrently with prepare, release or the state calls).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace tavrin::testhost
{

// The framework's message manager for the calling thread. Create one, on the thread that will
// act as the host's message thread, before loading anything; keep it alive while plug-ins are.
class HostSession
{
public:
    HostSession();
    ~HostSession();

    // Runs the message loop for a while, so that asynchronous notifications (parameter
    // dispatch, latency changes) reach the host.
    static void pumpMessages(int milliseconds);

private:
    juce::ScopedJuceInitialiser_GUI initialiser;
};

// The module binary inside a bundle (Contents/<arch>/<name>.so on Linux).
juce::File moduleBinaryOf(const juce::File& bundle);

enum class ParameterRole
{
    plugin,  // one of the plug-in's own parameters
    bypass,  // the framework's host bypass parameter
    program  // the framework's program-change parameter
};

// One parameter as the host sees it. Values are normalised 0..1.
struct ParameterView
{
    int index = 0;        // position in the host's parameter list
    juce::String id;      // host-visible identifier (the VST3 parameter ID in decimal)
    juce::String name;
    juce::String label;   // unit text
    float defaultValue = 0.0f;
    int numSteps = 0;
    bool discrete = false;
    bool automatable = false;
    ParameterRole role = ParameterRole::plugin;
};

struct BusView
{
    juce::String name;
    juce::AudioChannelSet defaultLayout;
    bool enabledByDefault = false;
};

// How to run the plug-in: sample rate, largest block, channel count (1 or 2, the same on input
// and output) and whether the host renders offline (non-realtime processing).
struct ProcessSetup
{
    double sampleRate = 48000.0;
    int maximumBlockSize = 512;
    int channels = 2;
    bool offline = false;
};

class HostedPlugin
{
public:
    // Loads the first plug-in class of a bundle; nullptr with an error text on failure.
    static std::unique_ptr<HostedPlugin> load(const juce::File& bundle, juce::String& error);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    const juce::File& getBundle() const noexcept { return bundle; }

    // Identity and layout --------------------------------------------------------------------
    juce::String getName() const;
    std::vector<BusView> getBuses(bool isInput) const;
    // Whether the plug-in accepts a main input and output layout (an empty set: no bus).
    bool supportsLayout(const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const;
    // The latency the host was last told about (updated at prepare and, asynchronously, when
    // the plug-in announces a change).
    int getLatencySamples() const;
    // The latency the plug-in's audio processor reports right now, asked directly; -1 when the
    // plug-in has no VST3 audio processor interface.
    int queryPluginLatencySamples() const;
    // The plug-in's module announces a latency change from its own message thread, so the host's
    // copy follows only through the message loop: pumps it until the host has caught up with
    // what the plug-in reports (or the time is up) and returns the host's copy.
    int waitForLatencyReport(int timeoutMilliseconds = 2000) const;
    // The latency the plug-in reports now: asked directly, or the host's copy when it cannot be.
    int reportedLatencySamples() const;
    double getTailLengthSeconds() const;

    // Parameters -----------------------------------------------------------------------------
    std::vector<ParameterView> getParameters() const;
    // The plug-in's own parameters, in the host's order (bypass and program left out).
    std::vector<ParameterView> getPluginParameters() const;
    juce::AudioProcessorParameter* getParameter(int index) const;
    // By host-visible ID, or by the plug-in's parameter ID text through the VST3 ID rule.
    juce::AudioProcessorParameter* findParameter(const juce::String& idOrParamID) const;
    // Text the plug-in gives a normalised value of a parameter.
    juce::String getParameterText(int index, float normalisedValue) const;
    // Sets a value as a host edit (message thread; reaches the processor at the next block and
    // the controller through the dispatcher, which pumping the message loop flushes). May also
    // be called on the thread that runs processBlock, as a DAW's automation is: the controller
    // then gets the value later, on the message thread.
    void setParameter(int index, float normalisedValue);

    // Programs ---------------------------------------------------------------------------------
    juce::StringArray getProgramNames() const;
    int getCurrentProgram() const;
    void selectProgram(int index);

    // Saved state ------------------------------------------------------------------------------
    // What a DAW stores in its project: the framework's host-side block (component and
    // controller streams).
    juce::MemoryBlock getHostState() const;
    void setHostState(const juce::MemoryBlock& block);
    // The plug-in component's own stream, exactly as its getState wrote it.
    juce::MemoryBlock getComponentState() const;
    // Hands bytes to the component's setState as a host restoring a project would.
    void setComponentState(const juce::MemoryBlock& block);
    // The XML document inside the component stream; nullptr when there is none.
    std::unique_ptr<juce::XmlElement> getStateXml() const;
    // Writes a document as the component stream (in the framework's XML block).
    void setStateXml(const juce::XmlElement& xml);
    // Rewrites one property of the saved "Presentation" settings and loads the state back, so a
    // setting reaches the plug-in only through its saved state.
    bool setPresentationProperty(const juce::String& key, const juce::var& value);
    // Rewrites one parameter's value (plain, in its own units) in the saved state and loads the
    // state back; false when the state has no such parameter.
    bool setSavedParameter(const juce::String& paramID, double plainValue);

    // Processing -----------------------------------------------------------------------------
    // Sets the layout and prepares; false when the layout is refused.
    bool prepare(const ProcessSetup& setup);
    void release();
    bool isPrepared() const noexcept { return prepared; }
    const ProcessSetup& getSetup() const noexcept { return setup; }
    // One block in place (buffer channels = the prepared channel count, samples <= maximum).
    // Allocation-free on the host's side.
    void processBlock(juce::AudioBuffer<float>& buffer);
    // Switches the host's bypass (the VST3 bypass parameter); it reaches the plug-in with the
    // next block, which the plug-in then processes as bypassed.
    void setHostBypass(bool bypassed);
    // Switches between real-time and offline processing for the following blocks without
    // preparing again, as a host that starts a bounce in the middle of a session does (the
    // processing mode travels with each block).
    void setOffline(bool offline);

private:
    HostedPlugin(juce::File bundle, juce::PluginDescription description, std::unique_ptr<juce::AudioPluginInstance>);

    juce::File bundle;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    ProcessSetup setup;
    bool prepared = false;
};

} // namespace tavrin::testhost
