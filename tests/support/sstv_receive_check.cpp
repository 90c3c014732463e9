/*
 * Scores a received screen by predicting it from the recording and finding the timing that fits
 * best. SampleTime turns a row and sample number into an instant, ExpectedAt reads the sent grey
 * there and lays the greys out as the model's layout does, and Compare averages the difference
 * from the real screen. MatchReceivedPicture runs that chain over candidate syncs and latencies.
 * Its result supplies the start time for SlantPer100Lines, which measures drift line by line.
 */
#include "support/sstv_receive_check.h"

#include <cmath>
#include <stdexcept>

namespace morvik::test {
namespace {

using Layout = SstvReceiveModel::Layout;

constexpr double kTick = 512e-6;
constexpr int kWidth = 320, kRows = 200, kVisible = kWidth * kRows;
// The free-running receiver shares its SstvMode with RobotBw36, so timing is chosen by code;
// kAmigaAvt94 and kRobotBw36Free must equal the code column of the table below.
constexpr int kRobotBw8 = 11, kAmigaAvt94 = 17, kRobotBw36Free = 18;

// The modes timed from their start: the header run (120 samples), 777 ticks, then pairs of lines
// of 1831 ticks with one more after every 20th pair; the shown scan of the even line after 305
// ticks, of the odd line after 1220.
constexpr int kAvtHeaderTicks = 120 + 777, kAvtPairTicks = 1831, kAvtEvenTicks = 305, kAvtOddTicks = 1220;
// 293 ticks of 512 microseconds make 150.016 ms a line, counted on from a single sync.
constexpr int kFreeLineTicks = 293;

// Rounds the rise up to a whole tick, since samples fall on the tick grid, then adds whole ticks.
// A negative result means the needed sync was not sent; callers must test for it before reading a
// grey.
double SampleTime(const SstvReceiveModel& m, const SstvSignal& s, int first, double lat, int r, int k) {
  const auto rise_tick = [lat](double t) { return std::ceil((t + lat) / kTick); };
  if (m.code == kAmigaAvt94) {
    const int pair = r / 2;
    // The integer division adds the extra tick: row 41 is the odd line of pair 20, so it starts
    // 897 + 36620 + 1 + 1220 = 38738 ticks after the rise.
    const double base = rise_tick(s.header_start) + kAvtHeaderTicks + 1.0 * kAvtPairTicks * pair + pair / 20;
    return (base + (r % 2 ? kAvtOddTicks : kAvtEvenTicks) + k) * kTick;
  }
  if (m.code == kRobotBw36Free) {
    if (first < 0 || first >= static_cast<int>(s.sync_ends.size())) return -1;
    return (rise_tick(s.sync_ends[static_cast<std::size_t>(first)]) + 1 + 1.0 * kFreeLineTicks * r + k) * kTick;
  }
  const int sync = first + r;
  if (sync < 0 || sync >= static_cast<int>(s.sync_ends.size())) return -1;
  return (rise_tick(s.sync_ends[static_cast<std::size_t>(sync)]) + 1 + m.skip_ticks + k) * kTick;
}

// The screen as the receive function would leave it if every sample read exactly what was sent;
// -1 where a pixel shows no sent picture.
std::vector<double> ExpectedAt(const SstvReceiveModel& m, const SstvSignal& s, int first, double lat) {
  std::vector<double> e(kVisible, -1);
  const auto at = [&e](int x, int y) -> double& { return e[static_cast<std::size_t>(kWidth * y + x)]; };
  // A missing neighbour makes the mean missing too, so -1 never blends into a grey.
  const auto mean = [](double a, double b) { return a < 0 || b < 0 ? -1.0 : std::floor((a + b) / 2); };
  std::vector<double> v(static_cast<std::size_t>(m.samples));
  const auto sample = [&v](int k) { return v[static_cast<std::size_t>(k)]; };
  for (int r = 0; r < m.lines; ++r) {
    for (int k = 0; k < m.samples; ++k) {
      const double t = SampleTime(m, s, first, lat, r, k);
      const auto g = t < 0 ? std::nullopt : s.GreyAt(t);
      v[static_cast<std::size_t>(k)] = g ? std::floor(*g + 0.5) : -1.0;
    }
    switch (m.layout) {
      case Layout::kOne:
        for (int k = 0; k < m.samples; ++k) at(m.first_x + k, r) = sample(k);
        break;
      case Layout::kTriple: {
        const int pairs = m.samples / 2;
        for (int j = 0; j < pairs; ++j) {
          const int x = m.first_x + 3 * j;
          at(x, r) = sample(2 * j);
          at(x + 1, r) = sample(2 * j + 1);
          // The third pixel lies between this pair and the next; the last pair has no next one and
          // repeats its second sample.
          at(x + 2, r) = j + 1 < pairs ? mean(sample(2 * j + 1), sample(2 * j + 2)) : sample(2 * j + 1);
        }
        break;
      }
      case Layout::kBlock:
        for (int i = 0; i < m.samples; ++i) {
          const int x = m.first_x + 2 * i;
          at(x, 2 * r) = sample(i);
          at(x + 1, 2 * r) = i + 1 < m.samples ? mean(sample(i), sample(i + 1)) : sample(i);
          at(x, 2 * r + 1) = at(x + 1, 2 * r + 1) = sample(i);  // row 199 keeps these copies
        }
        break;
    }
  }
  // Runs after all rows are laid out because each odd row needs the even row below it: greys 10
  // and 13 give 11.
  if (m.layout == Layout::kBlock)
    for (int y = 1; y < kRows - 1; y += 2)
      for (int x = m.first_x; x <= m.last_x; ++x) at(x, y) = mean(at(x, y - 1), at(x, y + 1));
  return e;
}

SstvMatch Compare(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen, int first, double lat) {
  const std::vector<double> e = ExpectedAt(m, s, first, lat);
  double sum = 0;
  long n = 0, pixels = 0;
  SstvMatch r;
  // Starts past the right edge so that the minimum works; if row 100 shows nothing sent, from
  // stays 320 and to stays 0.
  r.sent_from_x = kWidth;
  for (int y = 0; y < kRows; ++y)
    for (int x = m.first_x; x <= m.last_x; ++x) {
      ++pixels;
      const double want = e[static_cast<std::size_t>(kWidth * y + x)];
      if (want < 0) continue;
      sum += std::abs(screen[kWidth * y + x] - want);
      ++n;
      if (y == kRows / 2) {
        r.sent_from_x = std::min(r.sent_from_x, x);
        r.sent_to_x = std::max(r.sent_to_x, x);
      }
    }
  // With no pixel to compare the error equals SstvMatch's default, so such a candidate never
  // replaces the best.
  r.mean_error = n ? sum / static_cast<double>(n) : 1e9;
  r.coverage = static_cast<double>(n) / static_cast<double>(pixels);
  r.first_sync = first;
  r.latency_ticks = lat / kTick;
  return r;
}

}  // namespace

const std::vector<SstvReceiveModel>& SstvReceiveModels() {
  // Columns and samples must agree, as ExpectedAt writes by sample count: kOne needs one column a
  // sample, kTriple three for two (184 samples fill 276 columns, 44 to 319), kBlock two a sample.
  static const std::vector<SstvReceiveModel> models = {
      {"RobotBw8", SstvMode::kRobotBw8, 11, Layout::kBlock, 80, 319, 120, 0, 100},
      {"RobotBw36", SstvMode::kRobotBw36, 12, Layout::kOne, 37, 319, 283, 0, 200},
      {"RobotColour36", SstvMode::kRobotColour36, 13, Layout::kTriple, 44, 319, 184, 0, 200},
      {"RobotColour72", SstvMode::kRobotColour72, 14, Layout::kOne, 37, 319, 283, 0, 200},
      {"Scottie1", SstvMode::kScottie1, 15, Layout::kOne, 37, 319, 283, 268, 200},
      {"Scottie2", SstvMode::kScottie2, 16, Layout::kTriple, 37, 315, 186, 170, 200},
      {"AmigaAvt94", SstvMode::kAmigaAvt94, 17, Layout::kOne, 15, 319, 305, 0, 200},
      {"RobotBw36Free", SstvMode::kRobotBw36, 18, Layout::kOne, 37, 319, 283, 0, 200},
  };
  return models;
}

std::vector<double> ExpectedScreen(const SstvReceiveModel& m, const SstvSignal& s, int first_sync,
                                   double latency_ticks) {
  return ExpectedAt(m, s, first_sync, latency_ticks * kTick);
}

const SstvReceiveModel& SstvReceiveModelFor(std::uint8_t code) {
  for (const auto& m : SstvReceiveModels())
    if (m.code == code) return m;
  throw std::invalid_argument("no SSTV receive function " + std::to_string(code));
}

SstvMatch MatchReceivedPicture(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen) {
  SstvMatch best;
  // Rows before the first line sync (negative first) come from the VIS header.
  const int from = m.code == kAmigaAvt94 ? 0 : m.code == kRobotBw36Free ? 0 : -4;
  const int to = m.code == kAmigaAvt94 ? 0 : 3;
  // Sub-tick latency matters because syncs end at different points within a tick, so a small
  // change moves only some rows to the next tick.
  for (int first = from; first <= to; ++first)
    for (double lat = -1.0; lat <= 1.5; lat += 0.25) {
      const SstvMatch c = Compare(m, s, screen, first, lat * kTick);
      if (c.mean_error < best.mean_error) best = c;
    }
  // Kept apart because best changes inside the loop and would move the search window.
  const double coarse = best.latency_ticks;
  for (double lat = coarse - 0.2; lat <= coarse + 0.2; lat += 0.05) {
    const SstvMatch c = Compare(m, s, screen, best.first_sync, lat * kTick);
    if (c.mean_error < best.mean_error) best = c;
  }
  return best;
}

double SlantPer100Lines(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen,
                        const SstvMatch& at) {
  // Rows are placed on the sent line clock from row 0 on, not on their own syncs, so that drift
  // builds up and can be seen.
  const double line = TimingOf(m.mode).line_seconds;
  const double start = SampleTime(m, s, at.first_sync, at.latency_ticks * kTick, 0, 0);
  std::vector<double> shifts;
  for (int r = 0; r < m.lines; ++r) {
    double best = 1e9, best_shift = 0;
    for (double shift = -12; shift <= 12; shift += 0.25) {
      double sum = 0;
      int n = 0;
      // Column first_x + k is read as sample k, which is how Layout::kOne places them. The margin
      // of 20 exceeds the largest shift of 12, keeping the comparison within the line's scan.
      for (int k = 20; k < m.samples - 20; k += 2) {
        const auto g = s.GreyAt(start + r * line + (k + shift) * kTick);
        if (!g) continue;
        sum += std::abs(screen[kWidth * r + m.first_x + k] - *g);
        ++n;
      }
      // A shift counts only with more than 50 points. A line without one still adds 0, so the
      // index in shifts remains the line number.
      if (n > 50 && sum / n < best) {
        best = sum / n;
        best_shift = shift;
      }
    }
    shifts.push_back(best_shift);
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(shifts.size());
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    const double x = static_cast<double>(i);
    sx += x;
    sy += shifts[i];
    sxx += x * x;
    sxy += x * shifts[i];
  }
  // Least-squares slope of shift over line number; shifts growing by 0.02 a line give 2.
  return 100 * (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace morvik::test
