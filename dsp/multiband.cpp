// The multiband compressor of the DYNAMICS module, its gain computer and the crossover split it
// shares with the conditioner.
#include "dynamics_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::dsp
{

namespace
{

// Splits the signal with crossovers only to measure four band levels, and applies the compression
// to the unsplit signal through a cascade of shelves and one broadband gain. The bands must be
// filled in before multibandPrepare, which derives the coefficients and clears the running state;
// multibandProcess then works chunk by chunk. Within a chunk, peaks become envelopes, blended
// levels, reductions and band gains, and the audio is filtered last. Split state, envelopes and
// last gains are worked on in locals and written back to MultibandState at the end of the call.
constexpr double pi = 3.14159265358979323846;
constexpr double sqrt2 = 1.41421356237309504880;

constexpr DynamicsBand defaultBands[4] = {
    { -37.0f, 4.0f, 18.0f, 160.0f, 40.0f, 8.0f, 0.0f },
    { -26.0f, 4.0f, 10.0f, 110.0f, 24.0f, 6.0f, 0.0f },
    { -37.0f, 4.0f, 5.0f, 80.0f, 24.0f, 5.0f, 0.5f },
    { -20.0f, 4.0f, 2.5f, 55.0f, 24.0f, 6.0f, 1.0f },
};

// Added to a band's measured level in dB before it meets the gain computer: with -6, a band
// measured at -20 dB is judged as -26 dB.
constexpr float defaultLevelOffsetsDb[4] = { -6.0f, -5.0f, -3.0f, -8.0f };

// Limits the amount to 0..100. The comparison with 0 is false for NaN, so a NaN amount becomes 0.
float clampAmount(float amount) noexcept
{
    return amount > 0.0f ? (amount < 100.0f ? amount : 100.0f) : 0.0f;
}

} // namespace

// Designs one section and points its four state views into the caller's storage. The section does
// not own that memory: storage must hold 8 floats and outlive the section's use.
void crossoverPrepare(CrossoverSection& section, double sampleRate, float frequencyHz, float* storage,
                      int channels) noexcept
{
    section.sampleRate = sampleRate;
    section.frequencyHz = frequencyHz;

    double designHz = frequencyHz;
    // The tangent below grows without bound towards half the sample rate and changes sign past it,
    // so such a corner is moved just under it: 9000 Hz at a rate of 16000 becomes 7840 Hz. The
    // frequencyHz field keeps the requested value.
    if (designHz >= 0.5 * sampleRate)
        designHz = 0.49 * sampleRate;

    const float g = static_cast<float>(std::tan(pi * designHz / sampleRate));
    const float k = static_cast<float>(sqrt2);
    section.g = g;
    section.k = k;
    section.a1 = static_cast<float>(1.0 / (1.0 + static_cast<double>(k * g) + static_cast<double>(g * g)));

    // Each state takes two adjacent floats, one per channel, at offsets 0, 2, 4 and 6. The last
    // pointer covers only the channels in use, while capacityEnd spans both.
    const int used = std::clamp(channels, 0, 2);
    ChannelView* views[4] = { &section.s1, &section.s2, &section.s3, &section.s4 };
    for (int j = 0; j < 4; ++j)
    {
        views[j]->first = storage + 2 * j;
        views[j]->last = views[j]->first + used;
        views[j]->capacityEnd = views[j]->first + 2;
    }
}

// Zeroes the states of the channels in use and keeps the coefficients. A view with a null first
// pointer is skipped.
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
    return gainReduction(levelDb, *band, thresholdShiftDb);
}

// Overwrites the whole state, including anything an earlier multibandPrepare set up, so prepare
// has to follow before processing.
TAVRIN_DSP_API void multibandDefaults(MultibandState* s)
{
    *s = MultibandState {};
    for (int b = 0; b < 4; ++b)
    {
        s->bands[b] = defaultBands[b];
        s->levelOffsetDb[b] = defaultLevelOffsetsDb[b];
    }
}

