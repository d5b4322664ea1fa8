/*
 * Runs two processing chains and mixes the heard one with a delayed dry signal. For each host
 * block processBlock settles the quality mode, picks the chain, then cuts the block into pieces of
 * at most maxBlockSize for processSubBlock, which runs the chains on copies and leaves the mix to
 * mixOutput. Three ramps shape the result: one blends the chains, one blends dry and wet, one
 * silences the output around a change of mode. prepareToPlay has to run first, because it sizes
 * the buffers and sets the latencies on which the mode logic depends.
 */
#include "TavrinProcessor.h"

#include "SavedState.h"
#include "TavrinEditor.h"

#include "dsp_internal.h"

#include <algorithm>
#include <cmath>

namespace
{

using tavrin::dsp::rampLengthSamples;
using tavrin::dsp::smootherNext;
using tavrin::dsp::smootherSettle;

// At 48 kHz these are about 8640, 960 and 2880 samples.
constexpr double crossfadeSeconds = 0.18;
constexpr double transitionSeconds = 0.02;
constexpr double enableSeconds = 0.06;

// Chain 0 runs the standard or the low-latency variant; the high-quality mode is chain 1's.
int chainZeroMode(int mode) noexcept
{
    return mode == 1 ? 1 : 0;
}

float absolutePeak(const juce::AudioBuffer<float>& buffer, int channels, int start, int length) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max(peak, buffer.getMagnitude(c, start, length));
    return peak;
}

} // namespace

TavrinProcessor::TavrinProcessor(const PluginIdentity& id)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      identity(id),
      model(*this),
      pluginEnabled(model.findParameter("pluginEnabled"))
{
    jassert(pluginEnabled != nullptr);
    // Last: each chain caches parameters of the finished model.
    chains[0] = std::make_unique<ChainEngine>(model);
    chains[1] = std::make_unique<ChainEngine>(model);
}

TavrinProcessor::~TavrinProcessor() = default;

const juce::String TavrinProcessor::getName() const
{
    return identity.name;
}

int TavrinProcessor::effectiveQualityMode() const noexcept
{
    // Offline rendering with the export option on overrides the chosen mode; otherwise a value
    // outside 0..2 is pulled to the nearest end, so 5 acts as 2.
    if (isNonRealtime() && model.getHighQualityOnExport())
        return 2;
    return std::clamp(model.getQualityMode(), 0, 2);
}

// With high-quality export off, mode 1 reports the kernel latency of chain 0, while modes 0 and 2
// report hqLatency. Both chains must be prepared and hqLatency set before this is called.
int TavrinProcessor::latencyForMode(int effectiveMode) const noexcept
{
    // While offline export in high quality is on, every mode reports the high-quality latency, so
    // that going offline never changes it; the second module reports the low-latency chain's own
    // latency whenever that mode is in effect.
    const bool ownLatency = effectiveMode == 1
                            && (identity.lowLatencyAlwaysReportsOwnLatency || ! model.getHighQualityOnExport());
    return ownLatency ? chains[0]->tone.kernelLatency : hqLatency;
}

void TavrinProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    maxBlockSize = std::max(1, maximumBlockSize);
    preparedChannels = std::clamp(getTotalNumOutputChannels(), 1, 2);

    const int mode = effectiveQualityMode();
    currentMode = mode;
    hqActive = mode == 2;

    // Both chains are prepared whatever the mode, chain 1 fixed to high quality, so a later switch
    // on the audio thread finds them ready.
    chains[0]->prepare(sampleRate, maxBlockSize, preparedChannels, chainZeroMode(mode));
    chains[1]->prepare(sampleRate, maxBlockSize, preparedChannels, 2);
    hqLatency = chains[1]->reportedLatency;

    // Chain 0 pads its output to the reported latency, so the two chains are time-aligned
    // whenever a crossfade between them can run.
    reportedLatency = latencyForMode(mode);
    chains[0]->reportedLatency = reportedLatency;
    setLatencySamples(reportedLatency);

    // One slot more than the largest delay, so a ring is never empty even when hqLatency is 0.
    for (auto& ring : dryDelayLines)
        ring.assign(static_cast<size_t>(hqLatency) + 1, 0.0f);
    dryWritePosition = 0;

    for (auto* buffer : { &chainBuffers[0], &chainBuffers[1], &alignedDryBuffer })
        if (buffer->getNumChannels() != preparedChannels || buffer->getNumSamples() != maxBlockSize)
            buffer->setSize(preparedChannels, maxBlockSize);

    smootherSettle(hqCrossfade, hqActive ? 1.0f : 0.0f, rampLengthSamples(sampleRate, crossfadeSeconds));
    smootherSettle(transitionGain, 1.0f, rampLengthSamples(sampleRate, transitionSeconds));
    smootherSettle(enableGain, 1.0f, rampLengthSamples(sampleRate, enableSeconds));
    enableRampStarted = false;

    display.sampleRate.store(sampleRate);
    display.inputPeak.store(0.0f);
    display.outputPeak.store(0.0f);
    for (auto& level : display.smartBandLevelsDb)
        level.store(-100.0f);
    for (auto& gain : display.smartBandGainsDb)
        gain.store(0.0f);
    display.deEssReductionDb.store(0.0f);
    display.dynamicCutDepth.store(0.0f);
    publishDisplayState(*chains[hqActive ? 1 : 0]);
}

