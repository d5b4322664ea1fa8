/*
 * Drives a ToneBlock through prepare, setCharacter and process and compares what it plays with
 * reference convolutions computed here in double precision. preparedBlock supplies a ready block,
 * run feeds it a signal block by block, and convolve gives the expected output of one kernel.
 * setCharacter sets the request and the ramp targets at once, but the change of kernel begins only
 * in the next process call. The tests also read the block's fields directly, so they depend on its
 * internal state as well as on its sound.
 */
#include "KernelResampling.h"
#include "ToneBlock.h"
#include "ToneKernelData.h"

#include "frequency_response.h"
#include "realtime_trap.h"
#include "signals.h"
#include "threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using tavrin::test::RealtimeTrap;

// The kernels lie end to end in one array, so kernel k starts at k * toneKernelLength. Their order
// is silver, pearl, gold, brass, the same as the tone index.
const float* const toneKernels[ToneBlock::kernelCount] = { toneKernelData, toneKernelData + toneKernelLength,
                                                            toneKernelData + 2 * toneKernelLength,
                                                            toneKernelData + 3 * toneKernelLength };

// The character handed to prepare or setCharacter. An empty brace list means gold, enabled, not
// legacy, master tone 0.
struct Settings
{
    int tone = 2;
    bool enabled = true;
    bool legacy = false;
    float masterTone = 0.0f;
};

std::unique_ptr<ToneBlock> preparedBlock(double sampleRate, int channels, int maxBlock, Settings s)
{
    auto block = std::make_unique<ToneBlock>();
    block->prepare(toneKernels, toneKernelLength, sampleRate, channels, maxBlock, s.tone, s.enabled, s.legacy,
                   s.masterTone);
    return block;
}

// Runs a mono signal through the step in blocks of blockSize; before the block that starts at
// changeAt (a multiple of blockSize), applies `change`.
template <typename Change>
std::vector<float> run(ToneBlock& block, std::vector<float> x, int blockSize, int changeAt, Change change)
{
    // The start is compared for equality, so a changeAt at which no block starts would never apply
    // the change. Processing happens in place, in the copy taken by value.
    int start = 0;
    tavrin::test::inBlocks(x, blockSize, [&](float** ch, int n, int count) {
        if (start == changeAt)
            change();
        block.process(ch, n, count);
        start += n;
    });
    return x;
}

std::vector<float> run(ToneBlock& block, std::vector<float> x, int blockSize)
{
    return run(block, std::move(x), blockSize, -1, [] {});
}

// Direct convolution of x with h, with x taken as silent before `from`.
std::vector<double> convolve(const std::vector<float>& x, const float* h, int hLength, int from = 0)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = static_cast<size_t>(from); n < x.size(); ++n)
    {
        // Keeps n - m from falling below the starting sample: with a start of 100 and n at 102, m
        // stops at 2 and the oldest sample read is x[100]. This models an engine that was emptied
        // at that point.
        const int last = std::min<int>(hLength - 1, static_cast<int>(n) - from);
        double acc = 0.0;
        for (int m = 0; m <= last; ++m)
            acc += static_cast<double>(h[m]) * x[n - static_cast<size_t>(m)];
        y[n] = acc;
    }
    return y;
}

} // namespace

TEST(ToneBlock, KernelLatencyIsTheFirstKernelsPeakAtTheProcessingRate)
{
    // One block prepared again and again, as a host changing its rate does.
    struct Case
    {
        double rate;
        int latency;
        int kernelLength;
    };
    // Latency and kernel length scale with the rate: at 44100 Hz, 13 * 0.91875 is 11.94, rounded
    // to 12, and 4096 * 0.91875 is 3763.2, rounded to 3763. The first rate comes back at the end
    // to show that nothing is left over from the others.
    const Case cases[] = { { 48000.0, 13, 4096 }, { 96000.0, 26, 8192 }, { 44100.0, 12, 3763 }, { 48000.0, 13, 4096 } };
    ToneBlock block;
    for (const auto& c : cases)
    {
        block.prepare(toneKernels, toneKernelLength, c.rate, 2, 256, 1, true, false, 0.0f);
        EXPECT_EQ(block.kernelLatency, c.latency) << c.rate;
        EXPECT_EQ(block.delayLines[0].size(), static_cast<size_t>(c.latency));
        EXPECT_EQ(block.delayLines[1].size(), static_cast<size_t>(c.latency));
        EXPECT_EQ(block.fadeLength, static_cast<int>(std::nearbyint(0.12 * c.rate)));
        for (const auto& engine : block.convolutions)
            EXPECT_EQ(engine.getCurrentIRSize(), c.kernelLength) << c.rate;
    }
}

