/*
 * Drives a hosted plug-in's editor with pointer and key events sent through an X connection, logs
 * what the processor reports to its host, and plays audio through the plug-in meanwhile. Input
 * calls share one path: send the event, flush the connection, then pump the message loop so the
 * editor can react before the next event. Panel coordinates go through panelPoint() to become
 * screen pixels first. The audio runner works on its own thread and shares only atomics with its
 * owner once started.
 */
#include "EditorSession.h"

#include "XScreen.h"

#include <chrono>

namespace tavrin::testhost
{

// HostEventLog ---------------------------------------------------------------------------------

HostEventLog::HostEventLog(juce::AudioProcessor& p) : processor(p)
{
    // The processor is held by reference and the destructor unregisters from it, so it must
    // outlive this log.
    processor.addListener(this);
}

HostEventLog::~HostEventLog()
{
    processor.removeListener(this);
}

void HostEventLog::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    events.push_back({ Event::perform, index, value });
}

void HostEventLog::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        ++nonParameterChanges;
}

void HostEventLog::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    events.push_back({ Event::begin, index, 0.0f });
}

void HostEventLog::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    events.push_back({ Event::end, index, 0.0f });
}

void HostEventLog::clear()
{
    events.clear();
    nonParameterChanges = 0;
}

// A negative index matches every parameter: count(Event::begin) counts all gesture starts,
// count(Event::begin, 3) just those of parameter 3.
int HostEventLog::count(Event::Kind kind, int index) const
{
    int n = 0;
    for (const auto& e : events)
        if (e.kind == kind && (index < 0 || e.index == index))
            ++n;
    return n;
}

// EditorSession --------------------------------------------------------------------------------

namespace
{
// The host's window: borderless, at the screen's origin, always the size of the editor in it.
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    // The editor is borrowed, not owned. It must still exist when this window is destroyed,
    // because the destructor unregisters the listener from it.
    explicit HostWindow(juce::AudioProcessorEditor& e) : editor(e)
    {
        setOpaque(true);
        addAndMakeVisible(editor);
        editor.addComponentListener(this);
        // An editor may have no size until the plug-in has sized its view, so the window is kept
        // at least 1 x 1.
        setBounds(0, 0, juce::jmax(1, editor.getWidth()), juce::jmax(1, editor.getHeight()));
    }
    ~HostWindow() override { editor.removeComponentListener(this); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize(juce::jmax(1, editor.getWidth()), juce::jmax(1, editor.getHeight()));
    }

    juce::AudioProcessorEditor& editor;
};
} // namespace

void EditorSession::ignoreXErrors()
{
    xscreen::ignoreErrors();
}

EditorSession::EditorSession(HostedPlugin& p) : plugin(p)
{
    // Comes before the display is opened and before any window exists, so that errors from both
    // are covered.
    ignoreXErrors();
    display = xscreen::open();
    // The session takes ownership of the editor. Without one the constructor stops here, isOpen()
    // is false, and the destructor still closes the display.
    editor.reset(plugin.getInstance().createEditorIfNeeded());
    if (editor == nullptr)
        return;
    window = std::make_unique<HostWindow>(*editor);
    window->setTopLeftPosition(0, 0);
    window->addToDesktop(0);
    window->setVisible(true);
    // The plug-in attaches its view and sizes it through its own message handling.
    for (int i = 0; i < 50 && editor->getWidth() <= 10; ++i)
        pump(10);
    // The loop above ends once the width passes 10 pixels or after 50 rounds of 10 ms. This longer
    // wait follows in either case, leaving time for layout and painting.
    pump(150);
}

EditorSession::~EditorSession()
{
    if (display != nullptr)
    {
        // Let go of anything still held, so the next session starts clean.
        xscreen::button(display, 1, false);
        flush();
    }
    // The window goes first: its destructor still calls into the editor to remove its listener.
    window.reset();
    editor.reset();
    pump(20);
    xscreen::close(display);
}

juce::Rectangle<int> EditorSession::viewBounds() const
{
    if (editor == nullptr)
        return {};
    return editor->getScreenBounds();
}

// Each axis is scaled on its own, then offset by the view's corner. With a 4190 x 1558 view at (0,
// 0), panel point (100, 50) becomes pixel (200, 100). Without an editor the view is empty and the
// result is (0, 0).
juce::Point<int> EditorSession::panelPoint(float x, float y) const
{
    const auto view = viewBounds();
    return { view.getX() + juce::roundToInt(x * static_cast<float>(view.getWidth()) / 2095.0f),
             view.getY() + juce::roundToInt(y * static_cast<float>(view.getHeight()) / 779.0f) };
}

void EditorSession::flush() const
{
    if (display != nullptr)
        xscreen::flush(display);
}

// The pump after each move lets the editor handle this position before another one arrives, which
// drag() relies on for its intermediate steps.
void EditorSession::moveTo(juce::Point<int> p)
{
    if (display == nullptr)
        return;
    xscreen::movePointer(display, p.x, p.y);
    flush();
    pump(15);
}

void EditorSession::buttonEvent(int button, bool down)
{
    if (display == nullptr)
        return;
    xscreen::button(display, button, down);
    flush();
    pump(15);
}

void EditorSession::press(int button)
{
    buttonEvent(button, true);
}

void EditorSession::release(int button)
{
    buttonEvent(button, false);
}

void EditorSession::click(juce::Point<int> p, int button)
{
    moveTo(p);
    press(button);
    release(button);
    pump(40);
}

