/*
 * Builds the settings popup from the model's presentation properties and supplies its font and
 * colours. addSettingsMenuItems reads the settings once and turns them into ticks, so a menu shows
 * the state at the time it was built and has to be rebuilt to show later changes. Choosing an item
 * only yields its id; scalePresetFor turns a size id back into a scale.
 */
#include "SettingsMenu.h"

#include "EditorFonts.h"
#include "EditorTexts.h"
#include "VocalParameterModel.h"

#include <cmath>

namespace settingsMenu
{
double scalePresetFor(int menuId) noexcept
{
    // Size ids are consecutive, so the offset from size75 is the table index: 2002 gives
    // scalePresets[1], 0.8203125. Other ids, including the 0 JUCE returns for a dismissed menu,
    // give -1.0.
    return menuId >= size75 && menuId <= size150 ? scalePresets[menuId - size75] : -1.0;
}
} // namespace settingsMenu

namespace
{
struct MenuColours
{
    juce::uint32 background, text, headerText, highlightedBackground, highlightedText;
};

constexpr MenuColours lightMenu { 0xfff3f3f6, 0xff262731, 0xff606373, 0xffdce7f9, 0xff1a1e36 };
constexpr MenuColours darkMenu { 0xff23242b, 0xfff4f6ff, 0xffb2b4c7, 0xff394766, 0xffffffff };

constexpr float menuFontHeight = 12.0f;
} // namespace

SettingsLook::SettingsLook() = default;
SettingsLook::~SettingsLook() = default;

juce::Font SettingsLook::getPopupMenuFont()
{
    // The CJK UI face, which also covers the English texts.
    return uiFont(UiFace::cjk, menuFontHeight);
}

// Replaces only these five colours; the rest stay as LookAndFeel_V4 set them.
void SettingsLook::applyScheme(bool dark)
{
    const auto& c = dark ? darkMenu : lightMenu;
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(c.background));
    setColour(juce::PopupMenu::textColourId, juce::Colour(c.text));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(c.headerText));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(c.highlightedBackground));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(c.highlightedText));
}

juce::PopupMenu addSettingsMenuItems(const VocalParameterModel& model)
{
    using namespace settingsMenu;
    namespace texts = editorTexts::menu;
    const auto& presentation = model.getPresentation();
    // Only the value 1 selects Chinese; any other value gives English texts.
    const bool chinese = static_cast<int>(presentation.getProperty(presentationKeys::uiLanguage)) == 1;
    const int quality = static_cast<int>(presentation.getProperty(presentationKeys::qualityMode));
    const bool offline = static_cast<bool>(presentation.getProperty(presentationKeys::highQualityOnExport));
    const bool dark = static_cast<bool>(presentation.getProperty(presentationKeys::rackDark, false));
    const double scale = static_cast<double>(presentation.getProperty(presentationKeys::uiScale));

    const auto text = [chinese](const editorTexts::Bilingual& t) {
        // The texts are UTF-8 bytes, and juce::String's plain char constructor expects ASCII, so
        // Chinese needs this conversion.
        return juce::String::fromUTF8(chinese ? t.zh : t.en);
    };

    juce::PopupMenu qualityMenu;
    // The items run from low latency to high quality, while the stored values run 1, 0, 2. A value
    // outside these ticks none of them.
    qualityMenu.addItem(qualityLowLatency, text(texts::lowLatency), true, quality == 1);
    qualityMenu.addItem(qualityStandard, text(texts::standard), true, quality == 0);
    qualityMenu.addItem(qualityHigh, text(texts::highQuality), true, quality == 2);

    juce::PopupMenu colourMenu;
    colourMenu.addItem(colourLight, text(texts::light), true, ! dark);
    colourMenu.addItem(colourBlack, text(texts::black), true, dark);

    juce::PopupMenu sizeMenu;
    for (int i = 0; i < 4; ++i)
        sizeMenu.addItem(size75 + i, juce::String(texts::sizeLabels[i]), true,
                         std::abs(scale - scalePresets[i]) < presetTolerance);

    juce::PopupMenu menu;
    menu.addSectionHeader(text(texts::processingHeader));
    // addSubMenu takes the submenu by value, so it must be filled before this call, and the local
    // may then go out of scope.
    menu.addSubMenu(text(texts::qualityMenu), qualityMenu);
    menu.addItem(offlineExport, text(texts::offlineExport), true, offline);
    menu.addSeparator();
    menu.addSectionHeader(text(texts::interfaceHeader));
    menu.addSubMenu(text(texts::colourMenu), colourMenu);
    menu.addSubMenu(text(texts::sizeMenu), sizeMenu);
    menu.addSeparator();
    menu.addSectionHeader(text(texts::helpHeader));
    menu.addItem(gettingStarted, text(texts::gettingStarted));
    menu.addItem(userManual, text(texts::userManual));
    menu.addItem(pluginDetails, text(texts::pluginDetails));
    return menu;
}
