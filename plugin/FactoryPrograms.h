#pragma once

#include "ParameterTable.h"

#include <array>

// The 37 plain parameter values in table order.
using ValueSnapshot = std::array<float, parameterCount>;

constexpr int factoryProgramCount = 12;

extern const std::array<const char*, factoryProgramCount> factoryProgramNames;
extern const std::array<ValueSnapshot, factoryProgramCount> factoryProgramValues;
