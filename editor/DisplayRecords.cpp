// Placeholder records until the display work arrives.
#include "DisplayRecords.h"

#include <algorithm>

SpectrumAnalyser::SpectrumAnalyser()
{
    std::fill(std::begin(bandDb), std::end(bandDb), -100.0f);
    std::fill(std::begin(binLow), std::end(binLow), 1);
    std::fill(std::begin(binHigh), std::end(binHigh), 1);
    std::fill(std::begin(window), std::end(window), 0.0f);
    std::fill(std::begin(frame), std::end(frame), 0.0f);
    std::fill(std::begin(fftData), std::end(fftData), 0.0f);
    std::fill(std::begin(readBuffer), std::end(readBuffer), 0.0f);
}

void SpectrumAnalyser::setSampleRate(double) {}
void SpectrumAnalyser::readFifo(AnalysisFifo&, double) {}

LevelMeters::LevelMeters() : meter {}, hold {}, holdTime {}, levelDb { -100.0, -100.0, -100.0 }, workload(0.0) {}
double LevelMeters::advance(double, const double (&)[meterCount], bool) { return workload; }
