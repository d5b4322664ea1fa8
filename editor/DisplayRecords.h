#pragma once

// The editor's display-value records, advanced by the 30 Hz timer on the message thread:
// SpectrumAnalyser turns the dynamics analysis ring into 24 smoothed band levels (80 Hz to
// 16 kHz), LevelMeters gives the three MASTER meters their ballistics, peak holds and the
// workload value. Both allocate only at construction.

#include "AnalysisFifo.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

class SpectrumAnalyser
{
public:
    static constexpr int bandCount = 24;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder; // 2048
    static constexpr int readSize = 4096;         // samples per FIFO read
    static constexpr int maxReadsPerCall = 8;

    SpectrumAnalyser();

    // Recomputes the band bins for a rate and restarts the frame and the band levels. A rate
    // that is not finite or not positive leaves the analyser at a safe rate.
    void setSampleRate(double rate);

    // Drains the ring (at most 8 reads of 4096 samples) at the rate and analyses every
    // completed frame (hop 1024). The only reader of the ring.
    void readFifo(AnalysisFifo& fifo, double rate);

    float bandDb[bandCount];  // smoothed band levels, dB; -100 at construction and after a rate change
    int32_t binLow[bandCount];
    int32_t binHigh[bandCount];
    float window[fftSize];    // Hann
    float frame[fftSize];     // samples collected for the next analysis
    float fftData[2 * fftSize];
    float readBuffer[readSize];
    juce::dsp::FFT fft { fftOrder };
    double sampleRate = 0.0;  // rate the bins were computed for
    int32_t frameFill = 0;    // samples in frame

private:
    // Windowed FFT of the full frame, band powers into bandDb, then the frame keeps its second half.
    void analyseFrame();
};

class LevelMeters
{
public:
    static constexpr int meterCount = 3; // input, calibrated, output

    LevelMeters();

    // Advances the meters by dtSeconds towards the levels (dB; non-finite or inactive count as
    // -100 dB) and returns the workload.
    double advance(double dtSeconds, const double (&levelsDb)[meterCount], bool active);

    double meter[meterCount];    // positions 0..1
    double hold[meterCount];     // peak-hold positions 0..1
    double holdTime[meterCount]; // seconds the hold has stood above its meter
    double levelDb[meterCount];  // smoothed levels, dB
    double workload;             // 0..1
};
