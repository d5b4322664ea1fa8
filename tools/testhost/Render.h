#pragma once

// Rendering audio files through a hosted plug-in, as a DAW's offline bounce or a real-time
// playback pass would.

#include "HostedPlugin.h"

namespace tavrin::testhost
{

struct RenderOptions
{
    juce::File stateFile;         // component state to load first; none when it does not exist
    int program = -1;             // factory program to select; -1 keeps the current one
    int qualityMode = -1;         // 0..2, delivered through the saved state; -1 keeps it
    int highQualityOnExport = -1; // 0 or 1, delivered through the saved state; -1 keeps it
    double sampleRate = 0.0;      // processing rate; 0 uses the input file's rate
    int blockSize = 512;
    bool offline = false;         // non-realtime processing, as in an offline bounce
    bool compensateLatency = true; // drop the reported latency so output lines up with input
};

struct RenderReport
{
    double sampleRate = 0.0;
    int channels = 0;
    int latencySamples = 0;
    juce::int64 samples = 0;
};

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);
// 32-bit float WAV, so that levels above full scale survive.
bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);
// Windowed-sinc resampling of a whole buffer; a copy when the rates match.
juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate);

// Loads the state file, then selects the program, then writes the quality settings into the
// saved state and loads it back.
bool applyRenderSettings(HostedPlugin& plugin, const RenderOptions& options, juce::String& error);

// Prepares with the input's channel count (at most two) and runs the whole input through in
// blocks of at most setup.maximumBlockSize; the last block is shorter. With latency
// compensation the first reported-latency samples are dropped and as many zeros fed at the end.
juce::AudioBuffer<float> renderBuffer(HostedPlugin& plugin, const juce::AudioBuffer<float>& input,
                                      ProcessSetup setup, bool compensateLatency, RenderReport* report = nullptr);

// The whole job: read, resample, apply the settings, render, write.
bool renderFile(HostedPlugin& plugin, const juce::File& input, const juce::File& output, const RenderOptions& options,
                RenderReport& report, juce::String& error);

} // namespace tavrin::testhost
