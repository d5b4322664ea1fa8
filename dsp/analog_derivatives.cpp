// Derivatives stage: the analog harmonic generator at the sample rate, without latency. The
// input is low-passed, its second and third harmonic terms are formed from running averages and
// split into the three level zones, and the bank shapes the six branches into four sums.
#include "analog_oversampled_stage.h"
#include "analog_stage_internal.h"

#include <cmath>
#include <cstring>

using namespace tavrin::dsp;

namespace
{

// Two orders times three level zones. The layout is fixed: i / 3 picks the order and i % 3 the
// zone, so the loops that fill and read the branches must agree on it.
constexpr int branchCount = 6;
// Prepare designs this slot of the sections array and both process paths read it, so the index
// must stay the same in all of them.
constexpr int lowPassSection = 8;
// Twice the Q of a second-order Butterworth section, 2 * 0.7071, with one entry for the single
// section designed.
constexpr double lowPassTwoQ[1] = { 1.414213562373095 };

namespace os = tavrin::dsp::oversampled;
using os::ChannelSums;
using os::SectionPair;

// The bank of both channels for one sample: branch i carries order 2 + i / 3 in zone i % 3.
template <os::Outputs Mode>
TAVRIN_ANALOG_INLINE void derivativesBank(AnalogDerivativesState& s0, AnalogDerivativesState& s1,
                                          const AnalogPair* values, ChannelSums& sums) noexcept
{
    // Only Outputs::all needs the unscaled sums, and the scaled B sum is dropped for
    // Outputs::colour; the scaled A sum is formed in every mode.
    constexpr bool all = Mode == os::Outputs::all;
    constexpr bool both = Mode != os::Outputs::colour;
    ChannelSums local = sums;
    for (int i = 0; i < branchCount; ++i)
    {
        // Channel 0 sits in the low lane and channel 1 in the high lane. The bank step needs the
        // last value of the branch as well as the new one.
        const AnalogPair previous = analogPair(s0.previousValues[i], s1.previousValues[i]);
        // The test covers both channels at once. A skipped branch adds nothing to the sums and its
        // band outputs stay as they are.
        if (! analogBranchAtRest(s0.bandOutputs[i], s1.bandOutputs[i], previous, values[i]))
            os::bankStepChannels<all, all, true, both>(
                s0.bandOutputs[i], s1.bandOutputs[i], s0.bandGains, s0.bandPoles, s1.bandGains, s1.bandPoles,
                previous, values[i], os::harmonicBroadcastA.rows[i], os::harmonicBroadcastB.rows[i],
                analogPairBroadcast(orderScales[i / 3]), local);
        // Stored after the step, which still needs the old value, and also for a skipped branch,
        // so that the next sample compares against the right input.
        analogPairScatter(&s0.previousValues[i], &s1.previousValues[i], values[i]);
    }
    sums = local;
}

#if TAVRIN_ANALOG_WIDE
template <os::Outputs Mode>
TAVRIN_ANALOG_WIDE_FUNCTION void derivativesBankWide(AnalogDerivativesState& s0, AnalogDerivativesState& s1,
                                                     const AnalogPair* values, ChannelSums& sums) noexcept
{
    // The colour mode keeps separate channel sums; the other modes gather both channels and both
    // weight sets in joint four-lane sums that are split at the end.
    if constexpr (Mode == os::Outputs::colour)
    {
        ChannelSums local = sums;
        for (int i = 0; i < branchCount; ++i)
        {
            const AnalogPair previous = analogPair(s0.previousValues[i], s1.previousValues[i]);
            if (! analogBranchAtRest(s0.bandOutputs[i], s1.bandOutputs[i], previous, values[i]))
                os::bankStepChannelsWide<false, false, true, false>(
                    s0.bandOutputs[i], s1.bandOutputs[i], s0.bandGains, s0.bandPoles, s1.bandGains, s1.bandPoles,
                    previous, values[i], os::harmonicBroadcastA.rows[i], os::harmonicBroadcastB.rows[i],
                    analogPairBroadcast(orderScales[i / 3]), local);
            analogPairScatter(&s0.previousValues[i], &s1.previousValues[i], values[i]);
        }
        sums = local;
    }
    else
    {
        constexpr bool all = Mode == os::Outputs::all;
        // These start from zero and later replace the caller's sums, whereas the other bank forms
        // add to them. The results agree because the caller passes zeroed sums.
        os::JointSums joint { _mm256_setzero_pd(), _mm256_setzero_pd() };
        for (int i = 0; i < branchCount; ++i)
        {
            const AnalogPair previous = analogPair(s0.previousValues[i], s1.previousValues[i]);
            if (! analogBranchAtRest(s0.bandOutputs[i], s1.bandOutputs[i], previous, values[i]))
                os::bankStepJoint<all, true>(s0.bandOutputs[i], s1.bandOutputs[i], s0.bandGains, s0.bandPoles,
                                             s1.bandGains, s1.bandPoles, previous, values[i],
                                             os::harmonicJointWeights.rows[i], _mm256_set1_pd(orderScales[i / 3]),
                                             joint);
            analogPairScatter(&s0.previousValues[i], &s1.previousValues[i], values[i]);
        }
        // Outside Outputs::all the joint step is told not to form the unscaled part, so this hands
        // back the zeros it started with.
        os::splitJoint(joint.unscaled, sums.unscaledA, sums.unscaledB);
        os::splitJoint(joint.scaled, sums.scaledA, sums.scaledB);
    }
}
#endif

// Two channels' derivatives stages over n samples; each lane performs the operations of
// analogDerivativesProcess in the same order.
// wide: the AVX2 bank runs; Quads: the follower runs a sample ahead, so that the zone logarithms
// of two samples of both channels are taken in one four-lane logarithm, and the outputs are formed
// four lanes wide (AVX2 builds only).
template <os::Outputs Mode, bool Quads>
TAVRIN_ANALOG_INLINE void derivativesChannelsBody(AnalogDerivativesState& s0, AnalogDerivativesState& s1,
                                                  const float* x0, const float* x1, int n, float (*out0)[4],
                                                  float (*out1)[4], [[maybe_unused]] bool wide) noexcept
{
    AnalogStageCommon& c0 = s0.common;
    AnalogStageCommon& c1 = s1.common;
    const AnalogPair oneAndHalf = analogPairBroadcast(1.5);
    // The follower, the filter section and the filtered power are held in locals during the block
    // and written back after the loop. The band outputs and previous values are updated in the
    // records themselves.
    os::FollowerPair follower(c0, c1);
    SectionPair section = os::sectionPairOf(s0.sections[lowPassSection], s1.sections[lowPassSection]);
    AnalogPair filteredPower = analogPair(c0.filteredPower, c1.filteredPower);

    // With Quads: two samples' inputs, follower values and zone weights, formed at the first.
    [[maybe_unused]] AnalogPair inputs[2];
    [[maybe_unused]] AnalogPair meanSquares[2];
    [[maybe_unused]] AnalogPair peaks[2];
    // Indexed by sample of the pair, then channel, then zone.
    [[maybe_unused]] double zones[2][2][3];

    for (int i = 0; i < n; ++i)
    {
        AnalogPair xc;
        double w0[3];
        double w1[3];
#if TAVRIN_ANALOG_WIDE
        if constexpr (Quads)
        {
            // Even samples form the values of a pair and odd samples use the second half of it.
            const int ahead = i % 2;
            if (ahead == 0)
            {
                // An odd block ends with a single sample: for n = 5, i = 4 gives a count of 1. The
                // follower thus never steps past the block, and the state written back belongs to
                // the last sample.
                const int count = n - i < 2 ? n - i : 2;
                double powers[2][2];
                for (int k = 0; k < count; ++k)
                {
                    inputs[k] = analogPair(analogClampInput(x0[i + k]), analogClampInput(x1[i + k]));
                    follower.follow(inputs[k]);
                    // By the time the outputs of the first sample are formed, the follower already
                    // stands at the second, so what the limits need is kept for each sample.
                    meanSquares[k] = follower.meanSquare;
                    peaks[k] = follower.peak;
                    analogPairStore(powers[k], follower.power());
                }
                // The four-lane form reads both rows of powers, and the second row is not filled
                // when one sample is left.
                if (count == 2)
                    os::powerZoneQuad(powers, zones);
                else
                    analogPowerZonePair(powers[0][0], powers[0][1], zones[0][0], zones[0][1]);
            }
            xc = inputs[ahead];
            std::memcpy(w0, zones[ahead][0], sizeof(w0));
            std::memcpy(w1, zones[ahead][1], sizeof(w1));
        }
        else
#endif
        {
            xc = analogPair(analogClampInput(x0[i]), analogClampInput(x1[i]));
            follower.follow(xc);
            const AnalogPair power = follower.power();
            analogPowerZonePair(analogPairLow(power), analogPairHigh(power), w0, w1);
        }
        const AnalogPair w[3] = { analogPair(w0[0], w1[0]), analogPair(w0[1], w1[1]), analogPair(w0[2], w1[2]) };

        // The range from the section to one past it makes this a cascade of a single section, run
        // on the clamped input that the follower also saw.
        const AnalogPair y = os::cascadeChannels(&section, &section + 1, xc);
        const AnalogPair y2 = y * y;
        // Both averages take in the present sample before the harmonic terms subtract them. They
        // follow the same squared signal with different coefficients.
        filteredPower = follower.meanStep(filteredPower, y2);
        follower.slowSquare = follower.slowStep(follower.slowSquare, y2);
        // Worked for a settled sine of amplitude 2: y2 averages 2, so the first term is -2 cos
        // 2wt. The cube is 6 sin wt - 2 sin 3wt, and 1.5 * 2 * y is 6 sin wt, which leaves -2 sin
        // 3wt.
        const AnalogPair h[2] = { y2 - follower.slowSquare, y2 * y - oneAndHalf * filteredPower * y };
        AnalogPair values[branchCount];
        // Branch 4, for example, is the third-order term h[1] weighted by the middle zone w[1].
        for (int k = 0; k < branchCount; ++k)
            values[k] = w[k % 3] * h[k / 3];

        ChannelSums sums { analogPairBroadcast(0.0), analogPairBroadcast(0.0), analogPairBroadcast(0.0),
                           analogPairBroadcast(0.0) };
#if TAVRIN_ANALOG_WIDE
        if (wide)
            derivativesBankWide<Mode>(s0, s1, values, sums);
        else
#endif
            derivativesBank<Mode>(s0, s1, values, sums);

#if TAVRIN_ANALOG_WIDE
        if constexpr (Quads)
        {
            os::storeOutputs<Mode, false>(out0[i], out1[i], os::pairLimits(meanSquares[i % 2], peaks[i % 2]), sums,
                                          sums);
            continue;
        }
#endif
        // Here the follower stands at sample i, so its own limits apply and no saved values are
        // needed.
        double limits[2];
        follower.limits(limits);
        float* outs[2] = { out0[i], out1[i] };
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto pick = [lane](AnalogPair p) noexcept { return os::laneOf(p, lane); };
            float* out = outs[lane];
            const double limit = limits[lane];
            // Outputs that the mode does not form are written as zero, so each row of four is
            // fully defined.
            out[0] = Mode == os::Outputs::all ? analogClampToLimit(pick(sums.unscaledA), limit) : 0.0f;
            out[1] = Mode == os::Outputs::all ? analogClampToLimit(pick(sums.unscaledB), limit) : 0.0f;
            out[2] = analogClampToLimit(pick(sums.scaledA), limit);
            out[3] = Mode != os::Outputs::colour ? analogClampToLimit(pick(sums.scaledB), limit) : 0.0f;
        }
    }

