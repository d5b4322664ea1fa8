#include "VocalParameterModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

namespace stateKeys
{
constexpr const char* root = "tavrinState";
constexpr const char* legacyRoot = "Corvane251State";
constexpr const char* hostFactoryProgram = "hostFactoryProgram";
constexpr const char* activeAB = "activeAB";
constexpr const char* param = "PARAM";
constexpr const char* paramId = "id";
constexpr const char* paramValue = "value";
constexpr const char* presentation = "Presentation";
constexpr const char* bankA = "BankA";
constexpr const char* bankB = "BankB";
} // namespace stateKeys

// The scale the model starts with is this exact double (bits 0x3FF06713FFFFFFFF), a value saved
// projects already carry; it is not the editor's 1.025390625 "125%" size.
double initialUiScale() noexcept
{
    const uint64_t bits = 0x3FF06713FFFFFFFFull;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool sameValues(const ValueSnapshot& a, const ValueSnapshot& b) noexcept
{
    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i] == b[i])) // a NaN on either side counts as a difference
            return false;
    return true;
}

// A stored number as a parameter value, or nothing when it is not a finite number.
bool readFiniteValue(const juce::var& stored, float& out)
{
    const double value = static_cast<double>(stored);
    if (! std::isfinite(value))
        return false;
    out = narrowToFloat(value);
    return true;
}

} // namespace

VocalParameterModel::VocalParameterModel(juce::AudioProcessor& owner)
{
    for (int i = 0; i < parameterCount; ++i)
    {
        auto parameter = std::make_unique<VocalParameter>(i);
        parameters[static_cast<size_t>(i)] = parameter.get();
        owner.addParameter(parameter.release());
    }

    presentation.setProperty(presentationKeys::uiLanguage, 1, nullptr);
    presentation.setProperty(presentationKeys::uiPresentation, 0, nullptr);
    presentation.setProperty(presentationKeys::uiScale, initialUiScale(), nullptr);
    presentation.setProperty(presentationKeys::qualityMode, 0, nullptr);
    presentation.setProperty(presentationKeys::highQualityOnExport, 1, nullptr);

    presentation.addListener(this);
    readQualitySettings();

    presentation.setProperty(presentationKeys::moduleOrder, juce::var(static_cast<juce::int64>(defaultPackedModuleOrder)),
                             nullptr);

    banks[0] = banks[1] = captureValues();
}

VocalParameterModel::~VocalParameterModel()
{
    presentation.removeListener(this);
}

// Parameters --------------------------------------------------------------------------------

VocalParameter* VocalParameterModel::findParameter(juce::StringRef paramID) const noexcept
{
    const char* text = paramID.text.getAddress();
    if (text == nullptr)
        return nullptr;
    for (auto* parameter : parameters)
        if (std::strcmp(parameter->getInfo().paramID, text) == 0)
            return parameter;
    return nullptr;
}

VocalParameter* VocalParameterModel::getParameter(int tableIndex) const noexcept
{
    if (tableIndex < 0 || tableIndex >= parameterCount)
        return nullptr;
    return parameters[static_cast<size_t>(tableIndex)];
}

float VocalParameterModel::getParameterValue(juce::StringRef paramID) const noexcept
{
    if (auto* parameter = findParameter(paramID))
        return parameter->getPlainValue();
    return 0.0f;
}

void VocalParameterModel::apply(VocalParameter& parameter, float plainValue)
{
    if (! std::isfinite(plainValue))
        return;
    parameter.setValueNotifyingHost(parameter.toNormalised(plainValue));
}

void VocalParameterModel::setParameterValue(juce::StringRef paramID, float plainValue, bool notify)
{
    auto* parameter = findParameter(paramID);
    if (parameter == nullptr)
        return;
    if (notify)
        apply(*parameter, plainValue);
    else
        parameter->setValue(parameter->toNormalised(plainValue)); // NaN stays out in setValue
}

ValueSnapshot VocalParameterModel::captureValues() const noexcept
{
    ValueSnapshot values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameters[i]->getPlainValue();
    return values;
}

void VocalParameterModel::applyValues(const ValueSnapshot& values)
{
    programAnnouncements.cancel(); // these values replace a program's that may still be due
    for (size_t i = 0; i < values.size(); ++i)
        apply(*parameters[i], values[i]);
}

// Factory programs --------------------------------------------------------------------------

