/*
 * Holds the panel and the settings overlay as two stacked children and fits both to the window.
 * The constructor creates both before it applies the window size, because resized uses them
 * without a null check. The panel is stretched separately in width and height, while the overlay
 * is scaled by width alone and gets its height in its own units.
 */
#include "TavrinEditor.h"

#include "DocumentOpener.h"
#include "EditorImpl.h"
#include "SettingsOverlay.h"
#include "TavrinProcessor.h"

TavrinEditor::TavrinEditor(TavrinProcessor& p) : TavrinEditor(p, EmbeddedResource {}) {}

TavrinEditor::TavrinEditor(TavrinProcessor& p, EmbeddedResource uiArchive)
    : juce::AudioProcessorEditor(p),
      openDocument([](const juce::File& file) { documentOpener::openDocument(file); }),
      tavrinProcessor(p)
{
    impl = std::make_unique<Impl>(*this, p, uiArchive);
    addAndMakeVisible(*impl);

    overlay = std::make_unique<SettingsOverlay>(p);
    overlay->setComponentID("settings-overlay");
    overlay->setWantsKeyboardFocus(true);
    overlay->setVisible(false);
    // Added after the panel, so it lies on top; addChildComponent leaves it hidden.
    addChildComponent(*overlay);

    setResizable(false, false);
    handleMenuResult(0);
}

TavrinEditor::~TavrinEditor()
{
    // Both children go while the editor's other members still exist, the overlay before the panel.
    overlay.reset();
    impl.reset();
}

void TavrinEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000));
}

void TavrinEditor::resized()
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    impl->setBounds(0, 0, panel::designWidth, panel::designHeight);

    // A window without width or height (a host can ask for one) shows nothing: the panel and
    // the overlay keep their design sizes without a transform, as a zero scale has no inverse
    // and the overlay's height would divide by zero.
    if (! (w > 0.0f && h > 0.0f))
    {
        impl->setTransform({});
        overlay->setTransform({});
        overlay->setBounds(0, 0, static_cast<int>(panel::windowWidthPerScale),
                           static_cast<int>(std::lround(panel::windowHeightPerScale)));
        return;
    }

    impl->setTransform(juce::AffineTransform::scale(w / static_cast<float>(panel::designWidth),
                                                    h / static_cast<float>(panel::designHeight)));
    const float overlayScale = w / static_cast<float>(panel::windowWidthPerScale);
    // The height is divided by the scale that the transform applies again: at scale 1.5, 900
    // pixels become 600 units.
    overlay->setBounds(0, 0, static_cast<int>(panel::windowWidthPerScale), juce::roundToInt(h / overlayScale));
    overlay->setTransform(juce::AffineTransform::scale(overlayScale));
}

juce::File TavrinEditor::userManualFile()
{
    // In a plug-in this is the module, not the host. Only the path is built; whether the file
    // exists is not checked.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile("Resources")
        .getChildFile("User-Manual.pdf");
}
