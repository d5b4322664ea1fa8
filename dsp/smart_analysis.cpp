// Adaptive vocal EQ, analysis side: the band table, the analysis band-passes and followers, and
// the bounded target update that steers the EQ and its output-gain compensation.
#include "dsp_internal.h"
#include "float_lanes.h"
#include "smart_internal.h"

#include <cmath>

namespace tavrin::dsp
{

// Keep the rows in ascending frequency: the target update treats neighbouring indices as
// neighbouring bands. The analysis also takes the rows four at a time, and the means below divide
// by a literal 12.
const SmartBand smartBands[TAVRIN_SMART_BANDS] = {
    { 90.0f, 0.5f, 0.02f, 0.0f },      { 140.0f, 0.33f, 0.035f, 0.0f },  { 220.0f, 0.16f, 0.06f, 0.0f },
    { 350.0f, 0.04f, 0.095f, 0.0f },   { 550.0f, -0.05f, 0.125f, 0.0f }, { 850.0f, -0.1f, 0.15f, 0.0f },
    { 1300.0f, -0.14f, 0.155f, 0.0f }, { 2000.0f, -0.16f, 0.145f, 0.0f }, { 3000.0f, -0.14f, 0.105f, 0.42f },
    { 4500.0f, -0.1f, 0.065f, 0.66f }, { 6800.0f, -0.04f, 0.03f, 0.52f }, { 10500.0f, 0.1f, 0.015f, 0.0f },
};

// Depends on sampleRate and lowLatency, so it must run again when either changes. smartSetQuality
// does so and then clears the filter memories, which belong to the old design.
void smartAnalysisCoefficients(SmartState* s) noexcept
{
    const double rate = s->lowLatency ? s->sampleRate * 0.5 : s->sampleRate;
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
    {
        // Constant-peak band-pass, Q 0.82: alpha = sin w / (2 Q).
        const double w = 2.0 * 3.14159265358979323846 * smartDesignFrequency(smartBands[i].centreHz, rate) / rate;
        const double alpha = std::sin(w) / 1.64;
        const double norm = 1.0 / (1.0 + alpha);
        BiquadCoefficients& c = s->analysisCoefficients[i];
        c.b0 = static_cast<float>(alpha * norm);
        c.b1 = 0.0f;
        c.b2 = static_cast<float>(-alpha * norm);
        c.a1 = static_cast<float>(-2.0 * std::cos(w) * norm);
        c.a2 = static_cast<float>((1.0 - alpha) * norm);
    }
}

// Filter memories and envelopes are loaded into lanes, run over the block and written back at the
// end, so consecutive blocks join up. smartProcess calls this before a target update reads the
// envelopes.
void smartAnalyseBlock(SmartState* s, const float* mono, int count) noexcept
{
    float levelAttack, levelRelease, peakAttack, peakRelease;
    smartAnalysisFollowers(s, levelAttack, levelRelease, peakAttack, peakRelease);

    // The twelve bands four at a time, each lane one band with its own filter and followers.
    constexpr int groups = TAVRIN_SMART_BANDS / 4;
    Lanes b0[groups], b1[groups], b2[groups], a1[groups], a2[groups];
    Lanes z1[groups], z2[groups], level[groups], peak[groups];
    for (int g = 0; g < groups; ++g)
    {
        const BiquadCoefficients* c = &s->analysisCoefficients[4 * g];
        b0[g] = lanes(c[0].b0, c[1].b0, c[2].b0, c[3].b0);
        b1[g] = lanes(c[0].b1, c[1].b1, c[2].b1, c[3].b1);
        b2[g] = lanes(c[0].b2, c[1].b2, c[2].b2, c[3].b2);
        a1[g] = lanes(c[0].a1, c[1].a1, c[2].a1, c[3].a1);
        a2[g] = lanes(c[0].a2, c[1].a2, c[2].a2, c[3].a2);
        const float(*st)[2] = &s->analysisState[4 * g];
        z1[g] = lanes(st[0][0], st[1][0], st[2][0], st[3][0]);
        z2[g] = lanes(st[0][1], st[1][1], st[2][1], st[3][1]);
        level[g] = lanesLoad(&s->levelEnvelope[4 * g]);
        peak[g] = lanesLoad(&s->peakEnvelope[4 * g]);
    }
    const Lanes lAttack = lanes(levelAttack), lRelease = lanes(levelRelease);
    const Lanes pAttack = lanes(peakAttack), pRelease = lanes(peakRelease);

    for (int k = 0; k < count; ++k)
    {
        float m = mono[k];
        // A skipped sample advances neither filters nor followers.
        if (! smartDecimate(s, m))
            continue;

        const Lanes x = lanes(m);
        for (int g = 0; g < groups; ++g)
        {
            // The order matters: y needs the old z1, and the new z1 needs z2 before it is
            // overwritten.
            const Lanes y = b0[g] * x + z1[g];
            z1[g] = b1[g] * x - a1[g] * y + z2[g];
            z2[g] = b2[g] * x - a2[g] * y;
            const Lanes a = lanesAbs(y);
            // Release while the follower is at or above the band's magnitude.
            level[g] = (level[g] - a) * lanesSelectGreaterEqual(level[g], a, lRelease, lAttack) + a;
            peak[g] = (peak[g] - a) * lanesSelectGreaterEqual(peak[g], a, pRelease, pAttack) + a;
        }
    }

    for (int g = 0; g < groups; ++g)
    {
        alignas(16) float v1[4], v2[4];
        lanesStore(v1, z1[g]);
        lanesStore(v2, z2[g]);
        for (int j = 0; j < 4; ++j)
        {
            s->analysisState[4 * g + j][0] = v1[j];
            s->analysisState[4 * g + j][1] = v2[j];
        }
        lanesStore(&s->levelEnvelope[4 * g], level[g]);
        lanesStore(&s->peakEnvelope[4 * g], peak[g]);
    }
}

namespace
{

// Past either end the edge band stands in for the missing neighbour: -2 gives 0 and 13 gives 11.
int clampBand(int i) noexcept
{
    return i < 0 ? 0 : (i > TAVRIN_SMART_BANDS - 1 ? TAVRIN_SMART_BANDS - 1 : i);
}

// The weights add up to 1, so a flat curve passes unchanged. At band 0 the repeated edge gives
// in[0] a weight of 0.7. The arrays must not overlap, since later outputs still read earlier
// inputs.
void smoothFiveTaps(const float* in, float* out) noexcept
{
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
        out[i] = 0.1f * in[clampBand(i - 2)] + 0.2f * in[clampBand(i - 1)] + 0.4f * in[i]
                 + 0.2f * in[clampBand(i + 1)] + 0.1f * in[clampBand(i + 2)];
}

// Sets ramp targets only, so the gains glide to flat. Band gains are in dB, hence 0, while the
// output gain is linear, hence 1.
void flattenGains(SmartState* s) noexcept
{
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
        smootherSetTarget(&s->bandGain[i], 0.0f);
    smootherSetTarget(&s->outputGain, 1.0f);
}

} // namespace

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

// Moves each band target one bounded step per call, so the speed of adaptation follows the call
// interval. smartProcess first applies the pending ramp steps, so that new ramps start from
// up-to-date gains.
TAVRIN_DSP_API void smartUpdateTargets(SmartState* s, float broadbandLevelDb)
{
    constexpr int n = TAVRIN_SMART_BANDS;
    const float R = s->rangeDb;
    const float E = s->enable.target;

    // There is no return yet, so the band level readings are still refreshed at zero range.
    if (R <= 0.0f)
    {
        for (int i = 0; i < n; ++i)
            s->bandTargetDb[i] = 0.0f;
        flattenGains(s);
    }

    for (int i = 0; i < n; ++i)
        s->bandLevelsDb[i] = smartDecibels(s->levelEnvelope[i], 1e-8f);

    if (broadbandLevelDb < -55.0f)
    {
        // Nearly silent: hold while the module is on. Once it is off the targets go flat too, so
        // that a signal returning with the module still off finds nothing to walk back from.
        if (E >= 0.001f)
            return;
        for (int i = 0; i < n; ++i)
            s->bandTargetDb[i] = 0.0f;
        flattenGains(s);
        return;
    }

    if (R <= 0.0f)
        return;

    float P[n];
    const float* L = s->bandLevelsDb;
    for (int i = 0; i < n; ++i)
        P[i] = smartDecibels(s->peakEnvelope[i], 1e-8f);

    const float m = R / 6.0f;
    // Eases the level-driven part off as the range grows from 3 to 8. At R = 3, m and v are both
    // 0.5; at R = 8, m is 1.33 but v only 0.64.
    const float g = smartClamp((R - 3.0f) / 5.0f, 0.0f, 1.0f);
    const float v = m * (1.0f - 0.52f * g * g * (3.0f - 2.0f * g));

    float B[n], T[n], S[n];
    for (int i = 0; i < n; ++i)
    {
        const int lo = clampBand(i - 1);
        const int hi = clampBand(i + 1);
        B[i] = m * smartBands[i].baseCurve;
        // How far the band stands above the mean of its neighbours. An edge band counts itself as
        // one neighbour, which halves its difference.
        const float d = L[i] - (L[lo] + L[hi]) * 0.5f;
        // Between -1.65 and 1.15 dB nothing is corrected. With v = 0.5, d = 5.15 cuts 0.6 dB and d
        // = -5.65 lifts 0.38 dB.
        T[i] = B[i] + v * (0.19f * smartMax(-d - 1.65f, 0.0f) - 0.3f * smartMax(d - 1.15f, 0.0f));
        S[i] = 0.0f;
        if (smartBands[i].peakWeight > 0.0f)
        {
            // Adds up how far the peak exceeds the band's own level and how far it exceeds the
            // neighbours' peaks, each past its own threshold.
            const float c = 0.32f * smartMax(P[i] - L[i] - 0.85f, 0.0f)
                            + smartMax(P[i] - (P[lo] + P[hi]) * 0.5f - 0.72f, 0.0f);
            // Two caps apply: at R = 8 and weight 0.66, c = 4 would give 3.52 dB, which is held to
            // 1.8.
            S[i] = smartMin(m * smartMin(c, 4.0f) * smartBands[i].peakWeight, 1.8f);
        }
    }

    float TS[n], BS[n], SS[n];
    smoothFiveTaps(T, TS);
    smoothFiveTaps(B, BS);
    for (int i = 0; i < n; ++i)
        SS[i] = 0.18f * S[clampBand(i - 1)] + 0.64f * S[i] + 0.18f * S[clampBand(i + 1)];

    float sumT = 0.0f, sumB = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        sumT += TS[i];
        sumB += BS[i];
    }
    // Only 82 % of the mean is removed, so the curve keeps a little of its overall tilt.
    const float meanT = 0.82f * sumT / 12.0f;
    // Comes from the base curve alone, so the compensation below does not follow the signal.
    const float meanB = 0.82f * sumB / 12.0f;

