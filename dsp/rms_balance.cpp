// Post-compression stabiliser: restores, within +-2 dB, the level that the captured steps of the
// chain took away or added.
#include "dsp_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using tavrin::dsp::onePoleCoefficient;
using tavrin::dsp::onePoleStep;

constexpr double fallbackRate = 48000.0;
constexpr double minRate = 8000.0;
constexpr double maxRate = 3072000.0;
constexpr float levelFloor = 1e-20f;    // keeps the ratio finite on silence
constexpr float activityGate = 1e-6f;   // -60 dB: below it the correction holds
constexpr float maxCorrectionDb = 2.0f;
constexpr int chunkLength = 64;

void attach(ChannelView& view, float* row, int length) noexcept
{
    view.first = row;
    view.last = row + length;
    view.capacityEnd = row + length;
}

void zeroRow(const ChannelView& view) noexcept
{
    if (view.first != nullptr)
        std::fill(view.first, view.capacityEnd, 0.0f);
}

// 10^(dB * 0.05), exactly 1 for a vanishing correction so a transparent chain stays bit-exact.
float correctionGain(float dB) noexcept
{
    if (std::fabs(dB) <= 1e-9f)
        return 1.0f;
    return tavrin::dsp::decibelsToGainOrZero(dB);
}

// correctionGain of two values at once.
void correctionGains(float dBA, float dBB, float& gainA, float& gainB) noexcept
{
    tavrin::dsp::decibelsToGainsOrZero(dBA, dBB, gainA, gainB);
    gainA = std::fabs(dBA) <= 1e-9f ? 1.0f : gainA;
    gainB = std::fabs(dBB) <= 1e-9f ? 1.0f : gainB;
}

} // namespace

extern "C" {

TAVRIN_DSP_API void rmsBalancePrepare(RmsBalanceState* s, double sampleRate, int maxBlock, bool enabled, float* row0,
                                      float* row1, float* row2, float* row3)
{
    s->sampleRate = std::isfinite(sampleRate) ? std::clamp(sampleRate, minRate, maxRate) : fallbackRate;
    s->maxBlock = std::max(maxBlock, 1);

    attach(s->captures[0].referencePower, row0, s->maxBlock);
    attach(s->captures[0].processedPower, row1, s->maxBlock);
    attach(s->captures[1].referencePower, row2, s->maxBlock);
    attach(s->captures[1].processedPower, row3, s->maxBlock);

    // The rate is at least 8000 Hz, so every time constant spans well over one sample and the
    // shared coefficient form reduces to exp(-1 / (seconds * rate)).
    s->enableCoef = onePoleCoefficient(75.0, s->sampleRate);
    s->levelCoef = onePoleCoefficient(1000.0, s->sampleRate);
    s->correctionCoef = onePoleCoefficient(500.0, s->sampleRate);
    s->activityCoef = onePoleCoefficient(50.0, s->sampleRate);

    s->enabledTarget = enabled ? 1.0f : 0.0f;
    rmsBalanceReset(s);
}

TAVRIN_DSP_API void rmsBalanceReset(RmsBalanceState* s)
{
    for (BalanceCapture& slot : s->captures)
    {
        zeroRow(slot.referencePower);
        zeroRow(slot.processedPower);
        slot.referenceLevel = 0.0f;
        slot.processedLevel = 0.0f;
        slot.captured = false;
    }
    s->enabledAmount = s->enabledTarget;
    s->blockLength = 0;
    s->activity = 0.0f;
    s->correctionDb = 0.0f;
}

TAVRIN_DSP_API void rmsBalanceBeginBlock(RmsBalanceState* s, int numSamples)
{
    s->blockLength = numSamples > s->maxBlock ? s->maxBlock : std::max(numSamples, 0);
    s->captures[0].captured = false;
    s->captures[1].captured = false;
}

TAVRIN_DSP_API void rmsBalanceCapture(RmsBalanceState* s, int slot, float** reference, float** processed,
                                      int numChannels, int numSamples)
{
    if ((slot != 0 && slot != 1) || numChannels <= 0)
        return;
    const int m = std::min(numSamples, s->blockLength);
    if (m <= 0)
        return;

    BalanceCapture& capture = s->captures[slot];
    float* const referenceRow = capture.referencePower.first;
    float* const processedRow = capture.processedPower.first;
    const float perChannel = 1.0f / static_cast<float>(numChannels);

    if (numChannels == 2)
    {
        // The usual stereo case with its channel pointers held: the same sums in the same order.
        const float* const x0 = reference[0];
        const float* const x1 = reference[1];
        const float* const y0 = processed[0];
        const float* const y1 = processed[1];
        for (int i = 0; i < m; ++i)
        {
            double r = 0.0;
            double q = 0.0;
            r += static_cast<double>(x0[i]) * x0[i];
            q += static_cast<double>(y0[i]) * y0[i];
            r += static_cast<double>(x1[i]) * x1[i];
            q += static_cast<double>(y1[i]) * y1[i];
            referenceRow[i] = static_cast<float>(r) * perChannel;
            processedRow[i] = static_cast<float>(q) * perChannel;
        }
    }
    else
        tavrin::dsp::meanChannelPowers(reference, processed, numChannels, m, referenceRow, processedRow);
    std::fill(referenceRow + m, referenceRow + s->blockLength, 0.0f);
    std::fill(processedRow + m, processedRow + s->blockLength, 0.0f);
    capture.captured = true;
}

TAVRIN_DSP_API void rmsBalanceProcess(RmsBalanceState* s, float** channels, int numChannels, int numSamples)
{
    if (numChannels <= 0)
        return;
    const int m = std::min(numSamples, s->blockLength);
    if (m <= 0)
        return;

    // In passes over chunks: the followers and power ratios first (they do not depend on the
    // correction), then the ratios' logarithms, the correction sample by sample, its gains and
    // the channels. Each sample's values are those of the one-sample-at-a-time form; the
    // followers run in locals and are stored back at the end.
    int usedCount = 0;
    BalanceCapture* used[2] = { nullptr, nullptr };
    for (BalanceCapture& capture : s->captures)
        if (capture.captured)
            used[usedCount++] = &capture;
    float referenceLevel[2] = {}, processedLevel[2] = {};
    for (int u = 0; u < usedCount; ++u)
    {
        referenceLevel[u] = used[u]->referenceLevel;
        processedLevel[u] = used[u]->processedLevel;
    }
    float enabledAmount = s->enabledAmount;
    float activity = s->activity;
    const float enabledTarget = s->enabledTarget;
    const float enableCoef = s->enableCoef;
    const float levelCoef = s->levelCoef;
    const float activityCoef = s->activityCoef;
    float correctionDb = s->correctionDb;
    const float correctionCoef = s->correctionCoef;

    float lastProduct = std::numeric_limits<float>::quiet_NaN();
    float lastGain = 1.0f;
    for (int start = 0; start < m; start += chunkLength)
    {
        const int len = std::min(chunkLength, m - start);
        double ratios[chunkLength];
        float enabled[chunkLength];
        bool active[chunkLength];
        for (int i = 0; i < len; ++i)
        {
            enabledAmount = onePoleStep(enabledAmount, enabledTarget, enableCoef);
            enabled[i] = enabledAmount;

            // The correction is the product of the captured steps' input-to-output power ratios.
            double ratio = 1.0;
            float loudest = 0.0f;
            for (int u = 0; u < usedCount; ++u)
            {
                const float r = used[u]->referencePower.first[start + i];
                const float q = used[u]->processedPower.first[start + i];
                referenceLevel[u] = onePoleStep(referenceLevel[u], r, levelCoef);
                processedLevel[u] = onePoleStep(processedLevel[u], q, levelCoef);
                ratio *= static_cast<double>(std::max(referenceLevel[u], levelFloor))
                         / static_cast<double>(std::max(processedLevel[u], levelFloor));
                // The first largest of (loudest, r, q), as std::max of the three gives it.
                if (loudest < r)
                    loudest = r;
                if (loudest < q)
                    loudest = q;
            }
            ratios[i] = ratio;

            activity = onePoleStep(activity, loudest, activityCoef);
            active[i] = activity >= activityGate;
        }

        float corrections[chunkLength];
        for (int i = 0; i < len; ++i)
            if (active[i])
                corrections[i] = std::clamp(static_cast<float>(10.0 * std::log10(ratios[i])), -maxCorrectionDb,
                                            maxCorrectionDb);

        float gains[chunkLength];
        for (int i = 0; i < len; ++i)
        {
            if (active[i])
                correctionDb = onePoleStep(correctionDb, corrections[i], correctionCoef);
            gains[i] = correctionDb * enabled[i];
        }

        // A product that repeats (the correction held or settled) gives the same gain; two new
        // ones are taken together.
        const auto repeats = [&lastProduct](float product) {
            return product == lastProduct && std::signbit(product) == std::signbit(lastProduct);
        };
        int i = 0;
        for (; i + 1 < len; i += 2)
        {
            if (repeats(gains[i]) && repeats(gains[i + 1]))
            {
                gains[i] = gains[i + 1] = lastGain;
                continue;
            }
            lastProduct = gains[i + 1];
            correctionGains(gains[i], gains[i + 1], gains[i], gains[i + 1]);
            lastGain = gains[i + 1];
        }
        if (i < len && ! repeats(gains[i]))
        {
            lastProduct = gains[i];
            lastGain = correctionGain(gains[i]);
        }
        if (i < len)
            gains[i] = lastGain;

        for (int c = 0; c < numChannels; ++c)
        {
            float* const x = channels[c] + start;
            for (int i = 0; i < len; ++i)
                x[i] *= gains[i];
        }
    }

    for (int u = 0; u < usedCount; ++u)
    {
        used[u]->referenceLevel = referenceLevel[u];
        used[u]->processedLevel = processedLevel[u];
    }
    s->enabledAmount = enabledAmount;
    s->activity = activity;
    s->correctionDb = correctionDb;
}

} // extern "C"
