// The analog processor: latency by quality mode, the hold and crossfade between standard and high
// quality, the hard switch into and out of low latency, the aligned input copy, sub-block
// invariance, the in-place lifecycle, the calls that must do nothing, and real-time safety.
#include "analog_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

// Runs whole processors on noise, tones and impulses and compares the result, often bit for bit,
// with the delayed input or with a second processor set up differently. The longer run feeds a
// range of the input in host blocks and appends the output, and analogProcessorSet is called
// between ranges to change the effect or the quality. Processor state carries over from one range
// to the next, so a reference processor has to start at the matching sample. Entering or leaving
// low latency acts inside the set call, while standard to high is carried out by later process
// calls.
constexpr double rate = 48000.0;
constexpr uint32_t seed = 0x77517865u;

// Pairs analogProcessorCreate with analogProcessorDestroy, so a processor is freed at the end of a
// test, also when a failed ASSERT leaves it early.
struct ProcessorDeleter
{
    void operator()(AnalogProcessor* p) const { analogProcessorDestroy(p); }
};
using Processor = std::unique_ptr<AnalogProcessor, ProcessorDeleter>;

// Colour 1 selects the colour processor and 0 the compressor; enabled 0 gives the dry signal. The
// parameter order differs from analogProcessorCreate: the quality mode comes first here and next
// to last there.
Processor create(int qualityMode, uint8_t colour = 1, uint8_t enabled = 1, int maxBlock = 512, int channels = 2,
                 double sampleRate = rate)
{
    return Processor(analogProcessorCreate(sampleRate, channels, maxBlock, colour, enabled, qualityMode, seed));
}

struct Stereo
{
    // Both channels must have equal length, because size() looks at channel 0 only.
    std::vector<float> ch[2];
    size_t size() const { return ch[0].size(); }
};

Stereo programme(int length, float amplitude = 0.5f)
{
    Stereo s;
    s.ch[0] = noise(length, 21, amplitude);
    const auto tone = sine(220.0, rate, length, amplitude);
    s.ch[1].resize(s.ch[0].size());
    // The second channel takes the noise at half level and adds a tone, so the channels are
    // related but not equal and swapping them would show.
    for (size_t i = 0; i < s.ch[1].size(); ++i)
        s.ch[1][i] = 0.5f * s.ch[0][i] + tone[i] * 0.5f;
    return s;
}

// Runs [start, end) of the input through the processor in host blocks of `block` samples and
// appends the outputs (and the aligned input when asked for).
void run(AnalogProcessor* p, const Stereo& in, size_t start, size_t end, int block, Stereo& out,
         Stereo* aligned = nullptr)
{
    for (size_t a = start; a < end; a += static_cast<size_t>(block))
    {
        // The last block is shorter when the range is not a multiple of block: 1000 samples in
        // blocks of 256 end with one of 232.
        const size_t b = std::min(end, a + static_cast<size_t>(block));
        std::vector<float> x[2], al[2];
        float* ptrs[2];
        float* alPtrs[2];
        for (int c = 0; c < 2; ++c)
        {
            // Processing is in place, so each block works on a copy and the input stays usable for
            // references.
            x[c].assign(in.ch[c].begin() + static_cast<long>(a), in.ch[c].begin() + static_cast<long>(b));
            // The fill of -1 makes a sample that process did not write stand out from the expected
            // zeros.
            al[c].assign(b - a, -1.0f);
            ptrs[c] = x[c].data();
            alPtrs[c] = al[c].data();
        }
        analogProcessorProcess(p, ptrs, static_cast<int>(b - a), 2, aligned ? alPtrs : nullptr);
        for (int c = 0; c < 2; ++c)
        {
            out.ch[c].insert(out.ch[c].end(), x[c].begin(), x[c].end());
            if (aligned)
                aligned->ch[c].insert(aligned->ch[c].end(), al[c].begin(), al[c].end());
        }
    }
}

Stereo run(AnalogProcessor* p, const Stereo& in, int block = 64)
{
    Stereo out;
    run(p, in, 0, in.size(), block, out);
    return out;
}

