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

/* Input drive of -12..+12 dB from the "compression" amount (0..100 %), a slow automatic
 * correction of at most +-2 dB towards -18 dB RMS while the dynamics module is on, and the input
 * level, output level and output peak readings. Levels are block mean squares over all samples
 * of all channels, smoothed per block by one-poles e = exp(-n / (rate * seconds)). The chain
 * undoes the drive after the modules with inverseGain, which this stage never advances. */
typedef struct CalibrationState
{
    /* ramps, linear gains: drive 0.025 s, autoGain 2.5 s, inverseGain (1 / drive) 0.025 s */
    Smoother drive;
    Smoother autoGain;
    Smoother inverseGain;
    /* settings: the rate passed to prepare, unchecked (Hz) */
    double sampleRate;
    /* smoothed mean squares: driven signal 1.5 s, stage input 0.3 s, stage output 0.3 s */
    double autoPower;
    double inputPower;
    double outputPower;
    /* readings: levels in dB (floored at 1e-12 before the log), output peak follower (linear) and
     * its level in dB (floored at -180) */
    float inputLevelDb;
    float calibratedLevelDb;
    float peakEnvelope;
    float calibratedPeakDb;
    /* the automatic correction follows the signal */
    bool dynamicsEnabled;
} CalibrationState;

/* Zeroes the record and sets it up: ramps settled at the drive of `compression` (clamped to
 * 0..100, NaN as 0) and a unity correction, readings at -120 dB (peak -100 dB), powers 0. */
TAVRIN_DSP_API void calibrationPrepare(CalibrationState* s, double sampleRate, float compression,
                                       bool dynamicsEnabled);

/* Retargets drive and inverse drive (0.025 s ramps); switching the correction off glides it back
 * to unity over 2.5 s. */
TAVRIN_DSP_API void calibrationSet(CalibrationState* s, float compression, bool dynamicsEnabled);

/* Drives and corrects every channel of the block in place and updates the readings. Empty blocks
 * (numSamples <= 0 or numChannels <= 0) are ignored; silent blocks (mean square <= 1e-11) do not
 * move the correction. */
TAVRIN_DSP_API void calibrationProcess(CalibrationState* s, float** channels, int numSamples, int numChannels);

/* ---- calibration: end ---- */

/* ============================================================================================
 * RMS balance (rms_balance.cpp)
 * ========================================================================================== */

/* Post-compression stabiliser. Two steps of the chain (slot 0 the PRE compressor, slot 1 the
 * DYNAMICS module) capture per sample the mean power of their input (reference) and output
 * (processed) into caller-owned rows; after the modules the signal is multiplied by the product
 * of the two smoothed power ratios in dB, clamped to +-2 dB. One-poles move y towards x by
 * y = (y - x) * a + x with a = exp(-1 / (seconds * rate)). Calling order per block: begin, at most
 * one capture per slot, process. Unlike the other families, process takes the channel count
 * before the sample count. */
typedef struct BalanceCapture
{
    /* rows of per-sample mean power: first = the caller's row, last = capacityEnd = first + maxBlock */
    ChannelView referencePower;
    ChannelView processedPower;
    /* powers smoothed with a 1 s one-pole */
    float referenceLevel;
    float processedLevel;
    /* the rows hold this block's values */
    bool captured;
} BalanceCapture;

/* Holds pointers into the caller's rows: do not copy after prepare. */
typedef struct RmsBalanceState
{
    /* slot 0: PRE compressor; slot 1: DYNAMICS module */
    BalanceCapture captures[2];
    /* settings: rate in use (Hz; 48000 when not finite, else clamped to 8000..3072000), row length
     * (samples, at least 1), samples in the current block (at most maxBlock) */
    double sampleRate;
    int32_t maxBlock;
    int32_t blockLength;
    /* followers: largest captured power (50 ms), correction in dB within -2..+2 (0.5 s) */
    float activity;
    float correctionDb;
    /* switch: target written by the chain (1 on, 0 off) and its 75 ms follower, which scales the
     * correction */
    float enabledTarget;
    float enabledAmount;
    /* one-pole coefficients: 75 ms, 1 s, 0.5 s, 50 ms */
    float enableCoef;
    float levelCoef;
    float correctionCoef;
    float activityCoef;
} RmsBalanceState;

/* Sets up and resets. Rows 0 and 1 become slot 0's reference and processed rows, rows 2 and 3
 * slot 1's; each must hold max(maxBlock, 1) floats and outlive the state. */
TAVRIN_DSP_API void rmsBalancePrepare(RmsBalanceState* s, double sampleRate, int maxBlock, bool enabled, float* row0,
                                      float* row1, float* row2, float* row3);

/* Zeroes the rows, levels, activity and correction; settles the switch follower at its target. */
TAVRIN_DSP_API void rmsBalanceReset(RmsBalanceState* s);

/* Starts a block of numSamples (clamped to 0..maxBlock) and marks both slots not captured. */
TAVRIN_DSP_API void rmsBalanceBeginBlock(RmsBalanceState* s, int numSamples);

/* Fills one slot's rows with the mean power over numChannels channels of the first
 * min(numSamples, blockLength) samples and zeroes the rest of the block. Slots other than 0 and 1
 * and numChannels <= 0 are ignored. */
TAVRIN_DSP_API void rmsBalanceCapture(RmsBalanceState* s, int slot, float** reference, float** processed,
                                      int numChannels, int numSamples);

/* Applies the correction in place to every channel of the first min(numSamples, blockLength)
 * samples. Note the argument order: channels before samples. */
TAVRIN_DSP_API void rmsBalanceProcess(RmsBalanceState* s, float** channels, int numChannels, int numSamples);

/* ---- rms balance: end ---- */

/* ============================================================================================
 * Low cut (lowcut.cpp)
 * ========================================================================================== */

/* The PRE module's 90 Hz high-pass: a second-order Butterworth (Q 1/sqrt 2) cookbook high-pass
 * in transposed direct form II whose output is crossfaded with its input by the `enable` ramp.
 * The filter always runs, so switching it on is seamless; at enable 0 the input passes unchanged. */
typedef struct LowCutState
{
    /* signal memory: per channel the two states s1, s2 */
    float state[2][2];
    /* coefficients, divided by a0 */
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
    /* share of the filtered signal, 0..1; ramp 0.1 s */
    Smoother enable;
} LowCutState;

/* Designs the 90 Hz high-pass (rates below 1000 Hz are designed as 1000 Hz), zeroes the state and
 * settles `enable` at 1 or 0. */
TAVRIN_DSP_API void lowCutPrepare(LowCutState* s, double sampleRate, bool enabled);

/* Filters the first min(numChannels, 2) channels in place; negative counts process none. */
TAVRIN_DSP_API void lowCutProcess(LowCutState* s, float** channels, int numSamples, int numChannels);

/* ---- low cut: end ---- */

/* ============================================================================================
 * Peaking mid boost (peaking.cpp)
 * ========================================================================================== */

/* The POLISH module's "Forward" control: a cookbook peaking boost of amount x 2.142 dB at 2 kHz
 * (Q 0.78, centre at most 0.45 of the rate) with a broadband trim of amount x -0.55034 dB. The
 * amount moves through a ramp and the filter is redesigned from the ramp every updateInterval
 * samples when it changed; at amount 0 filter and trim are the identity. */
typedef struct PeakingState
{
    /* signal memory: per channel the two states s1, s2 */
    float state[2][2];
    /* coefficients, divided by a0 */
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
    /* boost amount 0..1; ramp 0.05 s */
    Smoother amount;
    /* settings: rate passed to prepare (Hz), prepared channel count (1 or 2) */
    double sampleRate;
    int32_t channels;
    /* control rate: samples until the next design, design interval (8; 32 in low latency) */
    int32_t updateCountdown;
    int32_t updateInterval;
    /* design: broadband gain (linear) and the amount it was made for (-1 after prepare) */
    float compensation;
    float lastAmount;
} PeakingState;

/* Zeroes the record, settles the amount at 1 (on) or 0 and designs for it; the countdown starts
 * at 0, so the first processed sample designs again for the ramp's value. */
TAVRIN_DSP_API void peakingPrepare(PeakingState* s, double sampleRate, int channels, bool on);

/* Redesigns filter and trim for an amount (clamped to 0..1) unless it equals the last design's. */
TAVRIN_DSP_API void peakingUpdate(PeakingState* s, float amount);

/* Filters min(numChannels, channels) channels in place; negative or zero counts do nothing. */
TAVRIN_DSP_API void peakingProcess(PeakingState* s, float** channels, int numSamples, int numChannels);

/* ---- peaking: end ---- */

/* ============================================================================================
 * Multiband dynamics (multiband.cpp)
 * ========================================================================================== */

/* Four-band compressor of the DYNAMICS module. A Linkwitz-Riley split at 300, 1800 and
 * 10000 Hz (two Butterworth state-variable sections per crossover) feeds detection only; each
 * band's peak drives a fast and a slow envelope blended by how hard the band is working, a
 * soft-knee gain computer turns the blended level into a reduction, and the four band gains are
 * applied to the unsplit signal through a broadband gain and six cookbook low shelves (two in
 * series at each crossover), so band b ends at the gain of band b. Gains are computed every
 * detectorInterval samples and the shelves redesigned every coefficientInterval samples.
 *
 * The crossover states live in 24 floats that the owner passes to prepare (section i, state j
 * at float 8i + 2j, one float per channel); the record's views point into them, so neither the
 * record nor that storage may be copied or moved after prepare. */

/* One band's compressor settings. */
typedef struct DynamicsBand
{
    float thresholdDb;    /* threshold in dB */
    float ratio;          /* slope 1 - 1/ratio above the threshold */
    float attackMs;       /* envelope attack */
    float releaseMs;      /* base envelope release */
    float kneeDb;         /* soft-knee width; 0 or less is a hard knee */
    float maxReductionDb; /* largest reduction the gain computer returns */
    float makeupDb;       /* added to the band's gain (multiband only) */
} DynamicsBand;

/* One crossover point: two Butterworth state-variable sections in series. */
typedef struct CrossoverSection
{
    /* design: g = tan(pi f / fs), k = sqrt 2, a1 = 1 / (1 + k g + g g) */
    float g;
    float k;
    float a1;
    /* integrator states per channel, viewed in the owner's storage */
    ChannelView s1;
    ChannelView s2;
    ChannelView s3;
    ChannelView s4;
    /* what the section was designed for (Hz) */
    double sampleRate;
    float frequencyHz;
} CrossoverSection;

