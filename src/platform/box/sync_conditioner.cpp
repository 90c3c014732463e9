#include "platform/box/sync_conditioner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/box/carrier_notch.h"
#include "platform/box/interface_box.h"

namespace morvik {
namespace {

// The engines take a level below 16 for the sync tone.
constexpr int kSyncLevel = 16;
constexpr float kSyncHz = 1200.0f;
constexpr float kNotSyncHz = 1300.0f;  // what a sync reading that does not qualify becomes: below black

// Estimates are held back this long, so that a sync is judged on what follows its start, and so
// that when a lock is found the syncs it was found on have not gone out yet: they go out where
// the lock's line fits them (a picture's first lines, and key S's one sync, no longer take a
// sync end that noise or the paths moved). Six lines of Robot B/W 36 and a little more: the five
// a lock is found on and one that broke their rhythm (a crash, a carrier's beat before the
// notch follows it), so that a false sync before them still goes out as none.
constexpr double kLookaheadSeconds = 1.0;
// What the operator watches (the tune display) follows the radio at once: the same readings
// held back only this long, enough for a sync to be judged on what follows its start (2.5 ms)
// and for the lock to read a missing one at its instant (the window and a break after it).
constexpr double kPresentSeconds = 0.012;
// A sync: sync readings with breaks of at most kBreakSeconds, lasting kShortestSeconds, whose
// frequency lies within kMostSpreadHz (standard deviation) of a mean of at least kLowestHz.
constexpr double kBreakSeconds = 0.0006;
constexpr double kShortestSeconds = 0.0025;
constexpr double kMostSpreadHz = 150.0;
constexpr double kLowestHz = 1000.0;
// A steady period: kRhythmSyncs syncs no longer than kLongestRhythmSync, their intervals within
// kRhythmTolerance of their median, which lies between kShortestPeriod and kLongestPeriod.
constexpr int kRhythmSyncs = 5;
constexpr double kLongestRhythmSync = 0.025;
constexpr double kRhythmTolerance = 0.001;
constexpr double kShortestPeriod = 0.045, kLongestPeriod = 1.5;
// Once locked: a sync ending within kWindowSeconds of the predicted instant is taken; without one
// a kPulseSeconds sync is read ending at that instant, for at most kCoastSeconds in a row.
constexpr double kWindowSeconds = 0.002;
constexpr double kPulseSeconds = 0.003;
constexpr double kCoastSeconds = 6.0;
// The lock's period: the slope of a straight line fitted through up to kMostFitted sync ends that
// came within kFitWindowSeconds of their predicted instant (while fewer than kFewestFitted, every
// sync taken). Its phase follows each sync by kPhaseFollowing of its distance from the predicted
// instant. The window widens by a half for each of the first two instants read without a sync.
constexpr std::size_t kMostFitted = 32, kFewestFitted = 6;
constexpr double kFitWindowSeconds = 0.001;
constexpr double kPhaseFollowing = 0.3;
constexpr double kWideningPerCoast = 0.5;
constexpr int kMostWidening = 2;
// A sync the lock takes is read from its middle: its end lies half the lock's sync length after
// it, the length being the kLengthQuantile quantile of the last kLengthsKept syncs' lengths
// (once kFewestLengths are known). Two paths of a fading channel shorten a sync at both edges
// (the readings turn at the first path's edge where the paths are near equal), so its own end
// comes early while its middle stays; the upper quantile is a length that went unshortened. A
// sync more than kMostLengthOff from the median length (a crash over it, a carrier beating with
// it) leaves the phase where the lock predicts.
constexpr std::size_t kLengthsKept = 32, kFewestLengths = 5;
constexpr double kLengthQuantile = 0.75;
constexpr double kMostLengthOff = 0.001;
// kKnownSyncs syncs at most kMostLinesBetween lines of a known period apart lock again: after a
// lock ran out, or at another phase once it goes unconfirmed.
constexpr std::size_t kKnownSyncs = 3;
// The syncs passed while no lock held that a new lock may take back, a lookahead's worth.
constexpr std::size_t kPassedKept = 64;
// A passed sync ending within kMostPhaseOff of where the new lock puts a line's sync is that
// line's (noise may have moved its end that far).
constexpr double kMostPhaseOff = 0.003;
constexpr double kMostLinesBetween = 4;
// A mode header: a 1900 Hz leader, a 1200 Hz break, the leader again, a 1200 Hz start bit and
// eight 30 ms bits at 1100 or 1300 Hz. Its 1200 and 1100 Hz tones are no line syncs: a line-synced
// key pressed before the header would start its picture on them, a line or two early and with a
// row of the header on top. A sync-like tone after kLeaderSeconds of leader (kLeaderShare of the
// readings within kLeaderSpreadHz of 1900 Hz) that follows another such tone by the break and
// leader's length, and whose eight bit slots read between kBitLowHz and kBitHighHz, is a header's
// start bit: the break, the start bit and the bits go out as no sync. The stop bit and the first
// line sync that follows it at once are left as they are.
constexpr double kLeaderHz = 1900.0, kLeaderSpreadHz = 100.0, kLeaderSeconds = 0.2, kLeaderShare = 0.75;
constexpr double kBreakToStartSeconds = 0.31, kBreakToStartSlack = 0.015;
constexpr double kBitSeconds = 0.03;
constexpr int kHeaderBits = 8;
constexpr double kBitLowHz = 1000.0, kBitHighHz = 1400.0, kBitShare = 0.7;

// A start header: a near-white tone (from kNearWhiteHz up, where a picture's near-white greys
// begin) that begins within kOnsetGapSeconds of the end of a sync-like tone lasting at least
// kLeadSeconds (a mode header's stop bit), and holds near white in at least kLeastWhiteShare of
// its readings over kHeaderJudgeSeconds. A picture timed from such a header counts a run of
// near-white readings from its onset; fading and noise break that run and the picture came late
// by the break. Its first kHeaderFillSeconds go out as near white throughout.
constexpr float kNearWhiteHz = 2170.0f;
constexpr double kLeadSeconds = 0.02;
constexpr double kLeadJoinSeconds = 0.003;  // pieces of it this close are one
constexpr double kOnsetGapSeconds = 0.01;
constexpr double kHeaderJudgeSeconds = 0.2;
constexpr double kLeastWhiteShare = 0.4;
constexpr double kHeaderFillSeconds = 0.08;

// The box reads a level below 16 from 1280 Hz down (and no tone as black): the level is worked
// out only near that edge, so that the decision is the box's own to the last bit.
constexpr float kSyncEdgeHz = 1280.0f;
bool SyncLike(float hz) {
  if (hz > kSyncEdgeHz - 1.0f && hz < kSyncEdgeHz + 1.0f) return LevelOfHz(hz) < kSyncLevel;
  return hz > kNoToneHz && hz < kSyncEdgeHz;
}

class SyncConditioner final : public Demodulator {
 public:
  SyncConditioner(std::unique_ptr<Demodulator> inner, double sample_rate)
      : inner_(std::move(inner)), rate_(sample_rate / inner_->Decimation()), notch_(sample_rate) {
    lookahead_ = Count(kLookaheadSeconds);
    present_lookahead_ = Count(kPresentSeconds);
    break_ = Count(kBreakSeconds);
    shortest_ = Count(kShortestSeconds);
    window_ = kWindowSeconds * rate_;
    pulse_ = Count(kPulseSeconds);
    lead_ = Count(kLeadSeconds);
    lead_join_ = Count(kLeadJoinSeconds);
    onset_gap_ = Count(kOnsetGapSeconds);
    header_judge_ = Count(kHeaderJudgeSeconds);
    header_fill_ = Count(kHeaderFillSeconds);
    leader_window_ = Count(kLeaderSeconds);
    break_to_start_ = Count(kBreakToStartSeconds);
    break_slack_ = Count(kBreakToStartSlack);
    bit_ = Count(kBitSeconds);
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(2 * lookahead_ + 64)) size <<= 1;
    hz_.assign(size, kNoToneHz);
    mark_.assign(size, kAsIs);
    Reset();
  }

