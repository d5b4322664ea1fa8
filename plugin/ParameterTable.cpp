/*
 * Looks up rows of the parameter table by ID and maps plain values onto 0..1.
 */
#include "ParameterTable.h"

#include <cstring>

// Fails the build if the hash or row 31 changes: 109 * 961 + 105 * 31 + 120 = 108124.
static_assert(parameterInfoTable[31].idHash == 108124u, "\"mix\" hashes to 108124");
static_assert(parameterInfoTable[14].idHash == 96586u, "\"air\" hashes to 96586");

int findParameterRow(const char* paramID) noexcept
{
    if (paramID == nullptr)
        return -1;
    for (int i = 0; i < parameterCount; ++i)
        if (std::strcmp(parameterInfoTable[static_cast<size_t>(i)].paramID, paramID) == 0)
            return i;
    return -1;
}

float toNormalisedUnclamped(ParameterKind kind, float start, float end, float plain) noexcept
{
    // Two straight pieces meet at 0.5: -50 gives 0.25 and 100 gives 0.75. start and end are
    // ignored here.
    if (kind == ParameterKind::bipolarCurve)
        return plain <= 0.0f ? (plain + 100.0f) / 200.0f : plain / 400.0f + 0.5f;
    return (plain - start) / (end - start);
}

float toNormalised(const ParameterInfo& row, float plain) noexcept
{
    // Written so that a NaN fails both comparisons and passes through.
    if (plain > row.maxValue)
        plain = row.maxValue;
    else if (plain < row.minValue)
        plain = row.minValue;
    return toNormalisedUnclamped(row.kind, row.minValue, row.maxValue, plain);
}
