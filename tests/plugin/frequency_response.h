// Frequency-response readings of impulse responses held as raw sample arrays (the tone kernels),
// one DFT bin at any frequency; signals.h reads vectors the same way.
#pragma once

#include <cmath>
#include <complex>

namespace tavrin::test
{

inline std::complex<double> responseAt(const float* h, int length, double frequency, double sampleRate)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (int n = 0; n < length; ++n)
    {
        re += h[n] * std::cos(n * w);
        im -= h[n] * std::sin(n * w);
    }
    return { re, im };
}

inline double responseDb(const float* h, int length, double frequency, double sampleRate)
{
    return 20.0 * std::log10(std::abs(responseAt(h, length, frequency, sampleRate)));
}

} // namespace tavrin::test