/* Per-band detector: linear peak envelopes and their fast/slow blend factor (0..1). */
typedef struct DynamicsDetector
{
    float envelopeFast;
    float envelopeSlow;
    float blend;
} DynamicsDetector;

/* Shelf design constants of one crossover: cos w and sin w / sqrt 2. */
typedef struct ShelfTrig
{
    double cosW;
    double alpha;
} ShelfTrig;

typedef struct MultibandState
{
    /* settings and detection split */
    DynamicsBand bands[4];
    CrossoverSection crossovers[3];
    DynamicsDetector detectors[4];
    /* envelope coefficients per band (one-pole form), level offsets in dB */
    float attackCoef[4];
    float fastReleaseCoef[4];
    float slowReleaseCoef[4];
    float levelOffsetDb[4];
    /* shelf cascade: six sets b0 b1 b2 a1 a2, their design constants, state [channel][set] */
    float shelfCoefs[6][5];
    ShelfTrig shelfTrig[3];
    float shelfState[2][6][2];
    /* stage amount 0..100 (ramped over 25 ms) and the target the owner writes per block */
    Smoother amount;
    float amountTarget;
    /* published after each block (dB; the ratio is reduction over the band's maximum) */
    float band0ReductionAverageDb;
    float band0ReductionHoldDb;
    float maxReductionRatio;
    float bandReductionDb[4];
    /* running values: meters, blend targets, latest reductions (positive dB) and band gains (dB) */
    float smoothedReductionDb[4];
    float blendTarget[4];
    float reductionDb[4];
    float bandGainDb[4];
    float band0AverageRunning;
    float band0HoldRunning;
    /* one-pole coefficients of 160, 500, 220, 260 and 550 ms */
    float meterCoef;
    float averageCoef;
    float holdReleaseCoef;
    float blendRiseCoef;
    float blendFallCoef;
    /* rate (Hz) and channels in use (0 or less disables processing) */
    double sampleRate;
    int channels;
    /* control intervals in samples; the chain lengthens them for the low-latency mode */
    int coefficientCountdown;
    int coefficientInterval;
    int detectorCountdown;
    int detectorInterval;
    int rateFactor;
    /* low-latency intervals in force; set by prepare (processing does nothing until then) */
    uint8_t lowLatency;
    uint8_t prepared;
} MultibandState;

/* Zeroes the whole record, then writes the default bands and level offsets. */
TAVRIN_DSP_API void multibandDefaults(MultibandState* s);

/* Designs the stage for the rate, binds the crossover views to crossoverStorage (24 floats that
 * must outlive the record and never move), settles the amount at amount clamped to 0..100 and
 * resets; the intervals return to their standard values. */
TAVRIN_DSP_API void multibandPrepare(MultibandState* s, double sampleRate, int channels, float amount,
                                     float* crossoverStorage);

/* Redesigns the six shelves so that band b gets bandGainDb[b] (dB) with the broadband gain of
 * band 3. */
TAVRIN_DSP_API void multibandUpdate(MultibandState* s, const float bandGainDb[4]);

/* Clears all signal state and published values; the amount ramp and the shelves stay. */
TAVRIN_DSP_API void multibandReset(MultibandState* s);

/* Processes min(channels, numChannels) channels in place and publishes the block's values;
 * does nothing before prepare or without channels. */
TAVRIN_DSP_API void multibandProcess(MultibandState* s, float** channels, int numSamples, int numChannels);

/* Soft-knee gain reduction in dB (0..maxReductionDb) of a level in dB against the band's
 * threshold lowered by thresholdShiftDb; reads the band's first six fields. */
TAVRIN_DSP_API float dynamicsGainReduction(float levelDb, const DynamicsBand* band, float thresholdShiftDb);

/* ---- multiband: end ---- */

/* ============================================================================================
 * Conditioner (conditioner.cpp)
 * ========================================================================================== */

/* Slow level-dependent pre- and de-emphasis around the multiband compressor. Its detector models
 * the same four-band compressor on the unprocessed input; where a band's modelled reduction
 * would exceed the band's target it finds by bisection how many dB less input would do, scales
 * and caps that into a target, and smooths it over seconds into a conditioning depth. The pre
 * stage (before the multiband) cuts band b by its depth, the post stage (after it) gives back
 * 68, 88, 100 and 88 % of it; both are six-shelf cascades like the multiband's gain stage, each
 * faded in and out by its own 50 ms mix ramp. Analysis runs every analysisInterval samples and
 * only while the wideband level is above -52 dB; the shelves follow every shelfInterval.
 *
 * The crossover states live in 24 floats that the owner passes to prepare; the record's views
 * point into them, so neither may be copied or moved after prepare. */

typedef struct ConditionerState
{
    /* detection split and detectors */
    CrossoverSection crossovers[3];
    DynamicsDetector detectors[4];
    /* per band at the last detector tick: blended level plus offset, modelled reduction (dB) */
    float levelDb[4];
    float reductionDb[4];
    /* the multiband's smoothed reductions, copied by the post stage (dB) */
    float multibandReductionDb[4];
    /* conditioning depth: what the analysis asks for and the smoothed value (dB, 0..cap) */
    float depthTargetDb[4];
    float depthDb[4];
    /* envelope coefficients (one-pole form) and depth steps per sample (1 - e^(-1/(T fs))) */
    float attackCoef[4];
    float fastReleaseCoef[4];
    float slowReleaseCoef[4];
    float depthRiseStep[4];
    float depthFallStep[4];
    /* target of each detector's blend */
    float blendTarget[4];
    /* pre and post shelf cascades: six sets b0 b1 b2 a1 a2 and state [channel][set] */
    float preShelfCoefs[6][5];
    float preShelfState[2][6][2];
    float postShelfCoefs[6][5];
    float postShelfState[2][6][2];
    /* published at the end of each call (dB) */
    float publishedDepthDb[4];
    float publishedReductionDb[4];
    float publishedMultibandReductionDb[4];
    float widebandLevelDb;
    /* mix ramps of the two stages (0..1), the stage amount (0..100) and the mixes' target (1 or 0) */
    Smoother preMix;
    Smoother postMix;
    Smoother amount;
    uint8_t enabled;
    /* broadband gains of the two stages (linear) */
    float preGain;
    float postGain;
    /* wideband peak envelope (linear) and the one-pole coefficients of 20, 35, 260, 550 ms */
    float widebandEnvelope;
    float widebandAttackCoef;
    float widebandReleaseCoef;
    float blendRiseCoef;
    float blendFallCoef;
    /* rate (Hz, at least 1) and channels in use */
    double sampleRate;
    int channels;
    /* control intervals in samples; the chain lengthens them for the low-latency mode */
    int analysisCountdown;
    int shelfCountdown;
    int analysisInterval;
    int shelfInterval;
    int detectorCountdown;
    int detectorInterval;
    int rateFactor;
    /* wideband level above -52 dB at the last detector tick; low-latency intervals in force; set
     * by prepare */
    uint8_t gateOpen;
    uint8_t lowLatency;
    uint8_t prepared;
} ConditionerState;

/* Designs the detector for max(sampleRate, 1), binds the crossover views to crossoverStorage
 * (24 floats that must outlive the record and never move), settles both mixes at enabled and the
 * amount at amount clamped to 0..100, restores the standard intervals and resets. */
TAVRIN_DSP_API void conditionerPrepare(ConditionerState* s, double sampleRate, int channels, float amount, bool enabled,
                                       float* crossoverStorage);

/* Redesigns both shelf stages and their broadband gains from depthDb. */
TAVRIN_DSP_API void conditionerUpdate(ConditionerState* s);

/* Clears the signal state and the depths (flat, unity stages) and publishes the cleared values. */
TAVRIN_DSP_API void conditionerReset(ConditionerState* s);

/* Detector, depth analysis and pre stage, in place; amount (clamped to 0..100) is ramped over
 * 25 ms. Does nothing before prepare or without channels. */
TAVRIN_DSP_API void conditionerPreProcess(ConditionerState* s, float** channels, int numSamples, int numChannels,
                                          float amount);

/* Publishes (also before prepare) with the four multiband reductions copied in, then runs the
 * post stage in place. */
TAVRIN_DSP_API void conditionerPostProcess(ConditionerState* s, float** channels, int numSamples, int numChannels,
                                           const float* multibandReductionDb);

/* One cookbook low shelf (slope 1) at frequencyHz, raised to 10 Hz and limited to 0.45 fs, with
 * gainDb; writes b0 b1 b2 a1 a2 into coefs. */
TAVRIN_DSP_API void dynamicsShelf(float* coefs, double sampleRate, float frequencyHz, float gainDb);

/* ---- conditioner: end ---- */

/* ============================================================================================
 * Dynamics chain (dynamics_chain.cpp)
 * ========================================================================================== */

/* The DYNAMICS module: conditioner pre stage, multiband compressor, conditioner post stage, then
 * one broadband gain, the make-up that follows the module's amount (0 to 3.14718 dB, linear in dB
 * between five points) times a compensation that follows the conditioning depths. On and off
 * move through ramps (25 ms amounts and make-up, 50 ms conditioner mixes, 0.25 s compensation),
 * so the module is transparent once they have run.
 *
 * The record holds both stages' crossover storage and their views into it: it must not be copied
 * or moved after dynamicsChainPrepare (the owner keeps it at a fixed address). */

typedef struct DynamicsChainState
{
    /* the two stages */
    MultibandState multiband;
    ConditionerState conditioner;
    /* broadband gain ramps (linear): make-up 25 ms, compensation 0.25 s */
    Smoother makeup;
    Smoother compensation;
    /* crossover integrator storage of the two stages */
    float multibandStorage[24];
    float conditionerStorage[24];
    /* 50 when on, 0 when off */
    float amount;
} DynamicsChainState;

/* A stand-alone mixer over a six-shelf cascade; its user fills every field (nothing in the
 * library prepares it), the mix ramp length included. */
typedef struct DynamicsCompensationState
{
    /* cascade: six sets b0 b1 b2 a1 a2 (run 4, 5, 2, 3, 0, 1) and state [channel][set] */
    float shelfCoefs[6][5];
    float shelfState[2][6][2];
    /* wet share 0..1, ramped towards enabled */
    Smoother mix;
    /* linear gain before the cascade */
    float inputGain;
    /* channels served (only the first two are ever touched) */
    int channels;
    uint8_t enabled;
    uint8_t prepared;
} DynamicsCompensationState;

