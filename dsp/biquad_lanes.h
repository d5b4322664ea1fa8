// A cascade of biquads (transposed direct form II) on one or two channels, run in two pipelined
// halves: lanes 0 and 1 carry the two channels of sample k through the first half of the
// sections while lanes 2 and 3 carry those of sample k - 1 through the second half. Each lane does
// exactly what the one-section-after-another scalar loop does, so the results are the same bits;
// the pipelining halves the chain of dependent operations per sample.
#pragma once

#include "float_lanes.h"
#include "tavrin_dsp.h"

namespace tavrin::dsp
{

// One biquad section on two channels side by side: the states z1 and z2 of state[channel] in lanes
// 0 and 1, stepped with the operations of biquadStep in each lane.
struct StereoBiquad
{
    Lanes z1, z2;

    explicit StereoBiquad(const float (&state)[2][2]) noexcept
        : z1(lanes(state[0][0], state[1][0])), z2(lanes(state[0][1], state[1][1]))
    {
    }

    inline Lanes step(Lanes b0, Lanes b1, Lanes b2, Lanes a1, Lanes a2, Lanes x) noexcept
    {
        const Lanes y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void store(float (&state)[2][2]) const noexcept
    {
        state[0][0] = lane0(z1);
        state[1][0] = lane1(z1);
        state[0][1] = lane0(z2);
        state[1][1] = lane1(z2);
    }
};

struct BiquadLanes
{
    static constexpr int maxSections = 32;
    static constexpr int maxSteps = maxSections / 2;

    int steps = 0;      // sections of the first half
    int count = 0;      // sections in all
    Lanes c[maxSteps][5];
    Lanes z1[maxSteps], z2[maxSteps];
    float* state[2][maxSections] = {}; // per channel and section: its s1 (s2 follows)
    bool stereo = false;

    // Sections in processing order; states[c][j] points at section j's two floats of channel c
    // (states[1] is read only for two channels).
    void load(const BiquadCoefficients* const* sections, float* const* const* states, int sectionCount,
              bool twoChannels) noexcept
    {
        count = sectionCount;
        steps = (sectionCount + 1) / 2;
        stereo = twoChannels;
        for (int j = 0; j < steps; ++j)
        {
            const int second = steps + j;
            const BiquadCoefficients& a = *sections[j];
            const BiquadCoefficients zero {};
            const BiquadCoefficients& b = second < count ? *sections[second] : zero;
            c[j][0] = lanes(a.b0, a.b0, b.b0, b.b0);
            c[j][1] = lanes(a.b1, a.b1, b.b1, b.b1);
            c[j][2] = lanes(a.b2, a.b2, b.b2, b.b2);
            c[j][3] = lanes(a.a1, a.a1, b.a1, b.a1);
            c[j][4] = lanes(a.a2, a.a2, b.a2, b.a2);
        }
        for (int j = 0; j < count; ++j)
        {
            state[0][j] = states[0][j];
            state[1][j] = twoChannels ? states[1][j] : nullptr;
        }
        for (int j = 0; j < steps; ++j)
        {
            const int second = steps + j;
            const auto get = [&](int ch, int section, int which) noexcept {
                return section < count && (ch == 0 || stereo) ? state[ch][section][which] : 0.0f;
            };
            z1[j] = lanes(get(0, j, 0), get(1, j, 0), get(0, second, 0), get(1, second, 0));
            z2[j] = lanes(get(0, j, 1), get(1, j, 1), get(0, second, 1), get(1, second, 1));
        }
    }

    void store() const noexcept
    {
        for (int j = 0; j < steps; ++j)
        {
            alignas(16) float a[4], b[4];
            lanesStore(a, z1[j]);
            lanesStore(b, z2[j]);
            const int second = steps + j;
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            {
                state[ch][j][0] = a[ch];
                state[ch][j][1] = b[ch];
                if (second < count)
                {
                    state[ch][second][0] = a[2 + ch];
                    state[ch][second][1] = b[2 + ch];
                }
            }
        }
    }

