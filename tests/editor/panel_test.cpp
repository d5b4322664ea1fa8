// The editor window and the panel built from its layout documents.
#include "editor_fixture.h"

#include "ControlMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrin::editortest;

TEST(EditorWindow, TheDefaultScaleGivesA1548By576WindowWithThePanelScaledIntoIt)
{
    EditorUnderTest t;
    t.presentation().setProperty("uiScale", 1.025390625, nullptr);
    t.editor->handleMenuResult(0);
    EXPECT_EQ(t.editor->getWidth(), 1548);
    EXPECT_EQ(t.editor->getHeight(), 576);
    EXPECT_FALSE(t.editor->isResizable());

    auto& panel = t.panel();
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 2095, 779));
    EXPECT_EQ(panel.getComponentID(), "physical-panel");
    // A point of the panel lands in the window through the transform.
    const auto inWindow = t.editor->getLocalPoint(&panel, juce::Point<float>(2095.0f, 779.0f));
    EXPECT_NEAR(inWindow.x, 1548.0f, 0.01f);
    EXPECT_NEAR(inWindow.y, 576.0f, 0.01f);

    auto& overlay = t.editor->getOverlay();
    EXPECT_EQ(overlay.getComponentID(), "settings-overlay");
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlay.getWidth(), 1510);
    EXPECT_EQ(overlay.getHeight(), static_cast<int>(std::lround(576.0f / (1548.0f / 1510.0f))));
}

TEST(EditorWindow, ANonFiniteStoredScaleCountsAsTheDefault)
{
    for (const double stored : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity() })
    {
        EditorUnderTest t;
        t.presentation().setProperty("uiScale", stored, nullptr);
        t.editor->handleMenuResult(0);
        EXPECT_EQ(t.editor->getWidth(), 1548) << stored;
        EXPECT_EQ(t.editor->getHeight(), 576) << stored;
        EXPECT_DOUBLE_EQ(t.panel().appliedScale, 1.025390625);
        // The size watch sees nothing to correct, so it does not resize again and again.
        const auto before = t.editor->getBounds();
        t.panel().timerCallback();
        t.panel().timerCallback();
        EXPECT_EQ(t.editor->getBounds(), before);
    }
}

TEST(EditorWindow, AZeroSizedWindowLeavesThePanelAndTheOverlayUsable)
{
    EditorUnderTest t;
    t.editor->setSize(0, 300);
    EXPECT_FALSE(t.panel().getTransform().isSingularity());
    EXPECT_FALSE(t.editor->getOverlay().getTransform().isSingularity());
    EXPECT_GT(t.editor->getOverlay().getHeight(), 0);
    t.editor->setSize(0, 0);
    EXPECT_FALSE(t.panel().getTransform().isSingularity());
    // The next tick puts the window back to its size.
    t.panel().timerCallback();
    EXPECT_EQ(t.editor->getWidth(), panel::windowWidthFor(t.panel().appliedScale));
}

TEST(PanelConstruction, EveryKnobButtonAndReadoutIsBuiltAndPlacedOnItsPlate)
{
    EditorUnderTest t;
    auto& panel = t.panel();
    EXPECT_EQ(panel.rotaries.size(), 8u);
    EXPECT_EQ(panel.valueLabels.size(), 8u);
    EXPECT_EQ(panel.faceButtons.size(), 24u);
    EXPECT_EQ(panel.knobAttachments.size(), 8u);
    EXPECT_EQ(panel.controlBounds.size(), 46u);
    EXPECT_EQ(panel.plateCaptions.size(), 3u);
    for (const auto& caption : panel.plateCaptions)
    {
        EXPECT_EQ(caption->getParentComponent(), nullptr);
        EXPECT_FALSE(caption->isVisible());
    }

    // calibrate (387, 248, 196, 203) centres at (485, 349), inside the dynamics plate at 342, 133.
    auto& calibrate = t.knob("calibrate");
    EXPECT_EQ(calibrate.getParentComponent(), &panel.plates[1]);
    EXPECT_EQ(calibrate.getPosition(), juce::Point<int>(45, 115));
    // mix centres right of the last plate (1221 + 429 = 1650) and stays on the panel.
    EXPECT_EQ(t.knob("mix").getParentComponent(), &panel);
    EXPECT_EQ(t.knob("mix").getBounds(), juce::Rectangle<int>(1674, 259, 144, 152));
    EXPECT_EQ(t.button("abA").getParentComponent(), &panel);
    EXPECT_EQ(t.field("calibrate").getParentComponent(), &panel.plates[1]);
    EXPECT_EQ(t.field("calibrate").linkedRotary, &calibrate);
    EXPECT_EQ(t.field("calibrate").getComponentID(), "value-calibrate");
    EXPECT_EQ(t.button("toneGold").getParentComponent(), &panel.plates[2]);

    // The plate handles and outputMatch keep their bounds but get no widget.
    for (const char* id : { "handle-pre", "handle-dynamics", "handle-character", "handle-polish",
                            "handle-intelligence", "outputMatch" })
    {
        EXPECT_EQ(panel.controlBounds.count(id), 1u) << id;
        EXPECT_EQ(panel.faceButtons.count(id), 0u) << id;
        EXPECT_EQ(panel.rotaries.count(id), 0u) << id;
    }
    EXPECT_EQ(panel.plates[4].getComponentID(), "handle-intelligence");

    // The knob ranges come from the parameter table and the manifest's defaults.
    EXPECT_DOUBLE_EQ(t.knob("output").getMinimum(), -18.0);
    EXPECT_DOUBLE_EQ(t.knob("output").getInterval(), 0.0);
    EXPECT_TRUE(t.knob("stability").isDbScale8);
    EXPECT_FALSE(t.knob("stability").isPercent);
    EXPECT_TRUE(t.knob("tone").isPercent);
    EXPECT_DOUBLE_EQ(t.knob("mix").defaultAngle, 134.34599124790347);

    // A face rectangle is the manifest's rect in the button's own coordinates.
    EXPECT_NEAR(t.button("preLowCut").faceRect.getX(), 2.89f, 1e-4f);
    EXPECT_NEAR(t.button("preLowCut").faceRect.getWidth(), 77.15f, 1e-4f);
    EXPECT_TRUE(t.button("abCopy").isToolbar);
    EXPECT_TRUE(t.button("tonePearl").isToneButton);
    EXPECT_FALSE(t.button("toneWarm").isToneButton);
}

