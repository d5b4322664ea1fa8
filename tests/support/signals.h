// Signal generators and measurements shared by the DSP tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <vector>

namespace tavrin::test
{

constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine(double frequency, double sampleRate, int length, double amplitude = 1.0,
                               double phase = 0.0)
{
    std::vector<float> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / sampleRate + phase));
    return out;
}

inline std::vector<float> impulse(int length, int position = 0, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(length), 0.0f);
    if (position >= 0 && position < length)
        out[static_cast<size_t>(position)] = amplitude;
    return out;
}

inline std::vector<float> step(int length, int position = 0, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(length), 0.0f);
    for (int i = position; i < length; ++i)
        out[static_cast<size_t>(i)] = amplitude;
    return out;
}

// Seeded white noise, uniform in [-amplitude, amplitude).
inline std::vector<float> noise(int length, uint32_t seed = 1, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(length));
    uint32_t x = seed ? seed : 1u;
    for (auto& v : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = amplitude * (static_cast<float>(x) / 2147483648.0f - 1.0f);
    }
    return out;
}

inline double gainToDb(double g)
{
    return 20.0 * std::log10(g);
}

// RMS over [start, end) in dB (full scale sine = -3.01 dB).
inline double rmsDb(const std::vector<float>& x, size_t start = 0, size_t end = 0)
{
    if (end == 0 || end > x.size())
        end = x.size();
    double sum = 0.0;
    for (size_t i = start; i < end; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    const double n = end > start ? static_cast<double>(end - start) : 1.0;
    return 10.0 * std::log10(std::max(sum / n, 1e-300));
}

inline double peak(const std::vector<float>& x, size_t start = 0)
{
    double p = 0.0;
    for (size_t i = start; i < x.size(); ++i)
        p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

// Amplitude of the component at `frequency` over [start, end), by correlation with a sine and a
// cosine over the window (choose a window of whole periods for an exact reading).
inline double toneAmplitude(const std::vector<float>& x, double frequency, double sampleRate, size_t start,
                            size_t end)
{
    double re = 0.0, im = 0.0;
    for (size_t i = start; i < end; ++i)
    {
        const double w = 2.0 * pi * frequency * static_cast<double>(i) / sampleRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    const double n = static_cast<double>(end - start);
    return 2.0 * std::sqrt(re * re + im * im) / n;
}

// Index of the first sample whose magnitude exceeds the threshold, or -1.
inline long firstAbove(const std::vector<float>& x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite(v))
            return false;
    return true;
}

// Gain in dB at `frequency` of a linear system, from its impulse response: the magnitude of the
// response's discrete-time Fourier transform there (exact at any frequency, DC and Nyquist
// included, once the response has decayed inside the vector).
inline double responseDb(const std::vector<float>& impulseResponse, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * pi * frequency / sampleRate;
    for (size_t n = 0; n < impulseResponse.size(); ++n)
    {
        re += impulseResponse[n] * std::cos(w * static_cast<double>(n));
        im -= impulseResponse[n] * std::sin(w * static_cast<double>(n));
    }
    return 10.0 * std::log10(std::max(re * re + im * im, 1e-300));
}

using Channels = std::vector<std::vector<float>>;

// Runs process(channelPointers, blockLength, channelCount) over the whole signal in blocks of
// blockSize samples (the last one shorter), in place. Allocates the pointer array: keep it outside
// a RealtimeTrap.
template <typename Process>
void inBlocks(Channels& signal, int blockSize, Process&& process)
{
    const int length = signal.empty() ? 0 : static_cast<int>(signal[0].size());
    const int count = static_cast<int>(signal.size());
    std::vector<float*> pointers(signal.size());
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        for (int c = 0; c < count; ++c)
            pointers[static_cast<size_t>(c)] = signal[static_cast<size_t>(c)].data() + start;
        process(pointers.data(), n, count);
    }
}

// The same over one channel (channelCount 1); allocates nothing.
template <typename Process>
void inBlocks(std::vector<float>& signal, int blockSize, Process&& process)
{
    const int length = static_cast<int>(signal.size());
    for (int start = 0; start < length; start += blockSize)
    {
        float* pointer[1] = { signal.data() + start };
        process(pointer, std::min(blockSize, length - start), 1);
    }
}

} // namespace tavrin::test
