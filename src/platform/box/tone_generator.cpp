/*
 * Turns data-register values into audio samples. SetTone looks up a value's frequency by
 * interpolating in a fixed table and gives it to the oscillator; Render then draws samples from
 * that oscillator, whose phase persists across both calls. Until the first SetTone, Render writes
 * zeros.
 */
#include "platform/box/tone_generator.h"

#include <complex>
#include <liquid/liquid.h>

#include <cmath>

#include "platform/box/registers.h"

namespace morvik {
namespace {

struct TonePoint {
  int value;
  double hz;
};
// The named tone values and what they send; the outer points continue the slopes next to them
// (about 5.3 Hz a step below 29, 13.3 Hz a step above 149).
constexpr TonePoint kTonePoints[] = {
    {1, kToneVisOneHz - (kToneVisOne - 1) * (kToneSyncHz - kToneVisOneHz) / (kToneSync - kToneVisOne)},
    {kToneVisOne, kToneVisOneHz},
    {kToneSync, kToneSyncHz},
    {kToneVisZero, kToneVisZeroHz},
    {kToneBlack, kToneBlackHz},
    {kToneWhite, kToneWhiteHz},
    {254, kToneWhiteHz + (254 - kToneWhite) * (kToneWhiteHz - kToneBlackHz) / (kToneWhite - kToneBlack)},
};

}  // namespace

double ToneHz(std::uint8_t value) {
  if (value == kTonePreamble || value == kToneOff) return 0.0;
  for (std::size_t i = 1; i < std::size(kTonePoints); ++i) {
    const TonePoint& a = kTonePoints[i - 1];
    const TonePoint& b = kTonePoints[i];
    // The first point at or above the value closes its segment: 56 falls between 48 and 64, giving
    // 1200 + 100 * 8 / 16 = 1250 Hz.
    if (value <= b.value) return a.hz + (b.hz - a.hz) * (value - a.value) / (b.value - a.value);
  }
  return kTonePoints[std::size(kTonePoints) - 1].hz;
}

struct ToneGenerator::Oscillator {
  nco_crcf q = nco_crcf_create(LIQUID_NCO);
  ~Oscillator() { nco_crcf_destroy(q); }
};

ToneGenerator::ToneGenerator(double sample_rate)
    : nco_(std::make_unique<Oscillator>()), sample_rate_(sample_rate) {}
// Defaulted here because unique_ptr needs the complete Oscillator to delete it.
ToneGenerator::~ToneGenerator() = default;

void ToneGenerator::SetTone(std::uint8_t value) {
  value_ = value;
  const double hz = ToneHz(value);
  silent_ = hz <= 0.0;
  // Radians per sample. Only the frequency changes, so the waveform has no phase jump.
  if (!silent_) nco_crcf_set_frequency(nco_->q, static_cast<float>(2.0 * M_PI * hz / sample_rate_));
}

void ToneGenerator::Render(float* out, std::size_t count) {
  // Silence doesn't step the oscillator; the next tone resumes at the phase where the last one
  // stopped.
  if (silent_) {
    for (std::size_t i = 0; i < count; ++i) out[i] = 0.0f;
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = kAmplitude * nco_crcf_sin(nco_->q);
    nco_crcf_step(nco_->q);
  }
}

}  // namespace morvik
