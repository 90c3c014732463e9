/*
 * Plays a recording through the interface box into the receive engine and scores the resulting
 * picture against what was sent. The SSTV and fax halves follow the same path: receive functions
 * build a private platform, run the engine and hand back the raw screen, with marker values left
 * where nothing was drawn. The measuring functions first search for the placement of received rows
 * on the sent timeline that gives the least error. They then average the error over flat pixels,
 * so the score reflects noise rather than picture detail. Timeline helpers supply the expected
 * signal when the recording's clock runs off rate.
 */
#include "support/reception_fidelity.h"

#include <algorithm>
#include <cmath>

#include "engine/fax_engine.h"
#include "engine/sstv_engine.h"
#include "platform/audio/audio_file_source.h"
#include "platform/audio/audio_sink.h"
#include "platform/box/interface_box.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "shell/station.h"
#include "sstv/sstv_menu.h"

namespace morvik::test {
namespace {

// The box is attached at this port and the station request names the same one; the two must agree
// for the engine to reach the box.
constexpr std::uint16_t kBase = 0x378;
constexpr int kScreenWidth = 320, kScreenRows = 200;
constexpr int kFlatHalfColumns = 3, kFlatHalfRows = 1;
constexpr int kMostFalseLines = 16;
// Key S pressed in the header's stop bit, which runs on into the first line sync.
constexpr double kKeyBeforeFirstSyncEndSeconds = 0.015;
}  // namespace

// The seed is fixed, so each call with the same size gives the same card. Column edges, row edges
// and greys draw from one sequence in that order, so an extra draw anywhere changes all that
// follows.
RgbPicture FlatPatchCard(int width, int height) {
  RgbPicture p;
  p.width = width;
  p.height = height;
  p.px.resize(static_cast<std::size_t>(width * height));
  // Patch edges from a fixed pseudo-random walk; greys stepping by at least a third of the range.
  std::uint32_t seed = 12345;
  // Gives 0 to n - 1 from the upper half of the state, because the low bits of such a generator
  // repeat after short cycles.
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
  };
  // Steps are 20 + 0..28 columns and 16 + 0..24 rows. The last edge may lie beyond the card, so
  // the fill loops clip to its size and the last patch can be narrower.
  std::vector<int> col_edges{0}, row_edges{0};
  while (col_edges.back() < width) col_edges.push_back(col_edges.back() + 20 + next(29));
  while (row_edges.back() < height) row_edges.push_back(row_edges.back() + 16 + next(25));
  float last = 0.0f;
  for (std::size_t r = 0; r + 1 < row_edges.size(); ++r)
    for (std::size_t c = 0; c + 1 < col_edges.size(); ++c) {
      // Redraws until the grey is at least 0.33 from the one before, so 20/60 away is enough. The
      // loop can end from any grey: after 0.5, for example, 0 to 0.16 and 0.84 to 1 remain open.
      float g;
      do g = static_cast<float>(next(61)) / 60.0f;
      while (std::abs(g - last) < 0.33f);
      last = g;
      for (int y = row_edges[r]; y < std::min(height, row_edges[r + 1]); ++y)
        for (int x = col_edges[c]; x < std::min(width, col_edges[c + 1]); ++x) p.At(x, y) = {g, g, g};
    }
  return p;
}

// Scales each instant and duration by the same factor, leaving the sample rate alone: at 100 ppm
// an event at 100 s moves to 100.01 s.
SstvSignal StretchedTimeline(const SstvSignal& s, double ppm) {
  const double f = 1.0 + ppm * 1e-6;
  SstvSignal t;
  t.sample_rate = s.sample_rate;
  for (double e : s.sync_ends) t.sync_ends.push_back(e * f);
  t.header_start = s.header_start * f;
  for (const auto& scan : s.scans) t.scans.push_back({scan.start * f, scan.seconds * f, scan.line, scan.grey});
  return t;
}