  int Decimation() const override { return inner_->Decimation(); }
  double DelaySamples() const override { return inner_->DelaySamples() + lookahead_ * inner_->Decimation(); }
  double PresentDelaySamples() const override {
    return inner_->DelaySamples() + present_lookahead_ * inner_->Decimation();
  }

  std::size_t Process(const float* in, std::size_t count, float* hz) override {
    return ProcessWithPresent(in, count, hz, nullptr);
  }

  std::size_t ProcessWithPresent(const float* in, std::size_t count, float* hz, float* present) override {
    estimates_.resize(count / static_cast<std::size_t>(inner_->Decimation()) + 1);
    notched_.resize(count);
    const float* audio = notch_.Process(in, count, notched_.data());
    const std::size_t made = inner_->Process(audio, count, estimates_.data());
    for (std::size_t i = 0; i < made; ++i) {
      hz[i] = Take(estimates_[i]);
      if (present) present[i] = OutputAt(head_ - present_lookahead_);
    }
    return made;
  }

  // The held-back estimates, as they would have gone out (a sync still open is judged as it
  // stands; no flywheel instant falls due any more).
  std::size_t Drain(float* hz, std::size_t room) override {
    std::size_t made = 0;
    while (made < room && Output() < head_) {
      ++drained_;
      hz[made++] = OutputAt(Output());
    }
    return made;
  }

