// The analog processor: one wrapper per internal analog mode, fixed delays that give the three
// modes a common time line, the hold and crossfade between standard and high quality, and the
// latency-aligned copy of the input.
#include "analog_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

using namespace tavrin::dsp;

// Also the number of quality slots set up in each wrapper: wrapper i runs its own slot i. The
// delays have one entry more, index 3, for the copy of the input.
constexpr int modeCount = 3;
// The high-quality model's latency: the standard mode (16 samples) is padded to it, and a change
// between the two holds the old output this long before the crossfade starts.
constexpr int alignedLatency = 112;
// 112 - 16 = 96 samples, so standard output lands on the same sample as high-quality output.
constexpr int standardPadding = alignedLatency - 16;
constexpr double crossfadeSeconds = 0.045;

// NaN and infinities become 48000; finite rates are held to 8000..384000, so 0 gives 8000.
double clampedRate(double sampleRate) noexcept
{
    if (! std::isfinite(sampleRate))
        return 48000.0;
    return std::min(std::max(sampleRate, 8000.0), 384000.0);
}

inline bool validMode(int mode) noexcept
{
    return mode >= 0 && mode < modeCount;
}

void clearScratch(AnalogScratch& s) noexcept
{
    if (s.data != nullptr && s.size > 0)
        std::memset(s.data, 0, s.size * sizeof(float));
}

// Grows the storage when needed (keeping what it holds); elements beyond the old size are 0.
bool resizeScratch(AnalogScratch& s, size_t size) noexcept
{
    // A smaller size keeps the block and its capacity, so shrinking cannot fail.
    if (size > s.capacity)
    {
        // The result goes into a separate pointer first, because a failed realloc leaves the old
        // block allocated and still owned by s.
        float* grown = static_cast<float*>(std::realloc(s.data, size * sizeof(float)));
        if (grown == nullptr)
            return false;
        s.data = grown;
        s.capacity = size;
    }
    if (size > s.size)
        std::memset(s.data + s.size, 0, (size - s.size) * sizeof(float));
    s.size = size;
    return true;
}

void freeScratch(AnalogScratch& s) noexcept
{
    std::free(s.data);
    s = AnalogScratch { nullptr, 0, 0 };
}

// Readies the requested mode to run beside the active one. Its wrapper and delay may still hold
// audio from when that mode last ran, so both are cleared before it gets new input.
void startTransition(AnalogProcessor& p) noexcept
{
    p.pendingMode = p.requestedMode;
    AnalogWrapper* w = p.wrappers[p.pendingMode];
    if (w != nullptr)
        analogQualityReset(&w->qualities[std::min(std::max<int>(w->activeType, 0), 2)]);
    analogDelayClear(&p.delays[p.pendingMode]);
    p.holdLeft = alignedLatency;
    p.fadePos = 0;
}

} // namespace

namespace tavrin::dsp
{

// 1 gives mode 0 (low latency), 2 and above give mode 2 (high quality), and the rest, negatives
// included, give mode 1 (standard).
int analogInternalMode(int qualityMode) noexcept
{
    if (qualityMode == 1)
        return 0;
    return qualityMode > 1 ? 2 : 1;
}

// Overwrites the pointers without freeing them, so it suits only raw memory or a processor whose
// storage has already been released. A pendingMode of -1 means no transition is running.
void analogProcessorConstruct(AnalogProcessor* p) noexcept
{
    std::memset(p, 0, sizeof(*p));
    p->activeMode = 1;
    p->requestedMode = 1;
    p->pendingMode = -1;
    p->fadeLength = 2160;
}

// Can be called again on the same processor: existing wrappers are reused and scratch grows only
// when needed. It allocates memory, and reports failure only through a maxBlock of 0.
void analogProcessorPrepare(AnalogProcessor* p, double sampleRate, int channels, int maxBlock, uint8_t colour,
                            uint8_t enabled, int qualityMode, uint32_t seed)
{
    const double rate = clampedRate(sampleRate);
    p->colour = colour ? 1 : 0;
    p->enabled = enabled ? 1 : 0;
    p->preparedChannels = std::min(std::max(channels, 1), 2);
    p->maxBlock = std::max(maxBlock, 1);
    // At 48000 Hz this is 2160 samples. The minimum of 1 keeps the division in the crossfade
    // valid.
    p->fadeLength = static_cast<int32_t>(std::max(std::lround(rate * crossfadeSeconds), 1L));
    // Must be set before the reset at the end, which makes the requested mode active at once,
    // without a crossfade.
    p->requestedMode = analogInternalMode(qualityMode);

    const size_t scratchSize = static_cast<size_t>(p->preparedChannels) * static_cast<size_t>(p->maxBlock);
    bool ready = true;
    for (int i = 0; i < modeCount; ++i)
    {
        if (p->wrappers[i] == nullptr)
        {
            p->wrappers[i] = static_cast<AnalogWrapper*>(std::calloc(1, sizeof(AnalogWrapper)));
            if (p->wrappers[i] == nullptr)
            {
                ready = false;
                break;
            }
            for (AnalogQuality& q : p->wrappers[i]->qualities)
                analogQualityConstruct(&q);
        }
        AnalogWrapper& w = *p->wrappers[i];
        for (int type = 0; type < modeCount; ++type)
            analogQualityPrepare(&w.qualities[type], rate, type, seed);
        w.linked = p->colour ? 0 : 1;
        w.wrapperMode = p->colour ? 2 : 4;
        w.activeType = i;
        w.noiseEnable = 0;
        for (AnalogQuality& q : w.qualities)
            analogQualityReset(&q);
        // Only the standard mode needs padding; a length of 0 makes analogDelaySwap return without
        // touching the audio.
        p->delays[i].length = i == 1 ? standardPadding : 0;
        if (! resizeScratch(p->scratch[i], scratchSize))
        {
            ready = false;
            break;
        }
    }
    p->delays[3].length = alignedLatency;
    if (! ready)
        p->maxBlock = 0; // idle: process leaves the buffers as they are
    analogProcessorReset(p);
}

void analogProcessorDestruct(AnalogProcessor* p) noexcept
{
    for (AnalogScratch& s : p->scratch)
        freeScratch(s);
    for (AnalogWrapper*& w : p->wrappers)
    {
        std::free(w);
        w = nullptr;
    }
    // Puts back the empty constructed state, so the processor can be prepared again.
    analogProcessorConstruct(p);
}

void analogDelayClear(AnalogDelay* d) noexcept
{
    std::memset(d->samples, 0, sizeof(d->samples));
    d->writePos = 0;
}

// Delays in place with a ring of length samples: each step reads the oldest sample and stores the
// new one in its slot. With length 96, the input at sample 0 comes out at sample 96. All channels
// share one position, which advances even when a channel pointer is null.
void analogDelaySwap(AnalogDelay* d, float** channels, int numSamples, int numChannels) noexcept
{
    const int length = std::min<int>(d->length, analogDelayCapacity);
    if (length <= 0 || channels == nullptr)
        return;
    const int nch = std::min(numChannels, 2);
    // A position outside the current length restarts at 0, as the length can change between calls.
    int pos = (d->writePos >= 0 && d->writePos < length) ? d->writePos : 0;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < nch; ++c)
        {
            float* x = channels[c];
            if (x == nullptr)
                continue;
            const float delayed = d->samples[c][pos];
            d->samples[c][pos] = x[i];
            x[i] = delayed;
        }
        if (++pos == length)
            pos = 0;
    }
    d->writePos = pos;
}

// Runs one mode in place, then its padding delay. At most one of compression and colour is set;
// when disabled both are 0, but the wrapper and delay still run. Note that the wrapper takes the
// channel count before the sample count, the reverse of analogDelaySwap.
void analogProcessorRunMode(AnalogProcessor* p, int mode, float** channels, int numSamples, int numChannels) noexcept
{
    if (! validMode(mode))
        return;
    const uint8_t compression = (p->enabled && ! p->colour) ? 1 : 0;
    const uint8_t colour = (p->enabled && p->colour) ? 1 : 0;
    analogWrapperProcess(&p->wrappers[mode], channels, numChannels, numSamples, nullptr, compression, colour);
    analogDelaySwap(&p->delays[mode], channels, numSamples, numChannels);
}

} // namespace tavrin::dsp

extern "C" {

// The caller owns the result and releases it with analogProcessorDestroy. Null means an allocation
// failed.
TAVRIN_DSP_API AnalogProcessor* analogProcessorCreate(double sampleRate, int channels, int maxBlock, uint8_t colour,
                                                      uint8_t enabled, int qualityMode, uint32_t seed)
{
    auto* p = static_cast<AnalogProcessor*>(std::malloc(sizeof(AnalogProcessor)));
    if (p == nullptr)
        return nullptr;
    analogProcessorConstruct(p);
    analogProcessorPrepare(p, sampleRate, channels, maxBlock, colour, enabled, qualityMode, seed);
    // A successful prepare leaves maxBlock at 1 or more, so 0 can only mean failure.
    if (p->maxBlock == 0)
    {
        analogProcessorDestroy(p);
        return nullptr;
    }
    return p;
}

// Between standard and high quality this only records the request; analogProcessorProcess starts
// the transition at its next chunk. A request made during a transition waits until that one has
// finished.
TAVRIN_DSP_API void analogProcessorSet(AnalogProcessor* p, uint8_t enabled, int qualityMode)
{
    p->enabled = enabled ? 1 : 0;
    p->requestedMode = analogInternalMode(qualityMode);
    // Low latency has no alignment delay, so entering or leaving it cannot be crossfaded.
    if ((p->activeMode == 0) != (p->requestedMode == 0))
        analogProcessorReset(p);
}

// Drops any running transition and takes over the requested mode directly. Storage is kept, only
// its contents are cleared.
TAVRIN_DSP_API void analogProcessorReset(AnalogProcessor* p)
{
    for (AnalogWrapper* w : p->wrappers)
        if (w != nullptr)
            analogQualityReset(&w->qualities[std::min(std::max<int>(w->activeType, 0), 2)]);
    for (AnalogDelay& d : p->delays)
        analogDelayClear(&d);
    for (AnalogScratch& s : p->scratch)
        clearScratch(s);
    p->activeMode = validMode(p->requestedMode) ? p->requestedMode : 1;
    p->pendingMode = -1;
    p->holdLeft = 0;
    p->fadePos = 0;
    // The input copy must be as late as the output: 112 samples for standard and high quality,
    // none for low latency.
    p->delays[3].length = p->activeMode != 0 ? alignedLatency : 0;
}

// Works in place and splits numSamples into chunks of at most maxBlock, so longer calls are
// accepted. Channels beyond the prepared count are left untouched, in alignedInput too.
TAVRIN_DSP_API void analogProcessorProcess(AnalogProcessor* p, float** channels, int numSamples, int numChannels,
                                           float** alignedInput)
{
    const int nch = std::min(numChannels, static_cast<int>(p->preparedChannels));
    if (channels == nullptr || nch < 1 || p->maxBlock < 1 || numSamples <= 0)
        return;
    if (! validMode(p->activeMode) || ! validMode(p->requestedMode))
        analogProcessorReset(p);

    const int maxBlock = p->maxBlock;
    float* active[2] = { nullptr, nullptr };
    float* pending[2] = { nullptr, nullptr };
    float* input[2] = { nullptr, nullptr };
    for (int c = 0; c < nch; ++c)
        if (channels[c] != nullptr)
        {
            // Scratch 0 holds the active mode, 1 the pending mode and 2 the input. Channels lie
            // one after another: with maxBlock 512, channel 1 starts at element 512.
            active[c] = p->scratch[0].data + static_cast<size_t>(c) * maxBlock;
            pending[c] = p->scratch[1].data + static_cast<size_t>(c) * maxBlock;
            input[c] = p->scratch[2].data + static_cast<size_t>(c) * maxBlock;
        }

    int offset = 0;
    while (offset < numSamples)
    {
        if (p->pendingMode < 0 && p->requestedMode != p->activeMode)
            startTransition(*p);
        const bool transition = p->pendingMode >= 0;

        int len = std::min(maxBlock, numSamples - offset);
        // Ends the chunk exactly where the fade ends, so the mode change falls on a chunk
        // boundary. At 48000 Hz a transition lasts 112 + 2160 = 2272 samples; with 512-sample
        // blocks the fifth is split into 224 and 288.
        if (transition)
            len = std::min(len, p->fadeLength - p->fadePos + p->holdLeft);
        len = std::max(len, 1);

        for (int c = 0; c < nch; ++c)
        {
            if (channels[c] == nullptr)
                continue;
            const size_t bytes = static_cast<size_t>(len) * sizeof(float);
            // Each path processes its buffer in place, so each needs its own copy, taken before
            // the output overwrites channels.
            std::memcpy(active[c], channels[c] + offset, bytes);
            std::memcpy(input[c], channels[c] + offset, bytes);
            if (transition)
                std::memcpy(pending[c], channels[c] + offset, bytes);
        }

        analogDelaySwap(&p->delays[3], input, len, nch);
        analogProcessorRunMode(p, p->activeMode, active, len, nch);
        // The pending mode also runs during the hold, which fills its 112 samples of latency
        // before any of its output is heard.
        if (transition)
            analogProcessorRunMode(p, p->pendingMode, pending, len, nch);

        for (int i = 0; i < len; ++i)
        {
            float f = 0.0f;
            if (transition)
            {
                if (p->holdLeft > 0)
                    --p->holdLeft;
                else
                {
                    ++p->fadePos;
                    // The position is raised first, so with a length of 2160 the weight runs from
                    // 1/2160 through 0.5 at 1080 to exactly 1 on the last sample.
                    f = std::min(static_cast<float>(p->fadePos) / static_cast<float>(p->fadeLength), 1.0f);
                }
            }
            for (int c = 0; c < nch; ++c)
            {
                if (channels[c] == nullptr)
                    continue;
                const float a = active[c][i];
                // Both signals are on the same time line, so this linear mix blends matching
                // samples.
                channels[c][offset + i] = transition ? a + (pending[c][i] - a) * f : a;
                if (alignedInput != nullptr && alignedInput[c] != nullptr)
                    alignedInput[c][offset + i] = input[c][i];
            }
        }

        if (transition && p->fadePos >= p->fadeLength)
        {
            // The old mode is no longer run from here on, and its state goes stale until
            // startTransition clears it.
            p->activeMode = p->pendingMode;
            p->pendingMode = -1;
        }
        offset += len;
    }
}

// Returns the live object, not a snapshot, so its fields change with later calls.
TAVRIN_DSP_API const AnalogProcessor* analogProcessorState(const AnalogProcessor* p)
{
    return p;
}

// Indices 0 to 2 are the delays of the modes and 3 is that of the input copy; others give null.
TAVRIN_DSP_API AnalogDelay* analogProcessorDelay(AnalogProcessor* p, int index)
{
    return (index >= 0 && index < 4) ? &p->delays[index] : nullptr;
}

TAVRIN_DSP_API AnalogWrapper* analogProcessorWrapper(AnalogProcessor* p, int index)
{
    return validMode(index) ? p->wrappers[index] : nullptr;
}

TAVRIN_DSP_API void analogProcessorDestroy(AnalogProcessor* p)
{
    if (p == nullptr)
        return;
    analogProcessorDestruct(p);
    std::free(p);
}

} // extern "C"
