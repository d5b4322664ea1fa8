#include "PolishBlock.h"

#include <algorithm>
#include <cmath>

void PolishBlock::prepare(double sampleRate, int channels, int maxBlock, const float settings[5], bool highQuality)
{
    channels = std::clamp(channels, 1, 2);
    maxBlock = std::max(maxBlock, 1);

    polishPrepare(&state, sampleRate, channels, maxBlock, settings, highQuality);

    oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
        static_cast<size_t>(channels), 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler->initProcessing(static_cast<size_t>(maxBlock));

    if (copyBuffer.getNumChannels() != channels || copyBuffer.getNumSamples() != maxBlock)
        copyBuffer.setSize(channels, maxBlock);
    copyBuffer.clear();
    amounts.assign(static_cast<size_t>(maxBlock), 0.0f);

    const int lineLength = std::max(static_cast<int>(std::nearbyintf(oversampler->getLatencyInSamples())), 1);
    for (auto& line : latencyLines)
        line.assign(static_cast<size_t>(lineLength), 0.0f);
}

void PolishBlock::setQuality(int qualityMode) noexcept
{
    const bool lowLatency = qualityMode == 1;
    if (lowLatency != state.lowLatency)
    {
        state.lowLatency = lowLatency;
        state.updateInterval = lowLatency ? 64 : 8;
        state.updateCountdown = std::min(state.updateCountdown, state.updateInterval);
        // The low-latency mode skips identity sections, so their memory must be clean for the
        // moment they become active again.
        if (lowLatency)
            for (int section = 0; section < 22; ++section)
                if (! state.sectionActive[section])
                    for (auto& channel : state.sectionState)
                        channel[section][0] = channel[section][1] = 0.0f;
    }

    const bool highQuality = qualityMode > 1;
    if (highQuality != state.highQuality)
    {
        state.highQuality = highQuality;
        state.amountGainValid = false;
        for (auto& slot : state.nonlinearState)
            slot = {};
        if (oversampler != nullptr)
            oversampler->reset();
        for (auto& line : latencyLines)
            std::fill(line.begin(), line.end(), 0.0f);
        state.latencyPosition = 0;
    }
}

void PolishBlock::process(float** chans, int n, int nch) noexcept
{
    nch = std::min(nch, copyBuffer.getNumChannels());
    if (n > state.maxBlock || nch <= 0 || n <= 0)
        return;

    float* copies[2] = { copyBuffer.getWritePointer(0), nch > 1 ? copyBuffer.getWritePointer(1) : nullptr };

    if (! state.highQuality)
    {
        polishProcess(&state, chans, n, nch, copies, amounts.data());
        return;
    }

    for (int c = 0; c < nch; ++c)
        std::copy(chans[c], chans[c] + n, copies[c]);

    polishLinear(&state, chans, n, nch, amounts.data());

    // The shaper amount moves once per block here, interpolated across the oversampled samples.
    Smoother& amount = state.amount;
    const float start = amount.current;
    if (n < amount.stepsLeft)
    {
        amount.current += static_cast<float>(n) * amount.increment;
        amount.stepsLeft -= n;
    }
    else
    {
        amount.current = amount.target;
        amount.stepsLeft = 0;
    }
    const float end = amount.current;

    juce::dsp::AudioBlock<float> base(copies, static_cast<size_t>(nch), static_cast<size_t>(n));
    auto up = oversampler->processSamplesUp(base);
    const int upLength = static_cast<int>(up.getNumSamples());
    const float span = static_cast<float>(std::max(upLength - 1, 1));
    for (int k = 0; k < upLength; ++k)
    {
        const float a = start + (end - start) * static_cast<float>(k) / span;
        for (int j = 0; j < nch; ++j)
        {
            float* x = up.getChannelPointer(static_cast<size_t>(j)) + k;
            *x = polishNonlinear(&state, *x, a, &state.nonlinearState[2 + j].envelope, state.envelopeAttack4x,
                                 state.envelopeRelease4x);
        }
    }
    oversampler->processSamplesDown(base);

    // The shaper's output arrives late by the oversampler's latency; delay the linear part to
    // meet it.
    const int lineLength = latency();
    for (int s = 0; s < n; ++s)
    {
        for (int c = 0; c < nch; ++c)
        {
            float& slot = latencyLines[c][static_cast<size_t>(state.latencyPosition)];
            const float delayed = slot;
            slot = chans[c][s];
            chans[c][s] = copies[c][s] + delayed;
        }
        state.latencyPosition = (state.latencyPosition + 1) % lineLength;
    }
}

void PolishBlock::resetStages() noexcept
{
    polishReset(&state);
    if (oversampler != nullptr)
        oversampler->reset();
    copyBuffer.clear();
    for (auto& line : latencyLines)
        std::fill(line.begin(), line.end(), 0.0f);
}

void polishStep(PolishBlock& polish, PeakingState& peaking, float** chans, int len, int nch) noexcept
{
    polish.process(chans, len, nch);
    peakingProcess(&peaking, chans, len, nch);
}
