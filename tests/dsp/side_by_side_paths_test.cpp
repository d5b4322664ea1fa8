// The side-by-side forms of the dynamics, adaptive and polish filters give bit for bit what the
// one-channel, one-section-after-another loops give: the pipelined biquad cascade, the detection
// split of both channels at once and the six-shelf block cascade, for one and two channels and
// for runs of any length (including the single samples at which the pipeline fills and drains).
#include "biquad_lanes.h"
#include "dynamics_internal.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrin::dsp;

namespace
{

// The sizes are compared first, so memcmp never reads past the shorter vector. Comparing bytes
// also tells -0 from +0.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Cookbook sections across the band: shelves and peaks at low and high frequencies, the kinds
// the stages run (the low ones, with poles near 1, are the most sensitive to rounding).
std::vector<BiquadCoefficients> designSections(int count)
{
    std::vector<BiquadCoefficients> sections(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j)
    {
        // Frequencies rise from 40 Hz to about 4.5 kHz (40 * 1.37^15) and start over at the 17th
        // section, so long cascades repeat frequencies with other settings.
        const double hz = 40.0 * std::pow(1.37, j % 16);
        const double w = 2.0 * 3.14159265358979323846 * hz / 48000.0;
        const double cosSin[2] = { std::cos(w), std::sin(w) };
        // The kind cycles through three values while the last argument alternates in sign and
        // grows with j, so neighbouring sections differ and running them in a wrong order changes
        // the bits.
        smartCoefficients(&sections[static_cast<size_t>(j)], j % 3, cosSin, 0.7f + 0.05f * static_cast<float>(j % 4),
                          (j % 2 == 0 ? 1.0f : -1.0f) * (0.5f + 0.37f * static_cast<float>(j)));
    }
    return sections;
}

struct CascadeCase
{
    int sections;
    int channels;
    std::vector<int> runs; // run lengths, cycled until the signal ends
};

std::string caseName(const testing::TestParamInfo<CascadeCase>& info)
{
    // Gives names such as 15Sections2ChannelsRunsFrom16. The run list must not be empty, and the
    // section count, channel count and first run together must be unique in the suite.
    return std::to_string(info.param.sections) + "Sections" + std::to_string(info.param.channels) + "Channels"
           + "RunsFrom" + std::to_string(info.param.runs.front());
}

class PipelinedCascade : public testing::TestWithParam<CascadeCase>
{
};

TEST_P(PipelinedCascade, GivesTheSameBitsAsTheSectionBySectionLoop)
{
    const CascadeCase& c = GetParam();
    const auto sections = designSections(c.sections);
    constexpr int length = 3000;
    std::vector<float> input[2] = { tavrin::test::noise(length, 5, 0.5f), tavrin::test::noise(length, 9, 0.3f) };
    input[0][100] = -0.0f; // a signed zero passes the sections as it does one by one
    std::vector<float> expected[2] = { input[0], input[1] };
    std::vector<float> actual[2] = { input[0], input[1] };

    // Reference: each channel through the sections one after another, in transposed direct form II.
    std::vector<BiquadState> reference(static_cast<size_t>(2 * c.sections));
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // The factors 0.75 and 1.25 stand before and after the cascade here just as in the
            // callbacks below; applying them elsewhere would round differently.
            float x = expected[ch][static_cast<size_t>(i)] * 0.75f;
            for (int j = 0; j < c.sections; ++j)
                x = biquadStep(sections[static_cast<size_t>(j)], reference[static_cast<size_t>(ch * c.sections + j)], x);
            expected[ch][static_cast<size_t>(i)] = x * 1.25f;
        }

    // Each section keeps two floats per channel, channel after channel: with 3 sections, the state
    // of channel 1, section 0 begins at (1 * 3 + 0) * 2 = 6.
    std::vector<float> states(static_cast<size_t>(2 * c.sections * 2), 0.0f);
    std::vector<const BiquadCoefficients*> pointers;
    std::vector<float*> rows[2];
    for (int j = 0; j < c.sections; ++j)
    {
        pointers.push_back(&sections[static_cast<size_t>(j)]);
        // These pointers lead into states, which therefore must not be resized from here on.
        for (int ch = 0; ch < 2; ++ch)
            rows[ch].push_back(&states[static_cast<size_t>((ch * c.sections + j) * 2)]);
    }
    float* const* stateRows[2] = { rows[0].data(), rows[1].data() };
    const bool stereo = c.channels == 2;
    float* left = actual[0].data();
    float* right = actual[1].data();
    for (int at = 0, k = 0; at < length; ++k)
    {
        // The last run is cut to the signal: runs of 64 end with one of 56 samples.
        const int end = std::min(at + c.runs[static_cast<size_t>(k) % c.runs.size()], length);
        // A new cascade for each run, so the filter memory passes on only through the state rows:
        // load reads them and store writes them back. Without the store the next run would begin
        // with old state.
        BiquadLanes cascade;
        cascade.load(pointers.data(), stateRows, c.sections, stereo);
        // An output depends on the input of the same index, so each sample is read before its
        // place is overwritten and both callbacks can share a buffer, even with several samples in
        // the pipeline at once.
        cascade.run(
            at, end, [&](int i) { return lanes(left[i], stereo ? right[i] : 0.0f) * lanes(0.75f); },
            [&](int i, Lanes y) {
                y = y * lanes(1.25f);
                left[i] = lane0(y);
                if (stereo)
                    right[i] = lane1(y);
            });
        cascade.store();
        at = end;
    }

    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_TRUE(sameBits(actual[ch], expected[ch])) << "channel " << ch;
    if (! stereo)
        EXPECT_TRUE(sameBits(actual[1], input[1])) << "the second channel is left alone";
    for (int ch = 0; ch < c.channels; ++ch)
        for (int j = 0; j < c.sections; ++j)
        {
            // Equal final states mean the signal could go on in either form without a break.
            const BiquadState& r = reference[static_cast<size_t>(ch * c.sections + j)];
            EXPECT_EQ(r.s1, rows[ch][static_cast<size_t>(j)][0]);
            EXPECT_EQ(r.s2, rows[ch][static_cast<size_t>(j)][1]);
        }
}

