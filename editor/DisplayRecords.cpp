#include "DisplayRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int hopSize = SpectrumAnalyser::fftSize / 2; // half-overlapping frames
constexpr int binCount = SpectrumAnalyser::fftSize / 2; // highest bin (Nyquist)

// Bands from 80 Hz to 16 kHz, 24 per factor 200.
float bandEdgeHz(int edge) { return 80.0f * std::pow(200.0f, static_cast<float>(edge) / 24.0f); }

// The rate the bins are computed for. The timer passes the processor's published rate, which a
// damaged or unprepared host setup may leave at 0, negative or NaN; such a rate would put the
// band bins outside the spectrum (or make every comparison with it fail), so it counts as the
// system's fallback rate. A positive rate below 1 Hz is raised to 1 Hz.
double usableRate(double rate)
{
    if (! std::isfinite(rate) || rate <= 0.0)
        return 48000.0;
    return std::max(rate, 1.0);
}

// nearbyint of a bin position, clamped before the conversion so that no value overflows int.
int32_t nearestBin(double position, int32_t low, int32_t high)
{
    const double rounded = std::nearbyint(position);
    if (! (rounded >= low))
        return low;
    if (rounded > high)
        return high;
    return static_cast<int32_t>(rounded);
}

double follow(double value, double target, double dt, double riseSeconds, double fallSeconds)
{
    const double tau = target > value ? riseSeconds : fallSeconds;
    return target + (value - target) * std::exp(-dt / tau);
}

constexpr double levelRiseSeconds[LevelMeters::meterCount] = { 0.065, 0.08, 0.07 };
constexpr double levelFallSeconds[LevelMeters::meterCount] = { 0.28, 0.29, 0.26 };
} // namespace

SpectrumAnalyser::SpectrumAnalyser()
{
    std::fill(std::begin(bandDb), std::end(bandDb), -100.0f);
    std::fill(std::begin(binLow), std::end(binLow), 1);
    std::fill(std::begin(binHigh), std::end(binHigh), 1);
    for (int k = 0; k < fftSize; ++k)
        window[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * k / (fftSize - 1)));
    std::fill(std::begin(frame), std::end(frame), 0.0f);
    std::fill(std::begin(fftData), std::end(fftData), 0.0f);
    std::fill(std::begin(readBuffer), std::end(readBuffer), 0.0f);
}

void SpectrumAnalyser::setSampleRate(double rate)
{
    sampleRate = usableRate(rate);
    frameFill = 0;
    std::fill(std::begin(bandDb), std::end(bandDb), -100.0f);

    for (int j = 0; j < bandCount; ++j)
    {
        // The products are formed in float, the division by the rate in double.
        const float lowProduct = bandEdgeHz(j) * static_cast<float>(fftSize);
        const float highProduct = bandEdgeHz(j + 1) * static_cast<float>(fftSize);
        binLow[j] = nearestBin(static_cast<double>(lowProduct) / sampleRate, 1, binCount);
        binHigh[j] = nearestBin(static_cast<double>(highProduct) / sampleRate, binLow[j], binCount);
    }
}

void SpectrumAnalyser::readFifo(AnalysisFifo& source, double rate)
{
    if (usableRate(rate) != sampleRate)
        setSampleRate(rate);

    for (int read = 0; read < maxReadsPerCall; ++read)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        source.fifo.prepareToRead(readSize, start1, size1, start2, size2);
        const int total = size1 + size2;
        if (total <= 0)
            return;

        if (size1 > 0)
            std::memcpy(readBuffer, source.samples + start1, sizeof(float) * static_cast<size_t>(size1));
        if (size2 > 0)
            std::memcpy(readBuffer + size1, source.samples + start2, sizeof(float) * static_cast<size_t>(size2));
        source.fifo.finishedRead(total);

        for (int i = 0; i < total; ++i)
        {
            frame[frameFill++] = readBuffer[i];
            if (frameFill == fftSize)
                analyseFrame();
        }
    }
}

void SpectrumAnalyser::analyseFrame()
{
    std::fill(std::begin(fftData), std::end(fftData), 0.0f);
    for (int k = 0; k < fftSize; ++k)
        fftData[k] = frame[k] * window[k];

    fft.performRealOnlyForwardTransform(fftData, true);
    // Magnitudes in place: bin k's pair sits at 2k, 2k + 1, never below k.
    for (int k = 0; k <= binCount; ++k)
        fftData[k] = std::hypot(fftData[2 * k], fftData[2 * k + 1]);

    for (int j = 0; j < bandCount; ++j)
    {
        double power = 0.0;
        for (int k = binLow[j]; k <= binHigh[j]; ++k)
            power += static_cast<double>(fftData[k]) * static_cast<double>(fftData[k]);
        const double mean = power / std::max(binHigh[j] - binLow[j] + 1, 1);
        const float db = static_cast<float>(10.0 * std::log10(std::max(mean, 1e-20))) - 54.0f;
        bandDb[j] += (db - bandDb[j]) * (db > bandDb[j] ? 0.34f : 0.13f);
    }

    std::memmove(frame, frame + hopSize, sizeof(float) * static_cast<size_t>(fftSize - hopSize));
    frameFill = fftSize - hopSize;
}

LevelMeters::LevelMeters() : meter {}, hold {}, holdTime {}, levelDb { -100.0, -100.0, -100.0 }, workload(0.0) {}

double LevelMeters::advance(double dtSeconds, const double (&levelsDb)[meterCount], bool active)
{
    const double dt = dtSeconds;
    for (int m = 0; m < meterCount; ++m)
    {
        const double target = active && std::isfinite(levelsDb[m]) ? levelsDb[m] : -100.0;
        levelDb[m] = follow(levelDb[m], target, dt, levelRiseSeconds[m], levelFallSeconds[m]);

        const double position = std::clamp((levelDb[m] + 60.0) / 60.0, 0.0, 1.0);
        meter[m] = follow(meter[m], position, dt, 0.045, 0.32);
        if (meter[m] < 0.0001)
            meter[m] = 0.0;

        if (hold[m] > meter[m])
        {
            holdTime[m] += dt;
            if (holdTime[m] > 0.55)
                hold[m] = std::max(hold[m] - 0.23 * dt, meter[m]);
        }
        else
        {
            hold[m] = meter[m];
            holdTime[m] = 0.0;
        }
    }

    const double w = std::clamp((levelDb[1] + 36.0) / 30.0, 0.0, 1.0);
    workload = follow(workload, w, dt, 0.19, 0.34);
    if (workload < 0.00001)
        workload = 0.0;
    return workload;
}