TEST(PanelConstruction, AnItemWithThreeBoundsCreatesNothingAndLeavesNoBounds)
{
    LayoutDocuments documents;
    documents.removeControl("air");
    documents.addControl("rotary", "air", numberArray({ 1004, 249, 154 }));
    EditorUnderTest t(documents);
    EXPECT_EQ(t.panel().rotaries.count("air"), 0u);
    EXPECT_EQ(t.panel().controlBounds.count("air"), 0u);
    EXPECT_EQ(t.panel().knobAttachments.size(), 7u);
}

TEST(PanelConstruction, DocumentsThatDoNotAgreeStillGiveAWorkingEditor)
{
    LayoutDocuments documents;
    documents.addManifestEntry("buttons", "ghostButton");  // a manifest button without a widget or bounds
    documents.addManifestEntry("knobs", "ghostKnob");      // a manifest knob without a widget
    documents.removeControl("tone");                       // "value-tone" and the manifest's "tone" lose their knob
    documents.removeControl("value-air");                  // ... and "air" its readout bounds:
    documents.addControl("value", "x-value-air", numberArray({ 1032, 410, 97, 27 }));
    documents.removeControl("toneBrass");                  // a manifest button without its control
    documents.addControl("value", "value-", numberArray({ 0, 0, 10, 10 }));   // no knob id at all
    documents.addControl("button", "preOn", numberArray({ 5, 5, 5, 5 }));    // a second widget of one id

    EditorUnderTest t(documents);
    auto& panel = t.panel();
    EXPECT_EQ(panel.rotaries.count("tone"), 0u);
    ASSERT_EQ(panel.valueLabels.count("tone"), 1u);
    EXPECT_EQ(panel.valueLabels.at("tone")->linkedRotary, nullptr);
    EXPECT_EQ(panel.faceButtons.count("ghostButton"), 0u);
    EXPECT_EQ(panel.faceButtons.count("toneBrass"), 0u);
    // The second "preOn" replaced the bounds but made no widget; the first stays where it was placed.
    EXPECT_EQ(panel.faceButtons.size(), 23u);
    EXPECT_EQ(panel.controlBounds.at("preOn"), juce::Rectangle<int>(5, 5, 5, 5));

    // The panel works: refresh, ticks, commands, a typed value into the readout without a knob.
    panel.refreshFromState(false);
    panel.timerCallback();
    panel.handleButton("toneGold");
    EXPECT_EQ(t.value("toneMode"), 2.0f);
    EXPECT_EQ(panel.valueLabels.at("tone")->getText(), "0%");
    panel.valueLabels.at("tone")->setText("40", juce::sendNotificationSync);
    EXPECT_EQ(t.value("masterTone"), 0.0f);

    // Documents that are missing altogether give an empty panel that still opens and ticks.
    TavrinProcessor processor(tavrinIdentity);
    TavrinEditor bare(processor, EmbeddedResource { "not a zip", 9 });
    EXPECT_TRUE(bare.getPanel().rotaries.empty());
    bare.getPanel().timerCallback();
    bare.getPanel().handleButton("menu");
    EXPECT_EQ(bare.getWidth(), 1548);
}

TEST(PanelConstruction, TheThreeTablesTieControlsToParameters)
{
    EXPECT_EQ(controlMaps::knobParameterIds.size(), 8u);
    EXPECT_EQ(controlMaps::switchParameterIds.size(), 13u);
    EXPECT_EQ(controlMaps::toneModeIndices.size(), 4u);
    TavrinProcessor processor(tavrinIdentity);
    for (const auto& [knob, parameter] : controlMaps::knobParameterIds)
        EXPECT_NE(processor.getModel().findParameter(parameter), nullptr) << knob;
    for (const auto& [button, parameter] : controlMaps::switchParameterIds)
        EXPECT_NE(processor.getModel().findParameter(parameter), nullptr) << button;
    // Iteration follows the key order.
    EXPECT_EQ(controlMaps::knobParameterIds.begin()->first, "air");
}

TEST(PanelConstruction, TheProcessorOpensTheEditorAndTheHostMayCloseItAgainAndAgain)
{
    TavrinProcessor processor(tavrinIdentity);
    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(dynamic_cast<TavrinEditor*>(editor.get()), nullptr);
    }
}
