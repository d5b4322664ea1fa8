// The adaptive EQ's block processing gives bit for bit what the plain sample-by-sample loop gives:
// every output sample and every field of the state, across sample rates, quality modes, one and
// two channels, odd block sizes, setting moves, quality switches and resets.
#include "dsp_internal.h"
#include "signals.h"
#include "smart_internal.h"
#include "tavrin_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <math.h>
#include <ostream>
#include <string>
#include <vector>

using namespace tavrin::dsp;

namespace
{

// Moves e toward x in place. The attack coefficient applies just while x is above e, so an equal
// or falling input uses release, and so does a NaN, because the comparison is then false.
void follow(float& e, float x, float attack, float release)
{
    e = onePoleStep(e, x, x > e ? attack : release);
}

// One analysis sample: decimation in low latency, then the twelve band-passes and followers.
void analyseSample(SmartState* s, float m)
{
    float x = m;
    // When no decimated sample is ready, the step ends here, and the band-pass states and both
    // envelopes keep their values until one is.
    if (! smartDecimate(s, x))
        return;

    float levelAttack, levelRelease, peakAttack, peakRelease;
    smartAnalysisFollowers(s, levelAttack, levelRelease, peakAttack, peakRelease);
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
    {
        const float a = std::fabs(biquadStep(s->analysisCoefficients[i], s->analysisState[i][0], s->analysisState[i][1], x));
        float& level = s->levelEnvelope[i];
        // The test is written the other way round from follow(). The two choose alike for ordinary
        // numbers, ties included, but a NaN takes the attack side here and the release side there.
        level = onePoleStep(level, a, level >= a ? levelRelease : levelAttack);
        float& peak = s->peakEnvelope[i];
        peak = onePoleStep(peak, a, peak >= a ? peakRelease : peakAttack);
    }
}

// Redesigns one of the three fixed filters and records the gain it was designed for. The caller
// compares against that record, so the two must change together.
void designFixed(SmartState* s, int filter, float gainDb)
{
    static constexpr int kinds[3] = { 1, 2, 1 };
    static constexpr float qs[3] = { 1.05f, 0.72f, 1.15f };
    smartCoefficients(&s->fixedCoefficients[filter], kinds[filter], s->fixedTrig[filter], qs[filter], gainDb);
    s->appliedFixedGainDb[filter] = gainDb;
}

// The block as a plain loop over the samples, every step in its order for each sample.
void referenceProcess(SmartState* s, float** channels, int numSamples, int numChannels)
{
    // Channels beyond the prepared count stay untouched. With no channel at all the function
    // returns before anything moves, the published fields included.
    const int n = numChannels < s->channels ? numChannels : s->channels;
    if (n <= 0)
        return;

    for (int k = 0; k < numSamples; ++k)
    {
        float x[2] = { 0.0f, 0.0f };
        float sum = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            x[c] = channels[c][k];
            sum += x[c];
        }
        // One detector serves all channels: inputs of 0.4 and 0.2 give 0.3, and both channels then
        // receive the same gains and filters.
        const float m = sum / static_cast<float>(n);
        follow(s->broadbandEnvelope, std::fabs(m), s->broadbandAttack, s->broadbandRelease);
        analyseSample(s, m);

        // Each high-pass stage subtracts a one-pole low-pass from its input, using the value just
        // updated. Two one-pole low-passes follow, which leaves the sibilance band.
        s->highPass1 += s->highPassCoef * (m - s->highPass1);
        const float h = m - s->highPass1;
        s->highPass2 += s->highPassCoef * (h - s->highPass2);
        const float h2 = h - s->highPass2;
        s->lowPass1 += s->lowPassCoef * (h2 - s->lowPass1);
        s->lowPass2 += s->lowPassCoef * (s->lowPass1 - s->lowPass2);
        const float sib = std::fabs(s->lowPass2);
        follow(s->sibilanceEnvelope, sib, s->sibilanceAttack, s->sibilanceRelease);

        const float E = smootherNext(s->enable);
        const float T = smootherNext(s->transientSoftening);

        bool levelReading = false;
        float sibDb = -120.0f;
        // Decrementing before the test makes a countdown of 0 or 1 fire on this sample. An
        // interval of 4 then fires again four samples later. The countdowns below work the same
        // way and carry over between blocks.
        if (--s->levelCountdown < 1)
        {
            s->levelCountdown = s->levelInterval;
            levelReading = true;
            sibDb = smartDecibels(s->sibilanceEnvelope, 1e-9f);
            s->broadbandLevelDb = smartDecibels(s->broadbandEnvelope, 1e-9f);
            // The smaller excess decides: sibilance over a point 15 dB below the broadband level,
            // or over -38 dB absolute. Sibilance at -20 dB with broadband at -10 dB gives min(5,
            // 18) = 5, so a target of 3.2 dB at full enable, if the maximum allows it. A negative
            // excess clamps to 0.
            const float over = std::fmin(sibDb - s->broadbandLevelDb + 15.0f, sibDb + 38.0f);
            s->deEssTargetDb = E * smartClamp(0.64f * over, 0.0f, s->deEssMaxDb);
        }

        // These followers step on every sample, even where the readings come at intervals, so the
        // target is held while the reduction keeps gliding toward it.
        follow(s->deEssDb, s->deEssTargetDb, s->deEssAttack, s->deEssRelease);
        follow(s->transientFast, sib, s->transientFastAttack, s->transientFastRelease);
        follow(s->transientSlow, sib, s->transientSlowAttack, s->transientSlowRelease);

        if (levelReading)
        {
            // The small offsets turn silence into a ratio of 1, or 0 dB, instead of 0 / 0.
            float r = (s->transientFast + 1e-8f) / (s->transientSlow + 1e-8f);
            if (r < 0.0f)
                r = 0.0f;
            const float t = smartDecibels(r, 0.0f);
            // The weight fades the cut in with the sibilance level: 0 at -58 dB and below, 0.5 at
            // -52 dB, 1 from -46 dB up.
            const float w = smartClamp((sibDb + 58.0f) / 12.0f, 0.0f, 1.0f);
            const float limit = std::fmin(0.052f * s->deEssMaxDb, 0.38f);
            // A rise of 6.4 dB asks for 0.12 x 2 = 0.24. A de-ess maximum of 8 allows that (limit
            // 0.38), a maximum of 4 holds it to 0.208, and a maximum of 0 leaves no cut.
            const float u = smartClamp(0.12f * std::fmax(t - 4.4f, 0.0f), 0.0f, limit);
            s->dynamicCutTarget = T * E * w * u;
        }

        follow(s->dynamicCut, s->dynamicCutTarget, s->dynamicCutAttack, s->dynamicCutRelease);

        // Order matters when countdowns coincide: targets are refreshed first, then the band gains
        // step, then the coefficients are updated, all before this sample is filtered.
        if (--s->targetsCountdown < 1)
        {
            smartUpdateTargets(s, s->broadbandLevelDb);
            s->targetsCountdown = s->targetsInterval;
        }
        for (auto& gain : s->bandGain)
            smootherNext(gain);
        if (--s->coefficientCountdown < 1)
        {
            smartUpdateCoefficients(s);
            s->coefficientCountdown = s->coefficientInterval;
        }
        if (--s->fixedCountdown < 1)
        {
            float gains[3];
            smartFixedGainsDb(s, T, E, gains);
            // A filter is redesigned only when its gain differs from the applied one. The negated
            // equality also counts a NaN as different.
            for (int f = 0; f < 3; ++f)
                if (! (gains[f] == s->appliedFixedGainDb[f]))
                    designFixed(s, f, gains[f]);
            s->fixedCountdown = s->fixedInterval;
        }
        // Converted only on a level reading, after deEssDb has stepped for this sample, and held
        // in between. A reduction of 6 dB gives a factor of about 0.501; 100 dB or more gives
        // exactly 0.
        if (levelReading)
            s->deEssGain = -s->deEssDb <= -100.0f ? 0.0f : exp10Float(-s->deEssDb * 0.05f);

        // Stepped once per sample, outside the channel loop, so both channels get the same gain
        // and the ramp's length does not depend on the channel count.
        const float G = smootherNext(s->outputGain);
        for (int c = 0; c < n; ++c)
        {
            float y = x[c] * s->deEssGain;
            for (int f = 0; f < 3; ++f)
                y = biquadStep(s->fixedCoefficients[f], s->fixedState[f][c][0], s->fixedState[f][c][1], y);
            for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
                y = biquadStep(s->bandCoefficients[i], s->bandState[c][i][0], s->bandState[c][i][1], y);
            channels[c][k] = y * G;
        }
    }

