#include "decode/fax_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <cstdint>
#include <vector>

#include "decode/fax_chart_timing.h"
#include "decode/front_end.h"
#include "decode/fax_line_fit.h"
#include "decode/fax_runs.h"
#include "decode/fax_signal_tones.h"
#include "modes/fax_modes.h"
#include "platform/dsp/fast_arg.h"
#include "platform/dsp/tone_gate.h"

namespace morvik::decode {
namespace {

using modes::kMorvikFax;
using modes::kRadiofax;

constexpr int kRingBits = 18;                 // 43 s of working samples
constexpr double kMinInputRate = 6000.0;      // the band reaches 2700 Hz
constexpr std::size_t kFeedChunk = 16384;     // input samples taken at a time
constexpr double kSmoothSeconds = 0.001;      // the video smoothed for edges and runs
// Phasing under this SNR (measured over its first second after a start signal) is looked for on
// video smoothed over 3 ms: at 5 dB the 1-ms video breaks most pulses up; above, the shorter
// smoothing times the pulses more finely.
constexpr double kNoisyPhasingBelowDb = 7.0, kNoisySmoothSeconds = 0.003, kPhasingSnrSeconds = 1.0;
constexpr int kStartConfirmWindows = 8;       // 1 s of a 5 s start signal
constexpr int kStopConfirmWindows = 8;        // 1 s of the 5 s stop signal
constexpr int kToneLapseWindows = 2;
// The start signal as a steady audio tone: 2.5 s of a 5 s one confirms it, and one lasting over
// 12 s is a carrier (or hum), not a start; it must be followed by phasing. Either signal in that
// form during a chart counts when it is no more than 6 dB below the chart's own tones.
constexpr int kSteadyStartConfirmWindows = 20, kSteadyStartMaxWindows = 96;
constexpr double kSteadyMinLevel = 0.25;
// ... and is looked for only where the band holds under half the chart's mean power (a chart's own
// tones are in it; a steady signal outside the band has replaced them).
constexpr double kSteadyBandGate = 0.5;
// Rows wait this long behind the newest audio, so that a stop signal is confirmed before the
// rows it covers are given out.
constexpr double kChartLagSeconds = (kStopConfirmWindows + 4) * FaxToneWindows::kWindowSeconds;
// Phasing: pulses in a row that make it, with and without a start signal before them.
constexpr int kPhasingPulsesAfterStart = 5, kPhasingPulsesAlone = 8;
constexpr double kPhasingWaitSeconds = 20.0;  // after the start signal, then the picture decides
constexpr double kNoPhasingSeconds = 6.0;     // ... or this soon when no phasing pulse came at all
constexpr double kMaxPhasingSeconds = 180.0;  // phasing that never ends is given up
constexpr double kLostToneSeconds = 10.0;     // no tone this long ends a picture
constexpr double kPulseMinShare = 0.02, kPulseMaxShare = 0.10;  // phasing pulse, of the line
constexpr double kPulseSpacingTolerance = 0.006;                // of the line, plus 2 ms
constexpr double kPhasingDarkShare = 0.8;     // of the rest of a phasing line
constexpr double kFadedPowerShare = 0.1;      // of the phasing's power: a line faded out
constexpr int kMaxFadedPhasingLines = 20;
// MORVIK: a sync run is 10 ticks; marks beyond 3 ticks of the fit are left out.
constexpr double kMorvikSyncMinTicks = 5, kMorvikSyncMaxTicks = 16, kMorvikFitToleranceTicks = 3;
constexpr int kMorvikLostSyncLines = 40;
constexpr double kMaxTuningErrorHz = 150.0;   // measured beyond this: taken as a fault, not used
constexpr double kLastLineShare = 0.9;        // of a line, at the stream's end, to keep it
constexpr float kMaxAmplitude = 1e3f;         // far beyond any sample in -1..1
// Static crashes: steps this many times the average strength of the last half second.
constexpr float kCrashFactor = 4.0f, kMagnitudeAlpha = 1.0f / 3000, kMinAverage = 1e-6f;
constexpr int kCrashMaxSteps = 120;  // 20 ms
constexpr double kMinReportedSnrDb = -20.0, kMaxReportedSnrDb = 60.0;
// How far the chart's own edges may move the period from where it began.
constexpr double kRefineAfterPhasing = 100e-6, kRefineWithout = 0.01;
// Pixel averaging on a noisy chart (signal-to-noise ratio measured over its phasing).
constexpr double kSmoothBelowDb = 20.0, kNoisyWindowSeconds = 0.0007;
// Peaking of clean charts: v + k (2 v - left - right), k up to kSharpen above kSharpAboveDb.
constexpr double kSharpAboveDb = 25.0, kSharpen = 0.5, kSharpenNoisy = 0.2, kBandBlurSeconds = 0.0003;
constexpr double kAcquireSeconds = 16.0;      // audio a chart without phasing is judged on

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
std::uint8_t ToByte(double v) { return v == v ? static_cast<std::uint8_t>(Clamp01(v) * 255.0 + 0.5) : 0; }

enum class Stage { kIdle, kStart, kPhasing, kAcquire, kChart, kMorvikWaitSync };
enum class Kind { kWefax, kMorvik };

bool Usable(double sample_rate) { return sample_rate >= kMinInputRate && std::isfinite(sample_rate); }

class FaxDecoder final : public BandDecoder {
 public:
  FaxDecoder(const FrontEnd& front, DecodeListener& listener, const FaxOptions& options)
      : listener_(listener),
        options_(options),
        usable_(Usable(front.InputRate())),
        front_(front),
        snr_(front_.NoiseBandwidthHz()),
        lead_snr_(front_.NoiseBandwidthHz()),
        wr_(kWorkingRateHz),
        ring_(std::size_t{1} << kRingBits),
        power_(ring_.size(), 0.0f),
        mask_(ring_.size() - 1),
        gate_(wr_ / 2),
        windows_(wr_ / 2),
        smooth_len_(std::max(1, static_cast<int>(std::lround(wr_ * kSmoothSeconds)))),
        smooth_(static_cast<std::size_t>(smooth_len_), 0.0f),
        smooth_scale_(1.0 / smooth_len_),
        noisy_len_(std::max(1, static_cast<int>(std::lround(wr_ * kNoisySmoothSeconds)))),
        noisy_smooth_(static_cast<std::size_t>(noisy_len_), 0.0f),
        noisy_scale_(1.0 / noisy_len_),
        pulses_(true, 0.6f, 0.4f),
        syncs_(false, -0.25f, -0.12f),
        start_runs_{FaxToneRun(kStartConfirmWindows, kToneLapseWindows), FaxToneRun(kStartConfirmWindows, kToneLapseWindows),
                    FaxToneRun(kStartConfirmWindows, kToneLapseWindows)},
        stop_run_(kStopConfirmWindows, kToneLapseWindows),
        steady_(front.InputRate(), front.BandDelaySeconds()),
        steady_start_runs_{FaxToneRun(kSteadyStartConfirmWindows, kToneLapseWindows),
                           FaxToneRun(kSteadyStartConfirmWindows, kToneLapseWindows)},
        steady_stop_run_(kStopConfirmWindows, kToneLapseWindows) {
    wefax_allowed_ = options_.forced_mode.empty() || options_.forced_mode == modes::kWefaxModeName;
    morvik_allowed_ = options_.forced_mode.empty() || options_.forced_mode == modes::kMorvikFaxModeName;
    if (modes::FindRadiofaxIoc(options_.ioc)) ioc_ = options_.ioc;
    if (!usable_) return;
    if (options_.forced_mode == modes::kWefaxModeName) EnterAcquire(0.0, options_.lpm);
    if (options_.forced_mode == modes::kMorvikFaxModeName) stage_ = Stage::kMorvikWaitSync;
  }

