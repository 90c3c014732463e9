#include "platform/box/interface_box.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_file_sink.h"
#include "platform/audio/audio_file_source.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/box/demodulator.h"
#include "platform/input/options.h"
#include "platform/setup_error.h"
#include "platform/box/tone_generator.h"

namespace morvik {
namespace {

using Nanos = VirtualClock::Nanos;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

constexpr std::size_t kInputBlockSamples = 2048;
constexpr std::size_t kEstimateRingSize = 1 << 14;  // over 2 s of estimates: far more than one block
constexpr double kSkipSeconds = 0.5;     // input further ahead than this is passed over, not demodulated
constexpr double kWarmUpSeconds = 0.05;  // demodulated ahead of a point reached by skipping
constexpr Nanos kRenderStepNanos = 10'000'000;  // output is rendered at least every 10 ms of virtual time
constexpr std::size_t kRenderBlockSamples = 4096;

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

InterfaceBox::InterfaceBox(VirtualClock& clock, std::unique_ptr<AudioSource> input,
                           std::unique_ptr<AudioSink> output, double clock_ppm, DemodulatorFactory make_demodulator,
                           SyncReading sync)
    : clock_(clock), input_(std::move(input)), output_(std::move(output)) {
  const double rate_factor = 1.0 + clock_ppm * 1e-6;
  if (input_) {
    input_rate_ = input_->SampleRate() * rate_factor;
    demodulator_ = make_demodulator(input_rate_);
    if (sync == SyncReading::kQualified) demodulator_ = ConditionSyncs(std::move(demodulator_), input_rate_);
    decimation_ = demodulator_->Decimation();
    delay_samples_ = demodulator_->DelaySamples();
    input_end_ = input_->Frames();
    block_.resize(kInputBlockSamples);
    estimate_block_.resize(kInputBlockSamples + 1);
    estimate_ring_.assign(kEstimateRingSize, kNoToneHz);
  }
  if (output_) {
    output_rate_ = output_->SampleRate() * rate_factor;
    tone_ = std::make_unique<ToneGenerator>(output_rate_);
    render_block_.resize(kRenderBlockSamples);
    hook_ = clock_.AddHook([this] { OnClockHook(); });
  }
  // A recording of known length needs no look at the input between strobes; a live device or a
  // stream of unknown length is followed as the clock runs (blocking on a live device).
  attention_at_ = (input_ && input_end_ < 0) ? 0 : kNever;
  UpdateClockStop();
  UpdateNibble();
}

InterfaceBox::~InterfaceBox() {
  if (!output_) return;
  clock_.RemoveHook(hook_);
  if (transmitting_) RenderTo(clock_.Now());
  output_->Finish();
}

// ---- registers ------------------------------------------------------------------------------

std::uint8_t InterfaceBox::ReadStatus() {
  const Nanos now = clock_.Now();
  if (now >= attention_at_) Attend(now);
  std::uint8_t clock_bit = 0;
  if (now < clock_stop_at_) {
    if (now >= next_edge_) {
      const Nanos half = now / kHalfTickNanos;
      clock_high_ = half % 2 == 0;  // high in the first half of every tick
      next_edge_ = (half + 1) * kHalfTickNanos;
    }
    if (clock_high_) clock_bit = kStatusClockBit;
  }
  return static_cast<std::uint8_t>(nibble_ << kStatusNibbleShift | clock_bit | kStatusUnusedBits);
}

// Until the next clock edge, the clock's stop or the next look at a live input, whichever comes
// first; once the clock has stopped, until a write starts a transmission.
Nanos InterfaceBox::StatusSteadyUntil() const {
  if (clock_.Now() >= clock_stop_at_) return attention_at_;
  return std::min({next_edge_, clock_stop_at_, attention_at_});
}

void InterfaceBox::WriteControl(std::uint8_t value) {
  const std::uint8_t falling = control_ & ~value;
  control_ = value;
  if (falling & kControlStrobeBit) latched_ = LevelAt(clock_.Now());
  if ((falling & kControlPreambleBit) && !transmitting_) StartTransmission(clock_.Now());
  UpdateNibble();
}

void InterfaceBox::WriteData(std::uint8_t value) {
  const Nanos now = clock_.Now();
  if (transmitting_) RenderTo(now);
  tone_value_ = value;
  if (tone_) tone_->SetTone(value);
  if (transmitting_ && value == kToneOff) EndTransmission(now);
}

std::uint8_t InterfaceBox::ReadData() { return tone_value_; }

void InterfaceBox::UpdateNibble() { nibble_ = (control_ & kControlLowerHalfBit) ? (latched_ & 0x0F) : (latched_ >> 4); }

// The clock runs while the recording lasts, always while a transmission is on, and always when
// there is no input at all.
void InterfaceBox::UpdateClockStop() {
  input_end_time_ = input_ && input_end_ >= 0 ? TimeOfSample(input_end_) : kNever;
  clock_stop_at_ = !input_ || transmitting_ || input_end_ < 0 ? kNever : input_end_time_;
}

// ---- input ------------------------------------------------------------------------------------

double InterfaceBox::SampleAt(Nanos t) const {
  return static_cast<double>(t) * 1e-9 * input_rate_ + static_cast<double>(input_offset_);
}

Nanos InterfaceBox::TimeOfSample(std::int64_t sample) const {
  return static_cast<Nanos>(std::ceil(static_cast<double>(sample - input_offset_) / input_rate_ * 1e9));
}

std::uint8_t InterfaceBox::LevelAt(Nanos t) {
  if (!input_) return LevelOfHz(kNoToneHz);
  if (input_end_ >= 0 && t >= input_end_time_) return LevelOfHz(kNoToneHz);
  return LevelOfHz(EstimateAt(SampleAt(t)));
}

std::int64_t InterfaceBox::EstimateIndex(double sample) const {
  const double completed_at = sample + delay_samples_ - static_cast<double>(demod_origin_) + 1.0;
  return std::max<std::int64_t>(0, RoundHalfAway(completed_at / decimation_) - 1);
}

// The estimate centred nearest to the input sample position `sample`, demodulating the input
// up to it first.
float InterfaceBox::EstimateAt(double sample) {
  for (;;) {
    const std::int64_t needed = demod_origin_ + (EstimateIndex(sample) + 1) * decimation_;
    if (input_pos_ >= needed || input_end_ == input_pos_) break;
    sample += PullInput(needed);
  }
  if (estimates_ == 0) return kNoToneHz;
  std::int64_t j = std::min(EstimateIndex(sample), estimates_ - 1);
  j = std::max<std::int64_t>(j, estimates_ - static_cast<std::int64_t>(kEstimateRingSize) + 1);
  return estimate_ring_[static_cast<std::size_t>(j) % kEstimateRingSize];
}

// One step towards having input up to sample `needed`: passes over a long stretch nobody
// listens to, or reads and demodulates one block. Returns how far the mapping from virtual time
// to input samples moved (a live device that dropped samples).
double InterfaceBox::PullInput(std::int64_t needed) {
  if (input_->Live()) {
    const std::int64_t at = input_->Position();
    if (at > input_pos_) {
      // The device dropped audio nobody read (the program sat at a menu). When even the audio
      // for the present went with it, the clock has fallen too far behind the sound card: the
      // present moves on to the oldest audio still held.
      input_pos_ = at;
      RestartDemodulator();
      if (needed >= at) return 0.0;
      const std::int64_t slip = at - needed;
      input_offset_ += slip;
      UpdateClockStop();
      return static_cast<double>(slip);
    }
  }
  const auto skip_limit = static_cast<std::int64_t>(kSkipSeconds * input_rate_);
  if (needed - input_pos_ > skip_limit) {
    const auto warm_up = static_cast<std::int64_t>(kWarmUpSeconds * input_rate_ + delay_samples_);
    const std::int64_t want = needed - warm_up - input_pos_;
    const std::int64_t passed = input_->Skip(want);
    input_pos_ += passed;
    RestartDemodulator();
    if (passed < want) InputEnded();
    return 0.0;
  }
  const std::size_t got = input_->Read(block_.data(), block_.size());
  if (got == 0) {
    InputEnded();
    return 0.0;
  }
  const std::size_t made = demodulator_->Process(block_.data(), got, estimate_block_.data());
  for (std::size_t i = 0; i < made; ++i)
    estimate_ring_[static_cast<std::size_t>(estimates_ + static_cast<std::int64_t>(i)) % kEstimateRingSize] =
        estimate_block_[i];
  estimates_ += static_cast<std::int64_t>(made);
  input_pos_ += static_cast<std::int64_t>(got);
  return 0.0;
}

void InterfaceBox::RestartDemodulator() {
  demodulator_->Reset();
  demod_origin_ = input_pos_;
  estimates_ = 0;
}

void InterfaceBox::InputEnded() {
  input_end_ = input_pos_;
  attention_at_ = kNever;
  UpdateClockStop();
}

// A live device or a stream of unknown length: the clock may not run ahead of the input, so
// take (and on a live device wait for) the input up to now.
void InterfaceBox::Attend(Nanos now) {
  for (;;) {
    const auto needed = static_cast<std::int64_t>(SampleAt(now)) + 1;
    if (input_pos_ >= needed || input_end_ == input_pos_) break;
    PullInput(needed);
  }
  if (input_end_ != input_pos_) attention_at_ = TimeOfSample(input_pos_);
}

// ---- output ----------------------------------------------------------------------------------

void InterfaceBox::StartTransmission(Nanos now) {
  transmitting_ = true;
  if (output_) {
    if (transmitted_before_) {
      const Nanos gap = std::min(now - tx_end_, kMaxGapNanos);
      output_->WriteGap(static_cast<std::size_t>(std::llround(static_cast<double>(gap) * 1e-9 * output_rate_)));
    }
    tx_start_ = now;
    tx_samples_ = 0;
    next_render_ = now + kRenderStepNanos;
  }
  UpdateClockStop();
}

void InterfaceBox::EndTransmission(Nanos now) {
  transmitting_ = false;
  transmitted_before_ = true;
  tx_end_ = now;
  UpdateClockStop();
}

void InterfaceBox::RenderTo(Nanos t) {
  if (!output_) return;
  const auto target = static_cast<std::int64_t>(static_cast<double>(t - tx_start_) * 1e-9 * output_rate_);
  while (tx_samples_ < target) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - tx_samples_, kRenderBlockSamples));
    tone_->Render(render_block_.data(), n);
    output_->Write(render_block_.data(), n);
    tx_samples_ += static_cast<std::int64_t>(n);
  }
}

