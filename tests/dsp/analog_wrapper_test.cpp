// The stereo quality objects and the wrapper: rate-block selection, the engine-weight fades,
// linked and separate detection, input bounds, the reading and the calls that must do nothing.
#include "analog_internal.h"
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

constexpr double rate = 48000.0;
// Every quality is prepared with this one seed, so two wrappers set up alike can be compared
// sample for sample with exact equality.
constexpr uint32_t seed = 0x77517865u;

// A wrapper set up as the processor sets up its own: every quality constructed and prepared,
// `type` running, noise off.
struct Wrapper
{
    std::unique_ptr<AnalogWrapper> storage = std::make_unique<AnalogWrapper>();
    // The wrapper calls take the address of a pointer to the wrapper, so a named pointer has to
    // live beside the owning `storage`. It must keep naming the same object as `storage`.
    AnalogWrapper* pointer = storage.get();

    Wrapper(int type, bool linked, int mode, double sampleRate = rate)
    {
        for (int t = 0; t < 3; ++t)
        {
            analogQualityConstruct(&storage->qualities[t]);
            analogQualityPrepare(&storage->qualities[t], sampleRate, t, seed);
        }
        // These fields are written directly rather than through the setters, so a test can start
        // from a value that a setter would map away or answer with a reset.
        storage->activeType = type;
        storage->linked = linked ? 1 : 0;
        storage->wrapperMode = mode;
        storage->noiseEnable = 0;
    }

    // Indexes with the raw `activeType`, so call it only while that is 0 to 2.
    AnalogQuality& quality() { return storage->qualities[storage->activeType]; }

    // Processes [start, end) of the given channels (copies) and appends the output to out.
    void run(const std::vector<float>* channels, int count, size_t start, size_t end, uint8_t compression,
             uint8_t colour, std::vector<float>* out)
    {
        // Processing is in place, so the caller's input is copied first and stays usable for other
        // wrappers. There is room for two channels; `count` must not exceed 2.
        std::vector<float> block[2];
        float* ptrs[2] = { nullptr, nullptr };
        for (int c = 0; c < count; ++c)
        {
            block[c].assign(channels[c].begin() + static_cast<long>(start),
                            channels[c].begin() + static_cast<long>(end));
            ptrs[c] = block[c].data();
        }
        analogWrapperProcess(&pointer, ptrs, count, static_cast<int>(end - start), nullptr, compression, colour);
        for (int c = 0; c < count; ++c)
            out[c].insert(out[c].end(), block[c].begin(), block[c].end());
    }

    // `x` is taken by value because it is overwritten in place and then returned. State carries
    // over from one call to the next, as it does with `run`.
    std::vector<float> mono(std::vector<float> x, uint8_t compression, uint8_t colour)
    {
        float* ptrs[1] = { x.data() };
        analogWrapperProcess(&pointer, ptrs, 1, static_cast<int>(x.size()), nullptr, compression, colour);
        return x;
    }
};

} // namespace

