#include "platform/box/receiver_input.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_source.h"
#include "platform/box/registers.h"

namespace morvik {
namespace {

using Nanos = VirtualClock::Nanos;

constexpr std::size_t kInputBlockSamples = 2048;
// Over 2.7 s of estimates: the demodulator's delay (the sync conditioner holds its estimates
// back 1 s) and a block, with room to spare.
constexpr std::size_t kEstimateRingSize = 1 << 15;
constexpr double kSkipSeconds = 0.5;     // input further ahead than this is passed over, not demodulated
constexpr double kWarmUpSeconds = 0.05;  // demodulated ahead of a point reached by skipping

// std::llround (halves away from zero) for |x| < 2^52, without the library call: the engines
// read a level every tick.
std::int64_t RoundHalfAway(double x) {
  const auto whole = static_cast<std::int64_t>(x);  // towards zero, exact
  const double rest = x - static_cast<double>(whole);
  return whole + (rest >= 0.5) - (rest <= -0.5);
}

}  // namespace

std::uint8_t LevelOfHz(double hz) {
  // No tone reads as black; so does a NaN, which samples far outside -1..1 (a float recording
  // may hold any value) make of the demodulator's arithmetic.
  if (!(hz > kNoToneHz)) return static_cast<std::uint8_t>(kReceivedBlackLevel);
  const double level = kReceivedBlackLevel + (hz - kToneBlackHz) * (kReceivedWhiteLevel - kReceivedBlackLevel) /
                                                 (kToneWhiteHz - kToneBlackHz);
  // Clamped before rounding: the rounding converts to an integer, which an infinity does not fit.
  return static_cast<std::uint8_t>(RoundHalfAway(std::clamp(level, 0.0, 255.0)));
}

ReceiverInput::ReceiverInput(std::unique_ptr<AudioSource> source, double clock_ppm,
                             const DemodulatorFactory& make_demodulator, SyncReading sync)
    : source_(std::move(source)) {
  rate_ = source_->SampleRate() * (1.0 + clock_ppm * 1e-6);
  demodulator_ = make_demodulator(rate_);
  if (sync == SyncReading::kQualified) demodulator_ = ConditionSyncs(std::move(demodulator_), rate_);
  decimation_ = demodulator_->Decimation();
  delay_samples_ = demodulator_->DelaySamples();
  present_delay_samples_ = demodulator_->PresentDelaySamples();
  end_ = source_->Frames();
  block_.resize(kInputBlockSamples);
  estimate_block_.resize(kInputBlockSamples + 1);
  present_block_.resize(kInputBlockSamples + 1);
  estimate_ring_.assign(kEstimateRingSize, kNoToneHz);
  present_ring_.assign(kEstimateRingSize, kNoToneHz);
  // A recording of known length needs no look at the input between strobes; a live device or a
  // stream of unknown length is followed as the clock runs (blocking on a live device).
  attention_at_ = end_ < 0 ? 0 : kNever;
  UpdateEndTime();
}

ReceiverInput::~ReceiverInput() = default;

void ReceiverInput::UpdateEndTime() { end_time_ = end_ >= 0 ? TimeOfSample(end_) : kNever; }

double ReceiverInput::SampleAt(Nanos t) const {
  return static_cast<double>(t) * 1e-9 * rate_ + static_cast<double>(offset_);
}

Nanos ReceiverInput::TimeOfSample(std::int64_t sample) const {
  return static_cast<Nanos>(std::ceil(static_cast<double>(sample - offset_) / rate_ * 1e9));
}

std::uint8_t ReceiverInput::LevelAt(Nanos t, LevelReading reading) {
  if (end_ >= 0 && t >= end_time_) return LevelOfHz(kNoToneHz);
  return LevelOfHz(EstimateAt(SampleAt(t), reading));
}

std::int64_t ReceiverInput::EstimateIndex(double sample, double delay_samples) const {
  const double completed_at = sample + delay_samples - static_cast<double>(demod_origin_) + 1.0;
  return std::max<std::int64_t>(0, RoundHalfAway(completed_at / decimation_) - 1);
}

// The estimate of `reading` centred nearest to the input sample position `sample`,
// demodulating the input up to it first (the present reading needs less input ahead).
float ReceiverInput::EstimateAt(double sample, LevelReading reading) {
  const bool present = reading == LevelReading::kPresent;
  const double delay = present ? present_delay_samples_ : delay_samples_;
  for (;;) {
    const std::int64_t needed = demod_origin_ + (EstimateIndex(sample, delay) + 1) * decimation_;
    if (pos_ >= needed || end_ == pos_) break;
    sample += PullInput(needed);
  }
  const std::int64_t made = present ? present_estimates_ : estimates_;
  if (made == 0) return kNoToneHz;
  std::int64_t j = std::min(EstimateIndex(sample, delay), made - 1);
  j = std::max<std::int64_t>(j, made - static_cast<std::int64_t>(kEstimateRingSize) + 1);
  return (present ? present_ring_ : estimate_ring_)[static_cast<std::size_t>(j) % kEstimateRingSize];
}

void ReceiverInput::Store(std::vector<float>& ring, std::int64_t& count, const std::vector<float>& block,
                          std::size_t made) {
  for (std::size_t i = 0; i < made; ++i)
    ring[static_cast<std::size_t>(count + static_cast<std::int64_t>(i)) % kEstimateRingSize] = block[i];
  count += static_cast<std::int64_t>(made);
}

// One step towards having input up to sample `needed`: passes over a long stretch nobody
// listens to, or reads and demodulates one block. Returns how far the mapping from virtual time
// to input samples moved (a live device that dropped samples).
double ReceiverInput::PullInput(std::int64_t needed) {
  if (source_->Live()) {
    const std::int64_t at = source_->Position();
    if (at > pos_) {
      // The device dropped audio nobody read (the program sat at a menu). When even the audio
      // for the present went with it, the clock has fallen too far behind the sound card: the
      // present moves on to the oldest audio still held.
      pos_ = at;
      RestartDemodulator();
      if (needed >= at) return 0.0;
      const std::int64_t slip = at - needed;
      offset_ += slip;
      UpdateEndTime();
      return static_cast<double>(slip);
    }
  }
  const auto skip_limit = static_cast<std::int64_t>(kSkipSeconds * rate_);
  const auto warm_up = static_cast<std::int64_t>(kWarmUpSeconds * rate_ + delay_samples_);
  if (needed - warm_up - pos_ > skip_limit) {
    const std::int64_t want = needed - warm_up - pos_;
    const std::int64_t passed = source_->Skip(want);
    pos_ += passed;
    RestartDemodulator();
    if (passed < want) InputEnded();
    return 0.0;
  }
  const std::size_t got = source_->Read(block_.data(), block_.size());
  if (got == 0) {
    InputEnded();
    return 0.0;
  }
  const std::size_t made =
      demodulator_->ProcessWithPresent(block_.data(), got, estimate_block_.data(), present_block_.data());
  Store(estimate_ring_, estimates_, estimate_block_, made);
  Store(present_ring_, present_estimates_, present_block_, made);
  pos_ += static_cast<std::int64_t>(got);
  if (pos_ == end_) DrainDemodulator();  // a recording of known length read to its end
  return 0.0;
}

void ReceiverInput::RestartDemodulator() {
  demodulator_->Reset();
  demod_origin_ = pos_;
  estimates_ = 0;
  present_estimates_ = 0;
}

// At the input's end what the demodulator holds back comes out, so the input's last lines are
// read as they came.
void ReceiverInput::DrainDemodulator() {
  for (;;) {
    const std::size_t made = demodulator_->Drain(estimate_block_.data(), estimate_block_.size());
    if (made == 0) break;
    Store(estimate_ring_, estimates_, estimate_block_, made);
  }
}

void ReceiverInput::InputEnded() {
  DrainDemodulator();
  end_ = pos_;
  attention_at_ = kNever;
  UpdateEndTime();
}

void ReceiverInput::Attend(Nanos now) {
  for (;;) {
    const auto needed = static_cast<std::int64_t>(SampleAt(now)) + 1;
    if (pos_ >= needed || end_ == pos_) break;
    PullInput(needed);
  }
  if (end_ != pos_) attention_at_ = TimeOfSample(pos_);
}

}  // namespace morvik
