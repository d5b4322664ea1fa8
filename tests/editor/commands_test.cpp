// What the panel's buttons, knobs and readouts do to the plug-in.
#include "editor_fixture.h"
#include "panel_switches.h"

#include <gtest/gtest.h>

using namespace tavrin::editortest;

TEST(Commands, EverySwitchTogglesItsParameterWithOneUndoSnapshotAndAGesture)
{
    EditorUnderTest t;
    for (const auto& [button, parameter] : tavrin::test::panelSwitches)
    {
        // Each switch gets its own listener, so the events counted below belong to this one press.
        ProcessorListener host(t.processor);
        const float before = t.value(parameter);
        const int undoBefore = t.model().getUndoDepth();
        t.button(button).triggerClick();
        // triggerClick only posts a message; without running the message loop the click would not
        // have arrived when the values are read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        EXPECT_EQ(t.value(parameter), 1.0f - before) << button;
        EXPECT_EQ(t.model().getUndoDepth(), undoBefore + 1) << button;
        // Exactly one event lies between the gesture's begin and its end. The ASSERT also protects
        // front and back from an empty list.
        ASSERT_EQ(host.events.size(), 3u) << button;
        EXPECT_TRUE(host.events.front().startsWith("begin ")) << button;
        EXPECT_TRUE(host.events.back().startsWith("end ")) << button;
    }
}

TEST(Commands, ToneButtonsSelectTheirModeAndWarmIsLitWhileTheLegacyDefinitionsAreOff)
{
    EditorUnderTest t;
    // The numbers are the stored values of toneMode and do not follow the order of the buttons
    // here: gold is 2, silver 0.
    const std::pair<const char*, float> tones[] = { { "toneGold", 2 }, { "toneSilver", 0 }, { "tonePearl", 1 }, { "toneBrass", 3 } };
    for (const auto& [button, mode] : tones)
    {
        t.panel().handleButton(button);
        EXPECT_EQ(t.value("toneMode"), mode) << button;
        EXPECT_TRUE(t.button(button).lit) << button;
    }
    // Pressing the selected tone again still goes through a snapshot: the first one stores the
    // values from after the last change, a second one is equal to it and is dropped.
    const int depth = t.model().getUndoDepth();
    t.panel().handleButton("toneBrass");
    EXPECT_EQ(t.value("toneMode"), 3.0f);
    EXPECT_EQ(t.model().getUndoDepth(), depth + 1);
    t.panel().handleButton("toneBrass");
    EXPECT_EQ(t.model().getUndoDepth(), depth + 1);

    // This light works the other way round from its parameter: it is lit at 0, and pressing the
    // button sets 1 and puts it out.
    EXPECT_EQ(t.value("legacyToneDefinitions"), 0.0f);
    EXPECT_TRUE(t.button("toneWarm").lit);
    t.panel().handleButton("toneWarm");
    EXPECT_EQ(t.value("legacyToneDefinitions"), 1.0f);
    EXPECT_FALSE(t.button("toneWarm").lit);
}

TEST(Commands, TheToolbarComparesCopiesUndoesRedoesAndSwitchesTheLanguage)
{
    EditorUnderTest t;
    EXPECT_TRUE(t.button("abA").lit);
    EXPECT_FALSE(t.button("undo").isEnabled());
    t.panel().commitParameterValue("air", 40.0f);
    // After a direct commit the panel is refreshed explicitly before the button is read; the
    // handleButton calls below are checked without that step.
    t.panel().refreshFromState(true);
    EXPECT_TRUE(t.button("undo").isEnabled());

    t.panel().handleButton("abB");
    EXPECT_TRUE(t.button("abB").lit);
    EXPECT_FALSE(t.button("abA").lit);
    EXPECT_EQ(t.value("air"), 0.0f) << "bank B holds the defaults";
    t.panel().handleButton("abA");
    EXPECT_EQ(t.value("air"), 40.0f);
    t.panel().handleButton("abCopy");
    t.panel().handleButton("abB");
    EXPECT_EQ(t.value("air"), 40.0f) << "the copy reached bank B";

    // This change is made in bank B, after the copy. Undo therefore returns to the copied 40, not
    // to the bank's default of 0.
    t.panel().commitParameterValue("air", -20.0f);
    t.panel().handleButton("undo");
    EXPECT_EQ(t.value("air"), 40.0f);
    EXPECT_TRUE(t.button("redo").isEnabled());
    t.panel().handleButton("redo");
    EXPECT_EQ(t.value("air"), -20.0f);
    EXPECT_FALSE(t.button("redo").isEnabled());

    struct Row { juce::var before; int after; };
    // Only a stored 1 leads to 0. A missing property, 0 and the unexpected 2 all lead to 1, so one
    // press always ends on a valid language.
    for (const auto& r : { Row { juce::var(), 1 }, Row { 0, 1 }, Row { 2, 1 }, Row { 1, 0 } })
    {
        // Removing the property is the real first-start state; setting a void value would leave
        // the property in place.
        if (r.before.isVoid())
            t.presentation().removeProperty("uiLanguage", nullptr);
        else
            t.presentation().setProperty("uiLanguage", r.before, nullptr);
        t.panel().handleButton("language");
        EXPECT_EQ(static_cast<int>(t.presentation()["uiLanguage"]), r.after) << r.before.toString();
    }

    const int depth = t.model().getUndoDepth();
    // Unknown names must be turned away before a snapshot is taken, or undo would gain steps that
    // change nothing.
    t.panel().handleButton("no-such-control");
    t.panel().commitParameterValue("noSuchParameter", 1.0f);
    EXPECT_EQ(t.model().getUndoDepth(), depth);
}

