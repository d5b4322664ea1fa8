// The analog detector, band detector, kernels and noise generators called the way an outside
// caller of the built module calls them: through symbols looked up by name in the loaded module.
// Each run must match, bit for bit, the same run through the library linked into this test.
#include "loaded_module.h"
#include "analog_detect_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


using tavrin::test::LoadedModule;

namespace
{

// Drives the detector, the band detector, three kernel types and three noise generators through
// one table of function pointers and flattens every result into a single vector of floats. The
// table holds either the linked addresses or those found by name in a module. Both runs use the
// same input and the same order of calls, so equal positions in the two vectors stand for the same
// call. State objects are created anew inside each run, and nothing carries over from one side to
// the other.
struct AnalogApi
{
    decltype(&analogBandPrepare) bandPrepare;
    decltype(&analogBandDetect) bandDetect;
    decltype(&analogBandCurve) bandCurve;
    decltype(&analogDetectorPrepare) detectorPrepare;
    decltype(&analogPeakUpdate) peakUpdate;
    decltype(&analogDetectorReset) detectorReset;
    decltype(&analogPeakDetect) peakDetect;
    decltype(&analogDetect) detect;
    decltype(&analogKernelPrepare) kernelPrepare;
    decltype(&analogKernelReset) kernelReset;
    decltype(&analogKernelPush) kernelPush;
    decltype(&analogKernelRead) kernelRead;
    decltype(&analogNoisePrepare) noisePrepare;
    decltype(&analogNoiseReset) noiseReset;
    decltype(&analogNoiseNext) noiseNext;
};

AnalogApi linkedApi()
{
    // Positional, in the order of the AnalogApi fields.
    return { &analogBandPrepare,   &analogBandDetect, &analogBandCurve,     &analogDetectorPrepare, &analogPeakUpdate,
             &analogDetectorReset, &analogPeakDetect, &analogDetect,        &analogKernelPrepare,   &analogKernelReset,
             &analogKernelPush,    &analogKernelRead, &analogNoisePrepare,  &analogNoiseReset,      &analogNoiseNext };
}

// Lookups that fail are gathered in missing, so the test can name a symbol in its message instead
// of calling through null.
AnalogApi moduleApi(const LoadedModule& module, std::vector<std::string>& missing)
{
    AnalogApi a {};
    module.find(a.bandPrepare, "analogBandPrepare", missing);
    module.find(a.bandDetect, "analogBandDetect", missing);
    module.find(a.bandCurve, "analogBandCurve", missing);
    module.find(a.detectorPrepare, "analogDetectorPrepare", missing);
    module.find(a.peakUpdate, "analogPeakUpdate", missing);
    module.find(a.detectorReset, "analogDetectorReset", missing);
    module.find(a.peakDetect, "analogPeakDetect", missing);
    module.find(a.detect, "analogDetect", missing);
    module.find(a.kernelPrepare, "analogKernelPrepare", missing);
    module.find(a.kernelReset, "analogKernelReset", missing);
    module.find(a.kernelPush, "analogKernelPush", missing);
    module.find(a.kernelRead, "analogKernelRead", missing);
    module.find(a.noisePrepare, "analogNoisePrepare", missing);
    module.find(a.noiseReset, "analogNoiseReset", missing);
    module.find(a.noiseNext, "analogNoiseNext", missing);
    return a;
}

std::vector<float> programme(int length)
{
    std::vector<float> x(static_cast<size_t>(length));
    uint32_t r = 7u;
    for (int i = 0; i < length; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run and
        // platform.
        r = r * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, which a float holds exactly; dividing by 2^24 gives 0
        // up to but not including 1, centred to -0.5..0.5.
        const float n = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        // Peaks stay within 0.6 + 0.4 * 0.5 = 0.8.
        x[static_cast<size_t>(i)] =
            0.6f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 220.0 * i / 44100.0)) + 0.4f * n;
    }
    return x;
}

