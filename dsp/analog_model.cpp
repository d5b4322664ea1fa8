// One channel of the analog circuit: the stage of the model's type, the engine-entry kernels on
// the input plus the stage outputs, the detector gains, program noise, and the rings that keep
// the dry and the stage paths aligned with the kernels' delay.
#include "analog_detect_internal.h"
#include "analog_internal.h"
#include "analog_stage_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using tavrin::dsp::analogKernelSlotCount;

// Scale of a generator's noise where it is the only one added to a path term.
constexpr float singleNoiseScale = 1.03993f;

// Golden-ratio increment of the per-generator seeds: seed ^ ((k + 1) * 0x9E3779B9) mod 2^32.
constexpr uint32_t generatorSeedStep = 0x9E3779B9u;

// Gate for the public entry point; the staged functions rely on it, because their stage switch
// treats every type other than 0 and 1 as high.
inline bool validType(int type) noexcept
{
    return type >= 0 && type <= 2;
}

inline int advance(int position, int length) noexcept
{
    ++position;
    return position >= length ? 0 : position;
}

// A ring read-then-write: returns the value written `length` pushes ago.
inline float ringSwap(float* ring, int32_t& position, int length, float x) noexcept
{
    // Type 0 has no latency, so its samples pass straight through and the ring stays unused.
    if (length <= 0)
        return x;
    // The read must precede the write, since both use the same slot. With length 3, pushes 1 to 3
    // fill positions 0 to 2, and push 4 returns push 1's value before replacing it.
    const float out = ring[position];
    ring[position] = x;
    position = advance(position, length);
    return out;
}

} // namespace