  void Reset() override {
    inner_->Reset();
    drained_ = 0;
    notch_.Reset();
    std::fill(hz_.begin(), hz_.end(), kNoToneHz);
    std::fill(mark_.begin(), mark_.end(), kAsIs);
    head_ = -1;
    run_open_ = false;
    history_.clear();
    history_starts_.clear();
    passed_.clear();
    locked_ = false;
    fit_.clear();
    known_period_ = 0;
    coasted_ = 0;
    candidate_.reset();
    lengths_.clear();
    lead_end_ = -1;
    onset_ = -1;
    lead_from_ = 0;
    lead_last_end_ = -1000000;
    lead_steady_ = false;
    leader_readings_ = 0;
    leader_tones_.clear();
    bits_due_ = -1;
  }

 private:
  enum Mark : std::uint8_t { kAsIs, kPass, kPulse, kWhite };
  struct Point {
    double line, end;  // a sync's line count since the lock began, and its end (in estimates)
    double start = 0;  // where its readings began
  };
  // A run of sync readings; `steady` once some kShortestSeconds of it held a steady tone.
  struct Run {
    std::int64_t start = 0, last = 0;  // first and last sync reading
    double sum = 0, squares = 0;       // over the readings of the latest kShortestSeconds
    int readings = 0;
    bool steady = false, passed = false;
    std::int64_t End() const { return last + 1; }
  };

  std::int64_t Count(double seconds) const { return std::max<std::int64_t>(1, std::llround(seconds * rate_)); }
  std::size_t Slot(std::int64_t i) const { return static_cast<std::size_t>(i) & (hz_.size() - 1); }
  std::int64_t Output() const { return head_ - lookahead_ + drained_; }  // the estimate going out now

  // Marks estimates [from, to) that have not gone out yet.
  void MarkRange(std::int64_t from, std::int64_t to, Mark m) {
    for (std::int64_t i = std::max(from, Output() + 1); i < to; ++i) mark_[Slot(i)] = m;
  }

  float Take(float hz) {
    ++head_;
    hz_[Slot(head_)] = hz;
    mark_[Slot(head_)] = kAsIs;
    CountLeader(hz);
    Track(hz);
    if (head_ == bits_due_) ModeHeaderBits();
    StartHeader(hz);
    if (locked_) Flywheel();
    // The estimate lookahead_ behind goes out.
    return OutputAt(Output());
  }

  float OutputAt(std::int64_t out) const {
    if (out < 0) return kNoToneHz;
    const float v = hz_[Slot(out)];
    switch (mark_[Slot(out)]) {
      case kPulse: return kSyncHz;
      case kPass: return SyncLike(v) ? v : kSyncHz;  // a break inside a sync is bridged
      case kWhite: return white_hz_;
      default: return SyncLike(v) ? kNotSyncHz : v;
    }
  }

  // Sync readings at the head: grows or closes the open run.
  void Track(float hz) {
    const bool sync = SyncLike(hz);
    if (!run_open_) {
      if (!sync) return;
      run_ = Run{head_, head_};
      run_open_ = true;
      AfterLeader();
    }
    if (sync) {
      run_.last = head_;
      run_.sum += hz;
      run_.squares += static_cast<double>(hz) * hz;
      ++run_.readings;
    }
    const std::int64_t gone = head_ - shortest_;  // leaves the latest kShortestSeconds
    if (gone >= run_.start && SyncLike(hz_[Slot(gone)])) {
      const double v = hz_[Slot(gone)];
      run_.sum -= v;
      run_.squares -= v * v;
      --run_.readings;
    }
    if (!run_.steady && head_ - run_.start + 1 >= shortest_ && run_.readings * 4 >= shortest_ * 3) {
      const double mean = run_.sum / run_.readings;
      const double spread = std::sqrt(std::max(0.0, run_.squares / run_.readings - mean * mean));
      run_.steady = mean >= kLowestHz && spread <= kMostSpreadHz;
    }
    if (!locked_ && run_.steady) run_.passed = true;
    if (run_.passed && sync) MarkRange(run_.start, head_ + 1, kPass);
    if (!sync && head_ - run_.last > break_) {
      run_open_ = false;
      Closed(run_);
    }
  }

