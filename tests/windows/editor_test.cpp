// The editor of each Windows module, hosted under Wine as a Windows DAW hosts it: the module is
// loaded and prepared, its editor is put into a host window on the desktop, runs for a while
// with audio playing, and is closed; twice, since hosts open and close editors again and again.
// Its displays (level meters, screens, tubes) must follow the audio on the screen. Run under Wine
// with an X display (Xvfb).
#include <gtest/gtest.h>

#include "HostedPlugin.h"
#include "vertical_blank.h"

#include <windows.h>

#include <atomic>
#include <iostream>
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

// The framework's windows repaint on the monitor's vertical blank; main() makes sure of one.
tavrin::wine::VerticalBlank verticalBlank = tavrin::wine::VerticalBlank::missing;

constexpr float panelWidth = 2095.0f; // the panel's design size, in its own units

// A display of the panel (panel units) that lights up while audio plays: the lower parts of the
// three level meters (-60 to -30 dB, below the -16 dB the test's noise reads), the middle of the
// tubes where they glow, and the insides of the two screens, which show only the photograph
// while no audio comes.
struct PanelDisplay
{
    const char* name;
    juce::Rectangle<float> area;
};

const PanelDisplay panelDisplays[] = {
    { "IN meter", { 1874.0f, 430.0f, 24.0f, 200.0f } },
    { "CAL meter", { 1912.0f, 430.0f, 24.0f, 200.0f } },
    { "OUT meter", { 1950.0f, 430.0f, 24.0f, 200.0f } },
    { "tubes", { 140.0f, 330.0f, 145.0f, 130.0f } },
    { "dynamics screen", { 369.0f, 516.0f, 237.0f, 90.0f } },
    { "smart screen", { 1250.0f, 482.0f, 371.0f, 167.0f } },
};

// Share of a display's pixels whose colour differs clearly between two pictures of the window
// (editorArea: where the editor lies in them; it shows the whole panel, scaled).
float changedShare(const juce::Image& before, const juce::Image& after, juce::Rectangle<int> editorArea,
                   juce::Rectangle<float> panelArea)
{
    const float scale = static_cast<float>(editorArea.getWidth()) / panelWidth;
    const auto area = (panelArea * scale + editorArea.getPosition().toFloat()).toNearestInt()
                          .getIntersection(before.getBounds());
    if (area.isEmpty())
        return 0.0f;
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = before.getPixelAt(x, y);
            const auto b = after.getPixelAt(x, y);
            const int difference = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                              std::abs(a.getBlue() - b.getBlue()) });
            changed += difference > 32 ? 1 : 0;
        }
    return static_cast<float>(changed) / static_cast<float>(area.getWidth() * area.getHeight());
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

// Audio on a thread of its own, as a DAW's audio thread: noise at 0.3 (about -16 dB), a block of
// 512 samples every ~10 ms while the transport plays, no blocks while it is stopped.
class Playback
{
public:
    explicit Playback(HostedPlugin& plugin) : thread([this, &plugin] { run(plugin); }) {}
    ~Playback() { stop(); }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> playing { false };

private:
    void run(HostedPlugin& plugin)
    {
        juce::AudioBuffer<float> block(2, 512);
        juce::Random random(7);
        while (running.load())
        {
            if (playing.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        block.setSample(c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
                plugin.processBlock(block);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<bool> running { true };
    std::thread thread;
};

// A host window that owns nothing: the test deletes the editor itself, as a host does.
struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow("Host", juce::Colours::darkgrey, juce::DocumentWindow::closeButton) {}
    void closeButtonPressed() override {}
};

} // namespace

TEST_P(WindowsEditor, ShowsThePlayingAudioOnItsDisplaysAndClosesWithoutACrash)
{
    ASSERT_NE(verticalBlank, tavrin::wine::VerticalBlank::missing) << "no display output: windows cannot repaint";
    juce::String error;
    auto plugin = HostedPlugin::load(juce::File(GetParam().bundle), error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->prepare({}));

    Playback audio(*plugin);

    const auto pictureFile = [](const juce::String& suffix) {
        return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
            .getSiblingFile(juce::String("editor-") + GetParam().name + suffix + ".png");
    };
    const auto keep = [](const juce::Image& picture, const juce::File& file) {
        file.deleteFile();
        if (juce::FileOutputStream out(file); out.openedOk())
            juce::PNGImageFormat().writeImageToStream(picture, out);
    };

    // The first time the editor opens on a stopped transport and the audio starts while it is
    // shown; the second time it opens while the audio plays. Both times it closes during playback.
    juce::Image stopped;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "opened before playback" : "opened during playback");
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->getInstance().createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        {
            HostWindow window;
            window.setContentNonOwned(editor.get(), true);
            window.setVisible(true);
            if (round == 0)
            {
                HostSession::pumpMessages(500);
                stopped = screenPixels(window);
                keep(stopped, pictureFile("-stopped"));
                audio.playing.store(true);
            }
            HostSession::pumpMessages(1500);
            EXPECT_TRUE(window.isShowing());
            EXPECT_GT(editor->getWidth(), 100);
            EXPECT_GT(editor->getHeight(), 100);

            // The editor drew something: the window holds more than a few flat colours. The
            // picture is kept beside the test program for a look.
            const auto shown = screenPixels(window);
            EXPECT_GT(distinctColours(shown), 20);
            keep(shown, pictureFile(""));

            // Every display shows the audio: much of it has changed from the stopped transport.
            ASSERT_EQ(shown.getBounds(), stopped.getBounds());
            const auto editorArea = editor->getScreenBounds() - window.getScreenPosition();
            for (const auto& display : panelDisplays)
            {
                const float share = changedShare(stopped, shown, editorArea, display.area);
                std::cout << "  " << display.name << ": " << juce::roundToInt(share * 100.0f) << " % changed\n";
                EXPECT_GT(share, 0.2f) << display.name << " does not follow the audio";
            }
            window.clearContentComponent();
        }
        editor.reset();
        HostSession::pumpMessages(200);
    }

    audio.stop();
    plugin->release();
}

INSTANTIATE_TEST_SUITE_P(BothModules, WindowsEditor,
                         ::testing::Values(EditorCase { "Tavrin", TAVRIN_MODULE_BUNDLE },
                                           EditorCase { "TavrinCpu0", TAVRIN_CPU0_MODULE_BUNDLE }),
                         [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv)
{
    HostSession session;
    verticalBlank = tavrin::wine::provideVerticalBlank();
    if (verticalBlank == tavrin::wine::VerticalBlank::provided)
        std::cout << "Wine's display outputs have no vertical blank; the test gives them Windows' 60 Hz one\n";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