    // Without these stores the next block would resume from the state before this one.
    follower.store(c0, c1);
    analogPairScatter(&c0.filteredPower, &c1.filteredPower, filteredPower);
    os::storeSectionState(section, s0.sections[lowPassSection], s1.sections[lowPassSection]);
}

#if TAVRIN_ANALOG_WIDE
// The same body built for AVX2: the compiler's three-operand forms of the same IEEE operations
// (no fused multiply-add), so every result is that of the SSE2 build.
template <os::Outputs Mode>
TAVRIN_ANALOG_WIDE_FUNCTION void derivativesChannelsWide(AnalogDerivativesState& s0, AnalogDerivativesState& s1,
                                                         const float* x0, const float* x1, int n, float (*out0)[4],
                                                         float (*out1)[4]) noexcept
{
    // Quads and wide are set together, here both true and in the plain build both false.
    derivativesChannelsBody<Mode, true>(s0, s1, x0, x1, n, out0, out1, true);
}
#endif

template <os::Outputs Mode>
void derivativesChannels(AnalogDerivativesState& s0, AnalogDerivativesState& s1, const float* x0, const float* x1,
                         int n, float (*out0)[4], float (*out1)[4]) noexcept
{
#if TAVRIN_ANALOG_WIDE
    // The choice is made at run time, once per block, because the AVX2 body must not run on a
    // processor without those instructions.
    if (analogWideVectors())
    {
        derivativesChannelsWide<Mode>(s0, s1, x0, x1, n, out0, out1);
        return;
    }
#endif
    derivativesChannelsBody<Mode, false>(s0, s1, x0, x1, n, out0, out1, false);
}

} // namespace

