// The multiband compressor of the DYNAMICS module, its gain computer and the crossover split it
// shares with the conditioner.
#include "dynamics_internal.h"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp
{

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double sqrt2 = 1.41421356237309504880;

constexpr DynamicsBand defaultBands[4] = {
    { -37.0f, 4.0f, 18.0f, 160.0f, 40.0f, 8.0f, 0.0f },
    { -26.0f, 4.0f, 10.0f, 110.0f, 24.0f, 6.0f, 0.0f },
    { -37.0f, 4.0f, 5.0f, 80.0f, 24.0f, 5.0f, 0.5f },
    { -20.0f, 4.0f, 2.5f, 55.0f, 24.0f, 6.0f, 1.0f },
};

constexpr float defaultLevelOffsetsDb[4] = { -6.0f, -5.0f, -3.0f, -8.0f };

float clampAmount(float amount) noexcept
{
    return amount > 0.0f ? (amount < 100.0f ? amount : 100.0f) : 0.0f;
}

float levelDb(float envelope, float offsetDb) noexcept
{
    return linearToDb(envelope) + offsetDb;
}

} // namespace

void crossoverPrepare(CrossoverSection& section, double sampleRate, float frequencyHz, float* storage,
                      int channels) noexcept
{
    section.sampleRate = sampleRate;
    section.frequencyHz = frequencyHz;

    double designHz = frequencyHz;
    if (designHz >= 0.5 * sampleRate)
        designHz = 0.49 * sampleRate;

    const float g = static_cast<float>(std::tan(pi * designHz / sampleRate));
    const float k = static_cast<float>(sqrt2);
    section.g = g;
    section.k = k;
    section.a1 = static_cast<float>(1.0 / (1.0 + static_cast<double>(k * g) + static_cast<double>(g * g)));

    const int used = std::clamp(channels, 0, 2);
    ChannelView* views[4] = { &section.s1, &section.s2, &section.s3, &section.s4 };
    for (int j = 0; j < 4; ++j)
    {
        views[j]->first = storage + 2 * j;
        views[j]->last = views[j]->first + used;
        views[j]->capacityEnd = views[j]->first + 2;
    }
}

