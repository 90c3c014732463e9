#pragma once
// The box's receiver side: turns input audio into a running estimate of its instantaneous
// frequency. Kept behind an interface so that designs can be measured against each other
// (noise, sound-card clock error, mistuning); the box uses CreateDemodulator's choice.
#include <cstddef>
#include <memory>

namespace morvik {

// The estimate where the input carries no tone: digital silence, or an amplitude far below the
// level the recording has been working at.
constexpr float kNoToneHz = 0.0f;

class Demodulator {
 public:
  virtual ~Demodulator() = default;

  // Input samples taken for each estimate.
  virtual int Decimation() const = 0;
  // Estimate j (counted from construction or the last Reset) is complete once input sample
  // (j + 1) * Decimation() - 1 has been taken, and describes the input around sample
  // (j + 1) * Decimation() - 1 - DelaySamples().
  virtual double DelaySamples() const = 0;
  // Takes `count` input samples and writes one estimate for every Decimation() samples taken
  // into `hz` (room for count / Decimation() + 1); returns how many it wrote. An estimate is a
  // frequency in Hz, or kNoToneHz.
  virtual std::size_t Process(const float* in, std::size_t count, float* hz) = 0;
  // Forgets all input, as after a gap in it.
  virtual void Reset() = 0;
};

// Mixes the band down to baseband around 1700 Hz (the middle of 1100..2300 Hz), low-pass
// filters and decimates it to 4..8 kHz, and takes the phase step between successive
// baseband samples, averaged over a quarter of a tick.
std::unique_ptr<Demodulator> CreateQuadratureDemodulator(double sample_rate);

// The design the box uses.
std::unique_ptr<Demodulator> CreateDemodulator(double sample_rate);

}  // namespace morvik
