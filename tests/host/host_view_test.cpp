// The host's own copy of the parameter values, read back through the built modules as a DAW
// reads it for its parameter and automation views, after the plug-in has changed values on the
// host's request: factory programs, host edits after a program, restored states. Expected values
// come from the factory program table and the parameter ranges.
#include "host_fixture.h"
#include "realtime_trap.h"

#include "FactoryPrograms.h"

#include <cmath>
#include <functional>
#include <thread>

using tavrin::test::EachModule;
using tavrin::test::RealtimeTrap;
using namespace tavrin::testhost;

namespace
{

constexpr int programCount = 12;
constexpr float valueTolerance = 1e-5f; // normalised; the values themselves are exact in float
constexpr float pluginTolerance = 1e-4f; // plain, as the saved state writes it

// The host's normalised value of a plain value: linear over the row's range (switches and
// choices included); the bipolar curve maps -100..0 onto 0..0.5 and 0..+200 onto 0.5..1.
float normalisedOf(const ParameterInfo& row, float plain)
{
    if (row.kind == ParameterKind::bipolarCurve)
        return plain <= 0.0f ? (plain + 100.0f) / 200.0f : 0.5f + plain / 400.0f;
    return (plain - row.minValue) / (row.maxValue - row.minValue);
}

// Runs the host's message loop until the condition holds or the time is up; the plug-in's own
// message thread runs meanwhile.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 3000)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        HostSession::pumpMessages(5);
    }
    return true;
}

class HostView : public EachModule
{
protected:
    void SetUp() override
    {
        EachModule::SetUp();
        ASSERT_TRUE(plugin->prepare({}));
        programParameter = static_cast<int>(plugin->getParameters().size()) - 1;
        ASSERT_EQ(plugin->getParameters()[static_cast<size_t>(programParameter)].role, ParameterRole::program);
    }

    juce::AudioProcessorParameter& hostParameter(size_t row) const
    {
        auto* p = plugin->findParameter(parameterInfoTable[row].paramID);
        EXPECT_NE(p, nullptr) << parameterInfoTable[row].paramID;
        return *p;
    }

    // Whether the host's copy of each parameter holds the expected plain value.
    bool hostCopyEquals(const ValueSnapshot& expected) const
    {
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::abs(hostParameter(i).getValue() - normalisedOf(parameterInfoTable[i], expected[i])) > valueTolerance)
                return false;
        return true;
    }

    // The plug-in's own values, from the state it saves.
    ValueSnapshot pluginValues() const
    {
        ValueSnapshot values {};
        values.fill(std::nanf(""));
        auto state = plugin->getStateXml();
        EXPECT_NE(state, nullptr);
        if (state != nullptr)
            for (auto* p : state->getChildWithTagNameIterator("PARAM"))
            {
                const int row = findRow(p->getStringAttribute("id"));
                if (row >= 0)
                    values[static_cast<size_t>(row)] = static_cast<float>(p->getDoubleAttribute("value"));
            }
        return values;
    }

    static int findRow(const juce::String& paramID)
    {
        for (size_t i = 0; i < parameterInfoTable.size(); ++i)
            if (paramID == parameterInfoTable[i].paramID)
                return static_cast<int>(i);
        return -1;
    }

    bool pluginEquals(const ValueSnapshot& expected) const
    {
        const auto own = pluginValues();
        for (size_t i = 0; i < expected.size(); ++i)
            if (! (std::abs(own[i] - expected[i]) <= pluginTolerance))
                return false;
        return true;
    }

    // Lets the message threads run until both sides, the host's copy and the plug-in's own
    // values, show the values (the plug-in's message thread may still be undoing a late echo
    // when the host's copy is complete), then checks every parameter on both sides.
    void expectHostAndPluginHold(const ValueSnapshot& expected)
    {
        pumpUntil([&] { return hostCopyEquals(expected) && pluginEquals(expected); });
        const auto own = pluginValues();
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(parameterInfoTable[i].paramID);
            EXPECT_NEAR(hostParameter(i).getValue(), normalisedOf(parameterInfoTable[i], expected[i]), valueTolerance);
            EXPECT_NEAR(own[i], expected[i], pluginTolerance);
        }
    }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer(plugin->getSetup().channels, 64);
        buffer.clear();
        plugin->processBlock(buffer);
    }

    int programParameter = -1;
};

float programValue(int program)
{
    return static_cast<float>(program) / static_cast<float>(programCount - 1);
}

} // namespace