  static bool LeaderLike(float hz) { return std::abs(hz - kLeaderHz) <= kLeaderSpreadHz; }

  // The readings near the leader's tone among the last kLeaderSeconds before the head.
  void CountLeader(float hz) {
    leader_readings_ += LeaderLike(hz);
    const std::int64_t gone = head_ - leader_window_;
    if (gone >= 0) leader_readings_ -= LeaderLike(hz_[Slot(gone)]);
  }

  // A sync-like tone begins at the head: after a leader it may be a mode header's break or start
  // bit; a start bit's bits are judged once they have passed.
  void AfterLeader() {
    if (leader_readings_ < kLeaderShare * static_cast<double>(leader_window_)) return;
    for (std::int64_t tone : leader_tones_)
      if (bits_due_ < 0 && std::abs(head_ - tone - break_to_start_) <= break_slack_) {
        mode_break_ = tone;
        start_bit_ = head_;
        bits_due_ = head_ + bit_ * (kHeaderBits + 1);
      }
    leader_tones_.push_back(head_);
    if (leader_tones_.size() > 4) leader_tones_.pop_front();
  }

  // At the end of a possible mode header's bits: if every bit slot held a bit tone, the header's
  // tones (from its break to its last bit) go out as no sync and are forgotten as syncs.
  void ModeHeaderBits() {
    bits_due_ = -1;
    for (int b = 1; b <= kHeaderBits; ++b) {
      int bits = 0;
      const std::int64_t from = start_bit_ + b * bit_;
      for (std::int64_t i = from; i < from + bit_; ++i)
        bits += hz_[Slot(i)] >= kBitLowHz && hz_[Slot(i)] <= kBitHighHz;
      if (bits < kBitShare * static_cast<double>(bit_)) return;
    }
    const std::int64_t from = mode_break_, to = start_bit_ + bit_ * (kHeaderBits + 1) - bit_ / 4;
    MarkRange(from, to, kAsIs);
    const auto inside = [&](std::int64_t start, std::int64_t end) { return start >= from - 1 && end <= to; };
    std::erase_if(passed_, [&](const auto& p) { return inside(p.first, p.second); });
    for (std::size_t i = history_.size(); i-- > 0;)
      if (inside(static_cast<std::int64_t>(history_starts_[i]), static_cast<std::int64_t>(history_[i]))) {
        history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(i));
        history_starts_.erase(history_starts_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    if (run_open_ && run_.start < to) run_.start = to;  // the stop bit, or the bits' last tone run into it
  }

  // A start header after a long sync-like tone: its onset, then its readings judged; once judged
  // a header, its first readings that fell from near white go out as the header's tone.
  void StartHeader(float hz) {
    if (onset_ < 0) {
      if (lead_end_ < 0) return;
      // The lead closes a break after its last reading: the onset is looked for from its end.
      for (std::int64_t i = lead_end_; i <= head_ && onset_ < 0; ++i)
        if (hz_[Slot(i)] >= kNearWhiteHz) onset_ = i;
      if (onset_ < 0) {
        if (head_ - lead_end_ >= onset_gap_) lead_end_ = -1;
        return;
      }
      lead_end_ = -1;
      white_readings_ = 0;
      white_in_fill_ = 0;
      white_sum_ = 0;
      for (std::int64_t i = onset_; i < head_; ++i)
        if (hz_[Slot(i)] >= kNearWhiteHz) {
          ++white_readings_;
          white_sum_ += hz_[Slot(i)];
        }
    }
    if (hz >= kNearWhiteHz) {
      ++white_readings_;
      white_sum_ += hz;
    }
    if (head_ - onset_ + 1 == header_fill_) white_in_fill_ = white_readings_;
    if (head_ - onset_ + 1 < header_judge_) return;
    // Near white over the whole time judged and over the part filled.
    if (white_readings_ >= kLeastWhiteShare * static_cast<double>(header_judge_) &&
        white_in_fill_ >= kLeastWhiteShare * static_cast<double>(header_fill_)) {
      white_hz_ = static_cast<float>(white_sum_ / static_cast<double>(white_readings_));
      for (std::int64_t i = std::max(onset_, Output() + 1); i < onset_ + header_fill_; ++i)
        if (mark_[Slot(i)] == kAsIs && hz_[Slot(i)] < kNearWhiteHz) mark_[Slot(i)] = kWhite;
    }
    onset_ = -1;
    lead_end_ = -1;
  }

  void Closed(const Run& r) {
    // A long sync-like tone may come in pieces (a carrier beating with it breaks it up).
    if (r.start - lead_last_end_ > lead_join_) {
      lead_from_ = r.start;
      lead_steady_ = false;
    }
    lead_last_end_ = r.End();
    lead_steady_ = lead_steady_ || r.steady;
    if (onset_ >= 0 && r.start >= onset_ && r.steady) onset_ = -1;  // a sync after its onset: no header
    if (lead_steady_ && r.End() - lead_from_ >= lead_ && onset_ < 0) lead_end_ = r.End();
    if (!r.steady) return;
    if (r.passed) {
      passed_.push_back({r.start, r.End()});
      if (passed_.size() > kPassedKept) passed_.pop_front();
    }
    const double seconds = static_cast<double>(r.End() - r.start) / rate_;
    if (seconds <= kLongestRhythmSync) {
      history_.push_back(static_cast<double>(r.End()));
      history_starts_.push_back(static_cast<double>(r.start));
      if (history_.size() > static_cast<std::size_t>(kRhythmSyncs)) {
        history_.pop_front();
        history_starts_.pop_front();
      }
    }
    if (locked_) {
      const double off = std::abs(static_cast<double>(r.End()) - next_);
      if (off <= Window() && (!candidate_ || off < std::abs(static_cast<double>(candidate_->End()) - next_)))
        candidate_ = r;
    }
    std::vector<Point> points;
    if (!locked_ && known_period_ > 0 && AtPeriod(known_period_, points)) {
      Lock(points);
      return;
    }
    // Once the lock has gone unconfirmed: three syncs at its period but another phase (the next
    // picture in the same mode) take over, and so does a steady rhythm of another period.
    if (locked_ && coasted_ >= 2 && AtPeriod(period_, points) &&
        std::abs(std::remainder(points.back().end - next_, period_)) > Window()) {
      Lock(points);
      return;
    }
    if (!Rhythm(points)) return;
    if (!locked_) {
      Lock(points);
      return;
    }
    const double phase = std::remainder(points.back().end - next_, period_);
    const double period = (points.back().end - points.front().end) / points.back().line;
    if ((std::abs(phase) > Window() || std::abs(period - period_) > kRhythmTolerance * rate_) && coasted_ >= 2)
      Lock(points);
  }

  void Lock(const std::vector<Point>& points) {
    const bool fresh = !locked_;
    locked_ = true;
    fit_.assign(points.begin(), points.end());
    line_ = points.back().line + 1;
    Refit();
    anchor_ = points.back().end;
    coasted_ = 0;
    candidate_.reset();
    lengths_.clear();
    if (fresh) Settle();
    next_ = anchor_ + period_;
  }

  // A new lock's syncs read again, from their middles, and sent out where the line through them
  // puts them (those that have not gone out yet): the first lines of a picture are placed by the
  // lock instead of by each sync alone.
  void Settle() {
    std::vector<double> lengths;
    for (const Point& p : fit_) lengths.push_back(p.end - p.start);
    std::vector<double> sorted = lengths;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double usual =
        sorted[static_cast<std::size_t>(std::lround(kLengthQuantile * static_cast<double>(sorted.size() - 1)))];
    std::deque<Point> read;
    for (const Point& p : fit_)
      if (std::abs(p.end - p.start - median) <= kMostLengthOff * rate_)
        read.push_back({p.line, p.start + 0.5 * (p.end - p.start + usual), p.start});
    if (read.size() < 2) return;
    const double last_line = fit_.back().line;
    fit_ = read;
    Refit();
    // The line's intercept: the mean end less the period times the mean line.
    double line_sum = 0, end_sum = 0;
    for (const Point& p : fit_) {
      line_sum += p.line;
      end_sum += p.end;
    }
    const double n = static_cast<double>(fit_.size());
    const double intercept = end_sum / n - period_ * line_sum / n;
    // Every sync passed in the lookahead goes out again: one at the lock's phase where the line
    // puts its line's sync, any other (a crash, a carrier's beat, a header's tones) as no sync.
    for (const auto& [start, end] : passed_) {
      if (end <= Output()) continue;
      const double line = std::round((static_cast<double>(end) - intercept) / period_);
      const double at = intercept + period_ * line;
      MarkRange(start, end, kAsIs);
      if (std::abs(static_cast<double>(end) - at) <= kMostPhaseOff * rate_) {
        const auto fitted = static_cast<std::int64_t>(std::llround(at));
        MarkRange(fitted - pulse_, fitted, kPulse);
      }
    }
    for (double l : lengths) lengths_.push_back(l);
    anchor_ = intercept + period_ * last_line;
  }

  // The last kRhythmSyncs syncs at a steady period, as points of a line count and an end.
  bool Rhythm(std::vector<Point>& points) const {
    if (history_.size() < static_cast<std::size_t>(kRhythmSyncs)) return false;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < history_.size(); ++i) intervals.push_back(history_[i] - history_[i - 1]);
    std::vector<double> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (median < kShortestPeriod * rate_ || median > kLongestPeriod * rate_) return false;
    for (double v : intervals)
      if (std::abs(v - median) > kRhythmTolerance * rate_) return false;
    points.clear();
    for (std::size_t i = 0; i < history_.size(); ++i)
      points.push_back({static_cast<double>(i), history_[i], history_starts_[i]});
    return true;
  }

