#include "decode/fax_phasing.h"

#include <algorithm>
#include <cmath>

#include "decode/fax_chart_timing.h"
#include "decode/fax_line_fit.h"
#include "modes/fax_modes.h"

namespace morvik::decode {
namespace {

using modes::kRadiofax;

// Phasing under this SNR (measured over its first second after a start signal) is looked for on
// video smoothed over 3 ms: at 5 dB the 1-ms video breaks most pulses up; above, the shorter
// smoothing times the pulses more finely.
constexpr double kNoisyPhasingBelowDb = 7.0, kPhasingSnrSeconds = 1.0;
// Pulses in a row that make a phasing, with and without a start signal before them.
constexpr int kPhasingPulsesAfterStart = 5, kPhasingPulsesAlone = 8;
constexpr double kPhasingWaitSeconds = 20.0;  // after the start signal, then the picture decides
constexpr double kNoPhasingSeconds = 6.0;     // ... or this soon when no phasing pulse came at all
constexpr double kMaxPhasingSeconds = 180.0;  // phasing that never ends is given up
constexpr double kPulseMinShare = 0.02, kPulseMaxShare = 0.10;  // phasing pulse, of the line
constexpr double kPulseSpacingTolerance = 0.006;                // of the line, plus 2 ms
constexpr double kPhasingDarkShare = 0.8;     // of the rest of a phasing line
constexpr double kFadedPowerShare = 0.1;      // of the phasing's power: a line faded out
constexpr int kMaxFadedPhasingLines = 20;
constexpr double kAcquireSeconds = 16.0;      // audio a chart without phasing is judged on

}  // namespace

FaxPhasing::FaxPhasing(FaxBand& band, const FaxOptions& options, SnrMeter& lead_snr, double noise_bandwidth_hz)
    : band_(band), options_(options), lead_snr_(lead_snr), noise_bandwidth_hz_(noise_bandwidth_hz), wr_(band.Rate()) {}

double FaxPhasing::WefaxPeriod(int lpm) const { return modes::RadiofaxLineSeconds(lpm) * wr_; }

void FaxPhasing::Reset() {
  checked_k_ = -1;
  noisy_ = snr_judged_ = false;
  faded_lines_ = 0;
  chain_.clear();
  chain_confirmed_ = false;
  last_pulse_ok_ = false;
}

bool FaxPhasing::OnPulse(const FaxRun& run, bool phasing) {
  if (phasing && phasing_from_start_ && run.begin < start_end_ - 0.1 * wr_) return false;
  const double length = run.end - run.begin;
  // Too short for a phasing pulse at any line rate (noise, a crash): not even a candidate.
  if (length < kPulseMinShare * WefaxPeriod(modes::kRadiofaxLpms[3])) return false;
  if (!chain_.empty()) {
    const double gap = run.begin - chain_.back().t;
    const double lines = std::round(gap / chain_period_);
    const double off = std::abs(gap - lines * chain_period_);
    const bool spaced = lines >= 1 && lines <= 3 && off < kPulseSpacingTolerance * chain_period_ * lines + 0.002 * wr_;
    const bool shaped = length > kPulseMinShare * chain_period_ && length < kPulseMaxShare * chain_period_;
    if (spaced && shaped && band_.DarkShare(chain_.back().end, run.begin) >= kPhasingDarkShare) {
      chain_.push_back({run.begin, chain_.back().k + static_cast<std::int64_t>(lines), run.end});
      const bool was_confirmed = chain_confirmed_;
      OnChainGrown(phasing);
      return chain_confirmed_ && !was_confirmed;
    }
    if (gap < 0.9 * chain_period_ && chain_confirmed_) return false;  // other white within a line
  }
  // A new chain from the last pulse and this one, at the standard line rate their spacing fits.
  if (chain_confirmed_) return false;
  const double gap = run.begin - last_pulse_.t;
  chain_.clear();
  for (int lpm : modes::kRadiofaxLpms) {
    if (options_.lpm > 0 && lpm != options_.lpm) continue;
    const double p = WefaxPeriod(lpm);
    if (std::abs(gap - p) < 0.01 * p && length > kPulseMinShare * p && length < kPulseMaxShare * p && last_pulse_ok_ &&
        band_.DarkShare(last_pulse_.end, run.begin) >= kPhasingDarkShare) {
      chain_lpm_ = lpm;
      chain_period_ = p;
      chain_ = {{last_pulse_.t, 0, last_pulse_.end}, {run.begin, 1, run.end}};
      lead_snr_.Clear();  // the noise of the phasing alone, not of what came before it
      break;
    }
  }
  last_pulse_ = {run.begin, 0, run.end};
  last_pulse_ok_ = length < kPulseMaxShare * WefaxPeriod(60);
  if (chain_.empty()) chain_period_ = 0;
  return false;
}

void FaxPhasing::OnChainGrown(bool phasing) {
  const int need = phasing_from_start_ && phasing ? kPhasingPulsesAfterStart : kPhasingPulsesAlone;
  if (!chain_confirmed_ && static_cast<int>(chain_.size()) >= need) chain_confirmed_ = true;
}

FaxPhasing::Verdict FaxPhasing::Check(double now, bool steady_start) {
  Verdict verdict;
  if (phasing_from_start_ && !snr_judged_ && now > start_end_ + kPhasingSnrSeconds * wr_) {
    snr_judged_ = true;
    const std::optional<double> snr = lead_snr_.SnrDb();
    if (snr && *snr < kNoisyPhasingBelowDb && !chain_confirmed_) {
      noisy_ = true;
      verdict.restart_pulses = true;
      chain_.clear();
      chain_period_ = 0;
      last_pulse_ok_ = false;
    }
  }
  if (chain_confirmed_) {
    if (now - chain_.front().t > kMaxPhasingSeconds * wr_) {
      verdict.kind = Verdict::kGiveUp;
      return verdict;
    }
    // The lines after the last pulse, each once whole: a phasing line (its pulse missed) or a
    // faded one keeps the phasing going; the first picture line begins the chart.
    const double p = chain_period_;
    for (;;) {
      const std::int64_t k = std::max(checked_k_, chain_.back().k) + 1;
      const double start = chain_.back().t + static_cast<double>(k - chain_.back().k) * p;
      if (now < start + p) return verdict;
      const LineKind kind = ClassifyLine(start, p);
      if (kind == LineKind::kPicture) {
        verdict.kind = Verdict::kChart;
        verdict.first_line = k;
        return verdict;
      }
      faded_lines_ = kind == LineKind::kFaded ? faded_lines_ + 1 : 0;
      if (faded_lines_ > kMaxFadedPhasingLines) {
        verdict.kind = Verdict::kGiveUp;
        return verdict;
      }
      checked_k_ = k;
    }
  }
  const double wait = chain_.empty() ? kNoPhasingSeconds : kPhasingWaitSeconds;
  if (phasing_from_start_ && now > start_end_ + wait * wr_) {
    // A start signal with no phasing after it: the picture itself gives the line start. A
    // steady tone is too weak a sign of a chart to look for one without phasing.
    verdict.kind = steady_start ? Verdict::kGiveUp : Verdict::kAcquire;
  }
  return verdict;
}

// Far weaker than the phasing's pulses is faded (it tells nothing); phasing as IsPhasingLine
// says; anything else is picture.
FaxPhasing::LineKind FaxPhasing::ClassifyLine(double start, double p) const {
  double power = 0, phasing_power = 0;
  int n = 0;
  for (double t = start; t < start + p; t += 8.0, ++n) power += band_.Power(t);
  int m = 0;
  for (const Pulse& q : chain_) {
    if (q.k + 8 < chain_.back().k) continue;  // the last few lines' level
    for (double t = q.t; t < q.t + p; t += 8.0, ++m) phasing_power += band_.Power(t);
  }
  if (n == 0 || m == 0 || power / n < kFadedPowerShare * phasing_power / m) return LineKind::kFaded;
  return IsPhasingLine(start, p) ? LineKind::kPhasing : LineKind::kPicture;
}

bool FaxPhasing::IsPhasingLine(double start, double p) const {
  const double white = 1.0 - band_.DarkShare(start + 0.005 * p, start + 0.04 * p);
  return white >= 0.6 && band_.DarkShare(start + 0.07 * p, start + 0.97 * p) >= kPhasingDarkShare;
}

FaxPhasing::ChartTiming FaxPhasing::ChartFrom(std::int64_t first) {
  // The last pulse's line is a phasing line only if it is dark after its pulse: a picture whose
  // first line starts white would otherwise be taken for one more phasing line.
  while (chain_.size() > 2 && first == chain_.back().k + 1 &&
         band_.DarkShare(chain_.back().end, chain_.back().t + 0.95 * chain_period_) < kPhasingDarkShare) {
    first = chain_.back().k;
    chain_.pop_back();
  }
  MeasureOffset();
  FaxLineFit fit(chain_period_, 0.004 * chain_period_);
  for (const Pulse& p : chain_) fit.Add(p.k, p.t);
  fit.Solve(GivenFaxPeriod(options_, chain_period_));
  return {fit.LineStart(static_cast<double>(first)), fit.Period(), chain_lpm_};
}

// The black of the phasing lines and their white pulses.
void FaxPhasing::MeasureOffset() {
  std::vector<double> black, white;
  for (std::size_t i = 0; i + 1 < chain_.size(); ++i) {
    const Pulse& p = chain_[i];
    const double length = p.end - p.t;
    white.push_back(band_.MeanHz(p.t + 0.2 * length, p.end - 0.2 * length) - kRadiofax.white_hz);
    black.push_back(band_.MeanHz(p.end + 0.05 * chain_period_, p.t + 0.9 * chain_period_) - kRadiofax.black_hz);
  }
  band_.SetOffsetFrom(std::move(black), std::move(white));
}

FaxPhasing::Acquired FaxPhasing::CheckAcquire(double stop_at, bool final, int width) {
  Acquired a;
  const double span = kAcquireSeconds * wr_;
  const bool stopped = stop_at > acquire_from_;
  const double n = static_cast<double>(band_.Count());
  if (n < acquire_from_ + span + 2 && !final && !stopped) return a;
  double have = n - 2 - acquire_from_;
  if (stopped) have = std::min(have, stop_at - acquire_from_);
  const auto sampler = [this](double x, double y) { return band_.PixelValue(x, y); };
  int lpm = acquire_lpm_;
  if (lpm <= 0) lpm = FindLinePeriod(sampler, acquire_from_, have, wr_);
  if (lpm <= 0) {
    // Nothing periodic: look again half a span later, or give up at the end or a stop signal.
    if (final || stopped) a.kind = Acquired::kGiveUp;
    else acquire_from_ += span / 2;
    return a;
  }
  const double given = GivenFaxPeriod(options_, WefaxPeriod(lpm));
  const double period = given > 0 ? given : WefaxPeriod(lpm);
  const LineStart start = FindLineStart(sampler, acquire_from_, period, width, have);
  a.kind = Acquired::kChart;
  a.lpm = lpm;
  // The noise from the dead sector's steady white, where there is one: over picture content
  // the power moments read fast modulation as noise.
  if (start.stripe > 0) {
    SnrMeter meter(noise_bandwidth_hz_);
    for (double t = acquire_from_ + start.offset; t + period < acquire_from_ + have; t += period)
      for (double u = t + 0.25 * start.stripe; u < t + 0.75 * start.stripe; u += 1.0)
        meter.Add(std::complex<float>(std::sqrt(band_.Power(u)), 0.0f));
    a.snr = meter.SnrDb();
  }
  // Phasing lines the pulse search missed (in static, say) are not the chart.
  double line0 = acquire_from_ + start.offset;
  while (line0 + 2 * period < acquire_from_ + have && IsPhasingLine(line0, period)) line0 += period;
  a.line0 = line0;
  a.period = period;
  return a;
}

}  // namespace morvik::decode
