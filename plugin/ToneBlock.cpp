/*
 * Convolves a signal with one of several tone kernels, blends the result with an equally delayed
 * dry copy and sends the mix through shaper and trim. prepare has to come first, since it
 * resamples, measures and loads the kernels and sizes the buffers. setCharacter then stores the
 * wanted kernel and retargets ramps, and process picks the request up at the start of its next
 * block and runs the crossfade. One engine is fed normally, two while a fade or the hold before it
 * is pending. The resets clear signal history but leave the enable and character gain ramps where
 * they are.
 */
#include "ToneBlock.h"

#include "KernelResampling.h"
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{

constexpr double kernelSourceRate = 48000.0;
constexpr int kernelDefaultPeak = 13;

int toneIndexOf(int toneIndex) noexcept
{
    return std::clamp(toneIndex, 0, ToneBlock::kernelCount - 1);
}

// Normalisation gain of a kernel: 1 / sqrt of its mean power gain over 96 log-spaced
// frequencies from 100 Hz to bandTop.
float measureNorm(const float* h, int length, double sampleRate, double bandTop)
{
    double power = 0.0;
    for (int j = 0; j < 96; ++j)
    {
        // Each point sits in the middle of its logarithmic step, so neither band edge is sampled:
        // with bandTop at 12000 the first one lies near 102.5 Hz.
        const double f = 100.0 * std::exp(((j + 0.5) / 96.0) * std::log(bandTop / 100.0));
        const double w = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
        // H = sum h[n] e^{-i n w}; the phasor advances by one rotation per sample.
        const std::complex<double> step(std::cos(w), -std::sin(w));
        std::complex<double> phasor(1.0, 0.0), sum(0.0, 0.0);
        for (int n = 0; n < length; ++n)
        {
            sum += static_cast<double>(h[n]) * phasor;
            phasor *= step;
        }
        power += std::norm(sum);
    }
    power /= 96.0;
    // A kernel with practically no energy in the band gets gain 1 instead of a huge or infinite
    // one.
    return power <= 1e-12 ? 1.0f : static_cast<float>(1.0 / std::sqrt(power));
}

} // namespace

void ToneBlock::prepare(const float* const kernels[kernelCount], int kernelLength, double sampleRate, int channels,
                        int maxBlock, int toneIndex, bool toneEnabled, bool legacy, float masterTone)
{
    const int i = toneIndexOf(toneIndex);
    channels = std::clamp(channels, 1, 2);
    maxBlock = std::max(maxBlock, 1);
    // The rate comes from the host; a value no resampler or filter design can use falls back
    // to the kernels' own rate.
    if (! (std::isfinite(sampleRate) && sampleRate > 0.0))
        sampleRate = kernelSourceRate;

    std::fill(std::begin(kernelNorm), std::end(kernelNorm), 0.0f);
    enableRamp = {};
    characterGainRamp = {};
    delayPos = kernelLatency = 0;
    currentKernel = requestedKernel = targetKernel = 0;
    fadeLeft = holdLeft = 0;
    fadeLength = 1;
    capacity = maxBlock;

    // The 0.45 factor keeps the band below Nyquist at low rates: 22050 Hz gives 9922.5 Hz, while
    // 48000 Hz stays at the 12000 Hz cap.
    const double bandTop = std::min(0.45 * sampleRate, 12000.0);
    for (int k = 0; k < kernelCount; ++k)
    {
        const float* source[] = { kernels[k] };
        KernelBuffer h = resampleKernel(source, 1, kernelLength, kernelSourceRate, sampleRate, kernelDefaultPeak);
        if (k == 0)
            kernelLatency = h.peakIndex;

        // Measured before kernel 0 gets its EQ, so the level change the EQ brings is not
        // normalised away.
        kernelNorm[k] = measureNorm(h.samples.getReadPointer(0), h.samples.getNumSamples(), sampleRate, bandTop);

        if (k == 0)
            applyKernelEq(h, sampleRate);

        convolutions[k].prepare(h.samples.getReadPointer(0), h.samples.getNumSamples(), maxBlock, channels);

        if (kernelOutputs[k].getNumChannels() != channels || kernelOutputs[k].getNumSamples() != maxBlock)
            kernelOutputs[k].setSize(channels, maxBlock);
        kernelOutputs[k].clear();
    }

    dryDelayed.setSize(channels, maxBlock);
    dryDelayed.clear();
    for (auto& line : delayLines)
        line.assign(static_cast<size_t>(kernelLatency), 0.0f);

    enableRamp.current = enableRamp.target = toneEnabled ? 1.0f : 0.0f;
    enableRamp.rampLength = static_cast<int>(std::floor(sampleRate * 0.025));
    characterGainRamp.current = characterGainRamp.target = legacy ? 1.0f : toneCharacterGain[i];
    characterGainRamp.rampLength = static_cast<int>(std::floor(sampleRate * 0.05));

    currentKernel = requestedKernel = targetKernel = i;
    // 5760 samples at 48 kHz. The minimum of 1 matters because process divides by this length.
    fadeLength = std::max(static_cast<int>(std::nearbyint(sampleRate * 0.12)), 1);

    const bool warm = toneEnabled && ! legacy;
    const float shelf = warm ? std::clamp(toneShelfAmount[i], -240.0f, 240.0f) : 0.0f;
    toneShaperPrepare(&shaper, sampleRate, channels, maxBlock, shelf, warm, toneCutAtHigh[i], toneDeepCut[i]);
    toneTrimPrepare(&trim, sampleRate, toneEnabled ? masterTone : 0.0f);
}

