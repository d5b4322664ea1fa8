// Pieces of resonance control shared with its tests; not part of the C interface.
#pragma once

#include <algorithm>

namespace tavrin::dsp
{

inline constexpr float resonanceCutPerExcess = 0.52f;
inline constexpr float resonanceMaxCutDb = 8.0f;

// Soft knee of 8 dB around 0, then the depth in dB.
inline float resonanceCutTarget(float excess, float scale) noexcept
{
    float e = excess;
    if (e <= -4.0f)
        e = 0.0f;
    else if (e < 4.0f)
        e = (e + 4.0f) * (e + 4.0f) * 0.0625f;
    e = std::max(e, 0.0f);
    return scale * std::clamp(e * resonanceCutPerExcess, 0.0f, resonanceMaxCutDb);
}

} // namespace tavrin::dsp
