#pragma once

// static_cast<float>(std::exp(x)) with the same float bits, faster, and two at a time.
//
// The exponential is evaluated in double to a proven relative error (below 2^-50; see
// expNearby). If every double within 2^-46 of that value (which covers our error, the C
// library's own error of at most a couple of units in the last place of a double, and the
// rounding of the test itself) rounds to one float, that float is the float of the library's
// result, because rounding to float is monotonic. Otherwise, about once in 2^21 calls and for
// arguments outside [-110, 100] (infinities, NaN), the library's exp is called and its result
// rounded, so the result is always exactly the library's float, on every platform's C library.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TAVRIN_FLOAT_EXP_SSE2 1
#else
#define TAVRIN_FLOAT_EXP_SSE2 0
#endif

namespace tavrin::dsp::floatexp
{

// Arguments the fast path takes. exp(100) is far above the largest float and exp(-110) far below
// half the smallest subnormal float, so every result of interest lies inside; 2^k stays normal.
constexpr double lowestArgument = -110.0;
constexpr double highestArgument = 100.0;

// x = (64 e + j) ln2 / 64 + r with 0 <= j < 64 and |r| <= ln2 / 128 (plus rounding), so
// exp(x) = 2^e 2^(j/64) exp(r).
constexpr double sixtyFourOverLn2 = 92.332482616893656877;
// ln 2 / 64 split so that n * ln2High is exact for |n| < 2^31 (ln2High ends in 32 zero bits).
constexpr double ln2High = 6.93147180369123816490e-01 / 64.0;
constexpr double ln2Low = 1.90821492927058770002e-10 / 64.0;
// 1.5 * 2^52: adding it rounds to an integer held in the low mantissa bits.
constexpr double roundingShift = 6755399441055744.0;
constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0;

// 2^(j/64), j = 0..63, correctly rounded.
alignas(64) inline constexpr double powersOfTwo[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// The rounding test's width: 2^-46 relative.
constexpr double lowerFactor = 1.0 - 0x1p-46;
constexpr double upperFactor = 1.0 + 0x1p-46;

// Error of expNearby for x in [lowestArgument, highestArgument], relative to exp(x): the
// reduction loses below 2^-59 (n ln2High is exact; x - n ln2High, n ln2Low and the last
// subtraction round once each on values below 0.0055, 3e-8 and 0.0055); the Taylor polynomial of
// degree 5 leaves r^6 / 720 < 2^-54.6, its evaluation rounds at most three times on values near 1
// (the terms of r^2 and above are below 1.5e-5); the table entry and the product with it add
// 2^-53 each, the scaling by 2^e is exact. In all below 2^-50, against the 2^-46 the rounding test
// allows (the C library adds at most 2^-51, the test's own multiplication 2^-53).

// The same evaluation on one double, for x in [lowestArgument, highestArgument], and the float
// of one exponential.
inline double expNearbyScalar(double x) noexcept
{
    const double shifted = x * sixtyFourOverLn2 + roundingShift;
    const double n = shifted - roundingShift;
    const double r = (x - n * ln2High) - n * ln2Low;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    const std::uint64_t j = bits & 63u;
    std::uint64_t entryBits;
    std::memcpy(&entryBits, &powersOfTwo[j], sizeof entryBits);
    entryBits += (bits - j) << 46;
    double entry;
    std::memcpy(&entry, &entryBits, sizeof entry);
    const double r2 = r * r;
    const double p = ((1.0 + r) + (c2 + c3 * r) * r2) + (c4 + c5 * r) * (r2 * r2);
    return entry * p;
}

inline float expToFloatOne(double x) noexcept
{
    if (! (x >= lowestArgument && x <= highestArgument))
        return static_cast<float>(std::exp(x));
    const double y = expNearbyScalar(x);
    const float low = static_cast<float>(y * lowerFactor);
    return low == static_cast<float>(y * upperFactor) ? low : static_cast<float>(std::exp(x));
}

#if TAVRIN_FLOAT_EXP_SSE2

// exp of both lanes within the error above; lanes outside the argument range give finite junk.
inline __m128d expNearby(__m128d x) noexcept
{
    x = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(lowestArgument)), _mm_set1_pd(highestArgument));
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(sixtyFourOverLn2)), _mm_set1_pd(roundingShift));
    const __m128d n = _mm_sub_pd(shifted, _mm_set1_pd(roundingShift));
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(ln2High))), _mm_mul_pd(n, _mm_set1_pd(ln2Low)));
    // shifted's low bits hold n (two's complement): j = n mod 64, and (n - j) * 2^46 puts e in
    // the exponent field.
    const __m128i bits = _mm_castpd_si128(shifted);
    const __m128i j = _mm_and_si128(bits, _mm_set1_epi64x(63));
    const __m128i scale = _mm_slli_epi64(_mm_sub_epi64(bits, j), 46);
    const __m128d entry = _mm_loadh_pd(_mm_load_sd(&powersOfTwo[_mm_cvtsi128_si32(j)]),
                                       &powersOfTwo[_mm_cvtsi128_si32(_mm_srli_si128(j, 8))]);
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d q0 = _mm_add_pd(_mm_set1_pd(1.0), r);
    const __m128d q1 = _mm_add_pd(_mm_set1_pd(c2), _mm_mul_pd(_mm_set1_pd(c3), r));
    const __m128d q2 = _mm_add_pd(_mm_set1_pd(c4), _mm_mul_pd(_mm_set1_pd(c5), r));
    const __m128d p = _mm_add_pd(_mm_add_pd(q0, _mm_mul_pd(q1, r2)), _mm_mul_pd(q2, _mm_mul_pd(r2, r2)));
    return _mm_mul_pd(_mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(entry), scale)), p);
}

inline double expNearbyOne(double x) noexcept
{
    return _mm_cvtsd_f64(expNearby(_mm_set1_pd(x)));
}

// Both lanes' floats (the low lane's into resultA); a lane the test cannot settle takes the
// library's exp of that lane.
inline void expToFloat2(__m128d x, float& resultA, float& resultB) noexcept
{
    const __m128d y = expNearby(x);
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(y, _mm_set1_pd(lowerFactor)));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(y, _mm_set1_pd(upperFactor)));
    const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(x, _mm_set1_pd(lowestArgument)),
                                       _mm_cmple_pd(x, _mm_set1_pd(highestArgument)));
    const int settled = _mm_movemask_ps(_mm_cmpeq_ps(low, high)) & _mm_movemask_pd(inRange);
    resultA = _mm_cvtss_f32(low);
    resultB = _mm_cvtss_f32(_mm_shuffle_ps(low, low, 1));
    if ((settled & 3) != 3)
    {
        if ((settled & 1) == 0)
            resultA = static_cast<float>(std::exp(_mm_cvtsd_f64(x)));
        if ((settled & 2) == 0)
            resultB = static_cast<float>(std::exp(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x))));
    }
}

inline void expToFloat2(double a, double b, float& resultA, float& resultB) noexcept
{
    expToFloat2(_mm_set_pd(b, a), resultA, resultB);
}

#else

inline double expNearbyOne(double x) noexcept
{
    return expNearbyScalar(x);
}

inline void expToFloat2(double a, double b, float& resultA, float& resultB) noexcept
{
    resultA = expToFloatOne(a);
    resultB = expToFloatOne(b);
}

#endif

// static_cast<float>(std::exp(x)), bit for bit.
inline float expToFloat(double x) noexcept
{
    return expToFloatOne(x);
}

} // namespace tavrin::dsp::floatexp
