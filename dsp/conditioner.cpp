// The conditioner around the multiband compressor: a modelled four-band detector on the dry
// input, the depth analysis, and the pre and post shelf stages; plus the shelf designer that both
// stages use.
#include "dynamics_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::dsp
{

namespace
{

// Predicts from the dry input how much gain reduction each of four bands will cause in the
// compressor, lowers overloaded bands ahead of it and restores part or all of that cut afterwards.
// conditionerPrepare must come first; each block then passes through conditionerPreProcess, the
// compressor and conditionerPostProcess. The pre call follows envelopes, turns them into
// reductions and smoothed depths, and designs the shelves of both stages. The post call designs
// nothing itself: it uses the coefficients and gain left in ConditionerState, which also carries
// the published meter values.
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
    // In every row the cap is reached before the 4 dB limit on the cut: the first row would give 4
    // * 0.68 = 2.72 dB and is held at 2.5, the last 4 * 0.5 = 2 dB and is held at 1.25.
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
// Each fall is 3.5 to 4 times slower than its rise, so a depth lingers after the loud passage that
// caused it.
constexpr double depthFallSeconds[4] = { 4.0, 3.2, 2.6, 2.0 };

// The largest input cut the analysis considers, and its bisection steps (4 / 2^12 dB resolution).
constexpr float maxInputCutDb = 4.0f;
constexpr int bisectionSteps = 12;

// Wideband envelope level at or below which depths and their targets stand still.
constexpr float gateThresholdDb = -52.0f;

float clampAmount(float amount) noexcept
{
    // Written so that NaN fails the first comparison and becomes 0.
    return amount > 0.0f ? (amount < 100.0f ? amount : 100.0f) : 0.0f;
}

// Fraction of the remaining distance covered per sample. With 1.1 s at 48 kHz this is 1 -
// exp(-1/52800), about 0.000019, so the steps must be applied at every sample and not once per
// analysis.
float depthStep(double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp(-1.0f / static_cast<float>(seconds * sampleRate));
}

// cos w and sin w of one shelf frequency, as dynamicsShelf works them out.
struct ShelfAngle
{
    double cosSin[2];
};

ShelfAngle shelfAngle(double sampleRate, float frequencyHz) noexcept
{
    // The upper limit keeps the angle below pi, where a shelf can still be designed; at 44.1 kHz
    // it is 19845 Hz.
    const float f = frequencyHz < 10.0f ? 10.0f : std::min(frequencyHz, static_cast<float>(0.45 * sampleRate));
    const double w = 2.0 * pi * static_cast<double>(f) / sampleRate;
    return ShelfAngle { { std::cos(w), std::sin(w) } };
}

// Writes five floats in the order b0, b1, b2, a1, a2. The trigonometry is already in the angle, so
// repeated designs at one frequency only pay for the gain.
void shelfFromAngle(float* coefs, const ShelfAngle& angle, float gainDb) noexcept
{
    BiquadCoefficients c;
    smartCoefficients(&c, 0, angle.cosSin, 1.0f, gainDb);
    coefs[0] = c.b0;
    coefs[1] = c.b1;
    coefs[2] = c.b2;
    coefs[3] = c.a1;
    coefs[4] = c.a2;
}

using StageAngles = ShelfAngle[3];

void stageAngles(StageAngles& angles, double sampleRate) noexcept
{
    for (int i = 0; i < 3; ++i)
        angles[i] = shelfAngle(sampleRate, crossoverFrequenciesHz[i]);
}

// Each crossover's design fills two consecutive sets, 2i and 2i + 1, so its gain acts twice.
// Callers therefore pass half the dB they want.
void designStage(float (&coefs)[6][5], const StageAngles& angles, const float (&shelfDb)[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        shelfFromAngle(coefs[2 * i], angles[i], shelfDb[i]);
        std::copy(coefs[2 * i], coefs[2 * i] + 5, coefs[2 * i + 1]);
    }
}

// Both shelf stages and their broadband gains from the depths.
void designStages(ConditionerState* s, const StageAngles& angles) noexcept
{
    // Reads the depths from the state, so a caller that keeps them in lanes must store them here
    // first.
    const float* D = s->depthDb;

    // For depths of 2, 1, 0.5 and 1 dB the broadband gain is -1 dB and the shelf pairs give -1,
    // -0.5 and +0.5 dB. The lowest band lies below all three crossovers and gets -1 - 1 - 0.5 +
    // 0.5 = -2 dB.
    s->preGain = decibelsToGainOrZero(-D[3]);
    s->postGain = decibelsToGainOrZero(0.88f * D[3]);

    // Two shelves per crossover give the bands below it the difference of the neighbouring band
    // gains; with the broadband gain, band b ends at -D[b] before and at its share of D[b] after.
    const float pre[3] = { (D[1] - D[0]) * 0.5f, (D[2] - D[1]) * 0.5f, (D[3] - D[2]) * 0.5f };
    // The shares given back are 0.68, 0.88, 1 and 0.88 of the band depths. With the same depths
    // the lowest band gets 0.88 + 0.48 + 0.38 - 0.38 = 1.36 dB, which is 0.68 * 2.
    const float post[3] = { (0.68f * D[0] - 0.88f * D[1]) * 0.5f, (0.88f * D[1] - D[2]) * 0.5f,
                            (D[2] - 0.88f * D[3]) * 0.5f };
    designStage(s->preShelfCoefs, angles, pre);
    designStage(s->postShelfCoefs, angles, post);
}

// Copies the working values to the fields meant for reading from outside. Whatever is still held
// in lanes or pending must be in the state before this runs.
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

// Turns one band's modelled reduction into the depth its smoothing should head for. The result
// depends on the previous target as well, so the caller has to pass back what it got last time.
float conditionerDepthTarget(int band, float levelDb, float reductionDb, float u, float shift,
                             float previousTargetDb) noexcept
{
    const ConditionerBand& row = bandTable[band];
    const float T = row.targetReductionDb;
    const auto modelled = [&](float level) { return gainReduction(level, row.model, shift) * u; };

    float target = previousTargetDb;
    // Hysteresis around the target T: with T = 3.1 a new depth is worked out above 3.35 dB,
    // dropped to zero below 2.65 dB, and in between the previous target is held so that it does
    // not flutter.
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
            // The earlier branches guarantee that no cut leaves the reduction above T and the full
            // cut does not. Each step keeps that bracket, and returning hi means the chosen cut
            // meets the target. A needed cut of 1.3 dB tries 2, 1, 1.5, 1.25 and so on, ending
            // within 0.001 dB above 1.3.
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

// Stand-alone design of a single shelf section, using the same formula as the stages; coefs needs
// room for five floats.
TAVRIN_DSP_API void dynamicsShelf(float* coefs, double sampleRate, float frequencyHz, float gainDb)
{
    shelfFromAngle(coefs, shelfAngle(sampleRate, frequencyHz), gainDb);
}

// Sets every rate-dependent value, then resets. The reset designs the shelves from sampleRate, so
// it has to stay last.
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
    // Intervals are counted in samples and grow with the rate factor, so that analysis and shelf
    // updates keep a similar spacing in time at higher rates.
    s->analysisInterval = 32 * s->rateFactor;
    s->shelfInterval = 8 * s->rateFactor;

    for (int i = 0; i < 3; ++i)
        crossoverPrepare(s->crossovers[i], rate, crossoverFrequenciesHz[i], crossoverStorage + 8 * i, channels);

    for (int b = 0; b < 4; ++b)
    {
        const DynamicsBand& model = bandTable[b].model;
        s->attackCoef[b] = onePoleCoefficient(model.attackMs, rate);
        // Two release speeds are kept per band, 0.65 and 2 times the model's: a release of 100 ms
        // gives 65 and 200 ms. The blend later moves between the two envelopes.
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
    // Current value and target start equal, so the first block after preparing begins at the
    // settled mix without a fade.
    s->preMix = Smoother { mix, mix, 0, 0.0f, mixLength };
    s->postMix = Smoother { mix, mix, 0, 0.0f, mixLength };

    const float settled = clampAmount(amount);
    s->amount = Smoother { settled, settled, 0, 0.0f, rampLengthSamples(rate, 0.025) };

    s->prepared = 1;
    conditionerReset(s);
}

// Rebuilds both stages from the depths now in the state, without touching filter memories,
// envelopes or countdowns.
TAVRIN_DSP_API void conditionerUpdate(ConditionerState* s)
{
    StageAngles angles;
    stageAngles(angles, s->sampleRate);
    designStages(s, angles);
}

// Clears signal history, depths and meters but leaves rates, coefficients of the followers and the
// smoothers as they are.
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
    // A countdown of 0 drops below 1 at the next sample, so detection, analysis and shelf check
    // all happen on the first sample after a reset.
    s->analysisCountdown = 0;
    s->shelfCountdown = 0;
    s->detectorCountdown = 0;
    s->gateOpen = 0;
    s->preGain = 1.0f;

    // With all depths at zero this designs shelves and gains of 0 dB, replacing those of the old
    // signal.
    conditionerUpdate(s);
    publish(s);
}

TAVRIN_DSP_API void conditionerPreProcess(ConditionerState* s, float** ch, int numSamples, int numChannels,
                                          float amount)
{
    if (! s->prepared || s->channels < 1)
        return;

    // May be 0 when the caller passes no channels; the envelopes then follow silence and the
    // time-based state still advances.
    const int n = std::max(std::min(s->channels, numChannels), 0);
    smootherSetTarget(&s->preMix, s->enabled ? 1.0f : 0.0f);
    smootherSetTarget(&s->amount, clampAmount(amount));

    SplitBank split;
    split.load(s->crossovers, n);

    // The gate's logarithm is needed only near its threshold.
    const float gateLow = static_cast<float>(std::pow(10.0, (gateThresholdDb - 0.01) / 20.0));
    const float gateHigh = static_cast<float>(std::pow(10.0, (gateThresholdDb + 0.01) / 20.0));

    float blendScale[4], offsets[4], caps[4];
    for (int b = 0; b < 4; ++b)
    {
        blendScale[b] = std::max(0.7f * bandTable[b].model.maxReductionDb, 1.0f);
        offsets[b] = bandTable[b].levelOffsetDb;
        caps[b] = bandTable[b].depthCapDb;
    }
    // NaN differs from every shift, so the first request always builds the windows. Later ones
    // rebuild only when the shift moves, which for amounts up to 50 it never does, as the shift
    // stays 0.
    float windowShift = std::numeric_limits<float>::quiet_NaN();
    LevelWindow blendWindow[4];
    const auto windowsFor = [&](float shift) noexcept {
        if (shift == windowShift)
            return;
        windowShift = shift;
        for (int b = 0; b < 4; ++b)
            blendWindow[b] = levelWindow(bandTable[b].model, offsets[b], shift, blendScale[b]);
    };
    DynamicsBand models[4];
    for (int b = 0; b < 4; ++b)
        models[b] = bandTable[b].model;

    // The four bands side by side.
    const Lanes riseStep = lanesLoad(s->depthRiseStep);
    const Lanes fallStep = lanesLoad(s->depthFallStep);
    const Lanes zero = lanes(0.0f);
    const Lanes cap = lanesLoad(caps);
    DetectorLanes detectors;
    // From here to the write-back after the loop the lanes are the live copy of detectors, depths
    // and targets.
    detectors.loadFrom(*s);
    Lanes depth = lanesLoad(s->depthDb);
    Lanes depthTarget = lanesLoad(s->depthTargetDb);

    StageAngles angles;
    stageAngles(angles, s->sampleRate);
    // Depths of the design made in this call (none yet: NaN never compares equal).
    float designedDepthDb[4];
    std::fill(std::begin(designedDepthDb), std::end(designedDepthDb), std::numeric_limits<float>::quiet_NaN());

    // The band levels and modelled reductions of a detector tick are only read by the depth
    // analysis and the published values, so they are worked out from the tick's blended
    // envelopes when one of those needs them.
    bool levelsPending = false;
    alignas(16) float pendingEnvelope[4] = {};
    float pendingShift = 0.0f, pendingU = 0.0f;
    // Only the latest tick is kept, with the shift and scale that belonged to it, so skipped ticks
    // cost no logarithm. It must run before anything reads levelDb or reductionDb.
    const auto settleLevels = [&]() noexcept {
        if (! levelsPending)
            return;
        for (int b = 0; b < 4; ++b)
        {
            const ConditionerBand& row = bandTable[b];
            s->levelDb[b] = linearToDb(pendingEnvelope[b]) + row.levelOffsetDb;
            s->reductionDb[b] = gainReduction(s->levelDb[b], row.model, pendingShift) * pendingU;
        }
        levelsPending = false;
    };

    for (int start = 0; start < numSamples; start += dynamicsChunk)
    {
        const int len = std::min(dynamicsChunk, numSamples - start);
        float* block[2] = { n > 0 ? ch[0] + start : nullptr, n > 1 ? ch[1] + start : nullptr };

        // Detection split, envelopes, amount and gate of the chunk, which depend on nothing
        // that the rest of the stage works out.
        alignas(16) float envelopeFast[dynamicsChunk][4], envelopeSlow[dynamicsChunk][4];
        // Kept per sample because the later loop starts when the smoother and the gate have
        // already moved on to the end of the chunk.
        float us[dynamicsChunk], shifts[dynamicsChunk];
        bool ticks[dynamicsChunk], gates[dynamicsChunk];
        // This pass must finish before the shelves run, since they overwrite the block in place
        // and detection has to see the dry input.
        for (int i = 0; i < len; ++i)
        {
            float peak[4];
            float wideband = 0.0f;
            const float x0 = n > 0 ? block[0][i] : 0.0f;
            const float x1 = n > 1 ? block[1][i] : 0.0f;
            if (n > 0)
                wideband = std::max(wideband, std::fabs(x0));
            if (n > 1)
                wideband = std::max(wideband, std::fabs(x1));
            split.run(lanes(x0, x1), n, peak);
            s->widebandEnvelope =
                followPeak(s->widebandEnvelope, wideband, s->widebandAttackCoef, s->widebandReleaseCoef);

            detectors.follow(lanesLoad(peak));
            lanesStore(envelopeFast[i], detectors.fast);
            lanesStore(envelopeSlow[i], detectors.slow);

            const float a = smootherNext(s->amount);
            // The amount works in two halves: up to 50 it scales the modelled reduction, above
            // that the scale stays at 0.5 and the shift grows. Amount 40 gives 0.4 and 0, amount
            // 75 gives 0.5 and 6.
            us[i] = std::min(0.01f * a, 0.5f);
            shifts[i] = std::max((a - 50.0f) * 0.24f, 0.0f);

            ticks[i] = --s->detectorCountdown < 1;
            if (ticks[i])
            {
                s->detectorCountdown = s->detectorInterval;
                const float w = s->widebandEnvelope;
                s->gateOpen = w >= gateHigh ? 1 : (w <= gateLow ? 0 : (linearToDb(w) > gateThresholdDb ? 1 : 0));
            }
            gates[i] = s->gateOpen != 0;
        }

        // Blend targets at the ticks.
        alignas(16) float blendTargets[dynamicsChunk][4];
        blendTargetsAtTicks(
            len, ticks, envelopeFast,
            [&](int i) noexcept {
                windowsFor(shifts[i]);
                return blendWindow;
            },
            models, offsets, blendScale, shifts, blendTargets);

        // Blends, depth analysis and depths sample by sample; the shelf designs split the chunk
        // into runs of the pre stage.
        float mix[dynamicsChunk];
        int runStart = 0;
        for (int i = 0; i < len; ++i)
        {
            if (ticks[i])
                detectors.blendTarget = lanesLoad(blendTargets[i]);
            const Lanes blended =
                detectors.blendStep(lanesLoad(envelopeFast[i]), lanesLoad(envelopeSlow[i]));
            if (ticks[i])
            {
                lanesStore(pendingEnvelope, blended);
                levelsPending = true;
                pendingShift = shifts[i];
                pendingU = us[i];
            }

            if (--s->analysisCountdown < 1)
            {
                // With the gate closed the old targets are kept, so a pause does not count as low
                // reduction and release the depths.
                if (gates[i])
                {
                    settleLevels();
                    alignas(16) float targets[4];
                    lanesStore(targets, depthTarget);
                    for (int b = 0; b < 4; ++b)
                        targets[b] = conditionerDepthTarget(b, s->levelDb[b], s->reductionDb[b], us[i], shifts[i],
                                                            targets[b]);
                    depthTarget = lanesLoad(targets);
                }
                s->analysisCountdown = s->analysisInterval;
            }

            if (gates[i])
            {
                // The direction is chosen per band, so one band may rise with its own step while
                // another falls. A closed gate skips this and freezes the depths too.
                const Lanes step = lanesSelectGreater(depthTarget, depth, riseStep, fallStep);
                const Lanes moved = depth + (depthTarget - depth) * step;
                // std::clamp(moved, 0, cap)
                depth = lanesSelectGreater(moved, cap, cap, lanesSelectGreater(zero, moved, zero, moved));
            }

            if (--s->shelfCountdown < 1)
            {
                // A design is a function of the depths alone: unchanged depths keep it.
                alignas(16) float depths[4];
                lanesStore(depths, depth);
                if (! std::equal(std::begin(depths), std::end(depths), designedDepthDb))
                {
                    // Samples before i belong to the old design, so they are filtered before
                    // designStages overwrites coefficients and gain. Their mix values are ready,
                    // as mix[i] is written only after this check.
                    shelfCascadeBlock(n, s->preShelfCoefs, s->preShelfState, block, runStart, i, nullptr, s->preGain,
                                      mix);
                    runStart = i;
                    std::copy(std::begin(depths), std::end(depths), s->depthDb);
                    // This also redesigns the post stage, which the next conditionerPostProcess
                    // call applies to its whole block.
                    designStages(s, angles);
                    std::copy(std::begin(depths), std::end(depths), designedDepthDb);
                }
                s->shelfCountdown = s->shelfInterval;
            }

            mix[i] = smootherNext(s->preMix);
        }
        // Filters what is left since the last redesign, or the whole chunk if there was none.
        shelfCascadeBlock(n, s->preShelfCoefs, s->preShelfState, block, runStart, len, nullptr, s->preGain, mix);
    }

    split.store(s->crossovers, n);

    detectors.storeInto(*s);
    // publish reads depthDb from the state, so the lanes are stored and the pending levels settled
    // before it is called.
    lanesStore(s->depthDb, depth);
    lanesStore(s->depthTargetDb, depthTarget);
    settleLevels();
    publish(s);
}

TAVRIN_DSP_API void conditionerPostProcess(ConditionerState* s, float** ch, int numSamples, int numChannels,
                                           const float* multibandReductionDb)
{
    // The compressor's own reductions are taken over and published even when the stage is not
    // prepared; the array must hold four values.
    for (int b = 0; b < 4; ++b)
        s->multibandReductionDb[b] = multibandReductionDb[b];
    publish(s);

    if (! s->prepared || s->channels < 1)
        return;

    const int n = std::max(std::min(s->channels, numChannels), 0);
    // The post stage has its own smoother with the same ramp length, so switching on or off fades
    // both stages alike.
    smootherSetTarget(&s->postMix, s->enabled ? 1.0f : 0.0f);

    for (int start = 0; start < numSamples; start += dynamicsChunk)
    {
        const int len = std::min(dynamicsChunk, numSamples - start);
        float* block[2] = { n > 0 ? ch[0] + start : nullptr, n > 1 ? ch[1] + start : nullptr };
        float mix[dynamicsChunk];
        for (int i = 0; i < len; ++i)
            mix[i] = smootherNext(s->postMix);
        shelfCascadeBlock(n, s->postShelfCoefs, s->postShelfState, block, 0, len, nullptr, s->postGain, mix);
    }
}

} // extern "C"
