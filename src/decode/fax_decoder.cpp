#include "decode/fax_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/fax_band.h"
#include "decode/fax_chart.h"
#include "decode/fax_idle_search.h"
#include "decode/fax_morvik_picture.h"
#include "decode/fax_phasing.h"
#include "decode/fax_start_stop.h"
#include "decode/fax_video_search.h"
#include "decode/front_end.h"
#include "modes/fax_modes.h"
#include "platform/dsp/fast_arg.h"
#include "platform/dsp/tone_gate.h"

namespace morvik::decode {
namespace {

using modes::kMorvikFax;

constexpr double kMinInputRate = 6000.0;   // the band reaches 2700 Hz
constexpr std::size_t kFeedChunk = 16384;  // input samples taken at a time
// Rows wait this long behind the newest audio, so that a stop signal is confirmed before the
// rows it covers are given out.
constexpr double kChartLagSeconds = (FaxStartStop::kStopConfirmWindows + 4) * FaxToneWindows::kWindowSeconds;
constexpr double kLostToneSeconds = 10.0;  // no tone this long ends a picture
constexpr double kMinReportedSnrDb = -20.0, kMaxReportedSnrDb = 60.0;

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
std::uint8_t ToByte(double v) { return v == v ? static_cast<std::uint8_t>(Clamp01(v) * 255.0 + 0.5) : 0; }

// What the decoder is doing: looking for a start signal or phasing (idle), following a start
// signal to its end, following phasing, judging a chart without phasing, receiving a chart or
// picture, or waiting for a forced MORVIK picture's first sync.
enum class Stage { kIdle, kStart, kPhasing, kAcquire, kChart, kMorvikWaitSync };
enum class Kind { kWefax, kMorvik };

bool Usable(double sample_rate) { return sample_rate >= kMinInputRate && std::isfinite(sample_rate); }

// Holds the stage and hands each working sample to the pieces it needs: the start and stop
// signals always, the pulse and sync search where a phasing or MORVIK picture can be, the
// picture being received.
class FaxDecoder final : public BandDecoder,
                         FaxStartStopListener,
                         FaxVideoSearch::ReplayListener,
                         FaxRowSink {
 public:
  FaxDecoder(const FrontEnd& front, DecodeListener& listener, const FaxOptions& options)
      : listener_(listener),
        options_(options),
        usable_(Usable(front.InputRate())),
        front_(front),
        snr_(front_.NoiseBandwidthHz()),
        lead_snr_(front_.NoiseBandwidthHz()),
        wr_(kWorkingRateHz),
        wefax_allowed_(options_.forced_mode.empty() || options_.forced_mode == modes::kWefaxModeName),
        morvik_allowed_(options_.forced_mode.empty() || options_.forced_mode == modes::kMorvikFaxModeName),
        band_(wr_),
        gate_(wr_ / 2),
        video_(wr_),
        idle_(wr_, video_.BoxLength()),
        signals_(wr_, front.InputRate(), front.BandDelaySeconds(), wefax_allowed_, morvik_allowed_),
        phasing_(band_, options_, lead_snr_, front_.NoiseBandwidthHz()),
        chart_(band_),
        morvik_(band_, options_) {
    if (modes::FindRadiofaxIoc(options_.ioc)) ioc_ = options_.ioc;
    if (!usable_) return;
    if (options_.forced_mode == modes::kWefaxModeName) EnterAcquire(0.0, options_.lpm);
    if (options_.forced_mode == modes::kMorvikFaxModeName) stage_ = Stage::kMorvikWaitSync;
  }

  void Take(std::span<const BandSample> band) override {
    if (!usable_ || finished_) return;
    PairAngles(band);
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
      band_.StorePower(power);
      if (power < kFaxMaxAmplitude) signals_.AddPower(power);
      Push(b.lag);
    }
    Advance(false);
  }

  bool ReadsHz() const override { return false; }  // its own video from the lag products