/* Builds the whole record for the rate and channel count (1 or 2) with both stages reset, the
 * amount and make-up settled at enabled, the compensation at 1 and the conditioner's mixes at 0
 * (they fade in over 50 ms when enabled). */
TAVRIN_DSP_API void dynamicsChainPrepare(DynamicsChainState* s, double sampleRate, int channels, bool enabled);

/* Switches the module on or off; every gain follows through its ramp. Unchanged values cost only
 * comparisons. */
TAVRIN_DSP_API void dynamicsChainSetEnabled(DynamicsChainState* s, bool enabled);

/* Processes a block in place: the stages on their channels, the broadband gain on all numChannels. */
TAVRIN_DSP_API void dynamicsChainProcess(DynamicsChainState* s, float** channels, int numSamples, int numChannels);

/* Mixes the cascade output of x * inputGain into each of min(channels, numChannels, 2) channels
 * in place, by the mix ramp; does nothing unless prepared with channels. */
TAVRIN_DSP_API void dynamicsCompensationProcess(DynamicsCompensationState* s, float** channels, int numSamples,
                                                int numChannels);

/* ---- dynamics chain: end ---- */

/* ============================================================================================
 * Resonance control (resonance.cpp)
 * ========================================================================================== */

/* Dynamic cuts of two resonances, at 900 Hz and 3000 Hz. For each centre a narrow (Q 10) and a
 * wide (Q 0.72) constant-peak band-pass on the mean of the channels feed peak envelopes; when the
 * narrow band stands out by more than a few dB, a cookbook peaking cut of Q 10 at that centre
 * deepens by up to 8 dB. Filters are transposed direct form II; the cut filters follow the depths
 * every updateInterval samples. */
typedef struct ResonanceCentre
{
    /* band-pass states z1, z2: narrow, wide */
    float narrowState[2];
    float wideState[2];
    /* linear peak envelopes of the two bands */
    float envelopeNarrow;
    float envelopeWide;
    /* current cut depth, dB, 0..8 */
    float cutDb;
} ResonanceCentre;

typedef struct ResonanceTrig
{
    double cosW;  /* cos w, w = 2 pi f / sampleRate */
    double alpha; /* sin w / 20 (Q 10) */
} ResonanceTrig;

typedef struct ResonanceState
{
    /* coefficients per centre (0: 900 Hz, 1: 3000 Hz): narrow band-pass Q 10, wide band-pass
     * Q 0.72, peaking cut Q 10 at -cutDb */
    BiquadCoefficients narrowCoefs[2];
    BiquadCoefficients wideCoefs[2];
    BiquadCoefficients cutCoefs[2];
    ResonanceTrig centreTrig[2];
    /* detector and cut depth of each centre */
    ResonanceCentre centres[2];
    /* cut filter states per channel, per cut, z1 and z2 */
    float cutState[2][2][2];
    /* each cutDb after every sample, dB */
    float cutDbReading[2];
    /* 0..1 scale of both cut depths; ramp 0.035 s */
    Smoother enable;
    /* settings: rate passed to prepare (Hz) */
    double sampleRate;
    /* one-pole coefficients: envelope attack 12 ms and release 210 ms, cut attack 18 ms and
     * release 280 ms */
    float attackCoef;
    float releaseCoef;
    float cutAttackCoef;
    float cutReleaseCoef;
    /* channel count, 1..2 */
    int channels;
    /* control rate: samples until the next cut update, the interval (16 x rateFactor; 64 x
     * rateFactor in low latency), max(nearbyint(sampleRate / 48000), 1), low-latency flag */
    int updateCountdown;
    int updateInterval;
    int rateFactor;
    uint8_t lowLatency;
} ResonanceState;

/* Designs the detectors and time constants, settles `enable` at 1 or 0 (ramp 0.035 s) and resets. */
TAVRIN_DSP_API void resonancePrepare(ResonanceState* s, double sampleRate, int channels, bool enabled);

/* Clears detectors, cut depths and filter states and flattens the cuts; `enable` is kept. */
TAVRIN_DSP_API void resonanceReset(ResonanceState* s);

/* Analyses the mean of min(channels, numChannels) channels and cuts each of them in place. */
TAVRIN_DSP_API void resonanceProcess(ResonanceState* s, float** channels, int numSamples, int numChannels);

/* ---- resonance: end ---- */

/* ============================================================================================
 * Display activity and tube animation (display_activity.cpp)
 * ========================================================================================== */

/* Activity of the audio side for the displays, and the slow followers of the tube animation.
 * Activity is a weighted sum of two clamped dB ramps raised to a power (peak -48..-3 dB, level
 * -54..-9 dB) that falls to 0 once the block counter has been still longer than a window; the
 * tube followers are one-poles of the form 1 - e^(-dt/tau) with separate rise and fall times.
 * Both records are zero-initialised by their owner and used on the owner's thread. */

typedef struct ActivityState
{
    /* what the previous calls saw */
    uint64_t lastCounter; /* block counter at the previous call */
    double lastTime;      /* seconds; when the counter last changed */
    /* flags */
    uint8_t initialised; /* set by the first call */
    uint8_t seen;        /* set once a change of the counter has been seen */
} ActivityState;

typedef struct TubeAnimationState
{
    /* followers, 0..1 */
    float glow;        /* follows the activity (rise 0.095 s, fall 0.18 s) */
    float colour;      /* follows the colour stage's switch (rise 0.22 s, fall 0.34 s) */
    float compression; /* follows the compression stage's switch (rise 0.28 s, fall 0.42 s) */
    float transient;   /* follows the activity above glow (rise 0.055 s, fall 0.19 s) */
    /* animation clock */
    double phase; /* seconds, wraps at 60 */
} TubeAnimationState;

/* Activity 0..1 from the published block counter and the level and peak readings (dB). 0 on the
 * first call, for non-finite times (record untouched), and once the counter has been still for
 * longer than max(windowSeconds, 0.25); a non-finite reading counts as 0 in its term. */
TAVRIN_DSP_API float displayActivityUpdate(ActivityState* s, uint64_t blockCounter, double nowSeconds,
                                           double windowSeconds, float levelDb, float peakDb);

/* Advances the tube followers by dtSeconds (at most 0.25 s; a non-finite or non-positive step
 * changes nothing). The glow follows activity (0..1) only while either stage is on. */
TAVRIN_DSP_API void tubeAnimationUpdate(TubeAnimationState* s, double dtSeconds, float activity, bool colourOn,
                                        bool compressionOn);

/* Tube brightness 0..1: glow^0.72 times the larger of the two stage followers. */
TAVRIN_DSP_API float tubeAnimationBrightness(const TubeAnimationState* s);

/* ---- display activity: end ---- */

/* ============================================================================================
 * Display curves (display_curves.cpp)
 * ========================================================================================== */

/* Display curves: 512-point curves on logarithmic frequency grids (spectrum 80 Hz..16 kHz from 24
 * analyser bands, adaptive EQ 90 Hz..10.5 kHz from its 12 bands), each value easing towards its
 * target with rise and fall times of the form 1 - e^(-dt/tau); the two level curves are also
 * power-averaged over a third of an octave. Everything frequency-dependent is built once at
 * construction. The record owns its kernel taps on the heap: it must not be copied. */

#define TAVRIN_DISPLAY_CURVE_POINTS 512
#define TAVRIN_DISPLAY_CURVES_INPUT_SIZE 54

/* One grid point: the two bands it interpolates between and its fixed weights. */
typedef struct DisplayPoint
{
    /* interpolation */
    int32_t lowerBand;  /* band below the point (the first or last band outside the centres) */
    int32_t upperBand;  /* lowerBand + 1 between centres, else lowerBand */
    float upperShare;   /* smoothstep weight of upperBand; 0 outside the centres */
    /* frequency weights */
    float tiltDb;      /* 3 dB per octave about 1 kHz */
    float deEssWeight; /* Gaussian in octaves about 7.2 kHz, sigma 0.52 octave */
    float cutWeight;   /* 0.75 times a Gaussian about 2.8 kHz, sigma 0.45 octave */
} DisplayPoint;

/* One tap of a smoothing kernel: a grid point and its weight. */
typedef struct KernelTap
{
    int32_t point;
    float weight;
} KernelTap;

/* The taps of one point's kernel, a run inside the record's heap block of taps. */
typedef struct DisplayKernel
{
    KernelTap* first;
    KernelTap* last;
    KernelTap* capacityEnd;
} DisplayKernel;

/* The per-tick input frame (54 floats, zero-filled by its builder):
 *   0..23  analyser band levels, dB          24..35 adaptive EQ band levels, dB
 *   36..47 adaptive EQ band gains, dB        48     de-ess reduction, dB
 *   49     dynamic-cut depth (0..0.38)       50..53 multiband gain reductions, dB */
typedef struct DisplayCurvesInput
{
    float values[TAVRIN_DISPLAY_CURVES_INPUT_SIZE];
} DisplayCurvesInput;

typedef struct DisplayCurves
{
    /* curves, 0..1 */
    float spectrumLevel[TAVRIN_DISPLAY_CURVE_POINTS];  /* spectrum grid: -72 dB -> 0, -6 dB -> 1, with tilt */
    float analysisLevel[TAVRIN_DISPLAY_CURVE_POINTS];  /* analysis grid: -78 dB -> 0, -6 dB -> 1 */
    float eqGain[TAVRIN_DISPLAY_CURVE_POINTS];         /* analysis grid: 0 dB at 0.5, +-10 dB full scale */
    float reductionDepth[TAVRIN_DISPLAY_CURVE_POINTS]; /* analysis grid: 0.5 at rest, -0.05 per dB */
    float spectrumDisplay[TAVRIN_DISPLAY_CURVE_POINTS]; /* spectrumLevel smoothed across frequency */
    float analysisDisplay[TAVRIN_DISPLAY_CURVE_POINTS]; /* analysisLevel smoothed across frequency */
    /* smoothed multiband gain reductions, dB */
    float dynamicsReductionDb[4];
    /* grids */
    DisplayPoint spectrumPoints[TAVRIN_DISPLAY_CURVE_POINTS];
    DisplayPoint analysisPoints[TAVRIN_DISPLAY_CURVE_POINTS];
    /* frequency-smoothing kernels, one per point */
    DisplayKernel spectrumKernels[TAVRIN_DISPLAY_CURVE_POINTS];
    DisplayKernel analysisKernels[TAVRIN_DISPLAY_CURVE_POINTS];
} DisplayCurves;

