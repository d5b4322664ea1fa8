// The editor worked as a user works it: knobs, value fields and every button, with the
// values read back through the host.
#include "editor_host.h"
#include "panel_switches.h"

using namespace tavrin::test;
using namespace tavrin::testhost;
using Event = HostEventLog::Event;

// Sends mouse and key input to the open editor and checks the results from the host's side,
// through parameter values, the event log and the saved presentation state. EditorHost prepares
// the plug-in and opens the editor before a test body runs. The log keeps adding up during a test,
// so an exact event count holds only at that point or after a clear.
class EditorInput : public EditorHost
{
};

TEST_P(EditorInput, AKnobDragIsOneGestureAndOneUndoStep)
{
    const float before = hostValue("air");
    const auto centre = at("air");
    // Screen y grows downwards, so subtracting 60 drags upwards and raises the value. At the
    // default width of 1548 the expected result is 0.5 + 81.2 / 250, about 0.825.
    session->drag(centre, centre - juce::Point<int>(0, 60), 15);
    EditorSession::pump(60);
    const float after = hostValue("air");
    // 60 screen pixels are 81 panel units of the 250 that cover -100..100 %.
    const float expected = 0.5f + (60.0f * 2095.0f / static_cast<float>(session->viewBounds().getWidth())) / 250.0f;
    EXPECT_NEAR(after, expected, 0.02f);
    const int air = hostIndex("air");
    EXPECT_EQ(log->count(Event::begin, air), 1);
    EXPECT_EQ(log->count(Event::end, air), 1);
    EXPECT_GE(log->count(Event::perform, air), 2);
    EXPECT_EQ(log->count(Event::begin), 1) << "no other parameter was touched";

    // One undo takes the whole drag back.
    clickControl("undo");
    EXPECT_FLOAT_EQ(hostValue("air"), before);
    clickControl("redo");
    EXPECT_NEAR(hostValue("air"), after, 1e-6f);

    // A double-click returns the knob to its default.
    session->doubleClick(centre);
    // The redo above left the knob away from its default, so a return to 0.5 can only come from
    // the double-click.
    EditorSession::pump(60);
    EXPECT_FLOAT_EQ(hostValue("air"), 0.5f);
}

TEST_P(EditorInput, TypedValuesAreTakenWhenValidAndOtherwiseLeaveTheValue)
{
    // The click opens the field and the first pump gives it time to take the keyboard before the
    // text is sent. Return then commits the entry.
    const auto typeInto = [this](const char* field, const char* text) {
        session->click(at(field));
        EditorSession::pump(80);
        session->type(text);
        session->key("Return");
        EditorSession::pump(80);
    };
    typeInto("value-output", "3");
    // The field runs from -18 to 18 dB, so 3 dB normalises to 21 / 36, about 0.583.
    EXPECT_NEAR(hostValue("output"), (3.0f + 18.0f) / 36.0f, 1e-6f);
    const int output = hostIndex("output");
    EXPECT_EQ(log->count(Event::begin, output), 1);
    EXPECT_EQ(log->count(Event::end, output), 1);

    typeInto("value-output", "-4.56 db");
    // The entry is rounded to a tenth, -4.56 to -4.6, and the unit is accepted in lower case.
    EXPECT_NEAR(hostValue("output"), (-4.6f + 18.0f) / 36.0f, 1e-6f);
    typeInto("value-output", "abc");
    EXPECT_NEAR(hostValue("output"), (-4.6f + 18.0f) / 36.0f, 1e-6f) << "rejected";
    typeInto("value-mix", "3 db");
    EXPECT_FLOAT_EQ(hostValue("mix"), 1.0f) << "wrong unit";

    log->clear();
    session->click(at("value-output"));
    EditorSession::pump(80);
    session->key("Return");
    EditorSession::pump(80);
    EXPECT_EQ(log->count(Event::begin), 0) << "an unchanged entry commits nothing";
}

TEST_P(EditorInput, EverySwitchAndToneButtonSetsItsParameter)
{
    for (const auto& [button, parameter] : tavrin::test::panelSwitches)
    {
        const float before = hostValue(parameter);
        clickControl(button);
        EXPECT_FLOAT_EQ(hostValue(parameter), 1.0f - before) << button;
        // The log is not cleared between passes, so this count of one needs a parameter to be
        // listed only once in the table.
        EXPECT_EQ(log->count(Event::begin, hostIndex(parameter)), 1) << button;
        clickControl(button);
        EXPECT_FLOAT_EQ(hostValue(parameter), before) << button;
    }
    // The numbers are toneMode indices from 0 to 3, normalised by dividing by 3: toneGold is 2, so
    // 0.667.
    const std::pair<const char*, float> tones[] = { { "toneSilver", 0 }, { "tonePearl", 1 }, { "toneBrass", 3 }, { "toneGold", 2 } };
    for (const auto& [button, index] : tones)
    {
        clickControl(button);
        EXPECT_NEAR(hostValue("toneMode"), index / 3.0f, 1e-6f) << button;
    }
}

TEST_P(EditorInput, TheToolbarComparesCopiesUndoesRedoesAndSwitchesTheLanguage)
{
    // The argument scales the drag distance and is not the value reached: 0.3 gives 30 pixels,
    // which lifts 0.5 to about 0.66.
    const auto setAir = [this](float normalised) {
        session->drag(at("air"), at("air") - juce::Point<int>(0, juce::roundToInt(normalised * 100)), 8);
        EditorSession::pump(60);
        return hostValue("air");
    };
    const float a = setAir(0.3f);
    // The value must lie clearly off the default 0.5, or the bank comparisons below could not tell
    // A from B.
    ASSERT_GT(a, 0.55f);
    clickControl("abB");
    EXPECT_FLOAT_EQ(hostValue("air"), 0.5f) << "bank B holds the defaults";
    clickControl("abA");
    EXPECT_FLOAT_EQ(hostValue("air"), a);
    clickControl("abCopy");
    clickControl("abB");
    EXPECT_FLOAT_EQ(hostValue("air"), a) << "the copy reached bank B";

    // The two undos take back the last switch to B and then the earlier return to A. The copy
    // between them takes no undo step of its own.
    clickControl("undo");
    EXPECT_FLOAT_EQ(hostValue("air"), a) << "undoing the bank switch keeps the copied values";
    clickControl("undo");
    EXPECT_FLOAT_EQ(hostValue("air"), 0.5f) << "the values from before returning to bank A";
    clickControl("redo");
    EXPECT_FLOAT_EQ(hostValue("air"), a);

    EXPECT_EQ(presentation("uiLanguage"), "1");
    clickControl("language");
    EXPECT_EQ(presentation("uiLanguage"), "0");
    clickControl("language");
    EXPECT_EQ(presentation("uiLanguage"), "1");
}

// The editor is the same code in both modules; its input is worked through one of them.
INSTANTIATE_TEST_SUITE_P(OneModule, EditorInput, ::testing::Values(tavrinModule), moduleTestName);
