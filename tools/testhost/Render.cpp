/*
 * Renders audio through a loaded plug-in, from an input file to a 32-bit float WAV. renderFile
 * runs the chain of reading, resampling, applying settings, processing and writing, and stops at
 * the first step that fails, with an error text. Settings go in before renderBuffer prepares the
 * plug-in, so the latency it then asks for is read with them in place. renderBuffer also works
 * alone on a buffer in memory; it prepares and releases the plug-in itself.
 */
#include "Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tavrin::testhost
{

bool readAudioFile(const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        error = "cannot read audio from " + file.getFullPathName();
        return false;
    }
    // The buffer counts samples in int, so a longer file is refused before the length is narrowed.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "audio file too long: " + file.getFullPathName();
        return false;
    }
    // Mono stays mono, and a file with six channels is cut to its first two. The last argument of
    // read asks for the right channel only when there is one.
    const int channels = static_cast<int>(juce::jlimit(1u, 2u, reader->numChannels));
    audio.setSize(channels, static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, channels > 1);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWavFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // JUCE opens an existing file for appending, so the old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    // The writer gets a plain pointer while stream keeps ownership, so a failed creation still
    // frees the file stream.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV to " + file.getFullPathName();
        return false;
    }
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
    {
        error = "writing failed: " + file.getFullPathName();
        return false;
    }
    return true;
}

juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    if (fromRate <= 0.0 || toRate <= 0.0 || fromRate == toRate)
        return audio;

    const double ratio = fromRate / toRate; // input samples per output sample
    // Rounds up so that a partial last sample is kept: 1001 samples from 96000 to 48000 Hz have
    // ratio 2 and give 501.
    const int outputLength = static_cast<int>(std::ceil(audio.getNumSamples() / ratio));
    juce::AudioBuffer<float> out(audio.getNumChannels(), outputLength);

    // The interpolator reads ahead of the output position: give it the input plus silence.
    juce::AudioBuffer<float> padded(audio.getNumChannels(), audio.getNumSamples() + 256);
    // A new AudioBuffer is not zeroed, so the tail the interpolator reads into must be cleared.
    padded.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        padded.copyFrom(c, 0, audio, c, 0, audio.getNumSamples());
        // The interpolator remembers past samples, so each channel needs a fresh one.
        juce::WindowedSincInterpolator interpolator;
        interpolator.process(ratio, padded.getReadPointer(c), out.getWritePointer(c), outputLength,
                             padded.getNumSamples(), 0);
    }
    return out;
}

bool applyRenderSettings(HostedPlugin& plugin, const RenderOptions& options, juce::String& error)
{
    // The order matters: the state file replaces everything, the program is chosen on top of it,
    // and the single properties come last. A failure leaves the earlier steps applied.
    if (options.stateFile != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateFile.loadFileAsData(state))
        {
            error = "cannot read state file " + options.stateFile.getFullPathName();
            return false;
        }
        plugin.setComponentState(state);
    }
    if (options.program >= 0)
        plugin.selectProgram(options.program);
    // A negative value leaves the setting alone, while 0 is a real value and is written.
    if (options.qualityMode >= 0 && ! plugin.setPresentationProperty("qualityMode", options.qualityMode))
    {
        error = "the plug-in's state has no presentation settings";
        return false;
    }
    if (options.highQualityOnExport >= 0
        && ! plugin.setPresentationProperty("highQualityOnExport", options.highQualityOnExport))
    {
        error = "the plug-in's state has no presentation settings";
        return false;
    }
    return true;
}

juce::AudioBuffer<float> renderBuffer(HostedPlugin& plugin, const juce::AudioBuffer<float>& input, ProcessSetup setup,
                                      bool compensateLatency, RenderReport* report)
{
    setup.channels = juce::jlimit(1, 2, input.getNumChannels());
    // A block size of 0 would keep the loop below from advancing.
    setup.maximumBlockSize = juce::jmax(1, setup.maximumBlockSize);
    // The refusal is reported as a buffer with no channels. A successful render has at least one,
    // even for empty input.
    if (! plugin.prepare(setup))
        return {};

    // The host's own copy of the latency follows the plug-in's announcement only through the
    // message loop; ask the plug-in.
    const int reported = juce::jmax(0, plugin.reportedLatencySamples());
    const int latency = compensateLatency ? reported : 0;
    const int inputLength = input.getNumSamples();
    // Runs on past the input to collect the delayed end. With 1000 samples, latency 64 and blocks
    // of 512, the total is 1064 and the blocks are 512, 512 and 40.
    const int total = inputLength + latency;

    juce::AudioBuffer<float> output(setup.channels, inputLength);
    output.clear();
    juce::AudioBuffer<float> block(setup.channels, setup.maximumBlockSize);

    for (int start = 0; start < total; start += setup.maximumBlockSize)
    {
        const int n = juce::jmin(setup.maximumBlockSize, total - start);
        // The last block may be shorter; the final argument reuses the storage instead of
        // allocating again.
        block.setSize(setup.channels, n, false, false, true);
        block.clear();
        // In that example the second block takes 488 input samples and the third takes none, as
        // 1000 - 1024 is negative. The rest stays silent.
        const int fromInput = juce::jlimit(0, n, inputLength - start);
        for (int c = 0; c < setup.channels; ++c)
            if (fromInput > 0)
                block.copyFrom(c, 0, input, c, start, fromInput);

        plugin.processBlock(block);

        // Output sample i of the block is output sample start + i - latency of the result.
        for (int i = 0; i < n; ++i)
        {
            // With latency 64 the first 64 samples map to negative positions and are dropped, and
            // the last one lands at 1024 + 39 - 64 = 999.
            const int at = start + i - latency;
            if (at >= 0 && at < inputLength)
                for (int c = 0; c < setup.channels; ++c)
                    output.setSample(c, at, block.getSample(c, i));
        }
    }
    plugin.release();

    if (report != nullptr)
    {
        report->sampleRate = setup.sampleRate;
        report->channels = setup.channels;
        // The plug-in's latency is reported even when it was not compensated.
        report->latencySamples = reported;
        report->samples = inputLength;
    }
    return output;
}

bool renderFile(HostedPlugin& plugin, const juce::File& inputFile, const juce::File& outputFile,
                const RenderOptions& options, RenderReport& report, juce::String& error)
{
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;
    if (! readAudioFile(inputFile, input, fileRate, error))
        return false;

    // Without a positive rate in the options the file's own rate is used, and resample then
    // returns the audio unchanged.
    const double rate = options.sampleRate > 0.0 ? options.sampleRate : fileRate;
    input = resample(input, fileRate, rate);

    if (! applyRenderSettings(plugin, options, error))
        return false;

    ProcessSetup setup;
    setup.sampleRate = rate;
    setup.maximumBlockSize = options.blockSize;
    setup.offline = options.offline;
    auto output = renderBuffer(plugin, input, setup, options.compensateLatency, &report);
    if (output.getNumChannels() == 0)
    {
        error = "the plug-in refused the input's channel layout";
        return false;
    }
    // The file is written at the rate that was rendered, which may differ from the input file's.
    return writeWavFile(outputFile, output, rate, error);
}

} // namespace tavrin::testhost
