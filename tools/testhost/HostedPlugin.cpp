/*
 * Loads a VST3 module through JUCE's hosting classes and forwards a host's calls to the one
 * instance it creates. load is the only way in, and prepare must succeed before blocks are
 * processed. Saved state has layers: an XML document packed in JUCE's binary form is the component
 * stream, which sits as Base64 text inside a second packed XML document, the host block. The state
 * methods each add or remove one layer, and the single-setting edits read the whole document,
 * change it and load it back. Latency exists twice, as the host's copy and as the plug-in's own
 * answer, and only the message loop brings them together.
 */
#include "HostedPlugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace tavrin::testhost
{

namespace
{

// The framework's VST3 client gives its program-change parameter this fixed ID ('prst').
constexpr juce::uint32 programParameterId = 0x70727374;

// These names have to match what JUCE's VST3 host writes into its state block. Reading looks up
// only the child tag; the root name is needed when setComponentState builds a block of its own.
constexpr const char* hostStateRoot = "VST3PluginState";
constexpr const char* componentStateTag = "IComponent";

// The VST3 client's parameter ID of a parameter ID text: its hash with the top bit cleared.
juce::String vstIdOf(const juce::String& paramID)
{
    // hashCode is signed, so it is cast before masking: -1 becomes 2147483647, while "ab" hashes
    // to 97 * 31 + 98 = 3105 and stays as it is. The result is decimal text because findParameter
    // compares it with the host's ID strings.
    return juce::String(static_cast<juce::uint32>(paramID.hashCode()) & 0x7FFFFFFFu);
}

} // namespace

// HostSession ----------------------------------------------------------------------------------

HostSession::HostSession() = default;
HostSession::~HostSession() = default;

void HostSession::pumpMessages(int milliseconds)
{
    // Without a HostSession there may be no message manager; the call then returns at once without
    // waiting.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil(milliseconds);
}

juce::File moduleBinaryOf(const juce::File& bundle)
{
    // existsAsFile is false for a folder, so a real bundle goes on to the platform paths below.
    // Those are built from the name alone and are not checked for existence.
    if (bundle.existsAsFile())
        return bundle; // a bare module binary
    const auto name = bundle.getFileNameWithoutExtension();
   #if JUCE_WINDOWS
    // The inner file repeats the folder's full name: Foo.vst3 gives
    // Foo.vst3/Contents/x86_64-win/Foo.vst3.
    return bundle.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(name + ".vst3");
   #elif JUCE_MAC
    return bundle.getChildFile("Contents").getChildFile("MacOS").getChildFile(name);
   #else
    return bundle.getChildFile("Contents").getChildFile("x86_64-linux").getChildFile(name + ".so");
   #endif
}

// Loading ------------------------------------------------------------------------------------

HostedPlugin::HostedPlugin(juce::File b, juce::PluginDescription d, std::unique_ptr<juce::AudioPluginInstance> i)
    : bundle(std::move(b)), description(std::move(d)), instance(std::move(i))
{
    // Storage reserved here survives the clear in processBlock, so a plug-in that emits a few
    // events does not cause an allocation on the audio thread.
    midi.ensureSize(256);
}

HostedPlugin::~HostedPlugin()
{
    // This must come before the reset, because release still calls into the instance when it is
    // prepared.
    release();
    instance.reset();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load(const juce::File& bundleFile, juce::String& error)
{
    if (! bundleFile.exists())
    {
        error = "no such plug-in: " + bundleFile.getFullPathName();
        return nullptr;
    }

   #if JUCE_WINDOWS
    // The framework's Windows host opens the module file itself, not the bundle folder around it.
    const auto moduleFile = moduleBinaryOf(bundleFile);
   #else
    const auto& moduleFile = bundleFile;
   #endif
    // The format object and the descriptions live only for this call, so the chosen description is
    // copied into the result.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, moduleFile.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 plug-in class in " + bundleFile.getFullPathName();
        return nullptr;
    }

    // The rate and block size are only starting values; prepare sets the real ones.
    auto created = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    if (created == nullptr)
    {
        // A text already supplied by the format is kept, as it says more than this fallback.
        if (error.isEmpty())
            error = "the plug-in could not be created";
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. The path stored is the caller's,
    // not the module file that was resolved for Windows.
    return std::unique_ptr<HostedPlugin>(new HostedPlugin(bundleFile, *types[0], std::move(created)));
}

// Identity and layout ------------------------------------------------------------------------

juce::String HostedPlugin::getName() const
{
    return instance->getName();
}

std::vector<BusView> HostedPlugin::getBuses(bool isInput) const
{
    std::vector<BusView> buses;
    for (int i = 0; i < instance->getBusCount(isInput); ++i)
        if (auto* bus = instance->getBus(isInput, i))
            buses.push_back({ bus->getName(), bus->getDefaultLayout(), bus->isEnabledByDefault() });
    return buses;
}

bool HostedPlugin::supportsLayout(const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const
{
    // The layout describes exactly one input and one output bus. JUCE answers false when those
    // counts differ from the instance's own, so a plug-in with a sidechain bus is refused whatever
    // the sets are. The query leaves the current layout alone.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return instance->checkBusesLayoutSupported(layout);
}

int HostedPlugin::getLatencySamples() const
{
    return instance->getLatencySamples();
}

int HostedPlugin::queryPluginLatencySamples() const
{
    // getExtensions calls back the visit method that fits the instance's format. For anything but
    // VST3 the pointer stays null and the caller gets -1. The component pointer is borrowed, so it
    // is not released here.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };
    ComponentFinder finder;
    instance->getExtensions(finder);
    if (finder.component == nullptr)
        return -1;

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (finder.component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor))
            != Steinberg::kResultOk
        || processor == nullptr)
        return -1;
    // queryInterface added a reference, so the value is read first and the reference is then given
    // back.
    const auto latency = static_cast<int>(processor->getLatencySamples());
    processor->release();
    return latency;
}

int HostedPlugin::waitForLatencyReport(int timeoutMilliseconds) const
{
    // The target is read once, so a further change during the wait is not followed. At -1 there is
    // nothing to wait for and the loop is skipped.
    const auto wanted = queryPluginLatencySamples();
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(0, timeoutMilliseconds));
    while (wanted >= 0 && getLatencySamples() != wanted && juce::Time::getMillisecondCounter() < until)
        HostSession::pumpMessages(5);
    return getLatencySamples();
}

