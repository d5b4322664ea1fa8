// High stage: the analog harmonic generator at four times the sample rate (65-tap interpolation and
// decimation, 16 samples of latency).
#include "analog_oversampled_stage.h"

using namespace tavrin::dsp;
namespace os = tavrin::dsp::oversampled;

namespace
{
// The stage's delay of 16 samples follows from these two values and is repeated as latency2 for
// type 2 in analogModelPrepare, so a change here must be carried over there.
constexpr int phases = 4;
constexpr int taps = 65;
} // namespace

// The model's mode 2 pushes a kernel input built from out[2] alone, while mode 4 needs both out[2]
// and out[3].
void tavrin::dsp::analogHighProcessMode2(AnalogHighState* s, float out[4], float x) noexcept
{
    os::process<phases, taps, os::Outputs::colour>(*s, out, x);
}

void tavrin::dsp::analogHighProcessMode4(AnalogHighState* s, float out[4], float x) noexcept
{
    os::process<phases, taps, os::Outputs::compression>(*s, out, x);
}

void tavrin::dsp::analogHighProcessChannels(AnalogHighState* s0, AnalogHighState* s1, const float* x0, const float* x1,
                                            int n, int mode, float (*out0)[4], float (*out1)[4]) noexcept
{
    // Turns the run-time mode into a compile-time constant carried by the type of outputs, so the
    // selection is made once per block and not per sample.
    os::withOutputs(mode, [&](auto outputs) {
        os::processChannels<phases, taps, decltype(outputs)::value>(*s0, *s1, x0, x1, n, out0, out1);
    });
}

extern "C" {

void analogHighPrepare(AnalogHighState* s, double sampleRate)
{
    os::prepare<phases, taps>(*s, sampleRate);
}

void analogHighReset(AnalogHighState* s)
{
    os::reset<phases, taps>(*s);
}

void analogHighProcess(AnalogHighState* s, float out[4], float x)
{
    os::process<phases, taps, os::Outputs::all>(*s, out, x);
}

void analogHighProcessMode(AnalogHighState* s, float out[4], float x, int mode)
{
    // Modes without a reduced variant, such as 0 or 3, take the full set of outputs.
    if (mode == 2)
        analogHighProcessMode2(s, out, x);
    else if (mode == 4)
        analogHighProcessMode4(s, out, x);
    else
        analogHighProcess(s, out, x);
}

} // extern "C"
