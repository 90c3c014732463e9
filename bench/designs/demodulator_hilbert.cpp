/*
 * Estimates a tone's frequency from the phase it turns through between samples. Input passes an
 * anti-alias low-pass, one result in decimation_ goes on to a Hilbert transformer, and the phase
 * step and amplitude of its complex output enter two rings. Their weighted sums give each
 * estimate, or kNoToneHz where gate_ finds no tone in the amplitude. Filters, rings and counters
 * carry over between calls of Process, so a stream may be cut into blocks anywhere until Reset.
 */
#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <cmath>
#include <vector>

#include "designs/demodulator_designs.h"
#include "platform/dsp/low_pass.h"
#include "platform/dsp/tone_gate.h"
#include "platform/dsp/window_weights.h"

namespace morvik {
namespace {

constexpr float kStopbandDb = 50.0f;

class HilbertDemodulator final : public Demodulator {
 public:
  // The quotient is cut down, so decimation leaves at least the minimum rate: 48000 / 6000 gives
  // 8, 11025 / 6000 gives 1.
  HilbertDemodulator(double rate, const HilbertSettings& s)
      : decimation_(std::max(1, static_cast<int>(rate / s.min_working_rate_hz))),
        working_rate_(rate / decimation_),
        weights_(WindowWeights(s.window_seconds * working_rate_, true)),
        gate_(working_rate_) {
    const std::vector<float> h = LowPassTaps(rate, s.high_hz, s.transition_hz, kStopbandDb);
    decimator_ = firfilt_rrrf_create(const_cast<float*>(h.data()), static_cast<unsigned>(h.size()));
    // The transformer's response falls off below about working rate / (4 semi-length).
    semi_ = static_cast<unsigned>(std::ceil(working_rate_ / (4.0 * s.low_hz)));
    // At a working rate of 6000 Hz and low_hz 400, semi_ is ceil(3.75) = 4.
    hilbert_ = firhilbf_create(semi_, kStopbandDb);
    const double w = static_cast<double>(weights_.size());
    // Counted in input samples; the 0.5 is there because a phase step belongs midway between its
    // two samples.
    delay_ = (static_cast<double>(h.size()) - 1) / 2 + decimation_ * (2.0 * semi_ + 0.5 + (w - 1) / 2);
    frequencies_.assign(weights_.size(), 0.0f);
    amplitudes_.assign(weights_.size(), 0.0f);
  }
  ~HilbertDemodulator() override {
    firfilt_rrrf_destroy(decimator_);
    firhilbf_destroy(hilbert_);
  }

  int Decimation() const override { return decimation_; }
  double DelaySamples() const override { return delay_; }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      firfilt_rrrf_push(decimator_, in[i]);
      if (++phase_ < decimation_) continue;
      phase_ = 0;
      float x;
      firfilt_rrrf_execute(decimator_, &x);
      std::complex<float> z;
      firhilbf_r2c_execute(hilbert_, x, &z);
      // The step lies within half a turn either way; at 6000 Hz, 1700 Hz turns 1.78 radians.
      const float step = std::arg(z * std::conj(previous_));
      previous_ = z;
      frequencies_[slot_] = static_cast<float>(step * working_rate_ / (2 * M_PI));
      amplitudes_[slot_] = std::abs(z);
      slot_ = (slot_ + 1) % weights_.size();
      float f = 0.0f, a = 0.0f;
      const std::size_t n = weights_.size();
      for (std::size_t k = 0; k < n; ++k) {
        // slot_ has already moved on to the oldest entry, so weights_ run from oldest to newest.
        f += weights_[k] * frequencies_[(slot_ + k) % n];
        a += weights_[k] * amplitudes_[(slot_ + k) % n];
      }
      hz[written++] = gate_.Tone(a) ? f : kNoToneHz;
    }
    return written;
  }

  void Reset() override {
    firfilt_rrrf_reset(decimator_);
    firhilbf_reset(hilbert_);
    gate_.Reset();
    std::fill(frequencies_.begin(), frequencies_.end(), 0.0f);
    std::fill(amplitudes_.begin(), amplitudes_.end(), 0.0f);
    previous_ = {};
    slot_ = 0;
    phase_ = 0;
  }

 private:
  // The constructor's initializers use the members above them, so this order must stay.
  int decimation_;
  double working_rate_;
  std::vector<float> weights_;
  ToneGate gate_;
  firfilt_rrrf decimator_;
  firhilbf hilbert_;
  unsigned semi_ = 1;
  double delay_ = 0.0;
  std::vector<float> frequencies_, amplitudes_;
  std::complex<float> previous_;
  std::size_t slot_ = 0;
  int phase_ = 0;
};

}  // namespace

std::unique_ptr<Demodulator> CreateHilbertDemodulator(double sample_rate, const HilbertSettings& settings) {
  return std::make_unique<HilbertDemodulator>(sample_rate, settings);
}

}  // namespace morvik