int HostedPlugin::reportedLatencySamples() const
{
    const auto latency = queryPluginLatencySamples();
    // This does not pump messages, so it can be used straight after prepare, while the host's copy
    // may still be old.
    return latency >= 0 ? latency : getLatencySamples();
}

double HostedPlugin::getTailLengthSeconds() const
{
    return instance->getTailLengthSeconds();
}

// Parameters ---------------------------------------------------------------------------------

std::vector<ParameterView> HostedPlugin::getParameters() const
{
    std::vector<ParameterView> views;
    const auto& parameters = instance->getParameters();
    auto* bypass = instance->getBypassParameter();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        ParameterView v;
        v.index = i;
        // The ID stays empty for a parameter type that has none, and such a parameter keeps the
        // default plugin role.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            v.id = hosted->getParameterID();
        v.name = p->getName(1024);
        v.label = p->getLabel();
        v.defaultValue = p->getDefaultValue();
        v.numSteps = p->getNumSteps();
        v.discrete = p->isDiscrete();
        v.automatable = p->isAutomatable();
        // Bypass is recognised by pointer and the program parameter by its ID as decimal text,
        // 1886548852. With no bypass parameter the pointer is null and matches nothing.
        if (p == bypass)
            v.role = ParameterRole::bypass;
        else if (v.id == juce::String(programParameterId))
            v.role = ParameterRole::program;
        views.push_back(v);
    }
    return views;
}

std::vector<ParameterView> HostedPlugin::getPluginParameters() const
{
    std::vector<ParameterView> own;
    // Each view keeps its index in the full host list, so use v.index with getParameter and
    // setParameter, not the position in this vector.
    for (auto& v : getParameters())
        if (v.role == ParameterRole::plugin)
            own.push_back(v);
    return own;
}

juce::AudioProcessorParameter* HostedPlugin::getParameter(int index) const
{
    // JUCE's array returns null for an index out of range, which the callers below rely on.
    return instance->getParameters()[index];
}

juce::AudioProcessorParameter* HostedPlugin::findParameter(const juce::String& idOrParamID) const
{
    // Text made only of digits is taken as a host ID unchanged; anything else goes through the
    // hash, so "ab" is looked up as "3105".
    const bool numeric = idOrParamID.containsOnly("0123456789");
    const auto wanted = numeric ? idOrParamID : vstIdOf(idOrParamID);
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

juce::String HostedPlugin::getParameterText(int index, float normalisedValue) const
{
    if (auto* p = getParameter(index))
        return p->getText(normalisedValue, 1024);
    return {};
}

void HostedPlugin::setParameter(int index, float normalisedValue)
{
    if (auto* p = getParameter(index))
        p->setValueNotifyingHost(normalisedValue);
}

// Programs -----------------------------------------------------------------------------------

juce::StringArray HostedPlugin::getProgramNames() const
{
    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add(instance->getProgramName(i));
    return names;
}

int HostedPlugin::getCurrentProgram() const
{
    return instance->getCurrentProgram();
}

void HostedPlugin::selectProgram(int index)
{
    instance->setCurrentProgram(index);
    // Gives notifications triggered by the change time to arrive before the caller reads
    // parameters or state.
    HostSession::pumpMessages(20);
}

// Saved state --------------------------------------------------------------------------------

juce::MemoryBlock HostedPlugin::getHostState() const
{
    juce::MemoryBlock block;
    instance->getStateInformation(block);
    return block;
}

void HostedPlugin::setHostState(const juce::MemoryBlock& block)
{
    instance->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

juce::MemoryBlock HostedPlugin::getComponentState() const
{
    // Stays empty when the host block is not XML or has no component element.
    juce::MemoryBlock stream;
    const auto host = getHostState();
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize())))
        if (auto* component = xml->getChildByName(componentStateTag))
            stream.fromBase64Encoding(component->getAllSubText());
    return stream;
}

