/*
 * Runs a buffer in place through calibration, five reorderable modules, a stabiliser and a master
 * stage, in sub-blocks no longer than the length given to prepare. Prepare sizes the storage and
 * starts the master ramps at rest; process then pushes the parameters once per call and, for each
 * sub-block, saves a delayed dry copy before the stages overwrite the input. The live stage
 * latency sets both that dry delay and the final padding, so dry and processed samples line up
 * while the total latency stays put. A module order change waits until the master stage has faded
 * to the dry copy.
 */
#include "ChainEngine.h"

#include "ToneKernelData.h"

#include "analog_internal.h"
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using tavrin::dsp::rampLengthSamples;
using tavrin::dsp::smootherNext;
using tavrin::dsp::smootherSettle;

// A follower with no ramp running: smootherNext leaves it as it is.
bool settled(const Smoother& s) noexcept
{
    return s.stepsLeft <= 0;
}

// Head gain of -2.4 dB before the modules and its inverse after them.
const float headGain = std::pow(10.0f, -0.12f);
// The exponents are decibels over 20: 2.4 / 20 = 0.12, giving about 0.7586 and 1.3183, whose
// product is 1 within rounding. The dry copy is taken before the head gain, so changing one of the
// pair alone would shift the processed signal against the dry one.
const float headGainInverse = std::pow(10.0f, 0.12f);

// Level offset in dB at the mix fractions 0, 0.25, 0.5, 0.75 and 1, interpolated linearly; the
// make-up is its negative, scaled by how strongly the modules are engaged.
constexpr float compensationTableDb[5] = { 0.0f, -0.168611f, -0.216067f, -0.138383f, 0.057969f };

// Latency an analog processor adds outside the low-latency mode, samples.
constexpr int analogProcessorLatency = 112;

// Pointers to four consecutive runs of one array, each toneKernelLength long; nothing is copied
// here.
const float* const toneKernels[ToneBlock::kernelCount] = { toneKernelData, toneKernelData + toneKernelLength,
                                                            toneKernelData + 2 * toneKernelLength,
                                                            toneKernelData + 3 * toneKernelLength };

} // namespace

// Construction and destruction run on the object's own storage, so the record must keep its
// address between the two calls.
ChainAnalogProcessor::ChainAnalogProcessor() noexcept
{
    tavrin::dsp::analogProcessorConstruct(this);
}

ChainAnalogProcessor::~ChainAnalogProcessor()
{
    tavrin::dsp::analogProcessorDestruct(this);
}

// The order must match the CachedParameter enumerators, because pointers are stored by position
// here and read by enumerator: "mix" is entry 4 and mixParam is 4. Swapping two names would still
// compile and make each read the other's value.
const char* const ChainEngine::cachedParameterIds[cachedParameterCount] = {
    "analogLowCutEnabled", "preEnabled",      "midBoostEnabled",   "polishEnabled",          "mix",
    "output",              "dynamicsEnabled", "preCompressionEnabled", "compression",        "stabilizerEnabled",
    "smartEnabled",        "smartRangeV2",    "deEssMaxReduction", "smoothTransientEnabled", "air",
    "body",                "toneEnabled",     "toneMode",          "masterTone",             "legacyToneDefinitions",
    "preColourEnabled",
};

// Looks the parameters up once, so that the audio thread reads through cached pointers and does no
// search by name.
ChainEngine::ChainEngine(VocalParameterModel& m) : model(&m)
{
    dynamics.amount = 50.0f;

    // Start values for a chain that has not been prepared: the input and calibrated levels read as
    // -120 dB until then.
    calibration.sampleRate = 48000.0;
    calibration.inputLevelDb = -120.0f;
    calibration.calibratedLevelDb = -120.0f;
    calibration.peakEnvelope = 0.0f;
    calibration.calibratedPeakDb = -100.0f;
    calibration.dynamicsEnabled = true;

    // Each ID has to exist in the model. The assertion checks this in debug builds, and plain
    // later dereferences the pointer without a test.
    for (int i = 0; i < cachedParameterCount; ++i)
    {
        parameterPointers[static_cast<size_t>(i)] = m.findParameter(cachedParameterIds[i]);
        jassert(parameterPointers[static_cast<size_t>(i)] != nullptr);
    }
}

