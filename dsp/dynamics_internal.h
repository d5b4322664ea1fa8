// Pieces shared by the multiband compressor, the conditioner and the dynamics chain: the
// three-crossover detection split, the six-shelf cascade, the envelope followers and the level
// conversion, plus the chain's make-up curve and the conditioner's depth analysis, which are
// pure functions kept here so that they can be checked without running audio.
#pragma once

#include "dsp_internal.h"
#include "float_lanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tavrin::dsp
{

inline constexpr float crossoverFrequenciesHz[3] = { 300.0f, 1800.0f, 10000.0f };

// Designs one split point and binds its four state views to storage + 2j (channels floats each,
// capacity two). A frequency at or above Nyquist would make tan() negative or infinite and the
// sections unstable; it is designed at 0.49 fs instead.
void crossoverPrepare(CrossoverSection& section, double sampleRate, float frequencyHz, float* storage,
                      int channels) noexcept;

// Zeroes the channel floats that the section's views cover.
void crossoverClear(CrossoverSection& section) noexcept;

// Runs x of one channel through the three crossovers (each on the high part of the previous) and
// raises peak[b] to the magnitude of band b: the three low outputs, then the last high output.
inline void splitBandPeaks(const CrossoverSection (&crossovers)[3], int channel, float x, float (&peak)[4]) noexcept
{
    float in = x;
    for (int i = 0; i < 3; ++i)
    {
        const CrossoverSection& c = crossovers[i];
        float& s1 = c.s1.first[channel];
        float& s2 = c.s2.first[channel];
        float& s3 = c.s3.first[channel];
        float& s4 = c.s4.first[channel];
        const float g = c.g;
        const float k = c.k;
        const float gk = g + k;

        const float hp = (in - gk * s1 - s2) * c.a1;
        const float bp = g * hp + s1;
        s1 = bp + g * hp;
        const float lp = g * bp + s2;
        s2 = lp + g * bp;

        const float hq = (lp - gk * s3 - s4) * c.a1;
        const float bq = g * hq + s3;
        s3 = bq + g * hq;
        const float lq = g * bq + s4;
        s4 = lq + g * bq;

        // lq is the fourth-order Linkwitz-Riley low-pass; the first section's all-pass minus it
        // is the matching high-pass, so the bands sum to an all-pass.
        const float low = lq;
        const float high = (lp - k * bp + hp) - lq;
        peak[i] = std::max(peak[i], std::fabs(low));
        in = high;
    }
    peak[3] = std::max(peak[3], std::fabs(in));
}

// x through the six shelves in the order 4, 5, 2, 3, 0, 1 (10 kHz, 1800 Hz, 300 Hz pairs), each
// set's output feeding the next; state is one channel's [set][z1, z2].
inline float shelfCascadeRun(float x, const float (&coefs)[6][5], float (&state)[6][2]) noexcept
{
    constexpr int order[6] = { 4, 5, 2, 3, 0, 1 };
    float y = x;
    for (int set : order)
    {
        const float* c = coefs[set];
        const BiquadCoefficients b { c[0], c[1], c[2], c[3], c[4] };
        y = biquadStep(b, state[set][0], state[set][1], y);
    }
    return y;
}

// max(20 log10(max(x, 1e-9)), -180); a NaN level reads as the floor.
inline float linearToDb(float x) noexcept
{
    const float level = 20.0f * log10Float(x > 1e-9f ? x : 1e-9f);
    return level > -180.0f ? level : -180.0f;
}

// linearToDb over a run of levels, and decibelsToGainOrZero over a run of gains in dB.
inline void levelsDb(const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = linearToDb(in[i]);
}

inline void gainsFromDb(const float* in, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 1 < count; i += 2)
        decibelsToGainsOrZero(in[i], in[i + 1], out[i], out[i + 1]);
    if (i < count)
        out[i] = decibelsToGainOrZero(in[i]);
}