struct LatencyCase
{
    int qualityMode;
    int latency;
};

class AnalogProcessorLatency : public ::testing::TestWithParam<LatencyCase>
{
};

} // namespace

TEST_P(AnalogProcessorLatency, TheQualityModeSetsTheLatencyOfTheOutputAndOfTheAlignedInput)
{
    const auto [qualityMode, latency] = GetParam();
    auto p = create(qualityMode, 0, 0);
    Stereo in;
    in.ch[0] = impulse(400, 0, 0.5f);
    // The impulses differ in position, sign and size, so crossed channels would be caught. At a
    // latency of 112 they come out at samples 112 and 115.
    in.ch[1] = impulse(400, 3, -0.25f);
    Stereo out, aligned;
    run(p.get(), in, 0, in.size(), 64, out, &aligned);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float expected = i >= static_cast<size_t>(latency) ? in.ch[c][i - latency] : 0.0f;
            ASSERT_EQ(out.ch[c][i], expected) << "channel " << c << " sample " << i;
            ASSERT_EQ(aligned.ch[c][i], expected) << "channel " << c << " sample " << i;
        }
    EXPECT_EQ(analogProcessorDelay(p.get(), 3)->length, latency);
}

TEST_P(AnalogProcessorLatency, TheColourAndCompressionPathsLineUpWithTheDryPath)
{
    const auto [qualityMode, latency] = GetParam();
    for (uint8_t colour : { 1, 0 })
    {
        auto p = create(qualityMode, colour, 1);
        Stereo in;
        in.ch[0] = impulse(400, 0, 0.01f);
        in.ch[1] = impulse(400, 0, 0.01f);
        const auto out = run(p.get(), in);
        long best = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out.ch[0][i]) > std::fabs(out.ch[0][static_cast<size_t>(best)]))
                best = static_cast<long>(i);
        EXPECT_EQ(best, latency) << "colour " << int(colour);
    }
}

// Standard (0) and high (2) share a latency of 112, which lets them crossfade without a jump in
// time; low latency (1) has none. The out-of-range modes -1 and 7 also give 112.
INSTANTIATE_TEST_SUITE_P(ByQualityMode, AnalogProcessorLatency,
                         ::testing::Values(LatencyCase { -1, 112 }, LatencyCase { 0, 112 }, LatencyCase { 1, 0 },
                                           LatencyCase { 2, 112 }, LatencyCase { 7, 112 }),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so -1
                             // becomes Minus1.
                             const int q = info.param.qualityMode;
                             return (q < 0 ? std::string("Minus") : std::string()) + std::to_string(std::abs(q));
                         });

