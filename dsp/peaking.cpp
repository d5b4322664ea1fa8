// The POLISH module's mid boost: a presence peak at 2 kHz with a broadband trim, so that the
// boost adds presence rather than loudness.
#include "biquad_lanes.h"
#include "dsp_internal.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr float maxBoostDb = 2.142f;
constexpr float maxTrimDb = -0.55034f;
constexpr float centreHz = 2000.0f;
constexpr double twoQ = 1.56; // Q 0.78
constexpr int normalInterval = 8;

} // namespace

extern "C" {

TAVRIN_DSP_API void peakingPrepare(PeakingState* s, double sampleRate, int channels, bool on)
{
    std::memset(s, 0, sizeof(*s));
    s->sampleRate = sampleRate;
    s->updateInterval = normalInterval;
    // The state serves one or two channels: 0 or a negative count becomes 1, and 6 becomes 2.
    s->channels = channels >= 3 ? 2 : (channels >= 1 ? channels : 1);

    const float initial = on ? 1.0f : 0.0f;
    s->amount.current = initial;
    s->amount.target = initial;
    s->amount.rampLength = tavrin::dsp::rampLengthSamples(sampleRate, 0.05);

    // -1 lies outside the clamped range, so the update below cannot return early. With the 0 left
    // by memset and on false, it would, leaving the coefficients and the compensation at zero.
    s->lastAmount = -1.0f;
    peakingUpdate(s, initial);
}

TAVRIN_DSP_API void peakingUpdate(PeakingState* s, float amount)
{
    // A NaN fails both comparisons and ends up as 0.
    const float x = amount > 1.0f ? 1.0f : (amount >= 0.0f ? amount : 0.0f);
    if (x == s->lastAmount)
        return;
    s->lastAmount = x;

    const float g = x * maxBoostDb;
    BiquadCoefficients c = tavrin::dsp::identityBiquad();
    if (std::fabs(g) >= 1e-9f)
    {
        // The cookbook's A is the square root of the peak's linear gain, hence 40 rather than 20.
        // At full amount A is about 1.131 and the gain at the centre about 1.28.
        const double A = std::pow(10.0, static_cast<double>(g) / 40.0);
        // The centre stays below the Nyquist frequency; the limit takes over at sample rates under
        // about 4444 Hz.
        const double f = std::fmin(static_cast<float>(0.45 * s->sampleRate), centreHz);
        const double w = 2.0 * pi * f / s->sampleRate;
        c = tavrin::dsp::cookbookPeaking(std::cos(w), std::sin(w) / twoQ, A);
    }
    s->b0 = c.b0;
    s->b1 = c.b1;
    s->b2 = c.b2;
    s->a1 = c.a1;
    s->a2 = c.a2;

    // The trim is linear in dB, so half the amount gives half of maxTrimDb, about -0.275 dB.
    s->compensation = tavrin::dsp::decibelsToGainOrZero(maxTrimDb * x);
}

TAVRIN_DSP_API void peakingProcess(PeakingState* s, float** ch, int n, int nch)
{
    if (nch < 0)
        return;
    // Channels beyond the prepared count are left untouched. With no channel to process, the
    // function returns before the amount ramp advances.
    const int k = nch < s->channels ? nch : s->channels;
    if (k == 0)
        return;

    BiquadCoefficients c { s->b0, s->b1, s->b2, s->a1, s->a2 };
    if (k == 2)
    {
        // Both channels side by side in lanes 0 and 1, each lane doing what the loop below does.
        using namespace tavrin::dsp;
        const auto load = [&](Lanes(&v)[6]) noexcept {
            v[0] = lanes(s->b0);
            v[1] = lanes(s->b1);
            v[2] = lanes(s->b2);
            v[3] = lanes(s->a1);
            v[4] = lanes(s->a2);
            v[5] = lanes(s->compensation);
        };
        Lanes v[6];
        load(v);
        StereoBiquad section(s->state);
        float* const left = ch[0];
        float* const right = ch[1];
        // The follower and countdown step in local copies (the update reads neither).
        Smoother amount = s->amount;
        int countdown = s->updateCountdown;
        for (int i = 0; i < n; ++i)
        {
            // The ramp steps on each sample although the design reads it only at updates, so its
            // duration does not depend on updateInterval.
            const float a = smootherNext(amount);
            // The countdown is 0 after peakingPrepare, so the first sample designs at once and
            // later updates fall on samples 8, 16 and so on. It is kept between calls, which makes
            // the spacing independent of the block size.
            if (--countdown <= 0)
            {
                peakingUpdate(s, a);
                countdown = s->updateInterval;
                // The lanes hold copies of the coefficients and compensation, so they have to be
                // read again after an update.
                load(v);
            }
            const Lanes x = lanes(left[i], right[i]);
            const Lanes out = section.step(v[0], v[1], v[2], v[3], v[4], x) * v[5];
            left[i] = lane0(out);
            right[i] = lane1(out);
        }
        // The filter memory goes back to the state here, so that the next block continues without
        // a jump.
        section.store(s->state);
        s->amount = amount;
        s->updateCountdown = countdown;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float a = tavrin::dsp::smootherNext(s->amount);
        if (--s->updateCountdown <= 0)
        {
            peakingUpdate(s, a);
            s->updateCountdown = s->updateInterval;
            c = BiquadCoefficients { s->b0, s->b1, s->b2, s->a1, s->a2 };
        }

        // The coefficients are shared, while the two memory values belong to the channel. The
        // compensation is read from the state and so needs no refresh after an update.
        for (int j = 0; j < k; ++j)
            ch[j][i] = tavrin::dsp::biquadStep(c, s->state[j][0], s->state[j][1], ch[j][i]) * s->compensation;
    }
}

} // extern "C"
