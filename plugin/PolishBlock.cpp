/*
 * Runs the polish stage on a block in place, either wholly at the base rate or split in two. In
 * the split path the linear part works on the channels while a copy of the input goes up to 4x,
 * through the shaper and back down; a delay line holds the linear part back before the two are
 * summed. prepare sizes everything, including what only high quality uses, so setQuality can
 * switch modes just by changing flags and clearing memory. PolishState carries the shaper slots,
 * the amount ramp and the ring position between blocks.
 */
#include "PolishBlock.h"

#include "FrameLanes.h"
#include "dsp_internal.h"
#include "polish_internal.h"

#include <algorithm>
#include <cmath>

namespace
{

using tavrin::dsp::Lanes;
using tavrin::dsp::lanes;

// The shaper's level compensation for a clamped amount, and its cache in the polish record:
// worked out again only when the amount differs from the last one.
inline float amountGain(PolishState& s, float a) noexcept
{
    // The curve takes percent, and its result is negated before the conversion from decibels, so a
    // larger curve value means less gain.
    if (! s.amountGainValid || a != s.cachedAmount)
    {
        s.cachedAmountGain = tavrin::dsp::decibelsToGainOrZero(
            -tavrin::dsp::polishCurve5(tavrin::dsp::polishAmountCompensation, a * 100.0f));
        s.cachedAmount = a;
        s.amountGainValid = true;
    }
    return s.cachedAmountGain;
}

// The shaper of polishNonlinear on the oversampled frames, both channels side by side (lanes 0
// and 1), with the same float operations in the same order; the amount for frame k is
// start + (end - start) * k / span. With one channel only the left lanes of the frames and the
// left slot change.
template <bool Ramp>
void shapeFrames(PolishState& s, float* frames, int count, int nch, float start, float end, float span) noexcept
{
    using namespace tavrin::dsp;
    using namespace tavrin::frames;

    PolishNonlinearSlot& leftSlot = s.nonlinearState[2];
    PolishNonlinearSlot& rightSlot = s.nonlinearState[3];
    Lanes envelope = lanes(leftSlot.envelope, rightSlot.envelope);
    Lanes lastShaped = lanes(leftSlot.lastShaped, rightSlot.lastShaped);
    Lanes output = lanes(leftSlot.output, rightSlot.output);

    const Lanes attack = lanes(s.envelopeAttack4x), release = lanes(s.envelopeRelease4x);
    const Lanes zero = lanes(0.0f), envelopeLimit = lanes(0.75f);
    const Lanes k2Base = lanes(0.48f), k2Slope = lanes(4.3f), k2Low = lanes(0.16f), k2High = lanes(0.48f);
    const Lanes k3Slope = lanes(12.0f), k3Base = lanes(0.16f), k3Low = lanes(0.16f), k3High = lanes(3.0f);
    const Lanes pole = lanes(s.dcPole4x);

    const float step = end - start;
    const auto amountAt = [&](int k) noexcept {
        // With 256 frames span is 255, so a ramp from 0.2 to 0.6 starts at 0.2 and reaches 0.6 on
        // the last frame.
        const float a = Ramp ? start + step * static_cast<float>(k) / span : start + step;
        return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    };
    // Without a ramp every frame has the amount start + step (the signed zero step * k / span).
    Lanes amount = lanes(0.0f), gain = lanes(0.0f);
    if (! Ramp)
    {
        const float a = amountAt(0);
        amount = lanes(a);
        gain = lanes(amountGain(s, a));
    }

    for (int k = 0; k < count; ++k)
    {
        if (Ramp)
        {
            const float a = amountAt(k);
            amount = lanes(a);
            gain = lanes(amountGain(s, a));
        }
        float* frame = frames + 2 * k;
        const Lanes x = lanesLoadFrame(frame);

        const Lanes magnitude = lanesAbs(x);
        // One-pole follower: the envelope keeps the coefficient's share of its distance to the
        // magnitude. Going from 0 towards 1 with a coefficient of 0.9, it moves to 0.1.
        envelope = (envelope - magnitude) * lanesSelectGreater(magnitude, envelope, attack, release) + magnitude;
        const Lanes e = lanesClamp(envelope, zero, envelopeLimit);
        const Lanes e2 = e * e;
        // As the envelope rises, the square term shrinks and the cubic term grows: k2 and k3 are
        // 0.48 and 0.16 at e = 0, and 0.308 and 0.64 at e = 0.2. They reach their limits 0.16 and
        // 3 near e = 0.27 and e = 0.49.
        const Lanes k2 = lanesClamp(k2Base - k2Slope * e2, k2Low, k2High);
        const Lanes k3 = lanesClamp(k3Slope * e2 + k3Base, k3Low, k3High);
        const Lanes x2 = x * x;
        const Lanes y = (k3 * x2 * x + k2 * x2) * amount;

        // The square term adds a constant offset; differencing against the previous y with a leaky
        // sum removes it. The state is kept before the gain, so a gain change does not enter the
        // filter's memory.
        output = pole * output + (y - lastShaped);
        lastShaped = y;
        const Lanes shaped = output * gain;
        if (nch > 1)
            lanesStoreFrame(frame, shaped);
        else
            frame[0] = lane0(shaped);
    }

    // Written back so that the next block continues the envelope and the offset filter without a
    // jump.
    leftSlot = { lane0(envelope), lane0(lastShaped), lane0(output) };
    if (nch > 1)
        rightSlot = { lane1(envelope), lane1(lastShaped), lane1(output) };
}

} // namespace