  void Take(std::span<const BandSample> band) override {
    if (!usable_ || finished_) return;
    for (const BandSample& b : band) {
      if (std::isfinite(std::norm(b.z))) {
        if (in_picture_) {
          snr_.Add(b.z);
          picture_power_ += std::norm(b.z);
          ++picture_steps_;
        }
        lead_snr_.Add(b.z);
      }
      const float power = std::norm(b.z);
      power_[static_cast<std::size_t>(n_) & mask_] = power;
      if (power < kMaxAmplitude) window_power_ += power;
      Push(b.lag);
    }
    Advance(false);
  }

  void TakeAudio(std::span<const float> audio) override {
    if (usable_ && !finished_ && wefax_allowed_) steady_.Take(audio.data(), audio.size());
  }

  void Finish() override {
    if (finished_) return;
    finished_ = true;
    if (!usable_) return;
    Advance(true);
    if (stage_ == Stage::kChart) EndPicture(static_cast<double>(n_));
  }

 private:
  // ---- per working sample ----
  // The start and stop signals and the no-tone gate are judged on pairs of steps (3000 a second
  // is plenty for alternations up to 675 a second); phasing pulses and syncs, which time the
  // lines, on every step, and only where they can matter: a chart being received needs neither.
  void Push(std::complex<float> p) {
    const std::int64_t i = n_++;
    const std::size_t slot = smooth_at_;  // i % smooth_len_, kept as a count (a division costs)
    if (++smooth_at_ == smooth_.size()) smooth_at_ = 0;
    // A step far stronger than the recent ones (a static crash) keeps its angle but is limited
    // in strength, so that it cannot outweigh the tone in a pixel's sum.
    const float magnitude = std::sqrt(std::norm(p));
    const float limit = kCrashFactor * magnitude_average_;
    std::complex<float> kept = p;
    if (magnitude > limit && magnitude < kMaxAmplitude * kMaxAmplitude) {
      // A crash lasts milliseconds; strength that stays is a signal come up out of quiet.
      if (++strong_run_ > kCrashMaxSteps) {
        magnitude_average_ = magnitude;
      } else {
        kept = p * (limit / magnitude);
        ++crash_steps_;
      }
    } else {
      strong_run_ = 0;
    }
    if (magnitude < kMaxAmplitude * kMaxAmplitude)
      magnitude_average_ += kMagnitudeAlpha * (std::min(magnitude, std::max(limit, kMinAverage)) - magnitude_average_);
    ring_[static_cast<std::size_t>(i) & mask_] = kept;
    pair_ += p;
    if (i & 1) TakePair();
    flags_[static_cast<std::size_t>(i) & mask_] = static_cast<std::uint8_t>((tone_ ? kToneFlag : 0) | (kept == p ? 0 : kCrashFlag));
    const bool idle_search = wefax_allowed_ && stage_ == Stage::kIdle;
    const bool was_idle_search = was_idle_search_;
    was_idle_search_ = idle_search;
    if (idle_search) {
      if (!DarkCell(i, kept)) return;
    } else if (stage_ == Stage::kPhasing) {
      // A phasing given up on goes back to the idle search without a break.
      search_open_until_ = i + 1 + static_cast<std::int64_t>(kSearchOpenSeconds * wr_);
      searched_to_ = i + 1;
    } else {
      // Leaving the idle search with it closed: its box and run finder are brought to where an
      // open search would have left them, for a phasing looked for later (after a start signal).
      if (was_idle_search && search_open_until_ <= i - 1)
        Replay(std::max({i - kCatchUpSamples, searched_to_, n_ - static_cast<std::int64_t>(ring_.size())}), i, true);
      search_open_until_ = -1;
    }
    const bool want_pulses = wefax_allowed_ && (stage_ == Stage::kIdle || stage_ == Stage::kPhasing);
    const bool want_syncs = stage_ == Stage::kMorvikWaitSync || (stage_ == Stage::kChart && kind_ == Kind::kMorvik);
    if (!want_pulses && !want_syncs) return;
    Search(i, p, kept, want_pulses, want_syncs, slot);
  }

  // While idle, phasing pulses are looked for only around stretches dark enough to hold a
  // phasing line: a pulse joins a chain only after a line at least 80 % dark (DarkShare), so a
  // quarter second 75 % dark precedes the end of every link. The search is opened for the
  // longest gap a chain bridges (3 lines of 60 a minute) and on opening goes over the last
  // stretch again from the ring, so that a chain's first pulse, before the dark, is found too.
  // Returns whether sample i is searched now.
  bool DarkCell(std::int64_t i, std::complex<float> kept) {
    cell_sum_ += kept;
    cell_tone_ = cell_tone_ && tone_;
    if (++cell_fill_ == smooth_len_) {
      const bool dark = !cell_tone_ || !((HzOfLag(std::complex<double>(cell_sum_)) - offset_hz_ - kRadiofax.black_hz) / Span() >= kDarkLevel);
      const std::size_t at = cell_at_;
      if (++cell_at_ == dark_cells_.size()) cell_at_ = 0;
      dark_count_ += static_cast<int>(dark) - static_cast<int>(dark_cells_[at]);
      dark_cells_[at] = dark;
      cell_sum_ = 0;
      cell_fill_ = 0;
      cell_tone_ = true;
      if (dark_count_ >= kDarkShareToOpen * static_cast<double>(dark_cells_.size())) {
        const std::int64_t span = static_cast<std::int64_t>(kSearchOpenSeconds * wr_);
        const std::int64_t back = static_cast<std::int64_t>(kSearchBackSeconds * wr_);
        if (search_open_until_ <= i) Replay(std::max({i - back, searched_to_, n_ - static_cast<std::int64_t>(ring_.size()) + 1}), i);
        search_open_until_ = i + 1 + span;
      }
    }
    if (search_open_until_ <= i) return false;
    searched_to_ = i + 1;
    return true;
  }

