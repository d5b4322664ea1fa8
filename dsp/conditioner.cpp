// The conditioner around the multiband compressor: a modelled four-band detector on the dry
// input, the depth analysis, and the pre and post shelf stages; plus the shelf designer that both
// stages use.
#include "dynamics_internal.h"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp
{

namespace
{

constexpr double pi = 3.14159265358979323846;

// The modelled compressor (the multiband's default bands without make-up) and, per band, the
// level offset, the reduction the band may reach before conditioning starts, how much of the
// required input cut becomes depth, and the largest depth.
struct ConditionerBand
{
    DynamicsBand model;
    float levelOffsetDb;
    float targetReductionDb;
    float depthScale;
    float depthCapDb;
};

constexpr ConditionerBand bandTable[4] = {
    { { -37.0f, 4.0f, 18.0f, 160.0f, 40.0f, 8.0f, 0.0f }, -6.0f, 3.1f, 0.68f, 2.5f },
    { { -26.0f, 4.0f, 10.0f, 110.0f, 24.0f, 6.0f, 0.0f }, -5.0f, 2.8f, 0.48f, 1.0f },
    { { -37.0f, 4.0f, 5.0f, 80.0f, 24.0f, 5.0f, 0.0f }, -3.0f, 2.8f, 0.35f, 0.6f },
    { { -20.0f, 4.0f, 2.5f, 55.0f, 24.0f, 6.0f, 0.0f }, -8.0f, 1.5f, 0.5f, 1.25f },
};

// Time constants (s) of the depth smoothing.
constexpr double depthRiseSeconds[4] = { 1.1, 0.9, 0.7, 0.5 };
constexpr double depthFallSeconds[4] = { 4.0, 3.2, 2.6, 2.0 };

// The largest input cut the analysis considers, and its bisection steps (4 / 2^12 dB resolution).
constexpr float maxInputCutDb = 4.0f;
constexpr int bisectionSteps = 12;

constexpr float gateThresholdDb = -52.0f;

float clampAmount(float amount) noexcept
{
    return amount > 0.0f ? (amount < 100.0f ? amount : 100.0f) : 0.0f;
}

float depthStep(double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp(-1.0f / static_cast<float>(seconds * sampleRate));
}

void designStage(float (&coefs)[6][5], double sampleRate, const float (&shelfDb)[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        dynamicsShelf(coefs[2 * i], sampleRate, crossoverFrequenciesHz[i], shelfDb[i]);
        std::copy(coefs[2 * i], coefs[2 * i] + 5, coefs[2 * i + 1]);
    }
}

void publish(ConditionerState* s) noexcept
{
    for (int b = 0; b < 4; ++b)
    {
        s->publishedDepthDb[b] = s->depthDb[b];
        s->publishedReductionDb[b] = s->reductionDb[b];
        s->publishedMultibandReductionDb[b] = s->multibandReductionDb[b];
    }
    s->widebandLevelDb = linearToDb(s->widebandEnvelope);
}

} // namespace

float conditionerDepthTarget(int band, float levelDb, float reductionDb, float u, float shift,
                             float previousTargetDb) noexcept
{
    const ConditionerBand& row = bandTable[band];
    const float T = row.targetReductionDb;
    const auto modelled = [&](float level) { return dynamicsGainReduction(level, &row.model, shift) * u; };

    float target = previousTargetDb;
    if (reductionDb > T + 0.25f)
    {
        float cut;
        if (u <= 1e-5f || modelled(levelDb) <= T)
            cut = 0.0f;
        else if (modelled(levelDb - maxInputCutDb) > T)
            cut = maxInputCutDb;
        else
        {
            // The smallest input cut that brings the modelled reduction down to the target.
            float lo = 0.0f;
            float hi = maxInputCutDb;
            for (int step = 0; step < bisectionSteps; ++step)
            {
                const float mid = (lo + hi) * 0.5f;
                if (modelled(levelDb - mid) > T)
                    lo = mid;
                else
                    hi = mid;
            }
            cut = hi;
        }
        target = cut * row.depthScale;
    }
    else if (T - 0.45f > reductionDb)
    {
        target = 0.0f;
    }
    return std::clamp(target, 0.0f, row.depthCapDb);
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void dynamicsShelf(float* coefs, double sampleRate, float frequencyHz, float gainDb)
{
    const float f = frequencyHz < 10.0f ? 10.0f : std::min(frequencyHz, static_cast<float>(0.45 * sampleRate));
    const double w = 2.0 * pi * static_cast<double>(f) / sampleRate;
    const double cosSin[2] = { std::cos(w), std::sin(w) };
    BiquadCoefficients c;
    smartCoefficients(&c, 0, cosSin, 1.0f, gainDb);
    coefs[0] = c.b0;
    coefs[1] = c.b1;
    coefs[2] = c.b2;
    coefs[3] = c.a1;
    coefs[4] = c.a2;
}

TAVRIN_DSP_API void conditionerPrepare(ConditionerState* s, double sampleRate, int channels, float amount, bool enabled,
                                       float* crossoverStorage)
{
    const double rate = sampleRate > 1.0 ? sampleRate : 1.0;

    s->lowLatency = 0;
    s->detectorInterval = 1;
    s->sampleRate = rate;
    s->channels = std::min(channels, 2);
    s->enabled = enabled ? 1 : 0;

    s->rateFactor = rateFactor(rate);
    s->analysisInterval = 32 * s->rateFactor;
    s->shelfInterval = 8 * s->rateFactor;

    for (int i = 0; i < 3; ++i)
        crossoverPrepare(s->crossovers[i], rate, crossoverFrequenciesHz[i], crossoverStorage + 8 * i, channels);

    for (int b = 0; b < 4; ++b)
    {
        const DynamicsBand& model = bandTable[b].model;
        s->attackCoef[b] = onePoleCoefficient(model.attackMs, rate);
        s->fastReleaseCoef[b] = onePoleCoefficient(static_cast<float>(0.65 * model.releaseMs), rate);
        s->slowReleaseCoef[b] = onePoleCoefficient(2.0f * model.releaseMs, rate);
        s->depthRiseStep[b] = depthStep(depthRiseSeconds[b], rate);
        s->depthFallStep[b] = depthStep(depthFallSeconds[b], rate);
    }
    s->widebandAttackCoef = onePoleCoefficient(20.0, rate);
    s->widebandReleaseCoef = onePoleCoefficient(35.0, rate);
    s->blendRiseCoef = onePoleCoefficient(260.0, rate);
    s->blendFallCoef = onePoleCoefficient(550.0, rate);

    const float mix = enabled ? 1.0f : 0.0f;
    const int mixLength = rampLengthSamples(rate, 0.05);
    s->preMix = Smoother { mix, mix, 0, 0.0f, mixLength };
    s->postMix = Smoother { mix, mix, 0, 0.0f, mixLength };

    const float settled = clampAmount(amount);
    s->amount = Smoother { settled, settled, 0, 0.0f, rampLengthSamples(rate, 0.025) };

    s->prepared = 1;
    conditionerReset(s);
}

TAVRIN_DSP_API void conditionerUpdate(ConditionerState* s)
{
    const float* D = s->depthDb;

    s->preGain = decibelsToGainOrZero(-D[3]);
    s->postGain = decibelsToGainOrZero(0.88f * D[3]);

    // Two shelves per crossover give the bands below it the difference of the neighbouring band
    // gains; with the broadband gain, band b ends at -D[b] before and at its share of D[b] after.
    const float pre[3] = { (D[1] - D[0]) * 0.5f, (D[2] - D[1]) * 0.5f, (D[3] - D[2]) * 0.5f };
    const float post[3] = { (0.68f * D[0] - 0.88f * D[1]) * 0.5f, (0.88f * D[1] - D[2]) * 0.5f,
                            (D[2] - 0.88f * D[3]) * 0.5f };
    designStage(s->preShelfCoefs, s->sampleRate, pre);
    designStage(s->postShelfCoefs, s->sampleRate, post);
}

TAVRIN_DSP_API void conditionerReset(ConditionerState* s)
{
    for (auto& crossover : s->crossovers)
        crossoverClear(crossover);
    for (int b = 0; b < 4; ++b)
    {
        s->detectors[b] = DynamicsDetector {};
        s->levelDb[b] = 0.0f;
        s->reductionDb[b] = 0.0f;
        s->multibandReductionDb[b] = 0.0f;
        s->depthTargetDb[b] = 0.0f;
        s->depthDb[b] = 0.0f;
        s->blendTarget[b] = 0.0f;
    }
    for (auto* state : { &s->preShelfState, &s->postShelfState })
        for (auto& channel : *state)
            for (auto& set : channel)
                set[0] = set[1] = 0.0f;
    s->widebandEnvelope = 0.0f;
    s->analysisCountdown = 0;
    s->shelfCountdown = 0;
    s->detectorCountdown = 0;
    s->gateOpen = 0;
    s->preGain = 1.0f;

    conditionerUpdate(s);
    publish(s);
}

TAVRIN_DSP_API void conditionerPreProcess(ConditionerState* s, float** ch, int numSamples, int numChannels,
                                          float amount)
{
    if (! s->prepared || s->channels < 1)
        return;

    const int n = std::min(s->channels, numChannels);
    smootherSetTarget(&s->preMix, s->enabled ? 1.0f : 0.0f);
    smootherSetTarget(&s->amount, clampAmount(amount));

    for (int i = 0; i < numSamples; ++i)
    {
        float peak[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        float widebandPeak = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            const float x = ch[c][i];
            widebandPeak = std::max(widebandPeak, std::fabs(x));
            splitBandPeaks(s->crossovers, c, x, peak);
        }
        s->widebandEnvelope =
            followPeak(s->widebandEnvelope, widebandPeak, s->widebandAttackCoef, s->widebandReleaseCoef);

        const float a = smootherNext(s->amount);
        const float u = std::min(0.01f * a, 0.5f);
        const float shift = std::max((a - 50.0f) * 0.24f, 0.0f);

        const bool tick = --s->detectorCountdown < 1;
        if (tick)
        {
            s->detectorCountdown = s->detectorInterval;
            s->gateOpen = linearToDb(s->widebandEnvelope) > gateThresholdDb ? 1 : 0;
        }

        for (int b = 0; b < 4; ++b)
        {
            const ConditionerBand& row = bandTable[b];
            DynamicsDetector& d = s->detectors[b];
            followDetector(d, peak[b], s->attackCoef[b], s->fastReleaseCoef[b], s->slowReleaseCoef[b]);

            if (tick)
            {
                const float fastLevel = linearToDb(d.envelopeFast) + row.levelOffsetDb;
                const float r = dynamicsGainReduction(fastLevel, &row.model, shift);
                s->blendTarget[b] = std::clamp(r / std::max(0.7f * row.model.maxReductionDb, 1.0f), 0.0f, 1.0f);
            }

            const float target = s->blendTarget[b];
            d.blend = onePoleStep(d.blend, target, target > d.blend ? s->blendRiseCoef : s->blendFallCoef);

            if (tick)
            {
                s->levelDb[b] = linearToDb(blendedEnvelope(d)) + row.levelOffsetDb;
                s->reductionDb[b] = dynamicsGainReduction(s->levelDb[b], &row.model, shift) * u;
            }
        }

        if (--s->analysisCountdown < 1)
        {
            if (s->gateOpen)
                for (int b = 0; b < 4; ++b)
                    s->depthTargetDb[b] =
                        conditionerDepthTarget(b, s->levelDb[b], s->reductionDb[b], u, shift, s->depthTargetDb[b]);
            s->analysisCountdown = s->analysisInterval;
        }

        if (s->gateOpen)
        {
            for (int b = 0; b < 4; ++b)
            {
                const float target = s->depthTargetDb[b];
                const float step = target > s->depthDb[b] ? s->depthRiseStep[b] : s->depthFallStep[b];
                s->depthDb[b] = std::clamp(s->depthDb[b] + (target - s->depthDb[b]) * step, 0.0f,
                                           bandTable[b].depthCapDb);
            }
        }

        if (--s->shelfCountdown < 1)
        {
            conditionerUpdate(s);
            s->shelfCountdown = s->shelfInterval;
        }

        const float m = smootherNext(s->preMix);
        for (int c = 0; c < n; ++c)
        {
            const float x = ch[c][i];
            const float y = shelfCascadeRun(x * s->preGain, s->preShelfCoefs, s->preShelfState[c]);
            ch[c][i] = x + (y - x) * m;
        }
    }

    publish(s);
}

TAVRIN_DSP_API void conditionerPostProcess(ConditionerState* s, float** ch, int numSamples, int numChannels,
                                           const float* multibandReductionDb)
{
    for (int b = 0; b < 4; ++b)
        s->multibandReductionDb[b] = multibandReductionDb[b];
    publish(s);

    if (! s->prepared || s->channels < 1)
        return;

    const int n = std::min(s->channels, numChannels);
    smootherSetTarget(&s->postMix, s->enabled ? 1.0f : 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = smootherNext(s->postMix);
        for (int c = 0; c < n; ++c)
        {
            const float x = ch[c][i];
            const float y = shelfCascadeRun(x * s->postGain, s->postShelfCoefs, s->postShelfState[c]);
            ch[c][i] = x + (y - x) * m;
        }
    }
}

} // extern "C"