// Does not call click() twice, since that would add its 40 ms pause between the presses. Here the
// second press follows the first after two pumps of 15 ms.
void EditorSession::doubleClick(juce::Point<int> p)
{
    moveTo(p);
    press();
    release();
    press();
    release();
    pump(40);
}

// Multiplying before dividing keeps short distances from rounding away and makes the last step
// land exactly on the target. Over 10 pixels in 12 steps, step 6 is at 5 and step 12 at 10,
// whereas 10 / 12 first would give 0 throughout.
void EditorSession::drag(juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveTo(from);
    press();
    for (int i = 1; i <= steps; ++i)
        moveTo(from + (to - from) * i / steps);
    release();
    pump(40);
}

void EditorSession::key(const char* keyName, bool shift)
{
    if (display == nullptr)
        return;
    // Shift goes down before the key and up after it, so both key events carry the modifier.
    if (shift)
        xscreen::key(display, "Shift_L", true);
    xscreen::key(display, keyName, true);
    xscreen::key(display, keyName, false);
    if (shift)
        xscreen::key(display, "Shift_L", false);
    flush();
    pump(15);
}

// Letters and digits serve as their own X key names, while punctuation needs a spelled-out name.
// Capitals and '+' are sent with Shift held, as on a US keyboard.
void EditorSession::type(const juce::String& text)
{
    for (const auto c : text)
    {
        if (c == '.')
            key("period");
        else if (c == '-')
            key("minus");
        else if (c == '+')
            key("plus", true);
        else if (c == ' ')
            key("space");
        else
        {
            const char name[2] = { static_cast<char>(c), 0 };
            key(name, juce::CharacterFunctions::isUpperCase(c));
        }
    }
    pump(30);
}

void EditorSession::pump(int milliseconds)
{
    HostSession::pumpMessages(milliseconds);
}

juce::Image EditorSession::capture() const
{
    const auto view = viewBounds();
    if (display == nullptr || view.isEmpty())
        return {};
    const auto pixels = xscreen::capture(display, view.getX(), view.getY(), view.getWidth(), view.getHeight());
    if (pixels.empty())
        return {};
    // The image is not cleared, because the loops below write every pixel.
    juce::Image image(juce::Image::RGB, view.getWidth(), view.getHeight(), false, juce::SoftwareImageType());
    // Pixels come row by row without padding: in a view 300 wide, x = 5, y = 2 is element 605.
    for (int y = 0; y < view.getHeight(); ++y)
        for (int x = 0; x < view.getWidth(); ++x)
            image.setPixelAt(x, y, juce::Colour(pixels[static_cast<size_t>(y * view.getWidth() + x)]));
    return image;
}

bool EditorSession::capturePng(const juce::File& file) const
{
    const auto image = capture();
    if (! image.isValid())
        return false;
    // juce::FileOutputStream appends to an existing file, so an old picture has to be removed
    // first. A failed capture returns earlier and leaves the old file alone.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

juce::Rectangle<int> EditorSession::pluginWindowBounds() const
{
    if (display == nullptr)
        return {};
    const auto view = viewBounds();
    const auto box = xscreen::deepestWindowAt(display, view.getX() + 2, view.getY() + 2);
    return { box.x, box.y, box.w, box.h };
}

// AudioRunner ----------------------------------------------------------------------------------

AudioRunner::AudioRunner(HostedPlugin& p, juce::AudioBuffer<float> source) : plugin(p)
{
    const auto& setup = plugin.getSetup();
    const int channels = setup.channels;
    if (source.getNumSamples() == 0)
    {
        // A second of quiet noise: enough level for meters, spectrum and curves to move.
        juce::Random random(7);
        // One channel of sampleRate samples lasts a second at any rate. The fixed seed gives the
        // same noise on every run, within -0.1 to 0.1.
        source.setSize(1, static_cast<int>(setup.sampleRate));
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample(0, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    }
    clip.setSize(channels, source.getNumSamples());
    // Channels the source lacks repeat its last one, so mono feeds both sides of a stereo plug-in.
    // Surplus source channels are dropped.
    for (int c = 0; c < channels; ++c)
        clip.copyFrom(c, 0, source, juce::jmin(c, source.getNumChannels() - 1), 0, source.getNumSamples());

    // Started last, when the clip is complete; from here on the thread reads it without a lock, so
    // nothing else may change it.
    thread = std::thread([this] {
        const auto& s = plugin.getSetup();
        const int blockSize = juce::jmin(512, s.maximumBlockSize);
        juce::AudioBuffer<float> block(clip.getNumChannels(), blockSize);
        int position = 0;
        auto next = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::duration<double>(blockSize / s.sampleRate);
        while (running.load())
        {
            // The modulo wraps inside a block too. With a 1000-sample clip and blocks of 512, the
            // second block reads 512 to 999, then 0 to 23, and the next starts at 24.
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample(c, i, clip.getSample(c, (position + i) % clip.getNumSamples()));
            position = (position + blockSize) % clip.getNumSamples();
            plugin.processBlock(block);
            ++blocks;
            // Deadlines build on the previous deadline, not on the current time, so processing
            // time does not add up as drift. After a late block the following ones run without
            // sleeping until playback has caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    });
}

AudioRunner::~AudioRunner()
{
    stop();
}

// May be called again, as the destructor does, because a joined thread is no longer joinable. It
// returns after the current block and its sleep have finished.
void AudioRunner::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

} // namespace tavrin::testhost
