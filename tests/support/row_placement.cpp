#include "support/row_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace morvik::test {
namespace {

constexpr int kWidth = 320;
constexpr std::uint8_t kUnwritten = 201;  // the fidelity receivers' mark for an unwritten pixel
constexpr int kMostLinesOff = 40, kMostShift = 10;
constexpr double kMatchError = 10.0;      // a row further than this (grey of 60) off shows no sent line
constexpr double kLineChangePenalty = 3.0;
constexpr double kKeptShare = 0.7;
constexpr int kAmigaAvt94 = 17, kRobotBw36Free = 18;

int ScreenRow(const SstvReceiveModel& m, int r) { return m.layout == SstvReceiveModel::Layout::kBlock ? 2 * r : r; }

bool Unwritten(const SstvReceiveModel& m, const std::uint8_t* screen, int y) {
  for (int x = m.first_x; x <= m.last_x; ++x)
    if (screen[kWidth * y + x] != kUnwritten) return false;
  return true;
}

// Path through rows x states minimising the states' costs plus `penalty` per step between
// neighbouring rows' states.
std::vector<int> CheapestPath(const std::vector<std::vector<double>>& cost, double penalty) {
  if (cost.empty()) return {};
  const std::size_t states = cost[0].size();
  std::vector<double> total = cost[0];
  std::vector<std::vector<int>> from(cost.size(), std::vector<int>(states, 0));
  for (std::size_t r = 1; r < cost.size(); ++r) {
    std::vector<double> next(states);
    for (std::size_t k = 0; k < states; ++k) {
      double best = std::numeric_limits<double>::max();
      for (std::size_t j = 0; j < states; ++j) {
        const double c = total[j] + penalty * std::abs(static_cast<double>(k) - static_cast<double>(j));
        if (c < best) {
          best = c;
          from[r][k] = static_cast<int>(j);
        }
      }
      next[k] = best + cost[r][k];
    }
    total = next;
  }
  std::vector<int> path(cost.size());
  path.back() = static_cast<int>(std::min_element(total.begin(), total.end()) - total.begin());
  for (std::size_t r = cost.size() - 1; r > 0; --r) path[r - 1] = from[r][static_cast<std::size_t>(path[r])];
  return path;
}

}  // namespace

RowPlacement PlaceRows(const SstvReceiveModel& m, const SstvSignal& s, const std::uint8_t* screen,
                       const SstvMatch& clean) {
  RowPlacement p;
  const bool timed = m.code == kAmigaAvt94 || m.code == kRobotBw36Free;
  const int reach = timed ? 0 : kMostLinesOff;
  const int states = 2 * reach + 1;
  // The rows that should show sent lines: those the clean placement fills.
  {
    const std::vector<double> e = ExpectedScreen(m, s, clean.first_sync, clean.latency_ticks);
    p.rows = 0;
    for (int r = 0; r < m.lines; ++r)
      for (int x = m.first_x; x <= m.last_x; ++x)
        if (e[static_cast<std::size_t>(kWidth * ScreenRow(m, r) + x)] >= 0) {
          p.rows = r + 1;
          break;
        }
  }
  int written = p.rows;
  while (written > 0 && Unwritten(m, screen, ScreenRow(m, written - 1))) --written;
  // error[r][k], shift[r][k]: the best sideways shift of row r against line k - reach.
  std::vector<std::vector<double>> error(static_cast<std::size_t>(written), std::vector<double>(states, 60.0));
  std::vector<std::vector<int>> shift(static_cast<std::size_t>(written), std::vector<int>(states, 0));
  for (int k = 0; k < states; ++k) {
    const std::vector<double> e = ExpectedScreen(m, s, clean.first_sync + k - reach, clean.latency_ticks);
    for (int r = 0; r < written; ++r) {
      const int y = ScreenRow(m, r);
      for (int dx = -kMostShift; dx <= kMostShift; ++dx) {
        // The mean of the closest kKeptShare of the differences: a static crash over part of a
        // row leaves the rest to place it.
        std::array<int, 256> counts{};
        int n = 0;
        for (int x = m.first_x; x <= m.last_x; ++x) {
          const int from = x - dx;
          if (from < m.first_x || from > m.last_x) continue;
          const double want = e[static_cast<std::size_t>(kWidth * y + from)];
          const std::uint8_t got = screen[kWidth * y + x];
          if (want < 0 || got == kUnwritten) continue;
          ++counts[static_cast<std::size_t>(std::min(255.0, std::abs(got - want)))];
          ++n;
        }
        if (n < (m.last_x - m.first_x) / 2) continue;
        const int keep = std::max(1, static_cast<int>(kKeptShare * n));
        double sum = 0.0;
        for (int d = 0, left = keep; d < 256 && left > 0; ++d) {
          const int take = std::min(left, counts[static_cast<std::size_t>(d)]);
          sum += static_cast<double>(d) * take;
          left -= take;
        }
        const double err = sum / keep + 0.01 * std::abs(dx);  // ties go to the smaller shift
        auto& best = error[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
        if (err < best) {
          best = err;
          shift[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = dx;
        }
      }
    }
  }
  // A row that shows no line costs the same in every state: it follows its neighbours.
  std::vector<std::vector<double>> cost = error;
  for (auto& row : cost)
    if (*std::min_element(row.begin(), row.end()) > kMatchError) std::fill(row.begin(), row.end(), 0.0);
  const std::vector<int> path = CheapestPath(cost, kLineChangePenalty);
  // Where the rows belong: the line offset most rows follow (the picture may start a line or
  // two early on syncs heard in the header's tones or in noise).
  std::vector<int> votes(static_cast<std::size_t>(states), 0);
  for (int k : path) ++votes[static_cast<std::size_t>(k)];
  const int home = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
  for (int r = 0; r < written; ++r) {
    const auto k = static_cast<std::size_t>(path[static_cast<std::size_t>(r)]);
    if (r > 0) {
      const int step = path[static_cast<std::size_t>(r)] - path[static_cast<std::size_t>(r) - 1];
      if (step > 0) p.lines_lost += step;
      if (step < 0) p.rows_extra -= step;
    }
    const int lines_off = static_cast<int>(k) - home;
    // Within one of the mode's pixels: two screen pixels for the 2 x 2 blocks.
    const int most_shift = m.layout == SstvReceiveModel::Layout::kBlock ? 2 : 1;
    if (error[static_cast<std::size_t>(r)][k] <= kMatchError && std::abs(lines_off) <= 1 &&
        std::abs(shift[static_cast<std::size_t>(r)][k]) <= most_shift)
      ++p.rows_in_place;
  }
  p.lines_lost += p.rows - written;
  return p;
}

namespace {

// The reference row `q` resampled onto the picture columns: -1 where it does not reach.
void ReferenceRow(const std::vector<double>& ref, int width, int height, int q, double x0, double scale, int first_x,
                  int last_x, std::vector<double>& out) {
  out.assign(static_cast<std::size_t>(last_x - first_x + 1), -1.0);
  if (q < 0 || q >= height) return;
  for (int x = first_x; x <= last_x; ++x) {
    const double c = (x - x0) / scale;
    if (c < 0 || c > width - 1) continue;
    const int i = std::min(static_cast<int>(c), width - 2);
    const double f = c - i;
    const double* row = &ref[static_cast<std::size_t>(q) * static_cast<std::size_t>(width)];
    out[static_cast<std::size_t>(x - first_x)] = row[i] * (1 - f) + row[i + 1] * f;
  }
}

double Correlation(const std::uint8_t* row, const std::vector<double>& ref, int first_x) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int n = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const std::uint8_t a = row[first_x + static_cast<int>(i)];
    if (ref[i] < 0 || a == kUnwritten) continue;
    const double b = ref[i];
    sa += a;
    sb += b;
    saa += static_cast<double>(a) * a;
    sbb += b * b;
    sab += a * b;
    ++n;
  }
  if (n < 50) return 0.0;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 0 || vb <= 0) return 0.0;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

}  // namespace

