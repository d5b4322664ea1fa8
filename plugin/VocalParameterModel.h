#pragma once

#include "FactoryPrograms.h"
#include "VocalParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// One of the five reorderable modules: 0 pre, 1 dynamics, 2 character, 3 polish,
// 4 intelligence (shown as ADAPTIVE).
using ModuleSlot = int;

// Five modules in processing order; valid when it holds each of 0..4 exactly once.
using ModuleOrder = std::array<ModuleSlot, 5>;

// Packed module order: the module at position i in byte i from the low byte, bit 40 set to mark
// the five-entry form. 0, 1, 2, 3, 4 packs to this value.
constexpr int64_t defaultPackedModuleOrder = 0x10403020100LL;

// Keys of the "Presentation" tree (values are juce::var).
namespace presentationKeys
{
constexpr const char* uiLanguage = "uiLanguage";                   // int: 1 Chinese, other English
constexpr const char* uiPresentation = "uiPresentation";           // int, kept and restored only
constexpr const char* uiScale = "uiScale";                         // double: editor scale
constexpr const char* qualityMode = "qualityMode";                 // int: 0 standard, 1 low latency, 2 high quality
constexpr const char* highQualityOnExport = "highQualityOnExport"; // render offline in high quality
constexpr const char* moduleOrder = "moduleOrder";                 // int64: packed module order
constexpr const char* rackDark = "rackDark";                       // bool, written by the editor
} // namespace presentationKeys

// Everything that describes the sound and the user's settings apart from the DSP state: the 37
// parameters, the "Presentation" settings tree, the factory programs, the A/B banks, undo and
// redo, the module order, and the saved-state tree.
//
// Threads: every mutating operation and the tree belong to the host's user-interface thread,
// which is the plug-in's message thread except in a Linux host that has not shown the editor
// (there the host's program and state calls arrive on its own thread, and the plug-in's message
// thread is one the framework starts). The audio thread reads only the parameters' plain values,
// the cached quality mode, offline-export flag and module order (single atomic values) and the
// parameter pointers, which never change after construction, and counts blocks (noteAudioBlock).
class VocalParameterModel : private juce::ValueTree::Listener
{
public:
    static constexpr int undoLimit = 128;

    // Creates the 37 parameters and registers them with the processor, which owns them.
    explicit VocalParameterModel(juce::AudioProcessor& owner);
    ~VocalParameterModel() override;

    // Parameters ----------------------------------------------------------------------------
    // First parameter whose ID equals the text exactly; nullptr when none. Allocation-free.
    VocalParameter* findParameter(juce::StringRef paramID) const noexcept;
    VocalParameter* getParameter(int tableIndex) const noexcept;
    // Plain value; 0 when no parameter has the ID. Safe on the audio thread.
    float getParameterValue(juce::StringRef paramID) const noexcept;
    // notify: set and tell the host; otherwise set the plain value silently. NaN: nothing.
    void setParameterValue(juce::StringRef paramID, float plainValue, bool notify);

    ValueSnapshot captureValues() const noexcept;
    void applyValues(const ValueSnapshot& values);

    // Factory programs ----------------------------------------------------------------------
    // Index clamped to 0..11. Called by the host (setCurrentProgram) on its user-interface
    // thread; never on the audio thread. The values take effect at once; the host is told each
    // of them again from the message thread once this call has returned (DeferredAnnouncements).
    void applyFactoryProgram(int index);
    static juce::String getFactoryProgramName(int index);
    int getCurrentProgram() const noexcept { return currentProgram.load(); }
    // Called by the processor at the start of every audio block, which the framework runs after
    // applying the host's parameter changes for it. Lock-free.
    void noteAudioBlock() noexcept { audioBlocks.fetch_add(1, std::memory_order_release); }

    // Undo and redo of sound changes -------------------------------------------------------
    void pushUndoSnapshot();
    void undo();
    void redo();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    int getUndoDepth() const noexcept { return static_cast<int>(undoStack.size()); }
    int getRedoDepth() const noexcept { return static_cast<int>(redoStack.size()); }

    // A/B comparison -------------------------------------------------------------------------
    void selectBank(int bank);
    int getActiveBank() const noexcept { return activeBank; }
    void copyToOtherBank();
    // The stored snapshot of a bank (the active bank's entry is refreshed only when it is left).
    const ValueSnapshot& getBank(int bank) const noexcept { return banks[static_cast<size_t>(bank != 0)]; }

    // Module order ---------------------------------------------------------------------------
    // An invalid order (a module outside 0..4 or repeated) stores the default order.
    void setModuleOrder(const ModuleOrder& order);
    // Lock-free; called on the audio thread.
    ModuleOrder getModuleOrder() const noexcept;
    int64_t getPackedModuleOrder() const noexcept { return moduleOrder.load(std::memory_order_relaxed); }
    static ModuleOrder decodeModuleOrder(int64_t packed) noexcept;
    static int64_t packModuleOrder(const ModuleOrder& order) noexcept;

