/*
 * Designs the filters and weights the demodulators use and runs the decimating filter itself.
 * LowPassTaps picks an odd length and goes through LowPassTapsOfLength to KaiserLowPass;
 * BandPassTaps turns such a prototype into a cosine set and a sine set. DecimatingFir lays its
 * taps out once, in the constructor. Process then carries the input's tail and the countdown to
 * the next output from call to call, so a stream may be cut into blocks of differing sizes. Reset
 * puts that state back to the start of a stream and keeps the taps.
 */
#include "platform/box/demodulator_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvik {
namespace {

constexpr double kWorkingLevelSeconds = 10.0;

}  // namespace

std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db) {
  const unsigned taps = estimate_req_filter_len(static_cast<float>(transition_hz / sample_rate), stopband_db);
  return LowPassTapsOfLength(taps | 1, sample_rate, cutoff_hz, stopband_db);  // odd: a whole-sample delay
}

// liquid_firdes_kaiser's taps, value for value, with its Kaiser window's Bessel function taken
// once for the window's constant and once for each mirrored pair of taps instead of twice for
// every tap (the series behind it costs a millisecond of start-up at 48 kHz).
std::vector<float> KaiserLowPass(std::size_t length, float cutoff, float stopband_db) {
  std::vector<float> h(length);
  // A single tap would make `span` zero and r 0/0, so the shortest lengths go to the library
  // itself.
  if (length < 3) {
    liquid_firdes_kaiser(static_cast<unsigned>(length), cutoff, stopband_db, 0.0f, h.data());
    return h;
  }
  const float beta = kaiser_beta_As(stopband_db);
  const float edge = liquid_besseli0f(beta);
  const float span = static_cast<float>(length - 1), half = span * 0.5f, twice_cutoff = cutoff + cutoff;
  std::vector<float> window(length);
  // Length 5 takes i = 0, 1, 2 and fills 0 with 4, 1 with 3, then the middle. r runs from -1 up to
  // at most 0, so the square root's argument does not go negative.
  for (std::size_t i = 0; i <= (length - 1) / 2; ++i) {
    const float t = static_cast<float>(i) - half;
    const float r = (t + t) / span;
    window[i] = window[length - 1 - i] = liquid_besseli0f(beta * std::sqrt(1.0f - r * r)) / edge;
  }
  for (std::size_t i = 0; i < length; ++i)
    h[i] = window[i] * sincf((static_cast<float>(i) - half + 0.0f) * twice_cutoff);
  return h;
}

std::vector<float> LowPassTapsOfLength(std::size_t length, double sample_rate, double cutoff_hz, float stopband_db) {
  std::vector<float> h = KaiserLowPass(length, static_cast<float>(cutoff_hz / sample_rate), stopband_db);
  // A constant input comes out multiplied by the sum of the taps, so dividing by it sets the gain
  // at 0 Hz to 1.
  float sum = 0.0f;
  for (float c : h) sum += c;
  for (float& c : h) c /= sum;
  return h;
}

std::vector<float> WindowWeights(double length, bool hann) {
  const int n = std::max(1, static_cast<int>(std::lround(length)));
  std::vector<float> w(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    // Dividing by n + 1 puts the sine's zeros just outside the window, so no point gets weight 0.
    // For n = 3 the squares are 0.5, 1, 0.5 and the weights 0.25, 0.5, 0.25.
    const double s = std::sin(M_PI * (k + 1) / (n + 1));
    w[static_cast<std::size_t>(k)] = hann ? static_cast<float>(s * s) : 1.0f;
    sum += w[static_cast<std::size_t>(k)];
  }
  for (float& v : w) v = static_cast<float>(v / sum);
  return w;
}

namespace {

using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

// Copies instead of casting the pointer because `p` need not be 16-byte aligned: the input window
// moves by `decimation_` floats.
Lanes Load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

float Sum(Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); }

}  // namespace

