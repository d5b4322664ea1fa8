// Curve readers of the polish stage. They are not part of the C interface; the stage's design
// and its tests use them.
#pragma once

namespace tavrin::dsp
{

// Amount compensation of the shaper, dB over amount x 100 = 0, 25, 50, 75, 100.
extern const float polishAmountCompensation[5];
// Level compensation of settings 1, 2 and 3, dB over -100, -75, ..., 100.
extern const float polishSignedCompensation1[9];
extern const float polishSignedCompensation2[9];
extern const float polishSignedCompensation3[9];
// Mid curve of setting 2 over 0..100.
extern const float polishMidCurve[5];

// Column `column` (0..5) of the high curve at *value, dB: 0 unless the value is above 0, values
// above 100 read as 100, linear between the rows 0, 25, 50, 75, 100, scaled by 2.6.
float polishHighCurve(const float* value, int column) noexcept;

// The same for the low curve (columns 0..6, scale 0.588).
float polishLowCurve(const float* value, int column) noexcept;

// Nine-point curve over -100..100 (clamped), linear between points.
float polishSignedCurve(const float table[9], float value) noexcept;

// Five-point curve over 0..100 (clamped), linear between points.
float polishCurve5(const float table[5], float value) noexcept;

} // namespace tavrin::dsp
