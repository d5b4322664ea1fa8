// The editor's pictures decoded by the Windows build's image layer (under Wine) give exactly the
// pixels that the build machine's PNG library gives, through the framework's loader on both
// sides. The Windows program's own cases (colour types, damaged streams, writing) run in the
// Windows build's tests.
#include "wine_fixture.h"

#include "pixel_hash.h"

using namespace tavrin::wine;

TEST(WindowsImages, TheEditorsPicturesDecodeToTheSamePixelsAsWithThePngLibrary)
{
    const auto folder = workFolder();
    const juce::File resources(TAVRIN_RESOURCES);
    juce::Array<juce::File> files;
    for (const char* name : { "UI/studio_logo.png", "UI/tube_idle.png", "UI/tube_lit.png" })
        files.add(resources.getChildFile(name));

    // The panel photograph, from the UI archive.
    juce::ZipFile zip(resources.getChildFile("rack.zip"));
    const int entry = zip.getIndexOfFileName("native/base-gold-zh.png");
    ASSERT_GE(entry, 0);
    const auto photograph = folder.getChildFile("base-gold-zh.png");
    {
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(entry));
        ASSERT_NE(in, nullptr);
        juce::FileOutputStream out(photograph);
        ASSERT_TRUE(out.openedOk());
        out.writeFromInputStream(*in, -1);
    }
    files.add(photograph);

    juce::StringArray arguments { TAVRIN_WINE_RUN, TAVRIN_WINDOWS_IMAGE_TESTS, "--hash" };
    juce::StringArray expected;
    for (const auto& f : files)
    {
        ASSERT_TRUE(f.existsAsFile()) << f.getFullPathName();
        arguments.add(windowsPath(f));
        const auto image = juce::ImageFileFormat::loadFrom(f);
        ASSERT_TRUE(image.isValid()) << f.getFullPathName();
        expected.add(tavrin::images::describeImage(image));
    }

    const auto windows = run(arguments);
    EXPECT_EQ(windows.exitCode, 0) << windows.output;
    const auto got = juce::StringArray::fromLines(windows.output.trim());
    ASSERT_EQ(got.size(), expected.size()) << windows.output;
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << files[i].getFileName();
}
