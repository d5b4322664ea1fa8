// Program noise of the analog model: eight one-pole noise bands and up to twenty sines from one
// xorshift32 source. The sines advance by rotation alone and are scaled back to unit length
// every 4096 samples.
#include "analog_detect_internal.h"

#include <algorithm>
#include <cmath>

namespace tavrin::dsp
{

// Synthesises a noise floor one sample at a time from a chosen table row. A row holds eight band
// levels, then pairs of frequency and level. Preparation turns the row into filter coefficients
// and rotation steps inside the caller's record, then resets it. Each later call for a sample
// advances the bands, the sines and the shared generator in that record, so preparation has to
// come first.
const double noiseLevels[3][analogNoiseRowLength] = {
    // noise0: bands only.
    { 0.0, 9.2408946316956e-08, 8.5706321027484e-08, 0.0, 2.7370958148884e-07, 2.9254487581168e-07, 0.0,
      1.3993287963678e-06 },
    // noise1: bands, then 50, 150, ... 1750 Hz, 1950 and 2150 Hz.
    { 1.2207377723139e-06, 0.0, 9.6536272442829e-07, 8.8492467264267e-07, 9.4353685846577e-07,
      1.3424239862919e-06, 9.9415331635428e-07, 2.7082162022102e-06,
      50.0, 4.3717875601273e-06, 150.0, 1.2588310537153e-06, 250.0, 2.1472816615748e-06,
      350.0, 8.5822687349148e-07, 450.0, 5.7407043457601e-07, 550.0, 1.3907152313414e-06,
      650.0, 1.3342343909912e-06, 750.0, 8.208381589121e-07, 850.0, 7.4344750054976e-07,
      950.0, 4.8012689889118e-07, 1050.0, 4.7486598687509e-07, 1150.0, 3.3712453413418e-07,
      1250.0, 3.7332746793989e-07, 1350.0, 4.7591065100861e-07, 1450.0, 3.1846897685979e-07,
      1550.0, 2.6615395393987e-07, 1650.0, 3.4232511391018e-07, 1750.0, 3.1341687792253e-07,
      1950.0, 2.6714024999389e-07, 2150.0, 2.4679426801343e-07 },
    // noise2: bands, then every odd multiple of 50 Hz from 50 to 1950 Hz.
    { 1.0807653155459e-06, 2.6898596678678e-07, 8.0116818084018e-07, 6.3734237821229e-07,
      1.1426721469167e-06, 7.8115986369059e-07, 1.1473584837352e-06, 2.5448318649108e-06,
      50.0, 4.6057503795821e-06, 150.0, 1.329938079702e-06, 250.0, 1.6314093434185e-06,
      350.0, 1.4109780989888e-06, 450.0, 6.0139717361626e-07, 550.0, 1.1642375272939e-06,
      650.0, 1.1632707426444e-06, 750.0, 5.2960893003641e-07, 850.0, 5.0111351457292e-07,
      950.0, 7.3348889226776e-07, 1050.0, 6.3110007674366e-07, 1150.0, 3.8916659037976e-07,
      1250.0, 3.2541258915038e-07, 1350.0, 3.9390793705237e-07, 1450.0, 3.7395928366533e-07,
      1550.0, 3.242040692084e-07, 1650.0, 3.2301321416502e-07, 1750.0, 2.7804077936987e-07,
      1850.0, 2.3881589684872e-07, 1950.0, 2.2988116882773e-07 },
};

} // namespace tavrin::dsp

