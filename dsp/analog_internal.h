// Pieces of the analog model, quality objects and processor that are not part of the C interface:
// the per-rate tables and their block selection, the processor's in-place lifecycle (the chain
// owns its processors by value) and the processor's delay rings.
#pragma once

#include "tavrin_dsp.h"

#include <cstdint>

namespace tavrin::dsp
{

constexpr int analogRateBlockCount = 6;
constexpr int analogEngineEntryCount = 9;
constexpr int analogKernelSlotCount = 16;
constexpr int analogDelayCapacity = 112;

// Rate blocks in the order 44100, 48000, 88200, 96000, 176400, 192000 Hz.
extern const AnalogRateSectionBlock analogRateSections[analogRateBlockCount];
extern const AnalogRateKernelBlock analogRateKernels[analogRateBlockCount];

// Index of the rate block nearest sampleRate; a tie keeps the lower rate and NaN selects 44100.
int analogRateBlockIndex(double sampleRate) noexcept;

// Internal analog mode of a quality mode: 1 gives 0 (low latency), above 1 gives 2 (high
// quality), anything else 1 (standard).
int analogInternalMode(int qualityMode) noexcept;

// analogModelProcess for a model of a valid type with weights, where stageOutputs, when not
// null, holds what the model's stage would write for x in this call (the caller has advanced the
// stage itself); null runs the stage.
float analogModelProcessStaged(AnalogModel* model, float x, const float* weights, uint8_t noiseEnable, float mix,
                               const DetectorGains* gains, int mode, const float* stageOutputs) noexcept;

// analogModelProcessStaged in two halves, so that a caller can form the kernel sums of two
// models together in between: analogModelBegin runs everything up to the kernel pushes and the
// noise, analogModelEnd weights and mixes the kernel outputs. reads, when not null, holds
// analogKernelRead of every slot in analogModelReadSlots(weights, mix) after the pushes.
struct AnalogModelFrame
{
    float dry;             // input delayed by the model's latency
    DetectorGains gains;   // the gains of this sample
    float noise[3];        // noise0, noise1, noise2
};
void analogModelBegin(AnalogModel* model, float x, const float* weights, uint8_t noiseEnable, float mix,
                      const DetectorGains* gains, int mode, const float* stageOutputs, AnalogModelFrame& frame) noexcept;
float analogModelEnd(const AnalogModel* model, const float* weights, float mix, const AnalogModelFrame& frame,
                     const float* reads) noexcept;
// Bit s set: analogModelEnd reads kernel slot s for these weights and this path mix.
uint32_t analogModelReadSlots(const float* weights, float mix) noexcept;

// Writes the construction defaults into raw storage: no wrappers, empty scratch, every delay
// zeroed, modes 1, no transition, crossfade length 2160.
void analogProcessorConstruct(AnalogProcessor* processor) noexcept;

// Configures the processor (rate not finite: 48000 Hz, else clamped to 8000..384000; channels
// clamped to 1..2; maxBlock at least 1), allocates the wrappers and scratch storage it lacks,
// prepares every wrapper and resets. When memory runs out the processor is left idle (maxBlock
// 0: process does nothing). Not for the audio thread.
void analogProcessorPrepare(AnalogProcessor* processor, double sampleRate, int channels, int maxBlock,
                            uint8_t colour, uint8_t enabled, int qualityMode, uint32_t seed);

// Frees the wrappers and scratch storage and leaves the record constructed (idle); the record
// itself stays with its owner.
void analogProcessorDestruct(AnalogProcessor* processor) noexcept;

// Runs wrappers[mode] over the channels (compression flag: enabled and not colour; colour flag:
// enabled and colour), then delays[mode] over the same samples.
void analogProcessorRunMode(AnalogProcessor* processor, int mode, float** channels, int numSamples,
                            int numChannels) noexcept;

// Delays up to two channels in place by delay->length samples (0: unchanged); a null channel
// pointer is skipped and its row keeps its contents.
void analogDelaySwap(AnalogDelay* delay, float** channels, int numSamples, int numChannels) noexcept;

// Zeroes the samples and the write position; the length stays.
void analogDelayClear(AnalogDelay* delay) noexcept;

} // namespace tavrin::dsp
