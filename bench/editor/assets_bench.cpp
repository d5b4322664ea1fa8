// What opening an editor costs in assets: the phrase tables the first time (parsing and decoding
// the embedded documents) and after that (sharing the decoded tables), the layout documents,
// the images, the embedded typefaces, and the first paint of an overlay page's phrases.
#include "AssetArchive.h"
#include "EditorResources.h"
#include "TextPaths.h"
#include "TextPathsInternal.h"

#include <benchmark/benchmark.h>

namespace
{
// Calls the decoder directly instead of embeddedOverlayPhrases(), so each iteration builds its own
// table.
void overlayPhrasesFirstTime(benchmark::State& state)
{
    const auto resource = editorResources::settingsTextPathsJson();
    for (auto _ : state)
    {
        auto table = textPaths::decodeDocumentText(resource.data, resource.size);
        benchmark::DoNotOptimize(table->size());
    }
    // This extra decode runs after the timed loop, so the counter adds nothing to the measured
    // time.
    state.counters["phrases"] = static_cast<double>(textPaths::decodeDocumentText(resource.data, resource.size)->size());
}
BENCHMARK(overlayPhrasesFirstTime)->Unit(benchmark::kMillisecond);

void panelPhrasesFirstTime(benchmark::State& state)
{
    // The archive is made inside the loop, so the time covers opening it and loading the entry as
    // well as decoding the phrases.
    for (auto _ : state)
    {
        AssetArchive archive;
        TextPathLibrary::PhraseMap phrases;
        textPaths::decodePhrases(archive.loadJsonEntry("native/text-paths.json"), phrases);
        benchmark::DoNotOptimize(phrases.size());
    }
}
BENCHMARK(panelPhrasesFirstTime)->Unit(benchmark::kMillisecond);

void phraseLibrariesAfterTheFirstEditor(benchmark::State& state)
{
    // These two calls build the shared tables before the clock starts; without them the first
    // iteration would pay for the decoding.
    embeddedOverlayPhrases();
    embeddedPanelPhrases();
    for (auto _ : state)
    {
        // New libraries in each iteration stand for a new editor: the time covers making them,
        // sharing both tables and one lookup.
        TextPathLibrary panel, overlay;
        panel.share(embeddedPanelPhrases());
        overlay.share(embeddedOverlayPhrases());
        benchmark::DoNotOptimize(overlay.find("Close"));
    }
}
BENCHMARK(phraseLibrariesAfterTheFirstEditor)->Unit(benchmark::kMicrosecond);

void layoutDocuments(benchmark::State& state)
{
    for (auto _ : state)
    {
        AssetArchive archive;
        auto controls = archive.loadControlsJson();
        auto manifest = archive.loadJsonEntry("native/manifest.json");
        auto font = archive.loadRegularFont();
        // The sum uses a value from each of the three loads, so that none of them can be dropped
        // as unused work.
        benchmark::DoNotOptimize(controls.size() + manifest.size() + static_cast<int>(font.getSize()));
    }
}
BENCHMARK(layoutDocuments)->Unit(benchmark::kMillisecond);

void settingsPagesDocument(benchmark::State& state)
{
    const auto resource = editorResources::settingsPagesJson();
    // The length is passed explicitly, so the text needs no terminating zero. Making the string is
    // timed together with the parsing.
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(resource.data), static_cast<int>(resource.size))).isObject());
}
BENCHMARK(settingsPagesDocument)->Unit(benchmark::kMillisecond);

void panelPhotographDecodedAndRetouched(benchmark::State& state)
{
    // Copied once before the loop, so the copying is not timed, and it outlives the archives that
    // read from it.
    const juce::MemoryBlock zip(editorResources::rackZip().data, editorResources::rackZip().size);
    for (auto _ : state)
    {
        AssetArchive archive(zip.getData(), zip.getSize()); // a copy, not the module's archive: decodes every time
        benchmark::DoNotOptimize(archive.loadPanelImage("native/base-gold-zh.png").getWidth());
    }
}
BENCHMARK(panelPhotographDecodedAndRetouched)->Unit(benchmark::kMillisecond);

// A later editor: the photograph and the resource images come decoded from the module's cache.
void imagesAfterTheFirstEditor(benchmark::State& state)
{
    // This temporary archive is gone before the loop starts, so the photograph the loop gets comes
    // from a cache that outlives the archive.
    AssetArchive().loadPanelImage("native/base-gold-zh.png");
    for (auto _ : state)
    {
        AssetArchive archive;
        benchmark::DoNotOptimize(archive.loadPanelImage("native/base-gold-zh.png").getWidth() + embeddedStudioLogoImage().getWidth()
                                 + embeddedTubeIdleImage().getWidth() + embeddedTubeLitImage().getWidth());
    }
}
BENCHMARK(imagesAfterTheFirstEditor)->Unit(benchmark::kMicrosecond);

void logoAndTubesDecoded(benchmark::State& state)
{
    // One iteration decodes all three images, so the time is their sum. They are decoded straight
    // from the resource bytes, past the cache that the embedded...Image() functions use. A failed
    // decode gives an image of width 0 and would show up only as a short time.
    for (auto _ : state)
        for (auto resource : { editorResources::studioLogoPng(), editorResources::tubeIdlePng(), editorResources::tubeLitPng() })
            benchmark::DoNotOptimize(juce::ImageFileFormat::loadFrom(resource.data, resource.size).getWidth());
}
BENCHMARK(logoAndTubesDecoded)->Unit(benchmark::kMillisecond);

void embeddedTypefacesCreated(benchmark::State& state)
{
    // One iteration creates all four typefaces, so the time is their sum. The returned pointer is
    // a temporary, so this reference to a typeface is dropped before the next one is created.
    for (auto _ : state)
        for (auto resource : { editorResources::nativeRegularTtf(), editorResources::nativeBoldTtf(),
                               editorResources::cjkRegularFont(), editorResources::cjkBoldFont() })
            benchmark::DoNotOptimize(juce::Typeface::createSystemTypefaceFor(resource.data, resource.size).get());
}
BENCHMARK(embeddedTypefacesCreated)->Unit(benchmark::kMillisecond);

// The guide page's phrases drawn once at 125 % from an empty mask cache (the first paint).
void guidePageFirstPaint(benchmark::State& state)
{
    const auto pagesResource = editorResources::settingsPagesJson();
    const auto pages = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(pagesResource.data), static_cast<int>(pagesResource.size)));
    // The software image type keeps the drawing in main memory on every platform, so the times do
    // not depend on a native graphics backend.
    juce::Image image(juce::Image::ARGB, 1548, 576, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        // The new library brings the empty mask cache that makes each iteration a first paint. The
        // phrase table itself is shared and is not decoded again here.
        TextPathLibrary library;
        library.share(embeddedOverlayPhrases());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(1.025f));
        // getArray() returns null for a value that is not an array, so the document must hold a
        // list under this key.
        for (const auto& item : *pages["0_5004"].getArray())
        {
            const auto& b = item["bounds"];
            // Bold phrases are looked up under a prefixed key: the text "Close" with bold set
            // becomes "bold:Close".
            const juce::String key = (static_cast<bool>(item["bold"]) ? "bold:" : "") + item["text"].toString();
            // The bounds are x, y, width and height, inset by 5 at the sides and 1 at top and
            // bottom: 100, 50, 200, 30 becomes 105, 51, 190, 28. The transform then scales this,
            // putting the left edge at about pixel 107.6.
            drawPhrase(library, g, key, { static_cast<float>(b[0]) + 5.0f, static_cast<float>(b[1]) + 1.0f, static_cast<float>(b[2]) - 10.0f, static_cast<float>(b[3]) - 2.0f },
                       juce::Colours::black, static_cast<float>(item["height"]), false, false);
        }
        benchmark::DoNotOptimize(library.maskCacheSize());
    }
}
BENCHMARK(guidePageFirstPaint)->Unit(benchmark::kMillisecond);
} // namespace
