// The host's copy of the parameters after the plug-in changed values itself, seen through a
// listener that passes notifications on the way the framework's VST3 client does: only those
// made on the message thread and outside a call the host is making (inside one it drops them).
// Programs the host chooses, host edits after them, the editor's A/B, copy, undo and redo, and
// restored states.
#include "plugin_fixture.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{

class HostCopy final : public juce::AudioProcessorListener
{
public:
    explicit HostCopy(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            values.push_back(parameter->getValue());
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
        values[static_cast<size_t>(parameter.getParameterIndex())] = value;
        hostCall([&] { parameter.setValueNotifyingHost(value); });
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
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            ++offThread; // the client would queue these for the host's next audio block
            return;
        }
        if (! insideHostCall)
            values[static_cast<size_t>(index)] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::vector<float> values;
    bool insideHostCall = false;
    std::atomic<int> offThread { 0 };
};

void runMessageThread()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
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