    for (int i = 0; i < n; ++i)
    {
        // E scales after the clamp, so an enable target of 0 makes every desired gain exactly 0.
        const float desired = smartClamp(TS[i] - meanT - SS[i], -R, R) * E;
        float delta = desired - s->bandTargetDb[i];
        // The dead band is wider than the largest step, so a target cannot overshoot or hunt
        // around its goal. Going from 0 to 1 dB takes 94 updates and stops at about 0.987.
        if (std::fabs(delta) < 0.018f)
            delta = 0.0f;
        delta = smartClamp(delta, -0.0105f, 0.0105f);
        s->bandTargetDb[i] += delta;
        smootherSetTarget(&s->bandGain[i], s->bandTargetDb[i]);
    }

    // The result depends on R and E alone, so it is reused until one of them changes or smartReset
    // clears the flag.
    if (! (s->compensationValid && s->cachedRangeDb == R && s->cachedEnable == E))
    {
        double weighted = 0.0, weights = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double c2 = smartClamp(BS[i] - meanB, -R, R);
            const double w = smartBands[i].compensationWeight;
            // Averages power, not dB, over the weighted bands. With E = 0 each power is 1, so the
            // compensation comes out as unity gain.
            weighted += w * std::pow(10.0, static_cast<double>(E) * c2 / 10.0);
            weights += w;
        }
        const double p = weighted / weights;
        double comp = -10.0 * std::log10(p > 1e-12 ? p : 1e-12);
        // Limits the linear gain to about 0.56 to 1.78.
        comp = comp < -5.0 ? -5.0 : (comp > 5.0 ? 5.0 : comp);
        s->cachedCompensation = static_cast<float>(std::pow(10.0, comp * 0.05));
        s->cachedRangeDb = R;
        s->cachedEnable = E;
        s->compensationValid = true;
    }
    // Set on a cache hit too, because flattenGains may have sent the output gain to 1 in the
    // meantime.
    smootherSetTarget(&s->outputGain, s->cachedCompensation);
}

} // extern "C"
