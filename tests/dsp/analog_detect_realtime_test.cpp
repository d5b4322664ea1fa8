// The per-sample calls of the detectors, kernels and noise generators run on the audio thread:
// none of them may allocate, lock or wait.
#include "analog_detect_internal.h"
#include "realtime_trap.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tavrin::test;

// Detector, kernels and noise generators are stepped together in one loop, so a single trap covers
// their per-sample calls and their resets.
TEST(AnalogDetectionRealtime, PerSampleCallsAndResetsNeverAllocateLockOrWait)
{
    if (! RealtimeTrap::available())
        GTEST_SKIP() << "the trap is unavailable in sanitizer builds";

    // Records and signals are set up before the trap is armed.
    auto detector = std::make_unique<AnalogDetector>();
    tavrin::dsp::analogDetectorDefaults(detector.get());
    analogDetectorPrepare(detector.get(), 48000.0, 2);

    AnalogSectionEntry sections {};
    for (auto& s : sections.sections)
        s[0] = 1.0;
    sections.sections[0][1] = -0.99;
    sections.sections[0][2] = 0.98;
    AnalogKernelEntry entry {};
    entry.mix[0] = 0.9;
    entry.mix[3] = 0.1;
    entry.standardTaps[8] = 1.0f;
    entry.highTaps[96] = 1.0f;
    const double poles[3] = { 0.97, 0.8, 0.35 };
    auto kernels = std::make_unique<AnalogKernel[]>(3);
    // The three kernels share the same sections, entry and poles and differ only in type, 0 to 2.
    for (int type = 0; type < 3; ++type)
        analogKernelPrepare(&kernels[type], &sections, &entry, poles, type);

    auto generators = std::make_unique<AnalogNoise[]>(3);
    for (int g = 0; g < 3; ++g)
        analogNoisePrepare(&generators[g], tavrin::dsp::noiseLevels[g], 48000.0, 1u + g);

    const auto x = noise(20000, 17, 1.5f);
    DetectorGains gains {};
    // Summing the returned values keeps the calls in use and lets one check at the end cover them
    // all.
    double sink = 0.0;

    // Declared outside the block so that the counts outlive the trap, which ends before the
    // expectations build their messages.
    RealtimeViolations violations;
    {
        RealtimeTrap trap;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Samples 0 to 7999 run mode 0, 8000 to 13999 mode 2, and the last 6000 mode 4.
            const int mode = i < 8000 ? 0 : (i < 14000 ? 2 : 4);
            analogDetect(detector.get(), &gains, x[i], mode);
            // The peak and band calls step the detector's own record again, so its values differ
            // from a plain run; only the calls matter here.
            sink += gains.combinedB + analogPeakDetect(detector.get(), x[i]);
            sink += analogBandDetect(&detector->band, x[i]) + analogBandCurve(&detector->band, -10.0, 1);
            for (int type = 0; type < 3; ++type)
            {
                analogKernelPush(&kernels[type], x[i]);
                sink += analogKernelRead(&kernels[type]);
            }
            for (int g = 0; g < 3; ++g)
                sink += analogNoiseNext(&generators[g]);
            // Sample 12345 falls in the mode 2 stretch, which leaves 7654 samples to run from the
            // reset state, including the change to mode 4.
            if (i == 12345)
            {
                analogDetectorReset(detector.get());
                analogKernelReset(&kernels[1]);
                analogNoiseReset(&generators[1]);
            }
        }
        violations = trap.violations();
    }

    EXPECT_EQ(violations.total(), 0u) << violations.describe();
    // An infinity or NaN from any sample stays in the sum as a non-finite value.
    EXPECT_TRUE(std::isfinite(sink));
}
