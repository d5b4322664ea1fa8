// The host's copy of the parameters after the plug-in changed values itself, seen through a
// listener that passes notifications on the way the framework's VST3 client does: only those
// made on the message thread and outside a call the host is making (inside one it drops them).
// Like a VST3 host it hands every value it took or set back to the processor with its next
// audio block. Programs the host chooses, host edits after them, late echoes of an earlier
// program, the editor's A/B, copy, undo and redo, and restored states.
#include "plugin_fixture.h"
#include "realtime_trap.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using tavrin::test::RealtimeTrap;

namespace
{

class HostCopy final : public juce::AudioProcessorListener
{
public:
    explicit HostCopy(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            values.push_back(parameter->getValue());
        forProcessor.assign(values.size(), false);
        processor.addListener(this);
    }

    ~HostCopy() override { processor.removeListener(this); }

    // A call the host makes into the plug-in: what the plug-in announces during it is lost.
    void hostCall(const std::function<void()>& call)
    {
        insideHostCall = true;
        call();
        insideHostCall = false;
    }

    // A host edit: the host's copy takes the value, and the value reaches the plug-in inside
    // the host's call.
    void hostEdit(juce::AudioProcessorParameter& parameter, float value)
    {
        const auto index = static_cast<size_t>(parameter.getParameterIndex());
        values[index] = value;
        forProcessor[index] = true;
        hostCall([&] { parameter.setValueNotifyingHost(value); });
    }

    // What the host hands the processor with its next audio block: every value it took from
    // the plug-in or set since the last block, as its copy holds it when it collects them.
    using BlockChanges = std::vector<std::pair<int, float>>;
    BlockChanges collectBlockChanges()
    {
        BlockChanges changes;
        for (size_t i = 0; i < values.size(); ++i)
            if (forProcessor[i])
            {
                changes.emplace_back(static_cast<int>(i), values[i]);
                forProcessor[i] = false;
            }
        return changes;
    }

    // Applies collected changes as the framework's client does before a block (or in a
    // parameter flush without audio): a value that differs is set, and the notifications it
    // causes are dropped. Any thread.
    void deliver(const BlockChanges& changes)
    {
        hostCall([&] {
            for (const auto& [index, value] : changes)
                if (auto* parameter = processor.getParameters()[index]; parameter->getValue() != value)
                    parameter->setValueNotifyingHost(value);
        });
    }

    float valueOf(const juce::AudioProcessorParameter& parameter) const
    {
        return values[static_cast<size_t>(parameter.getParameterIndex())];
    }

    // The first parameter whose host copy differs from the plug-in's value, or empty.
    juce::String firstDifference() const
    {
        for (auto* parameter : processor.getParameters())
            if (valueOf(*parameter) != parameter->getValue())
                return parameter->getName(64) + ": host " + juce::String(valueOf(*parameter)) + ", plug-in "
                       + juce::String(parameter->getValue());
        return {};
    }

    int notificationsOffTheMessageThread() const { return offThread.load(); }

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (insideHostCall)
            return;
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            ++offThread; // the client would queue these for the host's next audio block
            return;
        }
        values[static_cast<size_t>(index)] = value;
        forProcessor[static_cast<size_t>(index)] = true;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::vector<float> values;
    std::vector<bool> forProcessor; // the value goes to the processor with the next block
    std::atomic<bool> insideHostCall { false };
    std::atomic<int> offThread { 0 };
};

void runMessageThread()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Runs the message thread until the condition holds; false when it still fails after two seconds.
bool runMessageThreadUntil(const std::function<bool()>& condition)
{
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

class HostCopyTest : public tavrin::test::ProcessorTest
{
protected:
    // Every parameter holds the program's value.
    void expectProgram(int program)
    {
        const auto& values = factoryProgramValues[static_cast<size_t>(program)];
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(model.getParameter(static_cast<int>(i))->getPlainValue(), values[i]) << parameterInfoTable[i].paramID;
    }

    HostCopy host { *processor };
};

} // namespace

TEST_F(HostCopyTest, FollowsEveryProgramTheHostChoosesOnceTheMessageThreadRuns)
{
    for (int program : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 })
    {
        SCOPED_TRACE(program);
        host.hostCall([&] { processor->setCurrentProgram(program); });
        expectProgram(program);
        runMessageThread();
        EXPECT_EQ(host.firstDifference(), "");
    }
}

