#pragma once

// The hosted plug-in's editor in a window of the host, as a DAW shows it, with real input to it
// and pictures of it. The plug-in draws into its own X window embedded in the host's, and host
// and plug-in have separate copies of the framework, so input goes through the X server (the
// XTest extension) and pictures are read back from the screen.
//
// Threads: the host's message thread, except AudioRunner's own audio thread.

#include "HostedPlugin.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tavrin::testhost
{

// What the plug-in tells the host while its editor is open: gestures and values of its
// parameters (host-side indices) and non-parameter state changes.
struct HostEventLog : juce::AudioProcessorListener
{
    struct Event
    {
        enum Kind { begin, perform, end } kind;
        int index;
        float value;
    };

    explicit HostEventLog(juce::AudioProcessor& processor);
    ~HostEventLog() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    void clear();
    int count(Event::Kind kind, int index = -1) const;

    juce::AudioProcessor& processor;
    std::vector<Event> events;
    int nonParameterChanges = 0;
};

class EditorSession
{
public:
    // Opens the plug-in's editor in a borderless top-level window at the screen's top-left
    // corner and waits until it is shown. isOpen() tells whether that worked.
    explicit EditorSession(HostedPlugin& plugin);
    // Closes the window and deletes the editor, as a host closing the plug-in window does.
    ~EditorSession();

    bool isOpen() const noexcept { return editor != nullptr && display != nullptr; }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    // The plug-in's view on the screen, in pixels.
    juce::Rectangle<int> viewBounds() const;
    // A point of the plug-in's 2095 x 779 panel in screen pixels (through the window's scale).
    juce::Point<int> panelPoint(float x, float y) const;

    // Real pointer input, at screen pixels.
    void moveTo(juce::Point<int> p);
    void press(int button = 1);
    void release(int button = 1);
    void click(juce::Point<int> p, int button = 1);
    void doubleClick(juce::Point<int> p);
    // Press at from, move to to in steps, release there.
    void drag(juce::Point<int> from, juce::Point<int> to, int steps = 12);
    // Real key input: an X key name ("Return", "Escape", "Up", "BackSpace", "a", "period"...).
    void key(const char* keyName, bool shift = false);
    // Types plain text: digits, letters, space, '.', '-', '+'.
    void type(const juce::String& text);

    // Makes X errors of a display without a window manager harmless for the whole process (the
    // framework's own windows, too, meet them); a session does it when it opens.
    static void ignoreXErrors();

    // Lets the host's (and so the plug-in's) message loop run.
    static void pump(int milliseconds);

    // The screen area of the view as it is now; null when it cannot be read.
    juce::Image capture() const;
    bool capturePng(const juce::File& file) const;

    // Size of the plug-in's own X window (the embedded child), or empty when there is none.
    juce::Rectangle<int> pluginWindowBounds() const;

private:
    void flush() const;
    void buttonEvent(int button, bool down);

    HostedPlugin& plugin;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    void* display = nullptr; // our own connection for input and pictures
};

// Plays audio through the plug-in on an audio thread of its own, in real time, block after
// block, looping a clip (or a quiet noise when there is none), as a DAW's playback does.
class AudioRunner
{
public:
    // The plug-in must be prepared; the clip's channel count is fitted to the prepared one.
    AudioRunner(HostedPlugin& plugin, juce::AudioBuffer<float> clip);
    ~AudioRunner();

    void stop();
    juce::int64 blocksProcessed() const noexcept { return blocks.load(); }

private:
    HostedPlugin& plugin;
    juce::AudioBuffer<float> clip;
    std::atomic<bool> running { true };
    std::atomic<juce::int64> blocks { 0 };
    std::thread thread;
};

} // namespace tavrin::testhost
