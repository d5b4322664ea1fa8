// The three analog stages (derivatives, standard, high) as the analog model runs them: prepared
// at a rate, fed one sample at a time through the exported C functions.
#include "analog_stage_internal.h"
#include "case_names.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

// One stage record behind a common face, so that every behaviour the three share is tested on
// all three.
class Stage
{
public:
    virtual ~Stage() = default;
    virtual std::unique_ptr<Stage> clone() const = 0;
    virtual void prepare(double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void process(float out[4], float x) = 0;
    virtual void processMode(float out[4], float x, int mode) = 0;
    virtual const void* bytes() const = 0;
    virtual size_t size() const = 0;
    virtual AnalogStageCommon& common() = 0;
    virtual AnalogBiquadSection* sections() = 0;
    virtual const double* bandPoles() const = 0;
    virtual const double* bandGains() const = 0;
    // Decimated (or, in the derivatives stage, direct) value of harmonic row 3 (order - 2) +
    // zone one input sample ago; 0 for rows the stage does not run.
    virtual double harmonicValue(int row) const = 0;
    virtual double productValue(int branch) const = 0;
    virtual double* harmonicBands(int row) = 0;
    virtual double* productBands(int branch) = 0;
    // Every double of signal memory that a long decay must flush rather than leave tiny.
    virtual void forEachFilterState(const std::function<void(double)>& f) const = 0;

    std::vector<std::array<float, 4>> run(const std::vector<float>& input, int mode = 0)
    {
        std::vector<std::array<float, 4>> out(input.size());
        for (size_t n = 0; n < input.size(); ++n)
            processMode(out[n].data(), input[n], mode);
        return out;
    }

    bool sameStateAs(const Stage& other) const
    {
        return size() == other.size() && std::memcmp(bytes(), other.bytes(), size()) == 0;
    }
};

template <class S>
class StageBase : public Stage
{
public:
    const void* bytes() const override { return &s; }
    size_t size() const override { return sizeof(S); }
    AnalogStageCommon& common() override { return s.common; }
    AnalogBiquadSection* sections() override { return s.sections; }
    const double* bandPoles() const override { return s.bandPoles; }
    const double* bandGains() const override { return s.bandGains; }

protected:
    S s {};
};

class Derivatives final : public StageBase<AnalogDerivativesState>
{
public:
    std::unique_ptr<Stage> clone() const override { return std::make_unique<Derivatives>(*this); }
    void prepare(double r) override { analogDerivativesPrepare(&s, r); }
    void reset() override { analogDerivativesReset(&s); }
    void process(float out[4], float x) override { analogDerivativesProcess(&s, out, x); }
    void processMode(float out[4], float x, int m) override { analogDerivativesProcessMode(&s, out, x, m); }
    double harmonicValue(int row) const override { return row < 6 ? s.previousValues[row] : 0.0; }
    double productValue(int) const override { return 0.0; }
    double* harmonicBands(int row) override { return s.bandOutputs[row]; }
    double* productBands(int) override { return nullptr; }
    void forEachFilterState(const std::function<void(double)>& f) const override
    {
        for (const auto& row : s.bandOutputs)
            for (double v : row)
                f(v);
        for (const auto& section : s.sections)
        {
            f(section.z1);
            f(section.z2);
        }
    }
};

template <class S, void (*Prepare)(S*, double), void (*Reset)(S*), void (*Process)(S*, float*, float),
          void (*ProcessMode)(S*, float*, float, int)>
class Oversampled final : public StageBase<S>
{
    using StageBase<S>::s;

public:
    std::unique_ptr<Stage> clone() const override { return std::make_unique<Oversampled>(*this); }
    void prepare(double r) override { Prepare(&s, r); }
    void reset() override { Reset(&s); }
    void process(float out[4], float x) override { Process(&s, out, x); }
    void processMode(float out[4], float x, int m) override { ProcessMode(&s, out, x, m); }
    double harmonicValue(int row) const override { return s.previousHarmonic[row]; }
    double productValue(int k) const override { return s.previousProduct[k]; }
    double* harmonicBands(int row) override { return s.harmonicBandOutputs[row]; }
    double* productBands(int k) override { return s.productBandOutputs[k]; }
    void forEachFilterState(const std::function<void(double)>& f) const override
    {
        for (const auto& row : s.harmonicBandOutputs)
            for (double v : row)
                f(v);
        for (const auto& row : s.productBandOutputs)
            for (double v : row)
                f(v);
        for (const auto& section : s.sections)
        {
            f(section.z1);
            f(section.z2);
        }
    }
    const S& state() const { return s; }
};

using Standard = Oversampled<AnalogStandardState, analogStandardPrepare, analogStandardReset, analogStandardProcess,
                             analogStandardProcessMode>;
using High = Oversampled<AnalogHighState, analogHighPrepare, analogHighReset, analogHighProcess, analogHighProcessMode>;

struct StageKind
{
    const char* name;
    std::unique_ptr<Stage> (*make)();
    int factor;  // working rate / sample rate
    int latency; // input samples
    bool oversampled;
};

const StageKind derivativesKind { "Derivatives", [] { return std::unique_ptr<Stage>(new Derivatives); }, 1, 0, false };
const StageKind standardKind { "Standard", [] { return std::unique_ptr<Stage>(new Standard); }, 2, 8, true };
const StageKind highKind { "High", [] { return std::unique_ptr<Stage>(new High); }, 4, 16, true };

std::unique_ptr<Stage> prepared(const StageKind& kind, double rate = 48000.0)
{
    auto stage = kind.make();
    stage->prepare(rate);
    return stage;
}

// Noise whose level sweeps from -46 dB to +6 dB over the run, crossing all three zones.
std::vector<float> sweepingNoise(int length)
{
    auto x = noise(length, 11u, 1.0f);
    for (int n = 0; n < length; ++n)
        x[static_cast<size_t>(n)] *= static_cast<float>(0.005 * std::pow(400.0, static_cast<double>(n) / length));
    return x;
}

class AnalogStages : public ::testing::TestWithParam<StageKind>
{
};

} // namespace