// Reads the attack and release times from the bands, so a change to those needs another prepare;
// reduction limits, makeup and level offsets are read afresh by each multibandProcess call.
// crossoverStorage must hold 24 floats, 8 for each of the three crossovers, and stay alive while
// the state is in use.
TAVRIN_DSP_API void multibandPrepare(MultibandState* s, double sampleRate, int channels, float amount,
                                     float* crossoverStorage)
{
    s->lowLatency = 0;
    // An interval of 1 makes every sample a detector tick.
    s->detectorInterval = 1;
    s->sampleRate = sampleRate;
    s->channels = std::min(channels, 2);
    s->rateFactor = rateFactor(sampleRate);
    s->coefficientInterval = 8 * s->rateFactor;

    for (int i = 0; i < 3; ++i)
    {
        const float frequency = crossoverFrequenciesHz[i];
        crossoverPrepare(s->crossovers[i], sampleRate, frequency, crossoverStorage + 8 * i, channels);

        // The shelf corner is held to 0.45 of the sample rate, a lower limit than the 0.49 that
        // the detection crossover uses.
        const float limited = std::min(frequency, static_cast<float>(0.45 * sampleRate));
        const double w = 2.0 * pi * static_cast<double>(limited) / sampleRate;
        s->shelfTrig[i].cosW = std::cos(w);
        s->shelfTrig[i].alpha = std::sin(w) / sqrt2;
    }

    for (int b = 0; b < 4; ++b)
    {
        const DynamicsBand& band = s->bands[b];
        s->attackCoef[b] = onePoleCoefficient(band.attackMs, sampleRate);
        // Each band gets two releases around its nominal time: 100 ms gives a fast one of 65 ms
        // and a slow one of 200 ms.
        s->fastReleaseCoef[b] = onePoleCoefficient(static_cast<float>(0.65 * band.releaseMs), sampleRate);
        s->slowReleaseCoef[b] = onePoleCoefficient(2.0f * band.releaseMs, sampleRate);
    }
    s->meterCoef = onePoleCoefficient(160.0, sampleRate);
    s->averageCoef = onePoleCoefficient(500.0, sampleRate);
    s->holdReleaseCoef = onePoleCoefficient(220.0, sampleRate);
    s->blendRiseCoef = onePoleCoefficient(260.0, sampleRate);
    s->blendFallCoef = onePoleCoefficient(550.0, sampleRate);

    // The smoother starts settled on the clamped amount, so there is no ramp from zero after a
    // prepare.
    const float settled = clampAmount(amount);
    s->amount = Smoother { settled, settled, 0, 0.0f, rampLengthSamples(sampleRate, 0.025) };
    s->amountTarget = amount;

    const float flat[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    // The flat design needs the shelfTrig values set above, and the reset needs the crossover
    // views, so both come after those loops.
    multibandUpdate(s, flat);
    multibandReset(s);
    s->prepared = 1;
}

// Turns four band gains into three shelf designs, without touching the filter states, so it can
// run between samples. Each crossover has two identical sections, each taking half the step
// between neighbouring bands. Gains of 6, 2, 2 and 0 dB give shelves of 2, 0 and 1 dB, used twice
// each: steps of 4, 0 and 2 dB, which on top of the broadband gain of band 3 (0 dB) add up to 6 dB
// for band 0.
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

// Clears signal history and meters but keeps coefficients, settings and the amount smoother.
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
    // With both countdowns at zero, the first sample processed is a detector tick and also has its
    // shelf design checked.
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
    // May be 0, in which case ch is not read and the detectors run on silence.
    const int n = std::max(std::min(s->channels, numChannels), 0);
    float maxRatio = 0.0f;
    // The broadband gain of the last tick.
    float h = decibelsToGainOrZero(s->bandGainDb[3]);

    SplitBank split;
    split.load(s->crossovers, n);

    // Per-band constants and running values, the four bands side by side.
    float blendScale[4], ratioScale[4], makeup[4];
    for (int b = 0; b < 4; ++b)
    {
        // The floors keep both scales above zero for a band whose maximum reduction is zero;
        // ratioScale is a divisor in the meter below.
        blendScale[b] = std::max(0.7f * s->bands[b].maxReductionDb, 1.0f);
        ratioScale[b] = std::max(s->bands[b].maxReductionDb, 0.001f);
        makeup[b] = s->bands[b].makeupDb;
    }
    const Lanes meterCoef = lanes(s->meterCoef);
    const Lanes ratioScales = lanesLoad(ratioScale);
    const Lanes makeups = lanesLoad(makeup);
    DetectorLanes detectors;
    detectors.loadFrom(*s);
    Lanes reduction = lanesLoad(s->reductionDb);
    Lanes smoothed = lanesLoad(s->smoothedReductionDb);
    float bandGainDb[4];
    std::copy(std::begin(s->bandGainDb), std::end(s->bandGainDb), bandGainDb);

    // The windows outside which a band's logarithms can be skipped, for the threshold shift
    // they were worked out for (the shift only moves while the amount ramps above 50).
    float windowShift = std::numeric_limits<float>::quiet_NaN();
    LevelWindow blendWindow[4], reductionWindow[4];
    // Recomputes both window sets only when the shift differs from the cached one. The NaN start
    // makes the first request compute them.
    const auto windowsFor = [&](float shift) noexcept {
        if (shift == windowShift)
            return;
        windowShift = shift;
        for (int b = 0; b < 4; ++b)
        {
            blendWindow[b] = levelWindow(s->bands[b], s->levelOffsetDb[b], shift, blendScale[b]);
            reductionWindow[b] = levelWindow(s->bands[b], s->levelOffsetDb[b], shift, s->bands[b].maxReductionDb);
        }
    };
    float maxReductions[4];
    for (int b = 0; b < 4; ++b)
        maxReductions[b] = s->bands[b].maxReductionDb;

    // Band gains of the design made in this call (none yet: NaN never compares equal).
    float designedGainDb[4];
    std::fill(std::begin(designedGainDb), std::end(designedGainDb), std::numeric_limits<float>::quiet_NaN());

    for (int start = 0; start < numSamples; start += dynamicsChunk)
    {
        const int len = std::min(dynamicsChunk, numSamples - start);
        float* block[2] = { n > 0 ? ch[0] + start : nullptr, n > 1 ? ch[1] + start : nullptr };

        // Detection split, amount and envelopes of the chunk; they depend on nothing that the
        // gain computers work out.
        alignas(16) float envelopeFast[dynamicsChunk][4], envelopeSlow[dynamicsChunk][4];
        float us[dynamicsChunk], vs[dynamicsChunk], shifts[dynamicsChunk];
        bool ticks[dynamicsChunk];
        for (int i = 0; i < len; ++i)
        {
            float peak[4];
            split.run(lanes(n > 0 ? block[0][i] : 0.0f, n > 1 ? block[1][i] : 0.0f), n, peak);
            detectors.follow(lanesLoad(peak));
            lanesStore(envelopeFast[i], detectors.fast);
            lanesStore(envelopeSlow[i], detectors.slow);

            const float a = smootherNext(s->amount);
            // Reduction and makeup weights reach their ceilings at amount 50, and only then does
            // the threshold shift begin. Amount 25 gives 0.25, 0.5 and 0 dB; amount 100 gives 0.5,
            // 1 and 12 dB.
            us[i] = std::min(0.01f * a, 0.5f);
            vs[i] = std::min(0.02f * a, 1.0f);
            shifts[i] = std::max((a - 50.0f) * 0.24f, 0.0f);

            ticks[i] = --s->detectorCountdown < 1;
            if (ticks[i])
                s->detectorCountdown = s->detectorInterval;
        }

        // Blend targets at the ticks.
        alignas(16) float blendTargets[dynamicsChunk][4];
        blendTargetsAtTicks(
            len, ticks, envelopeFast,
            [&](int i) noexcept {
                windowsFor(shifts[i]);
                return blendWindow;
            },
            s->bands, s->levelOffsetDb, blendScale, shifts, blendTargets);

        // The blends follow their targets sample by sample.
        alignas(16) float blended[dynamicsChunk][4];
        for (int i = 0; i < len; ++i)
        {
            // The target is taken over before the step, so a tick's own sample already moves
            // towards it.
            if (ticks[i])
                detectors.blendTarget = lanesLoad(blendTargets[i]);
            lanesStore(blended[i], detectors.blendStep(lanesLoad(envelopeFast[i]), lanesLoad(envelopeSlow[i])));
        }

        // Reductions at the ticks.
        alignas(16) float reductions[dynamicsChunk][4];
        gainComputerAtTicks(
            len, ticks, blended,
            [&](int i) noexcept {
                windowsFor(shifts[i]);
                return reductionWindow;
            },
            maxReductions, reductions,
            [&](int i, int b, float dB) noexcept {
                return gainReduction(dB + s->levelOffsetDb[b], s->bands[b], shifts[i]);
            });

        // Band gains and the broadband gains of the ticks.
        alignas(16) float gainsDb[dynamicsChunk][4];
        float topGainDb[dynamicsChunk];
        int tickCount = 0;
        for (int i = 0; i < len; ++i)
        {
            if (! ticks[i])
                continue;
            const Lanes r = lanesLoad(reductions[i]) * lanes(us[i]);
            lanesStore(reductions[i], r);
            // At amount 100, a 4 dB reduction with 1 dB of makeup becomes r = 2 and a band gain of
            // 1 - 2 = -1 dB.
            lanesStore(gainsDb[i], lanes(vs[i]) * makeups - r);
            // Packed without gaps so that only ticks are converted to linear gain; tickIndex below
            // reads them back in the same order.
            topGainDb[tickCount++] = gainsDb[i][3];
        }
        float topGain[dynamicsChunk];
        gainsFromDb(topGainDb, topGain, tickCount);

        // Sample by sample, each tick's values held until the next: meters, shelf designs (which
        // split the chunk into runs of the cascade) and the broadband gain.
        float gains[dynamicsChunk];
        int tickIndex = 0;
        int runStart = 0;
        for (int i = 0; i < len; ++i)
        {
            if (ticks[i])
            {
                // These are the reductions already scaled by the amount, so the meters show what
                // is applied rather than the gain computer's raw result.
                reduction = lanesLoad(reductions[i]);
                std::copy(gainsDb[i], gainsDb[i] + 4, bandGainDb);
                h = topGain[tickIndex++];
            }

            alignas(16) float ratio[4];
            lanesStore(ratio, reduction / ratioScales);
            for (int b = 0; b < 4; ++b)
                maxRatio = std::max(maxRatio, ratio[b]);

            // Checked after the tick above, so a design that falls due uses this sample's gains.
            // The first check due in a call always redesigns, because designedGainDb starts as
            // NaN.
            if (--s->coefficientCountdown < 1)
            {
                if (! std::equal(std::begin(bandGainDb), std::end(bandGainDb), designedGainDb))
                {
                    // The samples before this one still run on the previous design.
                    shelfCascadeBlock(n, s->shelfCoefs, s->shelfState, block, runStart, i, gains, 0.0f, nullptr);
                    // Designs changed at samples 0 and 8 split the chunk into an empty run,
                    // samples 0 to 7, and 8 to the end. The flush has to precede multibandUpdate,
                    // which overwrites the coefficients in place.
                    runStart = i;
                    multibandUpdate(s, bandGainDb);
                    std::copy(std::begin(bandGainDb), std::end(bandGainDb), designedGainDb);
                }
                s->coefficientCountdown = s->coefficientInterval;
            }
            gains[i] = h;

            smoothed = (smoothed - reduction) * meterCoef + reduction;
            const float r0 = lane0(reduction);
            s->band0AverageRunning = onePoleStep(s->band0AverageRunning, r0, s->averageCoef);
            // The hold follows a rise at once and falls back slowly, unlike the average, which is
            // smoothed both ways.
            if (r0 >= s->band0HoldRunning)
                s->band0HoldRunning = r0;
            else
                s->band0HoldRunning = onePoleStep(s->band0HoldRunning, r0, s->holdReleaseCoef);
        }
        // Finishes the samples since the last redesign, or the whole chunk if there was none.
        shelfCascadeBlock(n, s->shelfCoefs, s->shelfState, block, runStart, len, gains, 0.0f, nullptr);
    }

    split.store(s->crossovers, n);

    detectors.storeInto(*s);
    lanesStore(s->reductionDb, reduction);
    lanesStore(s->smoothedReductionDb, smoothed);
    std::copy(std::begin(bandGainDb), std::end(bandGainDb), s->bandGainDb);

    // The published meter values change only here, once per call, while the running ones move with
    // each sample.
    s->band0ReductionAverageDb = s->band0AverageRunning;
    s->band0ReductionHoldDb = s->band0HoldRunning;
    // The peak ratio covers this call alone; a call with no samples publishes 0.
    s->maxReductionRatio = maxRatio;
    for (int b = 0; b < 4; ++b)
        s->bandReductionDb[b] = s->smoothedReductionDb[b];
}

} // extern "C"