extern "C" {

TAVRIN_DSP_API void analogModelPrepare(AnalogModel* model, const AnalogRateSectionBlock* sectionBlock,
                                       const AnalogRateKernelBlock* kernelBlock, double sampleRate, int type,
                                       uint32_t seed)
{
    using namespace tavrin::dsp;
    const int block = analogRateBlockIndex(sampleRate);
    if (sectionBlock == nullptr)
        sectionBlock = &analogRateSections[block];
    if (kernelBlock == nullptr)
        kernelBlock = &analogRateKernels[block];

    // First set: slot s for entry s (1..7). Second set: slot 8 + e for entry e (2..7).
    for (int k = 1; k <= 7; ++k)
        analogKernelPrepare(&model->kernels[k], &sectionBlock->entries[k], &kernelBlock->entries[k],
                            kernelBlock->poles, type);
    // Entry 1 has no second-set copy: its term uses no detector gain, so both paths read slot 1.
    // Slots 0, 8 and 9 therefore stay unprepared and are only reset.
    for (int e = 2; e <= 7; ++e)
        analogKernelPrepare(&model->kernels[8 + e], &sectionBlock->entries[e], &kernelBlock->entries[e],
                            kernelBlock->poles, type);

    model->modelType = type;
    // Total latency is the stage's delay plus half the FIR length: 8 + (17 - 1) / 2 = 16 for
    // standard, 16 + (193 - 1) / 2 = 112 for high. latency2 holds the stage's part alone.
    model->latency = type == 0 ? 0 : (type == 1 ? 16 : 112);
    model->latency2 = type == 0 ? 0 : (type == 1 ? 8 : 16);
    if (type < 0)
        model->latency = model->latency2 = 0;

    analogDetectorPrepare(&model->detector, sampleRate, type);

    // Only the chosen type's stage is prepared; reset and processing switch on modelType, so they
    // touch the same one.
    switch (type)
    {
    case 0: analogDerivativesPrepare(&model->derivatives, sampleRate); break;
    case 1: analogStandardPrepare(&model->standard, sampleRate); break;
    case 2: analogHighPrepare(&model->high, sampleRate); break;
    default: break;
    }

    // Each generator gets its own seed, with the multiplication wrapping in 32 bits. For seed 0
    // they are 0x9E3779B9, 0x3C6EF372 and 0xDAA66D2B.
    for (int k = 0; k < 3; ++k)
        analogNoisePrepare(&model->noise[k], noiseLevels[k], sampleRate,
                           seed ^ static_cast<uint32_t>(static_cast<uint32_t>(k + 1) * generatorSeedStep));

    // Must come after modelType is set, because the reset uses it to pick the stage.
    analogModelReset(model);
}

// Clears signal history only; coefficients, latencies and type survive, so the model can run again
// without another prepare.
TAVRIN_DSP_API void analogModelReset(AnalogModel* model)
{
    for (int k = 0; k < analogKernelSlotCount; ++k)
        analogKernelReset(&model->kernels[k]);
    for (AnalogNoise& n : model->noise)
        analogNoiseReset(&n);
    analogDetectorReset(&model->detector);

    switch (model->modelType)
    {
    case 0: analogDerivativesReset(&model->derivatives); break;
    case 1: analogStandardReset(&model->standard); break;
    case 2: analogHighReset(&model->high); break;
    default: break;
    }

    std::memset(model->dryRing, 0, sizeof(model->dryRing));
    std::memset(model->alignRing, 0, sizeof(model->alignRing));
    model->dryPosition = 0;
    model->alignPosition = 0;
}

TAVRIN_DSP_API float analogModelProcess(AnalogModel* model, float x, const float* w, uint8_t noiseEnable,
                                        float mix, const DetectorGains* gains, int mode)
{
    // NaN marks a rejected call and cannot be mistaken for audio, since analogModelEnd replaces
    // non-finite results with 0. No state advances in this case.
    if (! validType(model->modelType) || w == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    return tavrin::dsp::analogModelProcessStaged(model, x, w, noiseEnable, mix, gains, mode, nullptr);
}

} // extern "C"

float tavrin::dsp::analogModelProcessStaged(AnalogModel* model, float x, const float* w, uint8_t noiseEnable,
                                           float mix, const DetectorGains* gains, int mode,
                                           const float* stageOutputs) noexcept
{
    AnalogModelFrame frame;
    analogModelBegin(model, x, w, noiseEnable, mix, gains, mode, stageOutputs, frame);
    return analogModelEnd(model, w, mix, frame, nullptr);
}

// The conditions must mirror the reads in analogModelEnd, or it would use an entry the caller
// never filled. With only w[1] and w[3] non-zero and mix 0.5, bits 1, 3 and 11 are set, giving
// 0x80A.
uint32_t tavrin::dsp::analogModelReadSlots(const float* w, float mix) noexcept
{
    uint32_t slots = 0;
    const auto need = [&](bool used, int slot) noexcept {
        if (used)
            slots |= 1u << slot;
    };
    if (mix < 1.0f)
    {
        for (int e = 1; e <= 6; ++e)
            need(w[e] != 0.0f, e);
        // Weights 7 and 8 share one kernel, so either of them requires it.
        need(w[7] != 0.0f || w[8] != 0.0f, 7);
    }
    if (mix > 0.0f)
    {
        need(w[1] != 0.0f, 1);
        for (int e = 2; e <= 6; ++e)
            need(w[e] != 0.0f, 8 + e);
        need(w[7] != 0.0f || w[8] != 0.0f, 15);
    }
    return slots;
}

void tavrin::dsp::analogModelBegin(AnalogModel* model, float x, const float* w, uint8_t noiseEnable, float mix,
                                   const DetectorGains* gains, int mode, const float* stageOutputs,
                                   AnalogModelFrame& frame) noexcept
{
    const int type = model->modelType;

    // The rings never exceed their storage whatever a caller wrote into the latencies.
    const int latency = std::min<int>(std::max<int>(model->latency, 0), 112);
    const int latency2 = std::min<int>(std::max<int>(model->latency2, 0), 16);
    // A position left outside the current length restarts at 0. The lower bound of 1 keeps
    // position 0 valid when the latency is 0.
    if (model->dryPosition < 0 || model->dryPosition >= std::max(latency, 1))
        model->dryPosition = 0;
    if (model->alignPosition < 0 || model->alignPosition >= std::max(latency2, 1))
        model->alignPosition = 0;

    // Runs even when w[0] is 0, so the delayed input is already correct when the dry weight rises.
    frame.dry = ringSwap(model->dryRing, model->dryPosition, latency, x);

    // Supplied gains bypass the model's own detector, whose state then does not advance for this
    // sample.
    if (gains == nullptr)
        analogDetect(&model->detector, &frame.gains, x, mode);
    else
        frame.gains = *gains;

    float s[4];
    if (stageOutputs != nullptr)
        std::memcpy(s, stageOutputs, sizeof(s));
    else
        switch (type)
        {
        case 0: analogDerivativesProcessMode(&model->derivatives, s, x, mode); break;
        case 1: analogStandardProcessMode(&model->standard, s, x, mode); break;
        default: analogHighProcessMode(&model->high, s, x, mode); break;
        }

    // Delays the input by the stage's latency only, so it lines up with s before the two are
    // summed; the kernels add the remaining delay to both.
    const float xd = ringSwap(model->alignRing, model->alignPosition, latency2, x);

    // A mode that names a second-set entry (2..7) pushes only that kernel; 0, and any value with
    // no kernel of its own, runs every kernel.
    const bool everyKernel = mode < 2 || mode > 7;
    // In modes 2 to 7 slots 1 to 7 receive nothing, so only slot 8 + mode delivers new output.
    if (everyKernel)
    {
        const float a = xd + s[0];
        // The difference s[1] - s[0] isolates what s[1] adds beyond s[0]. With xd 0.5, s[0] 0.1
        // and s[1] 0.3, a is 0.6, b is 0.7 and c is 0.8.
        const float b = xd + s[1] - s[0];
        const float c = xd + s[1];
        AnalogKernel* k = model->kernels;
        analogKernelPush(&k[1], xd);
        analogKernelPush(&k[2], a);
        analogKernelPush(&k[3], a);
        analogKernelPush(&k[4], b);
        analogKernelPush(&k[5], b);
        analogKernelPush(&k[6], c);
        analogKernelPush(&k[7], c);
    }
    {
        const float a = xd + s[2];
        const float b = xd + s[3] - s[2];
        const float c = xd + s[3];
        // Indexed by entry number, with two unused leading zeros; mode 5 pushes b into slot 13.
        const float second[8] = { 0.0f, 0.0f, a, a, b, b, c, c };
        if (everyKernel)
            for (int e = 2; e <= 7; ++e)
                analogKernelPush(&model->kernels[8 + e], second[e]);
        else
            analogKernelPush(&model->kernels[8 + mode], second[mode]);
    }

    frame.noise[0] = frame.noise[1] = frame.noise[2] = 0.0f;
    // Noise belongs to the first path alone, so at mix 1 the generators stand still.
    if (noiseEnable && mix < 1.0f)
    {
        // Each sum covers the weights whose terms use that generator. One value is drawn per
        // sample and shared by those terms.
        if (w[1] + w[3] + w[5] + w[7] + w[8] > 0.0f)
            frame.noise[0] = analogNoiseNext(&model->noise[0]);
        if (w[2] + w[3] > 0.0f)
            frame.noise[1] = analogNoiseNext(&model->noise[1]);
        if (w[6] + w[7] + w[8] > 0.0f)
            frame.noise[2] = analogNoiseNext(&model->noise[2]);
    }
}

float tavrin::dsp::analogModelEnd(const AnalogModel* model, const float* w, float mix, const AnalogModelFrame& frame,
                                  const float* reads) noexcept
{
    // reads is indexed by slot number and is not packed, so it needs room up to slot 15.
    const auto readKernel = [model, reads](const AnalogModel*, int slot) noexcept {
        return reads != nullptr ? reads[slot] : analogKernelRead(&model->kernels[slot]);
    };
    const DetectorGains* gains = &frame.gains;
    const float noise0 = frame.noise[0];
    const float noise1 = frame.noise[1];
    const float noise2 = frame.noise[2];
    const float xdry = frame.dry;

    // Skipping a zero weight also keeps a non-finite sample out, as 0 times infinity would be NaN.
    // Both paths start from this term, so the blend leaves the dry level unchanged.
    const float dryTerm = w[0] != 0.0f ? w[0] * xdry : 0.0f;
    float y = dryTerm;
    float z = dryTerm;

    if (mix < 1.0f)
    {
        if (w[1] != 0.0f)
            y += (readKernel(model, 1) + noise0) * w[1];
        // The scale applies where one generator stands alone; entry 3 below adds two generators
        // unscaled.
        if (w[2] != 0.0f)
            y += (readKernel(model, 2) * gains->colourA + singleNoiseScale * noise1) * w[2];
        if (w[3] != 0.0f)
            y += (readKernel(model, 3) * gains->colourA + noise1 + noise0) * w[3];
        if (w[4] != 0.0f)
            y += (readKernel(model, 4) * gains->compressionA) * w[4];
        if (w[5] != 0.0f)
            y += (readKernel(model, 5) * gains->compressionA + noise0) * w[5];
        if (w[6] != 0.0f)
            y += (readKernel(model, 6) * gains->combinedA + singleNoiseScale * noise2) * w[6];
        if (w[7] != 0.0f || w[8] != 0.0f)
        {
            // Formed once for both weights, noise included, so entries 7 and 8 carry the same
            // signal.
            const float r7 = readKernel(model, 7) * gains->combinedA + noise2 + noise0;
            if (w[7] != 0.0f)
                y += r7 * w[7];
            if (w[8] != 0.0f)
                y += r7 * w[8];
        }
    }

    // The second path uses the B gains and adds no noise, so the noise fades as mix rises: a
    // contribution of 0.2 in y becomes 0.1 at mix 0.5.
    if (mix > 0.0f)
    {
        if (w[1] != 0.0f)
            z += readKernel(model, 1) * w[1];
        // From entry 2 on, the slot is 8 plus the entry number.
        if (w[2] != 0.0f)
            z += readKernel(model, 10) * gains->colourB * w[2];
        if (w[3] != 0.0f)
            z += readKernel(model, 11) * gains->colourB * w[3];
        if (w[4] != 0.0f)
            z += readKernel(model, 12) * gains->compressionB * w[4];
        if (w[5] != 0.0f)
            z += readKernel(model, 13) * gains->compressionB * w[5];
        if (w[6] != 0.0f)
            z += readKernel(model, 14) * gains->combinedB * w[6];
        if (w[7] != 0.0f || w[8] != 0.0f)
        {
            const float r15 = readKernel(model, 15) * gains->combinedB;
            if (w[7] != 0.0f)
                z += r15 * w[7];
            if (w[8] != 0.0f)
                z += r15 * w[8];
        }
    }

    float out;
    // At either end the other path was never summed and holds only the dry term, so it is not
    // blended in. Between them, y 0.2 and z 0.6 at mix 0.25 give 0.3.
    if (mix >= 1.0f)
        out = z;
    else if (mix <= 0.0f)
        out = y;
    else
        out = y + (z - y) * mix;
    // A NaN mix also ends here as 0, since it fails every comparison above and reaches the blend.
    return std::isfinite(out) ? out : 0.0f;
}

extern "C" {

TAVRIN_DSP_API void analogEconomyModelPrepare(AnalogModel* model, const AnalogRateSectionBlock* sectionBlock,
                                              const AnalogRateKernelBlock* kernelBlock, double sampleRate,
                                              uint32_t seed)
{
    analogModelPrepare(model, sectionBlock, kernelBlock, sampleRate, 0, seed);
}

TAVRIN_DSP_API float analogEconomyModelProcess(AnalogModel* model, float x, const float* weights,
                                               uint8_t noiseEnable, float mix, const DetectorGains* gains,
                                               int mode)
{
    // Refuses models of other types before any state moves; null weights are caught by
    // analogModelProcess.
    if (model->modelType != 0)
        return std::numeric_limits<float>::quiet_NaN();
    return analogModelProcess(model, x, weights, noiseEnable, mix, gains, mode);
}

TAVRIN_DSP_API void analogEconomyModelReset(AnalogModel* model)
{
    analogModelReset(model);
}

} // extern "C"
