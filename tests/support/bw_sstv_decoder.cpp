#include "support/bw_sstv_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>  // before liquid.h, so that its complex type is std::complex

#include <liquid/liquid.h>
#include <numbers>

namespace morvik::test {
namespace {

constexpr double kMixHz = 1900.0;            // middle of the 1100..2300 Hz band
constexpr double kLowPassHz = 1200.0;        // passes the band's offsets, -800..+400 Hz
constexpr double kFilterSeconds = 0.004;
constexpr double kStopBandDb = 60.0;
constexpr double kSilenceFraction = 0.05;    // of the loudest baseband amplitude

constexpr double kSyncHz = 1200.0, kBitOneHz = 1100.0, kBitZeroHz = 1300.0;
constexpr double kBlackHz = 1500.0, kWhiteHz = 2300.0;
constexpr double kVisBitSeconds = 0.030;
constexpr double kMinSyncSeconds = 0.0025;
constexpr double kHeaderLimitHz = (kBitZeroHz + kBlackHz) / 2;  // below it: the VIS bits
constexpr double kSyncLimitHz = (kSyncHz + kBlackHz) / 2;        // below it: a sync pulse

constexpr BwSstvMode kModes[] = {
    {2, 120, 8.0 / 120},    // 8 seconds, 120 lines
    {14, 240, 36.0 / 240},  // 36 seconds, 240 lines
};

double MeanHz(const std::vector<double>& track, int rate, double t0, double t1) {
  auto i0 = static_cast<std::ptrdiff_t>(std::llround(t0 * rate));
  auto i1 = static_cast<std::ptrdiff_t>(std::llround(t1 * rate));
  const auto n = static_cast<std::ptrdiff_t>(track.size());
  i0 = std::clamp<std::ptrdiff_t>(i0, 0, n);
  i1 = std::clamp<std::ptrdiff_t>(i1, 0, n);
  if (i1 <= i0) {
    if (i0 >= n) return 0.0;
    return track[static_cast<std::size_t>(i0)];
  }
  double sum = 0;
  for (auto i = i0; i < i1; ++i) sum += track[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(i1 - i0);
}

// The start bit of a VIS header: a 1200 Hz run of about one bit followed by eight bit tones.
std::optional<int> ReadVisByte(const std::vector<double>& track, int rate, double start) {
  int byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const double t = start + kVisBitSeconds * (bit + 1);
    const double hz = MeanHz(track, rate, t + 0.2 * kVisBitSeconds, t + 0.8 * kVisBitSeconds);
    if (std::abs(hz - kBitOneHz) < 60) byte |= 1 << bit;
    else if (std::abs(hz - kBitZeroHz) >= 60) return std::nullopt;
  }
  const double stop = start + 9.2 * kVisBitSeconds;
  if (std::abs(MeanHz(track, rate, stop, stop + 0.6 * kVisBitSeconds) - kSyncHz) >= 60) return std::nullopt;
  return byte;
}

// Stretches where the frequency lies below a limit (silence is not low). The sync limit lies
// halfway between the sync tone and black, where a sync's edges cross it when the scan starts
// black; a brighter scan start moves the crossing by a fraction of the glide, well under a
// millisecond.
struct Interval {
  double start, end;
};
std::vector<Interval> LowIntervals(const std::vector<double>& track, int rate, double limit_hz) {
  std::vector<Interval> out;
  std::size_t begin = 0;
  bool in_low = false;
  for (std::size_t i = 0; i <= track.size(); ++i) {
    const bool low = i < track.size() && track[i] != 0 && track[i] < limit_hz;
    if (low && !in_low) begin = i;
    if (!low && in_low) out.push_back({static_cast<double>(begin) / rate, static_cast<double>(i) / rate});
    in_low = low;
  }
  return out;
}

}  // namespace

std::vector<double> FrequencyTrack(const std::vector<float>& samples, int rate) {
  const unsigned taps = static_cast<unsigned>(std::ceil(rate * kFilterSeconds)) | 1u;
  const std::size_t delay = (taps - 1) / 2;
  nco_crcf nco = nco_crcf_create(LIQUID_VCO);
  nco_crcf_set_frequency(nco, static_cast<float>(2 * std::numbers::pi * kMixHz / rate));
  firfilt_crcf lp = firfilt_crcf_create_kaiser(taps, static_cast<float>(kLowPassHz / rate),
                                               static_cast<float>(kStopBandDb), 0.0f);

  const std::size_t n = samples.size();
  std::vector<std::complex<float>> base(n);
  for (std::size_t i = 0; i < n + delay; ++i) {
    std::complex<float> x = i < n ? std::complex<float>(samples[i], 0) : 0.0f, y;
    nco_crcf_mix_down(nco, x, &y);
    nco_crcf_step(nco);
    firfilt_crcf_execute_one(lp, y, &x);
    if (i >= delay) base[i - delay] = x;
  }
  firfilt_crcf_destroy(lp);
  nco_crcf_destroy(nco);

  float loudest = 0;
  for (const auto& z : base) loudest = std::max(loudest, std::abs(z));
  std::vector<double> track(n, 0.0);
  const float floor = loudest * static_cast<float>(kSilenceFraction);
  for (std::size_t i = 1; i < n; ++i) {
    if (std::abs(base[i]) < floor || std::abs(base[i - 1]) < floor) continue;
    const double step = std::arg(base[i] * std::conj(base[i - 1]));
    track[i] = kMixHz + step * rate / (2 * std::numbers::pi);
  }
  if (n > 1) track[0] = track[1];
  return track;
}

std::vector<ToneRun> SplitToneRuns(const std::vector<double>& track, int rate,
                                   const std::vector<double>& classes_hz, double min_seconds) {
  struct Run {
    double hz;
    std::size_t begin, length;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < track.size(); ++i) {
    double hz = 0;
    if (track[i] != 0) {
      hz = classes_hz.front();
      for (double c : classes_hz)
        if (std::abs(track[i] - c) < std::abs(track[i] - hz)) hz = c;
    }
    if (!runs.empty() && runs.back().hz == hz) ++runs.back().length;
    else runs.push_back({hz, i, 1});
  }
  // Glides between two tones pass through the classes in between: share each short run out
  // between its neighbours (or join both neighbours when they are the same tone).
  const auto min_length = static_cast<std::size_t>(min_seconds * rate);
  for (std::size_t i = 0; i < runs.size();) {
    if (runs[i].length >= min_length || runs.size() == 1) {
      ++i;
      continue;
    }
    if (i == 0) {
      runs[1].begin = runs[0].begin;
      runs[1].length += runs[0].length;
      runs.erase(runs.begin());
    } else if (i + 1 == runs.size()) {
      runs[i - 1].length += runs[i].length;
      runs.pop_back();
    } else if (runs[i - 1].hz == runs[i + 1].hz) {
      runs[i - 1].length += runs[i].length + runs[i + 1].length;
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(i + 2));
      i = i - 1;
    } else {
      const std::size_t half = runs[i].length / 2;
      runs[i - 1].length += half;
      runs[i + 1].begin -= runs[i].length - half;
      runs[i + 1].length += runs[i].length - half;
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Each edge between two tones lies where the frequency crosses halfway between them, found
  // near the edge the classes gave.
  for (std::size_t i = 1; i < runs.size(); ++i) {
    Run &a = runs[i - 1], &b = runs[i];
    if (a.hz == 0 || b.hz == 0) continue;
    const double half = (a.hz + b.hz) / 2;
    const bool rising = b.hz > a.hz;
    const std::size_t lo = a.begin + a.length / 2, hi = b.begin + b.length / 2;
    std::size_t edge = b.begin;
    for (std::size_t k = lo; k < hi; ++k)
      if (track[k] != 0 && (rising ? track[k] >= half : track[k] <= half)) {
        edge = k;
        break;
      }
    a.length = edge - a.begin;
    b.length += b.begin - edge;
    b.begin = edge;
  }
  std::vector<ToneRun> out;
  for (const Run& r : runs)
    out.push_back({r.hz, static_cast<double>(r.begin) / rate, static_cast<double>(r.length) / rate});
  return out;
}

const BwSstvMode* FindBwSstvMode(int vis_code) {
  for (const BwSstvMode& m : kModes)
    if (m.vis_code == vis_code) return &m;
  return nullptr;
}

std::optional<BwSstvPicture> DecodeBwSstv(const std::vector<float>& samples, int rate, int width) {
  const std::vector<double> track = FrequencyTrack(samples, rate);
  const std::vector<Interval> header = LowIntervals(track, rate, kHeaderLimitHz);

  // The header starts where a low stretch of at least its nine bits begins (after the 1900 Hz
  // leader of a standard station, or after silence).
  BwSstvPicture pic;
  const BwSstvMode* mode = nullptr;
  for (std::size_t r = 0; r < header.size() && !mode; ++r) {
    if (header[r].end - header[r].start < 9 * kVisBitSeconds) continue;
    const auto byte = ReadVisByte(track, rate, header[r].start);
    if (!byte) continue;
    mode = FindBwSstvMode(*byte & 0x7F);
    if (!mode) continue;
    pic.vis_code = *byte & 0x7F;
    pic.parity_ok = std::popcount(static_cast<unsigned>(*byte)) % 2 == 0;
    pic.vis_start = header[r].start;
  }
  if (!mode) return std::nullopt;

  // Line syncs: stretches of the sync tone ending after the stop bit (which may run straight into
  // the first sync); one closer than most of a line to the one before is not a sync.
  const std::vector<Interval> low = LowIntervals(track, rate, kSyncLimitHz);
  const double stop_bit = pic.vis_start + 9 * kVisBitSeconds;
  std::vector<double> sync_starts;
  for (const Interval& in : low) {
    if (static_cast<int>(pic.sync_ends.size()) == mode->lines) break;
    if (in.end - in.start < kMinSyncSeconds || in.end < stop_bit + kVisBitSeconds / 2) continue;
    if (!pic.sync_ends.empty() && in.end - pic.sync_ends.back() < 0.9 * mode->line_seconds) continue;
    sync_starts.push_back(std::max(in.start, stop_bit + kVisBitSeconds));
    pic.sync_ends.push_back(in.end);
  }
  const int lines = pic.Lines();
  pic.width = width;
  pic.grey.assign(static_cast<std::size_t>(lines * width), 0.0);
  for (int line = 0; line < lines; ++line) {
    const auto l = static_cast<std::size_t>(line);
    const double scan = line + 1 < lines ? sync_starts[l + 1] - pic.sync_ends[l]
                        : pic.scan_seconds.empty() ? mode->line_seconds
                                                   : pic.scan_seconds.back();
    pic.scan_seconds.push_back(scan);
    const double t0 = pic.sync_ends[l];
    for (int c = 0; c < width; ++c) {
      const double hz = MeanHz(track, rate, t0 + scan * c / width, t0 + scan * (c + 1) / width);
      pic.grey[l * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)] =
          std::clamp((hz - kBlackHz) / (kWhiteHz - kBlackHz), 0.0, 1.0);
    }
  }
  return pic;
}

}  // namespace morvik::test
