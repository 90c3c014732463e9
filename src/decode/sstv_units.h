#pragma once
// The SSTV decoder's units and limits, shared by its pieces: time in working samples, the mark
// for a sample without a tone, and how far a sound card's clock may be off.
#include "decode/front_end.h"

namespace morvik::decode {

// Milliseconds as working samples (fractional: positions are sub-sample).
constexpr double SamplesOfMs(double ms) { return ms * kWorkingRateHz / 1000.0; }

// What the sync-smoothed frequency reads where the tone gate finds no tone (silence, a signal's
// fading tail): above the band, so it is never a sync, a header bit or video.
constexpr float kNoToneHz = 3000.0f;
constexpr bool IsNoTone(float hz) { return hz >= kNoToneHz; }

// Line fits and slot searches allow the period this far from the mode's (sound-card clocks are
// off by up to 1 %, and a little more reads as the same mode)...
constexpr double kClockSearchRange = 0.011;
// ...and a picture is only one when its fitted period lies within this (the 1 % itself, with the
// fit's own error).
constexpr double kClockAcceptRange = 0.0105;

}  // namespace morvik::decode
