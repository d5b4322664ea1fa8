// Adaptive vocal EQ, signal side: preparation, quality switching, the de-esser, the dynamic cut,
// the 14 kHz shelf and the twelve-band EQ with its output gain.
#include "dsp_internal.h"
#include "biquad_lanes.h"
#include "smart_internal.h"

#include <cmath>
#include <limits>

namespace tavrin::dsp
{

namespace
{

constexpr float bandSlope = 0.7f; // the two shelving bands
constexpr float bandQ = 0.85f;    // the ten peaking bands

int bandKind(int band) noexcept
{
    return band == 0 ? 0 : (band == TAVRIN_SMART_BANDS - 1 ? 2 : 1);
}

void designFixed(SmartState* s, int filter, float gainDb) noexcept
{
    static constexpr int kinds[3] = { 1, 2, 1 };
    static constexpr float qs[3] = { 1.05f, 0.72f, 1.15f };
    smartCoefficients(&s->fixedCoefficients[filter], kinds[filter], s->fixedTrig[filter], qs[filter], gainDb);
    s->appliedFixedGainDb[filter] = gainDb;
}

void prepareRamp(Smoother& r, float value, double sampleRate, double seconds) noexcept
{
    r.current = value;
    r.target = value;
    r.stepsLeft = 0;
    r.rampLength = static_cast<int>(std::floor(sampleRate * seconds));
}

// e = (e - x) c + x with the attack coefficient while x is above e.
inline void follow(float& e, float x, float attack, float release) noexcept
{
    e = onePoleStep(e, x, x > e ? attack : release);
}

// Advances the twelve band-gain ramps by steps samples, as that many smootherNext calls on each
// would. A ramp that runs on past the last step only adds its increment step after step, four
// bands side by side; one that ends within them, or has ended, goes through smootherNext.
void advanceBandGains(SmartState* s, int steps) noexcept
{
    if (steps <= 0)
        return;
    constexpr int bands = TAVRIN_SMART_BANDS;
    alignas(16) float current[bands], increment[bands];
    bool runsOn[bands];
    bool anyRunsOn = false;
    for (int i = 0; i < bands; ++i)
    {
        const Smoother& g = s->bandGain[i];
        runsOn[i] = g.stepsLeft > steps;
        anyRunsOn = anyRunsOn || runsOn[i];
        current[i] = g.current;
        increment[i] = g.increment;
    }
    if (anyRunsOn)
    {
        Lanes c0 = lanesLoad(current), c1 = lanesLoad(current + 4), c2 = lanesLoad(current + 8);
        const Lanes d0 = lanesLoad(increment), d1 = lanesLoad(increment + 4), d2 = lanesLoad(increment + 8);
        for (int k = 0; k < steps; ++k)
        {
            c0 = c0 + d0;
            c1 = c1 + d1;
            c2 = c2 + d2;
        }
        lanesStore(current, c0);
        lanesStore(current + 4, c1);
        lanesStore(current + 8, c2);
    }
    for (int i = 0; i < bands; ++i)
    {
        Smoother& g = s->bandGain[i];
        if (runsOn[i])
        {
            g.current = current[i];
            g.stepsLeft -= steps;
        }
        else if (g.stepsLeft > 0)
        {
            for (int k = 0; k < steps; ++k)
                smootherNext(g);
        }
    }
}

constexpr int fixedCount = 3;

// The de-ess gain's cascade on one or two channels: the three fixed filters, then the twelve EQ
// bands, both channels side by side.
void loadFilters(BiquadLanes& cascade, SmartState* s, bool stereo) noexcept
{
    constexpr int count = fixedCount + TAVRIN_SMART_BANDS;
    const BiquadCoefficients* sections[count];
    float* states[2][count];
    for (int j = 0; j < count; ++j)
    {
        const bool fixed = j < fixedCount;
        const int band = j - fixedCount;
        sections[j] = fixed ? &s->fixedCoefficients[j] : &s->bandCoefficients[band];
        states[0][j] = fixed ? s->fixedState[j][0] : s->bandState[0][band];
        states[1][j] = fixed ? s->fixedState[j][1] : s->bandState[1][band];
    }
    float* const* stateRows[2] = { states[0], states[1] };
    cascade.load(sections, stateRows, count, stereo);
}

inline void storeFrame(float* left, float* right, int k, Lanes y) noexcept
{
    left[k] = lane0(y);
    if (right != nullptr)
        right[k] = lane1(y);
}

} // namespace

void smartSetIntervals(SmartState* s) noexcept
{
    const int f = s->rateFactor;
    const bool low = s->qualityMode == 1;
    s->targetsInterval = (low ? 256 : 96) * f;
    s->coefficientInterval = (low ? 512 : 64) * f;
    s->fixedInterval = (low ? 128 : 16) * f;
    s->levelInterval = low ? 4 : 1;

    if (s->targetsCountdown > s->targetsInterval)
        s->targetsCountdown = s->targetsInterval;
    if (s->coefficientCountdown > s->coefficientInterval)
        s->coefficientCountdown = s->coefficientInterval;
    if (s->fixedCountdown > s->fixedInterval)
        s->fixedCountdown = s->fixedInterval;
    if (s->levelCountdown > s->levelInterval)
        s->levelCountdown = s->levelInterval;
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void smartPrepare(SmartState* s, double sampleRate, int channels, bool enabled, float rangeDb,
                                 float deEssMaxDb, bool transientSoftening, int qualityMode)
{
    s->sampleRate = sampleRate;
    s->rateFactor = rateFactor(sampleRate);

    s->channels = channels < 1 ? 1 : (channels > 2 ? 2 : channels);
    s->qualityMode = qualityMode < 0 ? 0 : (qualityMode > 2 ? 2 : qualityMode);
    s->lowLatency = s->qualityMode == 1;

    // The interval update compares the countdowns, which hold anything before the first prepare.
    s->targetsCountdown = s->coefficientCountdown = s->fixedCountdown = s->levelCountdown = 0;
    smartSetIntervals(s);
    smartAnalysisCoefficients(s);

    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
    {
        smartTrig(s->bandTrig[i], smartBands[i].centreHz, sampleRate);
        prepareRamp(s->bandGain[i], 0.0f, sampleRate, 0.55);
    }
    for (int f = 0; f < 3; ++f)
        smartTrig(s->fixedTrig[f], smartFixedHz[f], sampleRate);

    s->levelAttack = smartOnePole(65.0, sampleRate);
    s->levelRelease = smartOnePole(440.0, sampleRate);
    s->peakAttack = smartOnePole(3.5, sampleRate);
    s->peakRelease = smartOnePole(140.0, sampleRate);
    s->broadbandAttack = smartOnePole(18.0, sampleRate);
    s->broadbandRelease = smartOnePole(240.0, sampleRate);
    s->sibilanceAttack = smartOnePole(1.0, sampleRate);
    s->sibilanceRelease = smartOnePole(78.0, sampleRate);
    s->deEssAttack = smartOnePole(1.4, sampleRate);
    s->deEssRelease = smartOnePole(92.0, sampleRate);
    s->transientFastAttack = smartOnePole(1.0, sampleRate);
    s->transientFastRelease = smartOnePole(72.0, sampleRate);
    s->transientSlowAttack = smartOnePole(42.0, sampleRate);
    s->transientSlowRelease = smartOnePole(420.0, sampleRate);
    s->dynamicCutAttack = smartOnePole(9.0, sampleRate);
    s->dynamicCutRelease = smartOnePole(430.0, sampleRate);

    prepareRamp(s->enable, enabled ? 1.0f : 0.0f, sampleRate, 0.06);
    prepareRamp(s->transientSoftening, transientSoftening ? 1.0f : 0.0f, sampleRate, 0.075);
    s->outputGain.rampLength = static_cast<int>(std::floor(sampleRate * 0.8));

    s->rangeDb = smartClamp(rangeDb, 0.0f, 8.0f);
    s->deEssMaxDb = smartClamp(deEssMaxDb, 0.0f, 8.0f);

    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    s->highPassCoef = static_cast<float>(1.0 - std::exp(-twoPi * 3000.0 / sampleRate));
    s->lowPassCoef = static_cast<float>(1.0 - std::exp(-twoPi * 10000.0 / sampleRate));

    smartReset(s);
}

TAVRIN_DSP_API void smartSetQuality(SmartState* s, int qualityMode)
{
    const int mode = qualityMode < 0 ? 0 : (qualityMode > 2 ? 2 : qualityMode);
    if (mode == s->qualityMode)
        return;
    s->qualityMode = mode;
    if (s->lowLatency != (mode == 1))
    {
        s->lowLatency = mode == 1;
        smartAnalysisCoefficients(s);
        for (auto& state : s->analysisState)
            state[0] = state[1] = 0.0f;
        s->decimationCount = 0;
        s->decimationSum = 0.0f;
    }
    smartSetIntervals(s);
}

TAVRIN_DSP_API void smartUpdateCoefficients(SmartState* s)
{
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
    {
        const float g = s->bandGain[i].current;
        if (g == s->appliedBandGainDb[i])
            continue;
        smartCoefficients(&s->bandCoefficients[i], bandKind(i), s->bandTrig[i], i == 0 || i == 11 ? bandSlope : bandQ,
                          g);
        s->appliedBandGainDb[i] = g;
    }
}

TAVRIN_DSP_API void smartReset(SmartState* s)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s->compensationValid = false;

    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
    {
        s->appliedBandGainDb[i] = nan;
        s->analysisState[i][0] = s->analysisState[i][1] = 0.0f;
        for (int c = 0; c < 2; ++c)
            s->bandState[c][i][0] = s->bandState[c][i][1] = 0.0f;
        s->levelEnvelope[i] = 1e-5f;
        s->peakEnvelope[i] = 1e-5f;
        s->bandTargetDb[i] = 0.0f;
        s->bandGain[i].current = s->bandGain[i].target = 0.0f;
        s->bandGain[i].stepsLeft = 0;
        s->bandGainsDb[i] = 0.0f;
        s->bandLevelsDb[i] = -100.0f;
    }
    for (int f = 0; f < 3; ++f)
    {
        s->appliedFixedGainDb[f] = nan;
        for (int c = 0; c < 2; ++c)
            s->fixedState[f][c][0] = s->fixedState[f][c][1] = 0.0f;
    }

    s->broadbandEnvelope = 0.0f;
    s->highPass1 = s->highPass2 = s->lowPass1 = s->lowPass2 = 0.0f;
    s->sibilanceEnvelope = 0.0f;
    s->deEssDb = 0.0f;
    s->transientFast = s->transientSlow = 0.0f;
    s->dynamicCut = 0.0f;

    s->targetsCountdown = s->coefficientCountdown = s->fixedCountdown = s->levelCountdown = 0;
    s->decimationCount = 0;
    s->decimationSum = 0.0f;

    s->deEssGain = 1.0f;
    s->broadbandLevelDb = -120.0f;
    s->deEssTargetDb = 0.0f;
    s->dynamicCutTarget = 0.0f;

    s->outputGain.current = s->outputGain.target = 1.0f;
    s->outputGain.stepsLeft = 0;

    s->deEssReductionDb = 0.0f;
    s->dynamicCutDepth = 0.0f;

    for (int f = 0; f < 3; ++f)
        designFixed(s, f, 0.0f);
    smartUpdateCoefficients(s);
}

TAVRIN_DSP_API void smartProcess(SmartState* s, float** channels, int numSamples, int numChannels)
{
    const int n = numChannels < s->channels ? numChannels : s->channels;
    if (n <= 0)
        return;

    constexpr int chunk = 64;
    const bool stereo = n > 1;
    // Band-gain steps not yet taken: the ramps are only read at target updates, redesigns and
    // the end of the block, so they advance there.
    int gainSteps = 0;
    // The filters run one sample behind the control steps; outputGain is the gain of the sample
    // the cascade gives out next.
    BiquadLanes cascade;
    loadFilters(cascade, s, stereo);
    float outputGain = 1.0f;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;

    for (int start = 0; start < numSamples;)
    {
        // A chunk ends with the sample of a target update, which reads the analysis followers
        // as they stand after that sample.
        int len = numSamples - start < chunk ? numSamples - start : chunk;

        // The signal-driven followers of the chunk, which depend on nothing the rest works out.
        // The broadband, sibilance and two transient followers side by side in lanes 0 to 3.
        float mono[chunk];
        alignas(16) float envelopes[chunk][4];
        float enables[chunk], softenings[chunk];
        bool readings[chunk];
        bool targetUpdate = false;
        // Locals for the chunk: the state record could alias the channels, which would make the
        // compiler store and reload its fields at every sample.
        Lanes envelope = lanes(s->broadbandEnvelope, s->sibilanceEnvelope, s->transientFast, s->transientSlow);
        const Lanes attack = lanes(s->broadbandAttack, s->sibilanceAttack, s->transientFastAttack, s->transientSlowAttack);
        const Lanes release =
            lanes(s->broadbandRelease, s->sibilanceRelease, s->transientFastRelease, s->transientSlowRelease);
        float highPass1 = s->highPass1, highPass2 = s->highPass2, lowPass1 = s->lowPass1, lowPass2 = s->lowPass2;
        const float highPassCoef = s->highPassCoef, lowPassCoef = s->lowPassCoef;
        Smoother enable = s->enable, softening = s->transientSoftening;
        int levelCountdown = s->levelCountdown, targetsCountdown = s->targetsCountdown;
        const int levelInterval = s->levelInterval;
        for (int i = 0; i < len; ++i)
        {
            const int k = start + i;
            float sum = 0.0f; // 0 + x, so that a -0 input sums like the channel loop did
            sum += left[k];
            if (stereo)
                sum += right[k];
            const float m = sum / static_cast<float>(n);
            mono[i] = m;

            // Sibilance band: two one-pole high-passes at 3 kHz, then two one-pole low-passes at
            // 10 kHz.
            highPass1 += highPassCoef * (m - highPass1);
            const float h = m - highPass1;
            highPass2 += highPassCoef * (h - highPass2);
            const float h2 = h - highPass2;
            lowPass1 += lowPassCoef * (h2 - lowPass1);
            lowPass2 += lowPassCoef * (lowPass1 - lowPass2);
            const float sib = std::fabs(lowPass2);

            // e = (e - x) c + x with the attack coefficient while x is above e.
            const Lanes x = lanes(std::fabs(m), sib, sib, sib);
            envelope = (envelope - x) * lanesSelectGreater(x, envelope, attack, release) + x;
            lanesStore(envelopes[i], envelope);

            enables[i] = smootherNext(enable);
            softenings[i] = smootherNext(softening);

            readings[i] = --levelCountdown < 1;
            if (readings[i])
                levelCountdown = levelInterval;

            if (--targetsCountdown < 1)
            {
                targetsCountdown = s->targetsInterval;
                targetUpdate = true;
                len = i + 1;
            }
        }
        alignas(16) float last[4];
        lanesStore(last, envelope);
        s->broadbandEnvelope = last[0];
        s->sibilanceEnvelope = last[1];
        s->transientFast = last[2];
        s->transientSlow = last[3];
        s->highPass1 = highPass1;
        s->highPass2 = highPass2;
        s->lowPass1 = lowPass1;
        s->lowPass2 = lowPass2;
        s->enable = enable;
        s->transientSoftening = softening;
        s->levelCountdown = levelCountdown;
        s->targetsCountdown = targetsCountdown;
        smartAnalyseBlock(s, mono, len);

        // Level readings: the logarithms of the chunk in one run.
        float sibDb[chunk], broadbandDb[chunk], transientExcessDb[chunk];
        for (int i = 0; i < len; ++i)
        {
            if (! readings[i])
                continue;
            sibDb[i] = smartDecibels(envelopes[i][1], 1e-9f);
            broadbandDb[i] = smartDecibels(envelopes[i][0], 1e-9f);
            float r = (envelopes[i][2] + 1e-8f) / (envelopes[i][3] + 1e-8f);
            if (r < 0.0f)
                r = 0.0f;
            // A rise below 1.65 (4.35 dB) is short of the 4.4 dB onset, so its excess is 0 whatever
            // its exact level, and the logarithm is not taken.
            transientExcessDb[i] = r < 1.65f ? 0.0f : smartMax(smartDecibels(r, 0.0f) - 4.4f, 0.0f);
        }

        // De-esser, dynamic cut, targets, gains and filter designs sample by sample, each
        // sample then into the filters; a design applies from the sample it is made at.
        for (int i = 0; i < len; ++i)
        {
            const float E = enables[i];
            const float T = softenings[i];
            if (readings[i])
            {
                s->broadbandLevelDb = broadbandDb[i];
                // 0.64 dB of reduction per dB that the band stands above a point 15 dB below the
                // broadband level, and none while the band itself is below -38 dB.
                const float over = smartMin(sibDb[i] - s->broadbandLevelDb + 15.0f, sibDb[i] + 38.0f);
                s->deEssTargetDb = E * smartClamp(0.64f * over, 0.0f, s->deEssMaxDb);
            }

            follow(s->deEssDb, s->deEssTargetDb, s->deEssAttack, s->deEssRelease);

            if (readings[i])
            {
                const float w = smartClamp((sibDb[i] + 58.0f) / 12.0f, 0.0f, 1.0f);
                const float limit = smartMin(0.052f * s->deEssMaxDb, 0.38f);
                const float u = smartClamp(0.12f * transientExcessDb[i], 0.0f, limit);
                s->dynamicCutTarget = T * E * w * u;
            }

            follow(s->dynamicCut, s->dynamicCutTarget, s->dynamicCutAttack, s->dynamicCutRelease);

            if (targetUpdate && i == len - 1)
            {
                advanceBandGains(s, gainSteps);
                gainSteps = 0;
                smartUpdateTargets(s, s->broadbandLevelDb);
            }

            ++gainSteps;

            const bool redesignBands = --s->coefficientCountdown < 1;
            const bool redesignFixed = --s->fixedCountdown < 1;
            if (redesignBands)
            {
                advanceBandGains(s, gainSteps);
                gainSteps = 0;
                smartUpdateCoefficients(s);
                for (int band = 0; band < TAVRIN_SMART_BANDS; ++band)
                    cascade.redesign(fixedCount + band, s->bandCoefficients[band]);
                s->coefficientCountdown = s->coefficientInterval;
            }
            if (redesignFixed)
            {
                float gains[3];
                smartFixedGainsDb(s, T, E, gains);
                for (int f = 0; f < 3; ++f)
                    if (! (gains[f] == s->appliedFixedGainDb[f]))
                    {
                        designFixed(s, f, gains[f]);
                        cascade.redesign(f, s->fixedCoefficients[f]);
                    }
                s->fixedCountdown = s->fixedInterval;
            }

            if (readings[i])
            {
                s->deEssGain = -s->deEssDb <= -100.0f ? 0.0f : exp10Float(-s->deEssDb * 0.05f);
            }

            const int k = start + i;
            const Lanes x = lanes(left[k], stereo ? right[k] : 0.0f) * lanes(s->deEssGain);
            if (k == 0)
                cascade.start(x);
            else
                storeFrame(left, right, k - 1, cascade.next(x) * lanes(outputGain));
            outputGain = smootherNext(s->outputGain);
        }
        start += len;
    }

    if (numSamples > 0)
    {
        storeFrame(left, right, numSamples - 1, cascade.finish() * lanes(outputGain));
        cascade.store();
    }

    advanceBandGains(s, gainSteps);
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
        s->bandGainsDb[i] = s->bandGain[i].current;
    s->deEssReductionDb = s->deEssDb;
    s->dynamicCutDepth = s->dynamicCut;
}

} // extern "C"