void crossoverClear(CrossoverSection& section) noexcept
{
    for (const ChannelView* view : { &section.s1, &section.s2, &section.s3, &section.s4 })
        for (float* p = view->first; p != nullptr && p < view->last; ++p)
            *p = 0.0f;
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API float dynamicsGainReduction(float levelDb, const DynamicsBand* band, float thresholdShiftDb)
{
    const float over = levelDb - (band->thresholdDb - thresholdShiftDb);
    const float slope = 1.0f - 1.0f / band->ratio;
    const float knee = band->kneeDb;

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
    return std::min(r, band->maxReductionDb);
}

TAVRIN_DSP_API void multibandDefaults(MultibandState* s)
{
    *s = MultibandState {};
    for (int b = 0; b < 4; ++b)
    {
        s->bands[b] = defaultBands[b];
        s->levelOffsetDb[b] = defaultLevelOffsetsDb[b];
    }
}

TAVRIN_DSP_API void multibandPrepare(MultibandState* s, double sampleRate, int channels, float amount,
                                     float* crossoverStorage)
{
    s->lowLatency = 0;
    s->detectorInterval = 1;
    s->sampleRate = sampleRate;
    s->channels = std::min(channels, 2);
    s->rateFactor = rateFactor(sampleRate);
    s->coefficientInterval = 8 * s->rateFactor;

    for (int i = 0; i < 3; ++i)
    {
        const float frequency = crossoverFrequenciesHz[i];
        crossoverPrepare(s->crossovers[i], sampleRate, frequency, crossoverStorage + 8 * i, channels);

        const float limited = std::min(frequency, static_cast<float>(0.45 * sampleRate));
        const double w = 2.0 * pi * static_cast<double>(limited) / sampleRate;
        s->shelfTrig[i].cosW = std::cos(w);
        s->shelfTrig[i].alpha = std::sin(w) / sqrt2;
    }

    for (int b = 0; b < 4; ++b)
    {
        const DynamicsBand& band = s->bands[b];
        s->attackCoef[b] = onePoleCoefficient(band.attackMs, sampleRate);
        s->fastReleaseCoef[b] = onePoleCoefficient(static_cast<float>(0.65 * band.releaseMs), sampleRate);
        s->slowReleaseCoef[b] = onePoleCoefficient(2.0f * band.releaseMs, sampleRate);
    }
    s->meterCoef = onePoleCoefficient(160.0, sampleRate);
    s->averageCoef = onePoleCoefficient(500.0, sampleRate);
    s->holdReleaseCoef = onePoleCoefficient(220.0, sampleRate);
    s->blendRiseCoef = onePoleCoefficient(260.0, sampleRate);
    s->blendFallCoef = onePoleCoefficient(550.0, sampleRate);

    const float settled = clampAmount(amount);
    s->amount = Smoother { settled, settled, 0, 0.0f, rampLengthSamples(sampleRate, 0.025) };
    s->amountTarget = amount;

    const float flat[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    multibandUpdate(s, flat);
    multibandReset(s);
    s->prepared = 1;
}

TAVRIN_DSP_API void multibandUpdate(MultibandState* s, const float bandGainDb[4])
{
    for (int i = 0; i < 3; ++i)
    {
        const float shelfDb = (bandGainDb[i] - bandGainDb[i + 1]) * 0.5f;
        // The designer takes sin w; slope 1 turns it back into alpha = sin w / sqrt 2.
        const double cosSin[2] = { s->shelfTrig[i].cosW, s->shelfTrig[i].alpha * sqrt2 };
        BiquadCoefficients c;
        smartCoefficients(&c, 0, cosSin, 1.0f, shelfDb);
        const float set[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
        std::copy(set, set + 5, s->shelfCoefs[2 * i]);
        std::copy(set, set + 5, s->shelfCoefs[2 * i + 1]);
    }
}

TAVRIN_DSP_API void multibandReset(MultibandState* s)
{
    for (auto& crossover : s->crossovers)
        crossoverClear(crossover);
    for (auto& d : s->detectors)
        d = DynamicsDetector {};
    for (auto& channel : s->shelfState)
        for (auto& set : channel)
            set[0] = set[1] = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        s->bandReductionDb[b] = 0.0f;
        s->smoothedReductionDb[b] = 0.0f;
        s->blendTarget[b] = 0.0f;
        s->reductionDb[b] = 0.0f;
        s->bandGainDb[b] = 0.0f;
    }
    s->coefficientCountdown = 0;
    s->detectorCountdown = 0;
    s->band0ReductionAverageDb = 0.0f;
    s->band0ReductionHoldDb = 0.0f;
    s->maxReductionRatio = 0.0f;
    s->band0AverageRunning = 0.0f;
    s->band0HoldRunning = 0.0f;
}

TAVRIN_DSP_API void multibandProcess(MultibandState* s, float** ch, int numSamples, int numChannels)
{
    if (! s->prepared || s->channels < 1)
        return;

    smootherSetTarget(&s->amount, s->amountTarget);
    const int n = std::min(s->channels, numChannels);
    float maxRatio = 0.0f;

    float h = decibelsToGainOrZero(s->bandGainDb[3]);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (int c = 0; c < n; ++c)
            splitBandPeaks(s->crossovers, c, ch[c][i], peak);

        const float a = smootherNext(s->amount);
        const float u = std::min(0.01f * a, 0.5f);
        const float v = std::min(0.02f * a, 1.0f);
        const float shift = std::max((a - 50.0f) * 0.24f, 0.0f);

        const bool tick = --s->detectorCountdown < 1;
        if (tick)
            s->detectorCountdown = s->detectorInterval;

        for (int b = 0; b < 4; ++b)
        {
            DynamicsDetector& d = s->detectors[b];
            const DynamicsBand& band = s->bands[b];
            followDetector(d, peak[b], s->attackCoef[b], s->fastReleaseCoef[b], s->slowReleaseCoef[b]);

            if (tick)
            {
                const float r = dynamicsGainReduction(levelDb(d.envelopeFast, s->levelOffsetDb[b]), &band, shift);
                s->blendTarget[b] = std::clamp(r / std::max(0.7f * band.maxReductionDb, 1.0f), 0.0f, 1.0f);
            }

            const float target = s->blendTarget[b];
            d.blend = onePoleStep(d.blend, target, target > d.blend ? s->blendRiseCoef : s->blendFallCoef);

            if (tick)
            {
                const float level = levelDb(blendedEnvelope(d), s->levelOffsetDb[b]);
                s->reductionDb[b] = dynamicsGainReduction(level, &band, shift) * u;
                s->bandGainDb[b] = v * band.makeupDb - s->reductionDb[b];
            }

            maxRatio = std::max(maxRatio, s->reductionDb[b] / std::max(band.maxReductionDb, 0.001f));
        }
        if (tick)
            h = decibelsToGainOrZero(s->bandGainDb[3]);

        if (--s->coefficientCountdown < 1)
        {
            multibandUpdate(s, s->bandGainDb);
            s->coefficientCountdown = s->coefficientInterval;
        }

        for (int c = 0; c < n; ++c)
            ch[c][i] = shelfCascadeRun(h * ch[c][i], s->shelfCoefs, s->shelfState[c]);

        for (int b = 0; b < 4; ++b)
            s->smoothedReductionDb[b] = onePoleStep(s->smoothedReductionDb[b], s->reductionDb[b], s->meterCoef);
        s->band0AverageRunning = onePoleStep(s->band0AverageRunning, s->reductionDb[0], s->averageCoef);
        if (s->reductionDb[0] >= s->band0HoldRunning)
            s->band0HoldRunning = s->reductionDb[0];
        else
            s->band0HoldRunning = onePoleStep(s->band0HoldRunning, s->reductionDb[0], s->holdReleaseCoef);
    }

    s->band0ReductionAverageDb = s->band0AverageRunning;
    s->band0ReductionHoldDb = s->band0HoldRunning;
    s->maxReductionRatio = maxRatio;
    for (int b = 0; b < 4; ++b)
        s->bandReductionDb[b] = s->smoothedReductionDb[b];
}

} // extern "C"
