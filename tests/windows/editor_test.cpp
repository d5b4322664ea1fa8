// The editor of each Windows module, hosted under Wine as a Windows DAW hosts it: the module is
// loaded and prepared, its editor is put into a host window on the desktop, runs for a while
// with audio playing, and is closed; twice, since hosts open and close editors again and again.
// Run under Wine with an X display (Xvfb).
#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <windows.h>

#include <atomic>
#include <set>
#include <thread>

using namespace tavrin::testhost;

namespace
{

// What the screen shows inside a window, read back through GDI as a user would see it.
juce::Image screenPixels(juce::Component& window)
{
    const auto area = window.getScreenBounds();
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.getWidth(), area.getHeight());
    auto* old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const COLORREF c = GetPixel(memory, x, y);
            image.setPixelAt(x, y, juce::Colour(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

int distinctColours(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return static_cast<int>(colours.size());
}

struct EditorCase
{
    const char* name;
    const char* bundle;
};

void PrintTo(const EditorCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowsEditor : public ::testing::TestWithParam<EditorCase>
{
};

// A host window that owns nothing: the test deletes the editor itself, as a host does.
struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow("Host", juce::Colours::darkgrey, juce::DocumentWindow::closeButton) {}
    void closeButtonPressed() override {}
};

} // namespace

TEST_P(WindowsEditor, OpensRunsAndClosesWithoutACrash)
{
    juce::String error;
    auto plugin = HostedPlugin::load(juce::File(GetParam().bundle), error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->prepare({}));

    // Audio on a thread of its own, as a DAW's audio thread, so that the editor's displays move.
    std::atomic<bool> playing { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 512);
        juce::Random random(7);
        while (playing.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample(c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
            plugin->processBlock(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->getInstance().createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        {
            HostWindow window;
            window.setContentNonOwned(editor.get(), true);
            window.setVisible(true);
            HostSession::pumpMessages(1500);
            EXPECT_TRUE(window.isShowing());
            EXPECT_GT(editor->getWidth(), 100);
            EXPECT_GT(editor->getHeight(), 100);

            // The editor drew something: the window holds more than a few flat colours. The
            // picture is kept beside the test program for a look.
            const auto shown = screenPixels(window);
            EXPECT_GT(distinctColours(shown), 20);
            juce::File picture = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                     .getSiblingFile(juce::String("editor-") + GetParam().name + ".png");
            picture.deleteFile();
            if (juce::FileOutputStream out(picture); out.openedOk())
                juce::PNGImageFormat().writeImageToStream(shown, out);
            window.clearContentComponent();
        }
        editor.reset();
        HostSession::pumpMessages(200);
    }

    playing.store(false);
    audio.join();
    plugin->release();
}

INSTANTIATE_TEST_SUITE_P(BothModules, WindowsEditor,
                         ::testing::Values(EditorCase { "Tavrin", TAVRIN_MODULE_BUNDLE },
                                           EditorCase { "TavrinCpu0", TAVRIN_CPU0_MODULE_BUNDLE }),
                         [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv)
{
    HostSession session;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
