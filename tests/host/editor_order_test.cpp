// Settings made in the editor reaching the audio side: the module order dragged on the panel
// and the quality chosen in the menu.
#include "editor_host.h"

#include "host_audio.h"

#include <cmath>

using namespace tavrin::test;
using namespace tavrin::testhost;

namespace
{
// Normalised correlation of the output with the input delayed by the latency, per block.
std::vector<double> dryLikeness(HostedPlugin& plugin, int blocks, int latency, unsigned seed)
{
    const int n = 512;
    auto input = noiseBuffer(2, n * blocks + latency, seed, 0.2f);
    auto output = input;
    processInBlocks(plugin, output, [n](int) { return n; });
    std::vector<double> result;
    for (int b = 0; b < blocks; ++b)
    {
        double xy = 0, xx = 0, yy = 0;
        for (int i = b * n; i < (b + 1) * n; ++i)
        {
            if (i < latency)
                continue;
            const double x = input.getSample(0, i - latency), y = output.getSample(0, i);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        result.push_back(xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0);
    }
    return result;
}
} // namespace

class EditorSettings : public EditorHost
{
};

TEST_P(EditorSettings, APlateDraggedToTheEndChangesTheOrderTheAudioRunsAndTheSavedState)
{
    const int latency = plugin->reportedLatencySamples();
    // Settled processing is far from the dry signal.
    const auto before = dryLikeness(*plugin, 60, latency, 3);
    const double settled = before.back();
    ASSERT_LT(settled, 0.99);

    // The PRE plate by its grip, to the far right of the bay.
    session->drag(session->panelPoint(130, 165), session->panelPoint(1500, 165), 20);
    EditorSession::pump(100);
    EXPECT_EQ(log->nonParameterChanges, 1);
    EXPECT_EQ(presentation("moduleOrder"), juce::String(0x10004030201LL));

    // The order change fades the processed signal out to the aligned dry signal and back.
    const auto after = dryLikeness(*plugin, 40, latency, 4);
    const double closest = *std::max_element(after.begin(), after.end());
    EXPECT_GT(closest, 0.999) << "the fade passes through the dry signal";

    // A drag that ends where it started changes nothing.
    log->clear();
    session->drag(session->panelPoint(400, 165), session->panelPoint(420, 165), 4);
    EditorSession::pump(100);
    EXPECT_EQ(log->nonParameterChanges, 0);
    const auto unchanged = dryLikeness(*plugin, 20, latency, 5);
    EXPECT_LT(*std::max_element(unchanged.begin(), unchanged.end()), 0.99);
}

TEST_P(EditorSettings, TheMenusQualityChoiceReachesTheReportedLatency)
{
    const auto chooseFromMenu = [this](std::initializer_list<const char*> keys) {
        clickControl("menu");
        EditorSession::pump(250);
        for (const char* k : keys)
            session->key(k);
        EditorSession::pump(150);
    };
    const auto settleLatency = [this] {
        juce::AudioBuffer<float> block(2, 512);
        for (int i = 0; i < 20; ++i)
        {
            block.clear();
            plugin->processBlock(block);
        }
        return plugin->waitForLatencyReport();
    };

    const auto& module = GetParam();
    EXPECT_EQ(settleLatency(), expectedLatency(module, 48000.0, 0, true, false));
    // HIGH QUALITY OFFLINE EXPORT off, then QUALITY > LOW LATENCY.
    chooseFromMenu({ "Down", "Down", "Return" });
    EXPECT_EQ(presentation("highQualityOnExport"), "0");
    chooseFromMenu({ "Down", "Right", "Return" });
    EXPECT_EQ(presentation("qualityMode"), "1");
    EXPECT_EQ(settleLatency(), expectedLatency(module, 48000.0, 1, false, false));
    EXPECT_EQ(log->nonParameterChanges, 2);
    // Escape dismisses the menu without a change.
    chooseFromMenu({ "Escape" });
    EXPECT_EQ(presentation("qualityMode"), "1");
    EXPECT_EQ(log->nonParameterChanges, 2);
}

TAVRIN_FOR_BOTH_MODULES(EditorSettings);