// Keeps the output flowing while the program times a tone by the time of day rather than by
// writes (a live sound card must not wait for the tone's end to hear it).
void InterfaceBox::OnClockHook() {
  if (!transmitting_) return;
  const Nanos now = clock_.Now();
  if (now < next_render_) return;
  RenderTo(now);
  next_render_ = now + kRenderStepNanos;
}

// ---- construction ------------------------------------------------------------------------------

namespace {

// Twice the 2300 Hz white tone and room for the band filter's edge.
constexpr int kMinRecordingRateHz = 4800;

// One file under two names (a link, "./", another path) is the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::unique_ptr<PortDevice> CreateInterfaceBox(const Options& options, VirtualClock& clock) {
  if (!options.rx_file && !options.tx_file && !options.rx_device && !options.tx_device) return nullptr;
  if (options.rx_file && options.rx_device) throw SetupError("--rx and --rx-device cannot be used together");
  if (options.tx_file && options.tx_device) throw SetupError("--tx and --tx-device cannot be used together");
  PrepareAudioDeviceNames(options.rx_device ? &*options.rx_device : nullptr,
                          options.tx_device ? &*options.tx_device : nullptr);
  std::unique_ptr<AudioSource> input;
  if (options.rx_file) {
    input = OpenAudioFileSource(*options.rx_file);
    if (input->SampleRate() < kMinRecordingRateHz)
      throw SetupError("cannot read audio file " + *options.rx_file + ": " + std::to_string(input->SampleRate()) +
                       " Hz is too low a sample rate to carry the 2300 Hz white tone (at least " +
                       std::to_string(kMinRecordingRateHz) + " Hz)");
  }
  else if (options.rx_device) input = OpenCaptureDevice(*options.rx_device);
  std::unique_ptr<AudioSink> output;
  if (options.tx_file && options.rx_file && SameFile(*options.rx_file, *options.tx_file))
    throw SetupError("--tx " + *options.tx_file + " is the --rx recording; it would be overwritten");
  if (options.tx_file) output = CreateWavFileSink(*options.tx_file, options.tx_rate);
  else if (options.tx_device) output = OpenPlaybackDevice(*options.tx_device, options.tx_rate);
  return std::make_unique<InterfaceBox>(clock, std::move(input), std::move(output), options.clock_ppm,
                                        CreateDemodulator,
                                        options.plain_sync ? SyncReading::kPlain : SyncReading::kQualified);
}

}  // namespace morvik
