// Resonance control in passes (detectors four at a time, the levels, then the cut depths and the
// cuts of both channels side by side) gives every bit that the sample-by-sample loop gives: the
// output, the detector and cut states, the cut designs and the readings, across block sizes,
// rates, channel counts, level changes around the quiet-band limit, enable ramps, resets and the
// low-latency control interval.
#include "dsp_internal.h"
#include "resonance_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::test;

namespace
{

// The sample-by-sample form, kept here as the reference.
namespace reference
{

// Runs resonanceProcess against a plain per-sample reference and demands identical bits. Two
// states, prepared alike, get the same signal in uneven blocks, with the same enable, interval and
// reset events at the same block numbers. The states are compared after each block and the audio
// once at the end. In the reference, each sample goes from channel average through detectors,
// levels and cut depth to the two cut filters, so a change in the order of its float operations
// can change the expected bits.
constexpr float offsetA[2] = { 31.0f, 33.0f };
constexpr float offsetB[2] = { 4.3f, 4.8f };

float levelDb(float envelope)
{
    // The inner floor keeps zero out of the logarithm: an envelope of 0 becomes 1e-9, about -180
    // dB, which the outer limit raises to -120.
    return std::max(20.0f * tavrin::dsp::log10Float(std::max(envelope, 1e-9f)), -120.0f);
}

float follow(float envelope, float x, float rise, float fall)
{
    // The coefficient is the share of the old distance that remains: from envelope 1 towards x = 0
    // with fall 0.9, the result is 0.9.
    return x + (envelope - x) * (x > envelope ? rise : fall);
}

void updateCuts(ResonanceState* s)
{
    for (int i = 0; i < 2; ++i)
    {
        // A peaking filter's centre gain is A squared, hence 40 and not 20: a cut of 6 dB gives A
        // of about 0.708 and a gain of about 0.501, which is -6 dB.
        const double A = std::pow(10.0, -static_cast<double>(s->centres[i].cutDb) / 40.0);
        s->cutCoefs[i] = tavrin::dsp::cookbookPeaking(s->centreTrig[i].cosW, s->centreTrig[i].alpha, A);
    }
}

void process(ResonanceState* s, float** ch, int numSamples, int numChannels)
{
    using tavrin::dsp::biquadStep;
    // The smaller count wins. With a mono state and stereo blocks, the second channel is neither
    // measured nor changed.
    const int n = std::min(s->channels, numChannels);
    if (n < 1 || numSamples < 1)
        return;
    for (int k = 0; k < numSamples; ++k)
    {
        float x = 0.0f;
        for (int c = 0; c < n; ++c)
            x += ch[c][k];
        x /= static_cast<float>(n);
        // Stepped once per sample, outside the centre loop, so both centres use the same enable
        // value.
        const float e = tavrin::dsp::smootherNext(s->enable);
        for (int i = 0; i < 2; ++i)
        {
            ResonanceCentre& centre = s->centres[i];
            const float yN = std::fabs(biquadStep(s->narrowCoefs[i], centre.narrowState[0], centre.narrowState[1], x));
            const float yW = std::fabs(biquadStep(s->wideCoefs[i], centre.wideState[0], centre.wideState[1], x));
            centre.envelopeNarrow = follow(centre.envelopeNarrow, yN, s->attackCoef, s->releaseCoef);
            centre.envelopeWide = follow(centre.envelopeWide, yW, s->attackCoef, s->releaseCoef);
            const float narrowDb = levelDb(centre.envelopeNarrow);
            const float wideDb = levelDb(centre.envelopeWide);
            // The lower of an absolute and a relative measure. For centre 0, narrow -40 and wide
            // -38 give min(-9, 2.3) = -9, so the level decides; narrow -20 and wide -18 give
            // min(11, 2.3) = 2.3, so the prominence over the wide band decides.
            const float excess = std::min(narrowDb + offsetA[i], narrowDb - wideDb + offsetB[i]);
            centre.cutDb = follow(centre.cutDb, tavrin::dsp::resonanceCutTarget(excess, e), s->cutAttackCoef, s->cutReleaseCoef);
            s->cutDbReading[i] = centre.cutDb;
        }
        // The countdown lives in the state and carries over between blocks, so block size does not
        // move the updates. A new design already applies to the current sample, as the filters run
        // below.
        if (--s->updateCountdown < 1)
        {
            updateCuts(s);
            s->updateCountdown = s->updateInterval;
        }
        for (int c = 0; c < n; ++c)
        {
            // Each channel has its own filter memory but shares the coefficients; the second cut
            // filters the output of the first.
            float (&state)[2][2] = s->cutState[c];
            const float y = biquadStep(s->cutCoefs[0], state[0][0], state[0][1], ch[c][k]);
            ch[c][k] = biquadStep(s->cutCoefs[1], state[1][0], state[1][1], y);
        }
    }
}

} // namespace reference

template <class T>
bool sameBits(const T& a, const T& b)
{
    // Stricter than ==, since 0.0 and -0.0 differ here, while NaNs with the same bits match.
    // Padding bytes count too.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameState(const ResonanceState& a, const ResonanceState& b)
{
    return sameBits(a.centres, b.centres) && sameBits(a.cutState, b.cutState) && sameBits(a.cutCoefs, b.cutCoefs)
           && sameBits(a.cutDbReading, b.cutDbReading) && sameBits(a.enable.current, b.enable.current)
           && a.enable.stepsLeft == b.enable.stepsLeft && a.updateCountdown == b.updateCountdown;
}

// Seeded noise plus tones at both centres whose level sweeps slowly through the quiet-band limit
// (about -35 dB at 900 Hz, -37 dB at 3000 Hz) and up to full scale; the right channel differs.
std::vector<float> testSignal(double sampleRate, int length, uint32_t seed, double offsetDb)
{
    std::vector<float> x = noise(length, seed, 0.004f);
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // With offsetDb 0 the level swings between -42 and 2 dB, 1.3 times a second.
        const double sweepDb = offsetDb - 20.0 + 22.0 * std::sin(twoPi * 1.3 * t);
        const double level = std::pow(10.0, sweepDb / 20.0);
        x[static_cast<size_t>(i)] += static_cast<float>(level * (std::sin(twoPi * 900.0 * t)
                                                                  + 0.8 * std::sin(twoPi * 3000.0 * t)));
    }
    return x;
}

struct PathCase
{
    const char* name;
    double sampleRate;
    int channels;    // prepared
    // Passed to both process calls; it may differ from the prepared count.
    int blockChannels;
    int blockSize;
    double levelDb;
};

class ResonancePaths : public testing::TestWithParam<PathCase>
{
};

} // namespace

