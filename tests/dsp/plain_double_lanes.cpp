// Compiled with the SSE2 macros undefined (see tests/CMakeLists.txt): the plain-double lanes.
#include "plain_double_lanes.h"

#include "double_lanes.h"

#if TAVRIN_DOUBLE_LANES_SSE2
#error "this file must be built without the SSE2 lanes"
#endif

namespace tavrin::test
{

double plainLaneLog(double x) noexcept
{
    return dsp::laneLog(x);
}

} // namespace tavrin::test
