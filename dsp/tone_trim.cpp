// Master tone trim: broadband gain and two high shelves in double precision, with 48 kHz designs
// mapped to the running rate and every design change cross-faded over 32 samples.
#include "dsp_internal.h"

#include <cmath>
#include <cstring>

namespace
{

using namespace tavrin::dsp;

constexpr double pi = 3.14159265358979323846;
constexpr double designRate = 48000.0;
constexpr int fadeLength = 32;
constexpr int designInterval = 32;
constexpr float forceDesign = 1000.0f; // outside the trim's range, so the next design always runs

struct ShelfRow
{
    double gainDb; // at |trim| = 100
    double frequency; // Hz, 48 kHz design
    double slope;
};

struct TrimRow
{
    double broadbandDb; // at |trim| = 100
    ShelfRow shelves[2];
};

// Design per sign of the trim: +100 lowers the level and lifts the range above about 0.35 kHz
// and 1 kHz (a net tilt towards the highs); -100 mirrors it.
constexpr TrimRow positiveRow = { -6.515955398849417,
                                  { { 3.808736071231951, 352.65498062734724, 0.5000010451954875 },
                                    { 8.141401302288278, 1030.1011481140274, 0.3726874421881792 } } };
constexpr TrimRow negativeRow = { 4.799034993172441,
                                  { { -3.8088087533025634, 352.6531936612164, 0.4999999995333257 },
                                    { -8.141357301788302, 1030.0902193810045, 0.3726866545916481 } } };

void setIdentity(double c[5]) noexcept
{
    c[0] = 1.0;
    c[1] = c[2] = c[3] = c[4] = 0.0;
}

bool filtersSilent(const ToneTrimState& s) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < 2; ++k)
                if (! (std::fabs(s.filterState[c][f][k]) < 1e-12))
                    return false;
    return true;
}

} // namespace

extern "C" {

TAVRIN_DSP_API void toneTrimShelf(double out[5], double sampleRate, double frequency, double gainDb, double slope)
{
    // The bilinear transform maps analog frequency W to digital f by W = tan(pi f / rate); matching
    // W at 48 kHz and at the running rate puts the whole response on the same analog curve.
    const double mapped = (sampleRate / pi) * std::atan(std::tan(pi * frequency / designRate) * designRate / sampleRate);
    const double w = 2.0 * pi * mapped / sampleRate;
    cookbookHighShelfDouble(out, std::cos(w), std::sin(w), slope, gainDb);
}

TAVRIN_DSP_API void toneTrimUpdate(ToneTrimState* s, float trim)
{
    if (trim == s->designedTrim)
        return;
    s->designedTrim = trim;

    const TrimRow& row = trim >= 0.0f ? positiveRow : negativeRow;
    const double t = std::fabs(static_cast<double>(trim)) * 0.01;

    for (int i = 0; i < 2; ++i)
    {
        const ShelfRow& shelf = row.shelves[i];
        toneTrimShelf(s->targetCoefficients[i], s->sampleRate, shelf.frequency, shelf.gainDb * t, shelf.slope);
        for (int k = 0; k < 5; ++k)
            s->coefficientSteps[i][k] = (s->targetCoefficients[i][k] - s->coefficients[i][k]) / fadeLength;
    }

    s->gainTarget = std::pow(10.0, row.broadbandDb * t / 20.0);
    s->gainStep = (s->gainTarget - s->gain) / fadeLength;
    s->fadeCount = fadeLength;
}

TAVRIN_DSP_API void toneTrimPrepare(ToneTrimState* s, double sampleRate, float trim)
{
    std::memset(s, 0, sizeof(*s));
    s->sampleRate = sampleRate;
    s->gain = s->gainTarget = 1.0;
    setIdentity(s->coefficients[0]);
    setIdentity(s->coefficients[1]);
    s->designedTrim = forceDesign;

    const float value = trim < -100.0f ? -100.0f : (trim > 100.0f ? 100.0f : trim);
    s->trim.current = s->trim.target = value;
    s->trim.stepsLeft = 0;
    s->trim.rampLength = rampLengthSamples(sampleRate, 0.025);

    toneTrimUpdate(s, value);

    // A prepared trim starts on its design, without a fade.
    s->gain = s->gainTarget;
    std::memcpy(s->coefficients, s->targetCoefficients, sizeof(s->coefficients));
    s->fadeCount = 0;
    s->updateCountdown = 0;
    std::memset(s->filterState, 0, sizeof(s->filterState));
}

TAVRIN_DSP_API void toneTrimReset(ToneTrimState* s)
{
    std::memset(s->filterState, 0, sizeof(s->filterState));
    s->updateCountdown = 0;
}

TAVRIN_DSP_API void toneTrimProcess(ToneTrimState* s, float** channels, int numSamples, int numChannels)
{
    const int n = numChannels < 0 ? 0 : (numChannels > 2 ? 2 : numChannels);

    // Settled at 0 with the shelves rung out, the trim is the identity: leave the block alone.
    if (s->trim.stepsLeft <= 0 && s->trim.current == 0.0f && s->fadeCount == 0 && filtersSilent(*s))
    {
        if (s->designedTrim != 0.0f)
            toneTrimUpdate(s, 0.0f);
        std::memset(s->filterState, 0, sizeof(s->filterState));
        s->updateCountdown = 0;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = smootherNext(s->trim);

        // While the trim ramps, the design follows it every 32 samples; once it has settled the
        // call returns at once unless the value changed.
        if (--s->updateCountdown < 1 || s->trim.stepsLeft < 1)
        {
            toneTrimUpdate(s, x);
            s->updateCountdown = designInterval;
        }

        if (s->fadeCount > 0)
        {
            for (int f = 0; f < 2; ++f)
                for (int k = 0; k < 5; ++k)
                    s->coefficients[f][k] += s->coefficientSteps[f][k];
            s->gain += s->gainStep;
            if (--s->fadeCount == 0)
            {
                s->gain = s->gainTarget;
                std::memcpy(s->coefficients, s->targetCoefficients, sizeof(s->coefficients));
            }
        }

        for (int c = 0; c < n; ++c)
        {
            double (&state)[2][2] = s->filterState[c];
            double y = static_cast<double>(channels[c][i]);
            y = biquadStepDouble(s->coefficients[0], state[0][0], state[0][1], y);
            y = biquadStepDouble(s->coefficients[1], state[1][0], state[1][1], y);
            channels[c][i] = static_cast<float>(y * s->gain);
        }
    }
}

} // extern "C"
