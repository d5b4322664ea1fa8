// Normalised-to-plain conversion of the host parameters, on the library's own copy of the
// parameter table (expanded from parameter_rows.inc, the same rows the plug-in uses).
#include "dsp_internal.h"

#include <cmath>
#include <cstdint>

namespace
{

// The macro below fills these members by position, so their order has to match its initialiser
// list.
struct Row
{
    uint32_t idHash;
    float minValue;
    float maxValue;
    float step;
    uint32_t kind;
};

constexpr uint32_t hashOf(const char* id)
{
    // Unsigned overflow wraps, so long ids are fine. "ab" gives 97 * 31 + 98 = 3105.
    uint32_t h = 0;
    for (; *id != 0; ++id)
        h = h * 31u + static_cast<uint8_t>(*id);
    return h & 0x7FFFFFFFu;
}

#define TAVRIN_PARAMETER(id, name, minV, maxV, stepV, def, kind, unit, automatable, l0, l1, l2, l3) \
    Row { hashOf(id), static_cast<float>(minV), static_cast<float>(maxV), static_cast<float>(stepV), kind },
constexpr Row rows[] = {
#include "parameter_rows.inc"
};
#undef TAVRIN_PARAMETER

static_assert(sizeof(rows) / sizeof(rows[0]) == 37, "the plug-in has 37 parameters");

} // namespace

extern "C" {

// The first row with a matching hash wins; an unknown hash gives NaN. A NaN input passes both
// clamps and also comes out as NaN.
TAVRIN_DSP_API float parameterFromNormalized(uint32_t idHash, double normalised)
{
    const Row* row = nullptr;
    for (const auto& r : rows)
        if (r.idHash == idHash)
        {
            row = &r;
            break;
        }
    if (row == nullptr)
        return std::nanf("");

    float x = static_cast<float>(normalised);
    if (x > 1.0f)
        x = 1.0f;
    else if (x < 0.0f)
        x = 0.0f;

    if (row->kind == 2)
        return std::nearbyint((row->maxValue - row->minValue) * x + row->minValue);

    float v;
    // Two slopes meet at 0.5: 0 gives -100, 0.5 gives 0, 0.75 gives 100 and 1 gives 200.
    if (row->kind == 1)
        v = x <= 0.5f ? x * 200.0f - 100.0f : (x - 0.5f) * 400.0f;
    else
        v = (row->maxValue - row->minValue) * x + row->minValue;

    // Steps count from minValue, with halves going up. This can overshoot: range 0 to 10 with step
    // 4 takes 10 to 12, which the next test cuts back to 10.
    const float snapped = std::floor((v - row->minValue) / row->step + 0.5f) * row->step + row->minValue;
    if (snapped > row->maxValue)
        return row->maxValue;
    if (snapped < row->minValue)
        return row->minValue;
    return snapped;
}

} // extern "C"
