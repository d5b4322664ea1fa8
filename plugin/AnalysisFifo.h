#pragma once

#include <juce_core/juce_core.h>

// A lock-free ring of per-sample channel means: one writer (the audio thread, through the chain's
// FIFO write of a sub-block) and one reader (the editor's timer). The index object hands out at
// most capacity - 1 waiting samples; a write that does not fit is cut to what does.
struct AnalysisFifo
{
    static constexpr int capacity = 32768;

    juce::AbstractFifo fifo { capacity };
    float samples[capacity] {};

    AnalysisFifo() = default;
    AnalysisFifo(const AnalysisFifo&) = delete;
    AnalysisFifo& operator=(const AnalysisFifo&) = delete;
};
