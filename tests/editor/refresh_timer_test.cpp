// The panel following the model, and the 30 Hz tick.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavrin::editortest;

// The rows run one after another on the same editor, so a text has to replace the one an earlier
// row left. Halves round away from zero, 49.5 to 50% and -0.5 to -1%, and a value that rounds to
// zero from below shows no minus sign.
TEST(Refresh, ValueTextsAndTheirColoursFollowTheParameters)
{
    EditorUnderTest t;
    // The parameter's id and the knob's name are separate columns because they can differ:
    // smartRangeV2 is shown by the knob "stability".
    struct Row { const char* parameter; float value; const char* knob; const char* text; };
    const Row rows[] = {
        { "output", 0.04f, "output", "0.0 dB" }, { "output", -0.04f, "output", "0.0 dB" },
        { "mix", 49.5f, "mix", "50%" },          { "air", -0.5f, "air", "-1%" },
        { "smartRangeV2", 3.0f, "stability", "3.0 dB" }, { "output", -4.5f, "output", "-4.5 dB" },
        { "body", -100.0f, "body", "-100%" },
    };
    for (const auto& r : rows)
    {
        t.model().setParameterValue(r.parameter, r.value, false);
        t.panel().refreshFromState(true);
        EXPECT_EQ(t.field(r.knob).getText(), r.text) << r.parameter << " " << r.value;
    }
    EXPECT_EQ(t.field("mix").findColour(juce::Label::textColourId), juce::Colour(0xff191a1e));
    // The scheme is a property of the presentation tree, not a parameter. A refresh has to hand it
    // on from the panel to the knobs, buttons and fields, so one of each is checked.
    t.presentation().setProperty("rackDark", true, nullptr);
    t.panel().refreshFromState(true);
    EXPECT_TRUE(t.panel().rackDark);
    EXPECT_TRUE(t.knob("mix").isDark);
    EXPECT_TRUE(t.button("preOn").isDark);
    EXPECT_EQ(t.field("mix").findColour(juce::Label::textColourId), juce::Colour(0xfff7f7fb));
}

TEST(Refresh, CaptionsFollowTheLanguageWithTheToneCaptionsAndTheShortEnglishCaptions)
{
    EditorUnderTest t;
    // The language is a juce::var, as the property stores it. Rows 0 and 2 expect the same
    // captions, since 1 alone selects Chinese.
    struct Row { juce::var language; const char* lowCut; const char* stabilizer; const char* gold; const char* on; };
    const Row rows[] = {
        { 0, "CUT", "STAB", "Warm Body", "ON" },
        { 2, "CUT", "STAB", "Warm Body", "ON" },
        { 1, "\xe4\xbd\x8e\xe5\x88\x87", "\xe7\xa8\xb3\xe5\xb9\x85", "\xe6\xb8\xa9\xe6\x9a\x96\xe9\x86\x87\xe5\x8e\x9a",
          "\xe5\xbc\x80" },
    };
    for (const auto& r : rows)
    {
        t.presentation().setProperty("uiLanguage", r.language, nullptr);
        t.panel().refreshFromState(true);
        EXPECT_EQ(t.panel().currentLanguage, static_cast<int>(r.language) == 1 ? "zh" : "en");
        // The captions are UTF-8 bytes and go through fromUTF8, because juce::String's plain
        // constructor takes a const char* as ASCII.
        EXPECT_EQ(t.button("preLowCut").captionText, juce::String::fromUTF8(r.lowCut));
        EXPECT_EQ(t.button("dynStabilizer").captionText, juce::String::fromUTF8(r.stabilizer));
        EXPECT_EQ(t.button("toneGold").captionText, juce::String::fromUTF8(r.gold));
        EXPECT_EQ(t.button("preOn").captionText, juce::String::fromUTF8(r.on));
    }
    // The last row left the panel in Chinese, so the checks below also show that the captions
    // change back.
    t.presentation().setProperty("uiLanguage", 0, nullptr);
    t.panel().refreshFromState(true);
    EXPECT_EQ(t.button("toneSilver").captionText, "Bright Air");
    EXPECT_EQ(t.button("tonePearl").captionText, "Soft Balance");
    EXPECT_EQ(t.button("toneBrass").captionText, "Upfront");
    EXPECT_EQ(t.button("language").captionText, juce::String::fromUTF8("\xe4\xb8\xad"));
}

