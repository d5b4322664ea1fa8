// Pictures of the painting for a person to look at: the panel (without its widgets) in both
// schemes and languages at 75, 100, 125 and 150 %, with moving display values, and each overlay
// page over it. Runs only when TAVRIN_PICTURES_DIR names a folder to write the PNGs into.
#include "SettingsOverlay.h"

#include "PluginIdentity.h"
#include "TavrinProcessor.h"
#include "panel_painting_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
void writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

struct Scale
{
    const char* name;
    double uiScale;
};
} // namespace

TEST(PanelPictures, WritesThePanelAndTheOverlayPagesIntoTheGivenFolder)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable("TAVRIN_PICTURES_DIR", {});
    if (folderName.isEmpty())
        GTEST_SKIP() << "set TAVRIN_PICTURES_DIR to write the pictures";
    const juce::File folder(folderName);
    ASSERT_TRUE(folder.createDirectory());

    auto processor = std::make_unique<TavrinProcessor>(tavrinIdentity);
    processor->setRateAndBufferSizeDetails(48000.0, 512);
    processor->setLatencySamples(237);
    SettingsOverlay overlay(*processor);

    // The interface sizes of the settings menu, 75 % to 150 %.
    const Scale scales[] = { { "075", 0.615234375 }, { "100", 0.8203125 }, { "125", 1.025390625 }, { "150", 1.23046875 } };
    for (const auto& scale : scales)
        for (const bool dark : { false, true })
            for (const char* language : { "en", "zh" })
            {
                painting_fixture::PanelFixture fixture;
                fixture.useEmbeddedAssets();
                fixture.dark = dark;
                fixture.language = language;
                fixture.animate(0.8);
                const int w = panel::windowWidthFor(scale.uiScale), h = panel::windowHeightFor(scale.uiScale);
                painting_fixture::PanelWindow window(fixture, w, h);
                juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
                window.paintInto(image);
                const juce::String stem = juce::String("panel-") + scale.name + "-" + (dark ? "dark" : "light") + "-" + language;
                writePng(image, folder.getChildFile(stem + ".png"));

                // The next frame as the 30 Hz timer paints it: only its four regions, over the
                // picture before, with new curves, meter levels and tube glow.
                {
                    fixture.animate(1.6);
                    fixture.tubeDrive = 0.35;
                    const double meter[3] = { 0.3, 0.55, 0.8 };
                    std::copy(meter, meter + 3, fixture.levelMeters->meter);
                    juce::Image next = image.createCopy();
                    const auto region = painting_fixture::tickRepaintRegion(window);
                    window.paintInto(next, &region);
                    writePng(next, folder.getChildFile(stem + "-tick.png"));
                }

                if (std::string(scale.name) != "125")
                    continue;
                processor->getModel().getPresentation().setProperty(presentationKeys::uiLanguage,
                                                                     std::string(language) == "zh" ? 1 : 0, nullptr);
                const float overlayScale = static_cast<float>(w) / 1510.0f;
                overlay.setBounds(0, 0, 1510, juce::roundToInt(static_cast<float>(h) / overlayScale));
                for (const int page : { 5004, 5003 })
                {
                    overlay.setPage(page);
                    juce::Image withPage = image.createCopy();
                    {
                        juce::Graphics g(withPage);
                        g.addTransform(juce::AffineTransform::scale(overlayScale));
                        overlay.paint(g);
                    }
                    writePng(withPage, folder.getChildFile(stem + "-page-" + juce::String(page) + ".png"));
                }
            }
}
