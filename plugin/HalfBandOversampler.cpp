#include "HalfBandOversampler.h"

#include "FrameLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{

using tavrin::dsp::Lanes;
using tavrin::dsp::lanes;
using tavrin::dsp::lanesHighToLow;
using tavrin::dsp::lanesLoad;
using tavrin::dsp::lanesLowHigh;
using tavrin::dsp::lanesStore;
using tavrin::frames::lanesLeftOf;
using tavrin::frames::lanesLoadFrame;
using tavrin::frames::lanesStoreFrame;

// One half-band filter held in registers for a pass. Row n runs the direct path's allpass n in
// lanes 0, 1 and the delayed path's allpass n in lanes 2, 3; where the delayed path has one
// allpass fewer, its lanes of the last row pass their input on. Each allpass is
// y = a x + s; s = x - a y, as the framework computes it.
template <int Stages>
struct Cascade
{
    static constexpr int rows = (Stages + 1) / 2;
    static constexpr int delayedRows = Stages / 2;

    Lanes a[rows];
    Lanes s[rows];

    Cascade(const float (&coefficients)[rows][4], const float (&state)[rows][4]) noexcept
    {
        for (int n = 0; n < rows; ++n)
        {
            a[n] = lanesLoad(coefficients[n]);
            s[n] = lanesLoad(state[n]);
        }
    }

    void store(float (&state)[rows][4]) const noexcept
    {
        for (int n = 0; n < rows; ++n)
            lanesStore(state[n], s[n]);
    }

    Lanes step(Lanes x) noexcept
    {
        for (int n = 0; n < rows; ++n)
        {
            const Lanes y = a[n] * x + s[n];
            s[n] = x - a[n] * y;
            x = n < delayedRows ? y : lanesLowHigh(y, x);
        }
        return x;
    }
};

// The right channel's lanes (1 and 3) of every row back from a copy taken before a pass.
template <int Rows>
void restoreRight(float (&state)[Rows][4], const float (&saved)[Rows][4]) noexcept
{
    for (int n = 0; n < Rows; ++n)
    {
        state[n][1] = saved[n][1];
        state[n][3] = saved[n][3];
    }
}

// The framework's filter stages for these widths and depths at maximum quality: stage 1 (the
// outer one) with half the transition width of stage 2 and 10 dB more depth.
constexpr float upWidth1 = 0.10f * 0.5f, upDepth1 = -90.0f, downWidth1 = 0.12f * 0.5f, downDepth1 = -75.0f;
constexpr float upWidth2 = 0.10f, upDepth2 = -80.0f, downWidth2 = 0.12f, downDepth2 = -65.0f;

} // namespace

template <int Stages>
void HalfBandOversampler::design(Filter<Stages>& filter, float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod(transitionWidth,
                                                                                                   stopbandDb);
    // The delayed path begins with a plain delay, which the polyphase form leaves out.
    const int direct = structure.directPath.size();
    const int delayed = structure.delayedPath.size() - 1;
    jassert(direct == (Stages + 1) / 2 && delayed == Stages / 2);
    filter = {};
    for (int n = 0; n < std::min(direct, (Stages + 1) / 2); ++n)
        filter.coefficients[n][0] = filter.coefficients[n][1] = structure.directPath.getObjectPointer(n)->coefficients[0];
    for (int n = 0; n < std::min(delayed, Stages / 2); ++n)
        filter.coefficients[n][2] = filter.coefficients[n][3]
            = structure.delayedPath.getObjectPointer(n + 1)->coefficients[0];
}

template <int Stages>
void HalfBandOversampler::clear(Filter<Stages>& filter) noexcept
{
    for (auto& row : filter.state)
        std::fill(std::begin(row), std::end(row), 0.0f);
    filter.delayed[0] = filter.delayed[1] = 0.0f;
}

template <int Stages>
void HalfBandOversampler::snap(Filter<Stages>& filter) noexcept
{
    // The framework flushes tiny allpass states to zero after each block.
    for (auto& row : filter.state)
        for (float& s : row)
            juce::dsp::util::snapToZero(s);
}

void HalfBandOversampler::prepare(int channelCount, int maxBlockSize)
{
    channels = std::clamp(channelCount, 1, 2);
    maxBlock = std::max(maxBlockSize, 1);

    design(up1, upWidth1, upDepth1);
    design(down1, downWidth1, downDepth1);
    design(up2, upWidth2, upDepth2);
    design(down2, downWidth2, downDepth2);

    // The framework's figure for these stages: their phase delay near 0 Hz, summed over the two
    // rates, then made whole by a fractional delay of at least 0.618 samples.
    juce::dsp::Oversampling<float> reference(1, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                             false);
    const float uncompensated = reference.getLatencyInSamples();
    float fractional = 1.0f - (uncompensated - std::floor(uncompensated));
    if (fractional == 1.0f)
        fractional = 0.0f;
    else if (fractional < 0.618f)
        fractional += 1.0f;
    latency = uncompensated + fractional;

    // The compensation is a first-order allpass (Thiran) delay line. For a delay below 1.618 it
    // reads the newest and the previous input; a whole part of 1 moves into the fraction.
    thiranActive = fractional > 0.0f;
    float delay = std::clamp(fractional, 0.0f, 8.0f);
    float whole = std::floor(delay);
    float fraction = delay - whole;
    if (fraction < 0.618f && whole >= 1.0f)
    {
        fraction += 1.0f;
        whole -= 1.0f;
    }
    jassert(whole == 0.0f);
    thiranAlpha = (1.0f - fraction) / (1.0f + fraction);

    half.assign(static_cast<size_t>(4 * maxBlock), 0.0f);
    quad.assign(static_cast<size_t>(8 * maxBlock), 0.0f);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    clear(up1);
    clear(up2);
    clear(down2);
    clear(down1);
    thiranInput[0] = thiranInput[1] = thiranOutput[0] = thiranOutput[1] = 0.0f;
    std::fill(half.begin(), half.end(), 0.0f);
    std::fill(quad.begin(), quad.end(), 0.0f);
}

