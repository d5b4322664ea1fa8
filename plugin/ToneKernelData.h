#pragma once

// The four tone-character impulse responses of the CHARACTER module, designed by
// tools/generate_tone_kernels.py: mono, toneKernelLength samples each at toneKernelSampleRate,
// stored one after another in tone-index order (silver, pearl, gold, brass). Each starts with
// toneKernelPeakIndex samples of silence; its main peak, positive and the largest magnitude,
// follows at that index.

constexpr int toneKernelCount = 4;
constexpr int toneKernelLength = 4096;
constexpr double toneKernelSampleRate = 48000.0;
constexpr int toneKernelPeakIndex = 13;

extern const float toneKernelData[toneKernelCount * toneKernelLength];