void VocalParameterModel::applyFactoryProgram(int index)
{
    index = juce::jlimit(0, factoryProgramCount - 1, index);

    // Off the message thread the framework would hold a notification back for the host's next
    // audio block, where it would overwrite whatever the host set in the meantime; the values
    // are then set silently and reach the host only through the announcement.
    const bool notifyNow = juce::MessageManager::existsAndIsCurrentThread();
    const auto& values = factoryProgramValues[static_cast<size_t>(index)];
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& parameter = *parameters[i];
        const float normalised = parameter.toNormalised(values[i]);
        if (notifyNow)
            parameter.setValueNotifyingHost(normalised);
        else
            parameter.setValue(normalised);
        programAnnouncements.add(static_cast<int>(i), parameter.getValue());
    }
    currentProgram.store(index);
}

VocalParameterModel::DeferredAnnouncements::DeferredAnnouncements(
    const std::array<VocalParameter*, parameterCount>& p, const std::atomic<uint64_t>& blocks) noexcept
    : parameters(p), audioBlocks(blocks)
{
    announced.fill(std::numeric_limits<float>::quiet_NaN());
    for (auto& values : earlier)
        values.fill(std::numeric_limits<float>::quiet_NaN());
}

VocalParameterModel::DeferredAnnouncements::~DeferredAnnouncements()
{
    // The host may release the plug-in on a thread of its own while a callback runs on the
    // message thread; holding the message thread keeps the callbacks out while they are stopped.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        const juce::MessageManagerLock holdingTheMessageThread;
        stopTimer();
        cancelPendingUpdate();
        return;
    }
    stopTimer();
    cancelPendingUpdate();
}

void VocalParameterModel::DeferredAnnouncements::add(int tableIndex, float normalisedValue)
{
    due[static_cast<size_t>(tableIndex)].store(normalisedValue, std::memory_order_relaxed);
    pending.fetch_or(uint64_t { 1 } << tableIndex, std::memory_order_release);
    triggerAsyncUpdate();
}

void VocalParameterModel::DeferredAnnouncements::cancel() noexcept
{
    pending.store(0, std::memory_order_relaxed);
    cancellations.fetch_add(1, std::memory_order_release);
}

bool VocalParameterModel::DeferredAnnouncements::isAnnounced(size_t index, float value) const noexcept
{
    if (value == announced[index])
        return true;
    for (float earlierValue : earlier[index])
        if (value == earlierValue) // an empty slot (NaN) matches nothing
            return true;
    return false;
}

void VocalParameterModel::DeferredAnnouncements::announce(size_t index, float value)
{
    auto& values = earlier[index];
    const float replaced = announced[index];
    if (! std::isnan(replaced) && replaced != value && std::find(values.begin(), values.end(), replaced) == values.end())
    {
        values[nextEarlier[index]] = replaced;
        nextEarlier[index] = static_cast<uint8_t>((nextEarlier[index] + 1) % earlierCapacity);
    }
    announced[index] = value;
    watched |= uint64_t { 1 } << index;
    // The notification half of setValueNotifyingHost: the value itself is in place.
    parameters[index]->sendValueChangedMessageToListeners(value);
}

void VocalParameterModel::DeferredAnnouncements::handleAsyncUpdate()
{
    // Counted before the first announcement: a block under way now may still deliver echoes
    // collected before it, and it counts itself only after they are applied.
    const uint64_t blocks = audioBlocks.load(std::memory_order_acquire);
    const uint32_t cancelled = cancellations.load(std::memory_order_acquire);
    if (cancelled != cancellationsSeen)
    {
        endWatch();
        cancellationsSeen = cancelled;
    }

    // A value added after this exchange sets its bit again and is announced by the next call.
    const uint64_t bits = pending.exchange(0, std::memory_order_acquire);
    if (bits == 0)
        return;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if ((bits & (uint64_t { 1 } << i)) == 0)
            continue;
        auto& parameter = *parameters[i];
        const float value = due[i].load(std::memory_order_relaxed);
        const float current = parameter.getValue();
        if (current != value)
        {
            // A value the host was told before is its echo, handed back with an audio block,
            // and the program's value is restored. Any other value was set by the host, which
            // knows it, and stands.
            if (! isAnnounced(i, current))
            {
                watched &= ~(uint64_t { 1 } << i);
                continue;
            }
            parameter.setValue(value);
        }
        announce(i, value);
    }
    blocksAtAnnouncement = blocks;
    announcedAt = juce::Time::getMillisecondCounter();
    if (watched != 0)
        startTimer(watchIntervalMilliseconds);
}

void VocalParameterModel::DeferredAnnouncements::timerCallback()
{
    if (cancellations.load(std::memory_order_acquire) != cancellationsSeen)
    {
        cancellationsSeen = cancellations.load(std::memory_order_relaxed);
        endWatch();
        return;
    }
    // Read before the values. The block under way at the announcement applies its changes
    // before it counts itself, so once one block has started every late echo is in place and is
    // undone here. The block after it brings the announced values back from the host (which
    // took them after collecting that first block's changes): by then a value that differs was
    // set since and stands.
    const uint64_t blocksSince = audioBlocks.load(std::memory_order_acquire) - blocksAtAnnouncement;
    const bool timeUp = juce::Time::getMillisecondCounter() - announcedAt >= watchLimitMilliseconds;
    if (blocksSince <= 1)
        undoLateEchoes();
    if (blocksSince >= 1 || timeUp || watched == 0)
        endWatch();
}

