/*
 * Brings a kernel to the processing rate and applies a fixed treble correction. resampleKernel
 * copies when the rates agree; otherwise it sizes the output, hands it to one of two resamplers
 * and searches channel 0 for the new peak. applyKernelEq works in place on a finished
 * KernelBuffer, sending up to two filters through runFilter. The functions share no state, so
 * calls do not affect each other.
 */
#include "KernelResampling.h"

#include <juce_dsp/juce_dsp.h>

#include <cfloat>
#include <cmath>

namespace
{

constexpr double pi = juce::MathConstants<double>::pi;

// Half-width of the interpolator in source samples (64 taps).
constexpr int sincHalfWidth = 32;

// The window is 0.42 + 0.5 + 0.08 = 1 at v = 0 and 0.42 - 0.5 + 0.08 = 0 at v = 32 or -32, so
// samples enter and leave the sum without a step.
double blackman(double v) noexcept
{
    return 0.42 + 0.5 * std::cos(pi * v / sincHalfWidth) + 0.08 * std::cos(2.0 * pi * v / sincHalfWidth);
}

double sinc(double v) noexcept
{
    // At v = 0 the quotient would be 0 / 0; its limit 1 is used instead.
    return std::fabs(v) < 1e-12 ? 1.0 : std::sin(pi * v) / (pi * v);
}

void interpolateIntegerRatio(const float* const* source, int numChannels, int numSamples, double ratio,
                             float gain, juce::AudioBuffer<float>& out)
{
    const int outLength = out.getNumSamples();
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = source[c];
        float* dst = out.getWritePointer(c);
        for (int j = 0; j < outLength; ++j)
        {
            const double p = j / ratio;
            const int m = static_cast<int>(std::floor(p));
            double acc = 0.0;
            // Taps run from m - 31 to m + 32, cut to the samples that exist, so the source counts
            // as zero beyond its ends. With ratio 2 and j = 3, p is 1.5, m is 1 and k starts at 0
            // instead of -30.
            for (int k = std::max(m - (sincHalfWidth - 1), 0); k <= m + sincHalfWidth && k < numSamples; ++k)
            {
                const double v = p - k;
                if (std::fabs(v) < sincHalfWidth)
                    acc += static_cast<double>(in[k]) * blackman(v) * sinc(v);
            }
            dst[j] = static_cast<float>(acc) * gain;
        }
    }
}

void resampleWithFramework(const float* const* source, int numChannels, int numSamples, double sourceRate,
                           double targetRate, juce::AudioBuffer<float>& out)
{
    juce::AudioBuffer<float> copy(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        copy.copyFrom(c, 0, source[c], numSamples);

    // The source refers to copy instead of duplicating it, so copy has to outlive it.
    juce::MemoryAudioSource memory(copy, false, false);
    juce::ResamplingAudioSource resampler(&memory, false, numChannels);
    // Source samples consumed per output sample: 96000 to 48000 gives 2. Set before prepareToPlay,
    // which sizes the resampler's buffer from it.
    resampler.setResamplingRatio(sourceRate / targetRate);
    resampler.prepareToPlay(out.getNumSamples(), sourceRate);
    resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, out.getNumSamples()));
    out.applyGain(static_cast<float>(sourceRate / targetRate));
    resampler.releaseResources();
}

int largestMagnitudeIndex(const float* x, int length) noexcept
{
    int best = 0;
    float bestMagnitude = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const float m = std::fabs(x[i]);
        // Strictly greater, so the first of equal peaks wins; an empty or silent channel gives 0.
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = i;
        }
    }
    return best;
}

void runFilter(juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        juce::dsp::IIR::Filter<float> filter(coefficients);
        float* x = buffer.getWritePointer(c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = filter.processSample(x[i]);
    }
}

} // namespace

bool sampleRatesEqual(double a, double b) noexcept
{
    if (a == b)
        return true;
    const double difference = std::fabs(a - b);
    return difference <= DBL_EPSILON * std::max(std::fabs(a), std::fabs(b)) || difference < DBL_MIN;
}

KernelBuffer resampleKernel(const float* const* source, int numChannels, int numSamples, double sourceRate,
                            double targetRate, int defaultPeak)
{
    KernelBuffer result;
    result.sampleRate = targetRate;
    result.peakIndex = defaultPeak;

    if (sampleRatesEqual(sourceRate, targetRate))
    {
        result.samples.setSize(numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            result.samples.copyFrom(c, 0, source[c], numSamples);
        return result;
    }

    const double ratio = targetRate / sourceRate;
    const int outLength = static_cast<int>(std::nearbyint(std::max(numSamples * ratio, 1.0)));
    result.samples.setSize(numChannels, outLength);
    result.samples.clear();

    const double whole = std::nearbyint(ratio);
    // 44100 to 88200 has ratio 2 and takes the sinc path; 44100 to 48000 rounds to 1 and 96000 to
    // 48000 to 0, so both go to the framework.
    if (whole >= 2.0 && std::fabs(ratio - whole) < 1e-6)
        interpolateIntegerRatio(source, numChannels, numSamples, ratio, static_cast<float>(sourceRate / targetRate),
                                result.samples);
    else
        resampleWithFramework(source, numChannels, numSamples, sourceRate, targetRate, result.samples);

    // Resampling moves the peak, so it is searched again; without channels defaultPeak stays.
    if (numChannels > 0)
        result.peakIndex = largestMagnitudeIndex(result.samples.getReadPointer(0), outLength);
    return result;
}

void applyKernelEq(KernelBuffer& kernel, double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    constexpr float peakHz = 10000.0f;
    constexpr float shelfHz = 8000.0f;
    // Beyond this the bilinear designs crowd against Nyquist and, at or past it, turn unstable.
    const double highestBand = 0.45 * sampleRate;

    // The filter gains are linear factors: 10^-0.2 is about 0.63. At 22050 Hz the limit is 9922.5
    // Hz, so this band is skipped while the shelf still runs.
    if (peakHz < highestBand)
        runFilter(kernel.samples, Coefficients::makePeakFilter(sampleRate, peakHz, 1.0f,
                                                               static_cast<float>(std::pow(10.0, -0.2))));
    if (shelfHz < highestBand)
        runFilter(kernel.samples, Coefficients::makeHighShelf(sampleRate, shelfHz, 0.70710677f,
                                                              static_cast<float>(std::pow(10.0, 0.1))));
}