  // The pulse search from a fresh state over samples [from, to) of the ring.
  void Replay(std::int64_t from, std::int64_t to, bool state_only = false) {
    if (from >= to) return;
    std::fill(smooth_.begin(), smooth_.end(), 0.0f);
    pulses_ = FaxRunFinder(true, 0.6f, 0.4f);
    last_pulse_ok_ = false;
    last_video_ = 0.0f;
    const std::size_t saved_at = smooth_at_;
    const bool saved_tone = tone_;
    smooth_at_ = 0;
    for (std::int64_t j = from; j < to && (state_only || stage_ == Stage::kIdle); ++j) {
      const std::uint8_t f = flags_[static_cast<std::size_t>(j) & mask_];
      const std::complex<float> kept = ring_[static_cast<std::size_t>(j) & mask_];
      tone_ = f & kToneFlag;
      const std::size_t slot = smooth_at_;
      if (++smooth_at_ == smooth_.size()) smooth_at_ = 0;
      Search(j, kept, (f & kCrashFlag) ? std::complex<float>(0.0f, 0.0f) : kept, true, false, slot, state_only);
    }
    tone_ = saved_tone;
    // The live box goes on where the replay left it, in the live slot order.
    const std::size_t len = smooth_.size(), live_slot = (saved_at + len - 1) % len;  // sample i's
    std::vector<float> box(len);
    for (std::size_t k = 0; k < len; ++k) box[(live_slot + k) % len] = smooth_[(smooth_at_ + k) % len];
    smooth_ = box;
    smooth_at_ = saved_at;
    searched_to_ = to;
  }

  void Search(std::int64_t i, std::complex<float> p, std::complex<float> kept, bool want_pulses, bool want_syncs,
              std::size_t slot, bool state_only = false) {
    // No tone reads as black; through a static crash the video holds its last value.
    const float v = !tone_ ? 0.0f : kept == p ? Video(p) : last_video_;
    last_video_ = v;
    // Box smoothing; the smoothed sample describes the middle of its box (a step describes the
    // half sample before its index).
    // Summed afresh, oldest first: a running sum would carry the rounding of everything it has
    // seen, so the video (and the pulses' timing) would depend on how long the search has run.
    smooth_[slot] = v;
    double smooth_sum = 0;
    for (std::size_t k = slot + 1; k < smooth_.size(); ++k) smooth_sum += smooth_[k];
    for (std::size_t k = 0; k <= slot; ++k) smooth_sum += smooth_[k];
    const double smooth_sum_ = smooth_sum;
    const float vs = static_cast<float>(smooth_sum_ * smooth_scale_);
    const double t = static_cast<double>(i) - 0.5 - (smooth_len_ - 1) / 2.0;
    if (want_pulses && noisy_phasing_) {
      const std::size_t at = noisy_at_;
      if (++noisy_at_ == noisy_smooth_.size()) noisy_at_ = 0;
      noisy_sum_ += v - noisy_smooth_[at];
      noisy_smooth_[at] = v;
      if (pulses_.Take(static_cast<float>(noisy_sum_ * noisy_scale_), static_cast<double>(i) - 0.5 - (noisy_len_ - 1) / 2.0))
        OnPulse(pulses_.Run());
    } else if (want_pulses && pulses_.Take(vs, t) && !state_only) {
      OnPulse(pulses_.Run());
    }
    if (want_syncs && syncs_.Take(vs, t)) OnSync(syncs_.Run());
  }

  static float Video(std::complex<float> step) {
    // Multiplied by the span's inverse: a division per step is a good share of the step's cost.
    constexpr double kPerHz = 1.0 / (kRadiofax.white_hz - kRadiofax.black_hz);
    const float v = static_cast<float>((HzOfLag(step) - kRadiofax.black_hz) * kPerHz);
    return v == v ? std::clamp(v, -1.0f, 2.0f) : 0.0f;
  }

  void TakePair() {
    const std::complex<float> p = pair_ * 0.5f;
    pair_ = 0;
    // |p| is about the product of two successive amplitudes. Impossible input (NaN, infinities)
    // gives no tone, and the gate's working level stays sound.
    float amplitude = std::sqrt(std::sqrt(std::norm(p)));
    if (!(amplitude < kMaxAmplitude)) amplitude = 0.0f;
    tone_ = gate_.Tone(amplitude);
    const std::int64_t lost = static_cast<std::int64_t>(kLostToneSeconds * wr_);
    const bool was_lost = no_tone_run_ >= lost;
    no_tone_run_ = tone_ ? 0 : no_tone_run_ + 2;
    if (stage_ == Stage::kChart && !was_lost && no_tone_run_ >= lost) lost_at_ = static_cast<double>(n_) - no_tone_run_;
    // Through a crash the start and stop detectors see the video hold its last value.
    const bool crash = crash_steps_ > 0;
    crash_steps_ = 0;
    if (!crash || !tone_) last_pair_video_ = tone_ ? Video(p) : 0.0f;
    if (windows_.Take(last_pair_video_)) OnWindow(window_index_++, windows_.Last());
  }

  static double Span() { return kRadiofax.white_hz - kRadiofax.black_hz; }
  double Seconds(double t) const { return t / wr_ - front_.BandDelaySeconds(); }
  double WefaxPeriod(int lpm) const { return modes::RadiofaxLineSeconds(lpm) * wr_; }
  double MorvikPeriod() const { return kMorvikFax.LineSeconds() * wr_; }
  double GivenPeriod(double nominal) const {
    if (options_.clock_ppm) return nominal * (1 + *options_.clock_ppm * 1e-6);
    if (!options_.straighten) return nominal;
    return 0;  // measured
  }

