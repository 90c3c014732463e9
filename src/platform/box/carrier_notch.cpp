#include "platform/box/carrier_notch.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/dsp/fftw_planner.h"

namespace morvik {
namespace {

// The spectrum is taken of the input summed down to at least kSpectrumRateHz (a box sum: what it
// lets through above the band does no harm to finding a line), kFrameSeconds at a time or a
// little more (a power of two of samples): bins of about 3 Hz.
constexpr double kSpectrumRateHz = 6000.0;
constexpr double kFrameSeconds = 0.3;
// After each frame looked at, kFramesPassed frames' time goes by unlooked at: a carrier stays, so
// looking at every other frame finds it as surely at half the cost.
constexpr std::size_t kFramesPassed = 1;
// Carriers are looked for from kLowestHz to kHighestHz; the picture's tones lie in the band
// from kBandLowHz to kBandHighHz (syncs, black to white).
constexpr double kLowestHz = 300.0, kHighestHz = 2900.0;
constexpr double kBandLowHz = 1000.0, kBandHighHz = 2500.0;
// A line: a peak whose bin and one either side (kLineBins) hold kLineOverFloor times the
// surroundings' power per bin (the bins from kSkirtBins + 1 to kFloorBins away), while its skirt
// (up to kSkirtBins away) holds at most kMostSkirt of the line's power. A steady tone windowed
// puts nearly all its power in three bins; a tone that comes and goes (a picture's flat patch,
// line after line) spreads over its skirt.
constexpr int kLineBins = 1, kSkirtBins = 12, kFloorBins = 40;
constexpr double kLineOverFloor = 10.0;
constexpr double kMostSkirt = 0.5;
constexpr int kMostCandidates = 4;
// There all the time: in all but kMostWeakPieces of the frame's kPieceSeconds pieces its power
// at the line's frequency is at least kLeastPieceShare of the steady power the whole frame
// shows there. Pieces as short as a picture's patch of one tone find the gaps of a tone of its
// own; the few a picture's tone crossing a carrier cancels are let by.
constexpr double kPieceSeconds = 0.01;
constexpr double kLeastPieceShare = 0.1;
constexpr double kMostWeakPieces = 0.1;
// A carrier, not the picture: the only such line in the frame, and the rest of the band holds at
// least kLeastRestOverLine times its power meanwhile (a picture sends one tone at a time, so a
// tone of its own that never stops leaves the rest of the band empty).
constexpr double kLeastRestOverLine = 4.0;
// A line more than 25 dB under the rest of the band does the reading no harm: it is left alone
// (a picture repeating line after line may show such a line of its own). So is one within
// kNeutralWidthHz of 1900 Hz, where a colour picture's colour-difference scans of every grey lie
// (and a header's leader): there a steady line is most likely the picture's own.
constexpr double kMostRestOverLine = 300.0;
constexpr double kNeutralHz = 1900.0, kNeutralWidthHz = 20.0;
constexpr double kMostOtherLineShare = 0.1;
// Followed after kFramesToFollow frames looked at show such evidence at one frequency (within
// kSameLineHz); dropped after kFramesToDrop frames in a row that show no line there (about 2 s:
// on a fading path a picture's tones crossing the carrier hide it in a frame now and then). While
// followed, the line need only stay (in a fade of the signal the rest of the band may be weaker
// than the carrier): where a picture's tones crossing it widen its skirt, its bins need only
// stand kHeldOverFloor times above their surroundings.
constexpr int kFramesToFollow = 2, kFramesToDrop = 3;
constexpr double kHeldOverFloor = 4.0;
constexpr double kSameLineHz = 8.0;
// The notch's width between its -3 dB points: a carrier that wanders a little stays inside,
// while a picture's tone passing through loses little of itself.
constexpr double kNotchWidthHz = 25.0;

}  // namespace

// A real-input transform (FFTW): the frame in, bins 0..n/2 out.
struct CarrierNotch::Fft {
  explicit Fft(std::size_t n) : in(n), out(n / 2 + 1) {
    const std::lock_guard<std::mutex> hold(FftwPlanner());
    plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in.data(), reinterpret_cast<fftwf_complex*>(out.data()),
                                 FFTW_ESTIMATE);
  }
  ~Fft() {
    const std::lock_guard<std::mutex> hold(FftwPlanner());
    fftwf_destroy_plan(plan);
  }
  std::vector<float> in;
  std::vector<std::complex<float>> out;
  fftwf_plan plan;
};

CarrierNotch::CarrierNotch(double sample_rate) : rate_(sample_rate) {
  decimation_ = std::max(1, static_cast<int>(sample_rate / kSpectrumRateHz));
  frame_rate_ = sample_rate / decimation_;
  frame_ = 1;
  while (static_cast<double>(frame_) < kFrameSeconds * frame_rate_) frame_ <<= 1;
  window_.resize(frame_);
  for (std::size_t n = 0; n < frame_; ++n)
    window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(frame_)));
  frame_samples_.resize(frame_);
  power_.resize(frame_ / 2 + 1);
  prefix_.resize(frame_ / 2 + 2);
  fft_ = std::make_unique<Fft>(frame_);
  Reset();
}