ReferenceMatch MatchReference(const SstvReceiveModel& m, const std::uint8_t* screen, const std::vector<double>& ref,
                              int width, int height) {
  ReferenceMatch best;
  best.rows = m.lines;
  std::vector<double> line;
  const auto mean_correlation = [&](int offset, double x0, double scale, int row_step) {
    double sum = 0;
    int n = 0;
    for (int r = 0; r < m.lines; r += row_step) {
      ReferenceRow(ref, width, height, r + offset, x0, scale, m.first_x, m.last_x, line);
      sum += Correlation(screen + kWidth * ScreenRow(m, r), line, m.first_x);
      ++n;
    }
    return sum / n;
  };
  // The columns first at a plausible offset, then the offset, then both finer.
  const double span = m.last_x - m.first_x + 1;
  double top = -2;
  for (int offset = -30; offset <= 60; offset += 3)
    for (double scale = 0.6 * span / width; scale <= 1.1 * span / width; scale += 0.02)
      for (double x0 = m.first_x - 30; x0 <= m.first_x + 30; x0 += 3) {
        const double c = mean_correlation(offset, x0, scale, 10);
        if (c > top) {
          top = c;
          best.row_offset = offset;
          best.x0 = x0;
          best.x_scale = scale;
        }
      }
  const ReferenceMatch coarse = best;
  top = -2;
  for (int offset = coarse.row_offset - 3; offset <= coarse.row_offset + 3; ++offset)
    for (double scale = coarse.x_scale - 0.02; scale <= coarse.x_scale + 0.02; scale += 0.004)
      for (double x0 = coarse.x0 - 3; x0 <= coarse.x0 + 3; x0 += 0.5) {
        const double c = mean_correlation(offset, x0, scale, 2);
        if (c > top) {
          top = c;
          best.row_offset = offset;
          best.x0 = x0;
          best.x_scale = scale;
        }
      }
  // Rows at their fitted place; and each row's best reference row, for the lines lost.
  constexpr int kBehind = 10, kAhead = kMostLinesOff;
  std::vector<std::vector<double>> cost;
  int written = m.lines;
  while (written > 0 && Unwritten(m, screen, ScreenRow(m, written - 1))) --written;
  for (int r = 0; r < written; ++r) {
    const std::uint8_t* row = screen + kWidth * ScreenRow(m, r);
    ReferenceRow(ref, width, height, r + best.row_offset, best.x0, best.x_scale, m.first_x, m.last_x, line);
    if (Correlation(row, line, m.first_x) > 0.5) ++best.rows_matching;
    std::vector<double> c;
    for (int d = -kBehind; d <= kAhead; ++d) {
      ReferenceRow(ref, width, height, r + best.row_offset + d, best.x0, best.x_scale, m.first_x, m.last_x, line);
      c.push_back(1.0 - Correlation(row, line, m.first_x));
    }
    if (*std::min_element(c.begin(), c.end()) > 0.5) std::fill(c.begin(), c.end(), 0.0);  // a row of noise
    cost.push_back(c);
  }
  const std::vector<int> path = CheapestPath(cost, 0.2);
  for (std::size_t r = 1; r < path.size(); ++r) best.lines_lost += std::max(0, path[r] - path[r - 1]);
  best.lines_lost += m.lines - written;
  return best;
}

}  // namespace morvik::test