// Needs at least one set, or at(0) throws, and at least one tap; the other sets must be as long as
// the first. A decimation below 1 counts as 1.
DecimatingFir::DecimatingFir(const std::vector<std::vector<float>>& taps, int decimation)
    : sets_(taps.size()), length_(taps.at(0).size()), decimation_(std::max(1, decimation)) {
  // Rounded up to whole lanes: 5 taps take 8 places, 8 stay 8.
  padded_ = (length_ + kLanes - 1) / kLanes * kLanes;
  taps_.assign(sets_ * padded_, 0.0f);
  // Tap k multiplies the sample k before the output's; stored oldest first, set after set, or
  // for four sets four lanes of each in turn (the order the dot products read them).
  for (std::size_t s = 0; s < sets_; ++s)
    for (std::size_t k = 0; k < length_; ++k) {
      // With 5 taps in 8 places, tap 0 lands at 7, beside the newest sample, tap 4 at 3, and 0..2
      // stay zero. With four sets, place 5 of set 2 is stored at 16 + 8 + 1 = 25.
      const std::size_t i = padded_ - 1 - k;
      taps_[sets_ == 4 ? (i / kLanes) * 4 * kLanes + s * kLanes + i % kLanes : s * padded_ + i] = taps[s][k];
    }
  Reset();
}

void DecimatingFir::Process(const float* in, std::size_t count, std::vector<float>& out) {
  const std::size_t kept = padded_ - 1;
  buffer_.resize(kept + count);
  std::copy(in, in + count, buffer_.begin() + static_cast<std::ptrdiff_t>(kept));
  // A fresh filter with decimation 4 given 10 samples starts at kept + 3 and makes 6 / 4 + 1 = 2
  // outputs, at input samples 3 and 7. The size test comes first because the unsigned difference
  // would wrap when the block ends before the next output.
  std::size_t pos = kept + until_next_ - 1;  // the sample that completes the next output
  const std::size_t outputs = pos < buffer_.size() ? (buffer_.size() - 1 - pos) / static_cast<std::size_t>(decimation_) + 1 : 0;
  std::size_t at = out.size();
  out.resize(at + outputs * sets_);
  float* y = out.data() + at;
  for (std::size_t k = 0; k < outputs; ++k, pos += static_cast<std::size_t>(decimation_)) {
    // The window's oldest sample; x[padded_ - 1] is the one at `pos`. `until_next_` is at least 1,
    // so this does not reach before the buffer.
    const float* x = buffer_.data() + pos - kept;
    const float* t = taps_.data();
    if (sets_ == 4) {  // two complex band-passes: one pass over the input for all four
      Lanes a{}, b{}, c{}, d{};
      for (std::size_t i = 0; i < padded_; i += kLanes, t += 4 * kLanes) {
        const Lanes v = Load(x + i);
        a += v * Load(t);
        b += v * Load(t + kLanes);
        c += v * Load(t + 2 * kLanes);
        d += v * Load(t + 3 * kLanes);
      }
      *y++ = Sum(a);
      *y++ = Sum(b);
      *y++ = Sum(c);
      *y++ = Sum(d);
      continue;
    }
    // Needs a second output in this block, as x2 reads `decimation_` samples further on. Each tap
    // load serves both windows, and the results of output k are written before those of k + 1.
    if (sets_ == 2 && k + 1 < outputs) {  // as below, for two outputs at once
      const float* u = t + padded_;
      const float* x2 = x + decimation_;
      Lanes a{}, b{}, c{}, d{}, a2{}, b2{}, c2{}, d2{};
      std::size_t i = 0;
      for (; i + 2 * kLanes <= padded_; i += 2 * kLanes) {
        const Lanes t0 = Load(t + i), t1 = Load(t + i + kLanes), u0 = Load(u + i), u1 = Load(u + i + kLanes);
        const Lanes v = Load(x + i), w = Load(x + i + kLanes), v2 = Load(x2 + i), w2 = Load(x2 + i + kLanes);
        a += v * t0;
        b += w * t1;
        c += v * u0;
        d += w * u1;
        a2 += v2 * t0;
        b2 += w2 * t1;
        c2 += v2 * u0;
        d2 += w2 * u1;
      }
      // `padded_` is a multiple of 4, so at most one group of four is left over.
      if (i < padded_) {
        const Lanes t0 = Load(t + i), u0 = Load(u + i), v = Load(x + i), v2 = Load(x2 + i);
        a += v * t0;
        c += v * u0;
        a2 += v2 * t0;
        c2 += v2 * u0;
      }
      *y++ = Sum(a + b);
      *y++ = Sum(c + d);
      *y++ = Sum(a2 + b2);
      *y++ = Sum(c2 + d2);
      // Steps over the second output of the pair; the loop's own increment steps over the first.
      ++k, pos += static_cast<std::size_t>(decimation_);
      continue;
    }
    if (sets_ == 2) {  // a complex band-pass: both sets in one pass over the input, each summed as below
      const float* u = t + padded_;
      Lanes a{}, b{}, c{}, d{};
      std::size_t i = 0;
      for (; i + 2 * kLanes <= padded_; i += 2 * kLanes) {
        const Lanes v = Load(x + i), w = Load(x + i + kLanes);
        a += v * Load(t + i);
        b += w * Load(t + i + kLanes);
        c += v * Load(u + i);
        d += w * Load(u + i + kLanes);
      }
      if (i < padded_) {
        const Lanes v = Load(x + i);
        a += v * Load(t + i);
        c += v * Load(u + i);
      }
      *y++ = Sum(a + b);
      *y++ = Sum(c + d);
      continue;
    }
    if (sets_ == 1 && k + 1 < outputs) {  // two outputs at once, each summed as below
      const float* x2 = x + decimation_;
      Lanes a{}, b{}, c{}, d{};
      std::size_t i = 0;
      for (; i + 2 * kLanes <= padded_; i += 2 * kLanes) {
        const Lanes t0 = Load(t + i), t1 = Load(t + i + kLanes);
        a += Load(x + i) * t0;
        b += Load(x + i + kLanes) * t1;
        c += Load(x2 + i) * t0;
        d += Load(x2 + i + kLanes) * t1;
      }
      if (i < padded_) {
        const Lanes t0 = Load(t + i);
        a += Load(x + i) * t0;
        c += Load(x2 + i) * t0;
      }
      *y++ = Sum(a + b);
      *y++ = Sum(c + d);
      ++k, pos += static_cast<std::size_t>(decimation_);
      continue;
    }
    // Takes one set at a time: the odd last output of a single set, and set counts without a path
    // of their own.
    for (std::size_t s = 0; s < sets_; ++s, t += padded_) {
      Lanes a{}, b{};
      std::size_t i = 0;
      for (; i + 2 * kLanes <= padded_; i += 2 * kLanes) {
        a += Load(x + i) * Load(t + i);
        b += Load(x + i + kLanes) * Load(t + i + kLanes);
      }
      if (i < padded_) a += Load(x + i) * Load(t + i);
      *y++ = Sum(a + b);
    }
  }
  // `pos` is now the first output sample beyond the block. In the example above it is kept + 11 in
  // a buffer of kept + 10, which leaves 2 samples to wait for.
  until_next_ = pos - buffer_.size() + 1;
  // The two ranges overlap when the block is shorter than the history; copying forwards to a lower
  // address reads each sample before it is overwritten.
  std::copy(buffer_.end() - static_cast<std::ptrdiff_t>(kept), buffer_.end(), buffer_.begin());
  buffer_.resize(kept);
}