void ToneBlock::setCharacter(int toneIndex, bool toneEnabled, bool legacy, float masterTone) noexcept
{
    const int i = toneIndexOf(toneIndex);
    requestedKernel = i;

    smootherSetTarget(&enableRamp, toneEnabled ? 1.0f : 0.0f);
    smootherSetTarget(&characterGainRamp, legacy ? 1.0f : toneCharacterGain[i]);

    const bool warm = toneEnabled && ! legacy;
    smootherSetTarget(&shaper.shelfAmount, warm ? toneShelfAmount[i] : 0.0f);
    toneShaperSetWarm(&shaper, warm, toneCutAtHigh[i], toneDeepCut[i]);
    smootherSetTarget(&trim.trim, toneEnabled ? masterTone : 0.0f);
}

void ToneBlock::convolveKernel(int kernel, float* const* chans, int numChannels, int numSamples) noexcept
{
    // The engine works in place, so it gets a copy: chans must keep the unprocessed input for the
    // second kernel and for the dry path.
    auto& out = kernelOutputs[kernel];
    for (int c = 0; c < numChannels; ++c)
        out.copyFrom(c, 0, chans[c], numSamples);

    convolutions[kernel].process(out.getArrayOfWritePointers(), numChannels, numSamples);
}

void ToneBlock::process(float** chans, int len, int nch) noexcept
{
    // Returns before any ramp, ring or fade counter moves. capacity is 0 until prepare has run, so
    // an earlier call ends here too.
    if (len > capacity || len <= 0)
        return;
    nch = std::min(nch, kernelOutputs[0].getNumChannels());
    if (nch <= 0)
        return;

    if (requestedKernel != targetKernel)
    {
        targetKernel = requestedKernel;
        if (targetKernel == currentKernel)
        {
            fadeLeft = 0;
        }
        else
        {
            // An engine that is neither current nor target receives no blocks, so it may still
            // hold input from when it last played.
            convolutions[targetKernel].reset();
            fadeLeft = fadeLength;
            holdLeft = kernelLatency;
        }
    }

    convolveKernel(currentKernel, chans, nch, len);
    // Already true during the hold, because fadeLeft is set together with holdLeft; this is how
    // the new engine fills before it is heard.
    const bool fading = fadeLeft > 0 && targetKernel != currentKernel;
    if (fading)
        convolveKernel(targetKernel, chans, nch, len);

    // Dry path: the input delayed by exactly kernelLatency, like the kernels' main peak.
    for (int s = 0; s < len; ++s)
    {
        for (int c = 0; c < nch; ++c)
        {
            float x = chans[c][s];
            // The swap takes out the oldest sample and stores the newest in its slot. With a
            // latency of 3, sample 0 goes into slot 0 and comes back at sample 3. At zero latency
            // the ring is empty and must not be indexed.
            if (kernelLatency != 0)
                std::swap(x, delayLines[c][static_cast<size_t>(delayPos)]);
            dryDelayed.getWritePointer(c)[s] = x;
        }
        if (kernelLatency > 0)
            delayPos = (delayPos + 1) % kernelLatency;
    }

    // The target's output was computed for the whole block, so a crossfade that ends inside the
    // block hands the remaining samples straight to the new kernel.
    for (int s = 0; s < len; ++s)
    {
        const float e = tavrin::dsp::smootherNext(enableRamp);
        const float q = tavrin::dsp::smootherNext(characterGainRamp);
        float x = 0.0f;
        // With a hold of 13 and a fade of 5760, samples 0 to 12 keep weight 0, sample 13 starts
        // the fade at 0, sample 14 has 1/5760, and the last fade sample reaches 5759/5760.
        if (holdLeft < 1 && fadeLeft > 0)
            x = 1.0f - static_cast<float>(fadeLeft) / static_cast<float>(fadeLength);

        // Looked up per sample because currentKernel can change inside this loop when the fade
        // runs out.
        const float gainA = kernelNorm[currentKernel] * toneKernelGain[currentKernel];
        const float gainB = kernelNorm[targetKernel] * toneKernelGain[targetKernel];
        for (int c = 0; c < nch; ++c)
        {
            const float d = dryDelayed.getReadPointer(c)[s];
            const float a = kernelOutputs[currentKernel].getReadPointer(c)[s] * gainA;
            const float b = fadeLeft > 0 ? kernelOutputs[targetKernel].getReadPointer(c)[s] * gainB : a;
            const float w = (b - a) * x + a;
            // At e = 0 this yields the delayed dry sample exactly, without kernel or character
            // gain.
            chans[c][s] = (w * q - d) * e + d;
        }

        if (holdLeft >= 1)
        {
            --holdLeft;
        }
        else if (fadeLeft > 0)
        {
            if (--fadeLeft == 0)
                currentKernel = targetKernel;
        }
    }

    if (fadeLeft == 0)
        currentKernel = targetKernel;

    // Both stages also run on the dry signal when the character is off, which is why setCharacter
    // sends their amounts to 0 in that case.
    toneShaperProcess(&shaper, chans, len, nch);
    toneTrimProcess(&trim, chans, len, nch);
}

void ToneBlock::resetStages() noexcept
{
    toneShaperReset(&shaper);
    toneTrimReset(&trim);
    for (auto& engine : convolutions)
        engine.reset();
    for (auto& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    // delayPos can stay where it is, since a ring full of zeros reads the same from any position.
    currentKernel = targetKernel = requestedKernel;
    fadeLeft = 0;
    holdLeft = 0;
}

void ToneBlock::reset() noexcept
{
    // Saved first because resetStages overwrites currentKernel. If kernel 0 plays and 2 is
    // requested, current and target return to 0 while the request stays 2, so the next process
    // call sees the difference and starts a full hold and fade.
    const int playing = currentKernel;
    resetStages();
    currentKernel = targetKernel = playing;
}
