#pragma once

#include "AnalysisFifo.h"

#include <atomic>
#include <cstdint>

// Values the audio thread publishes for the editor. Written only by the audio thread (and by
// prepare, while no block runs), read by the editor's timer; every field is one atomic value, so
// neither side takes a lock. The values below come from the chain that is heard.
struct DisplayState
{
    static constexpr int smartBandCount = 12;
    static constexpr int dynamicsBandCount = 4;

    // largest absolute input and output sample of the last block, linear (written by the
    // processor, read by no one)
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

    // level readings, dB: the calibration stage's input and output levels, the chain output
    // level 10 log10(max(mean square, 1e-12)), the calibration output's peak envelope
    std::atomic<float> inputLevelDb { -120.0f };
    std::atomic<float> calibratedLevelDb { -120.0f };
    std::atomic<float> outputLevelDb { -120.0f };
    std::atomic<float> calibratedPeakDb { -180.0f };

    // the rate of the last prepare (Hz), blocks processed since construction, and the sample
    // count of the last block
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int64_t> blockCounter { 0 };
    std::atomic<int> lastBlockSize { 512 };

    // written by the heard chain after its DYNAMICS module (read by the spectrum analyser) and
    // before its ADAPTIVE module (read by no one)
    AnalysisFifo dynamicsFifo;
    AnalysisFifo intelligenceFifo;

    // adaptive EQ: analysis band levels and band gains (dB), de-ess reduction (dB) and the depth
    // factor of its dynamic cut (0..0.38); multiband gain reductions (dB)
    std::atomic<float> smartBandLevelsDb[smartBandCount] {};
    std::atomic<float> smartBandGainsDb[smartBandCount] {};
    std::atomic<float> dynamicsBandReductionDb[dynamicsBandCount] {};
    std::atomic<float> deEssReductionDb { 0.0f };
    std::atomic<float> dynamicCutDepth { 0.0f };

    DisplayState() = default;
    DisplayState(const DisplayState&) = delete;
    DisplayState& operator=(const DisplayState&) = delete;
};
