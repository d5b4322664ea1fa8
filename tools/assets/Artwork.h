#pragma once

// The procedural artwork: the panel photograph (2095 x 779 RGBA), the two tube pictures
// (262 x 436 RGB, cold and glowing) and the studio's wordmark (2079 x 704 RGBA).

#include "AssetWriter.h"

namespace assets
{
juce::Image panelPhotograph(const FontFile& regular, const FontFile& bold);
juce::Image tubeIdleImage();
juce::Image tubeLitImage();
juce::Image studioLogo(const FontFile& regular, const FontFile& bold);
} // namespace assets
