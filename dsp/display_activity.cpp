// Activity of the audio side for the displays, and the tube animation followers.
#include "tavrin_dsp.h"

#include <algorithm>
#include <cmath>

namespace
{

// Turns audio levels into a 0 to 1 activity and lets the tube's glow, colour, compression and
// transient values ease after it. displayActivityUpdate reports activity only while the block
// counter keeps changing, so a stopped audio side reads as 0. Its result can be passed to
// tubeAnimationUpdate on each display tick, and tubeAnimationBrightness then derives the
// brightness from the followers.
float clampUnit(float x) noexcept
{
    if (! std::isfinite(x))
        return 0.0f;
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

float activityCurve(float x, float lowDb, float highDb, float exponent) noexcept
{
    if (! std::isfinite(x))
        return 0.0f;
    return std::pow(clampUnit((x - lowDb) / (highDb - lowDb)), exponent);
}

// One step of a follower towards target over dt seconds, with time constants per direction.
void animationFollow(float* value, float target, double dt, double riseSeconds, double fallSeconds) noexcept
{
    *value = clampUnit(*value);
    // The step is 1 - e^(-dt / tau), so the result does not depend on how a span is divided into
    // ticks.
    const double tau = target > *value ? riseSeconds : fallSeconds;
    *value += (target - *value) * static_cast<float>(-std::expm1(-dt / tau));
}

} // namespace

extern "C" {

TAVRIN_DSP_API float displayActivityUpdate(ActivityState* s, uint64_t blockCounter, double nowSeconds,
                                           double windowSeconds, float levelDb, float peakDb)
{
    if (! std::isfinite(nowSeconds) || ! std::isfinite(windowSeconds))
        return 0.0f;
    // The first call only notes the counter; activity needs a later change as proof of running
    // audio.
    if (! s->initialised)
    {
        s->initialised = 1;
        s->lastCounter = blockCounter;
        return 0.0f;
    }
    if (blockCounter != s->lastCounter)
    {
        s->lastTime = nowSeconds;
        s->lastCounter = blockCounter;
        s->seen = 1;
    }
    if (! s->seen || s->lastTime > nowSeconds || nowSeconds - s->lastTime > std::max(windowSeconds, 0.25))
        return 0.0f;
    // The weights add up to 1, reached with a peak of -3 dB and a level of -9 dB.
    return 0.78f * activityCurve(peakDb, -48.0f, -3.0f, 0.62f) + 0.22f * activityCurve(levelDb, -54.0f, -9.0f, 0.72f);
}

TAVRIN_DSP_API void tubeAnimationUpdate(TubeAnimationState* s, double dtSeconds, float activity, bool colourOn,
                                        bool compressionOn)
{
    if (! std::isfinite(dtSeconds) || dtSeconds <= 0.0)
        return;
    const double dt = std::min(dtSeconds, 0.25);

    const float a = (colourOn || compressionOn) ? clampUnit(activity) : 0.0f;
    animationFollow(&s->glow, a, dt, 0.095, 0.18);
    // An exponential fall never arrives at zero by itself.
    if (a == 0.0f && s->glow < 0.001f)
        s->glow = 0.0f;
    animationFollow(&s->colour, colourOn ? 1.0f : 0.0f, dt, 0.22, 0.34);
    animationFollow(&s->compression, compressionOn ? 1.0f : 0.0f, dt, 0.28, 0.42);
    // Uses the glow just updated: the transient is the part of the activity the glow has not
    // caught up with.
    animationFollow(&s->transient, std::max(a - s->glow, 0.0f), dt, 0.055, 0.19);

    const double phase = std::isfinite(s->phase) ? s->phase : 0.0;
    s->phase = std::fmod(phase + dt, 60.0);
}

TAVRIN_DSP_API float tubeAnimationBrightness(const TubeAnimationState* s)
{
    return std::pow(clampUnit(s->glow), 0.72f) * std::max(clampUnit(s->colour), clampUnit(s->compression));
}

} // extern "C"