// Attack when the peak is above the envelope, release otherwise (a tie releases).
inline float followPeak(float envelope, float peak, float attackCoef, float releaseCoef) noexcept
{
    return onePoleStep(envelope, peak, peak > envelope ? attackCoef : releaseCoef);
}

// Moves both envelopes of one band; the caller moves the blend after its target's tick update.
inline void followDetector(DynamicsDetector& d, float peak, float attackCoef, float fastReleaseCoef,
                           float slowReleaseCoef) noexcept
{
    d.envelopeFast = followPeak(d.envelopeFast, peak, attackCoef, fastReleaseCoef);
    d.envelopeSlow = followPeak(d.envelopeSlow, peak, attackCoef, slowReleaseCoef);
}

inline float blendedEnvelope(const DynamicsDetector& d) noexcept
{
    return d.envelopeFast + (d.envelopeSlow - d.envelopeFast) * d.blend;
}

// The band's ratio as the slope of its reduction above the knee.
inline float reductionSlope(const DynamicsBand& band) noexcept
{
    return 1.0f - 1.0f / band.ratio;
}

// gainReduction with the band's reductionSlope worked out beforehand.
inline float gainReductionWithSlope(float levelDb, const DynamicsBand& band, float thresholdShiftDb,
                                    float slope) noexcept
{
    const float over = levelDb - (band.thresholdDb - thresholdShiftDb);
    const float knee = band.kneeDb;

    float r = 0.0f;
    if (knee > 0.0f)
    {
        const float half = knee * 0.5f;
        if (over >= half)
            r = slope * over;
        else if (over > -half)
            r = slope * (over + half) * (over + half) / (2.0f * knee);
    }
    else
    {
        r = slope * std::max(over, 0.0f);
    }

    if (r < 0.0f)
        return 0.0f;
    return std::min(r, band.maxReductionDb);
}

// dynamicsGainReduction, inline for the stages' per-sample paths (the exported function calls it).
inline float gainReduction(float levelDb, const DynamicsBand& band, float thresholdShiftDb) noexcept
{
    return gainReductionWithSlope(levelDb, band, thresholdShiftDb, reductionSlope(band));
}

// Envelope levels between which a band's gain computer must take the logarithm. At or below
// `silent` the reduction is exactly 0; at or above `full` it is at least `fullReductionDb`
// (for the blend target: its full scale, for the reduction: the band's largest reduction). Both
// bounds keep a margin of 0.01 dB from the exact crossing, far beyond the rounding of the level
// conversion, so a skipped logarithm gives the same result as a computed one.
struct LevelWindow
{
    float silent = 0.0f;
    float full = 0.0f;
};

inline LevelWindow levelWindow(const DynamicsBand& band, float levelOffsetDb, float thresholdShiftDb,
                               float fullReductionDb) noexcept
{
    constexpr double margin = 0.01;
    const double threshold = static_cast<double>(band.thresholdDb) - thresholdShiftDb - levelOffsetDb;
    const double slope = 1.0 - 1.0 / static_cast<double>(band.ratio);
    const double knee = band.kneeDb;
    const auto linear = [](double dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); };

    LevelWindow w;
    const double half = knee > 0.0 ? knee * 0.5 : 0.0;
    w.silent = linear(threshold - half - margin);
    // The reduction only reaches fullReductionDb if the band's largest reduction allows it.
    if (! (slope > 0.0) || ! (fullReductionDb > 0.0f) || ! (fullReductionDb <= band.maxReductionDb))
    {
        w.full = std::numeric_limits<float>::infinity();
        return w;
    }
    double over = fullReductionDb / slope;
    if (knee > 0.0)
    {
        const double inKnee = std::sqrt(2.0 * knee * fullReductionDb / slope) - half;
        over = inKnee < half ? inKnee : over;
    }
    w.full = linear(threshold + over + margin);
    return w;
}

