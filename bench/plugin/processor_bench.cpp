// The whole processor as the host drives it: every block goes through processBlock with the
// default program (every module engaged). The "realtime_factor" counter is seconds of stereo
// audio processed per second of processor time on one core.
#include "TavrinProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// A second of a voice-like stereo signal: a 150 Hz harmonic series under a 4 Hz syllable
// envelope, with a little noise for the consonants, the right channel a slightly different mix.
struct VoiceLoop
{
    std::vector<float> left;
    std::vector<float> right;
    int position = 0;

    explicit VoiceLoop(double sampleRate)
    {
        const int n = static_cast<int>(sampleRate);
        left.resize(static_cast<size_t>(n));
        right.resize(static_cast<size_t>(n));
        uint32_t noise = 987654321u;
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sampleRate;
            double voiced = 0.0;
            for (int h = 1; h <= 12; ++h)
                voiced += std::sin(twoPi * 150.0 * h * t) / h;
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double hiss = static_cast<double>(noise) / 4294967296.0 - 0.5;
            const double envelope = 0.5 - 0.5 * std::cos(twoPi * 4.0 * t);
            left[static_cast<size_t>(i)] = static_cast<float>(0.25 * envelope * voiced + 0.02 * hiss);
            right[static_cast<size_t>(i)] = static_cast<float>(0.22 * envelope * voiced + 0.03 * hiss);
        }
    }

    void fill(juce::AudioBuffer<float>& block)
    {
        const int n = block.getNumSamples();
        const int length = static_cast<int>(left.size());
        for (int i = 0; i < n; ++i)
        {
            block.setSample(0, i, left[static_cast<size_t>(position)]);
            block.setSample(1, i, right[static_cast<size_t>(position)]);
            if (++position == length)
                position = 0;
        }
    }
};

struct Session
{
    std::unique_ptr<TavrinProcessor> processor = std::make_unique<TavrinProcessor>(tavrinIdentity);
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    VoiceLoop voice;
    double sampleRate;

    Session(double rate, int blockSize, int qualityMode) : block(2, blockSize), voice(rate), sampleRate(rate)
    {
        setQualityMode(qualityMode);
        processor->setPlayConfigDetails(2, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        // Half a second to fill the delay lines, level followers and convolution histories.
        for (int done = 0; done < static_cast<int>(rate * 0.5); done += blockSize)
            run();
    }

    void setQualityMode(int mode)
    {
        processor->getModel().getPresentation().setProperty(presentationKeys::qualityMode, mode, nullptr);
    }

    void run()
    {
        voice.fill(block);
        processor->processBlock(block, midi);
        benchmark::ClobberMemory();
    }

    void report(benchmark::State& state) const
    {
        const double audioSeconds = static_cast<double>(state.iterations()) * block.getNumSamples() / sampleRate;
        state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block.getNumSamples());
    }
};

// The message manager that the host's message thread would own; created once for the run.
void ensureFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

void processorSteady(benchmark::State& state)
{
    ensureFramework();
    Session session(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)),
                    static_cast<int>(state.range(2)));
    for (auto _ : state)
        session.run();
    session.report(state);
}

// Standard and high quality swapped again as soon as each 0.18 s crossfade ends, so both chains
// run in every block; the reset and state copy that start each crossfade are counted too.
void processorCrossfading(benchmark::State& state)
{
    ensureFramework();
    Session session(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)), 0);
    int mode = 0;
    for (auto _ : state)
    {
        if (! session.processor->isCrossfadingChains())
        {
            state.PauseTiming();
            mode = mode == 0 ? 2 : 0;
            session.setQualityMode(mode);
            state.ResumeTiming();
        }
        session.run();
    }
    session.report(state);
}

} // namespace

BENCHMARK(processorSteady)
    ->ArgNames({ "rate", "block", "mode" })
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(processorCrossfading)
    ->ArgNames({ "rate", "block" })
    ->ArgsProduct({ { 44100, 48000, 96000 }, { 64, 512 } })
    ->Unit(benchmark::kMicrosecond);