void VocalParameterModel::DeferredAnnouncements::undoLateEchoes()
{
    // A parameter with a newer value due is left to its announcement.
    const uint64_t candidates = watched & ~pending.load(std::memory_order_acquire);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const uint64_t bit = uint64_t { 1 } << i;
        if ((candidates & bit) == 0)
            continue;
        auto& parameter = *parameters[i];
        const float current = parameter.getValue();
        if (current == announced[i])
            continue;
        if (isAnnounced(i, current))
        {
            parameter.setValue(announced[i]);
            announce(i, announced[i]);
        }
        else
        {
            watched &= ~bit; // a later change of the host's or the editor's stands
        }
    }
}

void VocalParameterModel::DeferredAnnouncements::endWatch()
{
    stopTimer();
    watched = 0;
    for (auto& values : earlier)
        values.fill(std::numeric_limits<float>::quiet_NaN());
}

juce::String VocalParameterModel::getFactoryProgramName(int index)
{
    return factoryProgramNames[static_cast<size_t>(juce::jlimit(0, factoryProgramCount - 1, index))];
}

// Undo and redo -----------------------------------------------------------------------------

void VocalParameterModel::pushUndoSnapshot()
{
    const auto values = captureValues();
    if (undoStack.empty() || ! sameValues(undoStack.back(), values))
        undoStack.push_back(values);
    if (undoStack.size() > static_cast<size_t>(undoLimit))
        undoStack.erase(undoStack.begin());
    redoStack.clear();
}

void VocalParameterModel::undo()
{
    if (undoStack.empty())
        return;
    redoStack.push_back(captureValues());
    const auto values = undoStack.back();
    undoStack.pop_back();
    applyValues(values);
}

void VocalParameterModel::redo()
{
    if (redoStack.empty())
        return;
    // No limit check: only pushUndoSnapshot adds new entries, so the two stacks together never
    // hold more than the limit.
    undoStack.push_back(captureValues());
    const auto values = redoStack.back();
    redoStack.pop_back();
    applyValues(values);
}

// A/B comparison ----------------------------------------------------------------------------

void VocalParameterModel::selectBank(int bank)
{
    bank = juce::jlimit(0, 1, bank);
    if (bank == activeBank)
        return;
    pushUndoSnapshot();
    banks[static_cast<size_t>(activeBank)] = captureValues();
    activeBank = bank;
    applyValues(banks[static_cast<size_t>(bank)]);
}

void VocalParameterModel::copyToOtherBank()
{
    banks[static_cast<size_t>(1 - activeBank)] = captureValues();
}

// Module order ------------------------------------------------------------------------------

int64_t VocalParameterModel::packModuleOrder(const ModuleOrder& order) noexcept
{
    uint64_t packed = 0x10000000000ull;
    for (size_t i = 0; i < order.size(); ++i)
    {
        if (order[i] < 0 || order[i] > 4)
            return defaultPackedModuleOrder;
        packed |= static_cast<uint64_t>(order[i]) << (8 * i);
    }
    if (decodeModuleOrder(static_cast<int64_t>(packed)) != order) // rejects repeated modules
        return defaultPackedModuleOrder;
    return static_cast<int64_t>(packed);
}

ModuleOrder VocalParameterModel::decodeModuleOrder(int64_t packedValue) noexcept
{
    const auto packed = static_cast<uint64_t>(packedValue);
    const bool fourEntryForm = (packed & 0x10000000000ull) == 0 && packed < 0x100000000ull;
    const int entries = fourEntryForm ? 4 : 5;

    ModuleOrder order { 0, 1, 2, 3, 4 };
    bool seen[5] = {};
    for (int i = 0; i < entries; ++i)
    {
        const auto module = static_cast<int>((packed >> (8 * i)) & 0xFFu);
        if (module >= entries || seen[module])
            return { 0, 1, 2, 3, 4 };
        seen[module] = true;
        order[static_cast<size_t>(i)] = module;
    }
    if (fourEntryForm)
        order[4] = 4; // the intelligence module, appended last
    return order;
}

void VocalParameterModel::setModuleOrder(const ModuleOrder& order)
{
    const int64_t packed = packModuleOrder(order);
    presentation.setProperty(presentationKeys::moduleOrder, juce::var(static_cast<juce::int64>(packed)), nullptr);
    moduleOrder.store(packed, std::memory_order_relaxed);
}