/* A new record on the heap, constructed; null when memory is short. */
TAVRIN_DSP_API DisplayCurves* displayCurvesCreate(void);

/* Advances the curves by one tick of dtSeconds from a 54-float input frame; active: audio blocks
 * are arriving; smartOn / dynamicsOn: the module and the plug-in are on. A dt that is negative or
 * not finite moves nothing. */
TAVRIN_DSP_API void displayCurvesUpdate(DisplayCurves* c, const float* input, bool active, bool smartOn,
                                        bool dynamicsOn, double dtSeconds);

/* Copies the six curves and the four reductions (3076 floats, in field order) into curves, and
 * the spectrum then the analysis grid (1024 DisplayPoint, 24,576 bytes) into points. */
TAVRIN_DSP_API void displayCurvesRead(const DisplayCurves* c, float* curves, void* points);

/* Copies the taps of one point's kernel (analysisGrid 0: spectrum grid) into out as KernelTap and
 * returns their count (at most 23 on the spectrum grid, 25 on the analysis grid); 0 for a point
 * outside 0..511. */
TAVRIN_DSP_API int64_t displayCurvesReadWeights(const DisplayCurves* c, int analysisGrid, int point, void* out);

/* Releases the kernels and frees a record made by displayCurvesCreate; null is ignored. */
TAVRIN_DSP_API void displayCurvesDestroy(DisplayCurves* c);

/* ---- display curves: end ---- */

/* ============================================================================================
 * Adaptive vocal EQ (smart.cpp)
 * ========================================================================================== */

/* The ADAPTIVE module: an analysis-driven twelve-band vocal EQ with de-essing. Twelve constant-
 * peak band-passes (Q 0.82) feed level and peak followers; every target interval the band gains
 * move by at most 0.0105 dB towards a target built from a fixed base curve and the bands'
 * deviation from their neighbours, with an output gain that undoes the base curve's weighted
 * power change. A sibilance band (two one-pole high-passes at 3 kHz, two low-passes at 10 kHz)
 * drives a broadband de-ess gain and, on fast rises, a small dynamic cut at 3.8 and 6.2 kHz; a
 * switch adds a 14 kHz shelf. Filters are Audio EQ Cookbook biquads (smartCoefficients), every
 * design frequency held at or below 0.45 of the rate its filter runs at; followers are one-poles
 * exp(-1 / (sampleRate * ms / 1000)). The record is plain and allocates nothing. */

#define TAVRIN_SMART_BANDS 12

typedef struct SmartState
{
    /* filter designs: analysis band-passes, EQ bands, cos/sin of the design frequencies, and the
     * gains (dB) each EQ and fixed filter was last designed with (NaN forces a redesign) */
    BiquadCoefficients analysisCoefficients[TAVRIN_SMART_BANDS];
    BiquadCoefficients bandCoefficients[TAVRIN_SMART_BANDS];
    double bandTrig[TAVRIN_SMART_BANDS][2];
    double fixedTrig[3][2]; /* 3800 Hz, 14000 Hz, 6200 Hz */
    float appliedBandGainDb[TAVRIN_SMART_BANDS];
    float appliedFixedGainDb[3];
    /* filter memory: analysis (one mono signal), EQ per channel and band, fixed per filter and
     * channel; then the fixed filters: 3.8 kHz peaking cut, 14 kHz high shelf, 6.2 kHz cut */
    float analysisState[TAVRIN_SMART_BANDS][2];
    float bandState[2][TAVRIN_SMART_BANDS][2];
    float fixedState[3][2][2];
    BiquadCoefficients fixedCoefficients[3];
    /* analysis followers (linear) and gain targets (dB) */
    float levelEnvelope[TAVRIN_SMART_BANDS]; /* attack 65 ms, release 440 ms */
    float peakEnvelope[TAVRIN_SMART_BANDS];  /* attack 3.5 ms, release 140 ms */
    float bandTargetDb[TAVRIN_SMART_BANDS];
    Smoother bandGain[TAVRIN_SMART_BANDS]; /* dB, ramps over 0.55 s */
    /* published after each block: band gains (dB) and band levels at the last target update (dB) */
    float bandGainsDb[TAVRIN_SMART_BANDS];
    float bandLevelsDb[TAVRIN_SMART_BANDS];
    /* enable fade 0..1 (0.06 s; its target is the switch) and linear output gain (0.8 s) */
    Smoother enable;
    Smoother outputGain;
    double sampleRate; /* Hz */
    /* followers and their one-pole coefficients: analysis, broadband, sibilance band, de-ess */
    float levelAttack, levelRelease;
    float peakAttack, peakRelease;
    float broadbandEnvelope;
    float broadbandAttack, broadbandRelease; /* 18 ms, 240 ms */
    float highPass1, highPass2, lowPass1, lowPass2;
    float highPassCoef, lowPassCoef; /* 1 - exp(-2 pi f / sampleRate) for 3 kHz and 10 kHz */
    float sibilanceEnvelope;
    float deEssDb; /* smoothed de-ess reduction, dB */
    float sibilanceAttack, sibilanceRelease; /* 1 ms, 78 ms */
    float deEssAttack, deEssRelease;         /* 1.4 ms, 92 ms */
    float deEssReductionDb; /* published: deEssDb after the last block */
    /* transient softening: fade 0..1 (0.075 s), sibilance-rise followers and the dynamic cut */
    Smoother transientSoftening;
    float transientFast, transientSlow;
    float dynamicCut; /* depth 0..0.38 */
    float transientFastAttack, transientFastRelease; /* 1 ms, 72 ms */
    float transientSlowAttack, transientSlowRelease; /* 42 ms, 420 ms */
    float dynamicCutAttack, dynamicCutRelease;       /* 9 ms, 430 ms */
    float dynamicCutDepth; /* published: dynamicCut after the last block */
    /* settings, dB, 0..8 */
    float rangeDb;
    float deEssMaxDb;
    /* output-gain compensation cache: its inputs and its linear gain */
    float cachedRangeDb, cachedEnable;
    float cachedCompensation;
    bool compensationValid;
    int channels; /* 1..2 */
    /* control-rate countdowns and intervals, samples */
    int targetsCountdown, coefficientCountdown, fixedCountdown;
    int targetsInterval, coefficientInterval, fixedInterval;
    int levelCountdown, levelInterval;
    int rateFactor;  /* max(1, nearbyint(sampleRate / 48000)) */
    int qualityMode; /* 0 standard, 1 low latency, 2 high quality */
    int decimationCount; /* samples collected towards the next half-rate analysis sample */
    /* control values */
    float broadbandLevelDb; /* at the last level reading; -120 after reset */
    float deEssTargetDb;
    float dynamicCutTarget;
    float deEssGain; /* linear broadband de-ess gain */
    float decimationSum;
    bool lowLatency; /* the analysis runs at half rate */
} SmartState;

/* Prepares for a sample rate (Hz) and 1..2 channels with the initial switches and settings
 * (rangeDb and deEssMaxDb clamped to 0..8, qualityMode to 0..2); leaves the record reset. */
TAVRIN_DSP_API void smartPrepare(SmartState* s, double sampleRate, int channels, bool enabled, float rangeDb,
                                 float deEssMaxDb, bool transientSoftening, int qualityMode);

/* Applies a quality mode (clamped to 0..2). Entering or leaving low latency redesigns and clears
 * the analysis; followers, targets and the EQ carry on; shorter intervals take effect at once. */
TAVRIN_DSP_API void smartSetQuality(SmartState* s, int qualityMode);

/* Moves the band targets one bounded step from the analysis and retargets the band gains and the
 * output gain; called every target interval with the broadband level in dB (below -55 dB the
 * targets hold while the module is on, and return to flat when it is off). */
TAVRIN_DSP_API void smartUpdateTargets(SmartState* s, float broadbandLevelDb);

/* Redesigns the EQ filters whose ramped gain changed since their last design. */
TAVRIN_DSP_API void smartUpdateCoefficients(SmartState* s);

/* Clears all signal state: followers at rest, targets and gains flat, every filter at 0 dB,
 * published values at their rest values; switches, settings and intervals are kept. */
TAVRIN_DSP_API void smartReset(SmartState* s);

/* Processes min(numChannels, channels) channels of numSamples in place and publishes the band
 * gains, de-ess reduction and dynamic-cut depth; numChannels <= 0 does nothing. */
TAVRIN_DSP_API void smartProcess(SmartState* s, float** channels, int numSamples, int numChannels);

/* ---- adaptive vocal eq: end ---- */

/* ============================================================================================
 * Polish stage (polish.cpp)
 * ========================================================================================== */

/* Air and body shaping of the POLISH module. The linear part is a fixed cascade of 22 cookbook
 * biquads (shelves and peaks, designed through smartCoefficients) whose gains follow five
 * smoothed settings, then a level-compensation gain. The nonlinear part is a level-dependent
 * polynomial shaper (k2 x^2 + k3 x^3, the coefficients moving with an envelope of |x|) behind a
 * 5 Hz DC blocker; its output is added to the linear result and its amount follows the positive
 * part of setting 0 ("air"). Settings: S0 air (-100..200), S1..S4 -100..100. */

/* Signal memory of the shaper for one channel at one rate. */
typedef struct PolishNonlinearSlot
{
    float envelope;   /* follower of |x|, linear */
    float lastShaped; /* previous shaper output (DC blocker input) */
    float output;     /* previous DC blocker output */
} PolishNonlinearSlot;

typedef struct PolishState
{
    /* linear cascade: coefficients, the settings they were designed for, identity flags */
    BiquadCoefficients sections[22];
    float appliedSettings[5];
    bool sectionActive[22];
    float sectionState[2][22][2]; /* [channel][section][s1, s2] */

    /* ramps: the five settings (0.025 s) and the nonlinear amount 0..1 (0.04 s) */
    Smoother setting[5];
    Smoother amount;

    /* shaper memory: slots 0, 1 channels 0, 1 at the base rate; 2, 3 the same on the 4x path */
    PolishNonlinearSlot nonlinearState[4];

    double sampleRate; /* base rate, Hz */

    /* level compensation of the last design */
    float gainDb;
    float linearGain;

    /* amount compensation cache of the shaper */
    float cachedAmount;
    float cachedAmountGain;

    /* one-pole coefficients of the shaper envelope (8 ms attack, 120 ms release) and DC pole
     * exp(-2 pi 5 / rate), at the base rate and at 4x the base rate */
    float envelopeAttack;
    float envelopeRelease;
    float envelopeAttack4x;
    float envelopeRelease4x;
    float dcPole;
    float dcPole4x;

    int maxBlock;        /* largest block polishProcess accepts, samples */
    int latencyPosition; /* write position of the oversampled path's latency lines */

    /* control rate: samples until the next design and the interval (8, or 64 in low latency) */
    int updateCountdown;
    int updateInterval;

    /* quality switches and cache validity */
    bool highQuality;     /* the shaper runs on the caller's 4x path */
    bool lowLatency;      /* identity sections are skipped */
    bool settingsValid;   /* appliedSettings describe the current design */
    bool amountGainValid; /* cachedAmount and cachedAmountGain are valid */
} PolishState;