TEST(AnalogProcessor, StandardToHighHoldsTheOldOutputFor112SamplesThenCrossfadesFor2160)
{
    // 640 is ten whole blocks, and the 63 blocks after it, 4032 samples, outlast the 2272-sample
    // transition.
    const int switchAt = 640;
    const auto in = programme(switchAt + 64 * 63);
    auto p = create(0);
    auto standard = create(0);
    auto high = create(2);
    Stereo out, s, h;
    run(p.get(), in, 0, switchAt, 64, out);
    analogProcessorSet(p.get(), 1, 2);
    // activeMode does not use the numbering of the quality argument: quality 0 shows as 1, quality
    // 1 as 0 and quality 2 as 2.
    EXPECT_EQ(analogProcessorState(p.get())->activeMode, 1) << "the change is carried out by process";

    // 64-sample blocks; the transition ends 2272 samples in, in the middle of a host block, and
    // the sub-blocks must stop exactly there.
    bool ended = false;
    for (size_t a = switchAt; a < in.size(); a += 64)
    {
        run(p.get(), in, a, a + 64, 64, out);
        const AnalogProcessor* st = analogProcessorState(p.get());
        EXPECT_LE(st->fadePos, st->fadeLength);
        // A negative pendingMode means that no change is under way. Hold and crossfade take 112 +
        // 2160 = 2272 samples, or 35.5 blocks, so it turns negative during the 36th.
        if (! ended && st->pendingMode < 0)
        {
            ended = true;
            EXPECT_EQ(st->activeMode, 2);
            EXPECT_EQ(st->fadePos, 2160);
            EXPECT_EQ(a + 64 - switchAt, 2304u) << "the transition ends in the 36th block after the switch";
        }
    }
    EXPECT_TRUE(ended);

    run(standard.get(), in, 0, in.size(), 64, s);
    // The incoming high-quality path starts afresh at the switch, so its reference is a new
    // processor given only the input from sample 640 on.
    Stereo tail;
    for (int c = 0; c < 2; ++c)
        tail.ch[c].assign(in.ch[c].begin() + switchAt, in.ch[c].end());
    run(high.get(), tail, 0, tail.size(), 64, h);

    for (int c = 0; c < 2; ++c)
    {
        // During the hold the new path is still filling its 112 samples of latency and has nothing
        // to blend in, so the old output goes through unchanged.
        for (size_t i = 0; i < static_cast<size_t>(switchAt) + 112; ++i)
            ASSERT_EQ(out.ch[c][i], s.ch[c][i]) << "hold, sample " << i;
        for (int k = 1; k <= 2160; ++k)
        {
            // k = 1 is sample 752 and already carries 1/2160 of the new path; k = 2160 is sample
            // 2911 and carries all of it, so no step follows at sample 2912.
            const size_t i = static_cast<size_t>(switchAt) + 111 + k;
            const double a = s.ch[c][i], b = h.ch[c][i - switchAt];
            ASSERT_NEAR(out.ch[c][i], a + (b - a) * (k / 2160.0), 2e-7) << "crossfade sample " << k;
        }
        for (size_t i = static_cast<size_t>(switchAt) + 2272; i < in.size(); ++i)
            ASSERT_EQ(out.ch[c][i], h.ch[c][i - switchAt]) << "after, sample " << i;
        // If both modes gave equal output, the checks above would pass without any crossfade.
        EXPECT_NE(s.ch[c][static_cast<size_t>(switchAt) + 3000], h.ch[c][3000]) << "the two modes must differ";
    }
}

TEST(AnalogProcessor, EnteringAndLeavingLowLatencyTakesEffectAtTheSetCallWithoutACrossfade)
{
    const auto in = programme(2048);
    auto p = create(0);
    Stereo out, aligned;
    run(p.get(), in, 0, 512, 64, out, &aligned);

    analogProcessorSet(p.get(), 1, 1);
    const AnalogProcessor* st = analogProcessorState(p.get());
    // Checked before the next process call: the new mode is active at once and nothing is pending.
    EXPECT_EQ(st->activeMode, 0);
    EXPECT_EQ(st->pendingMode, -1);
    EXPECT_EQ(analogProcessorDelay(p.get(), 3)->length, 0);

    auto low = create(1);
    Stereo tail, lowOut, fromLow, alignedLow;
    for (int c = 0; c < 2; ++c)
        tail.ch[c].assign(in.ch[c].begin() + 512, in.ch[c].begin() + 1024);
    // A new low-latency processor fed from sample 512 must match exactly, so nothing processed
    // before the switch may leak into the output after it.
    run(low.get(), tail, 0, tail.size(), 64, lowOut);
    run(p.get(), in, 512, 1024, 64, fromLow, &alignedLow);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(fromLow.ch[c], lowOut.ch[c]);
        EXPECT_EQ(alignedLow.ch[c], tail.ch[c]) << "no latency: the aligned input is the input";
    }

    analogProcessorSet(p.get(), 1, 0);
    EXPECT_EQ(st->activeMode, 1);
    EXPECT_EQ(analogProcessorDelay(p.get(), 3)->length, 112);
    Stereo back, alignedBack;
    run(p.get(), in, 1024, 2048, 64, back, &alignedBack);
    // Returning to standard starts the aligned copy empty: 112 zeros come first, and i = 112 then
    // yields in[1024], the first sample after the switch.
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(alignedBack.ch[c][i], i < 112 ? 0.0f : in.ch[c][1024 + i - 112]) << i;
}