TEST_P(AnalogStages, SilenceGivesFourZeroOutputs)
{
    auto stage = prepared(GetParam());
    for (const auto& out : stage->run(std::vector<float>(2000, 0.0f)))
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    double w[3];
    analogLevelZones(stage->common(), w);
    EXPECT_EQ(w[0], 1.0);
}

TEST_P(AnalogStages, InputsBeyondTwoAreProcessedAsTwo)
{
    const auto loud = noise(3000, 5u, 4.0f);
    std::vector<float> clamped(loud);
    for (auto& v : clamped)
        v = std::min(2.0f, std::max(-2.0f, v));
    auto a = prepared(GetParam());
    auto b = prepared(GetParam());
    const auto outLoud = a->run(loud);
    const auto outClamped = b->run(clamped);
    EXPECT_EQ(outLoud, outClamped);
    EXPECT_TRUE(a->sameStateAs(*b));
    EXPECT_TRUE(allFinite(std::vector<float>(outLoud.back().begin(), outLoud.back().end())));
}

TEST_P(AnalogStages, ResetReturnsTheSignalStateToThatOfAFreshPrepare)
{
    auto used = prepared(GetParam());
    used->run(sweepingNoise(5000));
    used->reset();
    EXPECT_TRUE(used->sameStateAs(*prepared(GetParam())));
}

TEST_P(AnalogStages, PreparingAgainAtAnotherRateAndBackGivesTheSameRecord)
{
    auto stage = prepared(GetParam(), 48000.0);
    stage->run(sweepingNoise(1000));
    stage->prepare(96000.0);
    stage->prepare(48000.0);
    EXPECT_TRUE(stage->sameStateAs(*prepared(GetParam(), 48000.0)));
}

