#include "EditorFonts.h"

#include "EditorResources.h"

namespace
{
juce::Typeface::Ptr typefaceFrom(EmbeddedResource resource)
{
    if (resource.isEmpty())
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(resource.data, resource.size);
}

// The four embedded faces, made on first use and kept while the module is loaded.
struct EmbeddedFaces
{
    juce::Typeface::Ptr regular = typefaceFrom(editorResources::nativeRegularTtf());
    juce::Typeface::Ptr bold = typefaceFrom(editorResources::nativeBoldTtf());
    juce::Typeface::Ptr cjk = typefaceFrom(editorResources::cjkRegularFont());
    juce::Typeface::Ptr cjkBold = typefaceFrom(editorResources::cjkBoldFont());
};

const EmbeddedFaces& embeddedFaces()
{
    static const EmbeddedFaces faces;
    return faces;
}

#if JUCE_WINDOWS
// Where the platform has the UI fonts by name, they serve as they are.
bool platformHasFont(UiFace face)
{
    static const bool hasLatin = juce::Font::findAllTypefaceNames().contains("Arial");
    static const bool hasCjk = juce::Font::findAllTypefaceNames().contains("Microsoft YaHei UI");
    return face == UiFace::latin ? hasLatin : hasCjk;
}
#endif
} // namespace

bool isLatinUiText(const juce::String& text)
{
    return text.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.%/");
}

UiFace uiFaceFor(const juce::String& text) { return isLatinUiText(text) ? UiFace::latin : UiFace::cjk; }

juce::Font uiFont(UiFace face, float height, bool bold)
{
#if JUCE_WINDOWS
    if (platformHasFont(face))
        return juce::Font(face == UiFace::latin ? "Arial" : "Microsoft YaHei UI", height,
                          bold ? juce::Font::bold : juce::Font::plain);
#endif
    const auto& faces = embeddedFaces();
    juce::Typeface::Ptr typeface = face == UiFace::latin ? (bold ? faces.bold : faces.regular)
                                                         : (bold ? faces.cjkBold : faces.cjk);
    // A bold face that could not be made falls back to the regular one rather than to nothing.
    if (typeface == nullptr)
        typeface = face == UiFace::latin ? faces.regular : faces.cjk;
    if (typeface == nullptr)
        return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
    // The font keeps this typeface: no style or name change afterwards (that would look the
    // family up by name among the installed fonts).
    return juce::Font(typeface).withHeight(height);
}

juce::Font uiFontForText(const juce::String& text, float height, bool bold)
{
    return uiFont(uiFaceFor(text), height, bold);
}

juce::Typeface::Ptr embeddedRegularTypeface() { return embeddedFaces().regular; }
juce::Typeface::Ptr embeddedBoldTypeface() { return embeddedFaces().bold; }
juce::Typeface::Ptr embeddedCjkTypeface() { return embeddedFaces().cjk; }
juce::Typeface::Ptr embeddedCjkBoldTypeface() { return embeddedFaces().cjkBold; }