TEST(AnalogProcessor, TheAlignedInputIsTheInputDelayed112SamplesAndStartsWith112ZerosAfterAReset)
{
    const auto in = programme(1500);
    for (int qualityMode : { 0, 2 })
    {
        auto p = create(qualityMode);
        Stereo out, aligned;
        run(p.get(), in, 0, 700, 100, out, &aligned);
        analogProcessorReset(p.get());
        run(p.get(), in, 700, 1500, 100, out, &aligned);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < in.size(); ++i)
            {
                // Counts samples from the start or from the reset: i = 811 is still one of the
                // zeros, and i = 812 yields in[700].
                const size_t since = i < 700 ? i : i - 700;
                const float expected = since < 112 ? 0.0f : in.ch[c][i - 112];
                ASSERT_EQ(aligned.ch[c][i], expected) << "quality " << qualityMode << " sample " << i;
            }
    }
}

TEST(AnalogProcessor, WithoutAnAlignedBufferTheInputCopyStillAdvancesSoALaterBufferIsAligned)
{
    const auto in = programme(600);
    auto p = create(0);
    Stereo out, aligned;
    run(p.get(), in, 0, 150, 50, out);
    run(p.get(), in, 150, 600, 50, out, &aligned);
    // aligned[0] must be in[38], a sample that was processed while no aligned buffer was passed.
    for (size_t i = 0; i < aligned.size(); ++i)
        ASSERT_EQ(aligned.ch[0][i], in.ch[0][150 + i - 112]) << i;
}

TEST(AnalogProcessor, AnyMaxBlockGivesTheSameOutputAcrossAQualityTransition)
{
    const auto in = programme(6000);
    // Host blocks stay at 256 samples, so a maxBlock of 1, 7 or 64 forces process to split them,
    // while 500 and 4096 are large enough not to. The transition starts at sample 1000 and ends at
    // 3272, inside a host block.
    const auto render = [&](int maxBlock) {
        auto p = create(0, 1, 1, maxBlock);
        Stereo out;
        run(p.get(), in, 0, 1000, 256, out);
        analogProcessorSet(p.get(), 1, 2);
        run(p.get(), in, 1000, in.size(), 256, out);
        return out;
    };
    const auto reference = render(4096);
    for (int maxBlock : { 1, 7, 64, 500 })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(render(maxBlock).ch[c], reference.ch[c]) << "maxBlock " << maxBlock;
}

TEST(AnalogProcessor, SwitchingTheEffectFadesOverTwentyMillisecondsWithoutAReset)
{
    const auto in = programme(3000);
    auto p = create(2, 0, 0);
    auto off = create(2, 0, 0);
    // This reference has had the effect on since sample 0. Matching it after the fade requires the
    // wet path to keep running while the effect is off.
    auto on = create(2, 0, 1);
    Stereo out, dry, wet;
    run(p.get(), in, 0, 960, 64, out);
    analogProcessorSet(p.get(), 1, 2);
    run(p.get(), in, 960, in.size(), 64, out);
    run(off.get(), in, 0, in.size(), 64, dry);
    run(on.get(), in, 0, in.size(), 64, wet);
    for (int k = 1; k <= 1500; ++k)
    {
        const size_t i = 959 + static_cast<size_t>(k);
        // The fade is linear: sample 960 has 1/960 of the effect and sample 1919 all of it, 960
        // samples being 20 ms at 48 kHz.
        const double m = std::min(k / 960.0, 1.0);
        ASSERT_NEAR(out.ch[0][i], (1.0 - m) * dry.ch[0][i] + m * wet.ch[0][i], 2e-6) << k;
    }
}