void HalfBandOversampler::up(const float* const* input, int n, int nch) noexcept
{
    n = std::clamp(n, 0, maxBlock);
    nch = std::min(nch, channels);
    if (nch <= 0)
        return;
    const float* left = input[0];
    const float* right = nch > 1 ? input[1] : input[0];
    // A block without the prepared right channel leaves that channel's outer stage as it was.
    const bool keepRight = channels > nch;
    float saved[Cascade<upStages1>::rows][4];
    if (keepRight)
        std::copy(&up1.state[0][0], &up1.state[0][0] + sizeof(saved) / sizeof(float), &saved[0][0]);

    float* h = half.data();
    Cascade<upStages1> outer(up1.coefficients, up1.state);
    for (int t = 0; t < n; ++t)
    {
        Lanes y = outer.step(lanes(left[t], right[t], left[t], right[t]));
        if (keepRight)
            y = lanesLeftOf(y, lanesLoad(h + 4 * t));
        lanesStore(h + 4 * t, y);
    }
    outer.store(up1.state);
    if (keepRight)
        restoreRight(up1.state, saved);
    snap(up1);

    // The inner stage runs every prepared channel.
    float* q = quad.data();
    Cascade<upStages2> inner(up2.coefficients, up2.state);
    for (int u = 0; u < 2 * n; ++u)
        lanesStore(q + 4 * u, inner.step(lanesLoadFrame(h + 2 * u)));
    inner.store(up2.state);
    snap(up2);
}

void HalfBandOversampler::down(float* const* output, int n, int nch) noexcept
{
    n = std::clamp(n, 0, maxBlock);
    nch = std::min(nch, channels);
    if (nch <= 0)
        return;
    const Lanes oneHalf = lanes(0.5f);

    // Each output is (the delayed path's previous output + the direct path's output) / 2.
    float* h = half.data();
    const float* q = quad.data();
    Cascade<downStages2> inner(down2.coefficients, down2.state);
    Lanes previous = lanes(down2.delayed[0], down2.delayed[1]);
    for (int u = 0; u < 2 * n; ++u)
    {
        const Lanes y = inner.step(lanesLoad(q + 4 * u));
        lanesStoreFrame(h + 2 * u, (previous + y) * oneHalf);
        previous = lanesHighToLow(y);
    }
    inner.store(down2.state);
    down2.delayed[0] = tavrin::dsp::lane0(previous);
    down2.delayed[1] = tavrin::dsp::lane1(previous);
    snap(down2);

    const bool stereo = nch > 1;
    const bool keepRight = channels > nch;
    float saved[Cascade<downStages1>::rows][4];
    if (keepRight)
        std::copy(&down1.state[0][0], &down1.state[0][0] + sizeof(saved) / sizeof(float), &saved[0][0]);

    float* left = output[0];
    float* right = stereo ? output[1] : nullptr;
    Cascade<downStages1> outer(down1.coefficients, down1.state);
    previous = lanes(down1.delayed[0], down1.delayed[1]);
    const Lanes alpha = lanes(thiranAlpha);
    Lanes lastIn = lanes(thiranInput[0], thiranInput[1]);
    Lanes lastOut = lanes(thiranOutput[0], thiranOutput[1]);
    for (int t = 0; t < n; ++t)
    {
        const Lanes y = outer.step(lanesLoad(h + 4 * t));
        Lanes x = (previous + y) * oneHalf;
        previous = lanesHighToLow(y);
        if (thiranActive)
        {
            const Lanes d = lastIn + alpha * (x - lastOut);
            lastIn = x;
            lastOut = d;
            x = d;
        }
        left[t] = tavrin::dsp::lane0(x);
        if (stereo)
            right[t] = tavrin::dsp::lane1(x);
    }
    outer.store(down1.state);
    if (keepRight)
        restoreRight(down1.state, saved);
    const int kept = stereo ? 2 : 1;
    const float previousOut[2] = { tavrin::dsp::lane0(previous), tavrin::dsp::lane1(previous) };
    const float lastInOut[2] = { tavrin::dsp::lane0(lastIn), tavrin::dsp::lane1(lastIn) };
    const float lastOutOut[2] = { tavrin::dsp::lane0(lastOut), tavrin::dsp::lane1(lastOut) };
    for (int c = 0; c < kept; ++c)
    {
        down1.delayed[c] = previousOut[c];
        thiranInput[c] = lastInOut[c];
        thiranOutput[c] = lastOutOut[c];
    }
    snap(down1);
}
