// One engine entry's filter of the analog model: five first-order sections, then a linear-phase
// FIR (standard and high types) or a six-term mix of the input, its two previous values and
// three one-pole low-passes (low-latency type).
#include "analog_detect_internal.h"
#include "analog_stage_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TAVRIN_KERNEL_SSE 1
#endif

static_assert(sizeof(AnalogKernelEntry) == 6 * sizeof(double) + (17 + 193) * sizeof(float),
              "a kernel entry is stored packed: six doubles, then 17 and 193 floats");
static_assert(sizeof(AnalogSectionEntry) == 15 * sizeof(double), "a section entry is fifteen doubles");

namespace
{

using tavrin::dsp::analogHighTapCount;
using tavrin::dsp::analogStandardTapCount;

constexpr double flushBelow = 1e-30;

inline double flushed(double v) noexcept
{
    return std::fabs(v) < flushBelow ? 0.0 : v;
}

// Sum of taps[k] * history[k] over k < n in single precision: four interleaved partial sums
// (k = 0, 1, 2, 3 modulo 4) over the largest multiple of four, combined as (s0 + s1) + (s2 + s3),
// then the remaining terms in order. The vector forms keep the four sums in the four lanes, with
// a separate multiply and add, so they round exactly as the scalar form does.

// Combines the four partial sums and adds the terms past the last multiple of four.
inline float finishSum(const float s[4], const float* taps, const float* history, int blocked, int n) noexcept
{
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (int k = blocked; k < n; ++k)
        sum += taps[k] * history[k];
    return sum;
}

#if TAVRIN_KERNEL_SSE
// The four-wide steps from k up to blocked, added to the lanes of acc.
inline __m128 addFourWide(__m128 acc, const float* taps, const float* history, int k, int blocked) noexcept
{
    for (; k < blocked; k += 4)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(taps + k), _mm_loadu_ps(history + k)));
    return acc;
}

// The same for two sums at once, their steps interleaved so that the two chains overlap.
inline void addFourWidePair(__m128& acc0, __m128& acc1, const float* taps0, const float* history0,
                            const float* taps1, const float* history1, int k, int blocked) noexcept
{
    for (; k < blocked; k += 4)
    {
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(taps0 + k), _mm_loadu_ps(history0 + k)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(taps1 + k), _mm_loadu_ps(history1 + k)));
    }
}

inline float finishLanes(__m128 acc, const float* taps, const float* history, int blocked, int n) noexcept
{
    alignas(16) float s[4];
    _mm_store_ps(s, acc);
    return finishSum(s, taps, history, blocked, n);
}
#endif

#if TAVRIN_ANALOG_WIDE
// The products of taps k..k+7 at once, added to the four partial sums as those of k..k+3 and then
// those of k+4..k+7: exactly the order of the four-wide steps.
TAVRIN_ANALOG_WIDE_INLINE __m128 addEightWide(__m128 acc, const float* taps, const float* history, int k) noexcept
{
    const __m256 products = _mm256_mul_ps(_mm256_loadu_ps(taps + k), _mm256_loadu_ps(history + k));
    acc = _mm_add_ps(acc, _mm256_castps256_ps128(products));
    return _mm_add_ps(acc, _mm256_extractf128_ps(products, 1));
}

TAVRIN_ANALOG_WIDE_FUNCTION float dotProductWide(const float* taps, const float* history, int n) noexcept
{
    const int blocked = n & ~3;
    const int wide = n & ~7;
    __m128 acc = _mm_setzero_ps();
    int k = 0;
    for (; k < wide; k += 8)
        acc = addEightWide(acc, taps, history, k);
    return finishLanes(addFourWide(acc, taps, history, k, blocked), taps, history, blocked, n);
}

// Two kernels' sums at once: two independent chains of additions, each in dotProduct's order.
TAVRIN_ANALOG_WIDE_FUNCTION void dotProductPairWide(const float* taps0, const float* history0, const float* taps1,
                                                    const float* history1, int n, float* out0, float* out1) noexcept
{
    const int blocked = n & ~3;
    const int wide = n & ~7;
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();
    int k = 0;
    for (; k < wide; k += 8)
    {
        acc0 = addEightWide(acc0, taps0, history0, k);
        acc1 = addEightWide(acc1, taps1, history1, k);
    }
    addFourWidePair(acc0, acc1, taps0, history0, taps1, history1, k, blocked);
    *out0 = finishLanes(acc0, taps0, history0, blocked, n);
    *out1 = finishLanes(acc1, taps1, history1, blocked, n);
}
#endif

inline float dotProduct(const float* taps, const float* history, int n) noexcept
{
#if TAVRIN_ANALOG_WIDE
    if (tavrin::dsp::analogWideVectors())
        return dotProductWide(taps, history, n);
#endif
    const int blocked = n & ~3;
#if TAVRIN_KERNEL_SSE
    return finishLanes(addFourWide(_mm_setzero_ps(), taps, history, 0, blocked), taps, history, blocked, n);
#else
    float s[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < blocked; k += 4)
    {
        s[0] += taps[k] * history[k];
        s[1] += taps[k + 1] * history[k + 1];
        s[2] += taps[k + 2] * history[k + 2];
        s[3] += taps[k + 3] * history[k + 3];
    }
    return finishSum(s, taps, history, blocked, n);
#endif
}

inline void dotProductPair(const float* taps0, const float* history0, const float* taps1, const float* history1,
                           int n, float* out0, float* out1) noexcept
{
#if TAVRIN_ANALOG_WIDE
    if (tavrin::dsp::analogWideVectors())
    {
        dotProductPairWide(taps0, history0, taps1, history1, n, out0, out1);
        return;
    }
#endif
#if TAVRIN_KERNEL_SSE
    const int blocked = n & ~3;
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();
    addFourWidePair(acc0, acc1, taps0, history0, taps1, history1, 0, blocked);
    *out0 = finishLanes(acc0, taps0, history0, blocked, n);
    *out1 = finishLanes(acc1, taps1, history1, blocked, n);
#else
    *out0 = dotProduct(taps0, history0, n);
    *out1 = dotProduct(taps1, history1, n);
#endif
}

} // namespace

void tavrin::dsp::analogKernelReadPair(const AnalogKernel* a, const AnalogKernel* b, float* outA, float* outB) noexcept
{
    const int n = a->tapCount;
    if (n <= 0 || n != b->tapCount)
    {
        *outA = analogKernelRead(a);
        *outB = analogKernelRead(b);
        return;
    }
    const int count = std::min(n, analogHighTapCount);
    const int posA = std::min(std::max(static_cast<int>(a->position), 0), analogHighTapCount);
    const int posB = std::min(std::max(static_cast<int>(b->position), 0), analogHighTapCount);
    dotProductPair(a->taps, a->history + posA, b->taps, b->history + posB, count, outA, outB);
}

extern "C" {

TAVRIN_DSP_API void analogKernelPrepare(AnalogKernel* kernel, const AnalogSectionEntry* sectionEntry,
                                        const AnalogKernelEntry* kernelEntry, const double poles[3], int type)
{
    for (int j = 0; j < 5; ++j)
    {
        AnalogKernelSection& s = kernel->sections[j];
        s.c0 = sectionEntry->sections[j][0];
        s.c1 = sectionEntry->sections[j][1];
        s.c2 = sectionEntry->sections[j][2];
        s.active = (s.c0 == 1.0 && s.c1 == 0.0 && s.c2 == 0.0) ? 0 : 1;
    }

    kernel->tapCount = type == 0 ? 0 : (type == 1 ? analogStandardTapCount : analogHighTapCount);
    std::fill(std::begin(kernel->taps), std::end(kernel->taps), 0.0f);
    if (kernel->tapCount == analogStandardTapCount)
        std::copy(std::begin(kernelEntry->standardTaps), std::end(kernelEntry->standardTaps), kernel->taps);
    else if (kernel->tapCount == analogHighTapCount)
        std::copy(std::begin(kernelEntry->highTaps), std::end(kernelEntry->highTaps), kernel->taps);

    std::copy(poles, poles + 3, kernel->poles);
    std::copy(std::begin(kernelEntry->mix), std::end(kernelEntry->mix), kernel->mix);

    analogKernelReset(kernel);
}

TAVRIN_DSP_API void analogKernelReset(AnalogKernel* kernel)
{
    for (AnalogKernelSection& s : kernel->sections)
        s.x1 = s.y1 = 0.0;
    std::fill(std::begin(kernel->history), std::end(kernel->history), 0.0f);
    std::fill(std::begin(kernel->lowPass), std::end(kernel->lowPass), 0.0);
    kernel->previous[0] = kernel->previous[1] = 0.0;
    kernel->economyOut = 0.0f;
    kernel->position = 0;
}

TAVRIN_DSP_API void analogKernelPush(AnalogKernel* kernel, float x)
{
    double v = x;
    for (AnalogKernelSection& s : kernel->sections)
    {
        if (! s.active)
            continue;
        const double out = s.c0 * v + s.c1 * s.x1 + s.c2 * s.y1;
        s.x1 = v;
        s.y1 = flushed(out);
        v = out;
    }

    const int n = kernel->tapCount;
    if (n > 0)
    {
        // Doubled ring: each value is written at position and position + n, so the n values
        // from history[position] on are always contiguous, newest first.
        int pos = kernel->position - 1;
        if (pos < 0 || pos >= n)
            pos = n - 1;
        kernel->position = pos;
        const float f = static_cast<float>(v);
        kernel->history[pos] = f;
        kernel->history[pos + n] = f;
        return;
    }

    double* lp = kernel->lowPass;
    double values[3];
    for (int i = 0; i < 3; ++i)
    {
        const double p = kernel->poles[i];
        values[i] = (1.0 - p) * v + p * lp[i];
        lp[i] = flushed(values[i]);
    }
    const double* d = kernel->mix;
    const double prev1 = kernel->previous[0];
    const double prev2 = kernel->previous[1];
    kernel->economyOut =
        static_cast<float>(values[2] * d[5] + prev1 * d[1] + v * d[0] + prev2 * d[2] + values[0] * d[3] + values[1] * d[4]);
    kernel->previous[1] = prev1;
    kernel->previous[0] = v;
}

TAVRIN_DSP_API float analogKernelRead(const AnalogKernel* kernel)
{
    const int n = kernel->tapCount;
    if (n <= 0)
        return kernel->economyOut;
    const int count = std::min(n, analogHighTapCount);
    const int pos = std::min(std::max(static_cast<int>(kernel->position), 0), analogHighTapCount);
    return dotProduct(kernel->taps, kernel->history + pos, count);
}

} // extern "C"
