// The linear ramp shared by every parameter-driven gain, and the stand-alone in-place delay.
#include "dsp_internal.h"

#include <cmath>
#include <limits>

namespace
{

bool sameTarget(float stored, float target) noexcept
{
    // Two equal infinities differ by NaN, so non-finite values are compared directly; a NaN on
    // either side never matches.
    if (! std::isfinite(stored) || ! std::isfinite(target))
        return stored == target;

    const float d = std::fabs(target - stored);
    // Near zero the relative tolerance below shrinks towards nothing, so a difference up to the
    // smallest normal float already counts as equal.
    if (d <= std::numeric_limits<float>::min())
        return true;

    const float larger = std::fmax(std::fabs(stored), std::fabs(target));
    return d <= larger * std::numeric_limits<float>::epsilon();
}

} // namespace

extern "C" {

TAVRIN_DSP_API void smootherSetTarget(Smoother* s, float target)
{
    if (sameTarget(s->target, target))
        return;

    s->target = target;

    if (s->rampLength > 0)
    {
        s->stepsLeft = s->rampLength;
        // Measured from current, not the old target, so retargeting mid-ramp makes no jump: 0.25
        // to 1 over 4 samples steps by 0.1875.
        s->increment = (target - s->current) / static_cast<float>(s->rampLength);
    }
    else
    {
        s->current = target;
        s->stepsLeft = 0;
    }
}

TAVRIN_DSP_API void delayInPlace(float** channels, int numChannels, int numSamples, float** delayBuffers,
                                 int bufferLength, int* writePosition, int delaySamples)
{
    const int used = numChannels < 2 ? numChannels : 2;

    if (delaySamples < 0)
        return;
    if (delaySamples > bufferLength - 1)
        delaySamples = bufferLength - 1;
    // Also catches a one-sample buffer, whose delay was just clamped to 0.
    if (delaySamples <= 0 || numSamples <= 0)
        return;

    int position = *writePosition;
    for (int i = 0; i < numSamples; ++i)
    {
        // With bufferLength 8, position 2 and a delay of 5 give -3, which wraps to 5.
        int readIndex = position - delaySamples;
        while (readIndex < 0)
            readIndex += bufferLength;

        for (int c = 0; c < used; ++c)
        {
            const float delayed = delayBuffers[c][readIndex];
            // The input has to be stored before the delayed sample overwrites it in place.
            delayBuffers[c][position] = channels[c][i];
            channels[c][i] = delayed;
        }
        position = (position + 1) % bufferLength;
    }
    *writePosition = position;
}

} // extern "C"
