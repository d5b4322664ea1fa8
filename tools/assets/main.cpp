// tavrin-assets: makes the editor's embedded assets (run on demand; the outputs are committed).
//
//   tavrin-assets charset FILE      the characters the CJK font subsets must hold (UTF-8 text)
//   tavrin-assets generate DIR      every asset source under DIR (the Resources folder), from the
//                                   fonts already in DIR/Fonts, and DIR/rack.zip
//   tavrin-assets sheets DIR        PNG sheets of the embedded artwork, phrases and font-layer
//                                   texts (what the built module holds), for looking at them

#include "Artwork.h"
#include "AssetWriter.h"
#include "Documents.h"
#include "Phrases.h"
#include "Sheets.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
using namespace assets;

bool writePng(const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream(image, out))
    {
        std::cerr << "cannot encode " << file.getFullPathName() << "\n";
        return false;
    }
    return writeFile(file, out.getData(), out.getDataSize());
}

int writeCharset(const juce::File& file)
{
    // Each character once, in code-point order.
    juce::Array<juce::juce_wchar> chars;
    for (const auto& text : textsOfCjkFace())
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p >= 0x20 && *p != 0x23fb) // U+23FB (power) is drawn as a symbol, in no face
                chars.addIfNotAlreadyThere(*p);
    chars.sort();
    juce::String out;
    for (auto c : chars)
        out += juce::String::charToString(c);
    out += "\n";
    return writeFile(file, std::string(out.toRawUTF8())) ? 0 : 1;
}

int generate(const juce::File& resources)
{
    const auto fonts = resources.getChildFile("Fonts");
    PhraseFaces faces;
    if (! faces.regular.load(fonts.getChildFile("native_regular.ttf")) || ! faces.bold.load(fonts.getChildFile("native_bold.ttf"))
        || ! faces.cjk.load(fonts.getChildFile("font_54928272.ttf")) || ! faces.cjkBold.load(fonts.getChildFile("font_54928272_bold.ttf")))
        return 1;

    const auto ui = resources.getChildFile("UI");
    const auto native = ui.getChildFile("Native");

    struct Entry
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };
    juce::Array<Entry> archive;
    const auto addEntry = [&](const juce::String& name, const void* data, size_t size) {
        archive.add({ name, juce::MemoryBlock(data, size) });
        return writeFile(native.getChildFile(name), data, size);
    };
    const auto addText = [&](const juce::String& name, const std::string& text) { return addEntry(name, text.data(), text.size()); };
    const auto pngBytes = [](const juce::Image& image) {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream(image, out);
        return out.getMemoryBlock();
    };

    bool ok = addText("controls.json", controlsDocument());
    ok = ok && addText("native/manifest.json", manifestDocument());
    ok = ok && addEntry("native/regular.ttf", faces.regular.bytes.getData(), faces.regular.bytes.getSize());
    ok = ok && addText("native/text-paths.json", panelPhraseDocument(faces));
    const auto photo = pngBytes(panelPhotograph(faces.regular, faces.bold));
    ok = ok && addEntry("native/base-gold-zh.png", photo.getData(), photo.getSize());

    ok = ok && writeFile(ui.getChildFile("settings_pages.json"), settingsPagesDocument());
    ok = ok && writeFile(ui.getChildFile("settings_text_paths.json"), overlayPhraseDocument(faces));
    ok = ok && writePng(ui.getChildFile("studio_logo.png"), studioLogo(faces.regular, faces.bold));
    ok = ok && writePng(ui.getChildFile("tube_idle.png"), tubeIdleImage());
    ok = ok && writePng(ui.getChildFile("tube_lit.png"), tubeLitImage());
    if (! ok)
        return 1;

    // The UI archive: deflate, one fixed time stamp (local fields, so the bytes do not depend on
    // the machine's time zone).
    const juce::Time stamp(2026, 0, 1, 12, 0, 0, 0, true);
    juce::ZipFile::Builder builder;
    for (const auto& e : archive)
        builder.addEntry(new juce::MemoryInputStream(e.bytes, true), 9, e.name, stamp);
    juce::MemoryOutputStream zip;
    if (! builder.writeToStream(zip, nullptr))
    {
        std::cerr << "cannot build rack.zip\n";
        return 1;
    }
    return writeFile(resources.getChildFile("rack.zip"), zip.getData(), zip.getDataSize()) ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: tavrin-assets charset FILE | generate RESOURCES_DIR | sheets DIR\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc != 3)
        return usage();
    const juce::String command(argv[1]);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[2]));
    if (command == "charset")
        return writeCharset(target);
    if (command == "generate")
        return generate(target);
    if (command == "sheets")
        return writeSheets(target);
    return usage();
}