  // ---- start and stop signals ----
  void OnWindow(std::int64_t w, FaxTone tone) {
    const double window = 2.0 * windows_.WindowSamples();  // working samples (pairs of steps)
    const FaxTone starts[3] = {FaxTone::kMorvikStart, FaxTone::kStart576, FaxTone::kStart288};
    for (int s = 0; s < 3; ++s) {
      FaxToneRun& run = start_runs_[s];
      const bool confirmed = run.Take(tone == starts[s], w);
      const bool allowed = s == 0 ? morvik_allowed_ : wefax_allowed_;
      // A MORVIK picture whose line syncs went on through the alternation is picture detail
      // repeating at a start signal's rate, not a new start.
      const bool syncs_through = stage_ == Stage::kChart && kind_ == Kind::kMorvik && last_sync_at_ >= run.FirstWindow() * window;
      if (confirmed && allowed && !syncs_through) OnStart(s, false, run.FirstWindow() * window);
      if (run.Ended() && stage_ == Stage::kStart && !start_steady_ && kind_ == (s == 0 ? Kind::kMorvik : Kind::kWefax) &&
          (s == 0 || start_tone_ == s))
        OnStartEnded((run.LastWindow() + 1) * window);
    }
    if (stop_run_.Take(tone == FaxTone::kStop, w)) OnStop(stop_run_.FirstWindow() * window);
    // The same signals as steady audio tones, over the same stretch of audio.
    const double band_power = window_power_ / window;
    window_power_ = 0;
    if (!wefax_allowed_) return;
    const double picture_power = in_picture_ && picture_steps_ > 0 ? picture_power_ / static_cast<double>(picture_steps_) : 0.0;
    FaxSteadyTones::Judgement steady;
    if (picture_power == 0 || band_power < kSteadyBandGate * picture_power)
      steady = steady_.Judge(static_cast<double>(w) * window / wr_, static_cast<double>(w + 1) * window / wr_);
    const bool loud = picture_power == 0 || 2 * steady.power >= kSteadyMinLevel * picture_power;
    for (int s = 1; s < 3; ++s) {
      FaxToneRun& run = steady_start_runs_[s - 1];
      if (run.Take(steady.tone == starts[s] && loud, w)) OnStart(s, true, run.FirstWindow() * window);
      if (stage_ != Stage::kStart || !start_steady_ || start_tone_ != s) continue;
      const bool too_long = run.LastWindow() - run.FirstWindow() >= kSteadyStartMaxWindows;
      if (too_long) {
        ResetPhasing(Stage::kIdle);  // a carrier or hum at the rate, not a start signal
      } else if (run.Ended()) {
        OnStartEnded((run.LastWindow() + 1) * window);
      }
    }
    if (steady_stop_run_.Take(steady.tone == FaxTone::kStop && loud, w)) OnStop(steady_stop_run_.FirstWindow() * window);
  }

  // Start signal `s` (0 MORVIK, 1 IOC 576, 2 IOC 288) confirmed, begun at `begin`.
  void OnStart(int s, bool steady, double begin) {
    if (stage_ == Stage::kChart) EndPicture(begin);
    ResetPhasing(Stage::kStart);
    kind_ = s == 0 ? Kind::kMorvik : Kind::kWefax;
    ioc_ = modes::FindRadiofaxIoc(options_.ioc) ? options_.ioc : s == 2 ? 288 : 576;
    start_begin_ = begin;
    start_tone_ = s;
    start_steady_ = steady;
    lead_snr_.Clear();
  }

  void OnStop(double begin) {
    if ((stage_ == Stage::kChart && kind_ == Kind::kWefax) || stage_ == Stage::kAcquire)
      stop_at_ = begin;
    else if (stage_ == Stage::kStart || stage_ == Stage::kPhasing)
      stage_ = Stage::kIdle;
  }

  void OnStartEnded(double end) {
    start_end_ = end;
    lead_snr_.Clear();  // the phasing's steady tones measure the noise better than the start's
    if (kind_ == Kind::kMorvik) {
      BeginMorvik(end, kMorvikFax.phasing_lines);
      return;
    }
    ResetPhasing(Stage::kPhasing);
    phasing_from_start_ = true;
  }

  // ---- radiofax phasing ----
  struct Pulse {
    double t;
    std::int64_t k;
    double end;
  };

  // Share of [a, b) that is dark, judged a millisecond at a time.
  double DarkShare(double a, double b) const {
    const double step = std::max(1.0, wr_ * 0.001);
    int dark = 0, all = 0;
    for (double t = a; t + step <= b; t += step, ++all) dark += PixelValue(t, t + step) < 0.4;
    return all ? static_cast<double>(dark) / all : 0.0;
  }

