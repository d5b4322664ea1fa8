// Input drive, slow level correction towards -18 dB RMS, and the level readings of the chain's
// head.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using tavrin::dsp::decibelsToGainOrZero;
using tavrin::dsp::log10Float;
using tavrin::dsp::rampLengthSamples;
using tavrin::dsp::smootherNext;
using tavrin::dsp::smootherSettle;

constexpr double targetLevelDb = -18.0;
constexpr double deadBandDb = 0.75;
constexpr double maxCorrectionDb = 2.0;
constexpr double silencePower = 1e-11; // -110 dB: quieter blocks do not move the correction
// Corresponds to -120 dB and keeps the logarithm away from zero, so digital silence gives a finite
// reading.
constexpr double powerFloor = 1e-12;

// Drive in dB: 0..100 % maps linearly onto -12..+12 dB, 50 % being unity. NaN counts as 0 %.
float driveDb(float compression) noexcept
{
    // NaN fails both comparisons and ends at 0. As an example, 75 % gives 75 * 24 / 100 - 12 = +6
    // dB.
    const float c = compression > 100.0f ? 100.0f : (compression >= 0.0f ? compression : 0.0f);
    return c * 24.0f / 100.0f - 12.0f;
}

float powerDb(double power) noexcept
{
    return static_cast<float>(10.0 * std::log10(std::max(power, powerFloor)));
}

// The dead band keeps the correction still near the target level; outside it the correction
// closes only the part of the error beyond the band.
double correctionDb(double levelDb) noexcept
{
    // Subtracting the band rather than merely testing it keeps the correction continuous at the
    // edge. A level of -18.5 dB gives 0, -19 dB gives -0.25 dB, and -21 dB gives 2.25 dB, limited
    // to 2.
    double d = targetLevelDb - levelDb;
    if (d > deadBandDb)
        d -= deadBandDb;
    else if (d < -deadBandDb)
        d += deadBandDb;
    else
        d = 0.0;
    return std::clamp(d, -maxCorrectionDb, maxCorrectionDb);
}

} // namespace

extern "C" {

TAVRIN_DSP_API void calibrationPrepare(CalibrationState* s, double sampleRate, float compression,
                                       bool dynamicsEnabled)
{
    // The zeroed autoPower also marks that no audible block has been measured yet;
    // calibrationProcess relies on that.
    std::memset(s, 0, sizeof(*s));
    s->sampleRate = sampleRate;
    s->dynamicsEnabled = dynamicsEnabled;

    s->inputLevelDb = -120.0f;
    s->calibratedLevelDb = -120.0f;
    s->peakEnvelope = 0.0f;
    s->calibratedPeakDb = -100.0f;

    const float d = driveDb(compression);
    const int driveRamp = rampLengthSamples(sampleRate, 0.025);
    smootherSettle(s->drive, decibelsToGainOrZero(d), driveRamp);
    // The inverse uses the negated decibels, so the two target gains multiply to unity: +6 dB is
    // about 1.995 against 0.501.
    smootherSettle(s->inverseGain, decibelsToGainOrZero(-d), driveRamp);
    smootherSettle(s->autoGain, 1.0f, rampLengthSamples(sampleRate, 2.5));
}

TAVRIN_DSP_API void calibrationSet(CalibrationState* s, float compression, bool dynamicsEnabled)
{
    s->dynamicsEnabled = dynamicsEnabled;
    const float d = driveDb(compression);
    smootherSetTarget(&s->drive, decibelsToGainOrZero(d));
    smootherSetTarget(&s->inverseGain, decibelsToGainOrZero(-d));
    // Switching the dynamics off sends the correction back to unity along its ramp. Switching them
    // on sets no target here; the next block above the silence threshold does.
    if (! dynamicsEnabled)
        smootherSetTarget(&s->autoGain, 1.0f);
}

// Works in place in two passes: drive first, then the level correction derived from the driven
// signal. Both gains step once per sample and are shared by all channels, which preserves the
// balance between them.
TAVRIN_DSP_API void calibrationProcess(CalibrationState* s, float** ch, int n, int nch)
{
    if (n <= 0 || nch <= 0)
        return;

    const double count = std::max(static_cast<double>(n) * static_cast<double>(nch), 1.0);

    // The followers step in local copies, which the channel writes cannot alias.
    double inputSum = 0.0;
    double drivenSum = 0.0;
    Smoother drive = s->drive;
    for (int i = 0; i < n; ++i)
    {
        const float g = smootherNext(drive);
        for (int c = 0; c < nch; ++c)
        {
            const float x = ch[c][i];
            const float y = g * x;
            ch[c][i] = y;
            inputSum += static_cast<double>(x) * x;
            drivenSum += static_cast<double>(y) * y;
        }
    }
    // The stepped copy must be written back, or the ramp would start over with every block.
    s->drive = drive;

    const double driven = drivenSum / count;
    if (driven > silencePower)
    {
        // The decay depends on the block length, so the 1.5 s time constant holds for any block
        // size. With 480 samples at 48 kHz, e is about 0.993 and the block counts for 0.7 %.
        const double e = std::exp(-static_cast<double>(n) / (s->sampleRate * 1.5));
        // The first audible block seeds the average directly instead of letting it climb from
        // zero. Later averages mix only powers above the threshold, so they do not fall back into
        // this case.
        s->autoPower = s->autoPower < silencePower ? driven : (1.0 - e) * driven + e * s->autoPower;

        if (s->dynamicsEnabled)
        {
            // The power is measured before the correction is applied, so the correction does not
            // react to its own gain.
            const double d = correctionDb(10.0 * std::log10(std::max(s->autoPower, powerFloor)));
            smootherSetTarget(&s->autoGain, static_cast<float>(std::pow(10.0, d * 0.05)));
        }
    }

    double outputSum = 0.0;
    float blockPeak = 0.0f;
    Smoother autoGain = s->autoGain;
    for (int i = 0; i < n; ++i)
    {
        const float a = smootherNext(autoGain);
        for (int c = 0; c < nch; ++c)
        {
            const float y = ch[c][i] * a;
            ch[c][i] = y;
            outputSum += static_cast<double>(y) * y;
            blockPeak = std::max(blockPeak, std::fabs(y));
        }
    }
    s->autoGain = autoGain;

    // Unlike the correction, these readings also follow silent blocks, falling towards the floor
    // with a 0.3 s time constant.
    const double e = std::exp(-static_cast<double>(n) / (s->sampleRate * 0.3));
    s->outputPower = (1.0 - e) * (outputSum / count) + e * s->outputPower;
    s->inputPower = (1.0 - e) * (inputSum / count) + e * s->inputPower;
    s->calibratedLevelDb = powerDb(s->outputPower);
    s->inputLevelDb = powerDb(s->inputPower);

    // Fast attack (12 ms), slow release (160 ms), one step per block.
    const double tau = blockPeak > s->peakEnvelope ? 0.012 : 0.16;
    // For 480 samples at 48 kHz, k is about 0.43 while rising and 0.94 while falling.
    const float k = static_cast<float>(std::exp(-static_cast<double>(n) / (tau * s->sampleRate)));
    s->peakEnvelope = (1.0f - k) * blockPeak + k * s->peakEnvelope;
    // The inner floor of 1e-9 equals -180 dB, so silence never reaches the logarithm as zero.
    s->calibratedPeakDb = std::max(20.0f * log10Float(std::max(s->peakEnvelope, 1e-9f)), -180.0f);
}

} // extern "C"