// Linear make-up gain of the dynamics chain for an amount of 0..100 (clamped; NaN acts as 0):
// linear in dB between 0, 1.20928, 2.36506, 2.97981 and 3.14718 dB at 0, 25, 50, 75 and 100.
float dynamicsMakeupGain(float amount) noexcept;

// Depth target of conditioner band b (0..3) at one analysis tick, in dB. levelDb and reductionDb
// are the band's latest detector values, u the amount scale of the reductions (0..0.5), shift
// the threshold shift in dB, previousTargetDb the target before this tick (kept inside the
// hysteresis window).
float conditionerDepthTarget(int band, float levelDb, float reductionDb, float u, float shift,
                             float previousTargetDb) noexcept;

} // namespace tavrin::dsp

namespace tavrin::dsp
{

// Samples per pass of the stages' block loops: their per-sample values live on the stack.
inline constexpr int dynamicsChunk = 64;

// The three crossovers of one stage with their integrator states copied out of the caller's
// storage, both channels side by side in lanes 0 and 1, so that a pass over a chunk keeps them in
// registers; store() writes them back.
struct SplitBank
{
    Lanes g[3], k[3], gk[3], a1[3];
    Lanes s[3][4]; // [crossover][s1..s4], lane = channel

    void load(const CrossoverSection (&crossovers)[3], int channels) noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            const CrossoverSection& c = crossovers[i];
            g[i] = lanes(c.g);
            k[i] = lanes(c.k);
            gk[i] = lanes(c.g + c.k);
            a1[i] = lanes(c.a1);
            const ChannelView* views[4] = { &c.s1, &c.s2, &c.s3, &c.s4 };
            for (int j = 0; j < 4; ++j)
                s[i][j] = lanes(channels > 0 ? views[j]->first[0] : 0.0f, channels > 1 ? views[j]->first[1] : 0.0f);
        }
    }

    void store(const CrossoverSection (&crossovers)[3], int channels) const noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            const CrossoverSection& c = crossovers[i];
            const ChannelView* views[4] = { &c.s1, &c.s2, &c.s3, &c.s4 };
            for (int j = 0; j < 4; ++j)
            {
                if (channels > 0)
                    views[j]->first[0] = lane0(s[i][j]);
                if (channels > 1)
                    views[j]->first[1] = lane1(s[i][j]);
            }
        }
    }

    // splitBandPeaks on one sample of each channel (x lanes 0 and 1): peak[b] is the larger band
    // b magnitude of the first `channels` channels (0 when there are none).
    inline void run(Lanes x, int channels, float (&peak)[4]) noexcept
    {
        Lanes in = x;
        Lanes bands[4];
        for (int i = 0; i < 3; ++i)
        {
            Lanes& s1 = s[i][0];
            Lanes& s2 = s[i][1];
            Lanes& s3 = s[i][2];
            Lanes& s4 = s[i][3];
            const Lanes gi = g[i];

            const Lanes hp = (in - gk[i] * s1 - s2) * a1[i];
            const Lanes bp = gi * hp + s1;
            s1 = bp + gi * hp;
            const Lanes lp = gi * bp + s2;
            s2 = lp + gi * bp;

            const Lanes hq = (lp - gk[i] * s3 - s4) * a1[i];
            const Lanes bq = gi * hq + s3;
            s3 = bq + gi * hq;
            const Lanes lq = gi * bq + s4;
            s4 = lq + gi * bq;

            bands[i] = lanesAbs(lq);
            in = (lp - k[i] * bp + hp) - lq;
        }
        bands[3] = lanesAbs(in);
        for (int b = 0; b < 4; ++b)
        {
            float p = 0.0f;
            if (channels > 0)
                p = std::max(p, lane0(bands[b]));
            if (channels > 1)
                p = std::max(p, lane1(bands[b]));
            peak[b] = p;
        }
    }
};