// Runs of a few samples against up to 22 sections make the pipeline fill and drain over and over,
// while the run of 512 keeps it full for long stretches.
INSTANTIATE_TEST_SUITE_P(Sections, PipelinedCascade,
                         testing::Values(CascadeCase { 1, 2, { 64 } }, CascadeCase { 2, 2, { 1, 2, 3 } },
                                         CascadeCase { 3, 1, { 17 } }, CascadeCase { 8, 2, { 5, 1, 64 } },
                                         CascadeCase { 15, 2, { 16, 16, 64 } }, CascadeCase { 15, 1, { 512 } },
                                         CascadeCase { 22, 2, { 8, 1, 1, 200 } }),
                         caseName);

TEST(SideBySideSplit, GivesTheBandPeaksAndStatesOfTheOneChannelSplit)
{
    for (int channels = 1; channels <= 2; ++channels)
    {
        // Eight floats for each of the three sections, whether one or two channels are used.
        float storageA[24] = {}, storageB[24] = {};
        CrossoverSection a[3], b[3];
        for (int i = 0; i < 3; ++i)
        {
            crossoverPrepare(a[i], 44100.0, crossoverFrequenciesHz[i], storageA + 8 * i, channels);
            crossoverPrepare(b[i], 44100.0, crossoverFrequenciesHz[i], storageB + 8 * i, channels);
        }
        const auto x0 = tavrin::test::noise(2000, 3, 0.9f);
        const auto x1 = tavrin::test::noise(2000, 4, 0.2f);
        SplitBank bank;
        bank.load(b, channels);
        for (size_t i = 0; i < x0.size(); ++i)
        {
            // Has to start at zero, because the call for the second channel goes on with the peaks
            // the first one left here.
            float expected[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            splitBandPeaks(a, 0, x0[i], expected);
            if (channels > 1)
                splitBandPeaks(a, 1, x1[i], expected);
            float actual[4];
            // Lane 1 carries x1 even with one channel, so a peak that wrongly included it would
            // differ from the expected value.
            bank.run(lanes(x0[i], x1[i]), channels, actual);
            ASSERT_EQ(0, std::memcmp(expected, actual, sizeof(actual))) << "sample " << i << ", " << channels;
        }
        // Until this call the running state lives in the bank, so the storage behind b is up to
        // date only from here on. The comparison covers all 24 floats and would also show state of
        // an unused channel leaking out.
        bank.store(b, channels);
        EXPECT_EQ(0, std::memcmp(storageA, storageB, sizeof(storageA))) << channels << " channel(s)";
    }
}

TEST(SideBySideShelves, GiveWhatTheShelfCascadeGivesSampleBySample)
{
    float coefs[6][5];
    // Two shelves share each crossover frequency (sets 0 and 1 the first, 4 and 5 the last), one
    // raising and one lowering, so the six stages are not interchangeable.
    for (int set = 0; set < 6; ++set)
        dynamicsShelf(coefs[set], 48000.0, crossoverFrequenciesHz[set / 2], set % 2 == 0 ? 3.5f : -2.0f);
    const auto x0 = tavrin::test::noise(700, 11, 0.7f);
    const auto x1 = tavrin::test::noise(700, 12, 0.7f);
    std::vector<float> gains(x0.size()), mix(x0.size());
    for (size_t i = 0; i < gains.size(); ++i)
    {
        // Gain and mix change with each sample, so reading them at an index relative to the run
        // instead of the signal would show. The gain runs from 0.5 to 1.199.
        gains[i] = 0.5f + 0.001f * static_cast<float>(i);
        mix[i] = static_cast<float>(i) / 700.0f;
    }

    for (const bool withMix : { false, true })
        for (int channels = 1; channels <= 2; ++channels)
        {
            float expectedState[2][6][2] = {}, actualState[2][6][2] = {};
            std::vector<float> expected[2] = { x0, x1 }, actual[2] = { x0, x1 };
            for (int c = 0; c < channels; ++c)
                for (size_t i = 0; i < x0.size(); ++i)
                {
                    const float x = expected[c][i];
                    const float y = shelfCascadeRun(x * gains[i], coefs, expectedState[c]);
                    // A mix of 0 keeps the input and 1 the filtered signal. The dry part is x
                    // before the gain, and the expression must keep this form to round alike.
                    expected[c][i] = withMix ? x + (y - x) * mix[i] : y;
                }
            float* block[2] = { actual[0].data(), actual[1].data() };
            // Runs of 1, 8 and the rest, as the stages cut them at shelf designs.
            const int cuts[4] = { 0, 1, 9, static_cast<int>(x0.size()) };
            // Gains and mix are passed whole, with start and end as positions in the signal. A
            // null mix asks for the filtered signal alone.
            for (int r = 0; r < 3; ++r)
                shelfCascadeBlock(channels, coefs, actualState, block, cuts[r], cuts[r + 1], gains.data(), 0.0f,
                                  withMix ? mix.data() : nullptr);
            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE(sameBits(actual[c], expected[c])) << channels << " channel(s), mix " << withMix;
            // With one channel the second half of both arrays must still be zero.
            EXPECT_EQ(0, std::memcmp(expectedState, actualState, sizeof(actualState)));
        }
}

} // namespace