/* Full preparation; designs for `settings`, leaves the record reset and the ramps settled there.
 * channels is accepted for symmetry; nothing depends on it. */
TAVRIN_DSP_API void polishPrepare(PolishState* s, double sampleRate, int channels, int maxBlock,
                                  const float settings[5], bool highQuality);

/* Retargets the five setting ramps (clamped to their ranges) and the nonlinear amount. */
TAVRIN_DSP_API void polishSet(PolishState* s, const float settings[5]);

/* Redesigns the cascade and the level compensation for five setting values; returns at once when
 * they equal the last design. Sections that become identities have their states cleared. */
TAVRIN_DSP_API void polishUpdate(PolishState* s, const float values[5]);

/* Clears filter and shaper memory and the design cache; ramps and coefficients stay. */
TAVRIN_DSP_API void polishReset(PolishState* s);

/* Linear part in place on up to two channels (more are ignored). Advances the setting ramps and,
 * unless highQuality, writes the per-sample nonlinear amount to amounts[0..numSamples). */
TAVRIN_DSP_API void polishLinear(PolishState* s, float** channels, int numSamples, int numChannels,
                                 float* amounts);

/* One sample of the shaper with its DC blocker and amount compensation; slot points at the
 * `envelope` field of one nonlinearState entry. */
TAVRIN_DSP_API float polishNonlinear(PolishState* s, float input, float amount, float* slot, float attackCoef,
                                     float releaseCoef);

/* Whole stage at the base rate in place on up to two channels: linear part plus the shaper run on
 * a copy of the input. copyBuffers: one per channel, amounts: numSamples floats each. A block
 * longer than maxBlock, or no channel, passes untouched. For highQuality false: with it set, the
 * amount ramp belongs to the caller's 4x path and amounts is read as the caller left it. */
TAVRIN_DSP_API void polishProcess(PolishState* s, float** channels, int numSamples, int numChannels,
                                  float** copyBuffers, float* amounts);

/* Designs one section: kind 0 low shelf, 1 peaking, other high shelf; q is Q or shelf slope;
 * the frequency is limited to 10 Hz .. 0.45 sampleRate; |gainDb| < 1e-9 gives the identity. */
TAVRIN_DSP_API void polishCoefficients(BiquadCoefficients* out, int kind, double sampleRate, float frequency,
                                       float q, float gainDb);

/* ---- polish: end ---- */

/* ============================================================================================
 * Tone shaper (tone_shaper.cpp)
 * ========================================================================================== */

/* Equalisation after the tone kernels of the CHARACTER module: a tilt of two opposite cookbook
 * shelves of slope 1 at 1 kHz (0.0225 dB per unit of amount, -240..240 units, so +-5.4 dB), a
 * smoothing cut (cookbook peak, Q 1, at 4.5 or 6 kHz, -3 or -6 dB at full depth) and the small
 * make-up gain that goes with the cut. Designs are cached on their inputs. */
typedef struct ToneShaperState
{
    /* filters, in processing order: low shelf -g, high shelf +g, smoothing cut */
    BiquadCoefficients lowShelf;
    BiquadCoefficients highShelf;
    BiquadCoefficients smoothingCut;
    float filterState[2][3][2]; /* [channel][filter][s1, s2] */

    /* ramps: tilt amount (0.025 s), cut depth 0..1 and linear make-up gain (0.035 s) */
    Smoother shelfAmount;
    Smoother smoothingDepth;
    Smoother smoothingGain;

    double sampleRate; /* Hz */
    int channels;      /* 1..2 */
    int maxBlock;      /* largest block processed, samples */

    /* variant switches: cut at 6 kHz instead of 4.5 kHz; -6 dB instead of -3 dB */
    int cutAtHigh;
    int deepCut;

    /* control rate: samples until the next design and the interval (8, or 64 in low latency) */
    int updateCountdown;
    int updateInterval;
    bool lowLatency;

    /* inputs of the last design */
    bool designValid;
    double designedSampleRate;
    float designedShelfAmount;
    float designedSmoothingDepth;
    int designedCutAtHigh;
    int designedDeepCut;
} ToneShaperState;

/* Full preparation: ramps settled at the given tilt (clamped to +-240) and warm state, filters
 * designed, states clear. channels is clamped to 1..2; cutAtHigh and deepCut to 0..1. */
TAVRIN_DSP_API void toneShaperPrepare(ToneShaperState* s, double sampleRate, int channels, int maxBlock,
                                      float shelfAmount, bool warm, int cutAtHigh, int deepCut);

/* Switches the smoothing cut: depth and make-up gain ramp over 0.035 s, the switches (clamped to
 * 0..1) reach the filter at the next design. */
TAVRIN_DSP_API void toneShaperSetWarm(ToneShaperState* s, bool warm, int cutAtHigh, int deepCut);

/* Designs the three filters for a tilt amount (clamped to +-240) and a cut depth (clamped to
 * 0..1); returns at once when these and the switches equal the last design. */
TAVRIN_DSP_API void toneShaperUpdate(ToneShaperState* s, double sampleRate, float shelfAmount, float depth);

/* Clears the filter states and the design countdown; designs and ramps stay. */
TAVRIN_DSP_API void toneShaperReset(ToneShaperState* s);

/* In place on min(numChannels, channels) channels. A block longer than maxBlock, or no channel,
 * passes untouched. */
TAVRIN_DSP_API void toneShaperProcess(ToneShaperState* s, float** channels, int numSamples, int numChannels);

/* Cookbook shelf of slope 1 (high: false low shelf, true high shelf), frequency in Hz, not
 * limited. */
TAVRIN_DSP_API void toneShaperShelf(BiquadCoefficients* out, bool high, double sampleRate, float frequency,
                                    float gainDb);

/* ---- tone shaper: end ---- */

/* ============================================================================================
 * Tone trim (tone_trim.cpp)
 * ========================================================================================== */

/* The master tone trim: the bipolar control (-100..100) as a broadband gain plus two cookbook high
 * shelves, designed and run in double precision. The shelves are 48 kHz designs whose corners
 * are mapped to the running rate through the bilinear warping, so the response is the same at
 * every rate; each design change is cross-faded over 32 samples by interpolating coefficients. */
typedef struct ToneTrimState
{
    double sampleRate; /* Hz */

    /* broadband linear gain: current, of the last design, per-sample step of the fade */
    double gain;
    double gainTarget;
    double gainStep;

    float designedTrim;  /* trim of the last design; 1000 forces a design */
    int updateCountdown; /* samples until the next design while the trim ramps */
    int fadeCount;       /* samples left in the running cross-fade */

    /* shelves 0 and 1 as b0, b1, b2, a1, a2: current, last design, per-sample fade steps */
    double coefficients[2][5];
    double targetCoefficients[2][5];
    double coefficientSteps[2][5];
    double filterState[2][2][2]; /* [channel][shelf][s1, s2] */

    Smoother trim; /* -100..100, 0.025 s */
} ToneTrimState;

/* Full preparation: the record is cleared and settles on the design for trim (clamped to
 * +-100) without a fade. */
TAVRIN_DSP_API void toneTrimPrepare(ToneTrimState* s, double sampleRate, float trim);

/* Designs for a trim value and starts a 32-sample cross-fade to it; returns at once when the
 * value equals the last design. */
TAVRIN_DSP_API void toneTrimUpdate(ToneTrimState* s, float trim);

/* Clears the filter states and the design countdown. */
TAVRIN_DSP_API void toneTrimReset(ToneTrimState* s);

/* In place on numChannels clamped to 0..2. Settled at 0 with silent filters, the block is left
 * untouched (bit-exact). */
TAVRIN_DSP_API void toneTrimProcess(ToneTrimState* s, float** channels, int numSamples, int numChannels);

/* Cookbook high shelf in double: out = b0, b1, b2, a1, a2 divided by a0; frequency is a 48 kHz
 * design value mapped to sampleRate; slope as in the cookbook. */
TAVRIN_DSP_API void toneTrimShelf(double out[5], double sampleRate, double frequency, double gainDb,
                                  double slope);

/* ---- tone trim: end ---- */

/* ============================================================================================
 * Analog detector, band detector, kernels and noise (analog_detector.cpp,
 * analog_band_detector.cpp, analog_kernels.cpp, analog_noise.cpp)
 * ========================================================================================== */

/* The per-sample detection and filtering blocks of the analog circuit model.
 *
 * AnalogDetector turns the model's input into six gains (DetectorGains) and six readings in dB.
 * It combines a compressor side chain (DC high-pass, low shelf, a low-pass tuned so that 6 kHz
 * sits tiltDb below 1 kHz, normalised to 0 dB at 1 kHz; a three-point true-peak estimate, a
 * hold-and-release envelope, a soft-knee static curve and two attack/release smoothers) with
 * AnalogBandDetector, which follows the level and the spectral brightness of the signal and
 * yields a program-dependent colour gain. A detector of type 1 or 2 delays its gains by 16 or 112
 * samples to line up with the model's latency. All detector arithmetic is double precision.
 *
 * AnalogKernel is one engine entry's filter: five first-order sections, then a linear-phase FIR
 * (17 or 193 taps, single precision, doubled history ring) or, for the low-latency type, a
 * six-term mix of the input, its two previous values and three one-pole low-passes.
 * AnalogNoise is a program-noise generator: eight one-pole noise bands and up to twenty sines
 * produced by rotation, all drawn from one xorshift32 source. */

/* One second-order section of the detectors' filters, normalised by a0, in transposed direct
 * form II: out = in b0 + s1; s1 = in b1 - out a1 + s2; s2 = in b2 - out a2. */
typedef struct AnalogDetectorSection
{
    double b0, b1, b2, a1, a2; /* coefficients */
    double s1, s2;             /* state */
} AnalogDetectorSection;

