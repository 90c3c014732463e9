/*
 * Designs the filters and runs the band extraction that feeds a demodulator. The constructor turns
 * a low-pass prototype into two real tap sets, and Process applies both at each output instant to
 * get the real and imaginary parts. buffer_ and until_next_ carry the stream across calls, so
 * block sizes do not affect where outputs fall.
 */
#include "platform/demodulator_parts.h"

#include <algorithm>
#include <cmath>

namespace morvik {
namespace {

constexpr float kStopbandDb = 50.0f;
constexpr double kWorkingLevelSeconds = 10.0;

}  // namespace

std::vector<float> LowPassTaps(double sample_rate, double cutoff_hz, double transition_hz, float stopband_db) {
  unsigned taps = estimate_req_filter_len(static_cast<float>(transition_hz / sample_rate), stopband_db);
  taps |= 1;  // odd length: the delay is a whole number of samples
  std::vector<float> h(taps);
  liquid_firdes_kaiser(taps, static_cast<float>(cutoff_hz / sample_rate), stopband_db, 0.0f, h.data());
  float sum = 0.0f;
  for (float c : h) sum += c;
  for (float& c : h) c /= sum;
  return h;
}

// The raised cosine is sampled strictly inside its zeros, so no end point is wasted: 3 points give
// 0.25, 0.5, 0.25.
std::vector<float> WindowWeights(double length, bool hann) {
  const int n = std::max(1, static_cast<int>(std::lround(length)));
  std::vector<float> w(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double s = std::sin(M_PI * (k + 1) / (n + 1));
    w[static_cast<std::size_t>(k)] = hann ? static_cast<float>(s * s) : 1.0f;
    sum += w[static_cast<std::size_t>(k)];
  }
  for (float& v : w) v = static_cast<float>(v / sum);
  return w;
}

// Truncating the ratio keeps the working rate at or above the minimum if the input rate is: 44100
// / 6000 gives decimation 7 and 6300 Hz.
BandDecimator::BandDecimator(double sample_rate, double min_working_rate_hz, double cutoff_hz, double transition_hz)
    : decimation_(std::max(1, static_cast<int>(sample_rate / min_working_rate_hz))),
      working_rate_(sample_rate / decimation_) {
  const std::vector<float> h = LowPassTaps(sample_rate, cutoff_hz, transition_hz, kStopbandDb);
  taps_ = h.size();
  delay_ = (static_cast<double>(taps_) - 1) / 2;
  // Tap k multiplies the sample k before the output's; the dot products run oldest first. The
  // factor 2 restores the real tone's amplitude (its negative-frequency half is stopped).
  std::vector<float> re(taps_), im(taps_);
  // Phase the centre turns per input sample, about 0.2225 rad at 48000 Hz; turning tap k by k such
  // steps moves the passband up from 0 Hz.
  const double w = 2.0 * M_PI * kBandCentreHz / sample_rate;
  for (std::size_t k = 0; k < taps_; ++k) {
    re[taps_ - 1 - k] = static_cast<float>(2.0 * h[k] * std::cos(w * static_cast<double>(k)));
    im[taps_ - 1 - k] = static_cast<float>(2.0 * h[k] * std::sin(w * static_cast<double>(k)));
  }
  real_ = dotprod_rrrf_create(re.data(), static_cast<unsigned>(taps_));
  imag_ = dotprod_rrrf_create(im.data(), static_cast<unsigned>(taps_));
  Reset();
}

BandDecimator::~BandDecimator() {
  dotprod_rrrf_destroy(real_);
  dotprod_rrrf_destroy(imag_);
}

void BandDecimator::Process(const float* in, std::size_t count, std::vector<std::complex<float>>& out) {
  const std::size_t kept = taps_ - 1;
  buffer_.resize(kept + count);
  std::copy(in, in + count, buffer_.begin() + static_cast<std::ptrdiff_t>(kept));
  // With decimation 8, a first block of 20 samples gives outputs at its samples 7 and 15; pos
  // stops at 23, so until_next_ becomes 4. An empty block leaves it unchanged.
  std::size_t pos = kept + until_next_ - 1;  // the sample that completes the next output
  for (; pos < buffer_.size(); pos += static_cast<std::size_t>(decimation_)) {
    float re, im;
    dotprod_rrrf_execute(real_, buffer_.data() + pos - kept, &re);
    dotprod_rrrf_execute(imag_, buffer_.data() + pos - kept, &im);
    out.emplace_back(re, im);
  }
  until_next_ = pos - buffer_.size() + 1;
  std::copy(buffer_.end() - static_cast<std::ptrdiff_t>(kept), buffer_.end(), buffer_.begin());
  buffer_.resize(kept);
}

void BandDecimator::Reset() {
  buffer_.assign(taps_ - 1, 0.0f);
  until_next_ = static_cast<std::size_t>(decimation_);
}

// The working level falls to 37% in ten seconds. After a drop from amplitude 1 to 0.01 the gate
// stays shut for about 11 s, until 0.03 times the level is down to 0.01.
ToneGate::ToneGate(double estimates_per_second)
    : decay_(static_cast<float>(std::exp(-1.0 / (kWorkingLevelSeconds * estimates_per_second)))) {}

}  // namespace morvik
