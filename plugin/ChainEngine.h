#pragma once

#include "AnalysisFifo.h"
#include "PolishBlock.h"
#include "ToneBlock.h"
#include "VocalParameterModel.h"

#include "tavrin_dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

// An analog processor constructed and destroyed in place inside the record that holds it (the
// C record itself, with the in-place lifecycle added; never copied or moved).
struct ChainAnalogProcessor : AnalogProcessor
{
    ChainAnalogProcessor() noexcept;
    ~ChainAnalogProcessor();
    ChainAnalogProcessor(const ChainAnalogProcessor&) = delete;
    ChainAnalogProcessor& operator=(const ChainAnalogProcessor&) = delete;
};

// The processing chain of one quality variant: calibration and the head of the RMS stabiliser,
// the five modules (PRE, DYNAMICS, CHARACTER, POLISH, ADAPTIVE) in the model's module order, the
// stabiliser, and the master stage (mix against a latency-aligned dry copy, output gain and the
// make-up that follows the mix and the engaged modules). The output is padded so that its
// latency is always reportedLatency.
//
// A plain record holding every DSP state by value. The DSP records hold pointers into this
// record's own storage (the stabiliser into balanceRows, the dynamics stages into the dynamics
// record), so it lives on the heap at a fixed address: never copied or moved.
//
// Threads: construction, prepare and destruction run on the owner's control thread while no
// block is processed; process runs on the audio thread, with updateParameters, reset and
// copyStateFrom called between blocks. process, updateParameters, reset, resetStages and
// copyStateFrom neither allocate, lock nor wait. The chain starts no thread.
struct ChainEngine
{
    // The parameters the chain reads, in the order of parameterPointers.
    enum CachedParameter : int
    {
        analogLowCutEnabledParam,
        preEnabledParam,
        midBoostEnabledParam,
        polishEnabledParam,
        mixParam,
        outputParam,
        dynamicsEnabledParam,
        preCompressionEnabledParam,
        compressionParam,
        stabilizerEnabledParam,
        smartEnabledParam,
        smartRangeV2Param,
        deEssMaxReductionParam,
        smoothTransientEnabledParam,
        airParam,
        bodyParam,
        toneEnabledParam,
        toneModeParam,
        masterToneParam,
        legacyToneDefinitionsParam,
        preColourEnabledParam,
        cachedParameterCount
    };

    static const char* const cachedParameterIds[cachedParameterCount];

    // Noise seed of both analog processors ('wQxe', first letter in the top byte): makes the
    // analog model's noise the same on every run.
    static constexpr uint32_t analogNoiseSeed = (uint32_t { 'w' } << 24) | (uint32_t { 'Q' } << 16)
                                                | (uint32_t { 'x' } << 8) | uint32_t { 'e' };

    // Latency of the chain's output, samples. Set by prepare to the largest stage latency of any
    // mode; the owner may lower it (with a reset) to no less than the current stage latency.
    // process stays in range whatever is written here: it never pads below the stage latency or
    // beyond the prepared delay lines.
    int32_t reportedLatency = 0;
    int32_t channels = 2;             // channel count given to prepare
    VocalParameterModel* model;       // not owned

    // module stages (PRE: lowCut, preColour, resonance, preCompression; DYNAMICS: dynamics;
    // CHARACTER: tone; POLISH: polish, peaking; ADAPTIVE: smart) and the head and tail stages
    LowCutState lowCut {};
    PeakingState peaking {};
    DynamicsChainState dynamics {};
    ResonanceState resonance {};
    CalibrationState calibration {};
    RmsBalanceState rmsBalance {};
    SmartState smart {};
    PolishBlock polish;
    ToneBlock tone;
    ChainAnalogProcessor preColour;
    ChainAnalogProcessor preCompression;

    // master ramps: mix fraction 0..1 (0.025 s), output gain and compensation gain, linear
    // (0.02 s and 0.025 s)
    Smoother mixRamp {};
    Smoother outputRamp {};
    Smoother compensationRamp {};

    // delay lines of the dry copy and of the output padding: prepared reportedLatency + 1
    // samples each, sharing one write position per pair
    std::vector<float> dryLines[2];
    std::vector<float> padLines[2];
    int32_t dryWritePos = 0;
    int32_t padWritePos = 0;

    // 2 x maxBlock: the dry copy of the sub-block and the reference of the level captures;
    // 4 x maxBlock: the stabiliser's rows. dryBuffer's length is the chain's maxBlock (0 before
    // the first prepare).
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> captureBuffer;
    juce::AudioBuffer<float> balanceRows;

    double outputMeanSquare = 0.0; // chain output, smoothed over 0.3 s

    // module order being processed, the order waiting for the fade-out, and the 0..1 weight of
    // the processed signal during an order change (0.12 s)
    ModuleOrder currentOrder { 0, 1, 2, 3, 4 };
    ModuleOrder pendingOrder { 0, 1, 2, 3, 4 };
    Smoother orderFade {};