ChainEngine::~ChainEngine() = default;

// Fills slot 0 from air and slot 4 from body; the other slots stay at zero. With the module off
// all five are zero.
void ChainEngine::polishSettings(float settings[5]) const noexcept
{
    std::fill(settings, settings + 5, 0.0f);
    if (! isOn(polishEnabledParam))
        return;
    const float body = plain(bodyParam);
    settings[0] = plain(airParam);
    // Positive body values are scaled down and negative ones pass unchanged: 50 gives 18, -50
    // gives -50. compensationGain repeats this mapping, so the two must change together.
    settings[4] = body >= 0.0f ? 0.36f * body : body;
}

void ChainEngine::setToneShaperInterval(bool lowLatency) noexcept
{
    ToneShaperState& shaper = tone.shaper;
    if (shaper.lowLatency == lowLatency)
        return;
    shaper.lowLatency = lowLatency;
    shaper.updateInterval = lowLatency ? 64 : 8;
    // Capping the countdown makes a shorter interval take effect at once: with 40 steps left,
    // going from 64 to 8 leaves 8. Going from 8 to 64 lets the current count run out first.
    shaper.updateCountdown = std::min(shaper.updateCountdown, shaper.updateInterval);
}

// Reads the parameters directly, so that stages and ramps start at their present settings instead
// of gliding there from defaults. Buffers are sized before the stages that keep pointers into them
// are prepared.
void ChainEngine::prepare(double sampleRate, int maxBlockSize, int channelCount, int qualityMode)
{
    channels = channelCount;
    // The stages get one or two channels: 0 becomes 1 and 6 becomes 2. The member keeps the raw
    // count, and process clamps it again.
    const int nch = std::clamp(channelCount, 1, 2);

    lowCutPrepare(&lowCut, sampleRate, lowCutOn());

    peakingPrepare(&peaking, sampleRate, nch, false);
    // Current and target are set together so that the amount starts without a ramp. The product of
    // the two switches acts as a logical AND.
    peaking.amount.current = peaking.amount.target = plain(midBoostEnabledParam) * plain(polishEnabledParam);
    peaking.updateCountdown = 0;

    // A block size of 0 or less becomes 1, which keeps maxBlock positive; process treats 0 as not
    // prepared.
    const int m = std::max(maxBlockSize, 1);

    float settings[5];
    polishSettings(settings);
    polish.prepare(sampleRate, nch, m, settings, qualityMode > 1);
    polish.setQuality(qualityMode);

    tone.prepare(toneKernels, toneKernelLength, sampleRate, nch, m, static_cast<int>(plain(toneModeParam)),
                 isOn(toneEnabledParam), isOn(legacyToneDefinitionsParam), plain(masterToneParam));
    setToneShaperInterval(qualityMode == 1);

    // Storage is resized when its shape differs. Two channels are kept even for mono, because
    // process fetches both channel pointers regardless of the channel count.
    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != m)
        dryBuffer.setSize(2, m);
    if (captureBuffer.getNumChannels() != 2 || captureBuffer.getNumSamples() != m)
        captureBuffer.setSize(2, m);
    if (balanceRows.getNumChannels() != 4 || balanceRows.getNumSamples() != m)
        balanceRows.setSize(4, m);

    tavrin::dsp::analogProcessorPrepare(&preColour, sampleRate, nch, m, 1, colourOn(), qualityMode, analogNoiseSeed);
    tavrin::dsp::analogProcessorPrepare(&preCompression, sampleRate, nch, m, 0, compressionOn(), qualityMode,
                                        analogNoiseSeed);

    dynamicsChainPrepare(&dynamics, sampleRate, nch, isOn(dynamicsEnabledParam));
    resonancePrepare(&resonance, sampleRate, nch, compressionOn());
    // The families' prepares restore their standard intervals.
    setControlIntervals(&resonance, &dynamics, &peaking, qualityMode == 1);

    calibrationPrepare(&calibration, sampleRate, plain(compressionParam), isOn(dynamicsEnabledParam));
    smartPrepare(&smart, sampleRate, nch, isOn(smartEnabledParam), plain(smartRangeV2Param),
                 plain(deEssMaxReductionParam), isOn(smoothTransientEnabledParam), qualityMode);
    // Must follow the sizing of balanceRows: the stabiliser keeps these four row pointers, and a
    // later resize without this call would leave them pointing at released memory.
    rmsBalancePrepare(&rmsBalance, sampleRate, m, isOn(stabilizerEnabledParam), balanceRows.getWritePointer(0),
                      balanceRows.getWritePointer(1), balanceRows.getWritePointer(2), balanceRows.getWritePointer(3));

    outputMeanSquare = 0.0;
    // Equal orders and a fade resting at 1 mean that no order change is under way when the first
    // block arrives.
    currentOrder = pendingOrder = model->getModuleOrder();
    smootherSettle(orderFade, 1.0f, rampLengthSamples(sampleRate, 0.12));

    // The largest stage latency of any mode: the high-quality polish path, the kernels and both
    // analog processors.
    reportedLatency = polish.latency() + tone.kernelLatency + 2 * analogProcessorLatency;
    for (int c = 0; c < 2; ++c)
    {
        // One slot more than the longest delay, so the sample being written never replaces the one
        // still to be read. With a delay of 3 and 4 slots, writing at 0 reads slot 0 - 3 + 4 = 1,
        // which was written three samples earlier.
        dryLines[c].assign(static_cast<size_t>(reportedLatency) + 1, 0.0f);
        padLines[c].assign(static_cast<size_t>(reportedLatency) + 1, 0.0f);
    }
    dryWritePos = padWritePos = 0;

    smootherSettle(mixRamp, plain(mixParam) * 0.01f, rampLengthSamples(sampleRate, 0.025));
    // Decibels to linear gain: 6 gives 10^0.3, about 1.995, and 0 gives 1. updateParameters uses
    // the same conversion, so an unchanged setting yields an unchanged target.
    smootherSettle(outputRamp, std::pow(10.0f, plain(outputParam) * 0.05f), rampLengthSamples(sampleRate, 0.02));
    smootherSettle(compensationRamp, compensationGain(true), rampLengthSamples(sampleRate, 0.025));
}

