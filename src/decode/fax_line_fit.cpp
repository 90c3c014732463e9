#include "decode/fax_line_fit.h"

#include <algorithm>
#include <cmath>

namespace morvik::decode {
namespace {

constexpr int kTrustedMarks = 6;   // marks before the fit's prediction judges new ones
constexpr int kMaxMarks = 4096;    // oldest dropped beyond this: memory stays bounded
constexpr int kSolveRounds = 3;    // least squares, drop far marks, again

}  // namespace

bool FaxLineFit::Add(std::int64_t k, double t) {
  if (solved_ && static_cast<int>(marks_.size()) >= kTrustedMarks && std::abs(t - LineStart(static_cast<double>(k))) > tolerance_)
    return false;
  if (static_cast<int>(marks_.size()) >= kMaxMarks) marks_.erase(marks_.begin(), marks_.begin() + kMaxMarks / 2);
  marks_.push_back({k, t});
  return true;
}

void FaxLineFit::Solve(double fixed_period) {
  if (marks_.empty()) return;
  std::vector<char> use(marks_.size(), 1);
  const double k0 = static_cast<double>(marks_.front().k), t0 = marks_.front().t;
  for (int round = 0; round < kSolveRounds; ++round) {
    double n = 0, sk = 0, st = 0, skk = 0, skt = 0;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      if (!use[i]) continue;
      const double k = static_cast<double>(marks_[i].k) - k0, t = marks_[i].t - t0;
      n += 1;
      sk += k;
      st += t;
      skk += k * k;
      skt += k * t;
    }
    if (n == 0) break;
    double period = fixed_period > 0 ? fixed_period : nominal_;
    const double det = n * skk - sk * sk;
    if (fixed_period <= 0 && n >= 2 && det > 0) period = (n * skt - sk * st) / det;
    // A period far from the mode's is a fit to wrong marks: keep the mode's.
    if (std::abs(period / nominal_ - 1) > 0.02) period = nominal_;
    const double phase_rel = (st - period * sk) / n;
    phase_ = t0 + phase_rel - period * k0;
    period_ = period;
    solved_ = true;
    // Residuals: leave out marks beyond three times their median.
    std::vector<double> residuals;
    residuals.reserve(marks_.size());
    for (const Mark& m : marks_) residuals.push_back(std::abs(m.t - LineStart(static_cast<double>(m.k))));
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double limit = std::max(3.0 * sorted[sorted.size() / 2], tolerance_ * 0.25);
    bool changed = false;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
      const char keep = residuals[i] <= limit;
      changed |= keep != use[i];
      use[i] = keep;
    }
    if (!changed) break;
  }
}

}  // namespace morvik::decode
