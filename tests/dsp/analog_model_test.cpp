// The single-channel analog model: latency by type, the engine-entry paths, noise, the economy
// entry points and the arguments it must survive.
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

// Drives one analog model sample by sample and checks its output against exact values, tolerances
// or a second model. Tests take a model from preparedModel, which sets it up with the 48 kHz
// tables, and push signals through run, whose Weights choose the entry that is heard. The model
// carries its histories from call to call, so models that are compared are fed the same samples in
// step. Where a call must leave state alone, the test copies the model first and compares the
// bytes afterwards.
constexpr double rate = 48000.0;
constexpr int block48k = 1;
constexpr uint32_t seed = 0x77517865u;

// A model as an AnalogQuality constructs it, then prepared at 48 kHz.
std::unique_ptr<AnalogModel> preparedModel(int type, uint32_t modelSeed = seed)
{
    auto quality = std::make_unique<AnalogQuality>();
    analogQualityConstruct(quality.get());
    auto model = std::make_unique<AnalogModel>();
    // The model is a byte copy of models[0], so it starts with what construction wrote there; the
    // temporary quality object is gone once this returns.
    std::memcpy(model.get(), &quality->models[0], sizeof(AnalogModel));
    analogModelPrepare(model.get(), &analogRateSections[block48k], &analogRateKernels[block48k], rate, type, modelSeed);
    return model;
}

struct Weights
{
    float w[9] = {};
    // One weight is 1 and the other eight are 0. The entry must lie in 0 to 8, since it indexes w
    // directly.
    explicit Weights(int entry) { w[entry] = 1.0f; }
};

// Histories are not reset here, so a second call on the same model continues where the first
// stopped. The null gains pointer leaves level detection to the model itself.
std::vector<float> run(AnalogModel& m, const std::vector<float>& x, const Weights& w, int mode, float mix = 1.0f,
                       uint8_t noise = 0)
{
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = analogModelProcess(&m, x[i], w.w, noise, mix, nullptr, mode);
    return y;
}

long largestIndex(const std::vector<float>& y)
{
    long best = 0;
    for (size_t i = 1; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[static_cast<size_t>(best)]))
            best = static_cast<long>(i);
    return best;
}

struct LatencyCase
{
    int type;
    int latency;
};

class AnalogModelLatency : public ::testing::TestWithParam<LatencyCase>
{
};

} // namespace

TEST_P(AnalogModelLatency, TheDryEntryReturnsAnImpulseExactlyLatencySamplesLate)
{
    const auto [type, latency] = GetParam();
    auto m = preparedModel(type);
    // Compared with EXPECT_EQ because not even rounding may touch the dry entry: for type 2,
    // sample 112 is exactly 0.5 and the other 255 are exactly 0.
    const auto y = run(*m, impulse(256, 0, 0.5f), Weights(0), 0);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], static_cast<long>(i) == latency ? 0.5f : 0.0f) << "sample " << i;
    EXPECT_EQ(m->latency, latency);
}

