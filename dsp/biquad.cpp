// The one cookbook biquad designer of the library (Audio EQ Cookbook, double precision, stored
// as float). The adaptive EQ, the polish stage and the tone shaper all design through it; its
// peaking form is shared with the families that design from a precomputed alpha.
#include "dsp_internal.h"

#include <cmath>

extern "C" {

TAVRIN_DSP_API void smartCoefficients(BiquadCoefficients* out, int kind, const double cosSin[2], float q,
                                      float gainDb)
{
    const double A = std::pow(10.0, static_cast<double>(gainDb) / 40.0);
    const double cosW = cosSin[0];
    const double sinW = cosSin[1];
    const double Q = static_cast<double>(q);

    if (kind == 1)
    {
        *out = tavrin::dsp::cookbookPeaking(cosW, sinW / (2.0 * Q), A);
        return;
    }

    const double alpha = (sinW / 2.0) * std::sqrt((A + 1.0 / A) * (1.0 / Q - 1.0) + 2.0);
    const double beta = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;

    if (kind == 0)
    {
        b0 = A * ((A + 1.0) - (A - 1.0) * cosW + beta);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
        b2 = A * ((A + 1.0) - (A - 1.0) * cosW - beta);
        a0 = (A + 1.0) + (A - 1.0) * cosW + beta;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
        a2 = (A + 1.0) + (A - 1.0) * cosW - beta;
    }
    else
    {
        b0 = A * ((A + 1.0) + (A - 1.0) * cosW + beta);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
        b2 = A * ((A + 1.0) + (A - 1.0) * cosW - beta);
        a0 = (A + 1.0) - (A - 1.0) * cosW + beta;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
        a2 = (A + 1.0) - (A - 1.0) * cosW - beta;
    }

    out->b0 = static_cast<float>(b0 / a0);
    out->b1 = static_cast<float>(b1 / a0);
    out->b2 = static_cast<float>(b2 / a0);
    out->a1 = static_cast<float>(a1 / a0);
    out->a2 = static_cast<float>(a2 / a0);
}

} // extern "C"
