// What hosts do to an editor: open and close it again and again, with audio running or in
// between, close it in the middle of an edit, and ask it for another size.
#include "editor_host.h"

#include "host_audio.h"

using namespace tavrin::test;
using namespace tavrin::testhost;

// Opens and closes the editor under the conditions a host creates, and checks that its size, the
// audio and the parameters hold up. Unlike EditorHost, the fixture only prepares the plug-in, so
// the tests decide when an editor exists. An EditorSession keeps the editor open for its scope,
// which is why inner braces mark the point of closing.
class EditorLifecycle : public EachModule
{
protected:
    void SetUp() override
    {
        EachModule::SetUp();
        ASSERT_TRUE(plugin->prepare({}));
    }

    // Processes blocks of noise on the test thread; returns the largest output sample.
    float playBlocks(int count)
    {
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            // The seed depends only on the block index, so repeated calls play the same noise
            // while the blocks within a call differ.
            auto block = noiseBuffer(2, 512, static_cast<unsigned>(i + 1), 0.2f);
            plugin->processBlock(block);
            peak = juce::jmax(peak, block.getMagnitude(0, 512));
        }
        return peak;
    }
};

TEST_P(EditorLifecycle, OpensAndClosesAgainAndAgainWithAudioBetween)
{
    for (int i = 0; i < 4; ++i)
    {
        {
            EditorSession session(*plugin);
            ASSERT_TRUE(session.isOpen());
            EXPECT_EQ(session.viewBounds().getWidth(), 1548);
            EXPECT_EQ(session.viewBounds().getHeight(), 576);
        }
        const float peak = playBlocks(20);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);
    }
}

TEST_P(EditorLifecycle, SurvivesFiftyOpenAndCloseCyclesInARow)
{
    EditorSession::ignoreXErrors();
    for (int i = 0; i < 50; ++i)
    {
        // The caller owns the returned editor. It has to be deleted before the next pass, because
        // JUCE hands back the existing editor while one is still active. The window is declared
        // later, so it is destroyed first and lets go of its child without deleting it.
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->getInstance().createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << i;
        juce::Component window;
        window.addAndMakeVisible(*editor);
        window.setBounds(0, 0, 200, 100);
        window.addToDesktop(0);
        window.setVisible(true);
        // Passes 0, 10, 20, 30 and 40 give the editor 30 to run and the others only 2, so it is
        // closed both soon after opening and a little later.
        EditorSession::pump(i % 10 == 0 ? 30 : 2);
        window.removeFromDesktop();
    }
    EXPECT_GT(playBlocks(4), 0.0f);
}

TEST_P(EditorLifecycle, OpensAndClosesWhileAudioRunsOnItsOwnThread)
{
    AudioRunner audio(*plugin, {});
    for (int i = 0; i < 3; ++i)
    {
        EditorSession session(*plugin);
        ASSERT_TRUE(session.isOpen());
        // The count is taken after the editor has opened, so the increase shows audio progressing
        // while the message loop serves the editor.
        const auto blocks = audio.blocksProcessed();
        EditorSession::pump(250);
        EXPECT_GT(audio.blocksProcessed(), blocks) << "the audio thread kept running";
    }
    audio.stop();
}

TEST_P(EditorLifecycle, ClosesInTheMiddleOfATypedValue)
{
    const float before = plugin->findParameter("output")->getValue();
    {
        EditorSession session(*plugin);
        ASSERT_TRUE(session.isOpen());
        const auto field = controlCentre("value-output");
        session.click(session.panelPoint(field.x, field.y));
        EditorSession::pump(80);
        // No Return follows, so the text is still uncommitted when the scope ends and the editor
        // closes. The parameter must keep its old value.
        session.type("7");
    }
    EditorSession::pump(50);
    EXPECT_FLOAT_EQ(plugin->findParameter("output")->getValue(), before);
    EXPECT_GT(playBlocks(4), 0.0f);
    EditorSession again(*plugin);
    EXPECT_TRUE(again.isOpen());
}

TEST_P(EditorLifecycle, KeepsItsSizeWhenTheHostAsksForAnother)
{
    EditorSession session(*plugin);
    ASSERT_TRUE(session.isOpen());
    const auto pluginWindow = session.pluginWindowBounds();
    EXPECT_EQ(pluginWindow.getWidth(), 1548);
    EXPECT_EQ(pluginWindow.getHeight(), 576);
    // Resizes the editor component directly, then pumps so that the size can settle back before it
    // is measured.
    session.getEditor()->setSize(900, 700);
    EditorSession::pump(200);
    EXPECT_EQ(session.pluginWindowBounds().getWidth(), 1548);
    EXPECT_EQ(session.pluginWindowBounds().getHeight(), 576);
}

TEST_P(EditorLifecycle, OpensAtTheSizeOfTheSavedScale)
{
    // The scale is stored before the session is created, since the opening size is what is tested.
    // The expected 1239 x 461 is about four fifths of the default 1548 x 576.
    ASSERT_TRUE(plugin->setPresentationProperty("uiScale", "0.8203125"));
    {
        EditorSession session(*plugin);
        ASSERT_TRUE(session.isOpen());
        EXPECT_EQ(session.viewBounds().getWidth(), 1239);
        EXPECT_EQ(session.viewBounds().getHeight(), 461);
    }
    ASSERT_TRUE(plugin->setPresentationProperty("uiScale", "nan"));
    EditorSession session(*plugin);
    EXPECT_EQ(session.viewBounds().getWidth(), 1548) << "a damaged scale counts as the default";
}

TAVRIN_FOR_BOTH_MODULES(EditorLifecycle);