void TavrinProcessor::releaseResources() {}

// Bypass is the normal path with the enable target forced to 0: the output fades to the dry signal
// at the reported latency. The heard chain keeps running, so leaving bypass fades back to a
// current signal.
void TavrinProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    inBypassCall = true;
    processBlock(buffer, midi);
    inBypassCall = false;
}

// Called once per block. From mode 0 to 2 the latency stays hqLatency, so the mode is taken over
// at once and updateHeardChain crossfades. From 0 to 1 the output first fades to silence over one
// or more blocks with currentMode unchanged, and the switch happens in the first block that finds
// the gain at 0.
void TavrinProcessor::updateQualityMode(int mode) noexcept
{
    const int latency = latencyForMode(mode);
    const bool lowLatencyChange = (mode == 1) != (currentMode == 1);
    if (! lowLatencyChange && latency == reportedLatency)
    {
        // A request that disappeared during the fade-out simply fades back in.
        currentMode = mode;
        smootherSetTarget(&transitionGain, 1.0f);
        return;
    }

    smootherSetTarget(&transitionGain, 0.0f);
    if (transitionGain.stepsLeft > 0 || transitionGain.current > 0.0f)
        return; // the chains keep running in the old mode while the output fades out

    // The output is silent by now, so the resets and the jump in latency are not heard.
    chains[0]->updateParameters(chainZeroMode(mode));
    chains[0]->reset();
    chains[1]->reset();
    chains[0]->reportedLatency = latency;
    // The host is told only of a real change; going from mode 0 to 1 with high-quality export on
    // and the identity flag off keeps the latency.
    if (latency != reportedLatency)
    {
        reportedLatency = latency;
        setLatencySamples(latency);
    }
    currentMode = mode;
    hqActive = mode == 2;
    // hqActive already matches the mode, so updateHeardChain finds nothing to do and the chosen
    // chain fades in alone.
    smootherSettle(hqCrossfade, hqActive ? 1.0f : 0.0f, hqCrossfade.rampLength);
    smootherSetTarget(&transitionGain, 1.0f);
}

void TavrinProcessor::updateHeardChain() noexcept
{
    const bool wantHighQuality = currentMode == 2;
    if (wantHighQuality == hqActive)
        return;

    // Read before the new target is set, because that starts the ramp.
    const bool wasIdle = hqCrossfade.stepsLeft <= 0;
    hqActive = wantHighQuality;
    smootherSetTarget(&hqCrossfade, hqActive ? 1.0f : 0.0f);
    if (wasIdle)
    {
        // The chain that fades in starts clean but carries on the levels, slow corrections and
        // master gains of the one it replaces. A reversal mid-fade only turns the ramp round.
        auto& incoming = *chains[hqActive ? 1 : 0];
        // Reset comes first; the other order would wipe the copied state.
        incoming.reset();
        incoming.copyStateFrom(*chains[hqActive ? 0 : 1]);
    }
}

void TavrinProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Counted first, even for a block that does nothing: the framework has applied the host's
    // parameter changes for it by now.
    model.noteAudioBlock();
    juce::ScopedNoDenormals noDenormals;

    // Never more channels than were prepared: the buffers and rings have no room for them, and
    // channels beyond those stay as the host gave them.
    const int channelCount = std::min({ buffer.getNumChannels(), 2, preparedChannels });
    const int n = buffer.getNumSamples();
    if (channelCount <= 0 || n <= 0 || maxBlockSize <= 0)
        return;

    display.lastBlockSize.store(n, std::memory_order_relaxed);
    display.blockCounter.fetch_add(1);
    display.inputPeak.store(absolutePeak(buffer, channelCount, 0, n));

    const float enableTarget = pluginEnabled->getPlainValue() >= 0.5f && ! inBypassCall ? 1.0f : 0.0f;
    if (enableRampStarted)
    {
        smootherSetTarget(&enableGain, enableTarget);
    }
    else
    {
        // The first block after prepare starts where the switch stands, without a ramp.
        enableGain.current = enableGain.target = enableTarget;
        enableGain.stepsLeft = 0;
        enableRampStarted = true;
    }

    // In this order, since updateHeardChain acts on the currentMode just decided.
    updateQualityMode(effectiveQualityMode());
    updateHeardChain();

    // Fixed for the whole host block, so both chains run to its end even if the ramp finishes
    // earlier. With maxBlockSize 512, a block of 1200 becomes 512, 512 and 176.
    const bool crossfading = hqCrossfade.stepsLeft > 0;
    for (int offset = 0; offset < n; offset += maxBlockSize)
        processSubBlock(buffer, offset, std::min(n - offset, maxBlockSize), channelCount, crossfading);

    display.outputPeak.store(absolutePeak(buffer, channelCount, 0, n));
    publishDisplayState(*chains[hqActive ? 1 : 0]);
}

void TavrinProcessor::processSubBlock(juce::AudioBuffer<float>& buffer, int offset, int length, int channelCount,
                                      bool crossfading) noexcept
{
    // The chains work on copies because buffer is input and output at once and the dry path still
    // needs the input. Outside a crossfade only the heard chain runs.
    const bool runChain0 = crossfading || ! hqActive;
    const bool runChain1 = crossfading || hqActive;

    for (int c = 0; c < channelCount; ++c)
    {
        const float* in = buffer.getReadPointer(c, offset);
        if (runChain0)
            chainBuffers[0].copyFrom(c, 0, in, length);
        if (runChain1)
            chainBuffers[1].copyFrom(c, 0, in, length);
    }

    // Dry signal: the input delayed by exactly the reported latency, which never exceeds the
    // ring (hqLatency + 1 samples).
    {
        const int ringLength = static_cast<int>(dryDelayLines[0].size());
        const int latency = std::clamp(reportedLatency, 0, ringLength - 1);
        // With one channel, channelCount - 1 points the second entry at channel 0 again, so no
        // missing channel is asked for.
        const float* in[2] = { buffer.getReadPointer(0, offset), buffer.getReadPointer(channelCount - 1, offset) };
        float* aligned[2] = { alignedDryBuffer.getWritePointer(0), alignedDryBuffer.getWritePointer(channelCount - 1) };
        float* rings[2] = { dryDelayLines[0].data(), dryDelayLines[1].data() };
        int write = dryWritePosition;
        for (int i = 0; i < length; ++i)
        {
            // With 101 slots, a latency of 100 and write at 30, read is -70 + 101 = 31, the oldest
            // sample.
            int read = write - latency;
            if (read < 0)
                read += ringLength;
            for (int c = 0; c < channelCount; ++c)
            {
                const float x = in[c][i];
                // At latency 0, read equals write and the slot still holds an old sample, so x is
                // used directly. The ring is filled regardless, ready for a later change of
                // latency.
                aligned[c][i] = latency != 0 ? rings[c][read] : x;
                rings[c][write] = x;
            }
            if (++write == ringLength)
                write = 0;
        }
        dryWritePosition = write;
    }

    // Views of the work buffers over this sub-block; they refer to the existing channel memory.
    const int chain0Mode = chainZeroMode(currentMode);
    if (runChain0)
    {
        juce::AudioBuffer<float> view(chainBuffers[0].getArrayOfWritePointers(), channelCount, length);
        // Only the heard chain gets the display queues; in a crossfade that is the chain fading
        // in, as hqActive has already flipped.
        const bool heard = ! hqActive;
        chains[0]->process(view, chain0Mode, heard ? &display.dynamicsFifo : nullptr,
                           heard ? &display.intelligenceFifo : nullptr);
    }
    if (runChain1)
    {
        juce::AudioBuffer<float> view(chainBuffers[1].getArrayOfWritePointers(), channelCount, length);
        const bool heard = hqActive;
        chains[1]->process(view, 2, heard ? &display.dynamicsFifo : nullptr,
                           heard ? &display.intelligenceFifo : nullptr);
    }

    // A chain that did not run leaves old audio in its buffer; mixOutput does not read it, as
    // hqActive picks the other.
    const float* wet0[2] = { chainBuffers[0].getReadPointer(0), chainBuffers[0].getReadPointer(channelCount - 1) };
    const float* wet1[2] = { chainBuffers[1].getReadPointer(0), chainBuffers[1].getReadPointer(channelCount - 1) };
    const float* dry[2] = { alignedDryBuffer.getReadPointer(0), alignedDryBuffer.getReadPointer(channelCount - 1) };
    float* out[2] = { buffer.getWritePointer(0, offset), buffer.getWritePointer(channelCount - 1, offset) };
    mixOutput(wet0, wet1, dry, out, channelCount, length, crossfading, hqActive, hqCrossfade, enableGain,
              transitionGain);
}

