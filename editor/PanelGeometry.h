#pragma once

// The panel's fixed geometry, in panel units: the design size of the layout documents, the
// window's size per "uiScale", and the home rectangles of the module plates and the MASTER
// section. Everything on the panel is placed in these units and drawn through one transform.

#include "VocalParameterModel.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace panel
{
constexpr int designWidth = 2095;
constexpr int designHeight = 779;

// The window is (1510 s, 561.4749403341289 s) for a "uiScale" s, each rounded to the nearest
// integer: 561.47... = 1510 x 779 / 2095 keeps the panel's aspect ratio.
constexpr double windowWidthPerScale = 1510.0;
constexpr double windowHeightPerScale = 561.4749403341289;
constexpr double defaultUiScale = 1.025390625;
constexpr double minimumUiScale = 0.5;
constexpr double maximumUiScale = 1.5;

// A stored "uiScale" as the window uses it: a non-finite value counts as the default (a damaged
// project must not give the window a NaN size), then clamped to 0.5..1.5.
inline double usableUiScale(double stored) noexcept
{
    if (! std::isfinite(stored))
        return defaultUiScale;
    return stored < minimumUiScale ? minimumUiScale : (stored > maximumUiScale ? maximumUiScale : stored);
}

inline int windowWidthFor(double scale) noexcept { return static_cast<int>(std::lround(windowWidthPerScale * scale)); }
inline int windowHeightFor(double scale) noexcept { return static_cast<int>(std::lround(windowHeightPerScale * scale)); }

constexpr int moduleCount = 5;

// Home rectangle of each module plate by ModuleSlot (0 pre, 1 dynamics, 2 character, 3 polish,
// 4 intelligence). Only y, width and height place a plate; its x comes from packing the plates
// in the module order, and the x here is the packed x of the default order.
inline juce::Rectangle<int> plateRect(ModuleSlot slot) noexcept
{
    static constexpr int rows[moduleCount][4] = {
        { 84, 133, 256, 567 },
        { 342, 133, 296, 567 },
        { 639, 133, 311, 567 },
        { 951, 133, 269, 567 },
        { 1221, 133, 429, 567 },
    };
    const int i = slot < 0 ? 0 : (slot >= moduleCount ? moduleCount - 1 : slot);
    return { rows[i][0], rows[i][1], rows[i][2], rows[i][3] };
}

// Gap in panel units after a plate when the plates are packed: 2 after PRE, 1 after the others.
constexpr int plateGapAfter(ModuleSlot slot) noexcept { return slot == 0 ? 2 : 1; }

// Left edge of the first plate and the right edge no plate passes.
constexpr int plateBayLeft = 84;
constexpr int plateBayRight = 1650;

// The fixed MASTER section (never moves).
inline juce::Rectangle<int> masterSectionRect() noexcept { return { 1652, 133, 363, 567 }; }
} // namespace panel