  bool StartAt(std::int64_t working, std::int64_t input) override {
    if (!options_.forced_mode.empty()) return false;  // a forced mode waits from the stream's start
    band_.StartAt(working);
    video_.StartAt(working);
    idle_.StartAt(working);
    signals_.StartAt(working / 2, input);
    // The lead's noise is measured from the last start signal, which may lie before this start.
    lead_unknown_ = working > 0;
    return true;
  }

  // Between charts only. The lead's noise meter is left out: it is cleared at every start signal,
  // and read where a chart begins; one read while it holds less than it should makes the decoder
  // unsure (Unsure).
  bool AddState(StateHash& h) const override {
    if (stage_ != Stage::kIdle || in_picture_ || finished_) return false;
    band_.AddState(h);
    crashes_.AddState(h);
    gate_.AddState(h);
    h.Add(no_tone_run_, pair_, tone_, was_idle_search_, kind_, ioc_, lpm_, start_tone_, start_steady_, start_begin_,
          measured_by_phasing_, stop_at_, lost_at_, sampling_.window, sampling_.sharpen);
    video_.AddState(h);
    idle_.AddState(h);
    signals_.AddState(h);
    phasing_.AddState(h);
    chart_.AddState(h);
    morvik_.AddState(h);
    return true;
  }

  bool Unsure() const override { return unsure_; }

  void TakeAudio(std::span<const float> audio) override {
    if (usable_ && !finished_ && wefax_allowed_) signals_.TakeAudio(audio);
  }

  void Finish() override {
    if (finished_) return;
    finished_ = true;
    if (!usable_) return;
    Advance(true);
    if (stage_ == Stage::kChart) EndPicture(static_cast<double>(band_.Count()));
  }

 private:
  // ---- per working sample ----
  // The start and stop signals and the no-tone gate are judged on pairs of steps (3000 a second
  // is plenty for alternations up to 675 a second); phasing pulses and syncs, which time the
  // lines, on every step, and only where they can matter: a chart being received needs neither.
  void Push(std::complex<float> p) {
    const std::complex<float> kept = crashes_.Limit(p);
    const std::int64_t i = band_.StoreStep(kept);
    const std::size_t slot = video_.NextSlot();
    pair_ += p;
    if (i & 1) TakePair();
    band_.StoreFlags(i, static_cast<std::uint8_t>((tone_ ? FaxBand::kToneFlag : 0) | (kept == p ? 0 : FaxBand::kCrashFlag)));
    const bool idle_search = wefax_allowed_ && stage_ == Stage::kIdle;
    const bool was_idle_search = was_idle_search_;
    was_idle_search_ = idle_search;
    if (idle_search) {
      FaxIdleSearch::Replay replay;
      const bool searching = idle_.Searching(i, kept, tone_, band_, replay);
      Replay(replay);
      if (!searching) return;
    } else if (stage_ == Stage::kPhasing) {
      idle_.KeepOpen(i);
    } else {
      Replay(idle_.Leave(i, was_idle_search, band_));
    }
    const bool want_pulses = wefax_allowed_ && (stage_ == Stage::kIdle || stage_ == Stage::kPhasing);
    const bool want_syncs = stage_ == Stage::kMorvikWaitSync || (stage_ == Stage::kChart && kind_ == Kind::kMorvik);
    if (!want_pulses && !want_syncs) return;
    const FaxVideoSearch::Found found = video_.Search(i, p, kept, tone_, want_pulses, want_syncs, slot, phasing_.Noisy());
    if (found.pulse) OnPulse(video_.Pulse());
    if (found.sync) OnSync(video_.Sync());
  }

  void Replay(const FaxIdleSearch::Replay& replay) {
    if (replay.from >= replay.to) return;
    phasing_.ForgetLastPulse();
    video_.Replay(band_, replay.from, replay.to, replay.state_only, phasing_.Noisy(), *this);
  }

