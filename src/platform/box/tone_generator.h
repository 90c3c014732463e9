#pragma once
// The box's transmitter side: what frequency each data-register value sends, and a
// phase-continuous oscillator that renders the tone at a sample rate.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/box/registers.h"

namespace morvik {

// Audio frequency of a tone value, 0 for silence (00h and FFh). The named points are exact:
// 29 -> 1100 Hz, 48 -> 1200 Hz, 64 -> 1300 Hz, 89..149 -> 1500..2300 Hz in equal steps (so an
// SSTV grey g = 89 + g is the standard SSTV frequency); between and beyond them the frequency
// rises with the value along straight lines through the neighbouring points.
double ToneHz(std::uint8_t value);

class ToneGenerator {
 public:
  static constexpr float kAmplitude = 0.5f;  // -6 dBFS leaves room for a transmitter's input

  explicit ToneGenerator(double sample_rate);
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // The new frequency starts with the next sample and carries on the phase of the old one.
  void SetTone(std::uint8_t value);
  std::uint8_t Tone() const { return value_; }
  void Render(float* out, std::size_t count);

 private:
  struct Oscillator;
  std::unique_ptr<Oscillator> nco_;
  double sample_rate_;
  std::uint8_t value_ = kToneOff;
  bool silent_ = true;
};

}  // namespace morvik
