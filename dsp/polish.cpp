// Air and body shaping: a 22-section cookbook cascade driven by five smoothed settings, with a
// level compensation, plus a level-dependent polynomial shaper behind a DC blocker.
#include "dsp_internal.h"
#include "polish_internal.h"
#include "biquad_lanes.h"

#include <cmath>
#include <cstring>

namespace tavrin::dsp
{

// dB at shaper amounts 0, 25, 50, 75 and 100 percent; polishNonlinear applies the negated value as
// a gain.
const float polishAmountCompensation[5] = { 0.0f, 1.63945f, 3.02965f, 4.2206f, 5.29741f };
// The nine entries stand for settings -100 to 100 in steps of 25. The middle one is zero, so a
// setting at rest adds no compensation.
const float polishSignedCompensation1[9] = { -0.14959f, -0.11524f, -0.08097f, -0.04387f, 0.0f,
                                             0.23283f,  0.10297f,  -0.18981f, 0.49053f };
const float polishSignedCompensation2[9] = { -1.8785f, -1.46565f, -1.04221f, -0.57002f, 0.0f,
                                             1.10068f, 2.72766f,  4.36761f,  7.35072f };
const float polishSignedCompensation3[9] = { -0.98207f, -0.7109f,  -0.46398f, -0.23137f, 0.0f,
                                             0.69561f,  0.64931f, -1.29017f, -1.55343f };
const float polishMidCurve[5] = { 0.0f, 1.4f, 2.83f, 3.92f, 5.52f };

namespace
{

constexpr int numSections = 22;
constexpr int numSettings = 5;

// Rows are the setting values 0, 25, 50, 75 and 100; column 0 is a level term.
constexpr float highCurve[5][6] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.0f, 0.2f, 0.5f, 0.4f, 0.25f, 0.5f },
    { -0.05f, 0.0f, 0.85f, 0.4f, 0.5f, 0.4f },
    { -0.1f, -0.9f, 1.65f, 0.6f, 0.65f, 0.05f },
    { -0.1f, -1.3f, 2.85f, 2.0f, 1.35f, 0.15f },
};

// The rows follow the same setting values as highCurve. Columns 1 to 6 become the gains of
// sections 9 to 14, and column 0 goes into the overall level.
constexpr float lowCurve[5][7] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { -0.1f, 2.5f, 1.55f, 0.7f, 1.2f, 0.75f, -0.6f },
    { -0.15f, 8.45f, 4.55f, 1.35f, 1.2f, -0.7f, -1.0f },
    { 0.1f, 13.5f, 4.25f, -1.2f, -4.4f, -0.7f, 0.25f },
    { 0.05f, 14.8f, 4.15f, -2.25f, -5.1f, -0.15f, 0.4f },
};

enum SectionKind
{
    lowShelf = 0,
    peaking = 1,
    highShelf = 2
};

struct SectionLayout
{
    int kind;
    float frequency; // Hz
    float q;         // Q of a peak, slope of a shelf
};

// The position in this table is the section number used by sectionGains and by the filter states,
// so moving a row means moving its gain as well.
constexpr SectionLayout sectionLayout[numSections] = {
    { highShelf, 12000.0f, 1.0f },  { highShelf, 12000.0f, 0.72f }, { peaking, 3500.0f, 0.55f },
    { peaking, 6500.0f, 0.7f },     { peaking, 10000.0f, 0.75f },   { peaking, 15000.0f, 0.75f },
    { highShelf, 12000.0f, 0.7f },  { highShelf, 8000.0f, 0.75f },  { peaking, 1600.0f, 0.78f },
    { lowShelf, 45.0f, 0.7f },      { peaking, 75.0f, 0.55f },      { peaking, 150.0f, 0.7f },
    { peaking, 280.0f, 0.7f },      { peaking, 550.0f, 0.7f },      { lowShelf, 900.0f, 0.7f },
    { lowShelf, 120.0f, 0.75f },    { lowShelf, 55.0f, 0.65f },     { lowShelf, 170.0f, 0.6f },
    { peaking, 280.0f, 0.65f },     { peaking, 600.0f, 0.75f },     { peaking, 1200.0f, 0.8f },
    { lowShelf, 220.0f, 0.72f },
};

// Unlike clampForIndex, this lets a NaN through, as both comparisons fail.
inline float clampValue(float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The curve readers turn the value into a table index: a NaN must not reach that conversion, so
// these clamps map it to the lower bound.
inline float clampForIndex(float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

inline int floorIndex(float x, int last) noexcept
{
    int i = static_cast<int>(std::floor(x));
    return i < 0 ? 0 : (i > last ? last : i);
}

// Interpolates linearly between rows 25 apart; zero, negative and NaN values give 0. For column 2
// of highCurve at 60, x is 2.4, the result 0.85 + 0.4 * 0.8 = 1.17, and a scale of 2.6 makes it
// about 3.04.
template <int Columns>
float readCurve(const float (&table)[5][Columns], float v, int column, float scale) noexcept
{
    if (! (v > 0.0f))
        return 0.0f;
    const float x = (v < 100.0f ? v : 100.0f) * 0.04f;
    const int i = floorIndex(x, 4);
    // At 100 the index is already 4, so the last row is paired with itself instead of reading past
    // the table.
    const int j = i + 1 < 4 ? i + 1 : 4;
    const float a = table[i][column];
    const float b = table[j][column];
    return (a + (x - static_cast<float>(i)) * (b - a)) * scale;
}

inline float settingLimitHigh(int k) noexcept
{
    return k == 0 ? 200.0f : 100.0f;
}

// Maps 40 to 0.4; negative settings give 0 and anything above 100 gives 1.
inline float nonlinearAmountFor(float air) noexcept
{
    return clampValue((air > 0.0f ? air : 0.0f) * 0.01f, 0.0f, 1.0f);
}

// The coefficient leaves 1/e of a difference after the given time: 8 ms at 48 kHz is 384 samples,
// so it is exp(-1/384), about 0.9974.
inline float onePole(double milliseconds, double rate) noexcept
{
    return static_cast<float>(std::exp(-1.0 / (rate * milliseconds * 0.001)));
}

// Pole for a corner near 5 Hz, about 0.99935 at 48 kHz. It depends on the rate, so the shaper
// needs a separate value for four times the rate.
inline float dcBlockerPole(double rate) noexcept
{
    return static_cast<float>(std::exp(-2.0 * 3.14159265358979323846 * 5.0 / rate));
}

// The tolerance lets designs that differ from the identity only by rounding count as inactive.
inline bool isIdentity(const BiquadCoefficients& c) noexcept
{
    constexpr float tolerance = 1e-7f;
    return ! (std::fabs(c.b0 - 1.0f) > tolerance || std::fabs(c.b1) > tolerance || std::fabs(c.b2) > tolerance
              || std::fabs(c.a1) > tolerance || std::fabs(c.a2) > tolerance);
}

// Section gains in dB for the five setting values.
void sectionGains(const float S[numSettings], float gains[numSections]) noexcept
{
    // The positive side of the last setting is used up at 36: a value of 18 gives b = 0.5, and 36
    // and 100 give the same result.
    const float b = clampValue((S[4] > 0.0f ? S[4] : 0.0f) / 36.0f, 0.0f, 1.0f);

    // Setting 0 may go up to 200, but this gain stops growing at 100, where it is 4.8 dB.
    gains[0] = 0.048f * clampValue(S[0], 0.0f, 100.0f);
    // A negative setting cuts through a single section at 0.12 dB per unit, so -100 gives -12 dB.
    // Its positive curve reads 0 there, which keeps the other sections of that setting flat.
    gains[1] = S[0] < 0.0f ? 0.12f * S[0] : 0.0f;
    // Column 0 is skipped because polishUpdate adds it to the overall level; columns 1 to 5 land
    // in sections 2 to 6.
    for (int column = 1; column <= 5; ++column)
        gains[1 + column] = polishHighCurve(&S[1], column);
    gains[7] = S[1] < 0.0f ? 0.12f * S[1] : 0.0f;
    // One peak serves both directions of setting 2, with a straight line for cuts and the curve
    // for boosts, up to about 16.9 dB at 100.
    gains[8] = S[2] < 0.0f ? 0.12f * S[2] : 3.06f * polishCurve5(polishMidCurve, S[2]);
    for (int column = 1; column <= 6; ++column)
        gains[8 + column] = polishLowCurve(&S[3], column);
    gains[15] = S[3] < 0.0f ? 0.12f * S[3] : 0.0f;
    gains[16] = 1.1f * b;
    gains[17] = 3.2f * b;
    gains[18] = 0.85f * b;
    gains[19] = -0.55f * b;
    gains[20] = -0.18f * b;
    gains[21] = S[4] < 0.0f ? 0.045f * S[4] : 0.0f;
}

// Clears the filter and shaper memories but not the smoothers. A countdown of 0 makes the next
// processed sample check the design.
void clearSignalMemory(PolishState& s) noexcept
{
    std::memset(s.sectionState, 0, sizeof(s.sectionState));
    std::memset(s.nonlinearState, 0, sizeof(s.nonlinearState));
    s.latencyPosition = 0;
    s.updateCountdown = 0;
}

} // namespace

float polishHighCurve(const float* value, int column) noexcept
{
    return readCurve(highCurve, *value, column, 2.6f);
}

float polishLowCurve(const float* value, int column) noexcept
{
    return readCurve(lowCurve, *value, column, 0.588f);
}

// Values at or below 0, and NaN, give the first entry. For polishMidCurve at 10, x is 0.4 and the
// result 0.4 * 1.4 = 0.56.
float polishCurve5(const float table[5], float value) noexcept
{
    const float x = clampForIndex(value, 0.0f, 100.0f) * 0.04f;
    const int i = floorIndex(x, 4);
    const int j = i + 1 < 4 ? i + 1 : 4;
    return table[i] + (x - static_cast<float>(i)) * (table[j] - table[i]);
}

// Maps -100 to 100 onto indices 0 to 8. At -60, u is 1.6, so the result lies six tenths of the way
// from entry 1 to entry 2. A NaN reads the entry for -100.
float polishSignedCurve(const float table[9], float value) noexcept
{
    const float u = (clampForIndex(value, -100.0f, 100.0f) + 100.0f) * 8.0f / 200.0f;
    const int i = floorIndex(u, 8);
    const int j = i + 1 < 8 ? i + 1 : 8;
    return table[i] + (u - static_cast<float>(i)) * (table[j] - table[i]);
}

} // namespace tavrin::dsp

using namespace tavrin::dsp;

extern "C" {

TAVRIN_DSP_API void polishCoefficients(BiquadCoefficients* out, int kind, double sampleRate, float frequency,
                                       float q, float gainDb)
{
    // A flat section gets the exact identity rather than a computed near match, so polishLinear
    // can recognise it by plain equality.
    if (std::fabs(gainDb) < 1e-9f)
    {
        *out = identityBiquad();
        return;
    }

    // Keeps the design below the Nyquist frequency: at 32 kHz the 15000 Hz peak moves down to
    // 14400 Hz.
    const float highest = static_cast<float>(0.45 * sampleRate);
    float f = frequency < 10.0f ? 10.0f : frequency;
    if (f > highest)
        f = highest;

    const double w = 2.0 * 3.14159265358979323846 * static_cast<double>(f) / sampleRate;
    const double cosSin[2] = { std::cos(w), std::sin(w) };
    smartCoefficients(out, kind, cosSin, q, gainDb);
}

// Designs all sections and the overall gain from one set of setting values. It rewrites the
// coefficients in place and may clear section states, so samples meant for the previous design
// have to be processed before the call.
TAVRIN_DSP_API void polishUpdate(PolishState* s, const float values[5])
{
    // Without the flag, settings of all zero would match the zeroed record after polishPrepare and
    // no section would ever be designed for them.
    if (s->settingsValid)
    {
        bool same = true;
        for (int k = 0; k < numSettings; ++k)
            same = same && values[k] == s->appliedSettings[k];
        if (same)
            return;
    }

    float gains[numSections];
    sectionGains(values, gains);

    // The level terms of the air and body curves go with the sections they belong to; the signed
    // curves compensate the level change of settings 1 to 3. Air and body have none.
    float gainDb = 0.0f;
    if (values[1] > 0.0f)
        gainDb += polishHighCurve(&values[1], 0);
    if (values[3] > 0.0f)
        gainDb += polishLowCurve(&values[3], 0);
    // The compensation is subtracted: setting 2 at 100 lowers the level by about 7.35 dB.
    gainDb -= (polishSignedCurve(polishSignedCompensation1, values[1])
               + polishSignedCurve(polishSignedCompensation2, values[2]))
              + polishSignedCurve(polishSignedCompensation3, values[3]);
    s->gainDb = gainDb;
    s->linearGain = decibelsToGainOrZero(gainDb);

    for (int j = 0; j < numSections; ++j)
    {
        const SectionLayout& layout = sectionLayout[j];
        polishCoefficients(&s->sections[j], layout.kind, s->sampleRate, layout.frequency, layout.q, gains[j]);

        const bool active = ! isIdentity(s->sections[j]);
        if (s->sectionActive[j] && ! active)
        {
            // A section that returns to the identity must not bring back a stale tail when it
            // becomes active again.
            for (int c = 0; c < 2; ++c)
                s->sectionState[c][j][0] = s->sectionState[c][j][1] = 0.0f;
        }
        s->sectionActive[j] = active;
    }

    // The values are stored exactly as designed, so the next call skips the work once the ramps
    // have settled.
    for (int k = 0; k < numSettings; ++k)
        s->appliedSettings[k] = values[k];
    s->settingsValid = true;
}

TAVRIN_DSP_API void polishPrepare(PolishState* s, double sampleRate, int channels, int maxBlock,
                                  const float settings[5], bool highQuality)
{
    std::memset(s, 0, sizeof(*s));

    // The sample rate has to be in place before polishUpdate runs below, as the section design
    // reads it.
    s->sampleRate = sampleRate;
    s->maxBlock = maxBlock;
    s->highQuality = highQuality;
    s->updateInterval = 8;
    s->lowLatency = false;
    s->settingsValid = false;
    s->amountGainValid = false;

    const int settingRamp = rampLengthSamples(sampleRate, 0.025);
    // The smoothers start settled on the clamped settings, so playback does not begin with a ramp.
    for (int k = 0; k < numSettings; ++k)
        smootherSettle(s->setting[k], clampValue(settings[k], -100.0f, settingLimitHigh(k)), settingRamp);
    smootherSettle(s->amount, nonlinearAmountFor(settings[0]), rampLengthSamples(sampleRate, 0.04));

    s->envelopeAttack = onePole(8.0, sampleRate);
    s->envelopeRelease = onePole(120.0, sampleRate);
    // The 4x values serve a shaper run at four times the rate. polishNonlinear picks the DC pole
    // itself from highQuality, but the envelope coefficients come from its caller.
    s->envelopeAttack4x = onePole(8.0, 4.0 * sampleRate);
    s->envelopeRelease4x = onePole(120.0, 4.0 * sampleRate);
    s->dcPole = dcBlockerPole(sampleRate);
    s->dcPole4x = dcBlockerPole(4.0 * sampleRate);

    polishUpdate(s, settings);

    // The first processed sample designs again from the ramps (countdown 0).
    s->settingsValid = false;
    s->amountGainValid = false;
    clearSignalMemory(*s);
}

// Only the targets change here; the sections follow as polishLinear steps the ramps, so no
// coefficient jumps straight to the new setting.
TAVRIN_DSP_API void polishSet(PolishState* s, const float settings[5])
{
    for (int k = 0; k < numSettings; ++k)
        smootherSetTarget(&s->setting[k], clampValue(settings[k], -100.0f, settingLimitHigh(k)));
    smootherSetTarget(&s->amount, nonlinearAmountFor(settings[0]));
}

// Leaves the ramps where they are and drops only the signal memory. Clearing the flags forces a
// new design and a new shaper gain at the next use.
TAVRIN_DSP_API void polishReset(PolishState* s)
{
    s->settingsValid = false;
    s->amountGainValid = false;
    clearSignalMemory(*s);
}

// Steps the ramps sample by sample but filters in runs between design changes. If the countdown
// starts at 3 and the settings keep moving, a 20-sample block is cut at samples 2, 10 and 18.
// Filtering is in place.
TAVRIN_DSP_API void polishLinear(PolishState* s, float** channels, int numSamples, int numChannels,
                                 float* amounts)
{
    // The record holds filter states for two channels only.
    const int n = numChannels < 0 ? 0 : (numChannels > 2 ? 2 : numChannels);
    const bool stereo = n > 1;

    // The sections that change the signal, in order, for the design in force: in the low-latency
    // mode the inactive ones are left out; otherwise only exact identities are, and a run of them
    // is kept as one (an identity section with its zero state turns a -0 input into +0, which a
    // run of them does once).
    const BiquadCoefficients* sections[numSections];
    float* states[2][numSections];
    float* const* stateRows[2] = { states[0], states[1] };
    const BiquadCoefficients identity = identityBiquad();
    float identityState[2][2] = {};
    int sectionCount = 0;
    const auto listSections = [&]() noexcept {
        // The list is rebuilt from scratch after each design, since a section may have entered or
        // left the identity.
        sectionCount = 0;
        bool inIdentityRun = false;
        for (int j = 0; j < numSections; ++j)
        {
            const BiquadCoefficients& c = s->sections[j];
            if (s->lowLatency)
            {
                if (! s->sectionActive[j])
                    continue;
            }
            else if (c.b0 == 1.0f && c.b1 == 0.0f && c.b2 == 0.0f && c.a1 == 0.0f && c.a2 == 0.0f)
            {
                if (inIdentityRun)
                    continue;
                inIdentityRun = true;
                sections[sectionCount] = &identity;
                states[0][sectionCount] = identityState[0];
                states[1][sectionCount] = identityState[1];
                ++sectionCount;
                continue;
            }
            inIdentityRun = false;
            // The list points into the state instead of copying, so a redesign changes the
            // coefficients seen through it. That is why the pending run is processed before
            // polishUpdate.
            sections[sectionCount] = &c;
            states[0][sectionCount] = s->sectionState[0][j];
            states[1][sectionCount] = s->sectionState[1][j];
            ++sectionCount;
        }
    };

    float* const left = n > 0 ? channels[0] : nullptr;
    float* const right = stereo ? channels[1] : nullptr;
    const auto runSections = [&](int begin, int end) noexcept {
        if (n <= 0 || begin >= end)
            return;
        const float gain = s->linearGain;
        // This happens only in the low-latency mode; otherwise even a fully flat design keeps one
        // identity entry.
        if (sectionCount == 0)
        {
            for (int i = begin; i < end; ++i)
            {
                left[i] = left[i] * gain;
                if (stereo)
                    right[i] = right[i] * gain;
            }
            return;
        }
        BiquadLanes cascade;
        cascade.load(sections, stateRows, sectionCount, stereo);
        // For mono the second lane is fed zeros and its result is dropped.
        cascade.run(
            begin, end, [&](int i) noexcept { return lanes(left[i], stereo ? right[i] : 0.0f); },
            [&](int i, Lanes y) noexcept {
                y = y * lanes(gain);
                left[i] = lane0(y);
                if (stereo)
                    right[i] = lane1(y);
            });
        // The states are written back after each run, so a following polishUpdate can clear those
        // of sections that fall silent and the next run loads the result.
        cascade.store();
        // The identity sections' states stay at zero; they are never read back.
    };

    listSections();
    int runStart = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        float values[numSettings];
        for (int k = 0; k < numSettings; ++k)
            values[k] = smootherNext(s->setting[k]);

        // The countdown lasts across calls, so checks stay updateInterval samples apart whatever
        // the block size. After a reset the first sample is checked.
        if (--s->updateCountdown < 1)
        {
            // An invalid design skips the comparison and is always redone, even if the values
            // happen to match.
            bool same = s->settingsValid;
            for (int k = 0; k < numSettings && same; ++k)
                same = values[k] == s->appliedSettings[k];
            if (! same)
            {
                // The samples before this one still run on the previous design.
                runSections(runStart, i);
                runStart = i;
                polishUpdate(s, values);
                listSections();
            }
            // Restarted even when nothing changed, so settled settings are compared only once per
            // interval.
            s->updateCountdown = s->updateInterval;
        }

        // In high quality neither the amount ramp nor the amounts array is touched here.
        if (! s->highQuality)
            amounts[i] = smootherNext(s->amount);
    }
    // Processes what is left after the last design change, which is the whole block when the
    // settings are at rest.
    runSections(runStart, numSamples);
}

// Shapes one sample of one channel and returns only the added harmonics, not the input. The slot
// carries the envelope and DC blocker memory, so each channel needs its own.
TAVRIN_DSP_API float polishNonlinear(PolishState* s, float input, float amount, float* slot, float attackCoef,
                                     float releaseCoef)
{
    // slot points at the first member of a PolishNonlinearSlot (pointer-interconvertible).
    PolishNonlinearSlot& memory = *reinterpret_cast<PolishNonlinearSlot*>(slot);

    const float a = clampValue(amount, 0.0f, 1.0f);

    const float magnitude = std::fabs(input);
    // The envelope moves before the curve is chosen, so the current sample already affects its own
    // shaping. Rising levels use the attack, falling ones the release.
    memory.envelope = onePoleStep(memory.envelope, magnitude, magnitude > memory.envelope ? attackCoef : releaseCoef);
    const float e = clampValue(memory.envelope, 0.0f, 0.75f);
    const float e2 = e * e;

    // Louder passages trade the second harmonic for the third.
    const float k2 = clampValue(0.48f - 4.3f * e2, 0.16f, 0.48f);
    // At an envelope of 0.2, e2 is 0.04, so k2 is 0.308 and k3 is 0.64. From about 0.49 upwards k3
    // stays at 3, and k2 has reached its floor of 0.16 well before that.
    const float k3 = clampValue(12.0f * e2 + 0.16f, 0.16f, 3.0f);
    const float x2 = input * input;
    // The squared term is never negative and so adds an offset, which the DC blocker below
    // removes.
    const float y = (k3 * x2 * input + k2 * x2) * a;

    const float pole = s->highQuality ? s->dcPole4x : s->dcPole;
    // The difference cancels a constant input, and the pole lets the remaining output decay
    // slowly, so low frequencies above the corner pass.
    const float out = pole * memory.output + (y - memory.lastShaped);
    memory.lastShaped = y;
    memory.output = out;

    // The gain is computed again only when the amount changes. The cache is shared by both
    // channels, which pass the same amount for a given sample.
    if (! s->amountGainValid || a != s->cachedAmount)
    {
        const float t = polishCurve5(polishAmountCompensation, a * 100.0f);
        s->cachedAmountGain = decibelsToGainOrZero(-t);
        s->cachedAmount = a;
        s->amountGainValid = true;
    }

    return out * s->cachedAmountGain;
}