  // The pairs of steps the block completes, summed as Push and TakePair sum them, and their
  // angles all at once (FastArgs): the start and stop signals' video.
  void PairAngles(std::span<const BandSample> band) {
    pair_re_.clear(), pair_im_.clear();
    std::complex<float> pair = pair_;
    std::int64_t i = band_.Count();
    for (const BandSample& b : band) {
      pair += b.lag;
      if (i++ & 1) {
        const std::complex<float> p = pair * 0.5f;
        pair_re_.push_back(p.real()), pair_im_.push_back(p.imag());
        pair = 0;
      }
    }
    pair_angles_.resize(pair_re_.size());
    FastArgs(pair_im_.data(), pair_re_.data(), pair_re_.size(), pair_angles_.data());
    next_pair_ = 0;
  }

  void TakePair() {
    const std::complex<float> p = pair_ * 0.5f;
    pair_ = 0;
    // |p| is about the product of two successive amplitudes. Impossible input (NaN, infinities)
    // gives no tone, and the gate's working level stays sound.
    float amplitude = std::sqrt(std::sqrt(std::norm(p)));
    if (!(amplitude < kFaxMaxAmplitude)) amplitude = 0.0f;
    tone_ = gate_.Tone(amplitude);
    const std::int64_t lost = static_cast<std::int64_t>(kLostToneSeconds * wr_);
    const bool was_lost = no_tone_run_ >= lost;
    no_tone_run_ = tone_ ? 0 : no_tone_run_ + 2;
    if (stage_ == Stage::kChart && !was_lost && no_tone_run_ >= lost)
      lost_at_ = static_cast<double>(band_.Count()) - no_tone_run_;
    signals_.TakePair(FaxVideoOfArg(pair_angles_[next_pair_++]), tone_, crashes_.TakeCrashed(), *this);
  }

  double Seconds(double t) const { return t / wr_ - front_.BandDelaySeconds(); }
  double WefaxPeriod(int lpm) const { return modes::RadiofaxLineSeconds(lpm) * wr_; }

  // ---- start and stop signals ----
  void OnStart(int s, bool steady, double begin) override {
    if (stage_ == Stage::kChart) EndPicture(begin);
    ResetPhasing(Stage::kStart);
    kind_ = s == 0 ? Kind::kMorvik : Kind::kWefax;
    ioc_ = modes::FindRadiofaxIoc(options_.ioc) ? options_.ioc : s == 2 ? 288 : 576;
    start_begin_ = begin;
    start_tone_ = s;
    start_steady_ = steady;
    ClearLead();
  }

  void OnStop(double begin) override {
    if ((stage_ == Stage::kChart && kind_ == Kind::kWefax) || stage_ == Stage::kAcquire)
      stop_at_ = begin;
    else if (stage_ == Stage::kStart || stage_ == Stage::kPhasing)
      stage_ = Stage::kIdle;
  }

  void OnStartEnded(double end) override {
    phasing_.StartEnded(end);
    ClearLead();  // the phasing's steady tones measure the noise better than the start's
    if (kind_ == Kind::kMorvik) {
      BeginMorvik(end, kMorvikFax.phasing_lines);
      return;
    }
    ResetPhasing(Stage::kPhasing);
    phasing_.FollowStart();
  }

  void OnSteadyCarrier() override { ResetPhasing(Stage::kIdle); }

  bool AwaitsStartEnd(int s, bool steady) const override {
    if (stage_ != Stage::kStart || start_steady_ != steady) return false;
    if (steady) return start_tone_ == s;
    return kind_ == (s == 0 ? Kind::kMorvik : Kind::kWefax) && (s == 0 || start_tone_ == s);
  }

  bool SyncsSince(double at) const override {
    return stage_ == Stage::kChart && kind_ == Kind::kMorvik && morvik_.LastSyncAt() >= at;
  }

  double PicturePower() const override {
    return in_picture_ && picture_steps_ > 0 ? picture_power_ / static_cast<double>(picture_steps_) : 0.0;
  }

  // ---- radiofax phasing and acquisition ----
  bool Idle() const override { return stage_ == Stage::kIdle; }