CarrierNotch::~CarrierNotch() = default;

void CarrierNotch::Reset() {
  filled_ = 0;
  passing_ = 0;
  summed_ = 0;
  sum_ = 0;
  track_hz_ = 0;
  evidence_ = missed_ = 0;
  active_ = false;
  x1_ = x2_ = y1_ = y2_ = 0;
}

void CarrierNotch::FrameFilled() {
  Analyse();
  filled_ = 0;
  passing_ = kFramesPassed * frame_ * static_cast<std::size_t>(decimation_);
}

const float* CarrierNotch::Process(const float* in, std::size_t count, float* out) {
  const auto d = static_cast<std::size_t>(decimation_);
  for (std::size_t i = 0; i < count;) {
    if (passing_ > 0) {
      const std::size_t n = std::min(passing_, count - i);
      passing_ -= n;
      i += n;
      continue;
    }
    if (summed_ == 0) {  // whole sums, as many as the block and the frame hold
      const std::size_t sums = std::min((count - i) / d, frame_ - filled_);
      const float* p = in + i;
      for (std::size_t k = 0; k < sums; ++k, p += d) {
        float s = 0;
        for (std::size_t j = 0; j < d; ++j) s += p[j];
        frame_samples_[filled_ + k] = s;
      }
      filled_ += sums;
      i += sums * d;
      if (filled_ == frame_) {
        FrameFilled();
        continue;
      }
      if (i == count) break;
    }
    // A sum split between two blocks.
    sum_ += in[i++];
    if (++summed_ < decimation_) continue;
    frame_samples_[filled_++] = sum_;
    sum_ = 0;
    summed_ = 0;
    if (filled_ == frame_) FrameFilled();
  }
  if (!active_) return in;
  const double b0 = 0.5 * (1.0 + a2_);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = in[i];
    const double y = b0 * (x + x2_) + b1_ * x1_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    out[i] = static_cast<float>(y);
  }
  return out;
}