// Sums far beyond the bound (bands preloaded with 1 under weights of about 20) come out at the
// bound, 0.005 in silence, in every output.
TEST_P(AnalogStages, SumsBeyondTheBoundAreClampedToIt)
{
    auto stage = prepared(GetParam());
    double* bands = stage->harmonicBands(3);
    for (int b = 0; b < analogBandCount; ++b)
        bands[b] = 1.0;
    float out[4];
    stage->process(out, 0.0f);
    for (float v : out)
        EXPECT_EQ(std::fabs(v), 0.005f);
}

TEST_P(AnalogStages, SettledSineOfHalfScaleGivesAnOutputBoundOfThirtyPercentOfItsRms)
{
    auto stage = prepared(GetParam());
    stage->run(sine(1000.0, 48000.0, 48000, 0.5));
    // 0.3 x 0.3536; the peak follower sags by up to 1.3 % between crests, the RMS by 0.1 %.
    EXPECT_NEAR(analogOutputLimit(stage->common()), 0.3 * 0.35355, 0.002);
}

TEST_P(AnalogStages, LongDecaysStoreZeroRatherThanTinyValues)
{
    auto stage = prepared(GetParam());
    stage->run(sweepingNoise(4000));
    float out[4];
    for (int n = 0; n < 48000; ++n)
    {
        stage->process(out, 0.0f);
        bool tiny = false;
        stage->forEachFilterState([&](double v) { tiny = tiny || (v != 0.0 && std::fabs(v) < 1e-30); });
        ASSERT_FALSE(tiny) << "a filter state below 1e-30 was kept at sample " << n;
    }
}

TEST_P(AnalogStages, PrepareResetAndEveryModeNeitherAllocateNorLockNorWait)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the real-time trap is unavailable in sanitizer builds";
    auto stage = GetParam().make();
    const auto input = sweepingNoise(2000);
    RealtimeViolations violations;
    {
        RealtimeTrap trap;
        stage->prepare(44100.0);
        float out[4];
        for (int mode : { 0, 2, 4, 7 })
            for (float x : input)
                stage->processMode(out, x, mode);
        stage->reset();
        violations = trap.violations();
    }
    EXPECT_EQ(violations.total(), 0u) << violations.describe();
}

INSTANTIATE_TEST_SUITE_P(Stages, AnalogStages, ::testing::Values(derivativesKind, standardKind, highKind),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

class StageModes : public ::testing::TestWithParam<std::tuple<StageKind, int>>
{
};

} // namespace