SstvSignal AnchoredTimeline(const SstvReceiveModel& m, const SstvSignal& s, double ppm) {
  const double f = 1.0 + ppm * 1e-6;
  SstvSignal t = StretchedTimeline(s, ppm);
  for (std::size_t i = 0; i < s.scans.size(); ++i) {
    double anchor = s.header_start;  // the start header: the only mark the picture is timed from
    if (m.code == kRobotBw36Free) {
      anchor = s.sync_ends.at(0);
    } else if (m.code != kAmigaAvt94) {
      // Finds the latest sync that ended at or before the scan's start, which needs the sync ends
      // in ascending order. A scan ahead of them all keeps the header as its anchor.
      const auto after = std::upper_bound(s.sync_ends.begin(), s.sync_ends.end(), s.scans[i].start);
      if (after != s.sync_ends.begin()) anchor = *(after - 1);
    }
    t.scans[i].start = anchor * f + (s.scans[i].start - anchor);
    t.scans[i].seconds = s.scans[i].seconds;
  }
  return t;
}

std::vector<std::uint8_t> ReceiveSstvRecording(const std::string& wav, std::uint8_t code, double start_seconds,
                                               double box_clock_ppm, const DemodulatorFactory& design,
                                               SyncReading sync) {
  Platform platform(12 * 3600.0);
  Station station(platform);
  InterfaceBox box(platform.clock, OpenAudioFileSource(wav), nullptr, box_clock_ppm, design, sync);
  platform.ports.Attach(kBase, &box);
  BuildSstvGreyMap(station.tables.GreyStepTable());
  Display& d = platform.display;
  d.SetMode(DisplayMode::kSstv320x200);
  // Must precede the engine run, so that pixels the engine leaves alone can still be told apart
  // afterwards.
  std::fill(d.SstvWindow(), d.SstvWindow() + kScreenWidth * kScreenRows, kUnwrittenSstvPixel);
  platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(start_seconds * 1e9));
  station.request.SetFunctionCode(code);
  station.request.SetPort(kBase);
  RunSstvEngine(station);
  // The box is destroyed before the platform, being declared after it, so the port must let go of
  // its pointer first.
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
  // Scores one placement. Pixels where nothing was sent (negative expected value) are left out of
  // the error but still count towards the total, so they lower the coverage. The sent column range
  // is taken from the middle row alone.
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
    // Without the coverage limit, a placement that overlaps only a few sent rows could win on a
    // chance likeness.
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  for (double lat = -1.0; lat <= 1.5; lat += 0.25) {
    const SstvMatch c = error(best.first_sync, lat);
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  // Kept apart because the loop below may change the best latency while its bounds must stay put.
  // It looks 0.2 either side, just short of the neighbouring 0.25 steps already tried.
  const double coarse = best.latency_ticks;
  for (double lat = coarse - 0.2; lat <= coarse + 0.2; lat += 0.05) {
    const SstvMatch c = error(best.first_sync, lat);
    if (c.mean_error < best.mean_error && c.coverage > 0.3) best = c;
  }
  return best;
}

}  // namespace

// Aligns first, then renders the expected screen again at the winning placement to sort pixels
// into flat and edge. The screen must hold 320 x 200 bytes.
SstvFidelity MeasureSstvFidelity(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen) {
  SstvFidelity f;
  f.match = Align(m, s, screen);
  f.mean_error = f.match.mean_error;
  f.coverage = f.match.coverage;
  const std::vector<double> e = ExpectedScreen(m, s, f.match.first_sync, f.match.latency_ticks);
  // Rounds to whole greys, since the flat test compares for equality and tiny fractions would
  // otherwise break up even areas.
  const auto at = [&e](int x, int y) { return std::floor(e[static_cast<std::size_t>(kScreenWidth * y + x)] + 0.5); };
  double flat = 0.0, edge = 0.0;
  long edges = 0;
  // The margins keep the 7 x 3 window inside the picture. A neighbour that shows nothing sent
  // differs from the pixel's grey, so pixels beside such gaps count as edges.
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
  // With no flat pixels the error is a huge value, so an empty result cannot pass for a perfect
  // one.
  f.flat_error = f.flat_pixels ? flat / static_cast<double>(f.flat_pixels) : 1e9;
  f.edge_error = edges ? edge / static_cast<double>(edges) : 1e9;
  return f;
}

// ---- fax ----