TEST(AnalogQuality, TheRateBlockIsTheNearestTableRateWithTiesAndNanKeepingTheLowerOne)
{
    struct Case
    {
        double rate;
        int block;
    };
    // The switch points are the midpoints of neighbouring table rates: (44100 + 48000) / 2 = 46050
    // still gives block 0 and 46051 gives block 1; (96000 + 176400) / 2 = 136200 gives block 3 and
    // 136201 gives block 4. Rates outside the table take the block at the nearer end.
    const Case cases[] = { { 46050.0, 0 },  { 46051.0, 1 },  { 8000.0, 0 },   { 1000000.0, 5 }, { NAN, 0 },
                           { 44100.0, 0 },  { 48000.0, 1 },  { 88200.0, 2 },  { 96000.0, 3 },   { 176400.0, 4 },
                           { 192000.0, 5 }, { 136200.0, 3 }, { 136201.0, 4 }, { 0.0, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(analogRateBlockIndex(c.rate), c.block) << c.rate << " Hz";
}

TEST(AnalogQuality, PrepareLoadsTheSelectedRateBlockIntoBothModels)
{
    // One rate on each side of the first switch point, so the two passes must load different
    // blocks.
    for (double r : { 46050.0, 46051.0 })
    {
        auto q = std::make_unique<AnalogQuality>();
        analogQualityConstruct(q.get());
        analogQualityPrepare(q.get(), r, 1, seed);
        const int block = r < 46051.0 ? 0 : 1;
        for (const AnalogModel& m : q->models)
        {
            // One pole and one tap are compared as samples of the block, in each of the quality's
            // models.
            EXPECT_EQ(m.kernels[2].poles[0], analogRateKernels[block].poles[0]) << r;
            EXPECT_EQ(m.kernels[10].taps[8], analogRateKernels[block].entries[2].standardTaps[8]) << r;
        }
    }
}

TEST(AnalogQuality, FadeLengthsAreTwentyAndFiftyMillisecondsOfTheRate)
{
    struct Case
    {
        double rate;
        int weightLength;
        int mixLength;
    };
    // At 48000 Hz, 0.02 s is 960 samples and 0.05 s is 2400. At 25 Hz the products are 0.5 and
    // 1.25, and both lengths are expected to be 1, so even the shorter fade keeps one sample.
    const Case cases[] = { { 48000.0, 960, 2400 }, { 44100.0, 882, 2205 }, { 8000.0, 160, 400 }, { 25.0, 1, 1 } };
    for (const Case& c : cases)
    {
        auto q = std::make_unique<AnalogQuality>();
        analogQualityConstruct(q.get());
        // Before any prepare the lengths are already usable: 1920 and 4800 are 20 and 50 ms at
        // 96000 Hz.
        EXPECT_EQ(q->weightLength, 1920);
        EXPECT_EQ(q->mixLength, 4800);
        analogQualityPrepare(q.get(), c.rate, 0, seed);
        EXPECT_EQ(q->weightLength, c.weightLength) << c.rate;
        EXPECT_EQ(q->mixLength, c.mixLength) << c.rate;
    }
}

TEST(AnalogWrapper, SwitchingColourOnFadesTheOutputFromDryToColourOverTwentyMillisecondsAndBackFromHalfWay)
{
    // The colour path's state does not depend on the weights (its kernel and detector run in every
    // sample), so the faded output is the weighted sum of a dry-only and a colour-only wrapper.
    const auto x = sine(300.0, rate, 4800, 0.5);
    // All three get the same samples in the same blocks. `colour` has its flag on from the first
    // block, so it starts at full weight with no fade and can serve as the pure colour signal.
    Wrapper test(0, false, 2), dry(0, false, 2), colour(0, false, 2);
    std::vector<float> y, d, c;
    const auto block = [&](size_t a, size_t b, uint8_t on) {
        test.run(&x, 1, a, b, 0, on, &y);
        dry.run(&x, 1, a, b, 0, 0, &d);
        colour.run(&x, 1, a, b, 0, 1, &c);
    };
    // Colour is switched off after 480 of the 960 fade samples, when its weight is 480 / 960 =
    // 0.5. The flag holds for a whole call, so both switch points must be multiples of the
    // 48-sample block.
    const size_t on = 480, off = on + 480, settled = off + 960;
    for (size_t a = 0; a < x.size(); a += 48)
        block(a, a + 48, (a >= on && a < off) ? 1 : 0);

    for (size_t i = 0; i < x.size(); ++i)
    {
        // The weight moves before it is applied, hence the + 1: the first faded sample has 1 /
        // 960, not 0. The fade back starts from 0.5 and still takes the full 960 samples, so it
        // falls at half the slope and reaches 0 at `settled - 1`.
        double w2 = 0.0;
        if (i >= on && i < off)
            w2 = static_cast<double>(i - on + 1) / 960.0;
        else if (i >= off && i < settled)
            w2 = 0.5 * (1.0 - static_cast<double>(i - off + 1) / 960.0);
        const double expected = (1.0 - w2) * d[i] + w2 * c[i];
        ASSERT_NEAR(y[i], expected, 2e-6) << "sample " << i;
    }
    // Exact equality, not nearness: the fade has to land on weights of precisely 1 and 0, with no
    // rounding residue of the colour path left in the output.
    EXPECT_EQ(y[settled - 1], d[settled - 1]);
    EXPECT_EQ(test.quality().weights[0], 1.0f);
    EXPECT_EQ(test.quality().weights[2], 0.0f);
    EXPECT_NE(c[off - 1], d[off - 1]) << "the colour path must differ from the dry path for the test to mean anything";
}

TEST(AnalogWrapper, AfterAResetTheFirstSampleAlreadyUsesTheSelectedEntryWithoutAFade)
{
    const auto x = noise(2000, 5, 0.4f);
    Wrapper test(1, false, 2), fresh(1, false, 2);
    // Runs the dry entry first, so there is both signal history and a settled dry weight for the
    // reset to clear. Without the reset, the next call would fade from dry to colour.
    test.mono(x, 0, 0);
    analogQualityReset(&test.quality());
    EXPECT_EQ(test.mono(x, 0, 1), fresh.mono(x, 0, 1));
    EXPECT_EQ(test.quality().weights[2], 1.0f);
    EXPECT_EQ(test.quality().mix, 1.0f);
}

TEST(AnalogWrapper, ALinkedQualityWithTheSecondChannelMissingBehavesAsAMonoQuality)
{
    const auto x = noise(3000, 7, 0.9f);
    Wrapper stereo(0, true, 4), mono(0, true, 4);
    auto left = x;
    // The count still says two channels, but the second pointer is null.
    float* ptrs[2] = { left.data(), nullptr };
    analogWrapperProcess(&stereo.pointer, ptrs, 2, static_cast<int>(left.size()), nullptr, 1, 0);
    EXPECT_EQ(left, mono.mono(x, 1, 0));
    // Compares the bytes of all six readings, not just the selected one, so the missing channel
    // may not disturb the unselected detector paths either.
    EXPECT_EQ(std::memcmp(stereo.quality().detector.readingsDb, mono.quality().detector.readingsDb,
                          sizeof(double) * 6),
              0);
}

TEST(AnalogWrapper, InputsBeyondEightAndNonFiniteInputsAreProcessedAsEightAndZero)
{
    // Finite values are clamped to the range -8 to 8, so 8.5 becomes 8, while infinities become 0
    // and not the nearest bound. 0.25 and -3 are in range and must pass unchanged.
    const std::vector<float> wild = { 100.0f, -100.0f, NAN, INFINITY, -INFINITY, 0.25f, 8.5f, -3.0f };
    const std::vector<float> tame = { 8.0f, -8.0f, 0.0f, 0.0f, 0.0f, 0.25f, 8.0f, -3.0f };
    for (bool linked : { false, true })
    {
        Wrapper a(2, linked, linked ? 4 : 2), b(2, linked, linked ? 4 : 2);
        // Both vectors are inputs: `in` repeats the wild samples and `out` the tame ones the
        // wrapper should see in their place.
        std::vector<float> in, out;
        for (int rep = 0; rep < 40; ++rep)
        {
            in.insert(in.end(), wild.begin(), wild.end());
            out.insert(out.end(), tame.begin(), tame.end());
        }
        // Linked detection is exercised through the compression entry and separate detection
        // through the colour entry, so exactly one flag is on.
        const uint8_t comp = linked ? 1 : 0;
        const auto ya = a.mono(in, comp, 1 - comp);
        EXPECT_EQ(ya, b.mono(out, comp, 1 - comp)) << "linked " << linked;
        EXPECT_TRUE(allFinite(ya));
    }
}

TEST(AnalogWrapper, SeparateDetectionKeepsEachChannelToItselfWhileLinkedDetectionSharesOneGain)
{
    // A loud left channel and a quiet right one: detected separately, the right channel comes out
    // as if it were alone; detected together, the loud left channel compresses it too.
    const auto loud = sine(500.0, rate, 9600, 0.9);
    const auto quiet = sine(700.0, rate, 9600, 0.02);
    for (bool linked : { false, true })
    {
        const int mode = linked ? 4 : 2;
        const uint8_t comp = linked ? 1 : 0;
        Wrapper stereo(1, linked, mode), alone(1, linked, mode);
        const std::vector<float> channels[2] = { loud, quiet };
        std::vector<float> out[2];
        stereo.run(channels, 2, 0, loud.size(), comp, 1 - comp, out);
        const auto right = alone.mono(quiet, comp, 1 - comp);
        // Separate detection must match bit for bit, as any state shared between the channels
        // would show. For linked detection a drop of more than 3 dB is enough to prove the shared
        // gain.
        if (! linked)
            EXPECT_EQ(out[1], right);
        else
            EXPECT_LT(rmsDb(out[1], 4800), rmsDb(right, 4800) - 3.0)
                << "the shared gain reduction reaches the quiet channel";
    }
}

TEST(AnalogWrapper, TheReadingIsZeroForTheDryEntryAndTheSelectedDetectorReadingOtherwise)
{
    const auto x = sine(1000.0, rate, 4800, 0.9);
    {
        Wrapper w(0, true, 4);
        w.mono(x, 0, 0);
        EXPECT_EQ(w.quality().reading, 0.0f);
        // The same wrapper carries on without a reset, so only the change of flag turns the
        // reading from 0 into the detector's value.
        w.mono(x, 1, 0);
        const AnalogQuality& q = w.quality();
        EXPECT_EQ(q.reading, static_cast<float>(q.detector.readingsDb[4])) << "compression reading, second path";
        EXPECT_GT(q.reading, 1.0f) << "a loud tone reads several dB of compression";
    }
    {
        Wrapper w(0, false, 2);
        // The levels differ so that the two detectors disagree and the choice between them can be
        // seen.
        const std::vector<float> channels[2] = { x, sine(1000.0, rate, 4800, 0.1) };
        std::vector<float> out[2];
        w.run(channels, 2, 0, x.size(), 0, 1, out);
        const AnalogQuality& q = w.quality();
        const double left = q.models[0].detector.readingsDb[5], right = q.models[1].detector.readingsDb[5];
        // With separate detection each model has its own detector, and the reading is the one of
        // larger magnitude with its sign kept; a tie goes to the left channel.
        EXPECT_EQ(q.reading, static_cast<float>(std::fabs(left) >= std::fabs(right) ? left : right));
        EXPECT_NE(left, right);
    }
}

TEST(AnalogWrapper, AnyNonZeroFlagCountsAsOn)
{
    const auto x = noise(1500, 11, 0.5f);
    // 2 and 128 have the lowest bit clear, so neither a test of that bit nor a comparison with 1
    // would pass.
    for (uint8_t flag : { 2, 3, 128, 255 })
    {
        Wrapper a(1, true, 4), b(1, true, 4);
        EXPECT_EQ(a.mono(x, flag, 0), b.mono(x, 1, 0)) << int(flag);
        EXPECT_EQ(a.quality().entryIndex, 4);
        Wrapper c(1, false, 2), d(1, false, 2);
        EXPECT_EQ(c.mono(x, 0, flag), d.mono(x, 0, 1)) << int(flag);
        EXPECT_EQ(c.quality().entryIndex, 2);
    }
}

TEST(AnalogWrapper, SetModeKeepsTwoAndFourAndMapsEverythingElseToZeroResettingEveryQuality)
{
    const int cases[][2] = { { 2, 2 }, { 4, 4 }, { 0, 0 }, { 3, 0 }, { -2, 0 }, { 99, 0 } };
    for (const auto& c : cases)
    {
        Wrapper w(0, false, 2);
        // Processing uses up the active quality's restart mark, so the mark found afterwards comes
        // from the setter. In the first case the mode is already 2, which shows that setting an
        // unchanged mode resets too.
        w.mono(noise(200, 3, 0.5f), 0, 1);
        analogWrapperSetMode(&w.pointer, c[0]);
        EXPECT_EQ(w.storage->wrapperMode, c[1]) << c[0];
        for (const AnalogQuality& q : w.storage->qualities)
            EXPECT_EQ(q.restartWeights, 1) << c[0];
    }
}

TEST(AnalogWrapper, SetLinkedResetsOnlyWhenTheValueChanges)
{
    Wrapper w(0, false, 2);
    w.mono(noise(200, 3, 0.5f), 0, 1);
    // The value is already 0, so the mark cleared by processing must stay clear.
    analogWrapperSetLinked(&w.pointer, 0);
    EXPECT_EQ(w.quality().restartWeights, 0);
    analogWrapperSetLinked(&w.pointer, 1);
    EXPECT_EQ(w.storage->linked, 1);
    EXPECT_EQ(w.quality().restartWeights, 1);
}

TEST(AnalogWrapper, MissingWrappersChannelsOrSamplesDoNothing)
{
    Wrapper w(0, false, 2);
    const AnalogQuality before = w.quality();
    std::vector<float> x(64, 0.5f);
    // Both channels share one buffer, which is harmless because no call here may touch it. Colour
    // is on, so a call that did run would show in the samples or in the saved state.
    float* ptrs[2] = { x.data(), x.data() };
    AnalogWrapper* none = nullptr;
    analogWrapperProcess(nullptr, ptrs, 2, 64, nullptr, 0, 1);
    analogWrapperProcess(&none, ptrs, 2, 64, nullptr, 0, 1);
    analogWrapperProcess(&w.pointer, nullptr, 2, 64, nullptr, 0, 1);
    analogWrapperProcess(&w.pointer, ptrs, 0, 64, nullptr, 0, 1);
    analogWrapperProcess(&w.pointer, ptrs, 2, 0, nullptr, 0, 1);
    analogWrapperSetMode(nullptr, 2);
    analogWrapperSetMode(&none, 2);
    analogWrapperSetLinked(nullptr, 1);
    analogWrapperSetLinked(&none, 1);
    EXPECT_EQ(std::memcmp(&before, &w.quality(), sizeof(AnalogQuality)), 0);
    EXPECT_EQ(x, std::vector<float>(64, 0.5f));
}

TEST(AnalogWrapper, AnActiveTypeOutsideTheQualitiesRunsTheNearestOne)
{
    const auto x = noise(300, 13, 0.5f);
    Wrapper reference(2, false, 2), odd(2, false, 2);
    // 7 lies above the last index, so type 2 must run. `quality()` cannot be used on this wrapper,
    // because it would index the array with 7.
    odd.storage->activeType = 7;
    const auto expected = reference.mono(x, 0, 1);
    EXPECT_EQ(odd.mono(x, 0, 1), expected);
}
