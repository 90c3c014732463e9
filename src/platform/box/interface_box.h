#pragma once
// The software interface box: answers at one parallel-port base with its registers and the
// InterfaceClock; its receiver side (ReceiverInput) turns recorded or live audio into received
// levels, its transmitter side (TransmitterOutput) tone values into audio.
#include <cstdint>
#include <memory>

#include "platform/box/box_settings.h"
#include "platform/box/demodulator.h"
#include "platform/box/io_ports.h"
#include "platform/box/receiver_input.h"
#include "platform/box/registers.h"
#include "platform/box/sync_conditioner.h"
#include "platform/box/transmitter_output.h"
#include "platform/virtual_clock.h"

namespace morvik {

class AudioSource;
class AudioSink;

// The box for the settings' audio files and devices, or nullptr when none is given
// (then no base answers, as on a PC with nothing plugged in). Throws SetupError naming a file
// or device that cannot be opened.
std::unique_ptr<PortDevice> CreateInterfaceBox(const BoxSettings& options, VirtualClock& clock);

class InterfaceBox final : public PortDevice {
 public:
  static constexpr VirtualClock::Nanos kTickNanos = morvik::kTickNanos;
  static constexpr VirtualClock::Nanos kMaxGapNanos = TransmitterOutput::kMaxGapNanos;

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
  void ReadPresent(bool present) override {
    reading_ = present ? LevelReading::kPresent : LevelReading::kEngines;
  }

 private:
  // After the receiver side has taken input: when to look at it next and when the clock stops.
  void FollowInput();
  void UpdateClockStop();
  void UpdateNibble();
  void StartTransmission(VirtualClock::Nanos now);
  void EndTransmission(VirtualClock::Nanos now);

  VirtualClock& clock_;

  // Registers and clock.
  std::uint8_t control_ = kControlIdle;
  std::uint8_t latched_ = 0;
  std::uint8_t nibble_ = 0;  // status bits 4..7 as they read now
  std::uint8_t tone_value_ = kToneOff;
  VirtualClock::Nanos next_edge_ = 0;
  bool clock_high_ = false;
  bool transmitting_ = false;          // from a preamble pulse to the tone-off after it
  LevelReading reading_ = LevelReading::kEngines;  // what a strobe latches
  VirtualClock::Nanos clock_stop_at_;  // the clock is steady from here on
  VirtualClock::Nanos attention_at_;   // a status read from here on looks at the input first

  std::unique_ptr<ReceiverInput> input_;       // null without an input
  std::unique_ptr<TransmitterOutput> output_;  // null without an output
};

}  // namespace morvik