namespace {

constexpr int kPictureWidth = 512, kPictureRows = 480, kPictureLeft = 128;
constexpr int kMorvikLine = 522, kMorvikPixels = 512;
// A group of 15625 ticks is exactly 8 s, or 16 lines of 976.5625 ticks, and 488 pixels of 2 ticks
// fill 976 of them.
constexpr int kWeatherPixels = 488, kWeatherPixelTicks = 2, kWeatherGroupTicks = 15625;
// Five rows come from each group, about three lines apart, with four lines from the fifth to the
// next group. Row 7 thus starts at 15625 + 5859 = 21484 ticks after row 0.
constexpr int kWeatherLineStarts[5] = {0, 2929, 5859, 8788, 11718};
constexpr double kStrobeIntoTick = 1.0 / 32;
constexpr int kMostSkippedSyncs = 3;
constexpr int kPlacingRows = 24, kPlacingStride = 16, kRefineLines = 20, kRefineTicks = 8;
constexpr int kLineTriggeredPlacingRows = 60;
constexpr int kWeatherLineTicks = 977;  // 0.5 s, to the nearest tick
constexpr int kWeatherStartWhites = 11;  // white samples that start a weather-fax picture
constexpr int kRowSlackTicks = 3;
// A skipped sync must fit clearly better: lines within a band of the card look alike.
constexpr double kSkipPenalty = 0.5;

// The grey step sent at each tick, -1 in a sync or silence, and whether the grey holds
// `flat_ticks` either side.
struct SentGreys {
  std::vector<int> grey;
  std::vector<char> flat;
  // Ticks outside the recording read as nothing sent, so a trial placement may hang over either
  // end.
  int at(std::int64_t t) const { return t >= 0 && t < static_cast<std::int64_t>(grey.size()) ? grey[t] : -1; }
};

// Passes each tone through the box's level law and the engine's step table, so the expected greys
// are those a noiseless reception would give. The 1400 Hz limit separates sync (1200) and silence
// (0) from black (1500).
SentGreys SentGreysOf(const ToneSchedule& sent, int flat_ticks) {
  std::uint8_t table[256];
  BuildFaxGreyStepTable(table);
  SentGreys g;
  const auto ticks = static_cast<std::size_t>(sent.TotalTicks()) + 1;
  g.grey.resize(ticks);
  for (std::size_t t = 0; t < ticks; ++t) {
    const double hz = sent.HzAtTick(static_cast<double>(t) + kStrobeIntoTick);
    g.grey[t] = hz < kBlackHz - 100.0 ? -1 : table[BoxLevelForHz(hz)];
  }
  g.flat.assign(ticks, 0);
  // The first and last few ticks stay marked not flat, which keeps the window below inside the
  // array. Negative offsets rely on unsigned wrap-around to step back.
  for (std::size_t t = static_cast<std::size_t>(flat_ticks); t + static_cast<std::size_t>(flat_ticks) < ticks; ++t) {
    bool flat = g.grey[t] >= 0;
    for (int d = -flat_ticks; d <= flat_ticks && flat; ++d) flat = g.grey[t + static_cast<std::size_t>(d)] == g.grey[t];
    g.flat[t] = flat;
  }
  return g;
}

// Error of row `y` read from ticks start, start + step, ... (every `stride`th pixel), added
// to `sum` over `n` pixels that show sent picture.
void AddRowError(const std::vector<std::uint8_t>& r, int y, int pixels, int step, const SentGreys& g, std::int64_t start,
                 int stride, double& sum, long& n) {
  // Adds to the caller's totals instead of resetting them, so one mean can span many rows. Rows
  // lie 512 apart in the picture even when fewer pixels are used.
  for (int i = 0; i < pixels; i += stride) {
    const int want = g.at(start + static_cast<std::int64_t>(i) * step);
    if (want < 0) continue;
    sum += std::abs(r[static_cast<std::size_t>(y * kPictureWidth + i)] - want);
    ++n;
  }
}

// More than half the row must show sent picture, 257 of 512 pixels for example, or the place is
// ruled out.
double RowError(const std::vector<std::uint8_t>& r, int y, int pixels, int step, const SentGreys& g, std::int64_t start) {
  double sum = 0.0;
  long n = 0;
  AddRowError(r, y, pixels, step, g, start, 1, sum, n);
  return n > pixels / 2 ? sum / static_cast<double>(n) : 1e9;
}

}  // namespace