void PolishBlock::prepare(double sampleRate, int channels, int maxBlock, const float settings[5], bool highQuality)
{
    channels = std::clamp(channels, 1, 2);
    maxBlock = std::max(maxBlock, 1);

    polishPrepare(&state, sampleRate, channels, maxBlock, settings, highQuality);

    oversampler.prepare(channels, maxBlock);

    if (copyBuffer.getNumChannels() != channels || copyBuffer.getNumSamples() != maxBlock)
        copyBuffer.setSize(channels, maxBlock);
    copyBuffer.clear();
    amounts.assign(static_cast<size_t>(maxBlock), 0.0f);

    // Read only after oversampler.prepare. The lower bound of 1 keeps the ring index in process
    // valid.
    const int lineLength = std::max(static_cast<int>(std::nearbyintf(oversampler.latencyInSamples())), 1);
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
        // Going from interval 64 to 8 with a countdown of 50 cuts it to 8, so the old, longer wait
        // is not served out.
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
    // Moving between modes 0 and 1 skips this part; moving between 2 and 1 runs both parts of the
    // function.
    if (highQuality != state.highQuality)
    {
        state.highQuality = highQuality;
        state.amountGainValid = false;
        for (auto& slot : state.nonlinearState)
            slot = {};
        oversampler.reset();
        for (auto& line : latencyLines)
            std::fill(line.begin(), line.end(), 0.0f);
        state.latencyPosition = 0;
    }
}

void PolishBlock::process(float** chans, int n, int nch) noexcept
{
    nch = std::min(nch, copyBuffer.getNumChannels());
    // Returns before any state is touched, since the copies and amounts hold only maxBlock
    // samples.
    if (n > state.maxBlock || nch <= 0 || n <= 0)
        return;

    float* copies[2] = { copyBuffer.getWritePointer(0), nch > 1 ? copyBuffer.getWritePointer(1) : nullptr };

    if (! state.highQuality)
    {
        polishProcess(&state, chans, n, nch, copies, amounts.data());
        return;
    }

    // Taken before polishLinear overwrites chans, because the shaper needs the unprocessed input.
    for (int c = 0; c < nch; ++c)
        std::copy(chans[c], chans[c] + n, copies[c]);

    polishLinear(&state, chans, n, nch, amounts.data());

    // The shaper amount moves once per block here, interpolated across the oversampled samples.
    const auto [start, end] = advanceAmount(n);

    const int upLength = 4 * n;
    const float span = static_cast<float>(std::max(upLength - 1, 1));
    oversampler.up(copies, n, nch);
    // A settled amount needs its gain worked out once instead of on each frame.
    if (end - start == 0.0f)
        shapeFrames<false>(state, oversampler.frames(), upLength, nch, start, end, span);
    else
        shapeFrames<true>(state, oversampler.frames(), upLength, nch, start, end, span);
    oversampler.down(copies, n, nch);

    // The shaper's output arrives late by the oversampler's latency; delay the linear part to
    // meet it.
    const int lineLength = latency();
    int position = state.latencyPosition;
    for (int c = 0; c < nch; ++c)
    {
        float* line = latencyLines[c].data();
        // Each channel starts from the same saved position, which is stored only after the channel
        // loop, so the lines stay in step.
        position = state.latencyPosition;
        for (int i = 0; i < n; ++i)
        {
            // Reading before writing gives a delay of exactly lineLength: with 4 slots, a sample
            // stored in slot 0 comes out four samples later.
            const float delayed = line[position];
            line[position] = chans[c][i];
            chans[c][i] = copies[c][i] + delayed;
            if (++position == lineLength)
                position = 0;
        }
    }
    state.latencyPosition = position;
}

// The end of one block is the start of the next, so the ramp stays continuous. With 100 steps left
// and n = 64, 36 remain; the next block of 64 finishes it, and setting current to target drops
// accumulated rounding.
std::pair<float, float> PolishBlock::advanceAmount(int n) noexcept
{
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
    return { start, amount.current };
}

// The lines are zeroed but keep their size, so latency() keeps its value.
void PolishBlock::resetStages() noexcept
{
    polishReset(&state);
    oversampler.reset();
    copyBuffer.clear();
    for (auto& line : latencyLines)
        std::fill(line.begin(), line.end(), 0.0f);
}

void polishStep(PolishBlock& polish, PeakingState& peaking, float** chans, int len, int nch) noexcept
{
    polish.process(chans, len, nch);
    peakingProcess(&peaking, chans, len, nch);
}