TEST(AnalogProcessor, TheCompressorLinksTheChannelsAndTheColourProcessorDetectsEachOnItsOwn)
{
    Stereo in;
    in.ch[0] = sine(500.0, rate, 9600, 0.9);
    in.ch[1] = sine(700.0, rate, 9600, 0.02);
    // Here the quiet tone fills both channels, so linked detection finds no loud one.
    Stereo quietAlone;
    quietAlone.ch[0] = in.ch[1];
    quietAlone.ch[1] = in.ch[1];
    for (uint8_t colour : { 0, 1 })
    {
        auto both = create(0, colour);
        auto alone = create(0, colour);
        const auto out = run(both.get(), in);
        const auto ref = run(alone.get(), quietAlone);
        // The loud tone peaks about 9.1 dB above the compressor's -10.02 dB threshold, so linking
        // should pull the quiet channel down by roughly 7 dB, and 3 dB leaves a wide margin. The
        // colour processor must give the same bits with or without a loud neighbour.
        if (colour)
            EXPECT_EQ(out.ch[1], ref.ch[1]);
        else
            EXPECT_LT(rmsDb(out.ch[1], 4800), rmsDb(ref.ch[1], 4800) - 3.0);
    }
}

TEST(AnalogProcessor, TheCompressorReducesALoudToneAndLeavesAQuietOneAlone)
{
    struct Case
    {
        double amplitude;
        double minCutDb;
        double maxCutDb;
    };
    // A full-scale tone peaks 10.02 dB over the -10.02 dB threshold: 0.795 dB of reduction per dB,
    // 7.97 dB, plus the compression kernel's -0.12 dB; the level-dependent detector terms may move
    // that by up to a decibel. -40 dBFS is far below the threshold and the band detector's floor,
    // leaving only the kernel's -0.12 dB.
    const Case cases[] = { { 1.0, 7.0, 9.0 }, { 0.01, 0.0, 0.3 } };
    for (const Case& c : cases)
    {
        Stereo in;
        in.ch[0] = in.ch[1] = sine(1000.0, rate, 24000, c.amplitude);
        auto comp = create(0, 0, 1);
        auto dry = create(0, 0, 0);
        // Subtracting the levels of a compressed and a dry run cancels the tone's own level, so a
        // positive cut is gain reduction.
        const double cut = rmsDb(run(dry.get(), in).ch[0], 12000) - rmsDb(run(comp.get(), in).ch[0], 12000);
        EXPECT_GT(cut, c.minCutDb) << c.amplitude;
        EXPECT_LT(cut, c.maxCutDb) << c.amplitude;
    }
}

TEST(AnalogProcessor, OnlyThePreparedChannelsAreProcessed)
{
    const auto in = programme(512);
    {
        auto p = create(0, 1, 1, 512, 2);
        auto ref = create(0, 1, 1, 512, 2);
        auto expected = run(ref.get(), in, 512);
        std::vector<float> x[3] = { in.ch[0], in.ch[1], in.ch[1] };
        float* ptrs[3] = { x[0].data(), x[1].data(), x[2].data() };
        analogProcessorProcess(p.get(), ptrs, 512, 3, nullptr);
        EXPECT_EQ(x[0], expected.ch[0]);
        EXPECT_EQ(x[1], expected.ch[1]);
        EXPECT_EQ(x[2], in.ch[1]) << "a third channel is left as it is";
    }
    {
        // Prepared for one channel; asking for two in the process call must not widen that.
        auto p = create(0, 1, 1, 512, 1);
        std::vector<float> x[2] = { in.ch[0], in.ch[1] };
        float* ptrs[2] = { x[0].data(), x[1].data() };
        analogProcessorProcess(p.get(), ptrs, 512, 2, nullptr);
        EXPECT_NE(x[0], in.ch[0]);
        EXPECT_EQ(x[1], in.ch[1]) << "a mono processor leaves the second channel alone";
    }
    {
        // Called with one channel of two, only channel 0 runs; it is detected on its own either way.
        auto p = create(0, 1, 1, 512, 2);
        auto ref = create(0, 1, 1, 512, 2);
        auto expected = run(ref.get(), in, 512);
        std::vector<float> x = in.ch[0];
        float* ptrs[1] = { x.data() };
        analogProcessorProcess(p.get(), ptrs, 512, 1, nullptr);
        EXPECT_EQ(x, expected.ch[0]);
    }
}