typedef struct AnalogBandDetector
{
    /* band filters: two Butterworth low-pass sections at min(0.18 r, 2200) Hz (low band), two
     * Butterworth high-pass sections at min(0.22 r, 3000) Hz (high band) */
    AnalogDetectorSection lowSections[2];
    AnalogDetectorSection highSections[2];
    /* derived coefficients */
    double rate;            /* Hz, clamped to 8000..384000 */
    double lowGain;         /* linear; makes the low band 0 dB at 1 kHz */
    double highGain;        /* linear; makes the high band 0 dB at min(0.35 r, 8000) Hz */
    double envelopeRelease; /* per-sample release factor of the three envelopes (3 ms) */
    /* envelope state: linear peaks and their hold timers in seconds */
    double lowEnvelope, highEnvelope, fullEnvelope;
    double lowHold, highHold, fullHold;
    /* per-sample smoothing factors k0..k7 */
    double k[8];
    /* smoothed terms m0..m4, dB */
    double m[5];
    /* results of the last sample, dB; the detector reads the three terms */
    double resultDb, sumTerm, levelTerm, brightTerm;
    /* brightness measure: one-pole high-pass pole v and gain G at min(0.2 r, 3000) Hz, and the
     * per-sample factor of the two power smoothers (50 ms) */
    double tiltPole, tiltGain, powerCoefficient;
    /* brightness state; brightness is the high-passed share of the power, 0..1 */
    double tiltInput, tiltOutput, inputPower, highPower, brightness;
    /* the high-pass's power response at 20, 80, 315, 1000, 1250, 5000, 8000 and 20000 Hz */
    double brightnessNodes[8];
    /* the terms taken through logarithms, each envelope's kept while that envelope holds
     * still: the envelopes they were taken of, the low-band power term t2, the full-band
     * level in dB, its level weight and its power term (at most 4); termsKept is 0 until they
     * are first formed and after a clear */
    double loggedLowEnvelope, loggedFullEnvelope;
    double lowPowerTerm, fullLevelDb, fullLevelWeight, fullPowerTerm;
    uint32_t termsKept;
} AnalogBandDetector;

/* The six gains of one detector sample. The model's first path uses the A gains, its second
 * path the B gains (the B gains apply half the colour in dB). */
typedef struct DetectorGains
{
    float colourA, compressionA, combinedA;
    float colourB, compressionB, combinedB;
} DetectorGains;

typedef struct AnalogDetector
{
    /* side-chain settings */
    double highPassHz;  /* DC high-pass corner, Hz; 0 or less switches it off */
    int32_t sideFilter; /* low-pass kind: below 2 one-pole tilt; 3 first- and second-order
                         * sections; 2 and above 3 fourth-order Butterworth */
    double sideQ;       /* Q of the second-order section of kind 3 */
    double shelfDb;     /* low shelf gain, dB */
    double shelfHz;     /* low shelf corner, Hz */
    double tiltDb;      /* level at 6 kHz relative to 1 kHz that the low-pass is tuned to, dB */
    /* static curve: threshold (dB), reduction per dB over it, knee width (dB) */
    double thresholdDb, slope, kneeDb;
    /* gain smoothers: attack times (s), weight of the fast one (0..1), common release (s) */
    double attackFast, attackSlow, fastWeight, release;
    /* peak envelope: hold and release times, s */
    double holdTime, peakRelease;
    /* sample rate (Hz, at least 8000) and its inverse */
    double rate, inverseRate;
    /* peak detector state: linear envelope, reductions in dB, hold left in s */
    double envelope, fastReduction, slowReduction, grDb, holdLeft;
    /* per-sample smoothing factors exp(-1 / (rate * time)) */
    double fastAttackCoefficient, slowAttackCoefficient, releaseCoefficient, peakReleaseCoefficient;
    /* side-chain coefficients: shelf y = b0 x + b1 x[n-1] + pole y[n-1], tilt pole, gain that
     * makes the whole side chain 0 dB at 1 kHz */
    double shelfPole, shelfB0, shelfB1, tiltCoefficient, normalisingGain;
    /* side-chain state: shelf memories, tilt state, the last two side-chain outputs */
    double shelfInput, shelfOutput, tiltState, newestSide, olderSide;
    /* side-chain low-pass sections (sideFilter 2 and above) */
    AnalogDetectorSection sideSections[2];
    /* DC high-pass y = gain (x - x[n-1]) + pole y[n-1] */
    double highPassPole, highPassGain, highPassInput, highPassOutput;
    /* level and brightness half */
    AnalogBandDetector band;
    /* alignment delay: one ring per gain, in DetectorGains order; ringLength 0, 16 or 112 */
    float gainRings[6][112];
    int32_t ringPosition, ringLength;
    /* readings, dB: combinedA, compressionA, colourA, combinedB, compressionB, colourB */
    double readingsDb[6];
} AnalogDetector;

/* One engine entry of the per-rate section table: five first-order sections (c0, c1, c2) of
 * y = c0 x + c1 x[n-1] + c2 y[n-1]; a section (1, 0, 0) is the identity. */
typedef struct AnalogSectionEntry
{
    double sections[5][3];
} AnalogSectionEntry;

/* One engine entry of the per-rate kernel table, packed as stored: the low-latency mix d0..d5,
 * then the 17 standard taps, then the 193 high taps (888 bytes). */
typedef struct AnalogKernelEntry
{
    double mix[6];
    float standardTaps[17];
    float highTaps[193];
} AnalogKernelEntry;

typedef struct AnalogKernelSection
{
    double c0, c1, c2; /* y = c0 x + c1 x1 + c2 y1 */
    double x1, y1;     /* memories; y1 is stored as 0 below 1e-30 in magnitude */
    uint8_t active;    /* 0 for the identity (1, 0, 0), which is skipped */
} AnalogKernelSection;

typedef struct AnalogKernel
{
    /* leading first-order sections */
    AnalogKernelSection sections[5];
    /* FIR: taps, and the doubled ring of past section outputs (history[position + k] is the
     * output of k pushes ago, for k < tapCount) */
    float taps[193];
    float history[386];
    /* low-latency mix: poles of the one-pole low-passes at 200, 1500 and 8000 Hz, and d0..d5 */
    double poles[3];
    double mix[6];
    /* low-latency state: the three low-pass states, the section output one and two pushes ago,
     * and the mix output of the last push */
    double lowPass[3];
    double previous[2];
    float economyOut;
    /* FIR ring position, and the tap count: 0 (type 0), 17 (type 1) or 193 (type 2) */
    int32_t position;
    int32_t tapCount;
} AnalogKernel;

typedef struct AnalogNoise
{
    /* noise bands at 10, 30, 100, 300, 1000, 3000, 10000 and 35000 Hz: one-pole poles, input
     * gains (the band's RMS is its level) and states */
    double bandPoles[8];
    double bandGains[8];
    double bandStates[8];
    /* sines: per-sample rotation sin w and cos w, phasor, peak amplitude */
    double sineStepSin[20];
    double sineStepCos[20];
    double phasorSin[20];
    double phasorCos[20];
    double sineAmplitudes[20];
    /* xorshift32 state (never 0), sines in use, samples since the last phasor renormalisation */
    uint32_t xorshiftState;
    int32_t sineCount;
    int32_t renormCounter;
} AnalogNoise;

/* Designs the band filters, the brightness measure and the smoothing factors for sampleRate
 * (clamped to 8000..384000 Hz; NaN means 48000) and clears the signal state. */
TAVRIN_DSP_API void analogBandPrepare(AnalogBandDetector* band, double sampleRate);

/* One sample (clamped to +-8; non-finite counts as 0); returns the colour gain 10^(resultDb/20). */
TAVRIN_DSP_API float analogBandDetect(AnalogBandDetector* band, float x);

/* Level curve value for the current brightness at levelDb: which 0 the level-dependent curve,
 * any other value the brightness correction. */
TAVRIN_DSP_API double analogBandCurve(const AnalogBandDetector* band, double levelDb, uint8_t which);

/* Gain delay by type (0: none, 2: 112 samples, other: 16), rate = max(sampleRate, 8000) (a
 * non-finite rate means 48000), coefficients of both halves; then analogDetectorReset. */
TAVRIN_DSP_API void analogDetectorPrepare(AnalogDetector* detector, double sampleRate, int type);

/* Recomputes the peak detector's coefficients from its settings and rate; clears the side-chain
 * low-pass states. */
TAVRIN_DSP_API void analogPeakUpdate(AnalogDetector* detector);

/* Clears all signal state of both halves; rings read 1.0, readings 0. Settings and coefficients
 * stay. */
TAVRIN_DSP_API void analogDetectorReset(AnalogDetector* detector);

/* One sample of the peak detector alone; returns its gain 10^(-grDb/20). */
TAVRIN_DSP_API float analogPeakDetect(AnalogDetector* detector, float x);

/* One sample: fills all six gains (delayed by ringLength) and the readings and returns gains.
 * mode 2: colour only (the peak detector does not run, R0, R1, R3, R4 keep their values);
 * mode 4: the A compression and combined gains are 1; any other mode: everything. */
TAVRIN_DSP_API DetectorGains* analogDetect(AnalogDetector* detector, DetectorGains* gains, float x, int mode);

/* Loads one engine entry (type 0: low-latency mix; 1: 17 standard taps; other: 193 high taps)
 * and the rate block's three low-pass poles; then analogKernelReset. */
TAVRIN_DSP_API void analogKernelPrepare(AnalogKernel* kernel, const AnalogSectionEntry* sectionEntry,
                                        const AnalogKernelEntry* kernelEntry, const double poles[3], int type);

/* Zeroes the history, every memory, economyOut and the ring position; the entry stays. */
TAVRIN_DSP_API void analogKernelReset(AnalogKernel* kernel);

/* Feeds one sample. */
TAVRIN_DSP_API void analogKernelPush(AnalogKernel* kernel, float x);

/* Output after the last push; no side effect. The FIR sum runs in single precision as four
 * interleaved partial sums, combined (s0 + s1) + (s2 + s3), then the remaining taps in order. */
TAVRIN_DSP_API float analogKernelRead(const AnalogKernel* kernel);

/* Designs the bands and sines of one level row (48 doubles: eight band RMS levels, then twenty
 * (frequency Hz, RMS level) pairs, a pair used when both are above 0) for sampleRate (a rate
 * that is not finite or not above 0 means 48000); seed 0 means 1; then analogNoiseReset. */