ModuleOrder VocalParameterModel::getModuleOrder() const noexcept
{
    return decodeModuleOrder(moduleOrder.load(std::memory_order_relaxed));
}

// Presentation settings ---------------------------------------------------------------------

void VocalParameterModel::readQualitySettings()
{
    const int mode = static_cast<int>(presentation.getProperty(presentationKeys::qualityMode, 0));
    qualityMode.store(juce::jlimit(0, 2, mode), std::memory_order_relaxed);
    highQualityOnExport.store(static_cast<bool>(presentation.getProperty(presentationKeys::highQualityOnExport, true)),
                              std::memory_order_relaxed);
}

void VocalParameterModel::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property.toString() == presentationKeys::qualityMode
        || property.toString() == presentationKeys::highQualityOnExport)
        readQualitySettings();
}

// Saved state ---------------------------------------------------------------------------------

juce::ValueTree VocalParameterModel::createState() const
{
    juce::ValueTree state(stateKeys::root);
    state.setProperty(stateKeys::hostFactoryProgram, currentProgram.load(), nullptr);

    for (auto* parameter : parameters)
    {
        juce::ValueTree child(stateKeys::param);
        child.setProperty(stateKeys::paramId, juce::String(parameter->getInfo().paramID), nullptr);
        child.setProperty(stateKeys::paramValue, static_cast<double>(parameter->getPlainValue()), nullptr);
        state.appendChild(child, nullptr);
    }

    state.appendChild(presentation.createCopy(), nullptr);

    const auto live = captureValues();
    const char* bankNames[2] = { stateKeys::bankA, stateKeys::bankB };
    for (int b = 0; b < 2; ++b)
    {
        const auto& values = b == activeBank ? live : banks[static_cast<size_t>(b)];
        juce::ValueTree bank(bankNames[b]);
        for (size_t i = 0; i < values.size(); ++i)
            bank.setProperty(parameterInfoTable[i].paramID, static_cast<double>(values[i]), nullptr);
        state.appendChild(bank, nullptr);
    }

    state.setProperty(stateKeys::activeAB, activeBank, nullptr);
    return state;
}

bool VocalParameterModel::loadState(const juce::ValueTree& state)
{
    if (! state.hasType(stateKeys::root) && ! state.hasType(stateKeys::legacyRoot))
        return false;
    programAnnouncements.cancel(); // the restored values replace a program's that may still be due

    for (const auto& child : state)
    {
        if (! child.hasType(stateKeys::param))
            continue;
        float value = 0.0f;
        if (! readFiniteValue(child.getProperty(stateKeys::paramValue), value))
            continue; // a non-finite stored value keeps the current one
        if (auto* parameter = findParameter(child.getProperty(stateKeys::paramId).toString()))
            apply(*parameter, value);
    }

    presentation.removeListener(this);
    const auto storedPresentation = state.getChildWithName(stateKeys::presentation);
    if (storedPresentation.isValid())
    {
        presentation = storedPresentation.createCopy();
    }
    else
    {
        for (const char* key : { presentationKeys::uiLanguage, presentationKeys::uiPresentation, presentationKeys::uiScale,
                                 presentationKeys::qualityMode, presentationKeys::highQualityOnExport,
                                 presentationKeys::moduleOrder })
            if (state.hasProperty(key))
                presentation.setProperty(key, state.getProperty(key), nullptr);
    }
    presentation.addListener(this);
    readQualitySettings();

    currentProgram.store(juce::jlimit(0, factoryProgramCount - 1, static_cast<int>(state.getProperty(stateKeys::hostFactoryProgram, 0))));

    const auto storedOrder = static_cast<juce::int64>(
        presentation.getProperty(presentationKeys::moduleOrder, juce::var(static_cast<juce::int64>(defaultPackedModuleOrder))));
    setModuleOrder(decodeModuleOrder(storedOrder));

    activeBank = juce::jlimit(0, 1, static_cast<int>(state.getProperty(stateKeys::activeAB, 0)));

    banks[0] = banks[1] = captureValues();
    const char* bankNames[2] = { stateKeys::bankA, stateKeys::bankB };
    for (size_t b = 0; b < 2; ++b)
    {
        const auto stored = state.getChildWithName(bankNames[b]);
        if (! stored.isValid())
            continue;
        for (size_t i = 0; i < parameterCount; ++i)
        {
            const juce::Identifier key(parameterInfoTable[i].paramID);
            float value = 0.0f;
            if (stored.hasProperty(key) && readFiniteValue(stored.getProperty(key), value))
                banks[b][i] = value; // a non-finite entry keeps the live value
        }
    }

    undoStack.clear();
    redoStack.clear();
    return true;
}
