// The analog families' vector paths: two channels of an analog stage run side by side (as a
// stereo quality runs them) give bit for bit what each channel gives through the one-channel
// stage functions, on the SSE2, AVX2 and AVX-512 loops; a stereo quality gives what its channels
// give one by one; a kernel's FIR sum is the same on both paths; the bank and decimation loops of
// the three builds give the same bits for any values.
#include "analog_detect_internal.h"
#include "analog_internal.h"
#include "analog_oversampled_stage.h"
#include "analog_stage_internal.h"
#include "case_names.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace tavrin::dsp;
using namespace tavrin::test;

namespace
{

using tavrin::test::operator<<;

// Level swinging from silence through all three level zones to full scale, with bursts.
std::vector<float> sweep(double rate, int length, uint32_t seed)
{
    auto x = noise(length, seed, 1.0f);
    for (int n = 0; n < length; ++n)
    {
        const double t = n / rate;
        const double db = -70.0 + 70.0 * (0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 4.0 * t));
        x[n] *= static_cast<float>(std::pow(10.0, db / 20.0));
    }
    return x;
}

// Loud from the first sample (only the top level zone has weight, so the banks of the other
// zones' branches stay cleared and at rest), then quiet long enough for the level to fall through
// the middle zone into the lowest, then loud again: the resting branches start moving, and the
// moving ones come to rest.
std::vector<float> restingZones(int length, uint32_t seed, float scale)
{
    auto x = noise(length, seed, 0.8f * scale);
    x[0] = 0.95f * scale;
    for (int n = length / 6; n < 5 * length / 6; ++n)
        x[n] *= 0.01f;
    return x;
}

// Runs both channels through the side-by-side function in chunks of the given lengths (cycled).
template <class State, class Channels>
void runChannels(Channels channels, State& s0, State& s1, const std::vector<float>& x0, const std::vector<float>& x1,
                 int mode, const std::vector<int>& chunks, std::vector<std::array<float, 4>>& out0,
                 std::vector<std::array<float, 4>>& out1)
{
    out0.assign(x0.size(), {});
    out1.assign(x1.size(), {});
    size_t at = 0;
    for (size_t k = 0; at < x0.size(); ++k)
    {
        const int len = std::min<int>(chunks[k % chunks.size()], static_cast<int>(x0.size() - at));
        channels(&s0, &s1, x0.data() + at, x1.data() + at, len, mode,
                 reinterpret_cast<float(*)[4]>(out0[at].data()), reinterpret_cast<float(*)[4]>(out1[at].data()));
        at += static_cast<size_t>(len);
    }
}