    // Published once per block from the last sample's values. A block of zero samples skips the
    // loop and still reaches this point.
    for (int i = 0; i < TAVRIN_SMART_BANDS; ++i)
        s->bandGainsDb[i] = s->bandGain[i].current;
    s->deEssReductionDb = s->deEssDb;
    s->dynamicCutDepth = s->dynamicCut;
}

struct PathCase
{
    const char* name;
    double rate;
    int channels;
    int quality;
    // Must not be empty, since the index is taken modulo its size, and each size must be positive
    // for the test loop to advance.
    std::vector<int> blocks; // block sizes, cycled
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// Speech-like material with everything the control paths react to: a low tone under noise,
// abrupt 6 kHz bursts (fast sibilance rises, the dynamic cut), a loud passage, near silence (the
// target hold and ramps that run out), exact silence and a negative zero.
std::vector<float> material(double rate, uint32_t seed)
{
    const int n = static_cast<int>(rate * 1.6);
    auto x = tavrin::test::noise(n, seed, 0.05f);
    const auto low = tavrin::test::sine(190.0, rate, n, 0.25);
    const auto hiss = tavrin::test::sine(6000.0, rate, n, 0.35);
    const int period = static_cast<int>(rate * 0.13), burst = static_cast<int>(rate * 0.018);
    for (int i = 0; i < n; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        x[k] += low[k] + (i % period < burst ? hiss[k] : 0.0f);
        const double t = i / rate;
        if (t > 0.5 && t < 0.62)
            x[k] *= 3.0f;
        else if (t > 0.8 && t < 1.05)
            x[k] *= 1e-4f;
        else if (t > 1.05 && t < 1.15)
            x[k] = 0.0f;
    }
    // Lies inside the zeroed stretch from 1.05 s to 1.15 s. It compares equal to its neighbours
    // and differs only in the sign bit, which the bitwise checks can see.
    x[static_cast<size_t>(rate * 1.1)] = -0.0f;
    return x;
}

void expectSameState(const SmartState& a, const SmartState& b, const std::string& where)
{
    // Comparing bytes tells -0 from +0 and accepts identical NaNs, but it also covers any padding,
    // so both states need the same bytes from the start.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof(SmartState)), 0) << "state differs " << where;
}

class SmartPaths : public testing::TestWithParam<PathCase>
{
};

TEST_P(SmartPaths, BlockProcessingGivesTheBitsAndStateOfTheSampleBySampleLoop)
{
    const PathCase& p = GetParam();
    SmartState fast, plain;
    // Clearing before smartPrepare gives both states equal bytes wherever preparation writes
    // nothing.
    std::memset(&fast, 0, sizeof fast);
    std::memset(&plain, 0, sizeof plain);
    for (SmartState* s : { &fast, &plain })
        smartPrepare(s, p.rate, p.channels, true, 6.0f, 6.0f, true, p.quality);

    std::vector<float> in[2] = { material(p.rate, 11), material(p.rate, 23) };
    const int total = static_cast<int>(in[0].size());
    std::vector<float> outFast[2] = { in[0], in[1] }, outPlain[2] = { in[0], in[1] };

    int block = 0;
    for (int start = 0; start < total; ++block)
    {
        const int n = std::min(p.blocks[static_cast<size_t>(block) % p.blocks.size()], total - start);
        // Host-side moves between blocks, the same on both states.
        const double t = start / p.rate;
        for (SmartState* s : { &fast, &plain })
        {
            // The moves recur at different prime periods, so they meet in changing combinations.
            // This one first fires at block 5, then at block 42.
            if (block % 37 == 5)
                smootherSetTarget(&s->enable, s->enable.target > 0.5f ? 0.0f : 1.0f);
            if (block % 29 == 3)
                smootherSetTarget(&s->transientSoftening, s->transientSoftening.target > 0.5f ? 0.0f : 1.0f);
            if (block % 23 == 7)
                s->rangeDb = s->rangeDb > 4.0f ? 2.5f : 8.0f;
            if (block % 31 == 11)
                s->deEssMaxDb = s->deEssMaxDb > 4.0f ? 0.0f : 8.0f;
            // Steps to the next mode at block 13 and returns to the case's own at block 27, then
            // repeats every 41 blocks.
            if (block % 41 == 13)
                smartSetQuality(s, (s->qualityMode + 1) % 3);
            if (block % 41 == 27)
                smartSetQuality(s, p.quality);
            if (t > 1.3 && t - n / p.rate <= 1.3)
                smartReset(s);
        }
        // Now and then a mono block into a stereo state.
        const int used = p.channels == 2 && block % 17 == 9 ? 1 : p.channels;
        float* f[2] = { outFast[0].data() + start, outFast[1].data() + start };
        float* r[2] = { outPlain[0].data() + start, outPlain[1].data() + start };
        smartProcess(&fast, f, n, used);
        referenceProcess(&plain, r, n, used);
        const std::string where = "after the block at sample " + std::to_string(start);
        // Both channels are compared even when one was processed, which also shows that the unused
        // channel was left alone.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(f[c], r[c], sizeof(float) * static_cast<size_t>(n)), 0)
                << "channel " << c << " " << where;
        // Checking after each block, not just at the end, ties a difference to the block where it
        // first appears.
        expectSameState(fast, plain, where);
        start += n;
    }
}

// Sizes such as 1, 61 and 333 end blocks in the middle of an update interval, so countdowns have
// to carry across block boundaries.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartPaths,
    testing::Values(PathCase { "Standard48kStereo", 48000.0, 2, 0, { 512, 61, 1, 333, 64 } },
                    PathCase { "Standard44kMono", 44100.0, 1, 0, { 257, 3, 100 } },
                    PathCase { "LowLatency48kStereo", 48000.0, 2, 1, { 512, 77, 2, 129 } },
                    PathCase { "LowLatency96kMono", 96000.0, 1, 1, { 1000, 7, 95 } },
                    PathCase { "HighQuality96kStereo", 96000.0, 2, 2, { 512, 31, 5, 96 } },
                    PathCase { "HighQuality44kStereo", 44100.0, 2, 2, { 13, 1024, 64 } }),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(SmartMinMax, GiveTheCLibrarysBitsForZerosOfBothSignsInfinitiesAndNaNs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Volatile keeps the compiler from working out the results of smartMin and smartMax in advance
    // from known constants.
    const volatile float values[] = { 0.0f, -0.0f, 1.0f, -1.0f, 3.5f, 1e-45f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), nan, -nan };
    // The library's functions through pointers, so that no build folds or expands them inline.
    float (*volatile libraryMin)(float, float) = ::fminf;
    float (*volatile libraryMax)(float, float) = ::fmaxf;
    // Compares representations, because == would treat the two zeros as equal and a NaN as unequal
    // to itself.
    const auto bitsOf = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    // Each pair is tried in both orders, since with mixed zeros or NaNs the result's bits may
    // depend on which argument comes first.
    for (float a : values)
        for (float b : values)
        {
            EXPECT_EQ(bitsOf(smartMin(a, b)), bitsOf(libraryMin(a, b))) << a << " " << b;
            EXPECT_EQ(bitsOf(smartMax(a, b)), bitsOf(libraryMax(a, b))) << a << " " << b;
        }
}