TEST(AnalogProcessor, ANullChannelPointerIsSkippedAndTheOtherChannelProcessedAsUsual)
{
    const auto in = programme(512);
    // Colour 1 detects each channel on its own, which is why the right channel can match a full
    // stereo run although the left one is missing.
    auto p = create(0, 1);
    auto ref = create(0, 1);
    const auto expected = run(ref.get(), in, 512);
    std::vector<float> right = in.ch[1];
    std::vector<float> aligned(512, -1.0f);
    float* ptrs[2] = { nullptr, right.data() };
    float* alPtrs[2] = { nullptr, aligned.data() };
    analogProcessorProcess(p.get(), ptrs, 512, 2, alPtrs);
    EXPECT_EQ(right, expected.ch[1]);
    for (size_t i = 0; i < aligned.size(); ++i)
        ASSERT_EQ(aligned[i], i < 112 ? 0.0f : in.ch[1][i - 112]);
}

TEST(AnalogProcessor, CallsBeforePrepareOrWithoutSamplesOrChannelsLeaveTheBuffersUnchanged)
{
    auto raw = std::make_unique<AnalogProcessor>();
    analogProcessorConstruct(raw.get());
    std::vector<float> x(128, 0.25f);
    // Both pointers share one buffer, so a write to either channel would show in x.
    float* ptrs[2] = { x.data(), x.data() };
    analogProcessorSet(raw.get(), 1, 1);
    analogProcessorSet(raw.get(), 1, 2);
    analogProcessorReset(raw.get());
    analogProcessorProcess(raw.get(), ptrs, 128, 2, nullptr);
    EXPECT_EQ(x, std::vector<float>(128, 0.25f));
    EXPECT_EQ(analogProcessorWrapper(raw.get(), 0), nullptr);

    // This processor is prepared, and each call has one argument that leaves nothing to do: zero
    // samples, a negative count, zero channels, a null channel array.
    auto p = create(0);
    analogProcessorProcess(p.get(), ptrs, 0, 2, nullptr);
    analogProcessorProcess(p.get(), ptrs, -5, 2, nullptr);
    analogProcessorProcess(p.get(), ptrs, 128, 0, nullptr);
    analogProcessorProcess(p.get(), nullptr, 128, 2, nullptr);
    EXPECT_EQ(x, std::vector<float>(128, 0.25f));
    analogProcessorDestruct(raw.get());
}

TEST(AnalogProcessor, DelayAndWrapperIndicesOutsideTheirRangeGiveNull)
{
    auto p = create(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(analogProcessorDelay(p.get(), i), &p->delays[i]);
    // All three wrappers exist once the processor is prepared, not just one for the mode in use.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(analogProcessorWrapper(p.get(), i), nullptr);
    for (int i : { -1, 4, 1000, -1000 })
        EXPECT_EQ(analogProcessorDelay(p.get(), i), nullptr) << i;
    for (int i : { -1, 3, 1000 })
        EXPECT_EQ(analogProcessorWrapper(p.get(), i), nullptr) << i;
    EXPECT_EQ(analogProcessorState(p.get()), p.get());
}

TEST(AnalogProcessor, PrepareClampsTheRateChannelsAndBlockAndSetsTheCrossfadeToFortyFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int fadeLength;
    };
    // 45 ms is 0.045 times the rate: 44100 Hz gives 1984.5, rounded to 1985. The 360 corresponds
    // to a floor of 8000 Hz and the 17280 to a ceiling of 384000 Hz, while NaN and infinity count
    // as 48000 Hz.
    const Case cases[] = { { 48000.0, 2160 }, { 44100.0, 1985 }, { NAN, 2160 },    { INFINITY, 2160 },
                           { 0.0, 360 },      { -44100.0, 360 }, { 1e9, 17280 } };
    for (const Case& c : cases)
    {
        auto p = create(0, 1, 1, 64, 2, c.rate);
        EXPECT_EQ(p->fadeLength, c.fadeLength) << c.rate;
    }
    // Channel counts are held to 1 or 2 (0 becomes 1, 7 becomes 2), and a block size of 0 or -3
    // becomes 1.
    auto p = Processor(analogProcessorCreate(48000.0, 0, 0, 1, 1, 0, seed));
    EXPECT_EQ(p->preparedChannels, 1);
    EXPECT_EQ(p->maxBlock, 1);
    auto q = Processor(analogProcessorCreate(48000.0, 7, -3, 1, 1, 0, seed));
    EXPECT_EQ(q->preparedChannels, 2);
    EXPECT_EQ(q->maxBlock, 1);
}