FaxRecording MakeFaxRecording(std::uint8_t code, const GreyPicture& card) {
  FaxRecording f;
  if (code == kWeatherFax) {
    const WeatherFaxOptions o;
    f.sent = WeatherFaxSignal(card, o);
    f.first_tick = WeatherFaxPhasingStartTick(o) + kWeatherStartWhites;
    return f;
  }
  MorvikSignalOptions o;
  // These options must be settled before the signal is built, as the start tick below is worked
  // out from the same ones.
  o.start_and_phasing = code == kAutoStartCrystal || code == kAutoStartLine;
  if (!o.start_and_phasing) o.lead_in_hz = kWhiteHz;
  f.sent = MorvikSignal(card, o);
  // Row 0 on a clean signal: auto start takes the sync of phasing line 9 (11 lines before
  // picture line 0), its first pixel 6 ticks into the line's pixels crystal-locked, 1 tick
  // line-triggered; manual start on the carrier is crystal-locked from line 0, 11 ticks in, and
  // line-triggered from line 1 (line 0's sync only starts it), 1 tick in.
  const double line0 = MorvikPictureStartTick(o) + kMorvikSyncTicks;
  // Relative to line0 the results are -5736, -5741, +11 and +523 ticks.
  switch (code) {
    case kAutoStartCrystal: f.first_tick = line0 - 11 * kMorvikLine + 6; break;
    case kAutoStartLine: f.first_tick = line0 - 11 * kMorvikLine + 1; break;
    case kManualStartCrystal: f.first_tick = line0 + 11; break;
    default: f.first_tick = line0 + kMorvikLine + 1; break;
  }
  return f;
}

std::vector<std::uint8_t> ReceiveFaxRecording(const std::string& wav, std::uint8_t code, double box_clock_ppm,
                                              const DemodulatorFactory& design, SyncReading sync) {
  Platform platform(12 * 3600.0);
  Station station(platform);
  InterfaceBox box(platform.clock, OpenAudioFileSource(wav), nullptr, box_clock_ppm, design, sync);
  platform.ports.Attach(kBase, &box);
  SetUpFaxDisplay(station);
  Display& d = platform.display;
  // Column 0 of this fill is what later tells the scoring where the received rows end.
  d.FillBox(kPictureLeft, 0, kPictureLeft + kPictureWidth - 1, kPictureRows - 1, kUnwrittenFaxPixel);
  station.request.SetFunctionCode(code);
  station.request.SetPort(kBase);
  RunFaxEngine(station);
  platform.ports.Attach(kBase, nullptr);
  std::vector<std::uint8_t> picture;
  picture.reserve(kPictureWidth * kPictureRows);
  for (int y = 0; y < kPictureRows; ++y)
    for (int x = 0; x < kPictureWidth; ++x) picture.push_back(static_cast<std::uint8_t>(d.GetPixel(kPictureLeft + x, y)));
  return picture;
}