void CarrierNotch::Analyse() {
  for (std::size_t n = 0; n < frame_; ++n) fft_->in[n] = window_[n] * frame_samples_[n];
  fftwf_execute(fft_->plan);
  const double bin_hz = frame_rate_ / static_cast<double>(frame_);
  const int bins = static_cast<int>(power_.size());
  prefix_[0] = 0;
  for (int k = 0; k < bins; ++k) {
    power_[static_cast<std::size_t>(k)] = std::norm(fft_->out[static_cast<std::size_t>(k)]);
    prefix_[static_cast<std::size_t>(k) + 1] = prefix_[static_cast<std::size_t>(k)] + power_[static_cast<std::size_t>(k)];
  }
  const auto sum = [&](int from, int to) {  // bins [from, to], clipped to the spectrum
    from = std::max(from, 0);
    to = std::min(to, bins - 1);
    return to < from ? 0.0 : prefix_[static_cast<std::size_t>(to) + 1] - prefix_[static_cast<std::size_t>(from)];
  };
  const int lowest = std::max(kFloorBins, static_cast<int>(std::ceil(kLowestHz / bin_hz)));
  const int highest = std::min(bins - 1 - kFloorBins, static_cast<int>(kHighestHz / bin_hz));

  // The strongest narrow lines.
  std::vector<std::pair<double, int>> peaks;  // line power, bin
  for (int k = lowest; k <= highest; ++k) {
    const float p = power_[static_cast<std::size_t>(k)];
    if (!(p > power_[static_cast<std::size_t>(k) - 1] && p >= power_[static_cast<std::size_t>(k) + 1])) continue;
    const double line = sum(k - kLineBins, k + kLineBins);
    const double skirt = sum(k - kSkirtBins, k + kSkirtBins) - line;
    const double around = sum(k - kFloorBins, k + kFloorBins) - line - skirt;
    const double floor_per_bin = around / (2.0 * (kFloorBins - kSkirtBins));
    if (line < kLineOverFloor * floor_per_bin * (2 * kLineBins + 1) || skirt > kMostSkirt * line) continue;
    peaks.emplace_back(line, k);
  }
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (peaks.size() > static_cast<std::size_t>(kMostCandidates)) peaks.resize(kMostCandidates);

  std::vector<Line> lines;  // narrow and there all the time
  int strongest_bin = -1;
  for (const auto& [line, k] : peaks) {
    // The frequency between bins from the three bins' log powers.
    const double l = std::log(std::max(1e-30f, power_[static_cast<std::size_t>(k) - 1]));
    const double c = std::log(std::max(1e-30f, power_[static_cast<std::size_t>(k)]));
    const double r = std::log(std::max(1e-30f, power_[static_cast<std::size_t>(k) + 1]));
    const double d = l - 2 * c + r;
    const double offset = d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
    const double hz = (k + offset) * bin_hz;
    if (std::abs(hz - kNeutralHz) <= kNeutralWidthHz || !Continuous(hz)) continue;
    if (lines.empty()) strongest_bin = k;
    lines.push_back({hz, line});
  }

  const auto near_track = std::find_if(lines.begin(), lines.end(),
                                       [&](const Line& x) { return std::abs(x.hz - track_hz_) <= kSameLineHz; });
  if (active_) {
    if (near_track != lines.end()) {
      missed_ = 0;
      Tune(near_track->hz);
      return;
    }
    // A picture's tones crossing the carrier widen its skirt: the line is held while its bins
    // still stand above their surroundings and it is there all the time.
    const int k = static_cast<int>(std::lround(track_hz_ / bin_hz));
    const double line = sum(k - kLineBins - 1, k + kLineBins + 1);
    const double around = sum(k - kFloorBins, k + kFloorBins) - sum(k - kSkirtBins, k + kSkirtBins);
    const double floor_per_bin = around / (2.0 * (kFloorBins - kSkirtBins));
    if (line >= kHeldOverFloor * floor_per_bin * (2 * kLineBins + 3) && Continuous(track_hz_)) {
      missed_ = 0;
    } else if (++missed_ >= kFramesToDrop) {
      active_ = false;
      evidence_ = 0;
    }
    return;
  }
  // Evidence of a carrier: the one such line, and no other narrow line of a tenth of its power
  // or more (the steady lines of a start signal or a picture repeating line after line).
  const auto other_line = [&](const std::pair<double, int>& p) {
    return p.second != strongest_bin && p.first >= kMostOtherLineShare * lines[0].power;
  };
  bool evidence = false;
  if (lines.size() == 1 && std::none_of(peaks.begin(), peaks.end(), other_line)) {
    const int lo = static_cast<int>(std::ceil(kBandLowHz / bin_hz)), hi = static_cast<int>(kBandHighHz / bin_hz);
    const double band = sum(lo, hi);
    const double overlap = sum(std::max(lo, strongest_bin - kSkirtBins), std::min(hi, strongest_bin + kSkirtBins));
    const double rest = band - overlap;
    evidence = rest >= kLeastRestOverLine * lines[0].power && rest <= kMostRestOverLine * lines[0].power;
  }
  if (!evidence) {
    if (near_track == lines.end()) evidence_ = 0;
    return;
  }
  if (evidence_ > 0 && std::abs(lines[0].hz - track_hz_) <= kSameLineHz) {
    ++evidence_;
  } else {
    evidence_ = 1;
  }
  track_hz_ = lines[0].hz;
  if (evidence_ >= kFramesToFollow) {
    active_ = true;
    missed_ = 0;
    x1_ = x2_ = y1_ = y2_ = 0;
    Tune(track_hz_);
  }
}

// The line's power in each kPieceSeconds of the frame: none falls far below the steady part of
// it, what the whole frame sums coherently (a picture's tone crossing it raises some pieces; one
// that comes and goes leaves pieces without it).
bool CarrierNotch::Continuous(double hz) const {
  const auto piece = static_cast<std::size_t>(std::lround(kPieceSeconds * frame_rate_));
  const std::size_t pieces = frame_ / piece;
  if (pieces < 3) return false;
  const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * hz / frame_rate_);
  std::complex<double> phasor = 1.0;
  std::complex<double> whole = 0.0;
  std::vector<double> powers(pieces);
  for (std::size_t p = 0; p < pieces; ++p) {
    std::complex<double> acc = 0.0;
    for (std::size_t n = p * piece; n < (p + 1) * piece; ++n) {
      acc += static_cast<double>(frame_samples_[n]) * phasor;
      phasor *= turn;
    }
    whole += acc;
    powers[p] = std::norm(acc);
    phasor /= std::abs(phasor);  // keeps the phasor on the unit circle
  }
  const double steady_per_piece = std::norm(whole) / static_cast<double>(pieces * pieces);
  if (!(steady_per_piece > 0)) return false;
  const auto weak = std::count_if(powers.begin(), powers.end(),
                                  [&](double p) { return p < kLeastPieceShare * steady_per_piece; });
  return static_cast<double>(weak) <= kMostWeakPieces * static_cast<double>(pieces);
}

// A notch from the sum of the signal and its second-order all-pass: unity gain far from the
// notch, zeros on the unit circle at `hz`, poles inside by the notch's width.
void CarrierNotch::Tune(double hz) {
  track_hz_ = hz;
  notch_hz_ = hz;
  const double r = 1.0 - M_PI * kNotchWidthHz / rate_;
  const double c = std::cos(2.0 * M_PI * hz / rate_) * (1.0 + r * r) / (2.0 * r);
  a1_ = -2.0 * r * c;
  a2_ = r * r;
  b1_ = a1_;
}

}  // namespace morvik