void DecimatingFir::Reset() {
  // The first outputs are computed as if silence had come before the input.
  buffer_.assign(padded_ - 1, 0.0f);
  until_next_ = static_cast<std::size_t>(decimation_);
}

std::vector<std::vector<float>> BandPassTaps(const std::vector<float>& h, double sample_rate) {
  std::vector<float> re(h.size()), im(h.size());
  // The phase turn per sample at the band's centre. Tap k meets a sample k old, and its turn by k
  // * w makes up for that age, so a tone at the centre adds up in step. At 6800 Hz the turn is a
  // quarter circle, and the real taps go 2h[0], 0, -2h[2], 0.
  const double w = 2.0 * M_PI * kBandCentreHz / sample_rate;
  // The factor 2 restores the real tone's amplitude: its negative-frequency half is stopped.
  for (std::size_t k = 0; k < h.size(); ++k) {
    re[k] = static_cast<float>(2.0 * h[k] * std::cos(w * static_cast<double>(k)));
    im[k] = static_cast<float>(2.0 * h[k] * std::sin(w * static_cast<double>(k)));
  }
  return {re, im};
}

// The factor applied per estimate, so that the level falls to 1/e in ten seconds whatever the
// estimate rate: at 100 a second it is exp(-1/1000), about 0.999. After a loud passage, a tone at
// a hundredth of its amplitude passes again in about 11 s, provided it is above the silence limit.
ToneGate::ToneGate(double estimates_per_second)
    : decay_(static_cast<float>(std::exp(-1.0 / (kWorkingLevelSeconds * estimates_per_second)))) {}

}  // namespace morvik