namespace
{

constexpr double pi = 3.14159265358979323846;
// The last corner lies above half of a 48 kHz rate, yet its pole stays between 0 and 1: exp(-2 pi
// 35000 / 48000) is about 0.010, which is nearly white noise.
constexpr double bandFrequencies[8] = { 10.0, 30.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 35000.0 };

// sqrt(3): (2u - 1) sqrt(3) is uniform with unit variance for u uniform in [0, 1).
const double sqrt3 = std::sqrt(3.0);

} // namespace

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void analogNoisePrepare(AnalogNoise* noise, const double* levels, double sampleRate, uint32_t seed)
{
    const double rate = (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    // Zero is a fixed point of xorshift: the generator would never leave it.
    noise->xorshiftState = seed != 0 ? seed : 1u;
    noise->sineCount = 0;

    for (int b = 0; b < analogNoiseBandCount; ++b)
    {
        // A one-pole low-pass driven by unit-variance white noise has RMS 1 / sqrt(1 - pole^2).
        const double pole = std::exp(-2.0 * pi * bandFrequencies[b] / rate);
        noise->bandPoles[b] = pole;
        // Cancels the filter's own RMS, so the table level is the band's settled RMS. At 48 kHz
        // the 1000 Hz band has pole 0.877 and factor 0.480.
        noise->bandGains[b] = std::sqrt(1.0 - pole * pole) * levels[b];
    }

    for (int i = 0; i < analogNoiseSineCapacity; ++i)
    {
        noise->sineStepSin[i] = noise->sineStepCos[i] = 0.0;
        noise->phasorSin[i] = noise->phasorCos[i] = 0.0;
        noise->sineAmplitudes[i] = 0.0;
    }
    for (int i = 0; i < analogNoiseSineCapacity; ++i)
    {
        const double frequency = levels[analogNoiseBandCount + 2 * i];
        const double level = levels[analogNoiseBandCount + 2 * i + 1];
        // Written as a negated test so that NaN is skipped along with zero padding. Kept sines are
        // packed from index 0, so n never exceeds i.
        if (! (frequency > 0.0 && level > 0.0))
            continue;
        const int n = noise->sineCount++;
        const double w = 2.0 * pi * frequency / rate;
        noise->sineStepSin[n] = std::sin(w);
        noise->sineStepCos[n] = std::cos(w);
        // Table levels are RMS; a sine's peak is sqrt(2) times that, so 4.37e-06 becomes about
        // 6.18e-06.
        noise->sineAmplitudes[n] = std::sqrt(2.0) * level;
    }

    // Must come last: the reset draws one phase for each sine counted above, from the seed just
    // set.
    analogNoiseReset(noise);
}

// Clears the filter memory and draws fresh phases, keeping coefficients. The generator is not
// reseeded, so the noise continues from its current state instead of replaying.
TAVRIN_DSP_API void analogNoiseReset(AnalogNoise* noise)
{
    for (double& s : noise->bandStates)
        s = 0.0;
    noise->renormCounter = 0;
    if (noise->xorshiftState == 0)
        noise->xorshiftState = 1u;
    // Bounds the loop to the arrays even if the record holds a count out of range.
    const int count = std::min<int>(std::max<int>(noise->sineCount, 0), analogNoiseSineCapacity);
    for (int i = 0; i < count; ++i)
    {
        const double u = xorshiftDraw(noise->xorshiftState);
        // Simplifies to 2 pi sqrt(3) u, so u = 0.5 gives about 5.44 radians.
        const double phase = pi * ((2.0 * u - 1.0) * sqrt3 + sqrt3);
        noise->phasorSin[i] = std::sin(phase);
        noise->phasorCos[i] = std::cos(phase);
    }
}

TAVRIN_DSP_API float analogNoiseNext(AnalogNoise* noise)
{
    double out = 0.0;
    for (int b = 0; b < analogNoiseBandCount; ++b)
    {
        const double gain = noise->bandGains[b];
        // A silent band also skips its draw, so the row sets how many draws a sample takes: five
        // for noise0. Drawing here anyway would change the sequence the later bands receive.
        if (gain == 0.0)
            continue;
        const double white = (2.0 * xorshiftDraw(noise->xorshiftState) - 1.0) * sqrt3;
        noise->bandStates[b] = noise->bandPoles[b] * noise->bandStates[b] + white * gain;
        out += noise->bandStates[b];
    }

    const int count = std::min<int>(std::max<int>(noise->sineCount, 0), analogNoiseSineCapacity);
    for (int i = 0; i < count; ++i)
    {
        // Both updates below need the old pair; reading the phasor after its sine is overwritten
        // would distort the rotation.
        const double s = noise->phasorSin[i];
        const double c = noise->phasorCos[i];
        // Added before the rotation, so the first sample after a reset carries the drawn phase
        // itself.
        out += noise->sineAmplitudes[i] * s;
        noise->phasorSin[i] = noise->sineStepSin[i] * c + noise->sineStepCos[i] * s;
        noise->phasorCos[i] = noise->sineStepCos[i] * c - noise->sineStepSin[i] * s;
    }

    // Rounding lets the phasor length drift, and with it the sine's level; dividing by the length
    // corrects this without altering the phase.
    if (++noise->renormCounter > 4095)
    {
        noise->renormCounter = 0;
        for (int i = 0; i < count; ++i)
        {
            const double length = std::hypot(noise->phasorSin[i], noise->phasorCos[i]);
            noise->phasorSin[i] /= length;
            noise->phasorCos[i] /= length;
        }
    }
    return static_cast<float>(out);
}

} // extern "C"