TEST(Commands, AKnobDragTakesOneUndoSnapshotAndOneGestureAndSnapsItsValue)
{
    EditorUnderTest t;
    auto& knob = t.knob("air");
    ProcessorListener host(t.processor);
    const int depth = t.model().getUndoDepth();
    knob.mouseDown(mouseEventOn(knob, { 77, 80 }));
    // The drag arrives as 13 events, from y = 79 down to y = 43, yet all of them must share one
    // snapshot and one gesture.
    for (float y = 79; y > 40; y -= 3)
        knob.mouseDrag(mouseEventOn(knob, { 77, y }));
    knob.mouseUp(mouseEventOn(knob, { 77, 41 }));

    EXPECT_EQ(t.model().getUndoDepth(), depth + 1);
    ASSERT_GE(host.events.size(), 3u);
    EXPECT_TRUE(host.events.front().startsWith("begin "));
    EXPECT_TRUE(host.events.back().startsWith("end "));
    int begins = 0;
    for (const auto& e : host.events)
        begins += e.startsWith("begin ") ? 1 : 0;
    EXPECT_EQ(begins, 1);
    // 39 units up of the 250 that cover 200 %: about +31 %, on a whole percent.
    const float air = t.value("air");
    // From 80 to the release at 41 is 39 units, or 31.2 %. The last drag event, at 43, is 37 units
    // up and gives 29.6 %. The tolerance of 2 admits either one after rounding.
    EXPECT_NEAR(air, 200.0f * 39.0f / 250.0f, 2.0f);
    EXPECT_EQ(air, std::round(air));
}

TEST(Commands, TypedValuesCommitOnlyAcceptedChangedEntriesOfTheSameBankAndEnabledKnob)
{
    EditorUnderTest t;
    auto& field = t.field("output");
    // Setting the text with false sends no change message, and hideEditor(false) keeps the entry
    // as Return would; true would discard it.
    const auto type = [&](const juce::String& text) {
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text, false);
        field.hideEditor(false);
    };

    field.showEditor();
    // The editor opens with the bare number, although the field shows its value with a decimal and
    // the unit, as in "0.0 dB".
    EXPECT_EQ(field.textAtEditStart, "0");
    EXPECT_EQ(field.getCurrentTextEditor()->getText(), "0");
    field.hideEditor(true);

    int depth = t.model().getUndoDepth();
    // The unit is accepted in lower case, and the field then shows the value in its own format.
    type("3 db");
    EXPECT_FLOAT_EQ(t.value("output"), 3.0f);
    EXPECT_EQ(field.getText(), "3.0 dB");
    EXPECT_EQ(t.model().getUndoDepth(), depth + 1);

    depth = t.model().getUndoDepth();
    // A percent sign does not belong to a level in dB, so the whole entry is rejected, even though
    // its number equals the current value.
    type("3 %");
    EXPECT_FLOAT_EQ(t.value("output"), 3.0f);
    EXPECT_EQ(field.getText(), "3.0 dB") << "a rejected entry shows the knob's value again";
    type("3");
    EXPECT_EQ(t.model().getUndoDepth(), depth) << "the unchanged value commits nothing";

    // Calibrate at 50 opens as "50"; Return without typing changes nothing and shows "50%".
    auto& calibrate = t.field("calibrate");
    calibrate.showEditor();
    EXPECT_EQ(calibrate.getCurrentTextEditor()->getText(), "50");
    calibrate.hideEditor(false);
    EXPECT_EQ(calibrate.getText(), "50%");
    EXPECT_EQ(t.model().getUndoDepth(), depth);

    // The bank switches while the field is open: the typed value belongs to the other bank.
    field.showEditor();
    field.getCurrentTextEditor()->setText("-6", false);
    t.panel().handleButton("abB");
    field.hideEditor(false);
    // Bank B still holds the default 0, so this shows both that the typed -6 was dropped and that
    // the 3.0 of bank A is no longer displayed.
    EXPECT_FLOAT_EQ(t.value("output"), 0.0f);
    EXPECT_EQ(field.getText(), "0.0 dB");

    // The module is switched off while its field is open.
    auto& air = t.field("air");
    air.showEditor();
    air.getCurrentTextEditor()->setText("25", false);
    // This button switches off the module that the air knob belongs to. The entry of 25 was begun
    // while the knob was enabled, but it is judged when the field closes.
    t.panel().handleButton("polishOn");
    air.hideEditor(false);
    EXPECT_FLOAT_EQ(t.value("air"), 0.0f);
    EXPECT_EQ(air.getText(), "0%");

    // A field being typed into keeps its text through a refresh.
    field.showEditor();
    field.getCurrentTextEditor()->setText("12", false);
    // The model changes beneath the open field. The refresh must not replace the typed "12" with
    // the new -3.
    t.model().setParameterValue("output", -3.0f, true);
    t.panel().refreshFromState(true);
    EXPECT_TRUE(field.isBeingEdited());
    EXPECT_EQ(field.getCurrentTextEditor()->getText(), "12");

    // The editor closes while the field is still being edited.
    t.editor.reset();
    EXPECT_FLOAT_EQ(t.value("output"), -3.0f);
}
