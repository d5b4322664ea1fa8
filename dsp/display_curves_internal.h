// The editor's direct entry points to the display curves; not exported from the module.
#pragma once

#include "tavrin_dsp.h"

namespace tavrin::dsp
{

// Constructs a record in storage of its size (contents on entry are ignored): curves at rest,
// grids and kernels built. Allocates the kernel taps; returns the record.
DisplayCurves* displayCurvesInit(DisplayCurves* storage) noexcept;

// One tick; see displayCurvesUpdate. Allocates nothing.
void displayCurvesAdvance(DisplayCurves* c, const float* input, bool active, bool smartOn, bool dynamicsOn,
                          double dtSeconds) noexcept;

// Frees the kernel taps of a record made by displayCurvesInit and leaves its kernels empty.
void displayCurvesRelease(DisplayCurves* c) noexcept;

} // namespace tavrin::dsp
