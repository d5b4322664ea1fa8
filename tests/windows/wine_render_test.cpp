// The demo clip rendered through each Windows module under Wine, in each quality mode, matches
// the Linux module's render of the same clip and settings within -90 dB of full scale. The two
// builds come from different compilers and C libraries; the largest difference is printed.
#include "wine_fixture.h"

#include "Render.h"

#include <cmath>

using namespace tavrin::wine;

namespace
{

struct RenderCase
{
    Module module;
    // Both the value given to --quality and the index into the mode names below, so it must stay
    // within 0 to 2.
    int quality;
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.module.name << " quality " << c.quality;
}

class WindowsRender : public ::testing::TestWithParam<RenderCase>
{
};

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed read
// therefore still returns a buffer, and the size checks in the test decide whether the comparison
// goes ahead.
juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    juce::String error;
    EXPECT_TRUE(tavrin::testhost::readAudioFile(file, audio, rate, error)) << error;
    EXPECT_EQ(rate, 48000.0);
    return audio;
}

float peakOf(const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max(peak, audio.getMagnitude(c, 0, audio.getNumSamples()));
    return peak;
}

// For example, modules[1] at quality 1 becomes TavrinCpu0_LowLatency.
std::string renderCaseName(const ::testing::TestParamInfo<RenderCase>& info)
{
    static const char* modes[] = { "Standard", "LowLatency", "HighQuality" };
    return std::string(info.param.module.testName) + "_" + modes[info.param.quality];
}

} // namespace

TEST_P(WindowsRender, MatchesTheLinuxModuleWithinMinus90DbOfFullScale)
{
    const auto& c = GetParam();
    // The folder is emptied first, so that a WAV from an earlier run does not pass for a render
    // that was never written.
    const auto folder = workFolder();
    const juce::File clip(TAVRIN_DEMO_CLIP);
    ASSERT_TRUE(clip.existsAsFile()) << "the demo clip is made by the windows_demo_clip test";
    const auto windowsOut = folder.getChildFile("windows.wav");
    const auto linuxOut = folder.getChildFile("linux.wav");
    const juce::String quality(c.quality);

    const auto windows = runWindowsHost({ "render", windowsPath(c.module.windowsBundle()), windowsPath(clip),
                                          windowsPath(windowsOut), "--quality", quality });
    ASSERT_EQ(windows.exitCode, 0) << windows.output;
    const auto native = runLinuxHost({ "render", c.module.linuxBundle, clip.getFullPathName(), linuxOut.getFullPathName(),
                                       "--quality", quality });
    ASSERT_EQ(native.exitCode, 0) << native.output;

    const auto input = readWav(clip);
    const auto a = readWav(windowsOut);
    const auto b = readWav(linuxOut);
    ASSERT_EQ(a.getNumChannels(), 2);
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels());
    // The comparison loop indexes all three buffers by the length of a, so a differing length has
    // to end the test before it.
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    ASSERT_EQ(a.getNumSamples(), input.getNumSamples());

    // largest is the peak difference between the two renders; processed is the peak difference
    // between the Windows render and the clip itself.
    double largest = 0.0, processed = 0.0;
    long differing = 0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            // Widening the first sample makes the subtraction run in double, so small differences
            // are not rounded to float.
            const double d = std::abs(static_cast<double>(a.getSample(ch, i)) - b.getSample(ch, i));
            largest = std::max(largest, d);
            differing += d > 0.0 ? 1 : 0;
            processed = std::max(processed, std::abs(static_cast<double>(a.getSample(ch, i)) - input.getSample(ch, i)));
        }
    // Converts amplitude to decibels: 0.00001 gives -100, and identical renders give minus
    // infinity.
    const double largestDb = largest > 0.0 ? 20.0 * std::log10(largest) : -INFINITY;
    std::cout << c.module.name << " quality " << c.quality << ": largest difference " << largestDb << " dBFS ("
              << largest << "), " << differing << " of " << 2 * a.getNumSamples() << " samples differ\n";
    RecordProperty("largest_difference_dbfs", std::to_string(largestDb));

    // Not a trivial match: both renders carry the processed voice.
    EXPECT_GT(peakOf(a), 0.1f);
    // Shows that the render is not the clip passed straight through, which would let both builds
    // agree without testing the processing.
    EXPECT_GT(processed, 0.01);
    // The limit is 10 to the power -4.5, about 0.0000316: a largest difference of 0.00003 passes
    // and 0.00004 fails.
    EXPECT_LE(largest, std::pow(10.0, -90.0 / 20.0));
}

INSTANTIATE_TEST_SUITE_P(ModulesAndQualityModes, WindowsRender,
                         ::testing::Values(RenderCase { modules[0], 0 }, RenderCase { modules[0], 1 },
                                           RenderCase { modules[0], 2 }, RenderCase { modules[1], 0 },
                                           RenderCase { modules[1], 1 }, RenderCase { modules[1], 2 }),
                         renderCaseName);