  // The last kKnownSyncs syncs a whole number of `period` apart (a few lines may have gone unheard
  // between them).
  bool AtPeriod(double period, std::vector<Point>& points) const {
    if (history_.size() < static_cast<std::size_t>(kKnownSyncs)) return false;
    points.clear();
    double line = 0;
    const std::size_t first = history_.size() - kKnownSyncs;
    points.push_back({0, history_[first], history_starts_[first]});
    for (std::size_t i = first + 1; i < history_.size(); ++i) {
      const double interval = history_[i] - history_[i - 1];
      const double lines = std::round(interval / period);
      if (lines < 1 || lines > kMostLinesBetween || std::abs(interval - lines * period) > kRhythmTolerance * rate_)
        return false;
      line += lines;
      points.push_back({line, history_[i], history_starts_[i]});
    }
    return true;
  }

  // The period: the slope of a least-squares line through the points the lock rests on.
  void Refit() {
    const Point origin = fit_.front();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : fit_) {
      const double x = p.line - origin.line, y = p.end - origin.end;
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double n = static_cast<double>(fit_.size());
    const double d = n * sxx - sx * sx;
    if (fit_.size() >= 2 && d > 0) period_ = (n * sxy - sx * sy) / d;
  }

  // The window widens a little for each instant read without a sync.
  double Window() const { return window_ * (1.0 + kWideningPerCoast * std::min(coasted_, kMostWidening)); }

