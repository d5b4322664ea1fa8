#pragma once

#include <vector>

// Four-times oversampling for the polish shaper: two half-band polyphase allpass stages, as the
// framework designs them for its maximum-quality IIR oversampler with integer latency (the same
// coefficients, the same operations per sample, its fractional compensation delay and its
// snapping of tiny filter states at the end of each block), so the result keeps every bit of
// juce::dsp::Oversampling<float>(channels, 2, filterHalfBandPolyphaseIIR, true, true). The two
// paths of each stage and the two channels run side by side in four float lanes.
//
// The oversampled signal lives in one buffer of frames (left, right) at four times the rate; with
// one prepared channel the right lane only mirrors work that is never read. When a block has
// fewer channels than were prepared, the inner stage still runs the missing channel on what its
// buffer held, as the framework's does.
//
// prepare allocates; reset, up and down run on the audio thread and neither allocate, lock nor
// wait.
class HalfBandOversampler
{
public:
    // channels is clamped to 1..2 and maxBlock to at least 1.
    void prepare(int channels, int maxBlock);

    // Clears every filter state, the buffers and the compensation delay.
    void reset() noexcept;

    // The delay of an up and down pass through the stages, compensated to whole samples.
    float latencyInSamples() const noexcept { return latency; }

    // Upsamples numSamples (at most the prepared maximum) of numChannels (1 or 2, at most the
    // prepared count) into frames(): 4 * numSamples frames of two floats.
    void up(const float* const* input, int numSamples, int numChannels) noexcept;
    float* frames() noexcept { return quad.data(); }

    // Downsamples the 4 * numSamples frames back into output, numChannels channels.
    void down(float* const* output, int numSamples, int numChannels) noexcept;

    // Allpass stages of one half-band filter: the direct path then the delayed path.
    static constexpr int upStages1 = 7, downStages1 = 6, upStages2 = 5, downStages2 = 4;

private:
    // One half-band filter's allpass memory: [stage][direct left, direct right, delayed left,
    // delayed right], and the delayed path's last output of a down filter.
    template <int Stages>
    struct Filter
    {
        alignas(16) float coefficients[(Stages + 1) / 2][4] {};
        alignas(16) float state[(Stages + 1) / 2][4] {};
        float delayed[2] {};
    };

    Filter<upStages1> up1;
    Filter<upStages2> up2;
    Filter<downStages2> down2;
    Filter<downStages1> down1;

    // Fractional compensation delay (first-order allpass interpolation): last input and output
    // per channel.
    float thiranAlpha = 0.0f;
    bool thiranActive = false;
    float thiranInput[2] {};
    float thiranOutput[2] {};

    float latency = 0.0f;
    int channels = 1;
    int maxBlock = 1;
    std::vector<float> half; // 2 * maxBlock frames at twice the rate
    std::vector<float> quad; // 4 * maxBlock frames at four times the rate

    template <int Stages>
    static void design(Filter<Stages>& filter, float transitionWidth, float stopbandDb);
    template <int Stages>
    static void clear(Filter<Stages>& filter) noexcept;
    template <int Stages>
    static void snap(Filter<Stages>& filter) noexcept;
};