  void OnPulse(const FaxRun& run) override {
    if (!wefax_allowed_) return;
    if (stage_ != Stage::kIdle && stage_ != Stage::kPhasing) return;
    if (!phasing_.OnPulse(run, stage_ == Stage::kPhasing) || stage_ != Stage::kIdle) return;
    stage_ = Stage::kPhasing;
    phasing_.FoundAlone();
    start_begin_ = phasing_.ChainBegin();
    // No start signal says otherwise (one given up on earlier says nothing of this chart).
    ioc_ = modes::FindRadiofaxIoc(options_.ioc) ? options_.ioc : modes::kRadiofaxIocs[0].ioc;
  }

  void CheckPhasing() {
    if (stage_ != Stage::kPhasing) return;
    const FaxPhasing::Verdict v = phasing_.Check(static_cast<double>(band_.Count()) - video_.BoxLength(), start_steady_);
    if (v.restart_pulses) video_.RestartPulses();
    switch (v.kind) {
      case FaxPhasing::Verdict::kWait:
        return;
      case FaxPhasing::Verdict::kGiveUp:
        return ResetPhasing(Stage::kIdle);
      case FaxPhasing::Verdict::kChart: {
        const FaxPhasing::ChartTiming t = phasing_.ChartFrom(v.first_line);
        lpm_ = t.lpm;
        measured_by_phasing_ = true;
        ResetPhasing(Stage::kChart);
        return BeginWefax(t.line0, t.period);
      }
      case FaxPhasing::Verdict::kAcquire:
        return EnterAcquire(phasing_.StartEnd(), options_.lpm);
    }
  }

  void ClearLead() {
    lead_snr_.Clear();
    lead_unknown_ = false;
  }

  void ResetPhasing(Stage next) {
    phasing_.Reset();
    stage_ = next;
  }

  void EnterAcquire(double from, int lpm) {
    ResetPhasing(Stage::kAcquire);
    phasing_.Acquire(from, lpm);
    if (!phasing_.FromStart()) start_begin_ = from;
  }

  void CheckAcquire(bool final) {
    if (stage_ != Stage::kAcquire) return;
    const FaxPhasing::Acquired a = phasing_.CheckAcquire(stop_at_, final, modes::FindRadiofaxIoc(ioc_)->width_px);
    if (a.kind == FaxPhasing::Acquired::kGiveUp) {
      stage_ = Stage::kIdle;
      stop_at_ = -1;
    }
    if (a.kind != FaxPhasing::Acquired::kChart) return;
    lpm_ = a.lpm;
    stage_ = Stage::kChart;
    measured_by_phasing_ = false;
    BeginWefax(a.line0, a.period, a.snr);
  }

  // ---- pictures ----
  void BeginWefax(double line0, double period, std::optional<double> noise_snr = std::nullopt) {
    kind_ = Kind::kWefax;
    const int width = modes::FindRadiofaxIoc(ioc_)->width_px;
    if (!noise_snr && lead_unknown_) unsure_ = true;
    const double lead_snr = noise_snr ? *noise_snr : lead_snr_.SnrDb().value_or(60.0);
    sampling_ = chart_.Begin(width, line0, period, WefaxPeriod(lpm_), lead_snr, measured_by_phasing_,
                             options_.straighten && !options_.clock_ppm);
    StartPicture(modes::kWefaxModeName, width, 0, ioc_, lpm_);
  }

  void BeginMorvik(double base, int phasing_lines) {
    kind_ = Kind::kMorvik;
    stage_ = Stage::kChart;
    morvik_.Begin(base, phasing_lines);
    StartPicture(modes::kMorvikFaxModeName, kMorvikFax.width_px, kMorvikFax.height_lines, 0, 0);
  }

  void OnSync(const FaxRun& run) {
    if (stage_ == Stage::kMorvikWaitSync) {
      if (!morvik_.SyncShaped(run)) return;
      start_begin_ = run.begin;
      BeginMorvik(run.begin, 0);
    }
    if (stage_ != Stage::kChart || kind_ != Kind::kMorvik) return;
    morvik_.OnSync(run);
  }