TEST_F(HostCopyTest, AProgramChosenOffTheMessageThreadIsHeardAtOnceAndAnnouncedFromTheMessageThread)
{
    // A Linux host that has not shown the editor calls the plug-in on a thread that is not the
    // plug-in's message thread.
    std::thread hostThread([&] { processor->setCurrentProgram(9); });
    hostThread.join();
    expectProgram(9);
    EXPECT_EQ(host.notificationsOffTheMessageThread(), 0);
    runMessageThread();
    EXPECT_EQ(host.firstDifference(), "");
}

TEST_F(HostCopyTest, KeepsAHostEditMadeBeforeTheProgramIsAnnounced)
{
    host.hostCall([&] { processor->setCurrentProgram(3); });
    auto& air = parameter("air");
    host.hostEdit(air, 0.25f);
    runMessageThread();
    EXPECT_EQ(air.getPlainValue(), -50.0f);
    EXPECT_EQ(host.firstDifference(), "");
}

TEST_F(HostCopyTest, FollowsTheEditorsABCopyUndoAndRedoAtOnce)
{
    // The editor's toolbar calls the model on the message thread, outside any host call.
    struct Step
    {
        const char* name;
        std::function<void(VocalParameterModel&)> run;
    };
    const Step steps[] = {
        { "edit", [](VocalParameterModel& m) { m.pushUndoSnapshot(); m.setParameterValue("air", 30.0f, true); } },
        { "select B", [](VocalParameterModel& m) { m.selectBank(1); } },
        { "edit B", [](VocalParameterModel& m) { m.pushUndoSnapshot(); m.setParameterValue("toneMode", 0.0f, true); } },
        { "undo", [](VocalParameterModel& m) { m.undo(); } },
        { "redo", [](VocalParameterModel& m) { m.redo(); } },
        { "select A", [](VocalParameterModel& m) { m.selectBank(0); } },
        { "undo", [](VocalParameterModel& m) { m.undo(); } },
        { "copy", [](VocalParameterModel& m) { m.copyToOtherBank(); } },
    };
    host.hostCall([&] { processor->setCurrentProgram(7); });
    runMessageThread();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const auto before = model.captureValues();
        step.run(model);
        EXPECT_EQ(host.firstDifference(), "");
        runMessageThread();
        EXPECT_EQ(host.firstDifference(), "");
        if (std::string(step.name) != "copy")
            EXPECT_NE(model.captureValues(), before); // every step but the copy changes the sound
    }
}

TEST_F(HostCopyTest, LetsAChangeOfTheEditorOrARestoredStateReplaceAProgramStillToBeAnnounced)
{
    // "05 Gold Forward" is announced; "06 Pearl Open" is chosen and, before the message thread
    // runs, undone from the editor or replaced by a restored project holding "05".
    host.hostCall([&] { processor->setCurrentProgram(4); });
    runMessageThread();
    juce::MemoryBlock project;
    processor->getStateInformation(project);

    model.pushUndoSnapshot();
    host.hostCall([&] { processor->setCurrentProgram(5); });
    model.undo();
    runMessageThread();
    expectProgram(4);
    EXPECT_EQ(host.firstDifference(), "");

    host.hostCall([&] { processor->setCurrentProgram(5); });
    host.hostCall([&] { processor->setStateInformation(project.getData(), static_cast<int>(project.getSize())); });
    runMessageThread();
    expectProgram(4);
}

namespace
{

// A prepared processor, its host copy, and the host's audio thread.
class LateEchoTest : public HostCopyTest
{
protected:
    void SetUp() override
    {
        processor->setPlayConfigDetails(2, 2, 48000.0, 256);
        processor->prepareToPlay(48000.0, 256);
    }

    // A Linux host that has not shown the editor chooses programs on a thread of its own; other
    // hosts choose them on the message thread, where the client drops what the plug-in
    // announces inside the call.
    void choose(int program, bool onHostThread)
    {
        if (onHostThread)
            std::thread([&] { processor->setCurrentProgram(program); }).join();
        else
            host.hostCall([&] { processor->setCurrentProgram(program); });
    }

