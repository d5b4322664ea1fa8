// Painting the panel on a software image at 125 % (a 1548 x 576 window for the 2095 x 779
// panel), through the same component structure as the editor: the whole window, and the 30 Hz
// tick's partial repaint (the PRE tubes, the two screens with the workload bar, and the meter
// window) with new curves, glow and meter levels every frame. The embedded documents and
// images are used when the module holds them. The pictures the painting keeps between frames
// are made in the first paint of each run, as in the editor.
#include "../../tests/editor/panel_painting_fixture.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using painting_fixture::PanelFixture;
using painting_fixture::PanelWindow;

void initialiseFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

struct Bench
{
    PanelFixture fixture;
    std::unique_ptr<PanelWindow> window;
    juce::Image image;

    // The window at the interface size of the "uiScale" (125 % by default).
    explicit Bench(bool dark, double uiScale = panel::defaultUiScale)
        : image(juce::Image::ARGB, panel::windowWidthFor(uiScale), panel::windowHeightFor(uiScale), true,
                juce::SoftwareImageType())
    {
        initialiseFramework();
        fixture.useEmbeddedAssets();
        fixture.dark = dark;
        fixture.animate();
        window = std::make_unique<PanelWindow>(fixture, image.getWidth(), image.getHeight());
    }
};

void BM_PaintWholePanel125(benchmark::State& state)
{
    Bench bench(state.range(0) != 0);
    for (auto _ : state)
    {
        bench.window->paintInto(bench.image);
        benchmark::DoNotOptimize(bench.image.getPixelAt(700, 300));
    }
    state.SetLabel(state.range(0) != 0 ? "dark" : "light");
}
BENCHMARK(BM_PaintWholePanel125)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The timer's repaint of its four regions, with the tick's new values before each (untimed).
void measureTickRepaints(benchmark::State& state, Bench& bench)
{
    const auto region = painting_fixture::tickRepaintRegion(*bench.window);
    bench.window->paintInto(bench.image);
    double phase = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        phase += 0.1;
        bench.fixture.animate(phase); // the tick's new values (not part of the repaint)
        bench.fixture.tubeDrive = 0.5 + 0.3 * std::sin(3.0 * phase); // the glow and meters move too
        for (int c = 0; c < 3; ++c)
            bench.fixture.levelMeters->meter[c] = 0.6 + 0.2 * std::sin(phase + c);
        state.ResumeTiming();
        bench.window->paintInto(bench.image, &region);
        benchmark::DoNotOptimize(bench.image.getPixelAt(bench.image.getWidth() - 200, 300));
    }
}

void BM_PaintTickRepaint125(benchmark::State& state)
{
    Bench bench(state.range(0) != 0);
    measureTickRepaints(state, bench);
    state.SetLabel(state.range(0) != 0 ? "dark" : "light");
}
BENCHMARK(BM_PaintTickRepaint125)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same at the other interface sizes of the menu (75, 100 and 150 %), light.
void BM_PaintTickRepaintAtSize(benchmark::State& state)
{
    Bench bench(false, static_cast<double>(state.range(0)) * panel::defaultUiScale / 125.0);
    measureTickRepaints(state, bench);
    state.SetLabel(juce::String(state.range(0)).toStdString() + " %");
}
BENCHMARK(BM_PaintTickRepaintAtSize)->Arg(75)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
} // namespace

namespace
{
// One region of the tick at a time: 0 PRE tubes, 1 DYNAMICS screen and bar, 2 ADAPTIVE screen,
// 3 the meter window.
void BM_PaintTickRegion125(benchmark::State& state)
{
    Bench bench(false);
    juce::RectangleList<int> region;
    switch (state.range(0))
    {
        case 0: region.add(bench.window->windowAreaOf(0, { 17, 77, 220, 358 })); break;
        case 1: region.add(bench.window->windowAreaOf(1, { 10, 372, 274, 180 })); break;
        case 2: region.add(bench.window->windowAreaOf(4, { 18, 336, 398, 194 })); break;
        default: region.add(bench.window->windowAreaOf(-1, { 1838, 197, 158, 466 })); break;
    }
    bench.window->paintInto(bench.image);
    for (auto _ : state)
    {
        bench.window->paintInto(bench.image, &region);
        benchmark::DoNotOptimize(bench.image.getPixelAt(1400, 300));
    }
    static const char* const names[] = { "tubes", "dynamics", "adaptive", "meters" };
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_PaintTickRegion125)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
} // namespace
