// The editor's 30 Hz work at 125 % with audio running: one timer tick (display values, spectrum,
// curves, meters, the refresh of every widget and the size watch) and the repaint it asks for
// (the meter window and the three display regions). The goal is under 2 % of one core at 30
// ticks a second; the counter core_percent gives the share.
#include "EditorImpl.h"
#include "PluginIdentity.h"
#include "TavrinEditor.h"
#include "TavrinProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int samplesPerTick = 1600; // 48 kHz / 30 Hz
constexpr int blockSize = 400;

// The framework's message manager for the whole run. It is never shut down: benchmark_main
// returns through exit(), after other statics the shutdown would touch are gone.
void framework()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(initialiser);
}

// The share of one core that 30 such ticks a second take, in percent: the time of one
// iteration times 30 times 100.
void reportCoreShare(benchmark::State& state)
{
    state.counters["core_percent"] = benchmark::Counter(static_cast<double>(state.iterations()) / 3000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A processor playing a vocal-like signal, and its editor at 125 %.
struct RunningEditor
{
    RunningEditor()
    {
        framework();
        processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);
        editor = std::make_unique<TavrinEditor>(processor);
        processor.getModel().getPresentation().setProperty("uiScale", 1.025390625, nullptr);
        editor->handleMenuResult(0);
    }

    ~RunningEditor()
    {
        editor.reset();
        processor.releaseResources();
    }

    // What the audio thread does between two ticks: 1600 samples in blocks of 400.
    void playOneTickOfAudio()
    {
        juce::MidiBuffer midi;
        for (int b = 0; b < samplesPerTick / blockSize; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++sampleIndex)
            {
                const double t = static_cast<double>(sampleIndex) / sampleRate;
                const float x = static_cast<float>(0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                   * (0.6 + 0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 3.0 * t))
                                                   + 0.02 * random.nextFloat());
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            processor.processBlock(buffer, midi);
        }
    }

    // The regions the tick marks for repainting, in window pixels.
    juce::RectangleList<int> tickRegions()
    {
        auto& panel = editor->getPanel();
        juce::RectangleList<int> regions;
        const auto add = [&](juce::Component& c, juce::Rectangle<int> r) {
            regions.add(editor->getLocalArea(&c, r.toFloat()).getSmallestIntegerContainer());
        };
        add(panel.plates[0], { 17, 77, 220, 358 });
        add(panel.plates[1], { 10, 372, 274, 180 });
        add(panel.plates[4], { 18, 336, 398, 194 });
        add(panel, { 1838, 197, 158, 466 });
        return regions;
    }

    TavrinProcessor processor { tavrinIdentity };
    std::unique_ptr<TavrinEditor> editor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::Random random { 11 };
    juce::int64 sampleIndex = 0;
};

// Runs ticks with one tick of audio before each: 30 into the steady state, then the measured
// ones. untimed runs before each measured iteration with the clock stopped (after the audio),
// timed with it running.
void measureTicks(benchmark::State& state, RunningEditor& running, const std::function<void()>& untimed,
                  const std::function<void()>& timed)
{
    for (int i = 0; i < 30; ++i)
    {
        running.playOneTickOfAudio();
        untimed();
        timed();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        running.playOneTickOfAudio();
        untimed();
        state.ResumeTiming();
        timed();
    }
    reportCoreShare(state);
}

// The window at 125 % painted with the clip of the given regions, as the peer paints them.
struct WindowImage
{
    explicit WindowImage(TavrinEditor& e)
        : editor(e), image(juce::Image::ARGB, e.getWidth(), e.getHeight(), true, juce::SoftwareImageType())
    {
    }

    void paint(const juce::RectangleList<int>& regions)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(regions);
        editor.paintEntireComponent(g, false);
    }

    TavrinEditor& editor;
    juce::Image image;
};

void timerTickWithAudio(benchmark::State& state)
{
    RunningEditor running;
    auto& panel = running.editor->getPanel();
    measureTicks(state, running, [] {}, [&] { panel.timerCallback(); });
}
BENCHMARK(timerTickWithAudio)->Unit(benchmark::kMicrosecond)->Iterations(600);

void timerTickAndItsRepaintWithAudio(benchmark::State& state)
{
    RunningEditor running;
    auto& panel = running.editor->getPanel();
    WindowImage window(*running.editor);
    const auto regions = running.tickRegions();
    measureTicks(state, running, [] {}, [&] {
        panel.timerCallback();
        window.paint(regions);
    });
}
BENCHMARK(timerTickAndItsRepaintWithAudio)->Unit(benchmark::kMicrosecond)->Iterations(600);

// The repaint of one of the tick's regions alone (0 PRE tubes, 1 DYNAMICS screen and workload,
// 2 ADAPTIVE screen, 3 the meter window), after a tick, to see where the repaint's time goes.
void repaintOfOneTickRegion(benchmark::State& state)
{
    RunningEditor running;
    auto& panel = running.editor->getPanel();
    WindowImage window(*running.editor);
    const juce::RectangleList<int> region(running.tickRegions().getRectangle(static_cast<int>(state.range(0))));
    measureTicks(state, running, [&] { panel.timerCallback(); }, [&] { window.paint(region); });
}
BENCHMARK(repaintOfOneTickRegion)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A full repaint of the window at 125 % (a language, tone or colour change, or a user action).
void fullRepaint(benchmark::State& state)
{
    RunningEditor running;
    WindowImage window(*running.editor);
    const juce::RectangleList<int> everything(running.editor->getLocalBounds());
    for (auto _ : state)
        window.paint(everything);
}
BENCHMARK(fullRepaint)->Unit(benchmark::kMillisecond);
} // namespace