TEST_P(ResonancePaths, GiveTheSameBitsAsTheSampleBySampleLoop)
{
    const PathCase c = GetParam();
    const int length = static_cast<int>(c.sampleRate * 1.5);
    std::vector<float> signals[2] = { testSignal(c.sampleRate, length, 11, c.levelDb),
                                      testSignal(c.sampleRate, length, 23, c.levelDb - 3.0) };
    std::vector<float> expected[2] = { signals[0], signals[1] };

    ResonanceState a;
    ResonanceState b;
    // Clears padding and any field that preparation leaves alone, so that sameBits does not
    // compare indeterminate bytes.
    std::memset(&a, 0, sizeof(a));
    std::memset(&b, 0, sizeof(b));
    resonancePrepare(&a, c.sampleRate, c.channels, true);
    resonancePrepare(&b, c.sampleRate, c.channels, true);

    // Lengths such as 1, 3 and 17 are not multiples of four, so passes over groups of samples also
    // meet remainders. A blockSize of 512 gives 512, 1, 3, 1025, 17, then repeats.
    const int sizes[] = { c.blockSize, 1, 3, c.blockSize * 2 + 1, 17 };
    int block = 0;
    for (int start = 0; start < length; ++block)
    {
        const int n = std::min(sizes[block % 5], length - start);
        // A second in: the enable ramps out and back, the low-latency interval comes and goes, and
        // once the stage is reset.
        if (block == 40 || block == 90)
        {
            const float target = block == 40 ? 0.0f : 1.0f;
            smootherSetTarget(&a.enable, target);
            smootherSetTarget(&b.enable, target);
        }
        if (block == 60 || block == 120)
            for (ResonanceState* s : { &a, &b })
            {
                s->updateInterval = (block == 60 ? 64 : 16) * s->rateFactor;
                // Without this limit, a shorter interval would wait for the old countdown: going
                // from 64 to 16 with 50 samples left, the count drops to 16 at once.
                s->updateCountdown = std::min(s->updateCountdown, s->updateInterval);
            }
        if (block == 150)
        {
            resonanceReset(&a);
            resonanceReset(&b);
        }

        // Here left and right are the two sides of the comparison, not stereo channels: each array
        // holds both channel pointers, and both sides are processed in place.
        float* left[2] = { signals[0].data() + start, signals[1].data() + start };
        float* right[2] = { expected[0].data() + start, expected[1].data() + start };
        resonanceProcess(&a, left, n, c.blockChannels);
        reference::process(&b, right, n, c.blockChannels);
        // Stops at the first differing block, so the message shows where the states parted.
        ASSERT_TRUE(sameState(a, b)) << "block " << block << " at sample " << start;
        start += n;
    }
    // Both channels are compared even when one is processed, which also shows that the other was
    // left as it was.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(0, std::memcmp(signals[ch].data(), expected[ch].data(), signals[ch].size() * sizeof(float)))
            << "channel " << ch;
}

// The names become test name suffixes, so they must be unique and contain only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    BlocksRatesAndChannels, ResonancePaths,
    testing::Values(PathCase { "Stereo48kBlocksOf512", 48000.0, 2, 2, 512, 0.0 },
                    PathCase { "Stereo44kBlocksOf61", 44100.0, 2, 2, 61, -6.0 },
                    PathCase { "Mono96kBlocksOf100", 96000.0, 1, 1, 100, 0.0 },
                    PathCase { "MonoBlocksOnAStereoPreparation", 48000.0, 2, 1, 64, -3.0 },
                    PathCase { "StereoBlocksOnAMonoPreparation", 44100.0, 1, 2, 333, 3.0 },
                    PathCase { "QuietStereo48kBlocksOf7", 48000.0, 2, 2, 7, -24.0 },
                    PathCase { "LoudStereo96kBlocksOf257", 96000.0, 2, 2, 257, 12.0 }),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });
