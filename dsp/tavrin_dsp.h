/*
 * Tavrin DSP library: the C interface.
 *
 * Every family is a set of free functions with C linkage working on a state record that the
 * caller owns (normally by value inside the processing chain). A family is prepared with the
 * sample rate and block limits (prepare leaves it reset), set when its parameters change, reset
 * on discontinuities and processed per block in place on at most two channels. Only prepare and
 * the create functions allocate; no process call allocates, locks or waits.
 *
 * Samples are 32-bit floats in per-channel arrays; sample rates are doubles in Hz; decibels
 * convert by 10^(dB/20).
 *
 * The families below follow the source tree, one source file each.
 */
#ifndef TAVRIN_DSP_H
#define TAVRIN_DSP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TAVRIN_DSP_API __declspec(dllexport)
#else
#define TAVRIN_DSP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ============================================================================================
 * Shared types
 * ========================================================================================== */

/* Linear ramp. Owners prepare it by writing the fields directly (current = target = initial
 * value, stepsLeft = 0, rampLength = floor(sampleRate * seconds)) and advance it once per sample
 * with smootherNext (dsp_internal.h). Invariant: stepsLeft == 0 implies current == target. */
typedef struct Smoother
{
    float current;   /* value at the current sample */
    float target;    /* value the ramp ends on */
    int stepsLeft;   /* samples left in the running ramp; 0 when settled */
    float increment; /* added to current per sample while a ramp runs */
    int rampLength;  /* ramp length in samples; 0 or less jumps */
} Smoother;

/* A run of floats inside storage that the caller provides, like a growable array's begin, end
 * and capacity end. The records that hold views point into their owner's storage, so they must
 * not be copied after prepare. */
typedef struct ChannelView
{
    float* first;
    float* last;
    float* capacityEnd;
} ChannelView;

/* One biquad, already divided by a0, run in transposed direct form II on two float states per
 * filter and channel: y = b0*x + s1; s1 = b1*x - a1*y + s2; s2 = b2*x - a2*y. */
typedef struct BiquadCoefficients
{
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
} BiquadCoefficients;

/* ============================================================================================
 * Smoother and shared helpers (smoother.cpp, parameter_table.cpp)
 * ========================================================================================== */

/* Retargets a ramp. A target equal to the stored one (within 2^-23 relative, or both the same
 * infinity) is ignored and a running ramp continues; otherwise a ramp of the full rampLength
 * starts from current, or the value jumps when rampLength <= 0. */
TAVRIN_DSP_API void smootherSetTarget(Smoother* s, float target);

/* Plain value of one of the 37 host parameters from its normalised value (clamped to 0..1), by
 * the parameter ID's hash (low 32 bits). Quiet NaN when no parameter has that hash. */
TAVRIN_DSP_API float parameterFromNormalized(uint32_t idHash, double normalised);

/* In-place circular delay of up to two channels sharing one write position. delaySamples is
 * clamped to bufferLength - 1; 0 or a negative delay changes nothing. Requires bufferLength >= 1
 * and 0 <= *writePosition < bufferLength. */
TAVRIN_DSP_API void delayInPlace(float** channels, int numChannels, int numSamples, float** delayBuffers,
                                 int bufferLength, int* writePosition, int delaySamples);

/* Audio EQ Cookbook design of one biquad in double precision, stored as float.
 * kind: 0 low shelf, 1 peaking, any other value high shelf. cosSin: cos w and sin w of the
 * normalised frequency w = 2 pi f / sampleRate. q: Q of a peaking filter, slope of a shelf. */
TAVRIN_DSP_API void smartCoefficients(BiquadCoefficients* out, int kind, const double cosSin[2], float q,
                                      float gainDb);

/* ============================================================================================
 * Calibration stage (calibration.cpp)
 * ========================================================================================== */

/* ---- calibration: end ---- */

/* ============================================================================================
 * RMS balance (rms_balance.cpp)
 * ========================================================================================== */

/* ---- rms balance: end ---- */

/* ============================================================================================
 * Low cut (lowcut.cpp)
 * ========================================================================================== */

/* ---- low cut: end ---- */

/* ============================================================================================
 * Peaking mid boost (peaking.cpp)
 * ========================================================================================== */

/* ---- peaking: end ---- */

/* ============================================================================================
 * Multiband dynamics (multiband.cpp)
 * ========================================================================================== */

/* ---- multiband: end ---- */

/* ============================================================================================
 * Conditioner (conditioner.cpp)
 * ========================================================================================== */

/* ---- conditioner: end ---- */

/* ============================================================================================
 * Dynamics chain (dynamics_chain.cpp)
 * ========================================================================================== */

/* ---- dynamics chain: end ---- */

/* ============================================================================================
 * Resonance control (resonance.cpp)
 * ========================================================================================== */

/* ---- resonance: end ---- */

/* ============================================================================================
 * Display activity and tube animation (display_activity.cpp)
 * ========================================================================================== */

/* ---- display activity: end ---- */

/* ============================================================================================
 * Display curves (display_curves.cpp)
 * ========================================================================================== */

/* ---- display curves: end ---- */

/* ============================================================================================
 * Adaptive vocal EQ (smart.cpp)
 * ========================================================================================== */

/* ---- adaptive vocal eq: end ---- */

/* ============================================================================================
 * Polish stage (polish.cpp)
 * ========================================================================================== */

/* ---- polish: end ---- */

/* ============================================================================================
 * Tone shaper (tone_shaper.cpp)
 * ========================================================================================== */

/* ---- tone shaper: end ---- */

/* ============================================================================================
 * Tone trim (tone_trim.cpp)
 * ========================================================================================== */

/* ---- tone trim: end ---- */

/* ============================================================================================
 * Analog detector, band detector, kernels and noise (analog_detector.cpp,
 * analog_band_detector.cpp, analog_kernels.cpp)
 * ========================================================================================== */

/* ---- analog detection: end ---- */

/* ============================================================================================
 * Analog stages: derivatives, standard and high (analog_stages.cpp)
 * ========================================================================================== */

/* ---- analog stages: end ---- */

/* ============================================================================================
 * Analog model, wrapper, quality objects and processor (analog_model.cpp, analog_wrapper.cpp,
 * analog_processor.cpp, analog_rate_tables.cpp)
 * ========================================================================================== */

/* ---- analog processor: end ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVRIN_DSP_H */