TEST(AnalogProcessor, AProcessorBuiltInPlaceRunsAsOneCreatedOnTheHeapAndCanBePreparedAgain)
{
    const auto in = programme(1024);
    auto heap = create(2, 0);
    auto inPlace = std::make_unique<AnalogProcessor>();
    analogProcessorConstruct(inPlace.get());
    analogProcessorPrepare(inPlace.get(), rate, 2, 512, 0, 1, 2, seed);
    // Each pass runs both processors again, so the second pass starts from the state the first one
    // left; the outputs still match because both have seen the same input.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(run(inPlace.get(), in).ch[c], run(heap.get(), in).ch[c]);

    // A later prepare keeps the wrappers and grows or shrinks the scratch storage.
    AnalogWrapper* wrapper = inPlace->wrappers[1];
    analogProcessorPrepare(inPlace.get(), 96000.0, 1, 2048, 1, 1, 0, seed);
    EXPECT_EQ(inPlace->wrappers[1], wrapper);
    EXPECT_EQ(inPlace->scratch[0].size, 2048u);
    // Going back to the first settings must leave no trace of the earlier runs or of the 96 kHz
    // mono setup, hence the comparison with a new processor.
    analogProcessorPrepare(inPlace.get(), rate, 2, 512, 0, 1, 2, seed);
    auto fresh = create(2, 0);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(run(inPlace.get(), in).ch[c], run(fresh.get(), in).ch[c]);

    // Destruct clears what the object holds, but the object's own memory still belongs to the
    // unique_ptr, so its fields can be read afterwards.
    analogProcessorDestruct(inPlace.get());
    EXPECT_EQ(inPlace->maxBlock, 0);
    EXPECT_EQ(inPlace->wrappers[0], nullptr);
    EXPECT_EQ(inPlace->scratch[0].data, nullptr);
    analogProcessorDestroy(nullptr);
}

TEST(AnalogProcessor, ProcessAndSetNeverAllocateLockOrWait)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";

    auto p = create(0, 0, 1, 256);
    auto in = programme(256);
    std::vector<float> aligned[2] = { std::vector<float>(256), std::vector<float>(256) };
    float* ptrs[2] = { in.ch[0].data(), in.ch[1].data() };
    float* alPtrs[2] = { aligned[0].data(), aligned[1].data() };

    // The processor and all buffers are allocated before this point, so the test's own setup is
    // not counted as a violation.
    RealtimeTrap trap;
    for (int block = 0; block < 40; ++block)
    {
        // The crossfade takes 2272 samples, just under nine blocks of 256, so it runs through
        // blocks 5 to 13 and is over before the hard switch at block 25.
        if (block == 5)
            analogProcessorSet(p.get(), 1, 2); // crossfade to high quality
        if (block == 25)
            analogProcessorSet(p.get(), 0, 1); // hard switch to low latency, effect off
        if (block == 30)
            analogProcessorSet(p.get(), 1, 0);
        if (block == 35)
            analogProcessorReset(p.get());
        // The buffers are reused, so each block processes the previous block's output. The aligned
        // buffer is passed on odd blocks only, which covers both forms of the call.
        analogProcessorProcess(p.get(), ptrs, 256, 2, block % 2 ? alPtrs : nullptr);
    }
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}