// The shaper works on the unfiltered input and its output is added to the filtered signal. Blocks
// longer than maxBlock are left unprocessed, and channels beyond the second are not touched.
TAVRIN_DSP_API void polishProcess(PolishState* s, float** channels, int numSamples, int numChannels,
                                  float** copyBuffers, float* amounts)
{
    if (numChannels <= 0 || numSamples > s->maxBlock)
        return;
    const int n = numChannels < 2 ? numChannels : 2;

    // The copy has to come before polishLinear overwrites the channels. The length test keeps a
    // negative count from turning into a huge size.
    for (int c = 0; c < n; ++c)
        if (numSamples > 0)
            std::memcpy(copyBuffers[c], channels[c], sizeof(float) * static_cast<size_t>(numSamples));

    // In low latency the shaper is left out while its amount is zero and its tails have died.
    bool skipShaper = s->lowLatency && ! s->highQuality && s->amount.current == 0.0f && s->amount.target == 0.0f;
    for (int slot = 0; slot < 2 && skipShaper; ++slot)
        skipShaper = std::fabs(s->nonlinearState[slot].lastShaped) < 1e-9f
                     && std::fabs(s->nonlinearState[slot].output) < 1e-9f;

    // Runs even when the shaper is skipped, and has to come before the loop below, which reads the
    // amounts it fills in.
    polishLinear(s, channels, numSamples, n, amounts);
    if (skipShaper)
        return;

    // Channels form the inner loop so that both use one amount in turn; the other way round, a
    // moving ramp would have the cached gain computed again for each channel.
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < n; ++c)
            channels[c][i] += polishNonlinear(s, copyBuffers[c][i], amounts[i], &s->nonlinearState[c].envelope,
                                              s->envelopeAttack, s->envelopeRelease);
}

} // extern "C"
