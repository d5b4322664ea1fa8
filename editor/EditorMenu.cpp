// The settings menu of the panel and what a choice in it does.
#include "DocumentOpener.h"
#include "EditorImpl.h"
#include "SettingsOverlay.h"
#include "TavrinProcessor.h"

namespace
{
// Passed to the popup as its standard item height, so it sets the row height of the whole menu.
constexpr int menuItemHeight = 23;
constexpr int menuMinimumWidth = 196;
} // namespace

void TavrinEditor::Impl::showMenu()
{
    // The menu is placed against the "menu" face button, so without that button in the map nothing
    // opens.
    const auto target = faceButtons.find("menu");
    if (target == faceButtons.end())
        return;
    // The scheme is applied at each opening because rackDark may have changed since the last one.
    // The look is a member, not a local, because the menu is still on screen after this call has
    // returned.
    settingsLook.applyScheme(rackDark);
    auto menu = addSettingsMenuItems(model);
    menu.setLookAndFeel(&settingsLook);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(target->second.get())
                             .withStandardItemHeight(menuItemHeight)
                             .withMinimumWidth(menuMinimumWidth);
    // The menu may close after the panel is gone; the weak reference keeps a late result out.
    menu.showMenuAsync(options, [panel = juce::Component::SafePointer<Impl>(this)](int result) {
        if (auto* p = panel.getComponent())
            p->editor.handleMenuResult(result);
    });
}

void TavrinEditor::handleMenuResult(int menuId)
{
    using namespace settingsMenu;
    // Choices are stored as presentation properties, and the refresh and size steps further down
    // read them back. A quality choice is stored as its distance from qualityStandard, so
    // qualityStandard itself stores 0.
    auto& presentation = tavrinProcessor.getModel().getPresentation();

    if (menuId == colourLight || menuId == colourBlack)
        presentation.setProperty(presentationKeys::rackDark, menuId == colourBlack, nullptr);
    else if (const double preset = scalePresetFor(menuId); preset > 0.0)
        presentation.setProperty(presentationKeys::uiScale, preset, nullptr);
    else if (menuId >= qualityStandard && menuId <= qualityHigh)
        presentation.setProperty(presentationKeys::qualityMode, menuId - qualityStandard, nullptr);
    else if (menuId == offlineExport)
        presentation.setProperty(presentationKeys::highQualityOnExport,
                                 ! static_cast<bool>(presentation.getProperty(presentationKeys::highQualityOnExport)),
                                 nullptr);
    else if (menuId == pluginDetails || menuId == gettingStarted)
    {
        overlay->setPage(menuId);
        overlay->setVisible(true);
        overlay->toFront(true);
        overlay->repaint();
    }
    else if (menuId == userManual)
    {
        if (openDocument)
            openDocument(userManualFile());
    }

    // Runs for every id, including 0, and false asks for a full repaint.
    impl->refreshFromState(false);

    const double s = panel::usableUiScale(
        static_cast<double>(presentation.getProperty(presentationKeys::uiScale, panel::defaultUiScale)));
    // Must be recorded whatever the size turns out to be: the timer compares it with the stored
    // scale and calls in here again for as long as they differ.
    impl->appliedScale = s;
    const int width = panel::windowWidthFor(s);
    const int height = panel::windowHeightFor(s);
    // setSize does not call resized() when the size stays the same, so the layout is then run
    // directly.
    if (width == getWidth() && height == getHeight())
        resized();
    else
        setSize(width, height);

    // Id 0 means a dismissed menu or the timer's size correction. Neither is a user's choice, so
    // the host is not told of a state change.
    if (menuId != 0)
        tavrinProcessor.updateHostDisplay(juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged(true));
}
