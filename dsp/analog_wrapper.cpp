// The stereo quality objects of the analog model (two models, a shared detector, the engine
// weight and path-mix fades) and the wrapper that holds one of each type and runs one.
#include "analog_detect_internal.h"
#include "analog_internal.h"
#include "analog_stage_internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace
{

using tavrin::dsp::analogEngineEntryCount;

// Per-model seeds: seed ^ ((i + 1) * 0x85EBCA6B) mod 2^32.
constexpr uint32_t modelSeedStep = 0x85EBCA6Bu;

constexpr double weightFadeSeconds = 0.02;
constexpr double mixFadeSeconds = 0.05;

// max(nearest integer to x, 1), halves away from zero; 1 for NaN, INT_MAX at most.
int fadeLengthSamples(double x) noexcept
{
    // Rounding comes before the test, so 0.6 gives 1 by rounding and 0.4 gives 1 by the floor. The
    // negated comparison also catches NaN, for which r >= 1.0 is false.
    const double r = std::round(x);
    if (! (r >= 1.0))
        return 1;
    // Converting a double beyond the range of int is undefined, so the limit is tested before the
    // cast.
    return r >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(r);
}

// Sets only fields whose default is not zero, so the caller must have cleared the memory first.
// With b0 = 1 and the other coefficients zero, a biquad section passes its input through
// unchanged.
void constructModel(AnalogModel& m) noexcept
{
    for (AnalogKernel& k : m.kernels)
        for (AnalogKernelSection& s : k.sections)
            s.c0 = 1.0;
    tavrin::dsp::analogDetectorDefaults(&m.detector);
    m.modelType = 2;
    for (AnalogBiquadSection& s : m.derivatives.sections)
        s.b0 = 1.0;
    for (AnalogBiquadSection& s : m.standard.sections)
        s.b0 = 1.0;
    for (AnalogBiquadSection& s : m.high.sections)
        s.b0 = 1.0;
    // A xorshift generator started from zero stays at zero for good, so the cleared state needs a
    // nonzero value.
    for (AnalogNoise& n : m.noise)
        n.xorshiftState = 1u;
}

// Detector input of linked stereo: the RMS of the two samples with the sign of the larger one
// (the first on a tie), so that a centred signal is detected at its own level.
inline float linkedInput(float x0, float x1) noexcept
{
    // For example, 0.6 and -0.8 give an RMS of sqrt((0.36 + 0.64) / 2) = 0.707, and the larger
    // second sample makes it -0.707. Two samples of 0.5 give 0.5.
    const double a = x0;
    const double b = x1;
    const double rms = std::sqrt((a * a + b * b) * 0.5);
    const double sign = std::fabs(b) > std::fabs(a) ? b : a;
    return static_cast<float>(std::copysign(rms, sign));
}

// Keeps NaN and infinity out of the recursive states, where they could persist long after the bad
// sample. Finite input is limited to +-8, about +18 dB.
inline float boundedInput(float x) noexcept
{
    if (! std::isfinite(x))
        return 0.0f;
    return std::min(std::max(x, -8.0f), 8.0f);
}

// Resets the inactive qualities too, so that a later change of activeType does not resume from
// signal history gathered under the old setting.
void resetQualities(AnalogWrapper& w) noexcept
{
    for (AnalogQuality& q : w.qualities)
        analogQualityReset(&q);
}

} // namespace

namespace tavrin::dsp
{

// Picks the table entry with the smallest absolute distance to the rate. The comparisons are
// strict, so a tie keeps the lower index, and a NaN rate ends at index 0.
int analogRateBlockIndex(double rate) noexcept
{
    int index = std::fabs(analogRateSections[0].sampleRate - rate) > std::fabs(analogRateSections[1].sampleRate - rate)
                    ? 1
                    : 0;
    for (int i = 2; i < analogRateBlockCount; ++i)
        if (std::fabs(analogRateSections[index].sampleRate - rate) > std::fabs(analogRateSections[i].sampleRate - rate))
            index = i;
    return index;
}

} // namespace tavrin::dsp

