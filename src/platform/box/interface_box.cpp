/*
 * Emulates a port device whose status register carries a clock bit and half of a latched input
 * level, and whose data register sets the transmitted tone. Everything is timed by the virtual
 * clock: reads and writes act at its present instant, and attention_at_, clock_stop_at_ and
 * next_edge_ cache when something next changes, so that a status read is mostly comparisons. A
 * falling strobe in WriteControl latches a level that ReadStatus then returns four bits at a time.
 * A falling preamble bit starts a transmission, which lasts until WriteData gets kToneOff.
 * CreateInterfaceBox checks the settings and opens the audio ends.
 */
#include "platform/box/interface_box.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_file_sink.h"
#include "platform/audio/audio_file_source.h"
#include "platform/audio/audio_sink.h"
#include "platform/audio/audio_source.h"
#include "platform/box/demodulator.h"
#include "platform/setup_error.h"

namespace morvik {
namespace {
// The largest instant, so it drops out of every std::min and no ordinary clock reading reaches it.
constexpr VirtualClock::Nanos kNever = std::numeric_limits<VirtualClock::Nanos>::max();
}  // namespace

using Nanos = VirtualClock::Nanos;

InterfaceBox::InterfaceBox(VirtualClock& clock, std::unique_ptr<AudioSource> input,
                           std::unique_ptr<AudioSink> output, double clock_ppm, DemodulatorFactory make_demodulator,
                           SyncReading sync)
    : clock_(clock) {
  if (input) input_ = std::make_unique<ReceiverInput>(std::move(input), clock_ppm, make_demodulator, sync);
  if (output) output_ = std::make_unique<TransmitterOutput>(clock_, std::move(output), clock_ppm);
  FollowInput();
  UpdateNibble();
}

InterfaceBox::~InterfaceBox() = default;

// ---- registers ------------------------------------------------------------------------------

std::uint8_t InterfaceBox::ReadStatus() {
  const Nanos now = clock_.Now();
  // Without an input attention_at_ is kNever, which is what keeps input_ from being dereferenced
  // while null.
  if (now >= attention_at_) {
    input_->Attend(now);
    FollowInput();
  }
  std::uint8_t clock_bit = 0;
  if (now < clock_stop_at_) {
    // The level is worked out once per half tick and reused until next_edge_. At 7.3 half ticks,
    // half is 7, so the bit is low and the next edge is at 8; after a long pause the phase still
    // comes from now, not from counted edges.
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
  // ReadStatus is what moves next_edge_ on, so with no status read since the last edge the result
  // can lie at or before now.
  return std::min({next_edge_, clock_stop_at_, attention_at_});
}

void InterfaceBox::WriteControl(std::uint8_t value) {
  // Bits that were 1 and are now 0: from 0b11 to 0b01 gives 0b10. Writing the same value again
  // triggers nothing.
  const std::uint8_t falling = control_ & ~value;
  control_ = value;
  if (falling & kControlStrobeBit) {
    if (input_) {
      latched_ = input_->LevelAt(clock_.Now(), reading_);
      FollowInput();
    } else {
      latched_ = LevelOfHz(kNoToneHz);
    }
  }
  if ((falling & kControlPreambleBit) && !transmitting_) StartTransmission(clock_.Now());
  // Comes last so that the nibble shows a level latched by this same write.
  UpdateNibble();
}

void InterfaceBox::WriteData(std::uint8_t value) {
  const Nanos now = clock_.Now();
  // The output gets kToneOff as a tone before the transmission is ended at the same instant.
  if (output_) output_->SetTone(now, value);
  tone_value_ = value;
  if (transmitting_ && value == kToneOff) EndTransmission(now);
}

std::uint8_t InterfaceBox::ReadData() { return tone_value_; }

// With 0xA7 latched, the bit set gives 0x7 and clear gives 0xA.
void InterfaceBox::UpdateNibble() { nibble_ = (control_ & kControlLowerHalfBit) ? (latched_ & 0x0F) : (latched_ >> 4); }

// Has to run after each call that may move the input's times, or the cached instants go stale.
void InterfaceBox::FollowInput() {
  attention_at_ = input_ ? input_->AttentionAt() : kNever;
  UpdateClockStop();
}

// The clock runs while the recording lasts, always while a transmission is on, and always when
// there is no input at all.
void InterfaceBox::UpdateClockStop() { clock_stop_at_ = !input_ || transmitting_ ? kNever : input_->EndTime(); }

void InterfaceBox::StartTransmission(Nanos now) {
  // Set before UpdateClockStop, which reads it: a clock stopped at the recording's end runs again
  // during the transmission.
  transmitting_ = true;
  if (output_) output_->StartTransmission(now);
  UpdateClockStop();
}

void InterfaceBox::EndTransmission(Nanos now) {
  transmitting_ = false;
  if (output_) output_->EndTransmission(now);
  UpdateClockStop();
}

// ---- construction ------------------------------------------------------------------------------

namespace {

// One file under two names (a link, "./", another path) is the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  // A path that cannot be examined, such as an output not yet created, counts as different.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::unique_ptr<PortDevice> CreateInterfaceBox(const BoxSettings& options, VirtualClock& clock) {
  if (!options.rx_file && !options.tx_file && !options.rx_device && !options.tx_device) return nullptr;
  if (options.rx_file && options.rx_device) throw SetupError("--rx and --rx-device cannot be used together");
  if (options.tx_file && options.tx_device) throw SetupError("--tx and --tx-device cannot be used together");
  PrepareAudioDeviceNames(options.rx_device ? &*options.rx_device : nullptr,
                          options.tx_device ? &*options.tx_device : nullptr);
  std::unique_ptr<AudioSource> input;
  if (options.rx_file) input = OpenAudioFileSource(*options.rx_file);
  else if (options.rx_device) input = OpenCaptureDevice(*options.rx_device);
  std::unique_ptr<AudioSink> output;
  // Has to come before the sink is created, while the recording is still intact.
  if (options.tx_file && options.rx_file && SameFile(*options.rx_file, *options.tx_file))
    throw SetupError("--tx " + *options.tx_file + " is the --rx recording; it would be overwritten");
  if (options.tx_file) output = CreateWavFileSink(*options.tx_file, options.tx_rate);
  else if (options.tx_device) output = OpenPlaybackDevice(*options.tx_device, options.tx_rate);
  return std::make_unique<InterfaceBox>(clock, std::move(input), std::move(output), options.clock_ppm,
                                        CreateDemodulator,
                                        options.plain_sync ? SyncReading::kPlain : SyncReading::kQualified);
}

}  // namespace morvik