TEST(Refresh, KnobsAndTheirFieldsAreEnabledByTheirModuleSwitches)
{
    EditorUnderTest t;
    // One switch can govern several knobs, and each knob is checked together with its value field.
    struct Row { const char* parameter; std::vector<const char*> knobs; };
    const Row rows[] = {
        { "pluginEnabled", { "calibrate" } }, { "toneEnabled", { "tone" } },
        { "polishEnabled", { "air", "body" } }, { "smartEnabled", { "stability", "deess" } },
    };
    for (const auto& r : rows)
    {
        t.model().setParameterValue(r.parameter, 0.0f, false);
        t.panel().refreshFromState(true);
        for (const char* knob : r.knobs)
        {
            EXPECT_FALSE(t.knob(knob).isEnabled()) << knob;
            EXPECT_FALSE(t.field(knob).isEnabled()) << knob;
        }
        // Switching the module on again keeps the rows independent: the next row's refresh then
        // sees its own switch off and this one on.
        t.model().setParameterValue(r.parameter, 1.0f, false);
    }
    // With the plugin switched off, "mix" and "output" stay usable although "calibrate" does not,
    // and the power button goes dark.
    t.model().setParameterValue("pluginEnabled", 0.0f, false);
    t.panel().refreshFromState(true);
    EXPECT_TRUE(t.knob("mix").isEnabled());
    EXPECT_TRUE(t.knob("output").isEnabled());
    EXPECT_FALSE(t.button("power").lit);
}

// The test sets the panel's stored times back instead of sleeping, so each tick sees the time it
// needs. A moving blockCounter stands for running audio, and the glow rises while it moves and
// falls once it has stood still for long enough.
TEST(Timer, WithAudioStoppedTheGlowDecaysToExactlyZero)
{
    EditorUnderTest t;
    auto& p = t.panel();
    auto& display = t.processor.getDisplayState();
    display.calibratedLevelDb = -12.0f;
    display.calibratedPeakDb = -6.0f;
    // Blocks arrive: the tick sees the counter move.
    for (int i = 0; i < 20; ++i)
    {
        display.blockCounter = display.blockCounter + 1;
        p.lastTickTime -= 0.033;
        p.timerCallback();
    }
    EXPECT_TRUE(p.displayActive);
    EXPECT_GT(p.tubeDrive, 0.5);

    // No more blocks: inactive once the 0.25 s window has passed, then the glow falls to 0.
    p.activityState.lastTime -= 0.3;
    p.lastTickTime -= 0.033;
    // Taken just before the tick, because the fall is relative: one tick leaves e^(-0.033 / 0.18),
    // about 83 %, of this value.
    const double before = p.tubeDrive;
    p.timerCallback();
    EXPECT_FALSE(p.displayActive);
    EXPECT_NEAR(p.tubeDrive, before * std::exp(-0.033 / 0.18), 0.01);
    // An exponential fall alone does not reach zero: 200 ticks are 6.6 s and would still leave
    // about 1e-16 of the start. The exact 0.0 below therefore needs the panel to cut off a small
    // remainder.
    for (int i = 0; i < 200 && p.tubeDrive > 0.0; ++i)
    {
        p.lastTickTime -= 0.033;
        p.timerCallback();
    }
    EXPECT_EQ(p.tubeDrive, 0.0);
}

