// The PRE module's 90 Hz high-pass, crossfaded with its input by an on/off ramp.
#include "biquad_lanes.h"
#include "dsp_internal.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double cornerHz = 90.0;
constexpr double minDesignRate = 1000.0;

// Cookbook high-pass with Q = 1/sqrt 2. The divisor is sqrt 2 rounded to float and widened, so
// alpha = sin w / 1.41421354.
BiquadCoefficients highPass(double sampleRate) noexcept
{
    const double r = std::fmax(sampleRate, minDesignRate); // a NaN rate is designed as 1000 Hz
    const double f = std::fmin(0.45 * r, cornerHz);
    const double w = 2.0 * pi * f / r;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / static_cast<double>(1.41421354f);
    const double a0 = 1.0 + alpha;
    return BiquadCoefficients { static_cast<float>((1.0 + cosW) * 0.5 / a0), static_cast<float>(-(1.0 + cosW) / a0),
                                static_cast<float>((1.0 + cosW) * 0.5 / a0), static_cast<float>(-2.0 * cosW / a0),
                                static_cast<float>((1.0 - alpha) / a0) };
}

} // namespace

extern "C" {

TAVRIN_DSP_API void lowCutPrepare(LowCutState* s, double sampleRate, bool enabled)
{
    std::memset(s, 0, sizeof(*s));

    const BiquadCoefficients c = highPass(sampleRate);
    s->b0 = c.b0;
    s->b1 = c.b1;
    s->b2 = c.b2;
    s->a1 = c.a1;
    s->a2 = c.a2;

    s->enable.current = enabled ? 1.0f : 0.0f;
    s->enable.target = s->enable.current;
    s->enable.rampLength = tavrin::dsp::rampLengthSamples(sampleRate, 0.1);
}

TAVRIN_DSP_API void lowCutProcess(LowCutState* s, float** ch, int n, int nch)
{
    const int k = nch < 0 ? 0 : (nch < 2 ? nch : 2);
    const BiquadCoefficients c { s->b0, s->b1, s->b2, s->a1, s->a2 };

    if (k == 2)
    {
        // Both channels side by side in lanes 0 and 1, each lane doing what the loop below does.
        using namespace tavrin::dsp;
        const Lanes b0 = lanes(c.b0), b1 = lanes(c.b1), b2 = lanes(c.b2), a1 = lanes(c.a1), a2 = lanes(c.a2);
        StereoBiquad section(s->state);
        float* const left = ch[0];
        float* const right = ch[1];
        Smoother enable = s->enable;
        for (int i = 0; i < n; ++i)
        {
            const Lanes e = lanes(smootherNext(enable));
            const Lanes x = lanes(left[i], right[i]);
            const Lanes y = section.step(b0, b1, b2, a1, a2, x);
            const Lanes out = (y - x) * e + x;
            left[i] = lane0(out);
            right[i] = lane1(out);
        }
        section.store(s->state);
        s->enable = enable;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float e = tavrin::dsp::smootherNext(s->enable);
        for (int j = 0; j < k; ++j)
        {
            // The filter runs even when switched off, so its state is current at switch-on; with
            // e = 0 the crossfade returns x bit-exact.
            const float x = ch[j][i];
            const float y = tavrin::dsp::biquadStep(c, s->state[j][0], s->state[j][1], x);
            ch[j][i] = (y - x) * e + x;
        }
    }
}

} // extern "C"
