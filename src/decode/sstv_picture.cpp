#include "decode/sstv_picture.h"

#include <algorithm>
#include <cmath>

#include "decode/sstv_matched_sync.h"
#include "decode/sstv_mode_search.h"
#include "decode/sstv_pixels.h"
#include "decode/sstv_units.h"

namespace morvik::decode {
namespace {

// A line is final once the fit has this much (and at least kFewestSettleLines) after it.
constexpr double kSettleSeconds = 2.0;
constexpr int kFewestSettleLines = 2;
// The picture has ended when no sync has come for this long and kFewestGoneLines lines (a fade
// lasts less).
constexpr double kGoneSeconds = 6.0;
constexpr int kFewestGoneLines = 8;
// A sync this far from its length was cut by a fade or ran on: one of its edges is true.
constexpr double kLengthOffMs = 1.0;

// How far a sync may lie from where it is expected: the first one from the header's prior; the
// next ones from the fit (plus the clock's range per line away), and a little further once the
// fit holds kYoungFitSyncs (multipath moves syncs); from then on the period's error per line away
// is kSettledPeriodError.
constexpr double kPriorToleranceMs = 6.0;
constexpr double kSyncToleranceMs = 3.0;
constexpr double kFittedToleranceMs = 3.5;
constexpr int kYoungFitSyncs = 8;
constexpr double kSettledPeriodError = 0.004;
// After kPowerAfterSyncs syncs, a pulse weaker than kWeakestSyncShare of their mean power is noise
// where the signal has gone (fades go less deep); a line holds signal where the carrier has
// kCarrierShare of the noise's power.
constexpr int kPowerAfterSyncs = 3;
constexpr double kWeakestSyncShare = 0.12;
constexpr double kCarrierShare = 0.5;
// The noise near a line is measured on the syncs of this many lines either side of it.
constexpr int kNearLines = 4;
// Below this SNR the noise spreads a studio picture past its limits as far as a full-range one
// goes: the levels cannot be told, and studio is taken.
constexpr double kLeastLevelsSnrDb = 8.0;
// Below this SNR the header's leader gives the tuning offset, not the syncs.
constexpr double kTrustSyncOffsetDb = 12.0;

// A picture is one (not band noise, speech or a fax chart) when its fitted clock lies within
// kClockAcceptRange and, found from its syncs alone, its syncs' SNR is at least kFewestSyncFoundDb,
// kLeastVideoShare of its lines lies in the video band and kLeastInlierShare of its lines has a
// sync on the fitted line; placed by its header, its syncs' SNR is at least kFewestSyncPlacedDb,
// kLeastPlacedVideoShare lies in the video band (fades lower it) and kQualifyInliers of some
// kQualifyLines lines in a row have a sync on the fitted line.
constexpr double kFewestSyncFoundDb = 4.0;
constexpr double kLeastVideoShare = 0.7;
constexpr double kLeastInlierShare = 0.5;
constexpr double kFewestSyncPlacedDb = 3.0;
constexpr double kLeastPlacedVideoShare = 0.4;
constexpr int kQualifyLines = 8;
constexpr int kQualifyInliers = 6;
// Below kMatchedBelowDb (the syncs' SNR so far) every line's sync is also looked for by its energy
// near the sync tone (FindMatchedSync), once the store holds kMatchedAfterMs past its search; one
// whose energy there is kMatchedContrast times the line's floor is a sync. A placed picture with
// such syncs on kQualifyInliers of some kQualifyLines lines in a row is one at any SNR, and one
// found from its syncs with them on kLeastMatchedShare of its lines.
constexpr double kMatchedBelowDb = 12.0;
constexpr double kMatchedAfterMs = 10.0;
constexpr double kMatchedContrast = 5.0;
constexpr double kMatchedShare = 0.2;  // and this share of the window's power near the tone,
constexpr double kMatchedLoudest = 3.0;  // its power at most this many times the line's median (no crash)
constexpr double kLeastMatchedShare = 0.8;
constexpr double kMeasuredBelowShare = 0.5;
// Below kGrainFromDb a row's pixels lean on their neighbours (PicturePlanes), fully from kGrainFullDb.
constexpr double kGrainFromDb = 18.0;
constexpr double kGrainFullDb = 5.0;
// Below kFloorFromDb nearly every pixel is doubtful: the blend gives each neighbour at least a
// trust that grows to full at kFloorFullDb (rows above kFloorFromDb blend as they always did).
constexpr double kFloorFromDb = 0.0;
constexpr double kFloorFullDb = -3.0;
constexpr int kFloorAfterLines = 16;  // the picture's syncs measured so far

}  // namespace

Picture::Picture(const PictureSetup& setup, DecodeListener& listener, const SampleStore& store, const FrontEnd& front)
    : setup_(setup), mode_(*setup.mode), listener_(listener), store_(store), band_delay_s_(front.BandDelaySeconds()),
      noise_lag_(front.NoiseLag()),
      nominal_(SamplesOfMs(setup.mode->line_ms)), sync_ms_(setup.sync_ms > 0 ? setup.sync_ms : setup.mode->sync_ms),
      fit_(nominal_, kClockSearchRange,
           setup.clock_ppm ? nominal_ * (1 + *setup.clock_ppm * 1e-6) : (setup.straighten ? 0.0 : nominal_)),
      noise_bandwidth_hz_(front.NoiseBandwidthHz()), tones_(static_cast<std::size_t>(modes::LinesOf(*setup.mode))),
      planes_(*setup.mode),
      sampled_(static_cast<std::size_t>(modes::LinesOf(*setup.mode)), 0),
      settled_(static_cast<std::size_t>(modes::LinesOf(*setup.mode)), 0),
      row_final_(static_cast<std::size_t>(setup.mode->height_px), 0),
      next_preview_(setup.placed ? 0 : setup.first_line), next_settle_(next_preview_),
      levels_(setup.levels.value_or(modes::Levels::kStudio)),
      hold_finals_(!setup.levels && setup.mode->colour != modes::ColourSpace::kRgb),
      row_held_(static_cast<std::size_t>(setup.mode->height_px), 0),
      matched_(static_cast<std::size_t>(modes::LinesOf(*setup.mode)), 0),
      next_matched_(setup.placed ? 0 : setup.first_line) {
  fit_.SetPrior(setup.origin);
  tuning_.Set(setup.offset_hz);
  const double line_s = mode_.line_ms / 1000.0;
  settle_lag_lines_ = std::max(kFewestSettleLines, static_cast<int>(std::ceil(kSettleSeconds / line_s)));
  gone_lines_ = std::max(kFewestGoneLines, static_cast<int>(std::ceil(kGoneSeconds / line_s)));
  // AVT has no syncs to qualify it: its start header placed it.
  if (setup_.placed && mode_.sync_ms <= 0) Start();
}

double Picture::SyncStart(const SyncPulse& p) const { return p.Centre() - SamplesOfMs(sync_ms_) * Scale() / 2; }

bool Picture::SyncLengthFits(const SyncPulse& p) const {
  if (setup_.sync_ms <= 0) return decode::SyncLengthFits(p, mode_);
  return std::abs(p.LengthMs() - sync_ms_) <= std::max(1.2, 0.3 * sync_ms_);
}

double Picture::LineBegin(int line) const { return fit_.Predict(line) - SamplesOfMs(modes::SyncOffsetMs(mode_)) * Scale(); }

double Picture::OffsetHz() const {
  if (setup_.placed && setup_.vis >= 0 && (all_.count == 0 || SnrDb(all_) < kTrustSyncOffsetDb)) return setup_.offset_hz;
  return tuning_.Hz();
}

bool Picture::SyncsWithin(double a, double b) const {
  if (mode_.sync_ms <= 0) return false;
  for (int l = std::max(0, fit_.LineAt(a) - 1); l <= std::min(Lines() - 1, fit_.LineAt(b) + 1); ++l)
    if (tones_[static_cast<std::size_t>(l)].count && fit_.Predict(l) >= a && fit_.Predict(l) <= b) return true;
  return false;
}

bool Picture::OnOwnLine(double position, double tolerance) const {
  if (ended_ || mode_.sync_ms <= 0) return false;
  const int line = fit_.LineAt(position);
  return line >= 0 && line < Lines() && line <= last_sync_line_ && std::abs(position - fit_.Predict(line)) <= tolerance;
}

bool Picture::AddPulse(const SyncPulse& p, bool measured) {
  if (ended_ || mode_.sync_ms <= 0 || !SyncLengthFits(p)) return false;
  const int line = fit_.LineAt(SyncStart(p));
  if (line < 0 || line >= Lines()) return false;
  // A sync that a fade shortened (or that ran on into dark pixels) keeps one true edge: of its
  // start, its end less the sync's length and its centre less half of it, the one the line's
  // prediction lies nearest is taken (under flutter the centre alone scatters past the fit's
  // inliers).
  double t = SyncStart(p);
  if (std::abs(p.LengthMs() - sync_ms_ * Scale()) > kLengthOffMs) {
    const double predicted = fit_.Predict(line);
    for (const double edge : {p.start, p.end - SamplesOfMs(sync_ms_) * Scale()})
      if (std::abs(edge - predicted) < std::abs(t - predicted)) t = edge;
  }
  if (std::abs(t - fit_.Predict(line)) > Tolerance(line)) return false;
  // A pulse much weaker than the picture's syncs is noise where the signal has gone.
  const double a = p.start + (p.end - p.start) / 4, b = p.end - (p.end - p.start) / 4;
  const double power = MeanPower(a, b);
  if (syncs_ >= kPowerAfterSyncs && power < kWeakestSyncShare * sync_power_ / syncs_) return false;
  fit_.Add(line, t);
  last_sync_line_ = std::max(last_sync_line_, line);
  if (!measured) return true;
  sync_power_ += power, ++syncs_;
  // The sync's middle is a steady tone: its power moments give the SNR (the picture's scans
  // would not: the band filter ripples the envelope where the frequency jumps).
  MeasureTone(a, b);
  if (store_.Holds(a, b)) {
    SnrMeter meter(noise_bandwidth_hz_);
    for (auto n = static_cast<std::int64_t>(std::ceil(a)); n <= static_cast<std::int64_t>(b); ++n) meter.AddPower(store_.Power(n));
    Tone& t = tones_[static_cast<std::size_t>(line)];
    t.noise = meter.NoisePower();
    t.signal = std::max(0.0, MeanPower(a, b) - t.noise);
    t.count = 1;
    all_.signal += t.signal, all_.noise += t.noise, ++all_.count;
    tuning_.Add(store_.HzOver(a, b, NoiseLag(line)) - mode_.sync_hz / Scale());
  }
  return true;
}

// How far line `line`'s sync may lie from its prediction. The prediction is good near the syncs
// already taken and worsens away from them by what the period may still be wrong: the clock's
// whole range while the fit is young, little once it holds many lines.
double Picture::Tolerance(int line) const {
  // Kept to the mode's own period (no slant correction), the syncs of a slanted picture drift away
  // from the fit: they are taken as far as the clock error can move them.
  const bool drifting = !setup_.straighten && !setup_.clock_ppm;
  const int nearest = fit_.NearestLine(line);
  const double growth = fit_.Count() < kYoungFitSyncs || drifting ? kClockSearchRange : kSettledPeriodError;
  return nearest < 0 ? SamplesOfMs(kPriorToleranceMs) + kClockSearchRange * (line + 1) * fit_.Period()
                     : SamplesOfMs(fit_.Count() < kYoungFitSyncs ? kSyncToleranceMs : kFittedToleranceMs) +
                           growth * std::abs(line - nearest) * fit_.Period();
}

// Line `line`'s sync by its energy near the sync tone; taken as the line's sync where no pulse
// gave one. Its SNR and tuning count only where pulses came on under a share of the lines (a weak
// signal, not a fade or a crash between good syncs: there the neighbours' figures hold).
void Picture::MatchSync(int line) {
  const double tol = Tolerance(line), length = SamplesOfMs(sync_ms_) * Scale();
  const auto found = FindMatchedSync(store_, {.predicted = fit_.Predict(line), .tolerance = tol, .length = length,
                                              .hz = mode_.sync_hz / Scale() + OffsetHz(),
                                              .line_from = LineBegin(line), .line_to = LineEnd(line)});
  if (!found || found->contrast < kMatchedContrast || found->share < kMatchedShare || found->loudness > kMatchedLoudest) return;
  matched_[static_cast<std::size_t>(line)] = 1;
  if (!tones_[static_cast<std::size_t>(line)].count)
    AddPulse({.start = found->start, .end = found->start + length, .hz = mode_.sync_hz / Scale() + OffsetHz()},
             syncs_ < kMeasuredBelowShare * (line - (setup_.placed ? 0 : setup_.first_line) + 1));
}

// The most lines with a sync found by its energy among any kQualifyLines in a row.
int Picture::MostMatchedWithin(int span) const {
  int most = 0, run = 0;
  for (int l = 0; l < Lines(); ++l) {
    run += matched_[static_cast<std::size_t>(l)];
    if (l >= span) run -= matched_[static_cast<std::size_t>(l - span)];
    most = std::max(most, run);
  }
  return most;
}

// The share of a picture's lines so far with a sync found by its energy.
double Picture::MatchedShare() const {
  int lines = 0, matched = 0;
  for (int l = setup_.first_line; l <= last_sync_line_; ++l) ++lines, matched += matched_[static_cast<std::size_t>(l)];
  return lines ? static_cast<double>(matched) / lines : 0.0;
}

double Picture::MeanPower(double from, double to) const {
  double sum = 0;
  int n = 0;
  for (auto k = static_cast<std::int64_t>(std::ceil(from)); k <= static_cast<std::int64_t>(to); ++k)
    if (k >= store_.Begin() && k < store_.End()) sum += store_.Power(k), ++n;
  return n ? sum / n : 0.0;
}

void Picture::MeasureTone(double from, double to) {
  tone_power_ = MeanPower(from, to);
  if (mode_.sync_ms > 0) return;
  SnrMeter meter(noise_bandwidth_hz_);
  for (auto n = static_cast<std::int64_t>(std::ceil(from)); n <= static_cast<std::int64_t>(to); ++n)
    if (n >= store_.Begin() && n < store_.End()) meter.AddPower(store_.Power(n));
  all_ = {.signal = std::max(0.0, tone_power_ - meter.NoisePower()), .noise = meter.NoisePower(), .count = 1};
}

// Whether line `line` carries a signal of constant envelope (however noisy), not noise alone: the
// band power's moments over the line say how much of it is a steady carrier.
bool Picture::SignalOver(int line) const {
  const auto a = static_cast<std::int64_t>(std::ceil(LineBegin(line))), b = static_cast<std::int64_t>(LineEnd(line));
  // Measured over short pieces: a fading signal's envelope would read as noise over the line.
  const double noise = FadingNoisePower(store_, static_cast<double>(a), static_cast<double>(b - 1));
  const double power = MeanPower(static_cast<double>(a), static_cast<double>(b));
  const double syncs = syncs_ > 0 ? sync_power_ / syncs_ : 0.0;
  return power >= kWeakestSyncShare * syncs && power - noise >= kCarrierShare * noise;
}

// The share of the lines so far (those still held) whose frequency lies in the video band, black
// to white with room for noise: an SSTV picture keeps to it, band noise and speech do not.
double Picture::VideoShare() const {
  const double lo = mode_.black_hz - 100 + tuning_.Hz(), hi = mode_.white_hz + 100 + tuning_.Hz();
  long in = 0, all = 0;
  for (int l = setup_.first_line; l <= last_sync_line_; ++l) {
    const double a = LineBegin(l), b = LineEnd(l);
    if (!store_.Holds(a, b)) continue;
    for (auto n = static_cast<std::int64_t>(a); n < static_cast<std::int64_t>(b); n += 4) {
      const float hz = store_.SyncHz(n);
      ++all;
      in += hz >= lo && hz <= hi;
    }
  }
  // The syncs and porches lie outside or at the edge: a picture's share is well above a half.
  return all ? static_cast<double>(in) / static_cast<double>(all) : 0.0;
}

// Whether the picture is one, not band noise, speech or a fax chart whose dips fell in step for a
// while: its syncs tones, steady on one line period inside the clock's range, and its lines in the
// video band. A picture placed by its header needs a run of syncs on the line; one found from its
// syncs alone (the run that found it would prove nothing) syncs on most of its lines.
bool Picture::Qualified() const {
  const bool placed = setup_.placed;
  // A header's picture whose syncs' energy stands out line after line is one, however weak.
  const bool matched = placed ? MostMatchedWithin(kQualifyLines) >= kQualifyInliers : MatchedShare() >= kLeastMatchedShare;
  if (!matched && (all_.count == 0 || SnrDb(all_) < (placed ? kFewestSyncPlacedDb : kFewestSyncFoundDb))) return false;
  if (!setup_.clock_ppm && setup_.straighten && std::abs(Scale() - 1) > kClockAcceptRange) return false;
  // Kept to the mode's own period (no slant correction), a slanted picture's syncs leave the fitted
  // line: that test is left out.
  const bool drifting = !setup_.straighten && !setup_.clock_ppm;
  if (placed && !drifting && fit_.MostInliersWithin(kQualifyLines) < kQualifyInliers) return false;
  if (!placed && !drifting && fit_.Inliers() < kLeastInlierShare * (last_sync_line_ - setup_.first_line + 1)) return false;
  return VideoShare() >= (placed ? kLeastPlacedVideoShare : kLeastVideoShare);
}

// Shows a picture that has qualified: its start and the rows sampled so far.
void Picture::Show() {
  Start();
  for (int l = setup_.placed ? 0 : setup_.first_line; l < next_preview_; ++l)
    if (sampled_[static_cast<std::size_t>(l)]) Deliver(l, false);
}

Picture::Tone Picture::Near(int line) const {
  Tone sum;
  for (int l = std::max(0, line - kNearLines); l <= std::min(Lines() - 1, line + kNearLines); ++l) {
    const Tone& t = tones_[static_cast<std::size_t>(l)];
    if (t.count) sum.signal += t.signal, sum.noise += t.noise, ++sum.count;
  }
  if (sum.count == 0 && all_.count > 0) return {all_.signal / all_.count, all_.noise / all_.count, 1};
  if (sum.count > 0) sum.signal /= sum.count, sum.noise /= sum.count;
  return sum;
}

double Picture::SnrDb(const Tone& t) const {
  if (t.count == 0) return 30.0;
  return 10.0 * std::log10(std::max(t.signal, 1e-30) / std::max(t.noise, 1e-9 * t.signal + 1e-30) * noise_bandwidth_hz_ / 3000.0);
}

void Picture::Start() {
  if (started_) return;
  started_ = true;
  listener_.PictureStarted({.mode = std::string(mode_.name), .vis = setup_.vis, .width = mode_.width_px,
                            .height = mode_.height_px, .channels = planes_.Channels(),
                            .start_s = std::max(0.0, Seconds(setup_.start))});
}

void Picture::Sample(int line) {
  const double scale = Scale(), at = fit_.Predict(line);
  // Every scan is smoothed as the mode's main scan's pixel (Robot's colour differences carry half
  // the detail in half the time).
  const Tone near = Near(line);
  const double window = SamplesOfMs(PixelWindowMs(mode_.scan_ms / mode_.width_px, SnrDb(near),
                                                  mode_.colour == modes::ColourSpace::kYCbCr)) * scale;
  const HzCorrection hz{.scale = scale, .offset_hz = OffsetHz(), .noise_lag = noise_lag_ * near.noise,
                        .black_hz = mode_.black_hz, .white_hz = mode_.white_hz};
  // What a pixel's window is held against: the syncs' S / (S + N) near the line (AVT, with no
  // syncs, its start header's).
  const LineLevel level =
      near.count ? LineLevel{.coherence = near.signal / std::max(near.signal + near.noise, 1e-30)} : LineLevel{};
  const auto grain = static_cast<std::uint8_t>(
      std::lround(255 * std::clamp((kGrainFromDb - SnrDb(near)) / (kGrainFromDb - kGrainFullDb), 0.0, 1.0)));
  // The floor needs both the line's noise and the picture's so far that deep: a crash over a few
  // lines of a stronger picture (even its first lines: the picture's SNR counts from
  // kFloorAfterLines) leaves its blend as it was.
  const double deep_db = all_.count < kFloorAfterLines ? kFloorFromDb : std::max(SnrDb(near), SnrDb(all_));
  const auto floor = static_cast<std::uint8_t>(
      std::lround(255 * std::clamp((kFloorFromDb - deep_db) / (kFloorFromDb - kFloorFullDb), 0.0, 1.0)));
  // A line sampled again once settled (its timing a fraction of a sample from the first time)
  // keeps the reliabilities found the first time.
  const bool again = sampled_[static_cast<std::size_t>(line)] != 0;
  trust_.resize(again ? 0 : static_cast<std::size_t>(mode_.width_px));
  for (const modes::LineSegment& s : modes::LineSegments(mode_, line)) {
    if (!modes::IsScan(s.what)) continue;
    scratch_.resize(static_cast<std::size_t>(mode_.width_px));
    SampleScan(store_, {.start = at + SamplesOfMs(s.start_ms) * scale, .length = SamplesOfMs(s.length_ms) * scale},
               window, hz, scratch_, trust_, level);
    planes_.Put(line, s, scratch_, trust_, grain, floor);
  }
}

bool Picture::RowSettled(int row) const {
  int a = row / mode_.rows_per_line, b = a;
  if (mode_.layout == modes::SstvLayout::kRobotColour && !mode_.chroma_every_line) a = row - row % 2, b = a + 1;
  for (int l = a; l <= b; ++l)
    if (l < 0 || l >= Lines() || !settled_[static_cast<std::size_t>(l)]) return false;
  return true;
}

// Reports the rows line `line` completed or changed.
void Picture::Deliver(int line, bool settled) {
  if (!started_) return;
  const int first = line * mode_.rows_per_line - 1, last = (line + 1) * mode_.rows_per_line - 1;
  for (int r = std::max(0, first); r <= std::min(last, mode_.height_px - 1); ++r) {
    if (!planes_.Complete(r) || row_final_[static_cast<std::size_t>(r)]) continue;
    const bool final = settled && setup_.placed && RowSettled(r);
    if (!settled || final || !setup_.placed) {
      planes_.Row(r, row_, levels_);
      // Final rows of a picture whose levels are told at its end wait for them (a preview now).
      const bool held = final && hold_finals_;
      listener_.LineReady(r, row_, final && !held);
      if (held) row_held_[static_cast<std::size_t>(r)] = 1;
      else if (final) row_final_[static_cast<std::size_t>(r)] = 1;
    }
  }
}

bool Picture::Advance() {
  if (ended_) return true;
  const double now = static_cast<double>(store_.End()) - 2;
  const bool timed = mode_.sync_ms <= 0;  // AVT: no syncs, the lines run on the clock
  // Weak signals: each line's sync by its energy, once its search span is in.
  while (!timed && next_matched_ < Lines() &&
         fit_.Predict(next_matched_) + Tolerance(next_matched_) + SamplesOfMs(sync_ms_ + kMatchedAfterMs) <= now &&
         LineEnd(next_matched_) <= now) {
    if (all_.count == 0 || SnrDb(all_) < kMatchedBelowDb) MatchSync(next_matched_);
    ++next_matched_;
  }
  while (next_preview_ < Lines() && LineEnd(next_preview_) <= now) {
    if (store_.Holds(LineBegin(next_preview_), LineEnd(next_preview_))) {
      if (timed) {  // AVT: the signal is there while the line's power stays near the start header's
        if (MeanPower(LineBegin(next_preview_), LineEnd(next_preview_)) >= kWeakestSyncShare * tone_power_) {
          last_sync_line_ = next_preview_;
        } else if ((next_preview_ - last_sync_line_) * fit_.Period() >= SamplesOfMs(kGoneSeconds * 1000)) {
          Finish(last_sync_line_, true);
          return true;
        }
      } else if (last_sync_line_ >= 0 && next_preview_ == last_sync_line_ + 1 && SignalOver(next_preview_)) {
        // Its sync drowned, but a steady-envelope signal still fills the line (as it filled the line
        // before): the picture goes on.
        last_sync_line_ = next_preview_;
      }
      // A preview only where someone sees it: not for a picture found from syncs that has not
      // shown yet (most such finds in band noise never do).
      if (started_ || setup_.placed) {
        Sample(next_preview_);
        sampled_[static_cast<std::size_t>(next_preview_)] = 1;
        Deliver(next_preview_, false);
      }
    }
    ++next_preview_;
  }
  // A picture placed by its header shows as soon as it qualifies; one that has not once a quarter
  // of it would have come is no picture.
  if (setup_.placed && !started_ && next_preview_ > qualify_checked_) {
    qualify_checked_ = next_preview_;
    if (Qualified()) {
      Show();
    } else if (next_preview_ * mode_.rows_per_line * 4 >= mode_.height_px) {
      ended_ = true;
      return true;
    }
  }
  // Lines settle once shown (a picture found from its syncs settles before: its rows all come
  // again when it is placed at its end).
  while (next_settle_ < Lines() && LineEnd(next_settle_) + settle_lag_lines_ * fit_.Period() <= now &&
         last_sync_line_ >= next_settle_ && (started_ || !setup_.placed)) {
    if (store_.Holds(LineBegin(next_settle_), LineEnd(next_settle_))) Sample(next_settle_);
    settled_[static_cast<std::size_t>(next_settle_)] = 1;
    Deliver(next_settle_, true);
    ++next_settle_;
  }
  // A picture found from its syncs shows once a quarter of it has come (no false start in noise).
  if (!started_ && last_sync_line_ >= 0 &&
      (last_sync_line_ - setup_.first_line + 1) * mode_.rows_per_line * 4 >= mode_.height_px) {
    if (!Qualified()) {
      ended_ = true;
      return true;
    }
    Show();
  }
  if (next_settle_ >= Lines()) {
    Finish(Lines() - 1, false);
    return true;
  }
  // The signal gone: no sync for several lines since the last one.
  const int since = last_sync_line_ >= 0 ? last_sync_line_ : (setup_.placed ? 0 : setup_.first_line);
  if (!timed && fit_.Predict(since + gone_lines_) < now) {
    Finish(last_sync_line_, true);
    return true;
  }
  return false;
}

void Picture::End(double until, bool stream_end) {
  if (ended_) return;
  // Every line whose data has come before `until` counts, up to the last one whose sync came.
  int last = next_settle_ - 1;
  while (last + 1 < Lines() && LineEnd(last + 1) <= until + 2 &&
         last + 1 <= last_sync_line_)
    ++last;
  // A picture found from its syncs that stopped a line or more before the stream did ended at its
  // own last line; one still running when the stream stopped is left where it began.
  Finish(last, !stream_end || fit_.Predict(last_sync_line_ + 1.5) < until);
}

// Settles the lines up to `last_line`, places a picture found from its syncs, reports its end.
void Picture::Finish(int last_line, bool at_bottom) {
  ended_ = true;
  const int first_line = setup_.placed ? 0 : setup_.first_line;
  const int lines = std::max(0, last_line - first_line + 1);
  const int rows = lines * mode_.rows_per_line;
  if (!started_ && rows * 4 >= mode_.height_px && Qualified()) Show();
  for (int l = next_settle_; l <= last_line; ++l) {
    if (store_.Holds(LineBegin(l), LineEnd(l))) Sample(l);
    settled_[static_cast<std::size_t>(l)] = 1;
    Deliver(l, true);
  }
  // The levels from the rows kept (previews may have sampled lines after the signal went).
  if (hold_finals_)
    levels_ = all_.count > 0 && SnrDb(all_) < kLeastLevelsSnrDb
                  ? modes::Levels::kStudio
                  : planes_.TellLevels(first_line * mode_.rows_per_line, first_line * mode_.rows_per_line + rows);
  // A picture that showed keeps every line that came, however few (a fade or the recording's end
  // took the rest); one found from its syncs showed only once a quarter had come.
  const bool keep = rows > 0 && started_;
  if (keep && !setup_.placed) {
    // Found partway: a picture that ended with the signal ended at its own last line.
    int shift = at_bottom ? mode_.height_px - (first_line + lines) * mode_.rows_per_line : 0;
    if (shift % 2 != 0 && mode_.layout == modes::SstvLayout::kRobotColour) --shift;
    shift = std::max(shift, 0);
    planes_.Shift(shift);
    Start();
    for (int r = 0; r < mode_.height_px; ++r) {
      planes_.Row(r, row_, levels_);
      if (!planes_.Complete(r)) std::fill(row_.begin(), row_.end(), 0);
      listener_.LineReady(r, row_, true);
    }
  }
  if (!started_) return;
  if (hold_finals_ && setup_.placed) {
    for (int r = 0; r < mode_.height_px; ++r) {
      if (!row_held_[static_cast<std::size_t>(r)] || row_final_[static_cast<std::size_t>(r)]) continue;
      planes_.Row(r, row_, levels_);
      listener_.LineReady(r, row_, true);
      row_final_[static_cast<std::size_t>(r)] = 1;
    }
  }
  const double clock_ppm = (Scale() - 1) * 1e6;
  listener_.PictureEnded({.end_s = Seconds(last_line >= 0 ? LineEnd(last_line) : fit_.Origin()),
                          .lines = keep ? rows : 0,
                          .clock_ppm = clock_ppm,
                          .offset_hz = OffsetHz() * Scale(),
                          .snr_db = all_.count ? SnrDb(all_) : 0.0,
                          .complete = keep ? std::min(1.0, static_cast<double>(rows) / mode_.height_px) : 0.0,
                          .levels = HasLevels() ? std::string(modes::LevelsName(levels_)) : std::string(),
                          .fskid = {}});
}

}  // namespace morvik::decode