extern "C" {

TAVRIN_DSP_API void analogQualityConstruct(AnalogQuality* quality)
{
    // Clearing first matters: constructModel relies on it, and it would wipe any default written
    // earlier.
    std::memset(quality, 0, sizeof(*quality));
    for (AnalogModel& m : quality->models)
        constructModel(m);
    tavrin::dsp::analogDetectorDefaults(&quality->detector);
    // A block can only select entries 0, 2, 4 or 6, so 8 matches none of them. The first processed
    // block replaces it, because restartWeights is set below.
    quality->entryIndex = 8;
    // These lengths equal the two fade times at 96 kHz (0.02 s and 0.05 s) and hold until
    // analogQualityPrepare computes them for the real rate.
    quality->weightLength = 1920;
    quality->mixLength = 4800;
    quality->restartWeights = 1;
    quality->restartMix = 1;
}

TAVRIN_DSP_API void analogQualityPrepare(AnalogQuality* quality, double sampleRate, int type, uint32_t seed)
{
    using namespace tavrin::dsp;
    // One index selects both the filter sections and the kernels, so the two tables must list
    // their rates in the same order. The true rate is still passed on beside them.
    const int block = analogRateBlockIndex(sampleRate);
    // The step gives each model a different seed. With seed 0 the first gets 0x85EBCA6B and the
    // second, doubled and wrapped to 32 bits, 0x0BD794D6.
    for (int i = 0; i < 2; ++i)
        analogModelPrepare(&quality->models[i], &analogRateSections[block], &analogRateKernels[block], sampleRate, type,
                           seed ^ static_cast<uint32_t>(static_cast<uint32_t>(i + 1) * modelSeedStep));
    analogDetectorPrepare(&quality->detector, sampleRate, type);
    // At 48 kHz the fades last 960 and 2400 samples. The minimum of one sample keeps the divisions
    // in the fade loop away from zero.
    quality->weightLength = fadeLengthSamples(sampleRate * weightFadeSeconds);
    quality->mixLength = fadeLengthSamples(sampleRate * mixFadeSeconds);
    analogQualityReset(quality);
}

TAVRIN_DSP_API void analogQualityReset(AnalogQuality* quality)
{
    for (AnalogModel& m : quality->models)
        analogModelReset(&m);
    analogDetectorReset(&quality->detector);
    // The weights and the mix are left alone here. The flags make the next block jump straight to
    // its requested entry instead of fading from values that belong to the time before the reset.
    quality->restartWeights = 1;
    quality->restartMix = 1;
    quality->reading = 0.0f;
}

// Processes at most two channels in place. The fades are set up once per block from the two
// switches, then advance by sample, shared by both channels. Only the quality chosen by activeType
// runs; the others keep their state.
TAVRIN_DSP_API void analogWrapperProcess(AnalogWrapper** wrapper, float** channels, int numChannels, int numSamples,
                                         const void*, uint8_t compression, uint8_t colour)
{
    if (wrapper == nullptr || *wrapper == nullptr || channels == nullptr || numChannels < 1 || numSamples < 1)
        return;
    AnalogWrapper& w = **wrapper;
    const int nch = std::min(numChannels, 2);
    // The switches add up to the entry: compression alone is 4, colour alone 2, both together 6
    // and neither 0.
    const int entry = (compression ? 4 : 0) + (colour ? 2 : 0);
    AnalogQuality& q = w.qualities[std::min(std::max<int>(w.activeType, 0), 2)];

    if (q.restartWeights)
    {
        std::fill(q.weights, q.weights + analogEngineEntryCount, 0.0f);
        q.weights[entry] = 1.0f;
        // A position equal to the length means the fade is over, so the sample loop leaves these
        // weights untouched.
        q.weightPos = q.weightLength;
        q.entryIndex = entry;
        q.restartWeights = 0;
    }
    else if (entry != q.entryIndex)
    {
        // The new fade starts from the weights reached so far, so switching again in mid-fade
        // causes no jump. Halfway from entry 2 to 6, for instance, it starts from 0.5 on each.
        std::copy(q.weights, q.weights + analogEngineEntryCount, q.fromWeights);
        q.weightPos = 0;
        q.entryIndex = entry;
    }

    if (q.restartMix)
    {
        q.mixPos = q.mixLength;
        q.mix = 1.0f;
        q.restartMix = 0;
        q.mixTarget = 1.0f;
    }
    else if (! (q.mixTarget == 1.0f))
    {
        q.mixFrom = q.mix;
        q.mixPos = 0;
        q.mixTarget = 1.0f;
    }

    const int target = std::min(std::max<int>(q.entryIndex, 0), analogEngineEntryCount - 1);
    const bool linked = w.linked != 0;
    const int mode = w.wrapperMode;
    float* ch[2] = { channels[0], nch > 1 ? channels[1] : nullptr };

    // Both channels' stages run side by side over a chunk of inputs before the rest of the models
    // takes the chunk sample by sample; the stage depends on nothing but its own input.
    AnalogModel& m0 = q.models[0];
    AnalogModel& m1 = q.models[1];
    // The side-by-side path needs two real buffers and two models of the same known type.
    // Otherwise, as with mono, each sample goes through analogModelProcess on its own.
    const bool pairedStages = ch[0] != nullptr && ch[1] != nullptr && m0.modelType == m1.modelType
                              && m0.modelType >= 0 && m0.modelType <= 2;
    constexpr int chunkLimit = 64;
    float x[2][chunkLimit];
    float stage[2][chunkLimit][4];
    // Channels whose buffers overlap without being the same read each input just before it is
    // processed, as they would sample by sample.
    int chunk = chunkLimit;
    // Identical pointers keep the full chunk, since both inputs at an index are read before either
    // output is written there, and no other index is touched.
    if (ch[0] != nullptr && ch[1] != nullptr && ch[0] != ch[1])
    {
        const auto a = reinterpret_cast<uintptr_t>(ch[0]);
        const auto b = reinterpret_cast<uintptr_t>(ch[1]);
        const uintptr_t span = static_cast<uintptr_t>(numSamples) * sizeof(float);
        // The addresses are compared as integers because ordering pointers into unrelated arrays
        // is not defined. With 512 samples the span is 2048 bytes, so buffers 100 floats (400
        // bytes) apart overlap and the chunk drops to 1.
        if ((a < b ? b - a : a - b) < span)
            chunk = 1;
    }

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int len = std::min(chunk, numSamples - start);
        // Copying the bounded inputs first lets the outputs overwrite the same buffers. An absent
        // channel is fed zeros and never written.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < len; ++i)
                x[c][i] = ch[c] != nullptr ? boundedInput(ch[c][start + i]) : 0.0f;
        if (pairedStages)
        {
            // Here the stages run ahead of the models by up to a whole chunk, and their outputs
            // wait in stage until the sample loop reaches the same index.
            if (m0.modelType == 0)
                tavrin::dsp::analogDerivativesProcessChannels(&m0.derivatives, &m1.derivatives, x[0], x[1], len,
                                                              mode, stage[0], stage[1]);
            else if (m0.modelType == 1)
                tavrin::dsp::analogStandardProcessChannels(&m0.standard, &m1.standard, x[0], x[1], len, mode,
                                                           stage[0], stage[1]);
            else
                tavrin::dsp::analogHighProcessChannels(&m0.high, &m1.high, x[0], x[1], len, mode, stage[0],
                                                       stage[1]);
        }

        for (int i = 0; i < len; ++i)
        {
            if (q.weightPos < q.weightLength)
            {
                // Counting before dividing makes the last step exactly 1, so the fade ends on the
                // target alone. A quarter of the way from entry 2 to 6, the weights are 0.75 and
                // 0.25, and their sum stays at 1.
                ++q.weightPos;
                const float m = static_cast<float>(q.weightPos) / static_cast<float>(q.weightLength);
                for (int j = 0; j < analogEngineEntryCount; ++j)
                    q.weights[j] = (1.0f - m) * q.fromWeights[j];
                q.weights[target] += m;
            }
            if (q.mixPos < q.mixLength)
            {
                ++q.mixPos;
                q.mix = q.mixFrom
                        + (q.mixTarget - q.mixFrom) * static_cast<float>(q.mixPos) / static_cast<float>(q.mixLength);
            }

            DetectorGains gains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
            if (linked)
            {
                // With only one channel present the detector takes its sample directly. Averaging
                // it with a silent partner would lower the detected level by 3 dB.
                float u = 0.0f;
                if (ch[0] != nullptr && ch[1] != nullptr)
                    u = linkedInput(x[0][i], x[1][i]);
                else if (ch[0] != nullptr)
                    u = x[0][i];
                else if (ch[1] != nullptr)
                    u = x[1][i];
                analogDetect(&q.detector, &gains, u, mode);
            }
            // Unlinked, the two models' own detectors step side by side and hand their gains over.
            DetectorGains own[2];
            // Linked, both pointers share the one gain set so both channels are treated alike.
            const DetectorGains* modelGains[2] = { linked ? &gains : nullptr, linked ? &gains : nullptr };
            if (pairedStages && ! linked)
            {
                tavrin::dsp::analogDetectPair(&m0.detector, &m1.detector, &own[0], &own[1], x[0][i], x[1][i], mode);
                modelGains[0] = &own[0];
                modelGains[1] = &own[1];
            }

            if (pairedStages && m0.modelType == 2)
            {
                // Both models up to their kernel pushes, then the long kernel sums of the two side
                // by side, then each model's output.
                tavrin::dsp::AnalogModelFrame frames[2];
                for (int c = 0; c < 2; ++c)
                    tavrin::dsp::analogModelBegin(&q.models[c], x[c][i], q.weights, w.noiseEnable, q.mix,
                                                  modelGains[c], mode, stage[c][i], frames[c]);
                float reads[2][tavrin::dsp::analogKernelSlotCount];
                // A slot whose bit is clear is left unfilled in reads. The weights and the mix
                // must therefore stay unchanged between this call and analogModelEnd.
                const uint32_t slots = tavrin::dsp::analogModelReadSlots(q.weights, q.mix);
                for (int k = 0; k < tavrin::dsp::analogKernelSlotCount; ++k)
                    if (slots & (1u << k))
                        tavrin::dsp::analogKernelReadPair(&m0.kernels[k], &m1.kernels[k], &reads[0][k], &reads[1][k]);
                // No null test is needed here, because pairedStages already requires both buffers.
                for (int c = 0; c < 2; ++c)
                    ch[c][start + i] = tavrin::dsp::analogModelEnd(&q.models[c], q.weights, q.mix, frames[c], reads[c]);
            }
            else
                for (int c = 0; c < 2; ++c)
                    if (ch[c] != nullptr)
                        ch[c][start + i] =
                            pairedStages
                                ? tavrin::dsp::analogModelProcessStaged(&q.models[c], x[c][i], q.weights,
                                                                        w.noiseEnable, q.mix, modelGains[c], mode,
                                                                        stage[c][i])
                                : analogModelProcess(&q.models[c], x[c][i], q.weights, w.noiseEnable, q.mix,
                                                     linked ? &gains : nullptr, mode);
        }
    }

    // The reading of the selected entry: combined (6), compression (4) or colour (2), between its
    // first-path and second-path values by the path mix; the largest magnitude over the channels.
    if (entry == 0)
    {
        q.reading = 0.0f;
        return;
    }
    // Entry 6 maps to index 0, 4 to 1 and 2 to 2; the matching second-path value lies three places
    // further on. A mix of 0 reads the first, a mix of 1 the second.
    const int k = entry == 2 ? 2 : (entry == 4 ? 1 : 0);
    double kept = 0.0;
    // Uses the detector values left by the last sample of the block. The sign survives the
    // comparison, so -3 dB and 2 dB report -3 dB.
    for (int c = 0; c < nch; ++c)
    {
        const AnalogDetector& d = linked ? q.detector : q.models[nch == 1 ? 0 : c].detector;
        const double v = d.readingsDb[k] + (d.readingsDb[k + 3] - d.readingsDb[k]) * q.mix;
        if (std::fabs(v) > std::fabs(kept))
            kept = v;
    }
    q.reading = static_cast<float>(kept);
}

TAVRIN_DSP_API void analogWrapperSetMode(AnalogWrapper** wrapper, int mode)
{
    if (wrapper == nullptr || *wrapper == nullptr)
        return;
    AnalogWrapper& w = **wrapper;
    // Every mode other than 2 and 4 is stored as 0. The reset follows even when the mode is
    // unchanged, so calling this repeatedly during playback keeps clearing the signal history.
    w.wrapperMode = (mode == 2 || mode == 4) ? mode : 0;
    resetQualities(w);
}

TAVRIN_DSP_API void analogWrapperSetLinked(AnalogWrapper** wrapper, uint8_t linked)
{
    if (wrapper == nullptr || *wrapper == nullptr)
        return;
    AnalogWrapper& w = **wrapper;
    // An unchanged value returns before the reset, so a host may repeat the call without
    // disturbing the sound.
    if (w.linked == linked)
        return;
    w.linked = linked;
    resetQualities(w);
}

} // extern "C"
