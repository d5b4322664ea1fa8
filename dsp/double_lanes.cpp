// The constants of the lane logarithm (double_lanes.h), both lanes of each.
#include "double_lanes.h"

namespace tavrin::dsp::lane_constants
{

#define TAVRIN_BOTH(x) { { (x), (x) } }
const ConstantLanes laneConstants[constantCount] = {
    TAVRIN_BOTH(6.93147180369123816490e-01), // ln2High: ln 2 with its 21 lowest bits zero, so k ln2High is exact
    TAVRIN_BOTH(1.90821492927058770002e-10), // ln2Low: ln 2 - ln2High
    TAVRIN_BOTH(1.0),
    TAVRIN_BOTH(2.0),
    TAVRIN_BOTH(2.2250738585072014e-308),    // smallestNormal
    TAVRIN_BOTH(18014398509481984.0),        // subnormalScale: 2^54
    TAVRIN_BOTH(1077.0),                     // subnormalBias: 1023 + 54
    TAVRIN_BOTH(1023.0),                     // normalBias
    TAVRIN_BOTH(3.999999999940941908e-01),   // logLg2, logLg4, logLg6
    TAVRIN_BOTH(2.222219843214978396e-01),
    TAVRIN_BOTH(1.531383769920937332e-01),
    TAVRIN_BOTH(6.666666666666735130e-01),   // logLg1, logLg3, logLg5, logLg7
    TAVRIN_BOTH(2.857142874366239149e-01),
    TAVRIN_BOTH(1.818357216161805012e-01),
    TAVRIN_BOTH(1.479819860511658591e-01),
    TAVRIN_BOTH(0.5),
};
#undef TAVRIN_BOTH

} // namespace tavrin::dsp::lane_constants