// Sets ramp targets rather than current values wherever a stage has a ramp, so a changed switch or
// level glides in over the following samples. It can run between blocks at any time after prepare.
void ChainEngine::updateParameters(int qualityMode) noexcept
{
    const bool lowLatency = qualityMode == 1;

    smootherSetTarget(&lowCut.enable, plain(analogLowCutEnabledParam) * plain(preEnabledParam));
    smootherSetTarget(&peaking.amount, plain(midBoostEnabledParam) * plain(polishEnabledParam));
    smootherSetTarget(&resonance.enable, plain(preEnabledParam) * plain(preCompressionEnabledParam));
    dynamicsChainSetEnabled(&dynamics, isOn(dynamicsEnabledParam));
    calibrationSet(&calibration, plain(compressionParam), isOn(dynamicsEnabledParam));

    smootherSetTarget(&smart.enable, plain(smartEnabledParam));
    smootherSetTarget(&smart.transientSoftening, plain(smoothTransientEnabledParam));
    // These two limits are assigned directly, without a ramp.
    smart.rangeDb = plain(smartRangeV2Param);
    smart.deEssMaxDb = plain(deEssMaxReductionParam);
    smartSetQuality(&smart, qualityMode);

    setControlIntervals(&resonance, &dynamics, &peaking, lowLatency);

    float settings[5];
    polishSettings(settings);
    polishSet(&polish.state, settings);
    polish.setQuality(qualityMode);

    tone.setCharacter(static_cast<int>(plain(toneModeParam)), isOn(toneEnabledParam),
                      isOn(legacyToneDefinitionsParam), plain(masterToneParam));
    setToneShaperInterval(lowLatency);

    analogProcessorSet(&preColour, colourOn(), qualityMode);
    analogProcessorSet(&preCompression, compressionOn(), qualityMode);

    rmsBalance.enabledTarget = plain(stabilizerEnabledParam);

    smootherSetTarget(&mixRamp, plain(mixParam) * 0.01f);
    smootherSetTarget(&outputRamp, std::pow(10.0f, plain(outputParam) * 0.05f));
    // Unlike prepare, this counts the adaptive module. If it is the only module on, the gain
    // starts at 1 after prepare and ramps to its made-up value during the first processing.
    smootherSetTarget(&compensationRamp, compensationGain(false));
}

// Finds the engagement a, from 0 to 1, as the largest claim of any module, interpolates the level
// offset at the mix, and returns the inverse gain scaled by a. With tone on and mix 60, x is 2.4,
// the offset is -0.216067 + 0.077684 * 0.4 = -0.18499 dB, and the gain is about 1.0215.
float ChainEngine::compensationGain(bool atPrepare) const noexcept
{
    const float m = std::clamp(plain(mixParam) * 0.01f, 0.0f, 1.0f);

    float a = 0.0f;
    if (isOn(preEnabledParam) && (isOn(preColourEnabledParam) || isOn(preCompressionEnabledParam)))
        a = 1.0f;
    if (isOn(toneEnabledParam) || (isOn(smartEnabledParam) && ! atPrepare))
        a = 1.0f;
    // Compression engages the make-up gradually and reaches full weight at 50: a value of 25
    // contributes 0.5.
    if (isOn(dynamicsEnabledParam))
        a = std::max(a, std::clamp(plain(compressionParam) * 0.02f, 0.0f, 1.0f));
    if (isOn(polishEnabledParam))
    {
        const float body = plain(bodyParam);
        const float b = body >= 0.0f ? 0.36f * body : body;
        // The strongest of air, mapped body and a fixed 12.5 for the mid boost counts, not their
        // sum. Air 0, body 50 and mid boost on give max(0, 18, 12.5) = 18, so 0.18.
        const float p = std::max({ std::fabs(plain(airParam)), std::fabs(b),
                                   isOn(midBoostEnabledParam) ? 12.5f : 0.0f });
        const float q = atPrepare ? p * 0.01f : std::clamp(p / 100.0f, 0.0f, 1.0f);
        a = std::max(a, q);
    }

    const float x = 4.0f * m;
    // At full mix x is 4, so i and j are both 4 and the result is the last table entry with no
    // read past it. That offset is positive, so the gain falls just below 1, to about 0.9933 when
    // fully engaged.
    const int i = std::clamp(static_cast<int>(std::floor(x)), 0, 4);
    const int j = std::min(i + 1, 4);
    const float t0 = compensationTableDb[i];
    const float v = t0 + (compensationTableDb[j] - t0) * (x - static_cast<float>(i));
    return std::pow(10.0f, v * (-a) * 0.05f);
}

void ChainEngine::setControlIntervals(ResonanceState* resonance, DynamicsChainState* dynamics, PeakingState* peaking,
                                      bool lowLatency) noexcept
{
    const uint8_t flag = lowLatency ? 1 : 0;

    // The flag guard leaves a running countdown alone while the mode stays the same, which matters
    // because this is called for every processed buffer.
    if (resonance->lowLatency != flag)
    {
        resonance->lowLatency = flag;
        // The interval grows with the rate factor: at factor 2 it is 128 in the low-latency mode
        // and 32 otherwise.
        resonance->updateInterval = (lowLatency ? 64 : 16) * resonance->rateFactor;
        resonance->updateCountdown = std::min(resonance->updateCountdown, resonance->updateInterval);
    }

    MultibandState& multiband = dynamics->multiband;
    if (multiband.lowLatency != flag)
    {
        multiband.lowLatency = flag;
        multiband.coefficientInterval = (lowLatency ? 64 : 8) * multiband.rateFactor;
        // The detector interval is not scaled by the rate factor, unlike the coefficient interval
        // above it.
        multiband.detectorInterval = lowLatency ? 4 : 1;
        multiband.coefficientCountdown = std::min(multiband.coefficientCountdown, multiband.coefficientInterval);
        multiband.detectorCountdown = std::min(multiband.detectorCountdown, multiband.detectorInterval);
    }

    ConditionerState& conditioner = dynamics->conditioner;
    if (conditioner.lowLatency != flag)
    {
        conditioner.lowLatency = flag;
        conditioner.analysisInterval = (lowLatency ? 256 : 32) * conditioner.rateFactor;
        conditioner.shelfInterval = (lowLatency ? 64 : 8) * conditioner.rateFactor;
        conditioner.detectorInterval = lowLatency ? 8 : 1;
        conditioner.analysisCountdown = std::min(conditioner.analysisCountdown, conditioner.analysisInterval);
        conditioner.shelfCountdown = std::min(conditioner.shelfCountdown, conditioner.shelfInterval);
        conditioner.detectorCountdown = std::min(conditioner.detectorCountdown, conditioner.detectorInterval);
    }

    // This stage has no mode flag to compare, so the interval is written on every call; the cap
    // below changes nothing when the countdown already lies within it.
    peaking->updateInterval = lowLatency ? 32 : 8;
    peaking->updateCountdown = std::min(peaking->updateCountdown, peaking->updateInterval);
}

// Also runs on the audio thread, at the moment the module order is swapped, so it must stay free
// of allocation and locks.
void ChainEngine::resetStages() noexcept
{
    analogProcessorReset(&preColour);
    resonanceReset(&resonance);
    analogProcessorReset(&preCompression);

    multibandReset(&dynamics.multiband);
    conditionerReset(&dynamics.conditioner);

    polish.resetStages();

    // The size covers the whole filter state only while the member is an array; for a pointer it
    // would cover just the pointer.
    std::memset(peaking.state, 0, sizeof(peaking.state));
    peaking.updateCountdown = 0;

    smartReset(&smart);
    tone.resetStages();
}

void ChainEngine::reset() noexcept
{
    // Saved first because resetStages makes the requested kernel current. Writing the saved index
    // to both fields afterwards restores the playing kernel and leaves no change pending.
    const int playing = tone.currentKernel;
    resetStages();
    tone.currentKernel = tone.targetKernel = playing;

    std::memset(lowCut.state, 0, sizeof(lowCut.state));
    rmsBalanceReset(&rmsBalance);

    for (int c = 0; c < 2; ++c)
    {
        // Overwrites the samples without resizing, so the capacity from prepare stays valid.
        std::fill(dryLines[c].begin(), dryLines[c].end(), 0.0f);
        std::fill(padLines[c].begin(), padLines[c].end(), 0.0f);
    }
    dryWritePos = padWritePos = 0;
    outputMeanSquare = 0.0;

    calibration.autoPower = calibration.inputPower = calibration.outputPower = 0.0;
    calibration.peakEnvelope = 0.0f;
    calibration.inputLevelDb = calibration.calibratedLevelDb = calibration.calibratedPeakDb = -120.0f;
}

void ChainEngine::copyStateFrom(const ChainEngine& other) noexcept
{
    // Copies the whole record, including its sample rate, which process uses to smooth the output
    // power. Both chains therefore need to be prepared at the same rate.
    calibration = other.calibration;
    outputMeanSquare = other.outputMeanSquare;

    // Copied field by field because the stabiliser's record holds pointers into its own chain's
    // rows; assigning it whole would make this chain write into the other's storage.
    for (int slot = 0; slot < 2; ++slot)
    {
        rmsBalance.captures[slot].referenceLevel = other.rmsBalance.captures[slot].referenceLevel;
        rmsBalance.captures[slot].processedLevel = other.rmsBalance.captures[slot].processedLevel;
    }
    rmsBalance.activity = other.rmsBalance.activity;
    rmsBalance.correctionDb = other.rmsBalance.correctionDb;
    rmsBalance.enabledAmount = other.rmsBalance.enabledAmount;

    dynamics.makeup = other.dynamics.makeup;
    dynamics.compensation = other.dynamics.compensation;

    tone.enableRamp = other.tone.enableRamp;
    tone.characterGainRamp = other.tone.characterGainRamp;

    // A ramp is taken over with its position and remaining steps, so a glide in progress continues
    // from the same gain instead of jumping.
    mixRamp = other.mixRamp;
    outputRamp = other.outputRamp;
    compensationRamp = other.compensationRamp;
}

// Reads the live stage state, so the result can change with the quality mode. The polish path
// counts here only while it runs in high quality, whereas prepare reserves room for it in any
// mode.
int ChainEngine::stageLatency() const noexcept
{
    return preColour.delays[3].length + (polish.state.highQuality ? polish.latency() : 0)
           + preCompression.delays[3].length + tone.kernelLatency;
}

// Moves an order change through fade-out, swap and fade-in, one step per sub-block. The old order
// keeps running while it fades, and a further change during the fade merely replaces the pending
// order.
void ChainEngine::checkModuleOrder() noexcept
{
    const ModuleOrder order = model->getModuleOrder();
    if (order == currentOrder)
    {
        // A change undone before the swap fades back in without a reset.
        if (pendingOrder != currentOrder)
        {
            pendingOrder = currentOrder;
            smootherSetTarget(&orderFade, 1.0f);
        }
        return;
    }

    if (order != pendingOrder)
    {
        pendingOrder = order;
        smootherSetTarget(&orderFade, 0.0f);
    }
    // Both tests are needed: a fade resting at 1 also has no steps left, and one still falling has
    // not reached silence. At weight 0 the master stage passes the dry copy alone, so clearing the
    // stages is not heard.
    if (orderFade.stepsLeft == 0 && orderFade.current <= 0.0f)
    {
        currentOrder = pendingOrder;
        resetStages();
        smootherSetTarget(&orderFade, 1.0f);
    }
}

void ChainEngine::process(juce::AudioBuffer<float>& buffer, int qualityMode, AnalysisFifo* dynamicsFifo,
                          AnalysisFifo* intelligenceFifo) noexcept
{
    // Channels beyond the prepared count were never given to the stages, so they stay untouched.
    const int nch = std::min({ buffer.getNumChannels(), 2, std::clamp(channels, 1, 2) });
    const int n = buffer.getNumSamples();
    const int blockLimit = maxBlock();
    // Returns before any parameter or ramp is touched, so an empty call does not advance the
    // state.
    if (nch <= 0 || n <= 0 || blockLimit <= 0 || dryLines[0].empty())
        return;

    // Comes before the ring geometry because a quality change alters the stage latency read below.
    updateParameters(qualityMode);

    // Ring geometry. The latency the owner wrote is held to what the lines can delay, and the
    // padding never goes below the delay the stages already add: a reportedLatency below the
    // stage latency S (or beyond the prepared lines) then yields the latency max(written, S)
    // clamped to the lines, with the dry copy still aligned, instead of an index out of the ring.
    const int capacity = static_cast<int>(dryLines[0].size());
    // With lines of 301 samples, a stage latency of 120 and a reported latency of 300, the dry
    // delay is 120, the ring 301 and the padding 180. If the reported value is 100, the latency
    // becomes 120 and the padding 0.
    const int dryDelay = std::min(stageLatency(), capacity - 1);
    const int latency = std::max(std::clamp(reportedLatency, 0, capacity - 1), dryDelay);
    const int ringLength = latency + 1;
    const int padDelay = latency - dryDelay;
    // The ring shrinks when the reported latency is lowered, which can leave an old write position
    // beyond its end; such a position restarts at 0.
    if (dryWritePos < 0 || dryWritePos >= ringLength)
        dryWritePos = 0;
    if (padWritePos < 0 || padWritePos >= ringLength)
        padWritePos = 0;

    // The last sub-block takes the remainder: 1000 samples with a limit of 512 run as 512 and 488.
    for (int offset = 0; offset < n; offset += blockLimit)
    {
        const int len = std::min(n - offset, blockLimit);

        // Checked between sub-blocks, so the order cannot change while the modules of one
        // sub-block are running.
        checkModuleOrder();

        float* chans[2] = { nullptr, nullptr };
        for (int c = 0; c < nch; ++c)
            chans[c] = buffer.getWritePointer(c, offset);

        // Dry copy: the input delayed by the stage latency, like the processed signal.
        {
            float* dry[2] = { dryBuffer.getWritePointer(0), dryBuffer.getWritePointer(1) };
            int pos = dryWritePos;
            for (int i = 0; i < len; ++i)
            {
                int readPos = pos - dryDelay;
                if (readPos < 0)
                    readPos += ringLength;
                for (int c = 0; c < nch; ++c)
                {
                    const float x = chans[c][i];
                    float* line = dryLines[c].data();
                    // A zero delay has to bypass the ring: the read slot would equal the write
                    // slot, which still holds the sample from a full ring length ago. The input is
                    // stored all the same, so the history is there if the delay grows.
                    dry[c][i] = dryDelay != 0 ? line[readPos] : x;
                    line[pos] = x;
                }
                if (++pos == ringLength)
                    pos = 0;
            }
            dryWritePos = pos;
        }

        // Head.
        calibrationProcess(&calibration, chans, len, nch);
        for (int c = 0; c < nch; ++c)
            juce::FloatVectorOperations::multiply(chans[c], headGain, len);
        // Placed after the head gain and before the modules, so the stabiliser's block starts from
        // the level that the modules receive.
        rmsBalanceBeginBlock(&rmsBalance, len);

        for (const ModuleSlot slot : currentOrder)
            runModule(slot, chans, len, nch, dynamicsFifo, intelligenceFifo);

        // Tail: the stabiliser, then the calibration drive and the head gain undone.
        rmsBalanceProcess(&rmsBalance, chans, nch, len);
        if (settled(calibration.inverseGain))
        {
            // A follower at rest returns the same value for every sample.
            const float g = calibration.inverseGain.current * headGainInverse;
            for (int c = 0; c < nch; ++c)
                for (int i = 0; i < len; ++i)
                    chans[c][i] *= g;
        }
        else
        {
            for (int i = 0; i < len; ++i)
            {
                // Advanced once per sample, outside the channel loop; inside it, stereo would run
                // the ramp twice as fast and give the two channels different gains.
                const float g = smootherNext(calibration.inverseGain) * headGainInverse;
                for (int c = 0; c < nch; ++c)
                    chans[c][i] *= g;
            }
        }

        // Master stage and output padding.
        {
            const float* dry[2] = { dryBuffer.getReadPointer(0), dryBuffer.getReadPointer(1) };
            int pos = padWritePos;
            double sum = 0.0;
            if (settled(orderFade) && settled(mixRamp) && settled(compensationRamp) && settled(outputRamp))
            {
                // Followers at rest give the same gains for every sample: the mix a channel at a time.
                const float f = orderFade.current;
                const float m = mixRamp.current;
                const float g = compensationRamp.current * outputRamp.current;
                // The result is d + (w - d) * f * m, times g: w 0.8, d 0.4, f and m 0.5 and g 1
                // give 0.5. A zero in f or m leaves the dry sample. The per-sample branch groups
                // the arithmetic the same way, so switching branches causes no rounding step.
                for (int c = 0; c < nch; ++c)
                {
                    float* const w = chans[c];
                    const float* const d = dry[c];
                    for (int i = 0; i < len; ++i)
                        w[i] = ((((w[i] - d[i]) * f + d[i]) - d[i]) * m + d[i]) * g;
                }
            }
            else
            {
                for (int i = 0; i < len; ++i)
                {
                    const float f = smootherNext(orderFade);
                    const float m = smootherNext(mixRamp);
                    const float k = smootherNext(compensationRamp);
                    const float v = smootherNext(outputRamp);
                    const float g = k * v;
                    for (int c = 0; c < nch; ++c)
                    {
                        const float w = chans[c][i];
                        const float d = dry[c][i];
                        chans[c][i] = ((((w - d) * f + d) - d) * m + d) * g;
                    }
                }
            }

            // Output padding and the power of what leaves, sample by sample.
            for (int i = 0; i < len; ++i)
            {
                int readPos = pos - padDelay;
                if (readPos < 0)
                    readPos += ringLength;
                for (int c = 0; c < nch; ++c)
                {
                    const float y = chans[c][i];
                    float* line = padLines[c].data();
                    const float out = padDelay != 0 ? line[readPos] : y;
                    line[pos] = y;
                    chans[c][i] = out;
                    // Measured after the padding, so the power describes the delayed samples that
                    // leave the chain, summed over the channels.
                    sum += static_cast<double>(out) * out;
                }
                if (++pos == ringLength)
                    pos = 0;
            }
            padWritePos = pos;

            // The decay depends on the sub-block length, so the 0.3 s time constant holds for any
            // block size. For 480 samples at 48 kHz e is exp(-1/30), about 0.967, and the new mean
            // gets a weight of about 0.033.
            const double e = std::exp(-static_cast<double>(len) / (calibration.sampleRate * 0.3));
            outputMeanSquare = sum / static_cast<double>(nch * len) * (1.0 - e) + e * outputMeanSquare;
        }
    }
}

void ChainEngine::runModule(ModuleSlot slot, float** chans, int len, int nch, AnalysisFifo* dynamicsFifo,
                            AnalysisFifo* intelligenceFifo) noexcept
{
    switch (slot)
    {
        case 0: preStep(chans, len, nch); break;
        case 1: dynamicsStep(chans, len, nch, dynamicsFifo); break;
        case 2: characterStep(chans, len, nch); break;
        case 3: polishModuleStep(chans, len, nch); break;
        case 4: adaptiveStep(chans, len, nch, intelligenceFifo); break;
        // A slot outside 0 to 4 leaves the audio as it came.
        default: break;
    }
}

// Writes without a bounds check, so the caller must pass a run already reserved in the ring. A
// count of 0 writes nothing.
void ChainEngine::pushChannelMean(const float* const* views, int nch, AnalysisFifo* fifo, int fifoStart, int count,
                                  int sourceOffset) noexcept
{
    const float divisor = static_cast<float>(nch);
    float* out = fifo->samples + fifoStart;
    if (nch == 2)
    {
        // The loop below for two channels, its sum starting from +0 as there.
        const float* const left = views[0] + sourceOffset;
        const float* const right = views[1] + sourceOffset;
        // The leading 0.0f matters for signed zero: two inputs of -0 would sum to -0, but starting
        // from +0 gives +0, as in the general loop.
        for (int k = 0; k < count; ++k)
            out[k] = ((0.0f + left[k]) + right[k]) / 2.0f;
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        float sum = 0.0f;
        for (int c = 0; c < nch; ++c)
            sum += views[c][sourceOffset + k];
        out[k] = sum / divisor;
    }
}

// The free space may wrap, so it comes as two runs. With the write position at 32700 and room for
// 512 samples, the first run holds 68 and the second 444 from index 0.
void ChainEngine::writeFifo(AnalysisFifo& fifo, const float* const* views, int nch, int len) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.fifo.prepareToWrite(len, start1, size1, start2, size2);
    pushChannelMean(views, nch, &fifo, start1, size1, 0);
    // The second run continues in the source where the first stopped, hence size1 as the offset.
    pushChannelMean(views, nch, &fifo, start2, size2, size1);
    // Publishes the samples after they are written, so the reader cannot see unfilled slots. The
    // sum can be less than len when the ring is nearly full, and then the newest samples are the
    // ones dropped.
    fifo.fifo.finishedWrite(size1 + size2);
}
