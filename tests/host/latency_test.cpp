// The latency each built module reports, with the quality settings delivered through a saved
// state as a host restoring a project delivers them.
#include "host_audio.h"

using tavrin::test::EachModule;
using tavrin::test::expectedLatency;
using namespace tavrin::testhost;

using HostLatency = EachModule;

// Covers 48 combinations per module on one instance. Settings carry over from pass to pass, so
// each pass sets both properties again rather than counting on defaults.
TEST_P(HostLatency, FollowsTheQualityModeExportOptionAndProcessingModeAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int quality : { 0, 1, 2 })
            for (bool hqExport : { true, false })
                for (bool offline : { false, true })
                {
                    SCOPED_TRACE(juce::String(rate) + " Hz, quality " + juce::String(quality) + ", export "
                                 + (hqExport ? "on" : "off") + (offline ? ", offline" : ", real time"));
                    // Both settings go in before prepare, so the latency is read from a chain that
                    // was set up with them. Mode 1 is the low-latency one.
                    ASSERT_TRUE(plugin->setPresentationProperty("qualityMode", quality));
                    ASSERT_TRUE(plugin->setPresentationProperty("highQualityOnExport", hqExport));
                    ASSERT_TRUE(plugin->prepare({ rate, 512, 2, offline }));
                    // With mode 1 and export off this is the kernel alone, 12 samples at 44.1 kHz
                    // and 52 at 192 kHz. Offline with export on, mode 1 counts as mode 2, giving
                    // 242 and 282.
                    const int expected = expectedLatency(GetParam(), rate, quality, hqExport, offline);
                    // Asks the plug-in directly, while the next check reads the figure that
                    // reached the host; the two can disagree if a change is never announced.
                    EXPECT_EQ(plugin->queryPluginLatencySamples(), expected);
                    EXPECT_EQ(plugin->waitForLatencyReport(), expected); // what the host was told

                    // A few blocks change nothing while the settings stay.
                    juce::AudioBuffer<float> block(2, 512);
                    block.clear();
                    for (int k = 0; k < 4; ++k)
                        plugin->processBlock(block);
                    EXPECT_EQ(plugin->queryPluginLatencySamples(), expected);
                    plugin->release();
                }
}

// States the figures as literals, so a mistake in the helper that computes expectedLatency cannot
// hide here.
TEST_P(HostLatency, IsTwoHundredFortyThreeSamplesAtFortyEightKilohertzUnlessTheLowLatencyChainIsHeard)
{
    // The figures at 48 kHz: 13 samples of tone kernel, 6 of oversampler, 2 x 112 of analog model.
    struct Case
    {
        int quality;
        bool hqExport;
        bool offline;
        int tavrin;
        int cpu0;
    };
    // The modules differ only in the second row: low latency in real time with export on reports
    // 243 from one and 13 from the other. In the seventh row offline rendering switches to high
    // quality, so both report 243; with export off, the last row stays at 13.
    const Case cases[] = {
        { 0, true, false, 243, 243 }, { 1, true, false, 243, 13 }, { 2, true, false, 243, 243 },
        { 0, false, false, 243, 243 }, { 1, false, false, 13, 13 }, { 2, false, false, 243, 243 },
        { 1, true, true, 243, 243 },   { 1, false, true, 13, 13 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("quality " + juce::String(c.quality) + ", export " + (c.hqExport ? "on" : "off")
                     + (c.offline ? ", offline" : ", real time"));
        ASSERT_TRUE(plugin->setPresentationProperty("qualityMode", c.quality));
        ASSERT_TRUE(plugin->setPresentationProperty("highQualityOnExport", c.hqExport));
        ASSERT_TRUE(plugin->prepare({ 48000.0, 256, 2, c.offline }));
        // The flag that drives expectedLatency also picks the column, so a new module needs the
        // flag set to match its behaviour.
        EXPECT_EQ(plugin->queryPluginLatencySamples(), GetParam().lowLatencyAlwaysReportsOwnLatency ? c.cpu0 : c.tavrin);
        plugin->release();
    }
}

TAVRIN_FOR_BOTH_MODULES(HostLatency);