// Runs samples [begin, end) of the first `channels` (0..2) channels through a six-shelf cascade
// in place, both channels side by side: x = input * gain (gain per sample, or one gain when gains
// is null) through sets 4, 5, 2, 3, 0, 1; with a mix per sample the result is x + (y - x) * mix[i]
// on the unscaled input, else y itself. States and coefficients stay in registers for the run.
inline void shelfCascadeBlock(int channels, const float (&coefs)[6][5], float (&state)[2][6][2], float* const* ch,
                              int begin, int end, const float* gains, float gain, const float* mix) noexcept
{
    if (channels <= 0 || begin >= end)
        return;
    constexpr int order[6] = { 4, 5, 2, 3, 0, 1 };
    const bool stereo = channels > 1;
    Lanes c[6][5];
    Lanes z1[6], z2[6];
    for (int j = 0; j < 6; ++j)
    {
        for (int t = 0; t < 5; ++t)
            c[j][t] = lanes(coefs[order[j]][t]);
        z1[j] = lanes(state[0][order[j]][0], stereo ? state[1][order[j]][0] : 0.0f);
        z2[j] = lanes(state[0][order[j]][1], stereo ? state[1][order[j]][1] : 0.0f);
    }

    float* const left = ch[0];
    float* const right = stereo ? ch[1] : nullptr;
    for (int i = begin; i < end; ++i)
    {
        const Lanes x = lanes(left[i], stereo ? right[i] : 0.0f);
        Lanes y = x * lanes(gains != nullptr ? gains[i] : gain);
        for (int j = 0; j < 6; ++j)
        {
            const Lanes out = c[j][0] * y + z1[j];
            z1[j] = c[j][1] * y - c[j][3] * out + z2[j];
            z2[j] = c[j][2] * y - c[j][4] * out;
            y = out;
        }
        if (mix != nullptr)
            y = x + (y - x) * lanes(mix[i]);
        left[i] = lane0(y);
        if (stereo)
            right[i] = lane1(y);
    }

    for (int j = 0; j < 6; ++j)
    {
        state[0][order[j]][0] = lane0(z1[j]);
        state[0][order[j]][1] = lane0(z2[j]);
        if (stereo)
        {
            state[1][order[j]][0] = lane1(z1[j]);
            state[1][order[j]][1] = lane1(z2[j]);
        }
    }
}

} // namespace tavrin::dsp

namespace tavrin::dsp
{

// The four bands' detectors of a stage side by side: fast and slow envelopes, blends and blend
// targets, with the steps both stages take.
struct DetectorLanes
{
    Lanes fast, slow, blend, blendTarget;
    Lanes attack, fastRelease, slowRelease, blendRise, blendFall;

    void load(const DynamicsDetector (&d)[4], const float (&target)[4], const float (&attackCoef)[4],
              const float (&fastReleaseCoef)[4], const float (&slowReleaseCoef)[4], float blendRiseCoef,
              float blendFallCoef) noexcept
    {
        attack = lanesLoad(attackCoef);
        fastRelease = lanesLoad(fastReleaseCoef);
        slowRelease = lanesLoad(slowReleaseCoef);
        blendRise = lanes(blendRiseCoef);
        blendFall = lanes(blendFallCoef);
        fast = lanes(d[0].envelopeFast, d[1].envelopeFast, d[2].envelopeFast, d[3].envelopeFast);
        slow = lanes(d[0].envelopeSlow, d[1].envelopeSlow, d[2].envelopeSlow, d[3].envelopeSlow);
        blend = lanes(d[0].blend, d[1].blend, d[2].blend, d[3].blend);
        blendTarget = lanesLoad(target);
    }

    // The same from a stage's state (the multiband's or the conditioner's: both keep their
    // detectors, blend targets and coefficients under the same names).
    template <typename Stage>
    void loadFrom(const Stage& s) noexcept
    {
        load(s.detectors, s.blendTarget, s.attackCoef, s.fastReleaseCoef, s.slowReleaseCoef, s.blendRiseCoef,
             s.blendFallCoef);
    }

