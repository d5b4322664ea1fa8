#pragma once

// The settings menu of the toolbar's "menu" button: processing quality, offline export,
// interface colour and size, and the help pages, in English or Chinese. SettingsLook is its
// look-and-feel; handleMenuResult of the editor applies the chosen item.

#include <juce_gui_basics/juce_gui_basics.h>

class VocalParameterModel;

namespace settingsMenu
{
// Menu item ids.
constexpr int qualityStandard = 3000;  // 3000 + "qualityMode"
constexpr int qualityLowLatency = 3001;
constexpr int qualityHigh = 3002;
constexpr int offlineExport = 5011;
constexpr int colourLight = 5020;
constexpr int colourBlack = 5021;
constexpr int size75 = 2001;
constexpr int size150 = 2004;
constexpr int userManual = 5001;
constexpr int pluginDetails = 5003;
constexpr int gettingStarted = 5004;

// "uiScale" of the size items 2001..2004 (0.75, 1.0, 1.25 and 1.5 times 0.8203125).
constexpr double scalePresets[4] = { 0.615234375, 0.8203125, 1.025390625, 1.23046875 };
// A size item is ticked while "uiScale" is this close to its preset.
constexpr double presetTolerance = 0.02;

// The preset of a size item id, or a negative value for any other id.
double scalePresetFor(int menuId) noexcept;
} // namespace settingsMenu

// The menu's look: its font, and its colours set for the colour scheme each time it opens.
class SettingsLook : public juce::LookAndFeel_V4
{
public:
    SettingsLook();
    ~SettingsLook() override;

    juce::Font getPopupMenuFont() override;

    // The five menu colours of the light or dark scheme.
    void applyScheme(bool dark);
};

// The whole menu as the model's "Presentation" settings say it is now.
juce::PopupMenu addSettingsMenuItems(const VocalParameterModel& model);