// Works in three passes: a coarse search over the whole recording, a finer one around its winner,
// then the scoring of each row. Rows are read until the first whose leftmost pixel is unwritten.
FaxFidelity MeasureFaxFidelity(std::uint8_t code, const std::vector<std::uint8_t>& r, const ToneSchedule& sent,
                               double nominal_first_tick) {
  const bool weather = code == kWeatherFax;
  const bool line_triggered = code == kAutoStartLine || code == kManualStartLine;
  const int pixels = weather ? kWeatherPixels : kMorvikPixels;
  const int step = weather ? kWeatherPixelTicks : 1;
  const SentGreys g = SentGreysOf(sent, 2 * step);
  const auto row_start = [&](std::int64_t first, int y) {
    return weather ? first + static_cast<std::int64_t>(kWeatherGroupTicks) * (y / 5) + kWeatherLineStarts[y % 5]
                   : first + static_cast<std::int64_t>(kMorvikLine) * y;
  };
  // Row 0: every tick of the recording tried against rows spread over the picture, then every
  // row a few ticks and up to 20 lines either side (the card's like lines, and the phasing
  // lines in the first rows of an auto start, leave a coarse look lines off). A line-triggered
  // picture is placed by its first 60 rows, its rows then found one by one.
  const int placing_rows = line_triggered ? kLineTriggeredPlacingRows : kPictureRows;
  // Mean error with row 0 at the given tick, over each row_step-th row and stride-th pixel. If no
  // more than an eighth of the pixels meet sent picture, the place is ruled out.
  const auto fit = [&](std::int64_t at, int row_step, int stride) {
    double sum = 0.0;
    long n = 0, pixels_looked_at = 0;
    for (int y = 0; y < placing_rows && r[static_cast<std::size_t>(y * kPictureWidth)] != kUnwrittenFaxPixel;
         y += row_step) {
      AddRowError(r, y, pixels, step, g, row_start(at, y), stride, sum, n);
      pixels_looked_at += pixels / stride;
    }
    return n > pixels_looked_at / 8 ? sum / static_cast<double>(n) : 1e9;  // rows past the end show nothing sent
  };
  const int line_ticks = weather ? kWeatherLineTicks : kMorvikLine;
  std::int64_t first = 0;
  double best = 1e30;
  for (std::int64_t t = 0; t + pixels * step < static_cast<std::int64_t>(g.grey.size()); ++t) {
    // Samples keep this affordable at each tick: 480 / 24 takes every 20th row, 60 / 24 every 2nd,
    // with one pixel in 16.
    const double e = fit(t, placing_rows / kPlacingRows, kPlacingStride);
    if (e < best) {
      best = e;
      first = t;
    }
  }
  const std::int64_t coarse = first;
  // Reset because the finer pass averages other pixels; a lucky coarse value could otherwise beat
  // all of its results.
  best = 1e30;
  for (int lines = -kRefineLines; lines <= kRefineLines; ++lines)
    for (std::int64_t d = -kRefineTicks; d <= kRefineTicks; ++d) {
      const std::int64_t t = coarse + static_cast<std::int64_t>(lines) * line_ticks + d;
      if (t < 0) continue;
      const double e = fit(t, 1, 2);
      if (e < best) {
        best = e;
        first = t;
      }
    }
  FaxFidelity f;
  long close = 0;
  double sum = 0.0;
  std::int64_t start = first;
  for (int y = 0; y < kPictureRows; ++y) {
    if (r[static_cast<std::size_t>(y * kPictureWidth)] == kUnwrittenFaxPixel) break;
    if (y > 0 && line_triggered) {
      // After the row before: the next line, or a later one when syncs went unheard.
      double row_best = 1e30;
      std::int64_t at = start + kMorvikLine;
      for (int skipped = 0; skipped <= kMostSkippedSyncs; ++skipped)
        for (int d = -kRowSlackTicks; d <= kRowSlackTicks; ++d) {
          const std::int64_t t = start + static_cast<std::int64_t>(kMorvikLine) * (skipped + 1) + d;
          // An on-time fit of 1.2 beats one a line later at 0.8, which costs 1.3 with the penalty.
          // The 0.01 per tick settles ties towards the nominal spacing, and also keeps the row on
          // time when no place shows enough picture.
          const double e = RowError(r, y, pixels, step, g, t) + kSkipPenalty * skipped + 0.01 * std::abs(d);
          if (e < row_best) {
            row_best = e;
            at = t;
          }
        }
      // Counts a row once, however many syncs were passed over before it.
      if (at - start > kMorvikLine + kRowSlackTicks) ++f.rows_skipped;
      start = at;
    } else if (y > 0) {
      // Worked out from row 0, not from the row before, so a clock error builds up down the
      // picture and shows.
      start = row_start(first, y);
    }
    bool shows = false;
    for (int i = 0; i < pixels; ++i) {
      const std::int64_t t = start + static_cast<std::int64_t>(i) * step;
      const int want = g.at(t);
      if (want >= 0) shows = true;
      // The flat array has no range check of its own. A flat tick has a real grey, so the marker
      // -1 cannot enter the error.
      if (t < 0 || t >= static_cast<std::int64_t>(g.flat.size()) || !g.flat[static_cast<std::size_t>(t)]) continue;
      const int error = std::abs(r[static_cast<std::size_t>(y * kPictureWidth + i)] - want);
      sum += error;
      close += error <= 1;
      ++f.flat_pixels;
    }
    f.rows += shows;
  }
  // A first row found 522 ticks after its nominal place in a MORVIK picture gives +1.0; an early
  // one gives a negative value.
  f.start_lines = (static_cast<double>(first) - nominal_first_tick) / (weather ? kWeatherLineTicks : kMorvikLine);
  f.within_one_step = f.flat_pixels ? static_cast<double>(close) / static_cast<double>(f.flat_pixels) : 0.0;
  f.flat_error = f.flat_pixels ? sum / static_cast<double>(f.flat_pixels) : 1e9;
  return f;
}

}  // namespace morvik::test