    std::array<VocalParameter*, cachedParameterCount> parameterPointers {};

    // Builds the record (every stage zeroed, nothing prepared), starts the tone engines' loader
    // threads and caches the parameters it reads from the model, which must outlive it.
    explicit ChainEngine(VocalParameterModel& model);
    ~ChainEngine();
    ChainEngine(const ChainEngine&) = delete;
    ChainEngine& operator=(const ChainEngine&) = delete;
    ChainEngine(ChainEngine&&) = delete;
    ChainEngine& operator=(ChainEngine&&) = delete;

    // Prepares every stage for the rate, block size (at least 1), channel count and quality mode
    // (0 standard, 1 low latency, 2 high quality) from the current parameters and module order,
    // leaves every stage reset and sets reportedLatency. Allocates.
    void prepare(double sampleRate, int maxBlock, int channels, int qualityMode);

    // Pushes the current parameter values into every stage; unchanged values leave running ramps
    // alone. Called by process once per call and by the owner when the quality mode changes.
    void updateParameters(int qualityMode) noexcept;

    // Runs the first two channels of the buffer through the chain in place, in sub-blocks of at
    // most maxBlock samples; writes the DYNAMICS output and the ADAPTIVE input into the FIFOs
    // that are not null. Does nothing before prepare or for an empty buffer.
    void process(juce::AudioBuffer<float>& buffer, int qualityMode, AnalysisFifo* dynamicsFifo,
                 AnalysisFifo* intelligenceFifo) noexcept;

    // Clears the signal state, the delay lines and the level readings; the tone kernel that is
    // playing keeps playing.
    void reset() noexcept;

    // Clears the state of every module stage (not the low cut, calibration, stabiliser, ramps or
    // delay lines) and makes the requested tone kernel current.
    void resetStages() noexcept;

    // Takes over the level-bearing state of another chain (calibration, output level, the
    // stabiliser's levels and correction, the slow gains of dynamics and tone, the master ramps),
    // nothing else.
    void copyStateFrom(const ChainEngine& other) noexcept;

    // Linear make-up gain of the master stage from the mix and how strongly the modules are
    // engaged; exactly 1 at mix 0 or with every module off. At prepare the adaptive module does
    // not count.
    float compensationGain(bool atPrepare) const noexcept;

    // Control-rate intervals of the resonance, multiband, conditioner and peaking stages for the
    // low-latency mode (longer) or the others; countdowns are capped at the new intervals.
    static void setControlIntervals(ResonanceState* resonance, DynamicsChainState* dynamics, PeakingState* peaking,
                                    bool lowLatency) noexcept;

    // Writes count channel means of views[c][sourceOffset ...] into the FIFO's samples from
    // fifoStart on.
    static void pushChannelMean(const float* const* views, int nch, AnalysisFifo* fifo, int fifoStart, int count,
                                int sourceOffset) noexcept;

    // The channel means of len samples into the FIFO; what does not fit is dropped.
    static void writeFifo(AnalysisFifo& fifo, const float* const* views, int nch, int len) noexcept;

    // Delay the stages add in the current modes: both analog processors' alignment, the polish
    // block's oversampled path when it runs, and the tone kernels.
    int stageLatency() const noexcept;

    // Largest sub-block, samples; 0 before the first prepare.
    int maxBlock() const noexcept { return dryBuffer.getNumSamples(); }

    // The module steps, in place on nch channels of len samples of one sub-block.
    void preStep(float** chans, int len, int nch) noexcept;
    void dynamicsStep(float** chans, int len, int nch, AnalysisFifo* dynamicsFifo) noexcept;
    void characterStep(float** chans, int len, int nch) noexcept;
    void polishModuleStep(float** chans, int len, int nch) noexcept;
    void adaptiveStep(float** chans, int len, int nch, AnalysisFifo* intelligenceFifo) noexcept;

private:
    float plain(CachedParameter p) const noexcept { return parameterPointers[static_cast<size_t>(p)]->getPlainValue(); }
    bool isOn(CachedParameter p) const noexcept { return plain(p) > 0.5f; }
    bool lowCutOn() const noexcept { return isOn(analogLowCutEnabledParam) && isOn(preEnabledParam); }
    bool colourOn() const noexcept { return isOn(preEnabledParam) && isOn(preColourEnabledParam); }
    bool compressionOn() const noexcept { return isOn(preEnabledParam) && isOn(preCompressionEnabledParam); }
    void polishSettings(float settings[5]) const noexcept;
    void setToneShaperInterval(bool lowLatency) noexcept;
    void checkModuleOrder() noexcept;
    void runModule(ModuleSlot slot, float** chans, int len, int nch, AnalysisFifo* dynamicsFifo,
                   AnalysisFifo* intelligenceFifo) noexcept;
};