  void StartPicture(std::string_view mode, int width, int height, int ioc, int lpm) {
    rows_ = 0;
    picture_power_ = 0;
    picture_steps_ = 0;
    lost_at_ = -1;
    snr_.Clear();
    PictureStart s;
    s.mode = std::string(mode);
    s.width = width;
    s.height = height;
    s.channels = 1;
    s.start_s = std::max(0.0, Seconds(start_begin_));
    s.ioc = ioc;
    s.lpm = lpm;
    listener_.PictureStarted(s);
    in_picture_ = true;
    row_.assign(static_cast<std::size_t>(width), 0);
  }

  // Gives out every row whose audio has come (all of it when the stream has ended).
  void Advance(bool final) {
    CheckPhasing();
    CheckAcquire(final);
    if (stage_ != Stage::kChart) return;
    const double count = static_cast<double>(band_.Count());
    const std::optional<double> end =
        kind_ == Kind::kWefax
            ? chart_.Advance(count - 2 - (final ? 0 : kChartLagSeconds * wr_), final, stop_at_, lost_at_, count, sampling_, *this)
            : morvik_.Advance(rows_, final, lost_at_, count, sampling_, *this);
    if (end) EndPicture(*end);
  }

  void Row(const std::vector<float>& values) override {
    for (std::size_t x = 0; x < row_.size(); ++x) row_[x] = ToByte(values[x]);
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
    const double applied = kind_ == Kind::kWefax ? chart_.AppliedPeriod() : morvik_.Period();
    const double nominal = kind_ == Kind::kWefax ? chart_.NominalPeriod() : morvik_.NominalPeriod();
    e.clock_ppm = (applied / nominal - 1) * 1e6;
    e.offset_hz = band_.OffsetHz();
    // The moment estimate means little on a fading path: kept to a range that reads sensibly.
    e.snr_db = std::clamp(snr_.SnrDb().value_or(0.0), kMinReportedSnrDb, kMaxReportedSnrDb);
    listener_.PictureEnded(e);
    stage_ = Stage::kIdle;
    band_.ClearOffset();
    chart_.End();
    if (options_.forced_mode == modes::kMorvikFaxModeName && !finished_) stage_ = Stage::kMorvikWaitSync;
  }

  DecodeListener& listener_;
  FaxOptions options_;
  bool usable_;
  const FrontEnd& front_;
  SnrMeter snr_, lead_snr_;
  bool lead_unknown_ = false;  // started partway, no start signal since: the lead's noise is not known
  bool unsure_ = false;
  double wr_;
  bool wefax_allowed_, morvik_allowed_, finished_ = false;

  FaxBand band_;
  FaxCrashLimiter crashes_;
  ToneGate gate_;
  std::int64_t no_tone_run_ = 0;
  std::complex<float> pair_{0.0f, 0.0f};
  std::vector<double> pair_re_, pair_im_, pair_angles_;  // the block's pairs (PairAngles)
  std::size_t next_pair_ = 0;
  bool tone_ = false;
  FaxVideoSearch video_;
  FaxIdleSearch idle_;
  bool was_idle_search_ = false;
  FaxStartStop signals_;
  FaxPhasing phasing_;
  FaxChart chart_;
  MorvikFaxPicture morvik_;

  Stage stage_ = Stage::kIdle;
  Kind kind_ = Kind::kWefax;
  int ioc_ = 576, lpm_ = 120, start_tone_ = 0;
  bool start_steady_ = false;  // the start signal came as a steady audio tone
  double start_begin_ = 0;
  bool measured_by_phasing_ = false;

  bool in_picture_ = false;
  double picture_power_ = 0;  // sum of |z|^2 over the picture so far
  std::int64_t picture_steps_ = 0;
  int rows_ = 0;
  double stop_at_ = -1, lost_at_ = -1;
  FaxRowSampling sampling_;
  std::vector<std::uint8_t> row_;
};

// AddState names every member that holds state: a member added (here or in a part held by value)
// changes this size, and belongs in AddState (or, as scratch, in a word there) before the size is
// brought up to date.
static_assert(sizeof(FaxDecoder) == 1968);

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
