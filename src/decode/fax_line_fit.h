#pragma once
// Line timing of a fax from the instants of its line marks (phasing pulses, syncs): the mark of
// line k at phase + k x period, fitted by least squares over all marks so far, marks far from
// the fit left out. The fit is the slant correction and the flywheel through lost marks.
#include <cstdint>
#include <vector>

#include "decode/state_hash.h"

namespace morvik::decode {

class FaxLineFit {
 public:
  // `nominal_period`: the line period the mode gives (working samples); `tolerance`: how far a
  // mark may lie from the fit's prediction (working samples) once the fit stands on enough marks.
  FaxLineFit(double nominal_period, double tolerance) : nominal_(nominal_period), tolerance_(tolerance) {}

  // A mark of line k at instant t; returns false when it was left out.
  bool Add(std::int64_t k, double t);
  int Marks() const { return static_cast<int>(marks_.size()); }
  // Fits again; with `fixed_period` > 0 only the phase is fitted.
  void Solve(double fixed_period = 0);
  double Phase() const { return phase_; }
  double Period() const { return period_; }
  double LineStart(double k) const { return phase_ + k * period_; }

 private:
  struct Mark {
    std::int64_t k;
    double t;
  };
  double nominal_, tolerance_;
  std::vector<Mark> marks_;
  double phase_ = 0, period_ = 0;
  bool solved_ = false;

 public:
  void AddState(StateHash& h) const {
    h.Add(nominal_, tolerance_, marks_.size(), phase_, period_, solved_);
    for (const Mark& m : marks_) h.Add(m.k, m.t);
  }
};

}  // namespace morvik::decode