TAVRIN_DSP_API void analogNoisePrepare(AnalogNoise* noise, const double* levels, double sampleRate, uint32_t seed);

/* Clears the band states and the renormalisation count and draws new sine phases from the
 * continuing random state (one draw per sine). */
TAVRIN_DSP_API void analogNoiseReset(AnalogNoise* noise);

/* Next noise sample; draws one random number per band with a non-zero level. */
TAVRIN_DSP_API float analogNoiseNext(AnalogNoise* noise);

/* ---- analog detection: end ---- */

/* ============================================================================================
 * Analog stages: derivatives, standard and high (analog_stage_blocks.cpp, analog_derivatives.cpp,
 * analog_standard.cpp, analog_high.cpp)
 * ========================================================================================== */

/* The harmonic generator of the analog circuit model. Per input sample a stage turns one sample
 * into four deviation signals: harmonic terms of the signal (orders 2 and 3 at the sample rate in
 * the derivatives stage; orders 2 to 5 and two intermodulation products of the band above 12 kHz,
 * at 2x or 4x the sample rate through a windowed-sinc interpolator and decimator, in the standard
 * and high stages), each split into three level zones (nodes at -30, -18 and -6 dB), shaped by a
 * bank of twelve bilinear one-pole low-passes (20 Hz to 40 kHz) with fixed weight tables, and
 * clamped to 30 % of the working signal's level (never below 0.005). Outputs 0 and 1 carry the
 * unscaled sums, outputs 2 and 3 the same sums with every harmonic order scaled (0.9, 0.8, 0.25,
 * 0.15) and the products by 0.2. All arithmetic is double precision; filter states whose
 * magnitude falls below 1e-30 are stored as 0. Latency: 0, 8 and 16 input samples.
 *
 * mode arguments: 2 writes only out[2] (the others 0), 4 only out[2] and out[3]; any other value
 * all four. The state advances identically in every mode. */

/* Leading fields of every stage record. r is the stage's working rate: the sample rate, 2x or 4x
 * it. A field that a stage does not use keeps its place: its prepare leaves such a coefficient
 * alone, and every reset zeroes all the signal fields (means, peak, positions). */
typedef struct AnalogStageCommon
{
    /* level follower at r: one-pole mean square (200 ms) and instant-attack peak (50 ms release) */
    double meanSquareCoefficient;
    double meanSquare;
    double peak;
    double peakReleaseCoefficient;
    /* 10 Hz means of the squared and the fourth-order term (the latter oversampled stages only) */
    double slowCoefficient;
    double slowSquare;
    double slowQuartic;
    /* oversampled stages: 20 ms power and 250 Hz mean of the squared band above 12 kHz */
    double productPowerCoefficient;
    double productPower;
    double productMeanCoefficient;
    double productMean;
    /* derivatives stage: mean square of the low-passed input */
    double filteredPower;
    /* oversampled stages: write positions of the input history and of the branch rings */
    int32_t inputPosition;
    int32_t ringPosition;
} AnalogStageCommon;

/* One second-order section, divided by a0, run in transposed direct form II in double precision.
 * A newly constructed record needs b0 = 1 to pass its input through before any prepare. */
typedef struct AnalogBiquadSection
{
    double b0;
    double b1;
    double b2;
    double a1;
    double a2;
    /* signal memory */
    double z1;
    double z2;
} AnalogBiquadSection;

/* Derivatives stage: at the sample rate, no latency (the low-latency quality). */
typedef struct AnalogDerivativesState
{
    AnalogStageCommon common;
    /* bank coefficients at the sample rate, one per band */
    double bandPoles[12];
    double bandGains[12];
    /* signal memory, one row per branch (order 2 then 3, zones 0 to 2) */
    double previousValues[6];
    double bandOutputs[6][12];
    /* sections[8]: the second-order input low-pass at min(fs / 8, 12000) Hz; 0 to 7 are not run */
    AnalogBiquadSection sections[9];
} AnalogDerivativesState;

/* Standard stage: 2x oversampled, 17-tap interpolation and decimation, 8 samples of latency.
 * Harmonic branch j (never 6 or 9) carries order 2 + j / 3 in zone j % 3; product branch k the
 * difference product (k < 3) or the cubic product in zone k % 3. Rings and the history hold each
 * value twice (at i and i + length) so that every filter sum reads consecutive values. */
typedef struct AnalogStandardState
{
    AnalogStageCommon common;
    /* interpolation and decimation filter, normalised to sum 1 */
    double taps[17];
    /* the last 9 clamped inputs, newest first from common.inputPosition */
    double inputHistory[18];
    /* bank coefficients at the sample rate */
    double bandPoles[12];
    double bandGains[12];
    /* decimated branch values one input sample earlier */
    double previousHarmonic[12];
    double previousProduct[6];
    /* the last 17 oversampled branch values, newest first from common.ringPosition */
    double harmonicRings[12][34];
    double productRings[6][34];
    /* bank state per branch */
    double harmonicBandOutputs[12][12];
    double productBandOutputs[6][12];
    /* 0-3: 8th-order Butterworth high-pass at 12 kHz; 4-5: 4th-order low-pass at 4 kHz (difference
     * product); 6-7: 4th-order high-pass at 15 kHz (cubic product); each corner at most 0.49 r;
     * 8 is not run */
    AnalogBiquadSection sections[9];
} AnalogStandardState;

/* High stage: the standard stage at 4x, 65-tap interpolation and decimation, 16 samples of
 * latency. Fields as in AnalogStandardState. */
typedef struct AnalogHighState
{
    AnalogStageCommon common;
    double taps[65];
    double inputHistory[34];
    double bandPoles[12];
    double bandGains[12];
    double previousHarmonic[12];
    double previousProduct[6];
    double harmonicRings[12][130];
    double productRings[6][130];
    double harmonicBandOutputs[12][12];
    double productBandOutputs[6][12];
    AnalogBiquadSection sections[9];
} AnalogHighState;

/* Computes every coefficient for sampleRate (not finite: 96000 Hz; else clamped to
 * 8000..384000 Hz), then resets. Allocates nothing. */
TAVRIN_DSP_API void analogDerivativesPrepare(AnalogDerivativesState* s, double sampleRate);
/* Clears all signal state; coefficients stay. */
TAVRIN_DSP_API void analogDerivativesReset(AnalogDerivativesState* s);
/* Processes one input sample (clamped to -2..2) and writes the four deviation signals. */
TAVRIN_DSP_API void analogDerivativesProcess(AnalogDerivativesState* s, float out[4], float x);
/* analogDerivativesProcess, then clears the outputs that mode does not use. */
TAVRIN_DSP_API void analogDerivativesProcessMode(AnalogDerivativesState* s, float out[4], float x, int mode);

/* Computes every coefficient and the taps for sampleRate (not finite: 96000 Hz; else clamped to
 * 8000..384000 Hz) at the working rate 2 x sampleRate, then resets. Allocates nothing. */
TAVRIN_DSP_API void analogStandardPrepare(AnalogStandardState* s, double sampleRate);
/* Clears all signal state and both positions; coefficients and taps stay. */
TAVRIN_DSP_API void analogStandardReset(AnalogStandardState* s);
/* Processes one input sample (clamped to -2..2); the outputs lag the input by 8 samples. */
TAVRIN_DSP_API void analogStandardProcess(AnalogStandardState* s, float out[4], float x);
/* analogStandardProcess for the outputs that mode uses, 0 in the others; same state updates. */
TAVRIN_DSP_API void analogStandardProcessMode(AnalogStandardState* s, float out[4], float x, int mode);

/* As analogStandardPrepare, at the working rate 4 x sampleRate with 65 taps. */
TAVRIN_DSP_API void analogHighPrepare(AnalogHighState* s, double sampleRate);
/* Clears all signal state and both positions; coefficients and taps stay. */
TAVRIN_DSP_API void analogHighReset(AnalogHighState* s);
/* Processes one input sample (clamped to -2..2); the outputs lag the input by 16 samples. */
TAVRIN_DSP_API void analogHighProcess(AnalogHighState* s, float out[4], float x);
/* analogHighProcess for the outputs that mode uses, 0 in the others; same state updates. */
TAVRIN_DSP_API void analogHighProcessMode(AnalogHighState* s, float out[4], float x, int mode);

/* ---- analog stages: end ---- */

/* ============================================================================================
 * Analog model, wrapper, quality objects and processor (analog_model.cpp, analog_wrapper.cpp,
 * analog_processor.cpp, analog_rate_tables.cpp)
 * ========================================================================================== */

/* The analog circuit model and its top level, the analog processor: an analog-style colour or
 * compression effect on up to two channels.
 *
 * AnalogModel is one channel of the circuit. Per sample it runs the stage of its type
 * (derivatives, standard or high: latency 0, 8 or 16 samples) and feeds the input plus the stage
 * outputs into up to sixteen AnalogKernel filters (latency 0, 8 or 96), weights the kernel
 * outputs with nine engine weights and the detector gains and returns the result aligned with its
 * input delayed by 0, 16 or 112 samples. Engine entries: 0 the latency-aligned dry signal, 2
 * colour, 4 compression, 6 both (1, 3, 5 and 7 are alternates no wrapper selects; 8 repeats 7).
 * AnalogQuality is a stereo instance of one model type: two models, a shared detector for linked
 * stereo detection, and linear fades of the engine weights (20 ms) and of the path mix (50 ms).
 * AnalogWrapper holds the three quality types and runs one. AnalogProcessor runs one wrapper per
 * internal analog mode (0 low latency: 0 samples; 1 standard: 16 samples plus a 96-sample delay;
 * 2 high quality: 112 samples), holds and then crossfades over 45 ms between standard and high
 * quality, and can hand back its input delayed to line up with its output.
 *
 * The per-rate section and kernel data comes from six rate blocks (44.1, 48, 88.2, 96, 176.4 and
 * 192 kHz); a quality object takes the block nearest its rate (a tie keeps the lower rate). */

/* One rate block of the section table: the block's rate (Hz) and the nine engine entries. */
typedef struct AnalogRateSectionBlock
{
    double sampleRate;
    AnalogSectionEntry entries[9];
} AnalogRateSectionBlock;

/* One rate block of the kernel table: the block's rate (Hz), the poles exp(-2 pi f / rate) of the
 * low-latency mix's low-passes at 200, 1500 and 8000 Hz, and the nine engine entries. */