TEST_P(AnalogModelLatency, TheColourAndCompressionPathsPeakAtTheSameLatencyAsTheDryPath)
{
    const auto [type, latency] = GetParam();
    for (int entry : { 2, 4 })
    {
        auto m = preparedModel(type);
        // A small impulse: the stage's harmonic terms are negligible, the kernel's main tap shows.
        const auto y = run(*m, impulse(512, 0, 0.01f), Weights(entry), entry);
        EXPECT_EQ(largestIndex(y), latency) << "entry " << entry;
        // The bound lets the main tap differ from 1 by up to a tenth: the output must lie between
        // 0.009 and 0.011.
        EXPECT_NEAR(y[static_cast<size_t>(latency)], 0.01f, 0.001f) << "entry " << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(ByType, AnalogModelLatency,
                         ::testing::Values(LatencyCase { 0, 0 }, LatencyCase { 1, 16 }, LatencyCase { 2, 112 }),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

TEST(AnalogModel, ColourGivesTheLowFrequencyLiftOfItsKernelOnAQuietTone)
{
    // At -40 dBFS the band detector's gain is 1 (its level curves start at -36 dB) and the stage's
    // harmonics are tiny, so a 200 Hz tone comes out lifted by the colour kernel's low-frequency
    // gain, about +0.46 dB, against the dry path.
    for (int type : { 0, 1, 2 })
    {
        auto colour = preparedModel(type);
        auto dry = preparedModel(type);
        const auto x = sine(200.0, rate, 48000, 0.01);
        const auto yc = run(*colour, x, Weights(2), 2);
        const auto yd = run(*dry, x, Weights(0), 2);
        // Measuring from sample 24000 skips the first half second and leaves 100 whole periods of
        // 200 Hz. Both runs use mode 2, so only the weights differ.
        const double lift = gainToDb(toneAmplitude(yc, 200.0, rate, 24000, 48000) /
                                     toneAmplitude(yd, 200.0, rate, 24000, 48000));
        EXPECT_NEAR(lift, 0.46, 0.1) << "type " << type;
    }
}

TEST(AnalogModel, ColourModeRunsOnlyTheColourKernelSoOtherKernelsKeepTheirHistories)
{
    auto m = preparedModel(2);
    // Mode 0 first fills the kernels' histories with noise, so that a kernel cleared by the later
    // run would also show as a change.
    run(*m, noise(64, 3, 0.3f), Weights(0), 0);
    const AnalogModel before = *m;
    run(*m, noise(300, 4, 0.3f), Weights(2), 2);
    for (int slot = 1; slot < analogKernelSlotCount; ++slot)
    {
        if (slot == 8 || slot == 9)
            continue;
        // Slot 10 is the one compared slot that must change under mode 2; slots 0, 8 and 9 are not
        // compared.
        const bool same = std::memcmp(&before.kernels[slot], &m->kernels[slot], sizeof(AnalogKernel)) == 0;
        EXPECT_EQ(same, slot != 10) << "slot " << slot;
    }
}

TEST(AnalogModel, NoiseIsAddedOnlyToTheFirstPathWhenEnabledAndRepeatsForTheSameSeed)
{
    const auto silence = std::vector<float>(4800, 0.0f);
    auto quiet = preparedModel(1);
    EXPECT_EQ(peak(run(*quiet, silence, Weights(1), 0, 0.0f, 0)), 0.0);
    // A mix of 0 lets the first path be heard and a mix of 1 the second, so noise that is enabled
    // must still be absent here.
    EXPECT_EQ(peak(run(*quiet, silence, Weights(1), 0, 1.0f, 1)), 0.0) << "the second path carries no noise";

    auto a = preparedModel(1);
    auto b = preparedModel(1);
    auto c = preparedModel(1, seed ^ 1u);
    const auto ya = run(*a, silence, Weights(1), 0, 0.0f, 1);
    const auto yb = run(*b, silence, Weights(1), 0, 0.0f, 1);
    const auto yc = run(*c, silence, Weights(1), 0, 0.0f, 1);
    EXPECT_EQ(ya, yb);
    EXPECT_NE(ya, yc);
    // noise0's bands add up to an RMS of about 1.5e-6 (-116 dBFS): program noise, far below audio.
    EXPECT_GT(rmsDb(ya, 1000), -130.0);
    EXPECT_LT(rmsDb(ya, 1000), -105.0);
}

TEST(AnalogModel, TheEconomyEntryPointsRunOnlyALowLatencyModel)
{
    const Weights w(2);
    auto economy = std::make_unique<AnalogModel>();
    auto plain = preparedModel(0);
    {
        auto q = std::make_unique<AnalogQuality>();
        analogQualityConstruct(q.get());
        std::memcpy(economy.get(), &q->models[0], sizeof(AnalogModel));
    }
    // The economy prepare takes no type and settles on type 0. Giving it the same tables and seed
    // as plain makes the exact comparisons below possible.
    analogEconomyModelPrepare(economy.get(), &analogRateSections[block48k], &analogRateKernels[block48k], rate, seed);
    EXPECT_EQ(economy->modelType, 0);
    const auto x = sine(440.0, rate, 512, 0.5);
    for (float v : x)
        ASSERT_EQ(analogEconomyModelProcess(economy.get(), v, w.w, 0, 1.0f, nullptr, 2),
                  analogModelProcess(plain.get(), v, w.w, 0, 1.0f, nullptr, 2));

    analogEconomyModelReset(economy.get());
    analogModelReset(plain.get());
    EXPECT_EQ(std::memcmp(economy.get(), plain.get(), sizeof(AnalogModel)), 0);

    // A type 1 model is refused: the economy call answers NaN and must leave each byte of the
    // model as it was.
    auto standard = preparedModel(1);
    const AnalogModel before = *standard;
    EXPECT_TRUE(std::isnan(analogEconomyModelProcess(standard.get(), 0.5f, w.w, 0, 1.0f, nullptr, 2)));
    EXPECT_EQ(std::memcmp(&before, standard.get(), sizeof(AnalogModel)), 0) << "the call changed the model";
}

TEST(AnalogModel, ATypeOutsideZeroToTwoReturnsNanAndChangesNothing)
{
    // These are the nearest values on either side of the valid range. The refusal is checked when
    // a sample is processed, not at prepare.
    for (int type : { 3, -1 })
    {
        auto m = preparedModel(type);
        const AnalogModel before = *m;
        EXPECT_TRUE(std::isnan(analogModelProcess(m.get(), 0.5f, Weights(0).w, 0, 1.0f, nullptr, 0))) << type;
        EXPECT_EQ(std::memcmp(&before, m.get(), sizeof(AnalogModel)), 0) << type;
    }
}

TEST(AnalogModel, AModeWithoutAKernelOfItsOwnRunsEveryKernelAsModeZeroDoes)
{
    const auto x = noise(600, 9, 0.5f);
    // Nine equal weights make each entry contribute, and the mix of 0.5 lets both paths through,
    // so a kernel left out would alter the sum.
    Weights all(0);
    for (float& v : all.w)
        v = 0.125f;
    auto reference = preparedModel(1);
    const auto expected = run(*reference, x, all, 0, 0.5f);
    for (int mode : { 1, 8, 9, -1, -100, 1000 })
    {
        auto m = preparedModel(1);
        EXPECT_EQ(run(*m, x, all, mode, 0.5f), expected) << "mode " << mode;
    }
}

TEST(AnalogModel, AResultThatIsNotFiniteBecomesZero)
{
    auto m = preparedModel(0);
    Weights w(0);
    w.w[0] = INFINITY;
    EXPECT_EQ(analogModelProcess(m.get(), 0.5f, w.w, 0, 1.0f, nullptr, 0), 0.0f);
    EXPECT_EQ(analogModelProcess(m.get(), 0.5f, Weights(0).w, 0, NAN, nullptr, 0), 0.0f);
}

TEST(AnalogModel, GivenDetectorGainsReplaceTheModelsOwnDetector)
{
    auto own = preparedModel(0);
    auto given = preparedModel(0);
    const DetectorGains half { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    const Weights w(4);
    // At -50 dBFS the model's own gains are 1 to within 1e-5 (far below the compressor's threshold
    // and the band detector's -36 dB floor); the given ones halve the path.
    const auto x = sine(1000.0, rate, 2400, 0.003);
    for (float v : x)
    {
        const float a = analogModelProcess(own.get(), v, w.w, 0, 1.0f, nullptr, 4);
        // Both models get the same samples, so the gains are the only difference. The bound is
        // 3e-8, one part in 100000 of the tone's 0.003 peak.
        const float b = analogModelProcess(given.get(), v, w.w, 0, 1.0f, &half, 4);
        ASSERT_NEAR(b, 0.5f * a, 1e-5f * 0.003f);
    }
    // Readings still at 0 after 2400 samples show that supplying gains bypasses the detector
    // altogether instead of overriding its result.
    for (double r : given->detector.readingsDb)
        EXPECT_EQ(r, 0.0) << "the model's own detector ran";
}