// mode 2 keeps only out[2], mode 4 out[2] and out[3], any other mode all four; what a mode keeps
// equals the full process sample for sample, and the state advances exactly alike.
TEST_P(StageModes, ModeKeepsItsOutputsExactlyAndAdvancesTheStateLikeTheFullProcess)
{
    const auto [kind, mode] = GetParam();
    const bool keep[4] = { mode != 2 && mode != 4, mode != 2 && mode != 4, true, mode != 2 };
    auto full = prepared(kind);
    auto variant = prepared(kind);
    const auto input = sweepingNoise(6000);
    int mismatches = 0;
    bool fullNonZero[4] = {};
    for (float x : input)
    {
        float a[4], b[4];
        full->process(a, x);
        variant->processMode(b, x, mode);
        for (int k = 0; k < 4; ++k)
        {
            fullNonZero[k] = fullNonZero[k] || a[k] != 0.0f;
            if (keep[k] ? std::memcmp(&a[k], &b[k], sizeof(float)) != 0 : b[k] != 0.0f)
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(fullNonZero[k]) << "output " << k << " never moved, the comparison proves nothing";
    EXPECT_TRUE(full->sameStateAs(*variant));
}

INSTANTIATE_TEST_SUITE_P(Stages, StageModes,
                         ::testing::Combine(::testing::Values(derivativesKind, standardKind, highKind),
                                            ::testing::Values(0, 1, 2, 3, 4, 5, -1, 8)),
                         [](const auto& info) {
                             const int mode = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "Mode" +
                                    (mode < 0 ? "Minus" + std::to_string(-mode) : std::to_string(mode));
                         });

namespace
{

enum class Stimulus
{
    step,        // 1 from the first sample on
    tone,        // a 0.5 sine at 16 kHz, above the 12 kHz high band's corner
    sineBurst,   // two periods of a unit 100 Hz sine, ending on its last zero crossing; its last
                 // crest (17.5 ms) is smooth enough to set the peak without interpolator ringing
};

// Drives a stage with a stimulus and reads a follower afterwards.
struct SettlingCase
{
    std::string name;
    const StageKind* kind;
    Stimulus stimulus;
    double onSeconds;  // the stimulus runs this long, then silence
    double offSeconds; // silence before the reading
    // > 0: the reading is divided by the one after this long a run of the stimulus alone
    double referenceSeconds;
    double AnalogStageCommon::*field;
    double expected;
    double tolerance;
};

double settle(const SettlingCase& c, double onSeconds, double offSeconds)
{
    constexpr double rate = 48000.0;
    auto stage = prepared(*c.kind, rate);
    const int on = static_cast<int>(std::lround(onSeconds * rate));
    const int off = static_cast<int>(std::lround(offSeconds * rate));
    float out[4];
    for (int n = 0; n < on; ++n)
    {
        float x = 1.0f;
        if (c.stimulus == Stimulus::tone)
            x = static_cast<float>(0.5 * std::sin(2.0 * pi * 16000.0 * n / rate));
        else if (c.stimulus == Stimulus::sineBurst)
            x = static_cast<float>(std::sin(2.0 * pi * 100.0 * n / rate));
        stage->process(out, x);
    }
    for (int n = 0; n < off; ++n)
        stage->process(out, 0.0f);
    return stage->common().*(c.field);
}

class StageFollowers : public ::testing::TestWithParam<SettlingCase>
{
};

} // namespace

// Every follower runs at the stage's working rate with its own time constant: one time constant
// after a step it has covered 1 - 1/e of the way, one time constant into a release it holds 1/e.
TEST_P(StageFollowers, SettleWithTheirTimeConstantsAtTheWorkingRate)
{
    const auto c = GetParam();
    const double reference = c.referenceSeconds > 0.0 ? settle(c, c.referenceSeconds, 0.0) : 1.0;
    EXPECT_NEAR(settle(c, c.onSeconds, c.offSeconds) / reference, c.expected, c.tolerance);
}

namespace
{

constexpr double rise = 0.63212;  // 1 - 1/e
constexpr double decay = 0.36788; // 1/e
constexpr double tenHz = 1.0 / (2.0 * pi * 10.0);
constexpr double twoFiftyHz = 1.0 / (2.0 * pi * 250.0);

// The interpolated step differs from 1 by 1.25e-4 per phase, the burst's crest and the 16 kHz
// tone's envelope lag by the filters' delay (under 0.2 ms): tolerances 0.004 (one time constant)
// and 0.003 (five); a follower at the wrong rate misses by more than 0.1.
std::vector<SettlingCase> settlingCases()
{
    std::vector<SettlingCase> cases;
    for (const StageKind* kind : { &derivativesKind, &standardKind, &highKind })
    {
        const std::string stage = kind->name;
        const auto name = [&](const char* what) { return stage + what; };
        cases.push_back({ name("MeanSquareRisesIn200ms"), kind, Stimulus::step, 0.2, 0.0, 0.0,
                          &AnalogStageCommon::meanSquare, rise, 0.004 });
        cases.push_back({ name("PeakReleasesIn50ms"), kind, Stimulus::sineBurst, 0.02, 0.0475, 0.0,
                          &AnalogStageCommon::peak, decay, 0.004 });
        cases.push_back({ name("SlowSquareRisesAt10Hz"), kind, Stimulus::step, tenHz, 0.0, 0.0,
                          &AnalogStageCommon::slowSquare, rise, 0.004 });
        if (kind->oversampled)
        {
            cases.push_back({ name("ProductPowerRisesIn20ms"), kind, Stimulus::tone, 0.02, 0.0, 0.3,
                              &AnalogStageCommon::productPower, rise, 0.01 });
            cases.push_back({ name("ProductMeanFallsAt250Hz"), kind, Stimulus::tone, 0.05, 5.0 * twoFiftyHz, 0.05,
                              &AnalogStageCommon::productMean, std::exp(-5.0), 0.003 });
        }
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Followers, StageFollowers, ::testing::ValuesIn(settlingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

// Amplitude of a recorded branch value at `frequency` over the last 0.5 s of the run.
double branchAmplitude(const std::vector<float>& values, double frequency)
{
    return toneAmplitude(values, frequency, 48000.0, values.size() - 24000, values.size());
}

class StageHarmonics : public ::testing::TestWithParam<StageKind>
{
};

} // namespace

// A steady loud sine (-3 dB, zone 2 only) gives pure harmonics: orders 2 to 5 (2 and 3 in the
// derivatives stage) of amplitudes A^2/2, A^3/4, A^4/8, A^5/16 in the zone-2 branches, nothing in
// the others; in the oversampled stages they lag the input by the stage latency.
TEST_P(StageHarmonics, LoudSteadySineGivesPureHarmonicsInTheLoudZone)
{
    const auto kind = GetParam();
    constexpr double rate = 48000.0, f = 750.0, a = 0.7;
    auto stage = prepared(kind, rate);
    // 3 s: the 200 ms mean square settles to 6e-7 of its value; the measured 0.5 s holds 375 whole
    // periods.
    const int length = 144000;
    const auto input = sine(f, rate, length, a);
    const int orders = kind.oversampled ? 4 : 2;
    std::vector<std::vector<float>> rows(12, std::vector<float>(length));
    double worstLag = 0.0;
    float out[4];
    for (int n = 0; n < length; ++n)
    {
        stage->process(out, input[static_cast<size_t>(n)]);
        for (int row = 0; row < 12; ++row)
            rows[static_cast<size_t>(row)][static_cast<size_t>(n)] = static_cast<float>(stage->harmonicValue(row));
        if (n >= length - 24000)
        {
            const double expected = -(a * a / 2.0) * std::cos(2.0 * 2.0 * pi * f * (n - kind.latency) / rate);
            worstLag = std::max(worstLag, std::fabs(stage->harmonicValue(2) - expected));
        }
    }
    const double amplitudes[4] = { a * a / 2.0, std::pow(a, 3) / 4.0, std::pow(a, 4) / 8.0, std::pow(a, 5) / 16.0 };
    for (int order = 2; order < 2 + orders; ++order)
    {
        const auto& row = rows[static_cast<size_t>(3 * (order - 2) + 2)];
        // 1 %: the averages' ripple and the filters' pass-band error stay below 0.1 %.
        EXPECT_NEAR(branchAmplitude(row, order * f), amplitudes[order - 2], 0.01 * amplitudes[order - 2])
            << "order " << order;
        // The 200 ms mean square still ripples by 5e-4 at twice the tone, which leaks 0.08 % of the
        // third harmonic's amplitude into the fundamental.
        EXPECT_LT(branchAmplitude(row, f), 3e-3 * amplitudes[order - 2]) << "order " << order;
    }
    for (int row : { 0, 1, 3, 4, 6, 7, 9, 10 })
        EXPECT_EQ(stage->harmonicValue(row), 0.0) << "row " << row;
    // The 10 Hz mean of the square ripples by 0.7 % at twice the tone; one sample of lag more or
    // less would miss by 20 %.
    if (kind.oversampled)
        EXPECT_LT(worstLag, 0.015 * amplitudes[0]);
}

// At -34 dB only zone 0 carries signal: orders 2 and 3 (orders 4 and 5 have no zone-0 branch) and,
// with content above 12 kHz, both products.
TEST_P(StageHarmonics, QuietSignalFeedsOnlyTheQuietZone)
{
    const auto kind = GetParam();
    auto stage = prepared(kind);
    auto input = sine(750.0, 48000.0, 24000, 0.01);
    const auto high = sine(15000.0, 48000.0, 24000, 0.01);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] += high[n];
    stage->run(input);
    for (int row = 0; row < 12; ++row)
    {
        if (row == 0 || row == 3)
            EXPECT_NE(stage->harmonicValue(row), 0.0) << "row " << row;
        else
            EXPECT_EQ(stage->harmonicValue(row), 0.0) << "row " << row;
    }
    if (kind.oversampled)
        for (int k = 0; k < 6; ++k)
        {
            if (k % 3 == 0)
                EXPECT_NE(stage->productValue(k), 0.0) << "product " << k;
            else
                EXPECT_EQ(stage->productValue(k), 0.0) << "product " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Stages, StageHarmonics, ::testing::Values(derivativesKind, standardKind, highKind),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{

struct BranchCase
{
    const char* name;
    bool product;
    int row;      // harmonic row, or product branch
    double scale; // of outputs 2 and 3 against 0 and 1
};

class StageBranchRouting : public ::testing::TestWithParam<std::tuple<StageKind, BranchCase>>
{
};

} // namespace

// One branch's bands preloaded (every other state silent), one silent sample: outputs 0 and 1
// carry that branch's A and B sums over the decaying bands (s_b = pole_b x 1e-3), outputs 2 and
// 3 the same times the order's scale (0.2 for the products).
TEST_P(StageBranchRouting, OutputsCarryTheBranchWeightsAndTheScaleOfItsOrder)
{
    const auto [kind, c] = GetParam();
    auto stage = prepared(kind);
    double* bands = c.product ? stage->productBands(c.row) : stage->harmonicBands(c.row);
    for (int b = 0; b < analogBandCount; ++b)
        bands[b] = 1e-3;
    float out[4];
    stage->process(out, 0.0f);

    const double* rowA = c.product ? productWeights[c.row] : harmonicWeightsA[c.row];
    const double* rowB = c.product ? productWeights[6 + c.row] : harmonicWeightsB[c.row];
    double a = 0.0, b = 0.0;
    for (int k = 0; k < analogBandCount; ++k)
    {
        a += rowA[1 + k] * stage->bandPoles()[k] * 1e-3;
        b += rowB[1 + k] * stage->bandPoles()[k] * 1e-3;
    }
    ASSERT_LT(std::max(std::fabs(a), std::fabs(b)), 0.005) << "the sums must stay below the bound";
    // Float outputs: 1e-6 relative.
    EXPECT_NEAR(out[0], a, 1e-6 * std::fabs(a));
    EXPECT_NEAR(out[1], b, 1e-6 * std::fabs(b));
    EXPECT_NEAR(out[2], c.scale * a, 1e-6 * std::fabs(a));
    EXPECT_NEAR(out[3], c.scale * b, 1e-6 * std::fabs(b));
}

namespace
{

// The derivatives stage forms orders 2 and 3 only, and no products.
std::vector<std::tuple<StageKind, BranchCase>> routingCases()
{
    const BranchCase branches[] = {
        { "SecondOrderZone0", false, 0, 0.9 },  { "ThirdOrderZone1", false, 4, 0.8 },
        { "ThirdOrderZone2", false, 5, 0.8 },   { "FourthOrderZone1", false, 7, 0.25 },
        { "FifthOrderZone2", false, 11, 0.15 }, { "DifferenceProductZone2", true, 2, 0.2 },
        { "CubicProductZone0", true, 3, 0.2 },
    };
    std::vector<std::tuple<StageKind, BranchCase>> cases;
    for (const StageKind& kind : { derivativesKind, standardKind, highKind })
        for (const auto& branch : branches)
            if (kind.oversampled || (! branch.product && branch.row < 6))
                cases.emplace_back(kind, branch);
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Stages, StageBranchRouting, ::testing::ValuesIn(routingCases()),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });
