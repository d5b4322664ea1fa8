// Two double lanes with a natural logarithm of our own, for the analog stages, which take the
// zone levels of both channels at once: SSE2 where the compiler targets it (every x86-64 build,
// the Windows one too), two plain doubles otherwise. Each lane performs the same IEEE operations in
// the same order on every path (no fused multiply-add, no library call), so the results are the
// same bits on every build and for a value whether it is computed alone or beside another.
//
// lanesLog follows the classic argument reduction (x = 2^k (1 + f) with 1 + f in
// [sqrt(2)/2, sqrt(2)), ln 2 in two parts) and a minimax polynomial; it stays within one unit in
// the last place of the exact result.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TAVRIN_DOUBLE_LANES_SSE2 1
#endif

namespace tavrin::dsp
{

namespace lane_constants
{
// The constants of lanesLog, each stored twice (both lanes) in double_lanes.cpp,
// out of the optimiser's sight: a constant it can see it builds from one copy in two steps.
enum Constant
{
    ln2High, ln2Low, one, two,
    smallestNormal, subnormalScale, subnormalBias, normalBias,
    logLg2, logLg4, logLg6, logLg1, logLg3, logLg5, logLg7, half,
    constantCount
};

struct alignas(16) ConstantLanes
{
    double value[2];
};

extern const ConstantLanes laneConstants[constantCount];
} // namespace lane_constants

// The two forms get different inline namespaces, so that a program may hold both (the tests
// build the plain one beside the vector one) without their inline functions clashing.
#if TAVRIN_DOUBLE_LANES_SSE2
inline namespace sse2_lanes
{
#else
inline namespace plain_lanes
{
#endif

#if TAVRIN_DOUBLE_LANES_SSE2

struct DoubleLanes
{
    __m128d v;
};

// A per-lane condition: all bits set where it holds.
struct LaneMask
{
    __m128d v;
};

inline DoubleLanes doubleLanes(double low, double high) noexcept { return { _mm_set_pd(high, low) }; }
inline DoubleLanes doubleLanes(double x) noexcept { return { _mm_set1_pd(x) }; }
inline double doubleLow(DoubleLanes a) noexcept { return _mm_cvtsd_f64(a.v); }
inline double doubleHigh(DoubleLanes a) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline DoubleLanes operator+(DoubleLanes a, DoubleLanes b) noexcept { return { _mm_add_pd(a.v, b.v) }; }
inline DoubleLanes operator-(DoubleLanes a, DoubleLanes b) noexcept { return { _mm_sub_pd(a.v, b.v) }; }
inline DoubleLanes operator*(DoubleLanes a, DoubleLanes b) noexcept { return { _mm_mul_pd(a.v, b.v) }; }
inline DoubleLanes operator/(DoubleLanes a, DoubleLanes b) noexcept { return { _mm_div_pd(a.v, b.v) }; }
inline LaneMask lanesLess(DoubleLanes a, DoubleLanes b) noexcept { return { _mm_cmplt_pd(a.v, b.v) }; }
// m ? a : b per lane.
inline DoubleLanes lanesSelect(LaneMask m, DoubleLanes a, DoubleLanes b) noexcept
{
    return { _mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v)) };
}

namespace lanes_detail
{
// The exponent field of positive x (bits 52..62) as a double, exactly.
inline DoubleLanes exponentField(__m128i bits) noexcept
{
    const __m128i field = _mm_srli_epi64(bits, 52);
    const __m128d biased = _mm_castsi128_pd(_mm_or_si128(field, _mm_set1_epi64x(0x4330000000000000LL)));
    return { _mm_sub_pd(biased, _mm_set1_pd(4503599627370496.0)) };
}

// x with its exponent field replaced so that it lies in [sqrt(2)/2, sqrt(2)); halfUp holds in the
// lanes whose mantissa lies above sqrt(2) (there the exponent is one more than the field says).
// Also: whether the mantissa's top 20 bits lie in 0x6147a..0x6b851 (about 1.38..1.42).
inline DoubleLanes reduceMantissa(__m128i bits, DoubleLanes& halfUp, LaneMask& nearSqrtTwo) noexcept
{
    const __m128i mantissaHigh = _mm_and_si128(_mm_srli_epi64(bits, 32), _mm_set1_epi64x(0x000fffff));
    const __m128i above = _mm_and_si128(_mm_add_epi64(mantissaHigh, _mm_set1_epi64x(0x95f64)),
                                        _mm_set1_epi64x(0x100000));
    const __m128i high = _mm_or_si128(mantissaHigh, _mm_xor_si128(above, _mm_set1_epi64x(0x3ff00000)));
    const __m128i reduced = _mm_or_si128(_mm_slli_epi64(high, 32), _mm_and_si128(bits, _mm_set1_epi64x(0xffffffffLL)));
    halfUp = { _mm_cvtepi32_pd(_mm_shuffle_epi32(_mm_srli_epi64(above, 20), _MM_SHUFFLE(3, 1, 2, 0))) };
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(mantissaHigh, _mm_set1_epi32(0x6147a - 1)),
                                         _mm_cmpgt_epi32(_mm_set1_epi32(0x6b851 + 1), mantissaHigh));
    nearSqrtTwo = { _mm_castsi128_pd(_mm_shuffle_epi32(inside, _MM_SHUFFLE(2, 2, 0, 0))) };
    return { _mm_castsi128_pd(reduced) };
}

inline __m128i bitsOf(DoubleLanes x) noexcept { return _mm_castpd_si128(x.v); }
} // namespace lanes_detail

#else

struct DoubleLanes
{
    double low;
    double high;
};

struct LaneMask
{
    bool low;
    bool high;
};

inline DoubleLanes doubleLanes(double low, double high) noexcept { return { low, high }; }
inline DoubleLanes doubleLanes(double x) noexcept { return { x, x }; }
inline double doubleLow(DoubleLanes a) noexcept { return a.low; }
inline double doubleHigh(DoubleLanes a) noexcept { return a.high; }
inline DoubleLanes operator+(DoubleLanes a, DoubleLanes b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline DoubleLanes operator-(DoubleLanes a, DoubleLanes b) noexcept { return { a.low - b.low, a.high - b.high }; }
inline DoubleLanes operator*(DoubleLanes a, DoubleLanes b) noexcept { return { a.low * b.low, a.high * b.high }; }
inline DoubleLanes operator/(DoubleLanes a, DoubleLanes b) noexcept { return { a.low / b.low, a.high / b.high }; }
inline LaneMask lanesLess(DoubleLanes a, DoubleLanes b) noexcept { return { a.low < b.low, a.high < b.high }; }
inline DoubleLanes lanesSelect(LaneMask m, DoubleLanes a, DoubleLanes b) noexcept
{
    return { m.low ? a.low : b.low, m.high ? a.high : b.high };
}

namespace lanes_detail
{
struct Bits
{
    uint64_t low;
    uint64_t high;
};

inline uint64_t bitsOfDouble(double x) noexcept
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

inline double doubleOfBits(uint64_t b) noexcept
{
    double x;
    std::memcpy(&x, &b, sizeof(x));
    return x;
}

inline Bits bitsOf(DoubleLanes x) noexcept { return { bitsOfDouble(x.low), bitsOfDouble(x.high) }; }

inline double exponentFieldOne(uint64_t bits) noexcept
{
    return doubleOfBits((bits >> 52) | 0x4330000000000000ULL) - 4503599627370496.0;
}

inline DoubleLanes exponentField(Bits bits) noexcept
{
    return { exponentFieldOne(bits.low), exponentFieldOne(bits.high) };
}

inline double reduceOne(uint64_t bits, double& halfUp, bool& nearSqrtTwo) noexcept
{
    const uint64_t mantissaHigh = (bits >> 32) & 0x000fffff;
    const uint64_t above = (mantissaHigh + 0x95f64) & 0x100000;
    const uint64_t high = mantissaHigh | (above ^ 0x3ff00000);
    halfUp = static_cast<double>(above >> 20);
    nearSqrtTwo = mantissaHigh >= 0x6147a && mantissaHigh <= 0x6b851;
    return doubleOfBits((high << 32) | (bits & 0xffffffffULL));
}

inline DoubleLanes reduceMantissa(Bits bits, DoubleLanes& halfUp, LaneMask& nearSqrtTwo) noexcept
{
    DoubleLanes reduced;
    reduced.low = reduceOne(bits.low, halfUp.low, nearSqrtTwo.low);
    reduced.high = reduceOne(bits.high, halfUp.high, nearSqrtTwo.high);
    return reduced;
}
} // namespace lanes_detail

#endif

inline DoubleLanes laneConstant(lane_constants::Constant c) noexcept
{
#if TAVRIN_DOUBLE_LANES_SSE2
    return { _mm_load_pd(lane_constants::laneConstants[c].value) };
#else
    return { lane_constants::laneConstants[c].value[0], lane_constants::laneConstants[c].value[1] };
#endif
}

// ln x per lane, for finite x > 0 (subnormal x included).
inline DoubleLanes lanesLog(DoubleLanes x) noexcept
{
    using namespace lane_constants;
    const DoubleLanes ln2Hi = laneConstant(ln2High);
    const DoubleLanes ln2Lo = laneConstant(ln2Low);

    // Subnormal inputs are scaled by 2^54 first.
    const LaneMask subnormal = lanesLess(x, laneConstant(smallestNormal));
    x = lanesSelect(subnormal, x * laneConstant(subnormalScale), x);
    const DoubleLanes bias = lanesSelect(subnormal, laneConstant(subnormalBias), laneConstant(normalBias));

    const auto bits = lanes_detail::bitsOf(x);
    DoubleLanes halfUp;
    LaneMask nearSqrtTwo;
    const DoubleLanes m = lanes_detail::reduceMantissa(bits, halfUp, nearSqrtTwo);
    const DoubleLanes k = (lanes_detail::exponentField(bits) - bias) + halfUp;

    const DoubleLanes f = m - laneConstant(one);
    const DoubleLanes s = f / (laneConstant(two) + f);
    const DoubleLanes z = s * s;
    const DoubleLanes w = z * z;
    const DoubleLanes t1 = w
                           * (laneConstant(logLg2)
                              + w * (laneConstant(logLg4) + w * laneConstant(logLg6)));
    const DoubleLanes t2 =
        z
        * (laneConstant(logLg1)
           + w
                 * (laneConstant(logLg3)
                    + w * (laneConstant(logLg5) + w * laneConstant(logLg7))));
    const DoubleLanes R = t2 + t1;
    // Near sqrt(2) the half-square form keeps the error within one unit; elsewhere the shorter one.
    const DoubleLanes halfSquare = laneConstant(half) * f * f;
    const DoubleLanes nearForm = k * ln2Hi - ((halfSquare - (s * (halfSquare + R) + k * ln2Lo)) - f);
    const DoubleLanes farForm = k * ln2Hi - ((s * (f - R) - k * ln2Lo) - f);
    return lanesSelect(nearSqrtTwo, nearForm, farForm);
}

// One value through the lane functions: the same bits as in either lane of a pair.
inline double laneLog(double x) noexcept { return doubleLow(lanesLog(doubleLanes(x))); }

} // inline namespace

} // namespace tavrin::dsp