// The levels are high and the counter moves, as with running audio, so the fall has to come from
// the switches. Each row gets an editor of its own, which keeps one row's switches out of the
// next.
TEST(Timer, TheGlowTargetIsZeroWhenThePreStagesCannotDriveTheTubes)
{
    struct Row { const char* what; std::vector<std::pair<const char*, float>> settings; };
    const Row rows[] = {
        { "colour and compression off", { { "preColourEnabled", 0 }, { "preCompressionEnabled", 0 } } },
        { "PRE off", { { "preEnabled", 0 } } },
        { "power off", { { "pluginEnabled", 0 } } },
    };
    for (const auto& r : rows)
    {
        EditorUnderTest t;
        auto& display = t.processor.getDisplayState();
        display.calibratedLevelDb = -6.0f;
        display.calibratedPeakDb = -3.0f;
        // Starting halfway gives the glow room to move either way, so a target above 0.5 would
        // show as a rise.
        t.panel().tubeDrive = 0.5;
        for (const auto& [id, v] : r.settings)
            t.model().setParameterValue(id, v, false);
        display.blockCounter = display.blockCounter + 1;
        // Set from the clock rather than shifted, so that the time spent building the editor does
        // not count. The 0.05 s stay below the tick's limit of 0.08 s and leave 0.5 x e^(-0.05 /
        // 0.18), about 0.38.
        t.panel().lastTickTime = panelClockSeconds() - 0.05;
        t.panel().timerCallback();
        EXPECT_LT(t.panel().tubeDrive, 0.5) << r.what << ": falls towards 0";
        EXPECT_NEAR(t.panel().tubeDrive, 0.5 * std::exp(-0.05 / 0.18), 0.01) << r.what;
    }
}

TEST(Timer, ALateTickAdvancesGlowAndMetersByAtMostEightyMilliseconds)
{
    EditorUnderTest t;
    auto& p = t.panel();
    auto& display = t.processor.getDisplayState();
    display.calibratedLevelDb = -3.0f;
    display.calibratedPeakDb = 0.0f;
    display.inputLevelDb = -3.0f;
    display.blockCounter = display.blockCounter + 1;
    p.timerCallback(); // the first change of the counter is seen
    // The counter has to move again, or the measured tick would find no new block.
    display.blockCounter = display.blockCounter + 1;
    p.tubeDrive = 0.0;
    // Read after the first tick, which may already have moved the meter.
    const double inputLevelBefore = p.levelMeters.levelDb[0];
    p.lastTickTime -= 1.0;
    p.timerCallback();
    // target = 0.78 + 0.22 (both terms at full scale); rise 0.095 s over 0.08 s at most.
    EXPECT_NEAR(p.tubeDrive, 1.0 * (1.0 - std::exp(-0.08 / 0.095)), 0.01);
    // The input meter's level rises towards -3 dB with 0.065 s, also over 0.08 s only.
    EXPECT_NEAR(p.levelMeters.levelDb[0], -3.0 + (inputLevelBefore + 3.0) * std::exp(-0.08 / 0.065), 1e-6);
}

TEST(Timer, AScaleSetFromOutsideResizesTheOpenEditorAtTheNextTick)
{
    EditorUnderTest t;
    t.presentation().setProperty("uiScale", 0.8203125, nullptr);
    // Setting the property does not resize the window by itself; the tick compares the two.
    EXPECT_EQ(t.editor->getWidth(), 1548);
    t.panel().timerCallback();
    EXPECT_EQ(t.editor->getWidth(), 1239);
    EXPECT_EQ(t.editor->getHeight(), 461);

    // A size that the host forced on the window is put right the same way.
    t.editor->setSize(800, 300);
    t.panel().timerCallback();
    EXPECT_EQ(t.editor->getWidth(), 1239);
    EXPECT_EQ(t.editor->getHeight(), 461);
}

TEST(Timer, ALateTickPassesTheWholeTimeSinceTheLastTickToTheDisplayCurves)
{
    // How far the analysis curve moves in one tick that comes `late` seconds after the last.
    const auto movedAfter = [](double late) {
        EditorUnderTest t;
        auto& p = t.panel();
        auto& display = t.processor.getDisplayState();
        for (auto& level : display.smartBandLevelsDb)
            level = -20.0f;
        display.blockCounter = display.blockCounter + 1;
        p.timerCallback();
        // The second change makes the measured tick one with new audio; the first tick has used up
        // the earlier change.
        display.blockCounter = display.blockCounter + 1;
        const float before = p.displayCurves->analysisLevel[256];
        p.lastTickTime = panelClockSeconds() - late;
        p.timerCallback();
        return std::abs(p.displayCurves->analysisLevel[256] - before);
    };
    const float afterASecond = movedAfter(1.0), afterTheClamp = movedAfter(0.08);
    // Without this check a curve that stands still in the short tick would pass the comparison
    // below as soon as the long tick moved it at all.
    EXPECT_GT(afterTheClamp, 0.0f);
    EXPECT_GT(afterASecond, 1.5f * afterTheClamp) << "the curves are not held to the 0.08 s of the glow and meters";
}
