// What the polish block's oversampled path needs beyond the library's four float lanes: frames of
// two floats (left, right) in and out of lanes, a lane-wise merge and the library's clamp. Each
// is exact: a move of bits, or the comparison the scalar code makes.
#pragma once

#include "dsp/float_lanes.h"

namespace tavrin::frames
{

using dsp::Lanes;

#if TAVRIN_FLOAT_LANES_SSE2

// The frame p[0], p[1] in lanes 0, 1 and again in lanes 2, 3.
inline Lanes lanesLoadFrame(const float* p) noexcept
{
    return { _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(p))) };
}
// Lanes 0 and 1 to p[0], p[1].
inline void lanesStoreFrame(float* p, Lanes a) noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v); }
// Lanes 0 and 2 of a, lanes 1 and 3 of b.
inline Lanes lanesLeftOf(Lanes a, Lanes b) noexcept
{
    const __m128 m = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
    return { _mm_or_ps(_mm_and_ps(m, a.v), _mm_andnot_ps(m, b.v)) };
}
// v < lo ? lo : (v > hi ? hi : v), for lo <= hi; a NaN passes.
inline Lanes lanesClamp(Lanes v, Lanes lo, Lanes hi) noexcept { return { _mm_min_ps(hi.v, _mm_max_ps(lo.v, v.v)) }; }

#else

inline Lanes lanesLoadFrame(const float* p) noexcept { return { { p[0], p[1], p[0], p[1] } }; }
inline void lanesStoreFrame(float* p, Lanes a) noexcept
{
    p[0] = a.v[0];
    p[1] = a.v[1];
}
inline Lanes lanesLeftOf(Lanes a, Lanes b) noexcept { return { { a.v[0], b.v[1], a.v[2], b.v[3] } }; }
inline Lanes lanesClamp(Lanes v, Lanes lo, Lanes hi) noexcept
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = v.v[i] < lo.v[i] ? lo.v[i] : (v.v[i] > hi.v[i] ? hi.v[i] : v.v[i]);
    return r;
}

#endif

} // namespace tavrin::frames