    // On the host's audio thread: the changes are applied, then, when there is audio, the block
    // runs. Returns what the block cost the audio thread.
    tavrin::test::RealtimeViolations deliver(const HostCopy::BlockChanges& changes, bool withAudio)
    {
        tavrin::test::RealtimeViolations violations;
        std::thread audio([&] {
            host.deliver(changes);
            if (! withAudio)
                return;
            RealtimeTrap trap;
            processor->processBlock(buffer, midi);
            violations = trap.violations();
        });
        audio.join();
        return violations;
    }

    bool holdsProgram(int program) const { return model.captureValues() == factoryProgramValues[static_cast<size_t>(program)]; }

    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
};

// The first parameter whose values in two programs differ.
size_t firstDifferenceBetween(int a, int b)
{
    for (size_t i = 0; i < parameterCount; ++i)
        if (factoryProgramValues[static_cast<size_t>(a)][i] != factoryProgramValues[static_cast<size_t>(b)][i])
            return i;
    return parameterCount;
}

} // namespace

TEST_F(LateEchoTest, UndoesTheEchoOfAnEarlierProgramThatTheHostHandsBackAfterTheNewProgramWasAnnounced)
{
    // The host collects its next block's changes (the echoes of "05 Gold Forward") just before
    // the plug-in announces "10 ...", and applies them after: the plug-in holds program 05's
    // values while the host shows program 10's. The plug-in puts program 10 back by itself,
    // without waiting for the host's next block, which may never come.
    struct Way
    {
        const char* name;
        bool onHostThread;
        bool withAudio; // false: the host flushes parameters without audio
    };
    const Way ways[] = {
        { "chosen on the message thread, echo with a block", false, true },
        { "chosen on a host thread, echo with a block", true, true },
        { "chosen on a host thread, echo in a parameter flush", true, false },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        choose(4, way.onHostThread);
        ASSERT_TRUE(runMessageThreadUntil([&] { return host.firstDifference().isEmpty(); })); // 05 announced

        choose(9, way.onHostThread);
        const auto lateEchoes = host.collectBlockChanges();
        ASSERT_TRUE(runMessageThreadUntil([&] { return host.firstDifference().isEmpty(); })); // 10 announced
        const auto violations = deliver(lateEchoes, way.withAudio);
        ASSERT_FALSE(holdsProgram(9)); // the bad order happened: the plug-in holds program 05's values

        EXPECT_TRUE(runMessageThreadUntil([&] { return holdsProgram(9); }));
        expectProgram(9);
        EXPECT_EQ(host.firstDifference(), "");
        if (RealtimeTrap::available())
            EXPECT_EQ(violations.total(), 0u) << violations.describe();

        // The host's next block brings program 10 back as it shows it; nothing changes.
        deliver(host.collectBlockChanges(), true);
        runMessageThread();
        expectProgram(9);
        EXPECT_EQ(host.firstDifference(), "");
    }
}

TEST_F(LateEchoTest, KeepsAHostEditAfterTheProgramEvenWhenItEqualsTheProgramBefore)
{
    // "05 Gold Forward", then "10 ...", then the host sets a parameter back to program 05's
    // value with a later block: an edit, not an echo.
    choose(4, true);
    ASSERT_TRUE(runMessageThreadUntil([&] { return host.firstDifference().isEmpty(); }));
    deliver(host.collectBlockChanges(), true);
    choose(9, true);
    ASSERT_TRUE(runMessageThreadUntil([&] { return host.firstDifference().isEmpty(); }));
    deliver(host.collectBlockChanges(), true);

    const size_t row = firstDifferenceBetween(4, 9);
    ASSERT_LT(row, parameterCount);
    auto& edited = *model.getParameter(static_cast<int>(row));
    const float programBefore = factoryProgramValues[4][row];
    host.hostEdit(edited, edited.toNormalised(programBefore));
    deliver(host.collectBlockChanges(), true);
    runMessageThread();
    EXPECT_EQ(edited.getPlainValue(), programBefore) << parameterInfoTable[row].paramID;
    EXPECT_EQ(host.firstDifference(), "");
}
