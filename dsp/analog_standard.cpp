// Standard stage: the analog harmonic generator at twice the sample rate (17-tap interpolation and
// decimation, 8 samples of latency).
#include "analog_oversampled_stage.h"

using namespace tavrin::dsp;
namespace os = tavrin::dsp::oversampled;

namespace
{
// Each os:: call below is instantiated with this pair of constants, so prepare, reset and process
// agree on the filter that the state was set up for.
constexpr int phases = 2;
constexpr int taps = 17;
} // namespace

void tavrin::dsp::analogStandardProcessMode2(AnalogStandardState* s, float out[4], float x) noexcept
{
    os::process<phases, taps, os::Outputs::colour>(*s, out, x);
}

void tavrin::dsp::analogStandardProcessMode4(AnalogStandardState* s, float out[4], float x) noexcept
{
    os::process<phases, taps, os::Outputs::compression>(*s, out, x);
}

void tavrin::dsp::analogStandardProcessChannels(AnalogStandardState* s0, AnalogStandardState* s1, const float* x0,
                                                const float* x1, int n, int mode, float (*out0)[4],
                                                float (*out1)[4]) noexcept
{
    // The mode becomes a type once per block, and its constant picks the instantiation of the
    // sample loop. The set of outputs is therefore fixed at compile time there and needs no test
    // per sample.
    os::withOutputs(mode, [&](auto outputs) {
        os::processChannels<phases, taps, decltype(outputs)::value>(*s0, *s1, x0, x1, n, out0, out1);
    });
}

extern "C" {

void analogStandardPrepare(AnalogStandardState* s, double sampleRate)
{
    os::prepare<phases, taps>(*s, sampleRate);
}

void analogStandardReset(AnalogStandardState* s)
{
    os::reset<phases, taps>(*s);
}

void analogStandardProcess(AnalogStandardState* s, float out[4], float x)
{
    os::process<phases, taps, os::Outputs::all>(*s, out, x);
}

void analogStandardProcessMode(AnalogStandardState* s, float out[4], float x, int mode)
{
    // Modes 2 and 4 go to the narrower instantiations. Every other value, 0 included, falls
    // through to the one that computes all outputs.
    if (mode == 2)
        analogStandardProcessMode2(s, out, x);
    else if (mode == 4)
        analogStandardProcessMode4(s, out, x);
    else
        analogStandardProcess(s, out, x);
}

} // extern "C"
