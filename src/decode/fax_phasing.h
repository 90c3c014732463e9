#pragma once
// Where a radiofax chart's lines begin: the phasing chain (white pulses a line apart, each line
// dark after its pulse) and, for a chart without phasing, its line start found from the
// picture itself (acquisition).
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/fax_band.h"
#include "decode/fax_decoder.h"
#include "decode/fax_runs.h"
#include "decode/front_end.h"

#include "decode/state_hash.h"

namespace morvik::decode {

class FaxPhasing {
 public:
  // `lead_snr`: the noise of what leads into a chart (start and phasing signals), cleared where
  // a new chain begins.
  FaxPhasing(FaxBand& band, const FaxOptions& options, SnrMeter& lead_snr, double noise_bandwidth_hz);

  // A start signal ended at `end`.
  void StartEnded(double end) { start_end_ = end; }
  // The phasing is looked for after that start signal.
  void FollowStart() { phasing_from_start_ = true; }
  // A phasing chain found without a start signal.
  void FoundAlone() { phasing_from_start_ = false; }
  bool FromStart() const { return phasing_from_start_; }
  // Forgets the chain and the lines judged after it.
  void Reset();
  // The pulses are looked for on the 3-ms video (phasing in heavy noise).
  bool Noisy() const { return noisy_; }
  // The last pulse seen cannot begin a chain (its finder starts afresh).
  void ForgetLastPulse() { last_pulse_ok_ = false; }
  double ChainBegin() const { return chain_.front().t; }

  // A pulse; `phasing`: a phasing is being followed (else the decoder is idle). True when it
  // confirmed the chain.
  bool OnPulse(const FaxRun& run, bool phasing);

  // What the phasing being followed has come to by working sample `now`.
  struct Verdict {
    enum Kind { kWait, kGiveUp, kChart, kAcquire } kind = kWait;
    std::int64_t first_line = 0;  // kChart: the chart's first line after the pulses
    bool restart_pulses = false;  // the pulses are looked for on the 3-ms video from now
  };
  // `steady_start`: the start signal came as a steady tone (too weak a sign of a chart to look
  // for one without phasing).
  Verdict Check(double now, bool steady_start);

  // The chart's timing from the chain, its first line `first`; the tuning error measured from it.
  struct ChartTiming {
    double line0 = 0, period = 0;
    int lpm = 0;
  };
  ChartTiming ChartFrom(std::int64_t first);

  // A chart looked for without phasing from working sample `from` (`lpm` given, or 0).
  void Acquire(double from, int lpm) {
    acquire_from_ = from;
    acquire_lpm_ = lpm;
  }
  double StartEnd() const { return start_end_; }
  struct Acquired {
    enum Kind { kWait, kGiveUp, kChart } kind = kWait;
    int lpm = 0;
    double line0 = 0, period = 0;
    std::optional<double> snr;  // from the dead sector, where there is one
  };
  // `stop_at`: a stop signal's begin (or -1); `final`: the stream has ended; `width`: the IOC's.
  Acquired CheckAcquire(double stop_at, bool final, int width);

  // A line from `start` is phasing: white over its first 4 % and dark over the rest.
  bool IsPhasingLine(double start, double p) const;

 private:
  struct Pulse {
    double t;
    std::int64_t k;
    double end;
  };
  void OnChainGrown(bool phasing);
  enum class LineKind { kPhasing, kFaded, kPicture };
  LineKind ClassifyLine(double start, double p) const;
  double WefaxPeriod(int lpm) const;
  void MeasureOffset();

  FaxBand& band_;
  const FaxOptions& options_;
  SnrMeter& lead_snr_;
  double noise_bandwidth_hz_;
  double wr_;
  double start_end_ = 0;
  bool phasing_from_start_ = false;
  bool noisy_ = false, snr_judged_ = false;
  std::vector<Pulse> chain_;
  double chain_period_ = 0;
  int chain_lpm_ = 0;
  bool chain_confirmed_ = false;
  std::int64_t checked_k_ = -1;  // last line after the pulses judged still phasing
  int faded_lines_ = 0;
  Pulse last_pulse_{0, 0, 0};
  bool last_pulse_ok_ = false;
  double acquire_from_ = 0;
  int acquire_lpm_ = 0;

 public:
  void AddState(StateHash& h) const {
    h.Add(start_end_, phasing_from_start_, noisy_, snr_judged_, chain_.size(), chain_period_, chain_lpm_,
          chain_confirmed_, checked_k_, faded_lines_, last_pulse_.t, last_pulse_.k, last_pulse_.end, last_pulse_ok_,
          acquire_from_, acquire_lpm_);
    for (const Pulse& p : chain_) h.Add(p.t, p.k, p.end);
  }
};

}  // namespace morvik::decode