TEST_P(HostView, FollowsEveryFactoryProgramTheHostSelects)
{
    struct Way
    {
        const char* name;
        std::function<void(HostedPlugin&, int programParameter, int program)> select;
    };
    const Way ways[] = {
        { "the program parameter", [](HostedPlugin& p, int param, int program) { p.setParameter(param, programValue(program)); } },
        { "the host's program list", [](HostedPlugin& p, int, int program) { p.selectProgram(program); } },
    };
    // Program 01 holds the parameter defaults, so it comes last, after programs that differ.
    const int order[programCount] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 };
    for (const auto& way : ways)
        for (int program : order)
        {
            SCOPED_TRACE(juce::String(way.name) + ", program " + juce::String(program + 1));
            way.select(*plugin, programParameter, program);
            runBlock(); // the processor gets the program parameter with the block, as in a DAW
            expectHostAndPluginHold(factoryProgramValues[static_cast<size_t>(program)]);
            EXPECT_NEAR(plugin->getParameter(programParameter)->getValue(), programValue(program), valueTolerance);
            EXPECT_EQ(plugin->getCurrentProgram(), program);
        }
}

TEST_P(HostView, KeepsAHostEditMadeAfterAProgram)
{
    // "04 Brass Body", then the host moves two parameters; blocks run and the message threads
    // catch up: the host's edits stand on both sides and the program holds everywhere else.
    plugin->setParameter(programParameter, programValue(3));
    runBlock();
    auto expected = factoryProgramValues[3];
    expectHostAndPluginHold(expected);

    const size_t air = 14, mix = 31;
    plugin->setParameter(hostParameter(air).getParameterIndex(), 0.25f); // -50 %
    plugin->setParameter(hostParameter(mix).getParameterIndex(), 0.5f);  // 50 %
    expected[air] = -50.0f;
    expected[mix] = 50.0f;
    for (int k = 0; k < 4; ++k)
    {
        runBlock();
        HostSession::pumpMessages(20);
    }
    expectHostAndPluginHold(expected);

    // A later program replaces the edits again, on both sides.
    plugin->setParameter(programParameter, programValue(9));
    runBlock();
    expectHostAndPluginHold(factoryProgramValues[9]);
}

TEST_P(HostView, FollowsARestoredState)
{
    // A project saved with "08 Bright Control" and two host edits, restored into a fresh
    // instance and over the values of another program in this one.
    plugin->setParameter(programParameter, programValue(7));
    runBlock();
    expectHostAndPluginHold(factoryProgramValues[7]);
    auto saved = factoryProgramValues[7];
    plugin->setParameter(hostParameter(6).getParameterIndex(), 0.8f); // "compression" 80 %
    plugin->setParameter(hostParameter(35).getParameterIndex(), 0.75f); // "curveAmount" +100 %
    saved[6] = 80.0f;
    saved[35] = 100.0f;
    runBlock();
    HostSession::pumpMessages(20);
    const auto project = plugin->getHostState();

    auto fresh = tavrin::test::loadModule(GetParam());
    ASSERT_NE(fresh, nullptr);
    fresh->setHostState(project);
    std::swap(plugin, fresh);
    expectHostAndPluginHold(saved);
    EXPECT_NEAR(plugin->getParameter(programParameter)->getValue(), programValue(7), valueTolerance);
    std::swap(plugin, fresh);

    plugin->setParameter(programParameter, programValue(2));
    runBlock();
    expectHostAndPluginHold(factoryProgramValues[2]);
    plugin->setHostState(project);
    expectHostAndPluginHold(saved);
    EXPECT_NEAR(plugin->getParameter(programParameter)->getValue(), programValue(7), valueTolerance);
}

TEST_P(HostView, AProgramChangeAutomatedWithTheAudioCostsTheAudioThreadOnlyTheFrameworksOwnWork)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the allocation trap is not available in this build";

    // A DAW that automates the program parameter hands it to the processor inside the audio
    // block and to the edit controller later, on its message thread. The block must cost the
    // audio thread exactly what a change of the framework's own bypass parameter costs the
    // reference module; the program itself is applied when the edit controller gets it, off the
    // audio thread, and still reaches the host's copy.
    auto probe = tavrin::test::loadModule(tavrin::test::probeModule);
    ASSERT_NE(probe, nullptr);
    const ProcessSetup setup { 48000.0, 256, 2, false };
    ASSERT_TRUE(plugin->prepare(setup));
    ASSERT_TRUE(probe->prepare(setup));

    auto blockWithChange = [&](HostedPlugin& host, int parameter, float value) {
        tavrin::test::RealtimeViolations violations;
        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(setup.channels, setup.maximumBlockSize);
            buffer.clear();
            host.processBlock(buffer);
            host.setParameter(parameter, value);
            RealtimeTrap trap;
            host.processBlock(buffer);
            violations = trap.violations();
        });
        audio.join();
        return violations;
    };

    const int probeBypass = probe->getParameters().front().index;
    for (int program : { 4, 10 })
    {
        SCOPED_TRACE("program " + juce::String(program + 1));
        const auto ours = blockWithChange(*plugin, programParameter, programValue(program));
        const auto framework = blockWithChange(*probe, probeBypass, program == 4 ? 1.0f : 0.0f);
        // Allocations, frees, locks and waits, all four counts at once.
        EXPECT_EQ(ours.describe(), framework.describe());
        expectHostAndPluginHold(factoryProgramValues[static_cast<size_t>(program)]);
    }
}

TAVRIN_FOR_BOTH_MODULES(HostView);