void TavrinProcessor::mixOutput(const float* const* wet0, const float* const* wet1, const float* const* dry,
                                float* const* out, int channelCount, int length, bool crossfading, bool hqActive,
                                Smoother& crossfade, Smoother& enable, Smoother& transition) noexcept
{
    // A ramp still moving needs the per-sample loop below, which is what advances the smoothers.
    if (! crossfading && enable.stepsLeft <= 0 && transition.stepsLeft <= 0)
    {
        // One chain heard and both gains at rest: the same gains for every sample.
        const float e = enable.current;
        const float t = transition.current;
        for (int c = 0; c < channelCount; ++c)
        {
            const float* const wet = hqActive ? wet1[c] : wet0[c];
            const float* const d = dry[c];
            float* const y = out[c];
            for (int i = 0; i < length; ++i)
                y[i] = ((wet[i] - d[i]) * e + d[i]) * t;
        }
        return;
    }
    for (int i = 0; i < length; ++i)
    {
        // Each smoother advances once per sample, outside the channel loop, so both channels get
        // equal gains and a ramp keeps its length in stereo.
        const float x = crossfading ? smootherNext(crossfade) : (hqActive ? 1.0f : 0.0f);
        const float e = smootherNext(enable);
        const float t = smootherNext(transition);
        for (int c = 0; c < channelCount; ++c)
        {
            float wet;
            if (crossfading)
            {
                const float a = wet0[c][i];
                wet = a + (wet1[c][i] - a) * x;
            }
            else
            {
                wet = hqActive ? wet1[c][i] : wet0[c][i];
            }
            const float d = dry[c][i];
            out[c][i] = ((wet - d) * e + d) * t;
        }
    }
}

// Relaxed stores keep each value whole but set no order among them, so a reader may see values
// from two blocks together.
void TavrinProcessor::publishDisplayState(const ChainEngine& chain) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int b = 0; b < DisplayState::smartBandCount; ++b)
    {
        display.smartBandLevelsDb[b].store(chain.smart.bandLevelsDb[b], relaxed);
        display.smartBandGainsDb[b].store(chain.smart.bandGainsDb[b], relaxed);
    }
    display.deEssReductionDb.store(chain.smart.deEssReductionDb, relaxed);
    display.dynamicCutDepth.store(chain.smart.dynamicCutDepth, relaxed);
    for (int b = 0; b < DisplayState::dynamicsBandCount; ++b)
        display.dynamicsBandReductionDb[b].store(chain.dynamics.multiband.bandReductionDb[b], relaxed);
    display.inputLevelDb.store(chain.calibration.inputLevelDb, relaxed);
    display.calibratedLevelDb.store(chain.calibration.calibratedLevelDb, relaxed);
    display.calibratedPeakDb.store(chain.calibration.calibratedPeakDb, relaxed);
    // A mean square takes 10 * log10: 0.01 gives -20 dB. The floor of 1e-12 holds silence at -120
    // dB instead of minus infinity.
    display.outputLevelDb.store(
        static_cast<float>(10.0 * std::log10(std::max(chain.outputMeanSquare, 1e-12))), relaxed);
}

juce::AudioProcessorEditor* TavrinProcessor::createEditor()
{
    return new TavrinEditor(*this);
}

int TavrinProcessor::getCurrentProgram()
{
    return model.getCurrentProgram();
}

void TavrinProcessor::setCurrentProgram(int index)
{
    model.applyFactoryProgram(index);
}

const juce::String TavrinProcessor::getProgramName(int index)
{
    return VocalParameterModel::getFactoryProgramName(index);
}

void TavrinProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // If no XML can be made, destData stays as it was.
    if (auto xml = model.createState().createXml())
        savedState::write(*xml, destData);
}

void TavrinProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Checked before the cast, which would turn a negative size into a huge one. A block that
    // savedState::read rejects leaves the model untouched.
    if (sizeInBytes <= 0)
        return;
    if (auto xml = savedState::read(data, static_cast<size_t>(sizeInBytes)))
        model.loadState(juce::ValueTree::fromXml(*xml));
}

bool TavrinProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Mono to mono and stereo to stereo pass; mono to stereo is refused.
    return in == out;
}
