// The module steps of the chain: PRE, DYNAMICS, CHARACTER, POLISH and ADAPTIVE, each run on one
// sub-block in place, in every sub-block whatever the module's switches (the stages fade
// themselves in and out through their own ramps).
#include "ChainEngine.h"

#include <cmath>

namespace
{

// Headroom of the analog processors: both are driven 0.61 dB below the chain level and their
// outputs brought back by the same amount.
const float analogHeadroom = std::pow(10.0f, -0.030515f);
const float analogHeadroomInverse = 1.0f / analogHeadroom;

void scale(float* const* chans, int nch, int len, float gain) noexcept
{
    for (int c = 0; c < nch; ++c)
        juce::FloatVectorOperations::multiply(chans[c], gain, len);
}

} // namespace

void ChainEngine::preStep(float** chans, int len, int nch) noexcept
{
    float* capture[2] = { captureBuffer.getWritePointer(0), captureBuffer.getWritePointer(1) };

    lowCutProcess(&lowCut, chans, len, nch);

    scale(chans, nch, len, analogHeadroom);
    analogProcessorProcess(&preColour, chans, len, nch, nullptr);
    scale(chans, nch, len, analogHeadroomInverse);

    resonanceProcess(&resonance, chans, len, nch);

    // The compressor hands back its input delayed to line up with its output: the reference of
    // the stabiliser's slot 0, so the stabiliser can undo the compressor's level change.
    scale(chans, nch, len, analogHeadroom);
    analogProcessorProcess(&preCompression, chans, len, nch, capture);
    scale(chans, nch, len, analogHeadroomInverse);
    scale(capture, nch, len, analogHeadroomInverse);

    rmsBalanceCapture(&rmsBalance, 0, capture, chans, nch, len);
}

void ChainEngine::dynamicsStep(float** chans, int len, int nch, AnalysisFifo* dynamicsFifo) noexcept
{
    float* capture[2] = { captureBuffer.getWritePointer(0), captureBuffer.getWritePointer(1) };
    for (int c = 0; c < nch; ++c)
        juce::FloatVectorOperations::copy(capture[c], chans[c], len);

    dynamicsChainProcess(&dynamics, chans, len, nch);

    if (dynamicsFifo != nullptr)
        writeFifo(*dynamicsFifo, chans, nch, len);

    rmsBalanceCapture(&rmsBalance, 1, capture, chans, nch, len);
}

void ChainEngine::characterStep(float** chans, int len, int nch) noexcept
{
    tone.process(chans, len, nch);
}

void ChainEngine::polishModuleStep(float** chans, int len, int nch) noexcept
{
    polishStep(polish, peaking, chans, len, nch);
}

void ChainEngine::adaptiveStep(float** chans, int len, int nch, AnalysisFifo* intelligenceFifo) noexcept
{
    if (intelligenceFifo != nullptr)
        writeFifo(*intelligenceFifo, chans, nch, len);

    smartProcess(&smart, chans, len, nch);
}