    template <typename Stage>
    void storeInto(Stage& s) const noexcept
    {
        store(s.detectors, s.blendTarget);
    }

    void store(DynamicsDetector (&d)[4], float (&target)[4]) const noexcept
    {
        alignas(16) float values[3][4];
        lanesStore(values[0], fast);
        lanesStore(values[1], slow);
        lanesStore(values[2], blend);
        for (int b = 0; b < 4; ++b)
            d[b] = DynamicsDetector { values[0][b], values[1][b], values[2][b] };
        lanesStore(target, blendTarget);
    }

    // followDetector on the four band peaks: attack while a peak is above its envelope, release
    // otherwise (a tie releases).
    inline void follow(Lanes peak) noexcept
    {
        fast = (fast - peak) * lanesSelectGreater(peak, fast, attack, fastRelease) + peak;
        slow = (slow - peak) * lanesSelectGreater(peak, slow, attack, slowRelease) + peak;
    }

    // The blends one step towards their targets; returns the blended envelopes of envelopes
    // (fast, slow) as they stood at this sample.
    inline Lanes blendStep(Lanes fastAt, Lanes slowAt) noexcept
    {
        blend = (blend - blendTarget) * lanesSelectGreater(blendTarget, blend, blendRise, blendFall) + blendTarget;
        return fastAt + (slowAt - fastAt) * blend;
    }
};

// A gain computer at every detector tick i of a chunk, for the four bands: out[i][b] is 0 when
// levels[i][b] is at or below the band's window (windows(i) gives the four windows for tick i),
// full[b] when at or above it, and inside(i, b, dB) in between, where dB = linearToDb of the
// level; the logarithms of the chunk are taken in one run.
template <class Windows, class Inside>
inline void gainComputerAtTicks(int len, const bool* ticks, const float (*levels)[4], Windows&& windows,
                                const float (&full)[4], float (*out)[4], Inside&& inside) noexcept
{
    float logIn[dynamicsChunk * 4], logOut[dynamicsChunk * 4];
    // Tick and band of each logarithm, kept apart so that the write-back needs no index arithmetic.
    int logTick[dynamicsChunk * 4], logBand[dynamicsChunk * 4];
    int logs = 0;
    for (int i = 0; i < len; ++i)
    {
        if (! ticks[i])
            continue;
        const LevelWindow* window = windows(i);
        for (int b = 0; b < 4; ++b)
        {
            const float e = levels[i][b];
            if (e <= window[b].silent)
                out[i][b] = 0.0f;
            else if (e >= window[b].full)
                out[i][b] = full[b];
            else
            {
                logIn[logs] = e;
                logTick[logs] = i;
                logBand[logs++] = b;
            }
        }
    }
    levelsDb(logIn, logOut, logs);
    for (int k = 0; k < logs; ++k)
        out[logTick[k]][logBand[k]] = inside(logTick[k], logBand[k], logOut[k]);
}

} // namespace tavrin::dsp

namespace tavrin::dsp
{

// The blend targets of the ticks of a chunk from the fast envelopes: the band's modelled
// reduction over max(0.7 maxReductionDb, 1) (scales), clamped to 0..1.
template <class Windows>
inline void blendTargetsAtTicks(int len, const bool* ticks, const float (*fast)[4], Windows&& windows,
                                const DynamicsBand (&bands)[4], const float (&offsets)[4], const float (&scales)[4],
                                const float* shifts, float (*out)[4]) noexcept
{
    constexpr float ones[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    const float slopes[4] = { reductionSlope(bands[0]), reductionSlope(bands[1]), reductionSlope(bands[2]),
                              reductionSlope(bands[3]) };
    gainComputerAtTicks(len, ticks, fast, windows, ones, out, [&](int i, int b, float dB) noexcept {
        const float r = gainReductionWithSlope(dB + offsets[b], bands[b], shifts[i], slopes[b]);
        return std::clamp(r / scales[b], 0.0f, 1.0f);
    });
}

} // namespace tavrin::dsp
