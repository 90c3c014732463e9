#pragma once
// The software interface box: answers at one parallel-port base and turns recorded or live audio
// into the InterfaceClock and received levels, and tone values into audio.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/box/demodulator.h"
#include "platform/box/io_ports.h"
#include "platform/box/registers.h"
#include "platform/box/sync_conditioner.h"
#include "platform/virtual_clock.h"

namespace morvik {

struct Options;
class AudioSource;
class AudioSink;
class ToneGenerator;

// The box for the options' --rx/--tx/--rx-device/--tx-device, or nullptr when none is given
// (then no base answers, as on a PC with nothing plugged in). Throws SetupError naming a file
// or device that cannot be opened.
std::unique_ptr<PortDevice> CreateInterfaceBox(const Options& options, VirtualClock& clock);

// Received level of an audio frequency: 1500 Hz (black) is 65, 2300 Hz (white) is 245, on a
// straight line clamped to 0..255; no tone reads as black.
std::uint8_t LevelOfHz(double hz);

class InterfaceBox final : public PortDevice {
 public:
  static constexpr VirtualClock::Nanos kTickNanos = morvik::kTickNanos;
  // Silence kept between two transmissions in the output is cut to this.
  static constexpr VirtualClock::Nanos kMaxGapNanos = 1'000'000'000;

  // `input` and `output` may each be null. The recording's first sample is at virtual time 0.
  // `clock_ppm`: the sound card's true sample rate is its nominal rate times (1 + ppm / 10^6).
  // `make_demodulator` chooses the receiver design (measurements compare them); `sync` whether
  // its readings pass through the sync conditioner.
  InterfaceBox(VirtualClock& clock, std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output,
               double clock_ppm, DemodulatorFactory make_demodulator = CreateDemodulator,
               SyncReading sync = SyncReading::kQualified);
  ~InterfaceBox() override;
  InterfaceBox(const InterfaceBox&) = delete;
  InterfaceBox& operator=(const InterfaceBox&) = delete;

  std::uint8_t ReadStatus() override;
  VirtualClock::Nanos StatusSteadyUntil() const override;
  void WriteData(std::uint8_t value) override;
  void WriteControl(std::uint8_t value) override;
  std::uint8_t ReadData() override;
  std::uint8_t ReadControl() override { return control_; }

 private:
  // Input side.
  double SampleAt(VirtualClock::Nanos t) const;
  VirtualClock::Nanos TimeOfSample(std::int64_t sample) const;
  std::uint8_t LevelAt(VirtualClock::Nanos t);
  float EstimateAt(double sample);
  std::int64_t EstimateIndex(double sample) const;
  double PullInput(std::int64_t needed);
  void RestartDemodulator();
  void InputEnded();
  void Attend(VirtualClock::Nanos now);
  void UpdateClockStop();
  void UpdateNibble();

  // Output side.
  void StartTransmission(VirtualClock::Nanos now);
  void EndTransmission(VirtualClock::Nanos now);
  void RenderTo(VirtualClock::Nanos t);
  void OnClockHook();

  VirtualClock& clock_;
  VirtualClock::HookId hook_;

  // Registers.
  std::uint8_t control_ = kControlIdle;
  std::uint8_t latched_ = 0;
  std::uint8_t nibble_ = 0;  // status bits 4..7 as they read now
  VirtualClock::Nanos next_edge_ = 0;
  bool clock_high_ = false;
  VirtualClock::Nanos clock_stop_at_;  // the clock is steady from here on
  VirtualClock::Nanos attention_at_;   // a status read from here on looks at the input first

  // Input: sample index = virtual seconds * input_rate_ + input_offset_.
  std::unique_ptr<AudioSource> input_;
  std::unique_ptr<Demodulator> demodulator_;
  double input_rate_ = 0.0;
  std::int64_t input_offset_ = 0;  // moves when a live device had to drop samples
  std::int64_t input_pos_ = 0;     // next input sample the demodulator takes
  std::int64_t input_end_ = -1;    // index just past the last sample, once known
  VirtualClock::Nanos input_end_time_;  // when input_end_ is, once known
  int decimation_ = 1;             // the demodulator's input samples an estimate
  double delay_samples_ = 0.0;     // and its delay
  std::int64_t demod_origin_ = 0;  // input sample where the demodulator last started
  std::int64_t estimates_ = 0;     // estimates made since then
  std::vector<float> block_;
  std::vector<float> estimate_block_;
  std::vector<float> estimate_ring_;

  // Output.
  std::unique_ptr<AudioSink> output_;
  std::unique_ptr<ToneGenerator> tone_;
  double output_rate_ = 0.0;
  std::uint8_t tone_value_ = kToneOff;
  bool transmitting_ = false;
  bool transmitted_before_ = false;
  VirtualClock::Nanos tx_start_ = 0, tx_end_ = 0, next_render_ = 0;
  std::int64_t tx_samples_ = 0;
  std::vector<float> render_block_;
};

}  // namespace morvik