// Every exported call of the analog detection families, with its results collected in order.
std::vector<float> run(const AnalogApi& api)
{
    // The order of the pushes below tells what a failing index means: 0 to 43999 is the detector,
    // up to 55999 the band, up to 73999 the kernels and up to 88999 the noise.
    std::vector<float> out;
    const auto x = programme(6000);

    auto detector = std::make_unique<AnalogDetector>();
    // Called from the linked library in both runs, as it is not part of the table, so both
    // detectors start from the same defaults.
    tavrin::dsp::analogDetectorDefaults(detector.get());
    api.detectorPrepare(detector.get(), 44100.0, 2);
    // Written straight into the record between prepare and peakUpdate, so peakUpdate already runs
    // with this value.
    detector->sideFilter = 2;
    api.peakUpdate(detector.get());
    api.detectorReset(detector.get());
    DetectorGains g {};
    for (size_t i = 0; i < x.size(); ++i)
    {
        // There is no reset between modes, so each one starts from the state the previous one
        // left.
        const int mode = static_cast<int>(i / 2000) * 2; // 0, 2, 4
        const DetectorGains* r = api.detect(detector.get(), &g, x[i], mode);
        out.insert(out.end(), { r->colourA, r->compressionA, r->combinedA, r->colourB, r->compressionB, r->combinedB });
        out.push_back(static_cast<float>(detector->readingsDb[0]));
        // An extra call on the same detector after every third sample, starting with the first, so
        // the two entry points are also tested interleaved.
        if (i % 3 == 0)
            out.push_back(api.peakDetect(detector.get(), x[i]));
    }

    AnalogBandDetector band {};
    // The input was generated for 44100 Hz, so at this rate its 220 Hz sine counts as about 479
    // Hz. Only equality between the two runs matters.
    api.bandPrepare(&band, 96000.0);
    for (float v : x)
    {
        out.push_back(api.bandDetect(&band, v));
        // The level argument is constant, so a change in this value from sample to sample comes
        // from the band's state.
        out.push_back(static_cast<float>(api.bandCurve(&band, -12.0, 1)));
    }

    AnalogSectionEntry sections {};
    for (auto& s : sections.sections)
        s[0] = 1.0;
    // Section 1 replaces the plain 1.0 from the loop above, so this has to come after it.
    sections.sections[1][0] = 0.9996;
    sections.sections[1][1] = -0.9996;
    sections.sections[1][2] = 0.9997;
    AnalogKernelEntry entry {};
    for (int i = 0; i < 6; ++i)
        entry.mix[i] = 0.3 - 0.05 * i;
    // The values cycle through -0.03, -0.01, 0.01, 0.03 and 0.05. Seventeen taps are not a whole
    // number of cycles, so the row is not symmetric and a reversed order would show.
    for (int i = 0; i < 17; ++i)
        entry.standardTaps[i] = 0.02f * static_cast<float>(i % 5) - 0.03f;
    for (int i = 0; i < 193; ++i)
        entry.highTaps[i] = 0.004f * static_cast<float>(i % 7) - 0.01f;
    const double poles[3] = { 0.972, 0.808, 0.320 };
    for (int type = 0; type < 3; ++type)
    {
        AnalogKernel kernel {};
        // The sections, entry and poles are declared outside the loop and so outlive each kernel
        // prepared from them.
        api.kernelPrepare(&kernel, &sections, &entry, poles, type);
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Half way through, so the outputs after it show whether both resets leave the same
            // state.
            if (i == 3000)
                api.kernelReset(&kernel);
            api.kernelPush(&kernel, x[i]);
            out.push_back(api.kernelRead(&kernel));
        }
    }

    for (int row = 0; row < 3; ++row)
    {
        AnalogNoise noise {};
        // The last argument differs for each row, and so does the level table.
        api.noisePrepare(&noise, tavrin::dsp::noiseLevels[row], 44100.0, 0x77517865u ^ static_cast<uint32_t>(row));
        for (int i = 0; i < 5000; ++i)
        {
            if (i == 2500)
                api.noiseReset(&noise);
            out.push_back(api.noiseNext(&noise) * 1e5f);
        }
    }
    return out;
}

class AnalogDetectionEntryPoints : public ::testing::TestWithParam<const char*>
{
};

} // namespace

TEST_P(AnalogDetectionEntryPoints, RunThroughTheModuleMatchesTheLinkedLibraryBitForBit)
{
    LoadedModule module(GetParam());
    ASSERT_TRUE(module.loaded()) << GetParam();
    std::vector<std::string> missing;
    const AnalogApi fromModule = moduleApi(module, missing);
    ASSERT_TRUE(missing.empty()) << missing.front() << " is not exported";
    // Equal addresses would mean the library was being compared with itself.
    ASSERT_NE(reinterpret_cast<void*>(fromModule.detect), reinterpret_cast<void*>(&analogDetect));

    const auto expected = run(linkedApi());
    const auto actual = run(fromModule);
    ASSERT_EQ(actual.size(), expected.size());
    // Comparing bytes tells 0.0 from -0.0 and accepts identical NaNs, which == would not.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(float)), 0) << "value " << i;

    // The run did something: gains below 1, noise that is not silent.
    size_t belowOne = 0;
    for (float v : expected)
        belowOne += v < 0.999f ? 1 : 0;
    // With 89000 values collected, more than 8900 must lie below 0.999.
    EXPECT_GT(belowOne, expected.size() / 10);
}

INSTANTIATE_TEST_SUITE_P(BothModules, AnalogDetectionEntryPoints,
                         ::testing::Values(TAVRIN_MODULE_BINARY, TAVRIN_CPU0_MODULE_BINARY),
                         [](const auto& info) { return info.index == 0 ? std::string("Tavrin") : std::string("TavrinCpu0"); });