void HostedPlugin::setComponentState(const juce::MemoryBlock& stream)
{
    // No controller element is added, so the block carries the component's stream and nothing
    // else.
    juce::XmlElement xml(hostStateRoot);
    // This is JUCE's own Base64 form, which begins with the byte count and a dot;
    // fromBase64Encoding needs that prefix.
    xml.createNewChildElement(componentStateTag)->addTextElement(stream.toBase64Encoding());
    juce::MemoryBlock host;
    juce::AudioProcessor::copyXmlToBinary(xml, host);
    setHostState(host);
}

std::unique_ptr<juce::XmlElement> HostedPlugin::getStateXml() const
{
    // An empty stream, or one without JUCE's XML header, gives nullptr here, and the two edit
    // methods below turn that into false.
    const auto stream = getComponentState();
    return juce::AudioProcessor::getXmlFromBinary(stream.getData(), static_cast<int>(stream.getSize()));
}

void HostedPlugin::setStateXml(const juce::XmlElement& xml)
{
    juce::MemoryBlock stream;
    juce::AudioProcessor::copyXmlToBinary(xml, stream);
    setComponentState(stream);
}

bool HostedPlugin::setPresentationProperty(const juce::String& key, const juce::var& value)
{
    auto xml = getStateXml();
    if (xml == nullptr)
        return false;
    auto* presentation = xml->getChildByName("Presentation");
    if (presentation == nullptr)
        return false;
    // A missing attribute is added, so true means the state was rewritten, not that the plug-in
    // knows the key.
    presentation->setAttribute(key, value.toString());
    setStateXml(*xml);
    return true;
}

bool HostedPlugin::setSavedParameter(const juce::String& paramID, double plainValue)
{
    auto xml = getStateXml();
    if (xml == nullptr)
        return false;
    for (auto* parameter : xml->getChildWithTagNameIterator("PARAM"))
        if (parameter->getStringAttribute("id") == paramID)
        {
            // Only the first match is changed, and the value is written without a range check.
            parameter->setAttribute("value", plainValue);
            setStateXml(*xml);
            return true;
        }
    return false;
}

// Processing ---------------------------------------------------------------------------------

bool HostedPlugin::prepare(const ProcessSetup& newSetup)
{
    // A VST3 bus arrangement may be changed only while the component is inactive, so an earlier
    // preparation ends first. If the layout is then refused, the plug-in stays unprepared and
    // getSetup still returns the previous setup.
    release();

    const auto set = juce::AudioChannelSet::canonicalChannelSet(newSetup.channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (! instance->setBusesLayout(layout))
        return false;

    setup = newSetup;
    // The mode is set before prepareToPlay because the VST3 processing setup sent there includes
    // it.
    instance->setNonRealtime(setup.offline);
    instance->setRateAndBufferSizeDetails(setup.sampleRate, setup.maximumBlockSize);
    instance->prepareToPlay(setup.sampleRate, setup.maximumBlockSize);
    prepared = true;
    return true;
}

void HostedPlugin::release()
{
    // The flag makes repeated calls, or a call before prepare, leave the instance untouched.
    if (prepared)
        instance->releaseResources();
    prepared = false;
}

void HostedPlugin::processBlock(juce::AudioBuffer<float>& buffer)
{
    // Drops events the plug-in left in the buffer, which would otherwise come back as input with
    // the next block.
    midi.clear();
    instance->processBlock(buffer, midi);
}

void HostedPlugin::setHostBypass(bool bypassed)
{
    if (auto* bypass = instance->getBypassParameter())
        bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
}

void HostedPlugin::setOffline(bool offline)
{
    // Keeps getSetup in line with the running mode; the next prepare replaces it with its own
    // setup.
    setup.offline = offline;
    instance->setNonRealtime(offline);
}

} // namespace tavrin::testhost
