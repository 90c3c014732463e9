#pragma once
// The box's receiver side: turns input audio into a running estimate of its instantaneous
// frequency. Kept behind an interface so that designs can be measured against each other
// (noise, sound-card clock error, mistuning); the box uses CreateDemodulator's choice.
#include <algorithm>
#include <cstddef>
#include <functional>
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
  // At the input's end: writes the estimates it holds back beyond the input's own (a lookahead),
  // at most `room`, and returns how many. They follow the last Process call's estimates.
  virtual std::size_t Drain(float* hz, std::size_t room) {
    (void)hz;
    (void)room;
    return 0;
  }
  // The radio's present state, for readings the operator watches (the tune display): a design
  // that holds its estimates back writes into `present`, besides what Process writes into `hz`,
  // the same estimates held back only PresentDelaySamples(). By default both are the same.
  virtual double PresentDelaySamples() const { return DelaySamples(); }
  virtual std::size_t ProcessWithPresent(const float* in, std::size_t count, float* hz, float* present) {
    const std::size_t made = Process(in, count, hz);
    std::copy(hz, hz + made, present);
    return made;
  }
};

// Takes the band around 1700 Hz out as a complex signal and multiplies each of its samples by
// the conjugate of the one a lag before; the products, summed over a window, turn by the phase
// the tone advances over the lag. Summing before taking the angle weights each instant by the
// tone's strength there, so noise bursts that swamp the tone count little. Two such estimates
// run side by side: a sharp one on a wide band with a short lag and window, and a smooth one on
// a narrower band with a longer lag and window. The noise measured in the wide band (about
// 3 kHz) decides between them: a clean signal keeps every edge, a noisy one is smoothed as much
// as its noise calls for, and noise without a tone in it reads as no tone.
struct DelayLineSettings {
  double min_working_rate_hz = 8000.0;
  double transition_hz = 1000.0;  // of both band filters
  double sharp_cutoff_hz = 1500.0, sharp_lag_seconds = 250e-6, sharp_window_seconds = 250e-6;
  double smooth_cutoff_hz = 900.0, smooth_lag_seconds = 500e-6, smooth_window_seconds = 1000e-6;
  // Signal-to-noise ratio in the wide band: the sharp estimate alone above sharp_above_db, the
  // smooth one alone below smooth_below_db, a blend between.
  double sharp_above_db = 25.0, smooth_below_db = 17.0;
  // The squelch: closed below squelch_close_db, open again above squelch_open_db. Noise with no
  // tone in it reads about -4 dB; a faded signal a little above that is still read.
  double squelch_close_db = -2.0, squelch_open_db = 1.0;
};
std::unique_ptr<Demodulator> CreateDelayLineDemodulator(double sample_rate, const DelayLineSettings& settings);

// The design the box uses: the delay line, measured the best of the four on noisy recordings
// and the cheapest (bench/fidelity).
std::unique_ptr<Demodulator> CreateDemodulator(double sample_rate);

// Makes a demodulator for an input sample rate (one of the Create functions above).
using DemodulatorFactory = std::function<std::unique_ptr<Demodulator>(double sample_rate)>;

}  // namespace morvik
