// The lane logarithm built without SSE2 (plain_double_lanes.cpp is compiled with
// the SSE2 macros undefined), to compare the plain-double path with the vector one.
#pragma once

namespace tavrin::test
{

double plainLaneLog(double x) noexcept;

} // namespace tavrin::test