  void OnPulse(const FaxRun& run) {
    if (!wefax_allowed_) return;
    if (stage_ != Stage::kIdle && stage_ != Stage::kPhasing) return;
    if (stage_ == Stage::kPhasing && phasing_from_start_ && run.begin < start_end_ - 0.1 * wr_) return;
    const double length = run.end - run.begin;
    // Too short for a phasing pulse at any line rate (noise, a crash): not even a candidate.
    if (length < kPulseMinShare * WefaxPeriod(modes::kRadiofaxLpms[3])) return;
    if (!chain_.empty()) {
      const double gap = run.begin - chain_.back().t;
      const double lines = std::round(gap / chain_period_);
      const double off = std::abs(gap - lines * chain_period_);
      const bool spaced = lines >= 1 && lines <= 3 && off < kPulseSpacingTolerance * chain_period_ * lines + 0.002 * wr_;
      const bool shaped = length > kPulseMinShare * chain_period_ && length < kPulseMaxShare * chain_period_;
      if (spaced && shaped && DarkShare(chain_.back().end, run.begin) >= kPhasingDarkShare) {
        chain_.push_back({run.begin, chain_.back().k + static_cast<std::int64_t>(lines), run.end});
        OnChainGrown();
        return;
      }
      if (gap < 0.9 * chain_period_ && chain_confirmed_) return;  // other white within a line
    }
    // A new chain from the last pulse and this one, at the standard line rate their spacing fits.
    if (chain_confirmed_) return;
    const double gap = run.begin - last_pulse_.t;
    chain_.clear();
    for (int lpm : modes::kRadiofaxLpms) {
      if (options_.lpm > 0 && lpm != options_.lpm) continue;
      const double p = WefaxPeriod(lpm);
      if (std::abs(gap - p) < 0.01 * p && length > kPulseMinShare * p && length < kPulseMaxShare * p &&
          last_pulse_ok_ && DarkShare(last_pulse_.end, run.begin) >= kPhasingDarkShare) {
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
  }
  void OnChainGrown() {
    const int need = phasing_from_start_ && stage_ == Stage::kPhasing ? kPhasingPulsesAfterStart : kPhasingPulsesAlone;
    if (!chain_confirmed_ && static_cast<int>(chain_.size()) >= need) {
      chain_confirmed_ = true;
      if (stage_ == Stage::kIdle) {
        stage_ = Stage::kPhasing;
        phasing_from_start_ = false;
        start_begin_ = chain_.front().t;
        // No start signal says otherwise (one given up on earlier says nothing of this chart).
        ioc_ = modes::FindRadiofaxIoc(options_.ioc) ? options_.ioc : modes::kRadiofaxIocs[0].ioc;
      }
    }
  }

  void CheckPhasing() {
    const double now = static_cast<double>(n_) - smooth_len_;
    if (stage_ != Stage::kPhasing) return;
    if (phasing_from_start_ && !phasing_snr_judged_ && now > start_end_ + kPhasingSnrSeconds * wr_) {
      phasing_snr_judged_ = true;
      const std::optional<double> snr = lead_snr_.SnrDb();
      if (snr && *snr < kNoisyPhasingBelowDb && !chain_confirmed_) {
        noisy_phasing_ = true;
        pulses_ = FaxRunFinder(true, 0.6f, 0.4f);
        chain_.clear();
        chain_period_ = 0;
        last_pulse_ok_ = false;
      }
    }
    if (chain_confirmed_) {
      if (now - chain_.front().t > kMaxPhasingSeconds * wr_) return ResetPhasing(Stage::kIdle);
      // The lines after the last pulse, each once whole: a phasing line (its pulse missed) or a
      // faded one keeps the phasing going; the first picture line begins the chart.
      const double p = chain_period_;
      for (;;) {
        const std::int64_t k = std::max(phasing_checked_k_, chain_.back().k) + 1;
        const double start = chain_.back().t + static_cast<double>(k - chain_.back().k) * p;
        if (now < start + p) return;
        const LineKind kind = ClassifyLine(start, p);
        if (kind == LineKind::kPicture) return BeginChartFromPhasing(k);
        faded_lines_ = kind == LineKind::kFaded ? faded_lines_ + 1 : 0;
        if (faded_lines_ > kMaxFadedPhasingLines) return ResetPhasing(Stage::kIdle);
        phasing_checked_k_ = k;
      }
    }
    const double wait = chain_.empty() ? kNoPhasingSeconds : kPhasingWaitSeconds;
    if (phasing_from_start_ && now > start_end_ + wait * wr_) {
      // A start signal with no phasing after it: the picture itself gives the line start. A
      // steady tone is too weak a sign of a chart to look for one without phasing.
      if (start_steady_) return ResetPhasing(Stage::kIdle);
      EnterAcquire(start_end_, options_.lpm);
    }
  }

  enum class LineKind { kPhasing, kFaded, kPicture };
  // A line from `start`: white over its first 4 % and dark over the rest is phasing; far weaker
  // than the phasing's pulses is faded (it tells nothing); anything else is picture.
  LineKind ClassifyLine(double start, double p) const {
    double power = 0, phasing_power = 0;
    int n = 0;
    for (double t = start; t < start + p; t += 8.0, ++n) power += power_[static_cast<std::size_t>(t) & mask_];
    int m = 0;
    for (const Pulse& q : chain_) {
      if (q.k + 8 < chain_.back().k) continue;  // the last few lines' level
      for (double t = q.t; t < q.t + p; t += 8.0, ++m) phasing_power += power_[static_cast<std::size_t>(t) & mask_];
    }
    if (n == 0 || m == 0 || power / n < kFadedPowerShare * phasing_power / m) return LineKind::kFaded;
    return IsPhasingLine(start, p) ? LineKind::kPhasing : LineKind::kPicture;
  }
  bool IsPhasingLine(double start, double p) const {
    const double white = 1.0 - DarkShare(start + 0.005 * p, start + 0.04 * p);
    return white >= 0.6 && DarkShare(start + 0.07 * p, start + 0.97 * p) >= kPhasingDarkShare;
  }

  void ResetPhasing(Stage next) {
    phasing_checked_k_ = -1;
    noisy_phasing_ = phasing_snr_judged_ = false;
    faded_lines_ = 0;
    chain_.clear();
    chain_confirmed_ = false;
    last_pulse_ok_ = false;
    stage_ = next;
  }

  void BeginChartFromPhasing(std::int64_t first) {
    // The last pulse's line is a phasing line only if it is dark after its pulse: a picture whose
    // first line starts white would otherwise be taken for one more phasing line.
    while (chain_.size() > 2 && first == chain_.back().k + 1 &&
           DarkShare(chain_.back().end, chain_.back().t + 0.95 * chain_period_) < kPhasingDarkShare) {
      first = chain_.back().k;
      chain_.pop_back();
    }
    MeasureOffsetFromPhasing();
    FaxLineFit fit(chain_period_, 0.004 * chain_period_);
    for (const Pulse& p : chain_) fit.Add(p.k, p.t);
    fit.Solve(GivenPeriod(chain_period_));
    lpm_ = chain_lpm_;
    measured_by_phasing_ = true;
    ResetPhasing(Stage::kChart);
    BeginWefax(fit.LineStart(static_cast<double>(first)), fit.Period());
  }

  // ---- radiofax without phasing: the line start from the picture ----
  void EnterAcquire(double from, int lpm) {
    ResetPhasing(Stage::kAcquire);
    acquire_from_ = from;
    acquire_lpm_ = lpm;
    if (!phasing_from_start_) start_begin_ = from;
  }

  void CheckAcquire(bool final) {
    if (stage_ != Stage::kAcquire) return;
    const double span = kAcquireSeconds * wr_;
    const bool stopped = stop_at_ > acquire_from_;
    if (static_cast<double>(n_) < acquire_from_ + span + 2 && !final && !stopped) return;
    double have = static_cast<double>(n_) - 2 - acquire_from_;
    if (stopped) have = std::min(have, stop_at_ - acquire_from_);
    const auto sampler = [this](double a, double b) { return PixelValue(a, b); };
    int lpm = acquire_lpm_;
    if (lpm <= 0) lpm = FindLinePeriod(sampler, acquire_from_, have, wr_);
    if (lpm <= 0) {
      // Nothing periodic: look again half a span later, or give up at the end or a stop signal.
      if (final || stopped) {
        stage_ = Stage::kIdle;
        stop_at_ = -1;
      } else {
        acquire_from_ += span / 2;
      }
      return;
    }
    const double period = GivenPeriod(WefaxPeriod(lpm)) > 0 ? GivenPeriod(WefaxPeriod(lpm)) : WefaxPeriod(lpm);
    const int width = modes::FindRadiofaxIoc(ioc_)->width_px;
    const LineStart start = FindLineStart(sampler, acquire_from_, period, width, have);
    lpm_ = lpm;
    stage_ = Stage::kChart;
    measured_by_phasing_ = false;
    // The noise from the dead sector's steady white, where there is one: over picture content
    // the power moments read fast modulation as noise.
    std::optional<double> snr;
    if (start.stripe > 0) {
      SnrMeter meter(front_.NoiseBandwidthHz());
      for (double t = acquire_from_ + start.offset; t + period < acquire_from_ + have; t += period)
        for (double u = t + 0.25 * start.stripe; u < t + 0.75 * start.stripe; u += 1.0)
          meter.Add(std::complex<float>(std::sqrt(power_[static_cast<std::size_t>(u) & mask_]), 0.0f));
      snr = meter.SnrDb();
    }
    // Phasing lines the pulse search missed (in static, say) are not the chart.
    double line0 = acquire_from_ + start.offset;
    while (line0 + 2 * period < acquire_from_ + have && IsPhasingLine(line0, period)) line0 += period;
    BeginWefax(line0, period, snr);
  }

  // ---- picture rows ----
  void BeginWefax(double line0, double period, std::optional<double> noise_snr = std::nullopt) {
    kind_ = Kind::kWefax;
    const modes::RadiofaxIoc* ioc = modes::FindRadiofaxIoc(ioc_);
    width_ = ioc->width_px;
    height_ = 0;
    next_start_ = line0;
    period_ = period;
    nominal_period_ = WefaxPeriod(lpm_);
    row_periods_.Clear();
    // Matched to the noise measured over the start and phasing signals: below 20 dB each pixel is
    // averaged over 0.7 ms (the noise costs more than the edges); above, the blur of the band
    // (about 0.3 ms) is taken back from rows whose pixels are that short.
    const double lead_snr = noise_snr ? *noise_snr : lead_snr_.SnrDb().value_or(60.0);
    const double pixel_seconds = period / wr_ / width_;
    window_samples_ = lead_snr < kSmoothBelowDb ? kNoisyWindowSeconds * wr_ : 0.0;
    const double sharpen = lead_snr >= kSharpAboveDb ? kSharpen : lead_snr >= kSmoothBelowDb ? kSharpenNoisy : 0.0;
    sharpen_ = sharpen * std::min(1.0, kBandBlurSeconds / pixel_seconds);
    StartPicture(modes::kWefaxModeName, ioc_, lpm_);
    // After phasing the period is known to a few ppm: the chart refines it within 100 ppm; a
    // chart entered without phasing may need the whole of a sound card's error.
    const double range = measured_by_phasing_ ? kRefineAfterPhasing : kRefineWithout;
    timing_ = std::make_unique<FaxChartTiming>(width_, options_.straighten && !options_.clock_ppm, period, range);
  }

  void BeginMorvik(double base, int phasing_lines) {
    kind_ = Kind::kMorvik;
    stage_ = Stage::kChart;
    width_ = kMorvikFax.width_px;
    height_ = kMorvikFax.height_lines;
    morvik_base_ = base;
    morvik_phasing_ = phasing_lines;
    nominal_period_ = period_ = MorvikPeriod();
    morvik_fit_ = std::make_unique<FaxLineFit>(MorvikPeriod(), kMorvikFitToleranceTicks * kMorvikFax.tick_seconds * wr_);
    sync_lengths_.clear();
    last_sync_line_ = 0;
    last_sync_at_ = -1;
    StartPicture(modes::kMorvikFaxModeName, 0, 0);
  }

  void StartPicture(std::string_view mode, int ioc, int lpm) {
    rows_ = 0;
    picture_power_ = 0;
    picture_steps_ = 0;
    lost_at_ = -1;
    snr_.Clear();
    PictureStart s;
    s.mode = std::string(mode);
    s.width = width_;
    s.height = height_;
    s.channels = 1;
    s.start_s = std::max(0.0, Seconds(start_begin_));
    s.ioc = ioc;
    s.lpm = lpm;
    listener_.PictureStarted(s);
    in_picture_ = true;
    row_.assign(static_cast<std::size_t>(width_), 0);
    values_.assign(static_cast<std::size_t>(width_), 0.0f);
  }

  // Gives out every row whose audio has come (all of it when the stream has ended).
  void Advance(bool final) {
    CheckPhasing();
    CheckAcquire(final);
    if (stage_ != Stage::kChart) return;
    const double lag = final ? 0 : kChartLagSeconds * wr_;
    const double have = static_cast<double>(n_) - 2 - lag;
    if (kind_ == Kind::kWefax) {
      while (stage_ == Stage::kChart) {
        const double end = next_start_ + period_ * (final ? kLastLineShare : 1.0);
        if (stop_at_ >= 0 && next_start_ + period_ / 2 > stop_at_) return EndPicture(stop_at_);
        if (lost_at_ >= 0 && next_start_ > lost_at_) return EndPicture(lost_at_);
        if (end > have) break;
        SampleRow(next_start_, period_ / width_);
        EmitRow();
        row_periods_.Add(period_);
        if (timing_) period_ += timing_->Correction(values_, period_ / width_, period_);
        next_start_ += period_;
      }
      if (final && stage_ == Stage::kChart) EndPicture(std::min<double>(next_start_, static_cast<double>(n_)));
      return;
    }
    // MORVIK fax: 480 rows after the phasing lines, each from its line's sync in the fit.
    const double tick = kMorvikFax.tick_seconds * wr_;
    while (stage_ == Stage::kChart && rows_ < height_) {
      const std::int64_t k = morvik_phasing_ + rows_;
      const double start = MorvikLineStart(k);
      if (lost_at_ >= 0 && start > lost_at_) return EndPicture(lost_at_);
      if (k - last_sync_line_ > kMorvikLostSyncLines && rows_ > 0) return EndPicture(start);
      const double wait = final ? 0 : period_ * 1.2;  // the next line's sync joins the fit first
      // At the stream's end a line nearly whole is kept (a sender may cut its last pixel short).
      if (start + period_ * (final ? kLastLineShare : 1.0) + wait > static_cast<double>(n_) - 2) break;
      if (rows_ == 0 && morvik_phasing_ > 0) MeasureOffsetFromMorvikPhasing();
      SampleRow(start + SyncTicks() * tick, tick);
      EmitRow();
    }
    if (stage_ == Stage::kChart && (rows_ >= height_ || final)) EndPicture(MorvikLineStart(morvik_phasing_ + rows_));
  }

  double SyncTicks() const {
    if (sync_lengths_.size() < 4) return kMorvikFax.sync_ticks;
    std::vector<double> s = sync_lengths_;
    std::nth_element(s.begin(), s.begin() + static_cast<long>(s.size() / 2), s.end());
    return std::clamp(s[s.size() / 2] / (kMorvikFax.tick_seconds * wr_), kMorvikFax.sync_ticks - 1.0, kMorvikFax.sync_ticks + 1.5);
  }

  double MorvikLineStart(std::int64_t k) const {
    if (morvik_fit_->Marks() >= 2) return morvik_fit_->LineStart(static_cast<double>(k));
    return morvik_base_ + static_cast<double>(k) * period_;
  }

  void OnSync(const FaxRun& run) {
    if (stage_ == Stage::kMorvikWaitSync) {
      const double ticks = (run.end - run.begin) / (kMorvikFax.tick_seconds * wr_);
      if (ticks < kMorvikSyncMinTicks || ticks > kMorvikSyncMaxTicks) return;
      start_begin_ = run.begin;
      BeginMorvik(run.begin, 0);
    }
    if (stage_ != Stage::kChart || kind_ != Kind::kMorvik) return;
    const double tick = kMorvikFax.tick_seconds * wr_;
    const double ticks = (run.end - run.begin) / tick;
    if (ticks < kMorvikSyncMinTicks || ticks > kMorvikSyncMaxTicks) return;
    // The line a sync belongs to: from the fit once it stands (a clock error adds up over 480
    // lines), from the start signal's end before.
    const double k = morvik_fit_->Marks() >= 4 ? std::round((run.begin - morvik_fit_->Phase()) / morvik_fit_->Period())
                                               : std::round((run.begin - morvik_base_) / MorvikPeriod());
    if (k < 0 || k > morvik_phasing_ + kMorvikFax.height_lines) return;
    if (!morvik_fit_->Add(static_cast<std::int64_t>(k), run.begin)) return;
    last_sync_line_ = static_cast<std::int64_t>(k);
    last_sync_at_ = run.begin;
    if (sync_lengths_.size() < 64) sync_lengths_.push_back(run.end - run.begin);
    morvik_fit_->Solve(GivenPeriod(MorvikPeriod()));
    period_ = morvik_fit_->Period();
  }

  // Mean frequency over [a, b): the phase steps summed with their share of the interval, so
  // each instant counts by the tone's strength there; NaN where there is no tone.
  double MeanHz(double a, double b) const {
    std::complex<double> acc = 0;
    const std::int64_t first = static_cast<std::int64_t>(std::floor(a)) + 1;
    const std::int64_t last = static_cast<std::int64_t>(std::floor(b)) + 1;
    const std::int64_t oldest = n_ - static_cast<std::int64_t>(ring_.size()) + 1;
    for (std::int64_t i = std::max(first, oldest); i <= last && i < n_; ++i) {
      const double lo = std::max(a, static_cast<double>(i - 1)), hi = std::min(b, static_cast<double>(i));
      if (hi > lo) {
        const std::complex<float> p = ring_[static_cast<std::size_t>(i) & mask_];
        acc += std::complex<double>(p.real(), p.imag()) * (hi - lo);
      }
    }
    if (!(std::norm(acc) >= 1e-24)) return std::nan("");  // NaN steps too
    return FastArg(acc.imag(), acc.real()) * wr_ / (2 * M_PI);
  }

  // Video (0 black, 1 white) over [a, b), the receiver's tuning error taken out; no tone is black.
  double PixelValue(double a, double b) const {
    const double hz = MeanHz(a, b);
    if (std::isnan(hz)) return 0.0;
    return (hz - offset_hz_ - kRadiofax.black_hz) / Span();
  }

  // The median of measured errors (Hz off the tone each stretch should read); NaN when too few.
  static double TuningError(std::vector<double>& hz) {
    hz.erase(std::remove_if(hz.begin(), hz.end(), [](double v) { return std::isnan(v); }), hz.end());
    if (hz.size() < 4) return std::nan("");
    std::nth_element(hz.begin(), hz.begin() + static_cast<long>(hz.size() / 2), hz.end());
    return hz[hz.size() / 2];
  }
  void SetOffset(double black_error, double white_error) {
    offset_hz_ = 0;
    if (std::isnan(black_error) || std::isnan(white_error)) return;
    const double offset = (black_error + white_error) / 2;
    if (std::abs(offset) <= kMaxTuningErrorHz) offset_hz_ = offset;
  }

  // Radiofax: the black of the phasing lines and their white pulses.
  void MeasureOffsetFromPhasing() {
    std::vector<double> black, white;
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) {
      const Pulse& p = chain_[i];
      const double length = p.end - p.t;
      white.push_back(MeanHz(p.t + 0.2 * length, p.end - 0.2 * length) - kRadiofax.white_hz);
      black.push_back(MeanHz(p.end + 0.05 * chain_period_, p.t + 0.9 * chain_period_) - kRadiofax.black_hz);
    }
    SetOffset(TuningError(black), TuningError(white));
  }

  // MORVIK fax: the syncs and white lines of the phasing.
  void MeasureOffsetFromMorvikPhasing() {
    const double tick = kMorvikFax.tick_seconds * wr_;
    std::vector<double> sync, white;
    for (int k = 1; k < morvik_phasing_; ++k) {
      const double start = MorvikLineStart(k);
      sync.push_back(MeanHz(start + 2 * tick, start + (kMorvikFax.sync_ticks - 2) * tick) - kMorvikFax.sync_hz);
      white.push_back(MeanHz(start + (kMorvikFax.sync_ticks + 10) * tick, start + (kMorvikFax.LineTicks() - 10) * tick) -
                      kMorvikFax.white_hz);
    }
    SetOffset(TuningError(sync), TuningError(white));
  }

  void SampleRow(double start, double pixel) {
    const double window = window_samples_ > 0 ? window_samples_ : pixel;
    const double margin = (window - pixel) / 2;
    for (int x = 0; x < width_; ++x) {
      const double a = start + x * pixel;
      values_[static_cast<std::size_t>(x)] = static_cast<float>(PixelValue(a - margin, a + pixel + margin));
    }
    if (sharpen_ > 0) {
      float prev = values_[0];
      for (int x = 1; x + 1 < width_; ++x) {
        const float here = values_[static_cast<std::size_t>(x)];
        const float s = static_cast<float>(here + sharpen_ * (2 * here - prev - values_[static_cast<std::size_t>(x + 1)]));
        prev = here;
        values_[static_cast<std::size_t>(x)] = s;
      }
    }
  }

  void EmitRow() {
    for (int x = 0; x < width_; ++x) row_[static_cast<std::size_t>(x)] = ToByte(values_[static_cast<std::size_t>(x)]);
    listener_.LineReady(rows_, row_, true);
    ++rows_;
  }

  void EndPicture(double end) {
    if (!in_picture_) return;
    in_picture_ = false;
    stop_at_ = -1;
    PictureEnd e;
    e.end_s = std::max(0.0, Seconds(end));
    e.lines = rows_;
    e.complete = rows_ > 0 ? 1.0 : 0.0;  // a chart runs until it stops: what came is all of it
    // The correction the rows were sampled with (a chart's typical row, a MORVIK picture's fit).
    const double applied = kind_ == Kind::kWefax && row_periods_.Median() > 0 ? row_periods_.Median() : period_;
    e.clock_ppm = (applied / nominal_period_ - 1) * 1e6;
    e.offset_hz = offset_hz_;
    // The moment estimate means little on a fading path: kept to a range that reads sensibly.
    e.snr_db = std::clamp(snr_.SnrDb().value_or(0.0), kMinReportedSnrDb, kMaxReportedSnrDb);
    listener_.PictureEnded(e);
    stage_ = Stage::kIdle;
    offset_hz_ = 0;
    timing_.reset();
    if (options_.forced_mode == modes::kMorvikFaxModeName && !finished_) stage_ = Stage::kMorvikWaitSync;
  }

  DecodeListener& listener_;
  FaxOptions options_;
  bool usable_;
  const FrontEnd& front_;
  SnrMeter snr_, lead_snr_;
  double wr_;
  std::vector<std::complex<float>> ring_;
  std::vector<float> power_;  // |z|^2 beside each step, for the noise of a stretch
  std::size_t mask_;
  std::int64_t n_ = 0;
  static constexpr std::uint8_t kToneFlag = 1, kCrashFlag = 2;
  // Searched again on opening: a new chain's first pulse lies at most a line of 60 a minute and
  // its own length before the dark; a chain's later pulses come after the dark that reopens it.
  static constexpr double kSearchBackSeconds = 1.5;
  static constexpr double kSearchOpenSeconds = 3.5, kDarkCellsSeconds = 0.25, kDarkShareToOpen = 0.76, kDarkLevel = 0.4;
  std::vector<std::uint8_t> flags_ = std::vector<std::uint8_t>(std::size_t{1} << kRingBits, 0);
  std::vector<std::uint8_t> dark_cells_ = std::vector<std::uint8_t>(static_cast<std::size_t>(kDarkCellsSeconds * 1000), 0);
  std::size_t cell_at_ = 0;
  int dark_count_ = 0, cell_fill_ = 0;
  bool cell_tone_ = true;
  std::complex<float> cell_sum_{};
  std::int64_t search_open_until_ = -1, searched_to_ = 0;
  static constexpr std::int64_t kCatchUpSamples = 600;
  bool was_idle_search_ = false;
  ToneGate gate_;
  std::int64_t no_tone_run_ = 0;
  std::complex<float> pair_{0.0f, 0.0f};
  bool tone_ = false;
  float magnitude_average_ = 0.0f, last_pair_video_ = 0.0f, last_video_ = 0.0f;
  int crash_steps_ = 0, strong_run_ = 0;
  FaxToneWindows windows_;
  std::int64_t window_index_ = 0;
  int smooth_len_;
  std::vector<float> smooth_;
  double smooth_scale_;  // 1 / smooth_len_
  std::size_t smooth_at_ = 0;
  int noisy_len_;  // the same for pulses in noisy phasing
  std::vector<float> noisy_smooth_;
  double noisy_scale_;
  std::size_t noisy_at_ = 0;
  double noisy_sum_ = 0;
  bool noisy_phasing_ = false, phasing_snr_judged_ = false;
  FaxRunFinder pulses_, syncs_;
  FaxToneRun start_runs_[3];
  FaxToneRun stop_run_;
  FaxSteadyTones steady_;
  FaxToneRun steady_start_runs_[2];  // IOC 576, 288
  FaxToneRun steady_stop_run_;
  bool wefax_allowed_ = true, morvik_allowed_ = true, finished_ = false;

  Stage stage_ = Stage::kIdle;
  Kind kind_ = Kind::kWefax;
  int ioc_ = 576, lpm_ = 120, start_tone_ = 0;
  bool start_steady_ = false;  // the start signal came as a steady audio tone
  double start_begin_ = 0, start_end_ = 0;

  std::vector<Pulse> chain_;
  double chain_period_ = 0;
  int chain_lpm_ = 0;
  bool chain_confirmed_ = false, phasing_from_start_ = false;
  std::int64_t phasing_checked_k_ = -1;  // last line after the pulses judged still phasing
  int faded_lines_ = 0;
  Pulse last_pulse_{0, 0, 0};
  bool last_pulse_ok_ = false;

  double acquire_from_ = 0;
  int acquire_lpm_ = 0;

  bool in_picture_ = false, measured_by_phasing_ = false;
  double picture_power_ = 0;  // sum of |z|^2 over the picture so far
  double window_power_ = 0;   // ... over the tone window being filled
  std::int64_t picture_steps_ = 0;
  int width_ = 0, height_ = 0, rows_ = 0;
  double next_start_ = 0, period_ = 0, nominal_period_ = 1;
  double stop_at_ = -1, lost_at_ = -1;
  double window_samples_ = 0, sharpen_ = 0;
  double offset_hz_ = 0;  // receiver tuning error measured over the phasing
  std::unique_ptr<FaxChartTiming> timing_;
  FaxRowPeriods row_periods_;
  std::vector<std::uint8_t> row_;
  std::vector<float> values_;

  double morvik_base_ = 0;
  int morvik_phasing_ = 0;
  std::unique_ptr<FaxLineFit> morvik_fit_;
  std::vector<double> sync_lengths_;
  std::int64_t last_sync_line_ = 0;
  double last_sync_at_ = -1;  // working sample of the last sync that joined the fit
};

}  // namespace

std::unique_ptr<BandDecoder> MakeFaxBandDecoder(const FrontEnd& front, DecodeListener& listener, const FaxOptions& options) {
  if (!Usable(front.InputRate())) return nullptr;
  return std::make_unique<FaxDecoder>(front, listener, options);
}

std::unique_ptr<StreamDecoder> MakeFaxDecoder(double sample_rate, DecodeListener& listener, const FaxOptions& options) {
  auto shared = std::make_unique<SharedFrontEnd>(Usable(sample_rate) ? sample_rate : kMinInputRate, 1, kFeedChunk);
  if (Usable(sample_rate)) shared->Add(MakeFaxBandDecoder(shared->Front(), listener, options));
  return shared;
}

}  // namespace morvik::decode
