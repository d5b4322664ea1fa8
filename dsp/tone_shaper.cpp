// Tilt shelves, smoothing cut and make-up gain after the tone kernels.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using namespace tavrin::dsp;

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr float tiltDbPerUnit = 0.0225f; // +-240 units -> +-5.4 dB
constexpr float tiltCornerHz = 1000.0f;

inline float clampValue(float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Negative values become 0 and anything above 1 becomes 1, so the stored switches compare cleanly
// with the designed ones: 5 and 1 count as the same setting.
inline int clampSwitch(int v) noexcept
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Make-up gain that goes with the smoothing cut, in proportion to its full depth.
float smoothingGainFor(bool warm, int cutAtHigh, int deepCut) noexcept
{
    // The higher cut gets less make-up per dB: a full 6 dB cut earns 0.45 dB at the high corner
    // and 0.66 dB at the low one. Without warm the result is 0 dB.
    const float gainDb = (cutAtHigh ? 0.075f : 0.11f) * (deepCut ? 6.0f : 3.0f) * (warm ? 1.0f : 0.0f);
    return decibelsToGainOrZero(gainDb);
}

} // namespace

extern "C" {

TAVRIN_DSP_API void toneShaperShelf(BiquadCoefficients* out, bool high, double sampleRate, float frequency,
                                    float gainDb)
{
    const double w = twoPi * static_cast<double>(frequency) / sampleRate;
    const double cosSin[2] = { std::cos(w), std::sin(w) };
    smartCoefficients(out, high ? 2 : 0, cosSin, 1.0f, gainDb);
}

TAVRIN_DSP_API void toneShaperUpdate(ToneShaperState* s, double sampleRate, float shelfAmount, float depth)
{
    // Exact comparison is enough, as settled controls repeat the same values and skip the
    // trigonometry. The two switches are read from the state, so a change to them is picked up on
    // the next call.
    if (s->designValid && sampleRate == s->designedSampleRate && shelfAmount == s->designedShelfAmount
        && depth == s->designedSmoothingDepth && s->cutAtHigh == s->designedCutAtHigh
        && s->deepCut == s->designedDeepCut)
        return;

    s->designedSampleRate = sampleRate;
    s->designedShelfAmount = shelfAmount;
    s->designedSmoothingDepth = depth;
    s->designedCutAtHigh = s->cutAtHigh;
    s->designedDeepCut = s->deepCut;
    s->designValid = true;

    // A positive amount lowers everything below the corner and raises everything above it.
    const float g = clampValue(shelfAmount, -240.0f, 240.0f) * tiltDbPerUnit;
    // The shelves get opposite gains around one corner: an amount of 100 gives -2.25 dB below and
    // +2.25 dB above.
    toneShaperShelf(&s->lowShelf, false, sampleRate, tiltCornerHz, -g);
    toneShaperShelf(&s->highShelf, true, sampleRate, tiltCornerHz, g);

    // At low rates (the 6 kHz cut needs more than 12 kHz) the design would land at or above
    // Nyquist and ring unstable: keep it below 0.45 of the rate.
    const double cutHz = std::min(s->cutAtHigh ? 6000.0 : 4500.0, 0.45 * sampleRate);
    const float fullCutDb = s->deepCut ? 6.0f : 3.0f;
    const double w = twoPi * cutHz / sampleRate;
    const double cosSin[2] = { std::cos(w), std::sin(w) };
    // Depth scales the cut in dB, so 0.5 with the deep setting asks for -3 dB and 0 for no cut.
    smartCoefficients(&s->smoothingCut, 1, cosSin, 1.0f, -fullCutDb * clampValue(depth, 0.0f, 1.0f));
}

TAVRIN_DSP_API void toneShaperPrepare(ToneShaperState* s, double sampleRate, int channels, int maxBlock,
                                      float shelfAmount, bool warm, int cutAtHigh, int deepCut)
{
    std::memset(s, 0, sizeof(*s));

    s->sampleRate = sampleRate;
    s->maxBlock = maxBlock;
    s->channels = channels < 1 ? 1 : (channels > 2 ? 2 : channels);
    s->updateInterval = 8;
    s->lowLatency = false;
    s->designValid = false;

    const float amount = clampValue(shelfAmount, -240.0f, 240.0f);
    const float depth = warm ? 1.0f : 0.0f;
    smootherSettle(s->shelfAmount, amount, rampLengthSamples(sampleRate, 0.025));
    smootherSettle(s->smoothingDepth, depth, rampLengthSamples(sampleRate, 0.035));
    // Both switches must be stored before toneShaperUpdate runs, because it reads them from the
    // state.
    s->cutAtHigh = clampSwitch(cutAtHigh);
    s->deepCut = clampSwitch(deepCut);

    toneShaperUpdate(s, sampleRate, amount, depth);
    smootherSettle(s->smoothingGain, smoothingGainFor(warm, s->cutAtHigh, s->deepCut),
                   rampLengthSamples(sampleRate, 0.035));

    std::memset(s->filterState, 0, sizeof(s->filterState));
    s->updateCountdown = 0;
}

TAVRIN_DSP_API void toneShaperSetWarm(ToneShaperState* s, bool warm, int cutAtHigh, int deepCut)
{
    // Depth and make-up gain only get new targets here, while the switches change at once; the
    // filter is redesigned later, from toneShaperProcess.
    smootherSetTarget(&s->smoothingDepth, warm ? 1.0f : 0.0f);
    s->cutAtHigh = clampSwitch(cutAtHigh);
    s->deepCut = clampSwitch(deepCut);
    smootherSetTarget(&s->smoothingGain, smoothingGainFor(warm, s->cutAtHigh, s->deepCut));
}

TAVRIN_DSP_API void toneShaperReset(ToneShaperState* s)
{
    std::memset(s->filterState, 0, sizeof(s->filterState));
    // With the countdown at zero, the next processed sample runs the design check. Smoothers and
    // coefficients keep their values.
    s->updateCountdown = 0;
}

TAVRIN_DSP_API void toneShaperProcess(ToneShaperState* s, float** channels, int numSamples, int numChannels)
{
    // Filter states exist for two channels, whatever the channels field says.
    int n = numChannels < s->channels ? numChannels : s->channels;
    if (n > 2)
        n = 2;
    // An oversized block is left unprocessed as a whole, and the smoothers do not advance.
    if (n <= 0 || numSamples > s->maxBlock)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // The smoothers step once per sample, outside the channel loop, so both channels share the
        // same values.
        const float amount = smootherNext(s->shelfAmount);
        const float depth = smootherNext(s->smoothingDepth);
        const float gain = smootherNext(s->smoothingGain);

        // From zero, the first sample triggers an update and reloads 8, so the next comes eight
        // samples later, even across block boundaries.
        if (--s->updateCountdown <= 0)
        {
            toneShaperUpdate(s, s->sampleRate, amount, depth);
            s->updateCountdown = s->updateInterval;
        }

        for (int c = 0; c < n; ++c)
        {
            float (&state)[3][2] = s->filterState[c];
            float y = biquadStep(s->lowShelf, state[0][0], state[0][1], channels[c][i]);
            y = biquadStep(s->highShelf, state[1][0], state[1][1], y);
            y = biquadStep(s->smoothingCut, state[2][0], state[2][1], y);
            // The make-up gain is applied per sample, so it moves smoothly between the coefficient
            // updates.
            channels[c][i] = y * gain;
        }
    }
}

} // extern "C"
