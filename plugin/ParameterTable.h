#pragma once

// The 37 host parameters as static data, in parameter order. That order is the order of the
// host's parameter list, of a ValueSnapshot, of the factory programs and of the saved state. The
// rows are expanded from dsp/parameter_rows.inc, the same definition the DSP library's
// parameterFromNormalized is built from, so the two can never disagree.

#include <array>
#include <cstdint>

enum class ParameterKind : uint32_t
{
    linear = 0,       // linear over min..max; also every on/off toggle (0..1, step 1)
    bipolarCurve = 1, // -100..0 <-> 0..0.5 and 0..+200 <-> 0.5..1, whatever the row's range
    choice = 2        // an index min..max with one label per index
};

struct ParameterInfo
{
    uint32_t idHash;     // parameterIdHash of paramID; the key of parameterFromNormalized
    const char* paramID; // ASCII; host-visible identifier and saved-state key
    const char* name;    // display name shown to the host
    float minValue;
    float maxValue;
    float step;          // snapping step of the plain value (1 or 0.1)
    float defaultValue;
    ParameterKind kind;
};

constexpr int parameterCount = 37;
constexpr int maxChoiceLabels = 4;

// h = h * 31 + c over the ASCII bytes in wrapping 32-bit arithmetic, top bit cleared. The VST3
// client derives its parameter identifiers the same way, so this is also the host's ID.
constexpr uint32_t parameterIdHash(const char* paramID) noexcept
{
    uint32_t h = 0;
    for (; *paramID != 0; ++paramID)
        h = h * 31u + static_cast<uint8_t>(*paramID);
    return h & 0x7FFFFFFFu;
}

#define TAVRIN_PARAMETER(id, displayName, minV, maxV, stepV, def, kindV, unit, automatable, l0, l1, l2, l3) \
    ParameterInfo { parameterIdHash(id), id, displayName, static_cast<float>(minV), static_cast<float>(maxV),    \
                    static_cast<float>(stepV), static_cast<float>(def), static_cast<ParameterKind>(kindV) },
inline constexpr std::array<ParameterInfo, parameterCount> parameterInfoTable { {
#include "dsp/parameter_rows.inc"
} };
#undef TAVRIN_PARAMETER

// Unit text per row: empty, "%" or "dB".
#define TAVRIN_PARAMETER(id, displayName, minV, maxV, stepV, def, kindV, unit, automatable, l0, l1, l2, l3) unit,
inline constexpr std::array<const char*, parameterCount> parameterUnits { {
#include "dsp/parameter_rows.inc"
} };
#undef TAVRIN_PARAMETER

// Four label texts per row, empty where the row has fewer. Used by every discrete row.
#define TAVRIN_PARAMETER(id, displayName, minV, maxV, stepV, def, kindV, unit, automatable, l0, l1, l2, l3) \
    std::array<const char*, maxChoiceLabels> { { l0, l1, l2, l3 } },
inline constexpr std::array<std::array<const char*, maxChoiceLabels>, parameterCount> parameterChoiceLabels { {
#include "dsp/parameter_rows.inc"
} };
#undef TAVRIN_PARAMETER

// Whether the host may automate the row (seven legacy switches may not).
#define TAVRIN_PARAMETER(id, displayName, minV, maxV, stepV, def, kindV, unit, automatable, l0, l1, l2, l3) \
    (automatable) != 0,
inline constexpr std::array<bool, parameterCount> parameterAutomatable { {
#include "dsp/parameter_rows.inc"
} };
#undef TAVRIN_PARAMETER

// Rows whose value is one of a few labelled states: step exactly 1 and not the bipolar curve.
constexpr bool isDiscreteRow(const ParameterInfo& row) noexcept
{
    return row.step == 1.0f && row.kind != ParameterKind::bipolarCurve;
}

// A finite double as float, saturated at the largest finite float instead of overflowing.
inline float narrowToFloat(double value) noexcept
{
    constexpr double largest = 3.4028234663852886e38;
    return static_cast<float>(value > largest ? largest : value < -largest ? -largest : value);
}

// Row number of a parameter ID (exact byte comparison), or -1.
int findParameterRow(const char* paramID) noexcept;

// Normalised value of a plain value on a row: clamped to the row's range first (a NaN passes
// unchanged), then mapped by the row's kind.
float toNormalised(const ParameterInfo& row, float plain) noexcept;

// The same mapping on an explicit range and without the clamp (the range's conversion function).
float toNormalisedUnclamped(ParameterKind kind, float start, float end, float plain) noexcept;