typedef struct AnalogRateKernelBlock
{
    double sampleRate;
    double poles[3];
    AnalogKernelEntry entries[9];
} AnalogRateKernelBlock;

typedef struct AnalogModel
{
    /* slots 1-7: engine entries 1-7 on the stage's first outputs; slots 10-15: entries 2-7 on its
     * scaled outputs (slot 8 + entry); slots 0, 8 and 9 are never prepared or read */
    AnalogKernel kernels[16];
    /* the model's own detector, used when the caller passes no gains */
    AnalogDetector detector;
    /* 0 low latency, 1 standard, 2 high quality; another value makes process return NaN */
    int32_t modelType;
    /* the stage of each type; only the one of modelType is prepared, reset and run */
    AnalogDerivativesState derivatives;
    AnalogStandardState standard;
    AnalogHighState high;
    /* program noise generators noise0, noise1, noise2 */
    AnalogNoise noise[3];
    /* input delayed by latency (dry) and by latency2 (aligned with the stage outputs) */
    float dryRing[112];
    float alignRing[16];
    int32_t dryPosition;
    int32_t alignPosition;
    /* samples: 0 and 0 (type 0), 16 and 8 (type 1), 112 and 16 (type 2) */
    int32_t latency;
    int32_t latency2;
} AnalogModel;

/* The model's stage, kernels, detector and noise for one rate block and type (a null block: the
 * one nearest sampleRate); then reset. The record must hold the construction defaults
 * (analogQualityConstruct writes them). */
TAVRIN_DSP_API void analogModelPrepare(AnalogModel* model, const AnalogRateSectionBlock* sectionBlock,
                                       const AnalogRateKernelBlock* kernelBlock, double sampleRate, int type,
                                       uint32_t seed);
/* Clears all signal state: kernels, noise, detector, the type's stage, both rings. */
TAVRIN_DSP_API void analogModelReset(AnalogModel* model);
/* One output sample for input x: the weights[9] of the engine entries, noise (only when enabled
 * and mix < 1), the path mix (0 first path, 1 second path), the detector gains or null (the
 * model's own detector then runs on x), the wrapper mode (0 every kernel, 2 colour only, 4
 * compression only, 3, 5, 6, 7 that entry's second-set kernel; another value runs as 0). A quiet
 * NaN, with nothing changed, when the model's type is not 0, 1 or 2 or weights is null; a result
 * that is not finite becomes 0. */
TAVRIN_DSP_API float analogModelProcess(AnalogModel* model, float x, const float* weights, uint8_t noiseEnable,
                                        float mix, const DetectorGains* gains, int mode);
/* analogModelPrepare with type 0. */
TAVRIN_DSP_API void analogEconomyModelPrepare(AnalogModel* model, const AnalogRateSectionBlock* sectionBlock,
                                              const AnalogRateKernelBlock* kernelBlock, double sampleRate,
                                              uint32_t seed);
/* analogModelProcess for a model of type 0; a quiet NaN, with nothing changed, for any other. */
TAVRIN_DSP_API float analogEconomyModelProcess(AnalogModel* model, float x, const float* weights,
                                               uint8_t noiseEnable, float mix, const DetectorGains* gains,
                                               int mode);
/* analogModelReset. */
TAVRIN_DSP_API void analogEconomyModelReset(AnalogModel* model);

typedef struct AnalogQuality
{
    /* model c processes channel c */
    AnalogModel models[2];
    /* shared detector of linked operation */
    AnalogDetector detector;
    /* engine weights given to the models, and where the running fade started */
    float weights[9];
    float fromWeights[9];
    /* engine entry the weights fade to (0..8) */
    int32_t entryIndex;
    /* weight fade and path-mix fade: progress and length in samples */
    int32_t weightPos;
    int32_t weightLength;
    int32_t mixPos;
    int32_t mixLength;
    /* path mix given to the models, and the ends of its fade (the target is always 1) */
    float mix;
    float mixFrom;
    float mixTarget;
    /* largest-magnitude detector reading of the selected entry after the last block, dB */
    float reading;
    /* the next process call jumps the weights to the selected entry, and the mix to 1 */
    uint8_t restartWeights;
    uint8_t restartMix;
} AnalogQuality;

typedef struct AnalogWrapper
{
    /* index = quality type */
    AnalogQuality qualities[3];
    /* the type that runs (0..2) */
    int32_t activeType;
    /* noise switch given to the models */
    uint8_t noiseEnable;
    /* 1: one detector for both channels; 0: each channel's model detects its own input */
    uint8_t linked;
    /* 0 every kernel, 2 colour kernel only, 4 compression kernel only */
    int32_t wrapperMode;
} AnalogWrapper;

/* Zeroes the object and writes the construction defaults (pass-through sections, detector
 * defaults, type 2, noise state 1, entry 8, fade lengths 1920 and 4800, both restarts armed). */
TAVRIN_DSP_API void analogQualityConstruct(AnalogQuality* quality);
/* Takes the rate block nearest sampleRate (a tie or NaN keeps the lower rate), prepares both
 * models (seeds seed ^ 0x85EBCA6B and seed ^ 0x0BD794D6) and the detector for type, sets the
 * fades to 20 ms and 50 ms of the rate, and resets. */
TAVRIN_DSP_API void analogQualityPrepare(AnalogQuality* quality, double sampleRate, int type, uint32_t seed);
/* Resets both models and the detector, arms both restarts and clears the reading. */
TAVRIN_DSP_API void analogQualityReset(AnalogQuality* quality);

/* Processes the active quality in place: engine entry compression * 4 + colour * 2 (each flag
 * read as on when non-zero), reached by a 20 ms weight fade when it changes. Inputs that are not
 * finite count as 0, others are clamped to -8..8; at most two channels; a null channel pointer
 * skips that channel; a null wrapper, channel array, no channels or no samples do nothing. The
 * fifth argument is not read. */
TAVRIN_DSP_API void analogWrapperProcess(AnalogWrapper** wrapper, float** channels, int numChannels,
                                         int numSamples, const void* unused, uint8_t compression, uint8_t colour);
/* wrapperMode = mode when it is 2 or 4, else 0; resets all three qualities. */
TAVRIN_DSP_API void analogWrapperSetMode(AnalogWrapper** wrapper, int mode);
/* Stores linked and resets all three qualities when it differs from the stored value. */
TAVRIN_DSP_API void analogWrapperSetLinked(AnalogWrapper** wrapper, uint8_t linked);

/* A ring that delays up to two channels by a fixed count. */
typedef struct AnalogDelay
{
    /* one row per channel */
    float samples[2][112];
    int32_t writePos;
    /* samples of delay: 0 passes through, at most 112 */
    int32_t length;
} AnalogDelay;

/* Owned float storage of a processor: `size` floats in use of `capacity` allocated. */
typedef struct AnalogScratch
{
    float* data;
    size_t size;
    size_t capacity;
} AnalogScratch;

/* Owned by value by the processing chain (constructed and destroyed in place) or created on the
 * heap with analogProcessorCreate. Holds owning pointers: never copy a prepared record. */
typedef struct AnalogProcessor
{
    /* settings: 1 colour processor (channels detected one by one, engine entry 2), 0 compression
     * processor (linked detection, entry 4); enabled 0 runs entry 0, the aligned dry signal */
    uint8_t colour;
    uint8_t enabled;
    /* prepared channel count (1 or 2) and largest sub-block (0 before the first prepare) */
    int32_t preparedChannels;
    int32_t maxBlock;
    /* internal analog modes (0 low latency, 1 standard, 2 high quality): heard, last asked for,
     * being faded in (-1 when no transition runs) */
    int32_t activeMode;
    int32_t requestedMode;
    int32_t pendingMode;
    /* transition progress, samples: hold still to run, crossfade done, crossfade length */
    int32_t holdLeft;
    int32_t fadePos;
    int32_t fadeLength;
    /* one wrapper per internal analog mode, allocated at the first prepare */
    AnalogWrapper* wrappers[3];
    /* delays[0..2] follow the wrapper of that mode (0, 96, 0 samples); delays[3] delays the
     * input copy by the processor's current latency (112, or 0 in low latency) */
    AnalogDelay delays[4];
    /* preparedChannels x maxBlock each, channel c at c x maxBlock: the active mode's copy, the
     * pending mode's copy, the input copy */
    AnalogScratch scratch[3];
} AnalogProcessor;

/* A new processor with the construction defaults, prepared with these arguments (sample rate not
 * finite: 48000 Hz, else clamped to 8000..384000; channels clamped to 1..2; maxBlock at least 1;
 * qualityMode 1 low latency, above 1 high quality, otherwise standard; seed the noise seed).
 * Null when memory runs out. */
TAVRIN_DSP_API AnalogProcessor* analogProcessorCreate(double sampleRate, int channels, int maxBlock, uint8_t colour,
                                                      uint8_t enabled, int qualityMode, uint32_t seed);
/* Stores the switch and the requested mode; a change into or out of low latency resets at once
 * (no crossfade), a change between standard and high quality is crossfaded by the next process
 * calls. Allocates nothing. */
TAVRIN_DSP_API void analogProcessorSet(AnalogProcessor* processor, uint8_t enabled, int qualityMode);
/* Clears all signal state and makes the requested mode active. */
TAVRIN_DSP_API void analogProcessorReset(AnalogProcessor* processor);
/* Processes the channels in place (at most the prepared count; a null channel pointer is
 * skipped) and, when alignedInput is not null, writes the input delayed by the processor's
 * latency into it (a null pointer in it skips that channel). Nothing happens before prepare, for
 * a null channel array, no channels or no samples. Allocates nothing. */
TAVRIN_DSP_API void analogProcessorProcess(AnalogProcessor* processor, float** channels, int numSamples,
                                           int numChannels, float** alignedInput);
/* The record, read-only. */
TAVRIN_DSP_API const AnalogProcessor* analogProcessorState(const AnalogProcessor* processor);
/* delays[index]; null for an index outside 0..3. delays[3].length is the current latency. */
TAVRIN_DSP_API AnalogDelay* analogProcessorDelay(AnalogProcessor* processor, int index);
/* The wrapper of internal mode index; null before the first prepare or outside 0..2. */
TAVRIN_DSP_API AnalogWrapper* analogProcessorWrapper(AnalogProcessor* processor, int index);
/* Frees the scratch storage, the wrappers and the record; null does nothing. */
TAVRIN_DSP_API void analogProcessorDestroy(AnalogProcessor* processor);

/* ---- analog processor: end ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVRIN_DSP_H */
