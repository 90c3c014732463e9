#include "support/reception_fidelity.h"

#include <algorithm>
#include <cmath>

#include "engine/sstv_engine.h"
#include "platform/audio_file_source.h"
#include "platform/audio_sink.h"
#include "platform/interface_box.h"
#include "platform/platform.h"
#include "shell/station.h"
#include "sstv/sstv_menu.h"

namespace morvik::test {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr int kScreenWidth = 320, kScreenRows = 200;
constexpr int kFlatHalfColumns = 3, kFlatHalfRows = 1;
constexpr int kMostFalseLines = 16;
// Key S pressed in the header's stop bit, which runs on into the first line sync.
constexpr double kKeyBeforeFirstSyncEndSeconds = 0.015;
}  // namespace

RgbPicture FlatPatchCard(int width, int height) {
  RgbPicture p;
  p.width = width;
  p.height = height;
  p.px.resize(static_cast<std::size_t>(width * height));
  // Patch edges from a fixed pseudo-random walk; greys stepping by at least a third of the range.
  std::uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  std::vector<int> col_edges{0}, row_edges{0};
  while (col_edges.back() < width) col_edges.push_back(col_edges.back() + 20 + next(29));
  while (row_edges.back() < height) row_edges.push_back(row_edges.back() + 16 + next(25));
  float last = 0.0f;
  for (std::size_t r = 0; r + 1 < row_edges.size(); ++r)
    for (std::size_t c = 0; c + 1 < col_edges.size(); ++c) {
      float g;
      do g = static_cast<float>(next(61)) / 60.0f;
      while (std::abs(g - last) < 0.33f);
      last = g;
      for (int y = row_edges[r]; y < std::min(height, row_edges[r + 1]); ++y)
        for (int x = col_edges[c]; x < std::min(width, col_edges[c + 1]); ++x) p.At(x, y) = {g, g, g};
    }
  return p;
}

SstvSignal StretchedTimeline(const SstvSignal& s, double ppm) {
  const double f = 1.0 + ppm * 1e-6;
  SstvSignal t;
  t.sample_rate = s.sample_rate;
  for (double e : s.sync_ends) t.sync_ends.push_back(e * f);
  t.header_start = s.header_start * f;
  for (const auto& scan : s.scans) t.scans.push_back({scan.start * f, scan.seconds * f, scan.line, scan.grey});
  return t;
}

std::vector<std::uint8_t> ReceiveSstvRecording(const std::string& wav, std::uint8_t code, double start_seconds,
                                               double box_clock_ppm, const DemodulatorFactory& design) {
  Platform platform(12 * 3600.0);
  Station station(platform);
  InterfaceBox box(platform.clock, OpenAudioFileSource(wav), nullptr, box_clock_ppm, design);
  platform.ports.Attach(kBase, &box);
  BuildSstvGreyMap(station.tables.GreyStepTable());
  Display& d = platform.display;
  d.SetMode(DisplayMode::kSstv320x200);
  std::fill(d.SstvWindow(), d.SstvWindow() + kScreenWidth * kScreenRows, kUnwrittenSstvPixel);
  platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(start_seconds * 1e9));
  station.request.SetFunctionCode(code);
  station.request.SetPort(kBase);
  RunSstvEngine(station);
  platform.ports.Attach(kBase, nullptr);
  return {d.SstvWindow(), d.SstvWindow() + kScreenWidth * kScreenRows};
}

double SstvStartSeconds(const SstvReceiveModel& m, const SstvSignal& s) {
  return m.code == kRobotBw36Free ? s.sync_ends.at(0) - kKeyBeforeFirstSyncEndSeconds : 0.0;
}

namespace {

// The alignment of the received rows to the sent lines: noise before the header and the
// header's own tones can pass for line syncs, so row 0 may follow a dozen lines of them.
SstvMatch Align(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen) {
  const auto error = [&](int first, double lat) {
    const std::vector<double> e = ExpectedScreen(m, s, first, lat);
    double sum = 0.0;
    long n = 0, pixels = 0;
    SstvMatch r;
    r.sent_from_x = kScreenWidth;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = m.first_x; x <= m.last_x; ++x) {
        ++pixels;
        const double want = e[static_cast<std::size_t>(kScreenWidth * y + x)];
        if (want < 0) continue;
        sum += std::abs(screen[kScreenWidth * y + x] - want);
        ++n;
        if (y == kScreenRows / 2) {
          r.sent_from_x = std::min(r.sent_from_x, x);
          r.sent_to_x = std::max(r.sent_to_x, x);
        }
      }
    r.mean_error = n ? sum / static_cast<double>(n) : 1e9;
    r.coverage = static_cast<double>(n) / static_cast<double>(pixels);
    r.first_sync = first;
    r.latency_ticks = lat;
    return r;
  };
  const bool timed_from_start = m.code == kAmigaAvt94;
  const int from = timed_from_start ? 0 : m.code == kRobotBw36Free ? 0 : -kMostFalseLines;
  const int to = timed_from_start ? 0 : 3;
  SstvMatch best;
  for (int first = from; first <= to; ++first) {
    const SstvMatch c = error(first, 0.25);
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  for (double lat = -1.0; lat <= 1.5; lat += 0.25) {
    const SstvMatch c = error(best.first_sync, lat);
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  const double coarse = best.latency_ticks;
  for (double lat = coarse - 0.2; lat <= coarse + 0.2; lat += 0.05) {
    const SstvMatch c = error(best.first_sync, lat);
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  return best;
}

}  // namespace

SstvFidelity MeasureSstvFidelity(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen) {
  SstvFidelity f;
  f.match = Align(m, s, screen);
  f.mean_error = f.match.mean_error;
  f.coverage = f.match.coverage;
  const std::vector<double> e = ExpectedScreen(m, s, f.match.first_sync, f.match.latency_ticks);
  const auto at = [&e](int x, int y) { return std::floor(e[static_cast<std::size_t>(kScreenWidth * y + x)] + 0.5); };
  double flat = 0.0, edge = 0.0;
  long edges = 0;
  for (int y = kFlatHalfRows; y < kScreenRows - kFlatHalfRows; ++y)
    for (int x = m.first_x + kFlatHalfColumns; x <= m.last_x - kFlatHalfColumns; ++x) {
      const double want = at(x, y);
      if (want < 0) continue;
      bool is_flat = true;
      for (int dy = -kFlatHalfRows; dy <= kFlatHalfRows && is_flat; ++dy)
        for (int dx = -kFlatHalfColumns; dx <= kFlatHalfColumns && is_flat; ++dx) is_flat = at(x + dx, y + dy) == want;
      const double error = std::abs(screen[kScreenWidth * y + x] - want);
      if (is_flat) {
        flat += error;
        ++f.flat_pixels;
      } else {
        edge += error;
        ++edges;
      }
    }
  f.flat_error = f.flat_pixels ? flat / static_cast<double>(f.flat_pixels) : 1e9;
  f.edge_error = edges ? edge / static_cast<double>(edges) : 1e9;
  return f;
}

}  // namespace morvik::test