    // Presentation settings -----------------------------------------------------------------
    juce::ValueTree& getPresentation() noexcept { return presentation; }
    const juce::ValueTree& getPresentation() const noexcept { return presentation; }
    // Cached copies of "qualityMode" (0..2) and "highQualityOnExport"; lock-free.
    int getQualityMode() const noexcept { return qualityMode.load(std::memory_order_relaxed); }
    bool getHighQualityOnExport() const noexcept { return highQualityOnExport.load(std::memory_order_relaxed); }
    void readQualitySettings();

    // Saved state ------------------------------------------------------------------------------
    // A "tavrinState" tree of the whole model. No side effects.
    juce::ValueTree createState() const;
    // Applies a saved tree; false (and nothing changed) for a foreign root type.
    bool loadState(const juce::ValueTree& state);

private:
    // Tells the host the values a factory program gave the parameters once more, from the
    // message thread and outside the host's call that chose the program. The framework's VST3
    // client cannot pass them on inside that call: the host may ignore edits announced while it
    // is itself setting the program parameter, and a call that arrives on a thread other than
    // the plug-in's message thread (a Linux host that has not shown the editor yet) would only
    // queue them for the host's next audio block, where they undo whatever the host set since.
    //
    // The host hands every announced value back to the processor with a later audio block (an
    // echo). An echo the host collected before a newer announcement can still arrive after it,
    // with the block that was under way meanwhile (or a parameter flush without audio), and
    // would leave the plug-in on the earlier value while the host shows the newer one; a host
    // that runs no further block would never correct it. So after an announcement the
    // parameters are watched on the message thread: a value that equals one announced earlier
    // in the watch is such a late echo and is undone (and announced again); any other value is
    // a change of the host's or the editor's and stands. The watch ends with the first check
    // after an audio block has started since the announcement (the framework applies a block's
    // parameter changes before the block, so the late echoes are in place by then; from the
    // second block on the host brings the announced values back itself and nothing is judged),
    // or after watchLimitMilliseconds when no blocks run.
    //
    // Threads: add and cancel run on the thread of the change (any thread but the audio thread:
    // add posts a message); the announcements and the watch run on the message thread. Lock-free
    // between them; the audio thread only counts blocks (audioBlocks).
    class DeferredAnnouncements final : private juce::AsyncUpdater, private juce::Timer
    {
    public:
        DeferredAnnouncements(const std::array<VocalParameter*, parameterCount>& parameters,
                              const std::atomic<uint64_t>& audioBlocks) noexcept;
        // Safe on any thread: stops the callbacks while holding the message thread.
        ~DeferredAnnouncements() override;

        // Remembers the normalised value a parameter was given and asks for the announcement.
        void add(int tableIndex, float normalisedValue);
        // Forgets what is still due and ends the watch: a later change of the plug-in's own
        // supersedes the program.
        void cancel() noexcept;

    private:
        static constexpr int watchIntervalMilliseconds = 10;
        static constexpr juce::uint32 watchLimitMilliseconds = 500;
        // Earlier announcements a late echo can carry: at most one per program.
        static constexpr size_t earlierCapacity = static_cast<size_t>(factoryProgramCount);

        void handleAsyncUpdate() override;
        void timerCallback() override;
        // Tells the host a value the parameter holds; the value it replaces joins the earlier ones.
        void announce(size_t index, float value);
        // The value was announced for the parameter, latest or earlier in the watch.
        bool isAnnounced(size_t index, float value) const noexcept;
        void undoLateEchoes();
        void endWatch();

        const std::array<VocalParameter*, parameterCount>& parameters;
        const std::atomic<uint64_t>& audioBlocks;
        std::atomic<uint64_t> pending { 0 };              // bit i: parameter i has a value due
        std::atomic<uint32_t> cancellations { 0 };
        std::array<std::atomic<float>, parameterCount> due {}; // normalised, valid while its bit is set

        // Message thread only.
        std::array<float, parameterCount> announced {};   // latest announcement; NaN before the first
        std::array<std::array<float, earlierCapacity>, parameterCount> earlier {}; // NaN: empty slot
        std::array<uint8_t, parameterCount> nextEarlier {};
        uint64_t watched = 0;           // bit i: parameter i is watched for late echoes
        uint64_t blocksAtAnnouncement = 0;
        juce::uint32 announcedAt = 0;   // millisecond counter
        uint32_t cancellationsSeen = 0;
    };
    static_assert(parameterCount <= 64, "one bit per parameter");

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    // setValueNotifyingHost with the normalised value; a non-finite value is skipped.
    static void apply(VocalParameter& parameter, float plainValue);

    juce::ValueTree presentation { "Presentation" };
    std::atomic<int> qualityMode { 0 };
    std::atomic<bool> highQualityOnExport { true };
    std::array<VocalParameter*, parameterCount> parameters {};
    std::atomic<int> currentProgram { 0 };
    std::atomic<int64_t> moduleOrder { defaultPackedModuleOrder };
    std::array<ValueSnapshot, 2> banks {};
    int activeBank = 0;
    std::vector<ValueSnapshot> undoStack; // oldest first
    std::vector<ValueSnapshot> redoStack; // most recent last
    std::atomic<uint64_t> audioBlocks { 0 };
    DeferredAnnouncements programAnnouncements { parameters, audioBlocks };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VocalParameterModel)
};
