// Frequency-response readings of impulse responses, straight from the samples (one DFT bin at
// any frequency), for the plug-in tests.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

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

inline double responseDb(const std::vector<float>& h, double frequency, double sampleRate)
{
    return responseDb(h.data(), static_cast<int>(h.size()), frequency, sampleRate);
}

} // namespace tavrin::test