// The two records must be distinct: both are loaded before the loop and stored after it, so one
// record passed twice would lose a channel's state. Each output array needs n rows.
void tavrin::dsp::analogDerivativesProcessChannels(AnalogDerivativesState* s0, AnalogDerivativesState* s1,
                                                   const float* x0, const float* x1, int n, int mode,
                                                   float (*out0)[4], float (*out1)[4]) noexcept
{
    // Turns the run-time mode into a template argument, so the sample loop carries no test of it.
    os::withOutputs(mode, [&](auto outputs) {
        derivativesChannels<decltype(outputs)::value>(*s0, *s1, x0, x1, n, out0, out1);
    });
}

extern "C" {

void analogDerivativesPrepare(AnalogDerivativesState* s, double sampleRate)
{
    const double fs = analogStageRate(sampleRate);
    AnalogStageCommon& c = s->common;
    analogFollowerCoefficients(c, fs);

    // Second-order Butterworth low-pass at fs / 8, at most 12 kHz (below 0.49 fs, so the section
    // design leaves the corner as asked).
    const double corner = 0.125 * fs < 12000.0 ? 0.125 * fs : 12000.0;
    // The corner is 6 kHz at a stage rate of 48 kHz and stays at 12 kHz from 96 kHz up. A tone at
    // fs / 8 has its third harmonic at 3 fs / 8, still below the Nyquist rate, so cubing it does
    // not fold back.
    analogButterworthSections(s->sections + lowPassSection, fs, corner, lowPassTwoQ, 1, false);

    analogBankCoefficients(fs, s->bandPoles, s->bandGains);
    // Preparing again therefore also drops the signal history.
    analogDerivativesReset(s);
}

void analogDerivativesReset(AnalogDerivativesState* s)
{
    analogStageClear(s->common, s->sections);
    std::memset(s->previousValues, 0, sizeof(s->previousValues));
    std::memset(s->bandOutputs, 0, sizeof(s->bandOutputs));
}

// One-channel reference for the two-channel body: a change to the order of operations here must be
// made there too, or the results part.
void analogDerivativesProcess(AnalogDerivativesState* s, float out[4], float x)
{
    AnalogStageCommon& c = s->common;
    const double xc = analogClampInput(x);
    // The level zones below are read from the follower state, so the follower has to step first.
    analogFollow(c, xc);
    double w[3];
    analogLevelZones(c, w);

    const double y = analogBiquadCascade(s->sections + lowPassSection, s->sections + lowPassSection + 1, xc);
    const double y2 = y * y;
    // The coefficient is the share of the old average that is kept: at 0.99 the new square counts
    // for 0.01.
    c.filteredPower = (1.0 - c.meanSquareCoefficient) * y2 + c.meanSquareCoefficient * c.filteredPower;
    c.slowSquare = (1.0 - c.slowCoefficient) * y2 + c.slowCoefficient * c.slowSquare;

    // Settled on a sine of amplitude A: h2 = -(A^2 / 2) cos 2wt, h3 = -(A^3 / 4) sin 3wt.
    const double h[2] = { y2 - c.slowSquare, y2 * y - 1.5 * c.filteredPower * y };

    AnalogPair unscaled = analogPairBroadcast(0.0);
    AnalogPair scaled = analogPairBroadcast(0.0);
    for (int i = 0; i < branchCount; ++i)
    {
        const double v = w[i % 3] * h[i / 3];
        // Each branch is stepped here without the rest test. The low lane gathers the A sum and
        // the high lane the B sum.
        analogBankStep<true, true>(s->bandOutputs[i], s->previousValues[i], v, s->bandGains, s->bandPoles,
                                   harmonicWeightPairs.rows[i], orderScales[i / 3], unscaled, scaled);
        s->previousValues[i] = v;
    }

    const double limit = analogOutputLimit(c);
    out[0] = analogClampToLimit(analogPairLow(unscaled), limit);
    out[1] = analogClampToLimit(analogPairHigh(unscaled), limit);
    out[2] = analogClampToLimit(analogPairLow(scaled), limit);
    out[3] = analogClampToLimit(analogPairHigh(scaled), limit);
}

void analogDerivativesProcessMode(AnalogDerivativesState* s, float out[4], float x, int mode)
{
    // The full step runs in every mode, so the state advances alike and the mode may change
    // between samples.
    analogDerivativesProcess(s, out, x);
    // These are the outputs the two-channel body zeroes for Outputs::colour. A mode other than 2
    // or 4 keeps all four.
    if (mode == 2)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[3] = 0.0f;
    }
    else if (mode == 4)
    {
        out[0] = 0.0f;
        out[1] = 0.0f;
    }
}

} // extern "C"