  // Where a sync the lock takes ends, read from its middle; none when its length is off.
  std::optional<double> ReadEnd(const Run& r) {
    const double end = static_cast<double>(r.End());
    const double length = end - static_cast<double>(r.start);
    lengths_.push_back(length);
    if (lengths_.size() > kLengthsKept) lengths_.pop_front();
    if (lengths_.size() < kFewestLengths) return end;
    sorted_.assign(lengths_.begin(), lengths_.end());
    const auto upper = static_cast<std::ptrdiff_t>(std::lround(kLengthQuantile * static_cast<double>(sorted_.size() - 1)));
    std::nth_element(sorted_.begin(), sorted_.begin() + upper, sorted_.end());
    const double usual = sorted_[static_cast<std::size_t>(upper)];
    const auto half = static_cast<std::ptrdiff_t>(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), sorted_.begin() + half, sorted_.begin() + upper);
    if (std::abs(length - sorted_[static_cast<std::size_t>(half)]) > kMostLengthOff * rate_) return std::nullopt;
    return static_cast<double>(r.start) + 0.5 * (length + usual);
  }

  // Once the predicted instant's window has passed at the head: the sync that ended in it, or
  // one read at the instant.
  void Flywheel() {
    if (static_cast<double>(head_) < next_ + Window() + static_cast<double>(break_)) return;
    const double predicted = next_;
    if (candidate_) {
      // The sync is read ending where the lock and its own end agree: it moves the phase by a
      // share of its distance from the predicted instant, so that noise moving one sync's end
      // moves its line little while the lock follows the path's delay as it changes. It takes
      // its place in the period's fit when it came close to the prediction (one ended early by
      // noise does not).
      const std::optional<double> end_or_none = ReadEnd(*candidate_);
      const double end = end_or_none.value_or(predicted);
      if (end_or_none && (std::abs(end - predicted) <= kFitWindowSeconds * rate_ || fit_.size() < kFewestFitted)) {
        fit_.push_back({line_, end});
        if (fit_.size() > kMostFitted) fit_.pop_front();
        Refit();
      }
      anchor_ = predicted + kPhaseFollowing * (end - predicted);
      MarkRange(candidate_->start, static_cast<std::int64_t>(std::llround(anchor_)), kPulse);
      coasted_ = 0;
      candidate_.reset();
    } else {
      const auto at = static_cast<std::int64_t>(std::llround(predicted));
      MarkRange(at - pulse_, at, kPulse);
      anchor_ = predicted;
      ++coasted_;
      if (coasted_ * period_ > kCoastSeconds * rate_ || period_ < kShortestPeriod * rate_ ||
          period_ > kLongestPeriod * rate_) {
        locked_ = false;
        known_period_ = period_ >= kShortestPeriod * rate_ && period_ <= kLongestPeriod * rate_ ? period_ : 0;
        history_.clear();
        history_starts_.clear();
        fit_.clear();
        return;
      }
    }
    line_ += 1;
    next_ = anchor_ + period_;
  }