template <class State, class Process>
std::vector<std::array<float, 4>> runAlone(Process process, State& s, const std::vector<float>& x, int mode)
{
    std::vector<std::array<float, 4>> out(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        process(&s, out[n].data(), x[n], mode);
    return out;
}

// The vector build a case runs: the SSE2 loops, the AVX2 ones, or the AVX-512 ones.
enum class Build
{
    sse2,
    avx2,
    avx512
};

bool avx512Built()
{
#if TAVRIN_ANALOG_WIDEST
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

// Chooses the build (the AVX-512 loops run only where the processor has them).
void useBuild(Build build)
{
    analogAllowWideVectors(build != Build::sse2);
    analogAllowWidestVectors(build == Build::avx512);
}

void useDefaultBuild()
{
    analogAllowWideVectors(true);
    analogAllowWidestVectors(true);
}

struct ChannelCase
{
    const char* name;
    int type; // 0 derivatives, 1 standard, 2 high
    int mode;
    double rate0;
    double rate1;
    Build build;
    bool resting = false; // restingZones in both channels instead of a sweep and a tone
    bool clamped = false; // band outputs primed far beyond the output bounds
};

// Band outputs of a few units in every bank: the sums then lie far beyond the output bounds for
// thousands of samples, so every output is the bound of its own sample, which moves with the
// follower from sample to sample.
template <class State>
void primeBands(State& s)
{
    const auto fill = [](auto& rows) {
        double* p = &rows[0][0];
        for (size_t k = 0; k < sizeof(rows) / sizeof(double); ++k)
            p[k] = k % 3 == 0 ? -3.0 : 2.0;
    };
    if constexpr (std::is_same_v<State, AnalogDerivativesState>)
        fill(s.bandOutputs);
    else
    {
        fill(s.harmonicBandOutputs);
        fill(s.productBandOutputs);
    }
}

class StageChannels : public ::testing::TestWithParam<ChannelCase>
{
protected:
    void TearDown() override { useDefaultBuild(); }

    template <class State, class Prepare, class Process, class Channels>
    void check(Prepare prepare, Process process, Channels channels)
    {
        const ChannelCase& c = GetParam();
        if (c.build == Build::avx512 && ! avx512Built())
            GTEST_SKIP() << "no AVX-512 build on this processor";
        useBuild(c.build);
        auto a0 = std::make_unique<State>();
        auto a1 = std::make_unique<State>();
        auto b0 = std::make_unique<State>();
        auto b1 = std::make_unique<State>();
        prepare(a0.get(), c.rate0);
        prepare(a1.get(), c.rate1);
        prepare(b0.get(), c.rate0);
        prepare(b1.get(), c.rate1);

        // The second channel starts a few samples ahead, so that the two records' ring positions
        // differ while they run side by side.
        const auto lead = sine(3000.0, c.rate1, 5, 0.7);
        float scratch[4];
        for (float v : lead)
        {
            process(a1.get(), scratch, v, c.mode);
            process(b1.get(), scratch, v, c.mode);
        }

        if (c.clamped)
            for (State* s : { a0.get(), a1.get(), b0.get(), b1.get() })
                primeBands(*s);

        const int length = c.resting ? 18000 : 6000;
        auto x0 = c.resting ? restingZones(length, 3, 1.0f) : sweep(c.rate0, length, 3);
        auto x1 = c.resting ? restingZones(length, 11, 0.9f) : sine(9000.0, c.rate1, length, 1.5);
        if (! c.resting)
        {
            for (int n = 2000; n < 2600; ++n)
                x1[n] = 0.0f; // silence between tone bursts
            x1[4000] = 3.0f;  // beyond the input clamp
        }

        std::vector<std::array<float, 4>> pair0, pair1;
        runChannels(channels, *a0, *a1, x0, x1, c.mode, { 1, 7, 64, 16, 2, 33 }, pair0, pair1);
        const auto alone0 = runAlone(process, *b0, x0, c.mode);
        const auto alone1 = runAlone(process, *b1, x1, c.mode);

        ASSERT_EQ(0, std::memcmp(pair0.data(), alone0.data(), pair0.size() * sizeof(pair0[0])))
            << "first channel's outputs";
        ASSERT_EQ(0, std::memcmp(pair1.data(), alone1.data(), pair1.size() * sizeof(pair1[0])))
            << "second channel's outputs";
        EXPECT_EQ(0, std::memcmp(a0.get(), b0.get(), sizeof(State))) << "first channel's record";
        EXPECT_EQ(0, std::memcmp(a1.get(), b1.get(), sizeof(State))) << "second channel's record";
    }
};

TEST_P(StageChannels, SideBySideEqualsEachChannelAloneBitForBit)
{
    if (GetParam().type == 0)
        check<AnalogDerivativesState>(analogDerivativesPrepare, analogDerivativesProcessMode,
                                      analogDerivativesProcessChannels);
    else if (GetParam().type == 1)
        check<AnalogStandardState>(analogStandardPrepare, analogStandardProcessMode, analogStandardProcessChannels);
    else
        check<AnalogHighState>(analogHighPrepare, analogHighProcessMode, analogHighProcessChannels);
}

INSTANTIATE_TEST_SUITE_P(
    AnalogStages, StageChannels,
    ::testing::Values(ChannelCase { "derivatives_all_outputs", 0, 0, 48000.0, 48000.0, Build::avx2 },
                      ChannelCase { "derivatives_colour", 0, 2, 44100.0, 44100.0, Build::avx2 },
                      ChannelCase { "derivatives_compression", 0, 4, 96000.0, 96000.0, Build::avx2 },
                      ChannelCase { "derivatives_colour_sse2", 0, 2, 48000.0, 48000.0, Build::sse2 },
                      ChannelCase { "derivatives_compression_sse2_different_rates", 0, 4, 22050.0, 192000.0, Build::sse2 },
                      ChannelCase { "standard_all_outputs", 1, 0, 48000.0, 48000.0, Build::avx2 },
                      ChannelCase { "standard_colour", 1, 2, 44100.0, 44100.0, Build::avx2 },
                      ChannelCase { "standard_compression", 1, 4, 96000.0, 96000.0, Build::avx2 },
                      ChannelCase { "standard_colour_sse2", 1, 2, 48000.0, 48000.0, Build::sse2 },
                      ChannelCase { "standard_compression_different_rates", 1, 4, 44100.0, 192000.0, Build::avx2 },
                      ChannelCase { "high_all_outputs", 2, 0, 48000.0, 48000.0, Build::avx2 },
                      ChannelCase { "high_colour", 2, 2, 96000.0, 96000.0, Build::avx2 },
                      ChannelCase { "high_compression", 2, 4, 44100.0, 44100.0, Build::avx2 },
                      ChannelCase { "high_all_outputs_sse2", 2, 0, 192000.0, 192000.0, Build::sse2 },
                      ChannelCase { "high_compression_sse2", 2, 4, 48000.0, 48000.0, Build::sse2 },
                      ChannelCase { "high_colour_different_rates", 2, 2, 8000.0, 384000.0, Build::avx2 },
                      ChannelCase { "derivatives_compression_resting_zones", 0, 4, 48000.0, 48000.0, Build::avx2, true },
                      ChannelCase { "derivatives_colour_resting_zones_sse2", 0, 2, 48000.0, 48000.0, Build::sse2, true },
                      ChannelCase { "standard_all_outputs_resting_zones", 1, 0, 48000.0, 48000.0, Build::avx2, true },
                      ChannelCase { "standard_colour_resting_zones_sse2", 1, 2, 44100.0, 44100.0, Build::sse2, true },
                      ChannelCase { "high_compression_resting_zones", 2, 4, 48000.0, 48000.0, Build::avx2, true },
                      ChannelCase { "high_all_outputs_resting_zones_sse2", 2, 0, 96000.0, 96000.0, Build::sse2, true },
                      ChannelCase { "standard_all_outputs_avx512", 1, 0, 96000.0, 96000.0, Build::avx512 },
                      ChannelCase { "standard_colour_avx512_different_rates", 1, 2, 44100.0, 192000.0,
                                    Build::avx512 },
                      ChannelCase { "standard_compression_avx512", 1, 4, 48000.0, 48000.0, Build::avx512 },
                      ChannelCase { "high_all_outputs_avx512", 2, 0, 44100.0, 44100.0, Build::avx512 },
                      ChannelCase { "high_colour_avx512", 2, 2, 48000.0, 48000.0, Build::avx512 },
                      ChannelCase { "high_compression_avx512_different_rates", 2, 4, 8000.0, 384000.0,
                                    Build::avx512 },
                      ChannelCase { "standard_compression_resting_zones_avx512", 1, 4, 44100.0, 44100.0,
                                    Build::avx512, true },
                      ChannelCase { "standard_colour_resting_zones_avx512", 1, 2, 48000.0, 48000.0, Build::avx512,
                                    true },
                      ChannelCase { "high_all_outputs_resting_zones_avx512", 2, 0, 96000.0, 96000.0,
                                    Build::avx512, true },
                      ChannelCase { "derivatives_all_outputs_clamped", 0, 0, 48000.0, 48000.0, Build::avx2, false, true },
                      ChannelCase { "derivatives_compression_clamped_sse2", 0, 4, 44100.0, 44100.0, Build::sse2, false, true },
                      ChannelCase { "standard_all_outputs_clamped", 1, 0, 96000.0, 96000.0, Build::avx2, false, true },
                      ChannelCase { "standard_colour_clamped", 1, 2, 44100.0, 44100.0, Build::avx2, false, true },
                      ChannelCase { "high_compression_clamped", 2, 4, 44100.0, 48000.0, Build::avx2, false, true },
                      ChannelCase { "high_all_outputs_clamped_sse2", 2, 0, 48000.0, 48000.0, Build::sse2, false, true },
                      ChannelCase { "standard_all_outputs_clamped_avx512", 1, 0, 48000.0, 48000.0, Build::avx512, false,
                                    true },
                      ChannelCase { "high_colour_clamped_avx512", 2, 2, 44100.0, 96000.0, Build::avx512, false, true }),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

#if TAVRIN_ANALOG_WIDEST
// Values a running stage seldom meets, with ordinary ones: zeros of both signs, subnormals, values
// whose products overflow, infinities.
class OddValues
{
public:
    explicit OddValues(uint32_t seed) : rng(seed) {}

    double next()
    {
        const double sign = (rng() & 1u) != 0 ? -1.0 : 1.0;
        switch (rng() % 8u)
        {
        case 0: return sign * 0.0;
        case 1: return sign * 3.0e-310 * (1.0 + uniform(rng));
        case 2: return sign * 1.0e300 * (1.0 + uniform(rng));
        case 3: return (rng() % 16u) == 0 ? sign * std::numeric_limits<double>::infinity() : sign * 1e-31;
        default: return sign * uniform(rng);
        }
    }

    bool oneIn(uint32_t n) { return rng() % n == 0; }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<double> uniform { 0.0, 2.0 };
};

// Runs f with the flush-to-zero and denormals-are-zero bits as given, then restores the old mode.
template <class F>
void withDenormalModes(bool flush, F&& f)
{
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(flush ? (saved | 0x8040u) : (saved & ~0x8040u));
    f();
    _mm_setcsr(saved);
}

template <int Taps>
void expectSameDecimation(OddValues& values)
{
    namespace os = oversampled;
    std::vector<AnalogPair> taps(Taps);
    std::vector<os::CopyRow> rows(Taps);
    for (int t = 0; t < Taps; ++t)
    {
        taps[t] = analogPair(values.next(), values.next());
        for (auto& cell : rows[t])
            cell = analogPair(values.next(), values.next());
    }
    os::CopyRow sse2 {}, avx2 {}, avx512 {};
    os::decimateCopy<Taps>(taps.data(), rows.data(), sse2);
    os::decimateCopyWide<Taps>(taps.data(), rows.data(), avx2);
    os::decimateCopyWidest<Taps>(taps.data(), rows.data(), avx512);
    EXPECT_EQ(0, std::memcmp(sse2, avx2, sizeof(sse2))) << Taps << " taps, AVX2";
    EXPECT_EQ(0, std::memcmp(sse2, avx512, sizeof(sse2))) << Taps << " taps, AVX-512";
}

template <oversampled::Outputs Mode>
void expectSameBank(OddValues& values, const AnalogStandardState& prepared)
{
    namespace os = oversampled;
    AnalogStandardState base[2] = { prepared, prepared };
    AnalogPair harmonicNow[analogHarmonicBranchCount];
    AnalogPair productNow[analogProductBranchCount];
    // A branch at rest (cleared bands, zero values of either sign) now and then, so that every
    // mix of moving and resting harmonic and product branches steps.
    for (int b = 0; b < analogHarmonicBranchCount; ++b)
    {
        const int j = analogHarmonicBranches[b];
        const bool rest = values.oneIn(3);
        for (AnalogStandardState& s : base)
        {
            for (double& band : s.harmonicBandOutputs[j])
                band = rest ? 0.0 : values.next();
            s.previousHarmonic[j] = rest ? (values.oneIn(2) ? -0.0 : 0.0) : values.next();
        }
        harmonicNow[b] = rest ? analogPair(-0.0, 0.0) : analogPair(values.next(), values.next());
    }
    for (int b = 0; b < analogProductBranchCount; ++b)
    {
        const bool rest = values.oneIn(3);
        for (AnalogStandardState& s : base)
        {
            for (double& band : s.productBandOutputs[b])
                band = rest ? 0.0 : values.next();
            s.previousProduct[b] = rest ? (values.oneIn(2) ? -0.0 : 0.0) : values.next();
        }
        productNow[b] = rest ? analogPair(0.0, -0.0) : analogPair(values.next(), values.next());
    }

    struct Run
    {
        AnalogStandardState s[2];
        os::ChannelSums harmonic, products;
    };
    const auto start = [&] {
        Run r { { base[0], base[1] }, {}, {} };
        r.harmonic = r.products = { analogPairBroadcast(0.0), analogPairBroadcast(0.0), analogPairBroadcast(0.0),
                                    analogPairBroadcast(0.0) };
        return r;
    };
    Run sse2 = start(), avx2 = start(), avx512 = start();
    os::bankChannels<Mode>(sse2.s[0], sse2.s[1], harmonicNow, productNow, sse2.harmonic, sse2.products);
    os::bankChannelsWide<Mode>(avx2.s[0], avx2.s[1], harmonicNow, productNow, avx2.harmonic, avx2.products);
    os::bankChannelsWidest<Mode>(avx512.s[0], avx512.s[1], harmonicNow, productNow, avx512.harmonic,
                                 avx512.products);
    for (const Run* r : { &avx2, &avx512 })
    {
        const char* build = r == &avx2 ? "AVX2" : "AVX-512";
        EXPECT_EQ(0, std::memcmp(&sse2.harmonic, &r->harmonic, sizeof(sse2.harmonic))) << build << " harmonic sums";
        EXPECT_EQ(0, std::memcmp(&sse2.products, &r->products, sizeof(sse2.products))) << build << " product sums";
        EXPECT_EQ(0, std::memcmp(sse2.s, r->s, sizeof(sse2.s))) << build << " records";
    }
}

TEST(AnalogVectorBuilds, BankAndDecimationLoopsGiveTheSameBitsOnEveryBuildForAnyValues)
{
    if (! avx512Built())
        GTEST_SKIP() << "no AVX-512 build on this processor";
    AnalogStandardState prepared;
    analogStandardPrepare(&prepared, 44100.0);
    for (bool flush : { false, true })
        withDenormalModes(flush, [&] {
            OddValues values(flush ? 29u : 5u);
            for (int trial = 0; trial < 40; ++trial)
            {
                SCOPED_TRACE(::testing::Message() << (flush ? "flushing" : "keeping") << " subnormals, trial "
                                                  << trial);
                expectSameDecimation<17>(values);
                expectSameDecimation<65>(values);
                expectSameBank<oversampled::Outputs::all>(values, prepared);
                expectSameBank<oversampled::Outputs::colour>(values, prepared);
                expectSameBank<oversampled::Outputs::compression>(values, prepared);
            }
        });
}
#endif

// A wrapper whose channels are detected one by one runs the two models side by side; a channel
// run alone (the other pointer null) takes the one-channel path, so the two must agree.
struct WrapperDeleter
{
    void operator()(AnalogWrapper* w) const { std::free(w); }
};

std::unique_ptr<AnalogWrapper, WrapperDeleter> makeWrapper(int type, int mode)
{
    std::unique_ptr<AnalogWrapper, WrapperDeleter> w(
        static_cast<AnalogWrapper*>(std::calloc(1, sizeof(AnalogWrapper))));
    for (AnalogQuality& q : w->qualities)
        analogQualityConstruct(&q);
    for (int t = 0; t < 3; ++t)
        analogQualityPrepare(&w->qualities[t], 48000.0, t, 0x5151u);
    w->activeType = type;
    AnalogWrapper* raw = w.get();
    analogWrapperSetLinked(&raw, 0);
    analogWrapperSetMode(&raw, mode);
    return w;
}

TEST(AnalogWrapperChannels, StereoQualityEqualsItsChannelsRunOneByOne)
{
    for (int type : { 0, 1, 2 })
        for (int mode : { 0, 2, 4 })
        {
            SCOPED_TRACE("type " + std::to_string(type) + ", mode " + std::to_string(mode));
            auto stereo = makeWrapper(type, mode);
            auto left = makeWrapper(type, mode);
            auto right = makeWrapper(type, mode);
            auto l = sweep(48000.0, 5000, 11);
            auto r = sine(700.0, 48000.0, 5000, 0.4);
            auto lAlone = l;
            auto rAlone = r;
            for (int at = 0; at < 5000; at += 500)
            {
                // The engine entry changes on the way, so the weights fade while the stages run.
                const uint8_t compression = at >= 2500 ? 1 : 0;
                AnalogWrapper* s = stereo.get();
                AnalogWrapper* a = left.get();
                AnalogWrapper* b = right.get();
                float* both[2] = { l.data() + at, r.data() + at };
                float* onlyLeft[2] = { lAlone.data() + at, nullptr };
                float* onlyRight[2] = { nullptr, rAlone.data() + at };
                analogWrapperProcess(&s, both, 2, 500, nullptr, compression, 1);
                analogWrapperProcess(&a, onlyLeft, 2, 500, nullptr, compression, 1);
                analogWrapperProcess(&b, onlyRight, 2, 500, nullptr, compression, 1);
            }
            EXPECT_EQ(0, std::memcmp(l.data(), lAlone.data(), l.size() * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(r.data(), rAlone.data(), r.size() * sizeof(float)));
        }
}

// Channel buffers that overlap without being the same are read as a sample-by-sample run reads
// them: each input just before it is processed, after the outputs written before it.
TEST(AnalogWrapperChannels, OverlappingChannelBuffersReadEachInputWhenItsTurnComes)
{
    auto whole = makeWrapper(2, 2);
    auto stepped = makeWrapper(2, 2);
    auto buffer = sweep(48000.0, 3000, 5);
    auto reference = buffer;
    AnalogWrapper* w = whole.get();
    float* ch[2] = { buffer.data(), buffer.data() + 3 };
    analogWrapperProcess(&w, ch, 2, 2000, nullptr, 0, 1);
    AnalogWrapper* s = stepped.get();
    for (int i = 0; i < 2000; ++i)
    {
        float* one[2] = { reference.data() + i, reference.data() + 3 + i };
        analogWrapperProcess(&s, one, 2, 1, nullptr, 0, 1);
    }
    EXPECT_EQ(0, std::memcmp(buffer.data(), reference.data(), buffer.size() * sizeof(float)));
}

// The FIR sum in its defined order: four partial sums over taps k = 0, 1, 2, 3 modulo 4 (up to
// the largest multiple of four), combined as (s0 + s1) + (s2 + s3), then the remaining terms.
float referenceSum(const AnalogKernel& k)
{
    const int n = k.tapCount;
    const float* h = k.history + k.position;
    float s[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    const int blocked = n & ~3;
    for (int i = 0; i < blocked; ++i)
        s[i % 4] += k.taps[i] * h[i];
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (int i = blocked; i < n; ++i)
        sum += k.taps[i] * h[i];
    return sum;
}

TEST(AnalogKernelVectorPaths, FirSumKeepsItsOrderOnBothPaths)
{
    for (int type : { 1, 2 })
        for (bool wide : { true, false })
        {
            SCOPED_TRACE("type " + std::to_string(type) + (wide ? ", AVX2 allowed" : ", SSE only"));
            analogAllowWideVectors(wide);
            auto k = std::make_unique<AnalogKernel>();
            *k = AnalogKernel {};
            const int block = analogRateBlockIndex(48000.0);
            analogKernelPrepare(k.get(), &analogRateSections[block].entries[2], &analogRateKernels[block].entries[2],
                                analogRateKernels[block].poles, type);
            const auto x = noise(700, 17, 0.8f);
            for (float v : x)
            {
                analogKernelPush(k.get(), v);
                const float got = analogKernelRead(k.get());
                const float want = referenceSum(*k);
                ASSERT_EQ(0, std::memcmp(&got, &want, sizeof(float)));
            }
        }
    analogAllowWideVectors(true);
}

// The detector's AVX2 build gives the gains, readings and records of its SSE2 build, in every
// detection mode, at several rates, across a prepare and a reset.
TEST(AnalogDetectorVectorPaths, BothBuildsGiveTheSameGainsAndRecords)
{
    struct Rate
    {
        double rate;
        int type;
    };
    for (const Rate r : { Rate { 44100.0, 0 }, Rate { 48000.0, 1 }, Rate { 96000.0, 2 } })
        for (int mode : { 0, 2, 4 })
        {
            SCOPED_TRACE("rate " + std::to_string(r.rate) + ", mode " + std::to_string(mode));
            auto wide = std::make_unique<AnalogDetector>();
            auto plain = std::make_unique<AnalogDetector>();
            analogDetectorDefaults(wide.get());
            analogDetectorDefaults(plain.get());
            analogDetectorPrepare(wide.get(), r.rate, r.type);
            analogDetectorPrepare(plain.get(), r.rate, r.type);
            auto x = sweep(r.rate, 9000, 23);
            x[100] = std::numeric_limits<float>::infinity();
            x[4000] = 6.0f;
            for (int n = 5000; n < 6500; ++n)
                x[n] = 0.0f;
            for (size_t n = 0; n < x.size(); ++n)
            {
                if (n == 7000)
                {
                    analogDetectorReset(wide.get());
                    analogDetectorReset(plain.get());
                }
                DetectorGains a {};
                DetectorGains b {};
                analogAllowWideVectors(true);
                analogDetect(wide.get(), &a, x[n], mode);
                analogAllowWideVectors(false);
                analogDetect(plain.get(), &b, x[n], mode);
                ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(a))) << "sample " << n;
            }
            EXPECT_EQ(0, std::memcmp(wide.get(), plain.get(), sizeof(AnalogDetector)));
        }
    analogAllowWideVectors(true);
}

TEST(AnalogStageChannels, SideBySideRunNeverAllocatesLocksOrWaits)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";
    auto s0 = std::make_unique<AnalogHighState>();
    auto s1 = std::make_unique<AnalogHighState>();
    auto t0 = std::make_unique<AnalogStandardState>();
    auto t1 = std::make_unique<AnalogStandardState>();
    analogHighPrepare(s0.get(), 48000.0);
    analogHighPrepare(s1.get(), 48000.0);
    analogStandardPrepare(t0.get(), 48000.0);
    analogStandardPrepare(t1.get(), 48000.0);
    auto d0 = std::make_unique<AnalogDerivativesState>();
    auto d1 = std::make_unique<AnalogDerivativesState>();
    analogDerivativesPrepare(d0.get(), 48000.0);
    analogDerivativesPrepare(d1.get(), 48000.0);
    const auto x = noise(64, 9, 0.5f);
    float out0[64][4];
    float out1[64][4];
    RealtimeTrap trap;
    for (int mode : { 0, 2, 4 })
    {
        analogHighProcessChannels(s0.get(), s1.get(), x.data(), x.data(), 64, mode, out0, out1);
        analogStandardProcessChannels(t0.get(), t1.get(), x.data(), x.data(), 64, mode, out0, out1);
        analogDerivativesProcessChannels(d0.get(), d1.get(), x.data(), x.data(), 64, mode, out0, out1);
    }
    EXPECT_EQ(trap.violations().total(), 0u) << trap.violations().describe();
}

} // namespace