TEST(ToneBlock, AnInvalidSampleRateIsTakenAsFortyEightKilohertz)
{
    // NaN, zero, a negative rate and infinity all have to give the 48 kHz figures: latency 13 and
    // a fade of 0.12 * 48000 = 5760 samples. Master tone is 50 so that the trim is not idle while
    // the output is checked.
    for (double rate : { std::nan(""), 0.0, -44100.0, HUGE_VAL })
    {
        auto block = preparedBlock(rate, 1, 64, { 0, true, false, 50.0f });
        EXPECT_EQ(block->kernelLatency, 13) << rate;
        EXPECT_EQ(block->fadeLength, 5760) << rate;
        auto x = tavrin::test::noise(256, 3, 0.5f);
        for (int o = 0; o < 256; o += 64)
        {
            float* chans[] = { x.data() + o };
            block->process(chans, 64, 1);
        }
        EXPECT_TRUE(tavrin::test::allFinite(x)) << rate;
    }
}

#if defined(__linux__)
using tavrin::test::threadCount;

TEST(ToneBlock, ItsEnginesStartNoThread)
{
    // Counted before construction, so a thread started by the constructor or by prepare would
    // show. The block is still alive at the second count.
    const int before = threadCount();
    ToneBlock block;
    block.prepare(toneKernels, toneKernelLength, 48000.0, 2, 256, 0, true, false, 0.0f);
    EXPECT_EQ(threadCount(), before);
}
#endif

TEST(ToneBlock, AfterPrepareEveryEngineConvolvesWithItsKernel)
{
    // At 48 kHz the kernels are used as stored (the first one with its treble correction), so an
    // impulse through each engine returns the kernel itself, right after prepare.
    constexpr int maxBlock = 512;
    const auto block = preparedBlock(48000.0, 2, maxBlock, {});

    KernelBuffer corrected;
    corrected.samples.setSize(1, toneKernelLength);
    corrected.samples.copyFrom(0, 0, toneKernels[0], toneKernelLength);
    applyKernelEq(corrected, 48000.0);

    for (int k = 0; k < ToneBlock::kernelCount; ++k)
    {
        EXPECT_EQ(block->convolutions[k].getCurrentIRSize(), toneKernelLength) << k;
        const float* h = k == 0 ? corrected.samples.getReadPointer(0) : toneKernels[k];
        std::vector<float> left(maxBlock, 0.0f), right(maxBlock, 0.0f);
        // Impulses at different positions tell the channels apart: the left one returns h[n] and
        // the right one h[n - 3], with zeros for its first three samples.
        left[0] = 1.0f;
        right[3] = 1.0f;
        for (int o = 0; o < 2048; o += maxBlock)
        {
            float* chans[] = { left.data(), right.data() };
            block->convolveKernel(k, chans, 2, maxBlock);
            for (int i = 0; i < maxBlock; ++i)
            {
                // FFT convolution in single precision: about 1e-6 of the kernel's peak.
                ASSERT_NEAR(block->kernelOutputs[k].getSample(0, i), h[o + i], 1e-5f) << k << " at " << o + i;
                ASSERT_NEAR(block->kernelOutputs[k].getSample(1, i), o + i >= 3 ? h[o + i - 3] : 0.0f, 1e-5f);
            }
            // The impulse goes in once. The later blocks carry silence and bring out the rest of
            // the kernel, up to sample 2048.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
    }
}

// The expected gain is rebuilt from the kernel after resampling to the block's rate: the inverse
// square root of its mean power, so a mean power of 4 would give 0.5. Kernel 0 is left out because
// its treble correction is not applied to the copy measured here.
TEST(ToneBlock, KernelsAreNormalisedToUnitMeanPowerOverTheVoiceBand)
{
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        const auto block = preparedBlock(rate, 1, 256, {});
        const double top = std::min(0.45 * rate, 12000.0);
        for (int k = 1; k < ToneBlock::kernelCount; ++k)
        {
            const float* src[] = { toneKernels[k] };
            const auto h = resampleKernel(src, 1, toneKernelLength, 48000.0, rate, 13);
            double power = 0.0;
            for (int j = 0; j < 96; ++j)
            {
                // Midpoints of 96 bands of equal width in log frequency, so each octave weighs the
                // same. With a top of 12000 Hz the first lies near 102.5 Hz and the last near 11.7
                // kHz.
                const double f = 100.0 * std::exp(((j + 0.5) / 96.0) * std::log(top / 100.0));
                power += std::pow(10.0, tavrin::test::responseDb(h.samples.getReadPointer(0),
                                                                h.samples.getNumSamples(), f, rate) / 10.0);
            }
            EXPECT_NEAR(block->kernelNorm[k], 1.0 / std::sqrt(power / 96.0), 1e-5) << rate << " kernel " << k;
        }
    }
}

TEST(ToneBlock, SwitchedOffItPassesTheInputDelayedByTheKernelLatency)
{
    // Off, not legacy, master tone 0: the shaper is flat and the trim idle, so the step is the
    // dry path alone, to within the rounding of the shaper's identity filters.
    constexpr int blockSize = 64;
    auto block = preparedBlock(48000.0, 1, blockSize, { 1, false, false, 0.0f });
    const auto x = tavrin::test::noise(4096, 7, 0.5f);
    const auto y = run(*block, x, blockSize);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], i >= 13 ? x[i - 13] : 0.0f, 1e-6f) << i;
}

namespace
{

// A change from pearl to gold at 48 kHz with legacy definitions (character gain 1, shaper
// flat, trim idle), so the output is the mix itself: the old kernel alone for 13 samples, a
// linear crossfade over 5760 samples to the new kernel (whose engine starts empty at the
// change), then the new kernel alone.
class ToneCrossfade : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(ToneCrossfade, HoldsThenFadesLinearlyThenPlaysTheNewKernel)
{
    const int blockSize = GetParam();
    constexpr int from = 1, to = 2, changeAt = 1536;
    const int total = changeAt + 13 + 5760 + 1500;
    auto block = preparedBlock(48000.0, 1, blockSize, { from, true, true, 0.0f });
    const auto x = tavrin::test::noise(total, 11, 0.25f);
    // Rounds the change down to a block start, which run needs: 1536 stays for blocks of 512 and
    // 1, and becomes 1500 for blocks of 100.
    const int change = (changeAt / blockSize) * blockSize;

    const auto y = run(*block, x, blockSize, change, [&] { block->setCharacter(to, true, true, 0.0f); });

    const auto oldPath = convolve(x, toneKernels[from], toneKernelLength);
    const auto newPath = convolve(x, toneKernels[to], toneKernelLength, change);
    // An engine's output is scaled by its normalisation and a fixed kernel gain. With the
    // character gain at 1, these two factors are the whole level.
    const double ga = block->kernelNorm[from] * toneKernelGain[from];
    const double gb = block->kernelNorm[to] * toneKernelGain[to];
    for (int n = 0; n < total; ++n)
    {
        const double a = oldPath[static_cast<size_t>(n)] * ga;
        const double b = newPath[static_cast<size_t>(n)] * gb;
        // The weight of the new kernel is 0 at change + 13, one half 2880 samples later, and 1 at
        // change + 5773, from where it plays alone.
        double expected = a;
        if (n >= change + 13 + 5760)
            expected = b;
        else if (n >= change + 13)
            expected = a + (b - a) * (n - change - 13) / 5760.0;
        // Single-precision FFT convolution of noise at a quarter of full scale.
        ASSERT_NEAR(y[static_cast<size_t>(n)], expected, 2e-5) << "sample " << n;
    }
    EXPECT_EQ(block->currentKernel, to);
    EXPECT_EQ(block->fadeLeft, 0);
}

// 512 ends the crossfade inside a block (at 1536 + 5773 = 7309); 1 ends it on every sample edge.
INSTANTIATE_TEST_SUITE_P(BlockSizes, ToneCrossfade, ::testing::Values(512, 100, 1));

TEST(ToneBlock, ChangingBackDuringTheCrossfadeReturnsAtOnceAndALaterChangeStartsFromSilence)
{
    // brass -> silver at 1024, back to brass at 2048 (mid-crossfade), silver again at 3072: the
    // silver engine, left with the history of 1024..2048, must start empty again.
    constexpr int blockSize = 256, total = 9472;
    constexpr int from = 3, to = 0;
    auto block = preparedBlock(48000.0, 1, blockSize, { from, true, true, 0.0f });
    const auto x = tavrin::test::noise(total, 5, 0.25f);
    std::vector<float> y(x);
    for (int o = 0; o < total; o += blockSize)
    {
        if (o == 1024 || o == 3072)
            block->setCharacter(to, true, true, 0.0f);
        if (o == 2048)
            block->setCharacter(from, true, true, 0.0f);
        float* chans[] = { y.data() + o };
        block->process(chans, blockSize, 1);
        // One block after the change back no fade is left: the 1011 samples of fade done so far
        // are dropped, not played backwards.
        if (o == 2048)
        {
            EXPECT_EQ(block->fadeLeft, 0);
            EXPECT_EQ(block->targetKernel, from);
            EXPECT_EQ(block->currentKernel, from);
        }
    }

    // The silver engine carries its treble correction.
    KernelBuffer silver;
    silver.samples.setSize(1, toneKernelLength);
    silver.samples.copyFrom(0, 0, toneKernels[to], toneKernelLength);
    applyKernelEq(silver, 48000.0);

    const auto oldPath = convolve(x, toneKernels[from], toneKernelLength);
    // Convolved from 3072 on. History kept from 1024 to 2048 would still reach the output through
    // a kernel of 4096 samples and break the match.
    const auto newPath = convolve(x, silver.samples.getReadPointer(0), toneKernelLength, 3072);
    const double ga = block->kernelNorm[from] * toneKernelGain[from];
    const double gb = block->kernelNorm[to] * toneKernelGain[to];
    // Starts at the change back, where brass alone is expected. The second silver fade ends at
    // 3072 + 5773 = 8845, which leaves 627 samples of silver alone.
    for (int n = 2048; n < total; ++n)
    {
        const double a = oldPath[static_cast<size_t>(n)] * ga;
        const double b = newPath[static_cast<size_t>(n)] * gb;
        double expected = a;
        if (n >= 3072 + 13 + 5760)
            expected = b;
        else if (n >= 3072 + 13)
            expected = a + (b - a) * (n - 3072 - 13) / 5760.0;
        ASSERT_NEAR(y[static_cast<size_t>(n)], expected, 2e-5) << n;
    }
}

TEST(ToneBlock, ResetDuringACrossfadeKeepsThePlayingKernelAndStartsTheFadeAgain)
{
    constexpr int blockSize = 512;
    auto block = preparedBlock(48000.0, 2, blockSize, { 1, true, false, 0.0f });
    std::vector<float> left(blockSize, 0.1f), right(blockSize, -0.1f);
    float* chans[] = { left.data(), right.data() };

    block->setCharacter(2, true, false, 0.0f);
    // Without this call the request would only be pending. The block starts the fade that reset
    // then has to cancel.
    block->process(chans, blockSize, 2);
    ASSERT_GT(block->fadeLeft, 0);

    // reset stops the fade but keeps the request for kernel 2, which is why the next process call
    // starts the change again.
    block->reset();
    EXPECT_EQ(block->currentKernel, 1);
    EXPECT_EQ(block->targetKernel, 1);
    EXPECT_EQ(block->fadeLeft, 0);
    EXPECT_EQ(block->holdLeft, 0);
    for (const auto& line : block->delayLines)
        for (float v : line)
            EXPECT_EQ(v, 0.0f);

    block->process(chans, blockSize, 2);
    EXPECT_EQ(block->targetKernel, 2);
    // The block holds the old kernel for 13 samples and fades for the other 499, so 5760 - 499 =
    // 5261 samples remain.
    EXPECT_EQ(block->fadeLeft, 5760 - (blockSize - 13));
}

// Unlike reset, resetStages takes over the pending request at once: neither a process call nor a
// fade is needed to reach kernel 3.
TEST(ToneBlock, ResetStagesMakesTheRequestedKernelCurrent)
{
    auto block = preparedBlock(48000.0, 1, 128, { 0, true, false, 0.0f });
    block->setCharacter(3, true, false, 0.0f);
    block->resetStages();
    EXPECT_EQ(block->currentKernel, 3);
    EXPECT_EQ(block->targetKernel, 3);
    EXPECT_EQ(block->fadeLeft, 0);
}

namespace
{

struct CharacterCase
{
    int tone;
    bool legacy;
};

class ToneCharacterTargets : public ::testing::TestWithParam<CharacterCase>
{
};

// Indexed by tone, so the order must match that of the kernels. The suffix keeps the two cases of
// a tone from sharing a name, which GoogleTest rejects.
std::string characterCaseName(const ::testing::TestParamInfo<CharacterCase>& info)
{
    static const char* const names[] = { "Silver", "Pearl", "Gold", "Brass" };
    return std::string(names[info.param.tone]) + (info.param.legacy ? "Legacy" : "");
}

} // namespace

TEST_P(ToneCharacterTargets, LegacyDefinitionsUseUnityGainAndNoTilt)
{
    const auto [tone, legacy] = GetParam();
    const float gain = legacy ? 1.0f : toneCharacterGain[tone];
    const float shelf = legacy ? 0.0f : toneShelfAmount[tone];

    // Prepared with the character...
    auto block = preparedBlock(48000.0, 2, 128, { tone, true, legacy, 0.0f });
    EXPECT_EQ(block->characterGainRamp.target, gain);
    EXPECT_EQ(block->shaper.shelfAmount.target, shelf);
    EXPECT_EQ(block->shaper.smoothingDepth.target, legacy ? 0.0f : 1.0f);

    // ...and switched to it from another one.
    auto other = preparedBlock(48000.0, 2, 128, { (tone + 1) % 4, true, ! legacy, 0.0f });
    // The other block starts from the next tone, 3 wrapping to 0, with legacy flipped, so stale
    // targets would show. Targets are read because no process call has advanced the ramps.
    other->setCharacter(tone, true, legacy, 0.0f);
    EXPECT_EQ(other->characterGainRamp.target, gain);
    EXPECT_EQ(other->shaper.shelfAmount.target, shelf);
    EXPECT_EQ(other->shaper.smoothingDepth.target, legacy ? 0.0f : 1.0f);
    EXPECT_EQ(other->requestedKernel, tone);
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, ToneCharacterTargets,
                         ::testing::Values(CharacterCase { 0, true }, CharacterCase { 1, true },
                                           CharacterCase { 2, true }, CharacterCase { 3, true },
                                           CharacterCase { 0, false }, CharacterCase { 1, false },
                                           CharacterCase { 2, false }, CharacterCase { 3, false }),
                         characterCaseName);

TEST(ToneBlock, SwitchingOffSendsTiltAndTrimToZero)
{
    auto block = preparedBlock(48000.0, 2, 128, { 3, true, false, 60.0f });
    EXPECT_EQ(block->trim.trim.target, 60.0f);
    // Master tone is still passed as 60; being disabled is what brings the trim target to 0.
    block->setCharacter(3, false, false, 60.0f);
    EXPECT_EQ(block->enableRamp.target, 0.0f);
    EXPECT_EQ(block->shaper.shelfAmount.target, 0.0f);
    EXPECT_EQ(block->trim.trim.target, 0.0f);
}

TEST(ToneBlock, ToneIndicesOutsideTheRangeAreClamped)
{
    auto block = preparedBlock(48000.0, 1, 64, { 9, true, false, 0.0f });
    EXPECT_EQ(block->currentKernel, 3);
    // The request is read here instead of the current kernel, which has not changed without a
    // process call.
    block->setCharacter(-4, true, false, 0.0f);
    EXPECT_EQ(block->requestedKernel, 0);
}

// 65 samples exceed the prepared 64, so the step leaves the buffer alone: no gain, and not even
// the usual delay of 13 samples.
TEST(ToneBlock, ABlockLongerThanThePreparedMaximumPassesUntouched)
{
    auto block = preparedBlock(48000.0, 1, 64, {});
    auto x = tavrin::test::noise(65, 3);
    const auto before = x;
    float* chans[] = { x.data() };
    block->process(chans, 65, 1);
    EXPECT_EQ(x, before);
}

TEST(ToneBlock, StaysFiniteAtLowSampleRates)
{
    // Half of these rates, 8000 and 5512.5 Hz, lies below the 12000 Hz top of the voice band, so
    // the kernel gains cannot be measured over the full band.
    for (double rate : { 16000.0, 11025.0 })
    {
        auto block = preparedBlock(rate, 2, 256, { 0, true, false, 40.0f });
        for (float g : block->kernelNorm)
            EXPECT_TRUE(std::isfinite(g)) << rate;
        auto left = tavrin::test::noise(4096, 1, 0.5f), right = tavrin::test::noise(4096, 2, 0.5f);
        for (int o = 0; o < 4096; o += 256)
        {
            float* chans[] = { left.data() + o, right.data() + o };
            block->process(chans, 256, 2);
        }
        EXPECT_TRUE(tavrin::test::allFinite(left)) << rate;
        EXPECT_TRUE(tavrin::test::allFinite(right)) << rate;
        EXPECT_LT(tavrin::test::peak(left), 4.0) << rate;
    }
}

TEST(ToneBlock, TheStepNeitherAllocatesNorLocksNorWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";

    constexpr int blockSize = 256;
    auto block = preparedBlock(48000.0, 2, blockSize, { 0, true, false, 30.0f });
    auto left = tavrin::test::noise(blockSize * 64, 1, 0.5f), right = tavrin::test::noise(blockSize * 64, 2, 0.5f);

    // Character changes (one engine reset each), a change back during a crossfade, the switches
    // and master-tone moves.
    struct Change
    {
        int block;
        Settings settings;
    };
    // A change takes 13 + 5760 samples, about 22.6 blocks of 256. The return to silver at block 10
    // therefore falls inside the fade begun at block 4, and gold at block 36 comes 4096 samples
    // after brass at block 20, before that fade is over.
    const Change changes[] = { { 4, { 1, true, false, 0.0f } },   { 10, { 0, true, false, -50.0f } },
                               { 20, { 3, true, false, 25.0f } }, { 36, { 2, true, true, 25.0f } },
                               { 44, { 2, false, true, 0.0f } },  { 52, { 1, true, false, 100.0f } } };

    // Set up last, once the block and the signals exist, so that their allocations are not
    // counted.
    RealtimeTrap trap;
    for (int b = 0; b < 64; ++b)
    {
        // setCharacter and the two resets after the loop run under the trap as well, so they have
        // to meet the same limits as process.
        for (const auto& c : changes)
            if (c.block == b)
                block->setCharacter(c.settings.tone, c.settings.enabled, c.settings.legacy, c.settings.masterTone);
        float* chans[] = { left.data() + b * blockSize, right.data() + b * blockSize };
        block->process(chans, blockSize, 2);
    }
    block->reset();
    block->resetStages();
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}