    // One pass of both halves; the last step of an odd count passes lanes 2 and 3 through.
    inline Lanes step(Lanes v) noexcept
    {
        for (int j = 0; j < steps; ++j)
        {
            const Lanes out = c[j][0] * v + z1[j];
            z1[j] = c[j][1] * v - c[j][3] * out + z2[j];
            z2[j] = c[j][2] * v - c[j][4] * out;
            v = (count & 1) != 0 && j == steps - 1 ? lanesLowHigh(out, v) : out;
        }
        return v;
    }

    // Samples begin..end-1: in(k) gives sample k of both channels in lanes 0 and 1 (already
    // scaled as the cascade's input), out(k, y) takes the cascade's output for sample k in lanes
    // 0 and 1. in(k) is always called before out(k - 1).
    template <class In, class Out>
    inline void run(int begin, int end, In&& in, Out&& out) noexcept
    {
        if (begin >= end || count == 0)
            return;
        if (count == 1)
        {
            // A single section has no second half to overlap with.
            for (int k = begin; k < end; ++k)
            {
                const Lanes v = in(k);
                const Lanes o = c[0][0] * v + z1[0];
                z1[0] = c[0][1] * v - c[0][3] * o + z2[0];
                z2[0] = c[0][2] * v - c[0][4] * o;
                out(k, o);
            }
            return;
        }
        start(in(begin));
        for (int k = begin + 1; k < end; ++k)
            out(k - 1, next(in(k)));
        out(end - 1, finish());
    }

    // The same run one sample at a time, for two sections or more: start() takes the first
    // sample, next() each further one and returns the output of the sample before it, finish()
    // returns the last sample's output.
    inline void start(Lanes v) noexcept
    {
        // The first sample runs the first half alone: the second half's states stay as they are.
        Lanes keep1[maxSteps], keep2[maxSteps];
        for (int j = 0; j < steps; ++j)
        {
            keep1[j] = z1[j];
            keep2[j] = z2[j];
        }
        pending = step(v);
        for (int j = 0; j < steps; ++j)
        {
            z1[j] = lanesLowHigh(z1[j], keep1[j]);
            z2[j] = lanesLowHigh(z2[j], keep2[j]);
        }
        applyLaterDesigns();
    }

    inline Lanes next(Lanes v) noexcept
    {
        const Lanes y = step(lanesLowToHigh(v, pending));
        pending = y;
        applyLaterDesigns();
        return lanesHighToLow(y);
    }

    inline Lanes finish() noexcept
    {
        // The last sample runs the second half alone.
        Lanes keep1[maxSteps], keep2[maxSteps];
        for (int j = 0; j < steps; ++j)
        {
            keep1[j] = z1[j];
            keep2[j] = z2[j];
        }
        const Lanes y = step(lanesLowToHigh(lanes(0.0f), pending));
        for (int j = 0; j < steps; ++j)
        {
            z1[j] = lanesLowHigh(keep1[j], z1[j]);
            z2[j] = lanesLowHigh(keep2[j], z2[j]);
        }
        return lanesHighToLow(y);
    }

    // A new design of one section during a streaming run, for the samples from the next one
    // given on. A section of the first half takes it at once; one of the second half still runs
    // the sample before through its old design, so it takes it after the next step.
    inline void redesign(int section, const BiquadCoefficients& a) noexcept
    {
        const float v[5] = { a.b0, a.b1, a.b2, a.a1, a.a2 };
        if (section < steps)
        {
            for (int t = 0; t < 5; ++t)
                c[section][t] = lanesLowHigh(lanes(v[t]), c[section][t]);
            return;
        }
        int i = 0;
        while (i < laterCount && later[i] != section - steps)
            ++i;
        later[i] = section - steps;
        for (int t = 0; t < 5; ++t)
            laterValues[i][t] = v[t];
        laterCount = i < laterCount ? laterCount : i + 1;
    }

private:
    Lanes pending {};
    int laterCount = 0;
    int later[maxSteps] = {};
    float laterValues[maxSteps][5] = {};

    inline void applyLaterDesigns() noexcept
    {
        for (int i = 0; i < laterCount; ++i)
            for (int t = 0; t < 5; ++t)
                c[later[i]][t] = lanesLowHigh(c[later[i]][t], lanes(laterValues[i][t]));
        laterCount = 0;
    }
};

} // namespace tavrin::dsp
