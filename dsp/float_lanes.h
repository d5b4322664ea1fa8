// Four float lanes that the dynamics, adaptive and polish stages use to run both channels (or
// four bands) of a step side by side: SSE2 where the compiler targets it, plain floats
// otherwise. Each lane does exactly the float operations the scalar code does, one multiply or
// add at a time (no fused multiply-add), so the two forms give the same bits.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVRIN_FLOAT_LANES_SSE2 1
#endif

namespace tavrin::dsp
{

#if TAVRIN_FLOAT_LANES_SSE2

struct Lanes
{
    __m128 v;
};

inline Lanes lanes(float x) noexcept { return { _mm_set1_ps(x) }; }
inline Lanes lanes(float a, float b, float c = 0.0f, float d = 0.0f) noexcept { return { _mm_setr_ps(a, b, c, d) }; }
inline Lanes lanesLoad(const float* p) noexcept { return { _mm_loadu_ps(p) }; }
inline void lanesStore(float* p, Lanes a) noexcept { _mm_storeu_ps(p, a.v); }
inline Lanes operator+(Lanes a, Lanes b) noexcept { return { _mm_add_ps(a.v, b.v) }; }
inline Lanes operator-(Lanes a, Lanes b) noexcept { return { _mm_sub_ps(a.v, b.v) }; }
inline Lanes operator*(Lanes a, Lanes b) noexcept { return { _mm_mul_ps(a.v, b.v) }; }
inline Lanes operator/(Lanes a, Lanes b) noexcept { return { _mm_div_ps(a.v, b.v) }; }
inline Lanes lanesAbs(Lanes a) noexcept { return { _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v) }; }
// std::max(a, b) per lane: a < b ? b : a (a when either is NaN).
inline Lanes lanesMax(Lanes a, Lanes b) noexcept { return { _mm_max_ps(b.v, a.v) }; }
// x > y ? a : b per lane.
inline Lanes lanesSelectGreater(Lanes x, Lanes y, Lanes a, Lanes b) noexcept
{
    // b ^ (m & (a ^ b)) picks the bits as the and/or form does; a ^ b stays out of a loop.
    const __m128 m = _mm_cmpgt_ps(x.v, y.v);
    return { _mm_xor_ps(b.v, _mm_and_ps(m, _mm_xor_ps(a.v, b.v))) };
}
// x >= y ? a : b per lane.
inline Lanes lanesSelectGreaterEqual(Lanes x, Lanes y, Lanes a, Lanes b) noexcept
{
    const __m128 m = _mm_cmpge_ps(x.v, y.v);
    return { _mm_xor_ps(b.v, _mm_and_ps(m, _mm_xor_ps(a.v, b.v))) };
}
// Lanes 0 and 1 of a, lanes 2 and 3 of b.
inline Lanes lanesLowHigh(Lanes a, Lanes b) noexcept { return { _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 2, 1, 0)) }; }
// Lanes 0 and 1 of a moved to lanes 2 and 3, lanes 0 and 1 of b kept.
inline Lanes lanesLowToHigh(Lanes b, Lanes a) noexcept { return { _mm_movelh_ps(b.v, a.v) }; }
// Lanes 2 and 3 of a moved to lanes 0 and 1.
inline Lanes lanesHighToLow(Lanes a) noexcept { return { _mm_movehl_ps(a.v, a.v) }; }
inline float lane2(Lanes a) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 2)); }
inline float lane3(Lanes a) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 3)); }
inline float lane0(Lanes a) noexcept { return _mm_cvtss_f32(a.v); }
inline float lane1(Lanes a) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, 1)); }

#else

} // namespace tavrin::dsp
#include <cmath>
namespace tavrin::dsp
{

struct Lanes
{
    float v[4];
};

inline Lanes lanes(float x) noexcept { return { { x, x, x, x } }; }
inline Lanes lanes(float a, float b, float c = 0.0f, float d = 0.0f) noexcept { return { { a, b, c, d } }; }
inline Lanes lanesLoad(const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void lanesStore(float* p, Lanes a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
#define TAVRIN_LANES_OP(op)                                                                                            \
    inline Lanes operator op(Lanes a, Lanes b) noexcept                                                                \
    {                                                                                                                  \
        return { { a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3] } };                         \
    }
TAVRIN_LANES_OP(+)
TAVRIN_LANES_OP(-)
TAVRIN_LANES_OP(*)
TAVRIN_LANES_OP(/)
#undef TAVRIN_LANES_OP
inline Lanes lanesAbs(Lanes a) noexcept
{
    return { { std::fabs(a.v[0]), std::fabs(a.v[1]), std::fabs(a.v[2]), std::fabs(a.v[3]) } };
}
inline Lanes lanesMax(Lanes a, Lanes b) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
    return r;
}
inline Lanes lanesSelectGreater(Lanes x, Lanes y, Lanes a, Lanes b) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = x.v[i] > y.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline Lanes lanesSelectGreaterEqual(Lanes x, Lanes y, Lanes a, Lanes b) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = x.v[i] >= y.v[i] ? a.v[i] : b.v[i];
    return r;
}
inline Lanes lanesLowHigh(Lanes a, Lanes b) noexcept { return { { a.v[0], a.v[1], b.v[2], b.v[3] } }; }
inline Lanes lanesLowToHigh(Lanes b, Lanes a) noexcept { return { { b.v[0], b.v[1], a.v[0], a.v[1] } }; }
inline Lanes lanesHighToLow(Lanes a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }
inline float lane2(Lanes a) noexcept { return a.v[2]; }
inline float lane3(Lanes a) noexcept { return a.v[3]; }
inline float lane0(Lanes a) noexcept { return a.v[0]; }
inline float lane1(Lanes a) noexcept { return a.v[1]; }

#endif

} // namespace tavrin::dsp