  std::unique_ptr<Demodulator> inner_;
  double rate_;  // estimates a second
  CarrierNotch notch_;  // a carrier in the band taken out before the inner demodulator
  std::vector<float> notched_;
  std::int64_t lookahead_ = 1, present_lookahead_ = 1, break_ = 1, shortest_ = 1, pulse_ = 1;
  std::int64_t lead_ = 1, lead_join_ = 1, onset_gap_ = 1, header_judge_ = 1, header_fill_ = 1;
  double window_ = 1;
  std::vector<float> estimates_;
  std::vector<float> hz_;
  std::vector<Mark> mark_;
  std::int64_t head_ = -1;
  std::int64_t drained_ = 0;  // estimates sent out at the input's end ahead of their time
  Run run_;
  bool run_open_ = false;
  std::deque<double> history_;  // ends of the latest syncs that could keep a rhythm
  std::deque<double> history_starts_;  // and where they began
  std::deque<std::pair<std::int64_t, std::int64_t>> passed_;  // the latest syncs passed before a lock
  bool locked_ = false;
  std::deque<Point> fit_;           // the syncs the lock rests on
  double period_ = 0, anchor_ = 0, next_ = 0;  // in estimates: the period, the last sync read, the next
  double line_ = 0;                 // the line whose sync is due at next_
  double known_period_ = 0;         // the period of a lock that ran out, for a quick new one
  int coasted_ = 0;
  std::optional<Run> candidate_;
  std::deque<double> lengths_;  // of the latest syncs the lock took, in estimates
  std::vector<double> sorted_;
  // A mode header: the leader-like readings among the last leader_window_, where the latest
  // sync-like tones after a leader began, a possible header's break and start bit, and where its
  // bits are judged (-1: none due).
  std::int64_t leader_window_ = 1, break_to_start_ = 1, break_slack_ = 1, bit_ = 1;
  std::int64_t leader_readings_ = 0;
  std::deque<std::int64_t> leader_tones_;
  std::int64_t mode_break_ = 0, start_bit_ = 0, bits_due_ = -1;
  // A start header: where the last long sync-like tone ended, the onset of a header being judged
  // (-1: none), its near-white readings so far and their sum, the tone its fill goes out as.
  std::int64_t lead_end_ = -1, onset_ = -1;
  std::int64_t lead_from_ = 0, lead_last_end_ = -1000000;  // the sync-like tone's pieces so far
  bool lead_steady_ = false;
  std::int64_t white_readings_ = 0, white_in_fill_ = 0;
  double white_sum_ = 0;
  float white_hz_ = 0;
};

}  // namespace

std::unique_ptr<Demodulator> ConditionSyncs(std::unique_ptr<Demodulator> inner, double sample_rate) {
  return std::make_unique<SyncConditioner>(std::move(inner), sample_rate);
}

}  // namespace morvik
