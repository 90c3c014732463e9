#pragma once
// The box's transmitter side: renders the tone of each transmission into an audio sink, from
// the preamble that starts it to the tone-off that ends it, keeping at most kMaxGapNanos of the
// silence between two of them.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/virtual_clock.h"

namespace morvik {

class AudioSink;
class ToneGenerator;

class TransmitterOutput {
 public:
  using Nanos = VirtualClock::Nanos;
  // Silence kept between two transmissions in the output is cut to this.
  static constexpr Nanos kMaxGapNanos = 1'000'000'000;

  // `clock_ppm`: the sound card's true sample rate is its nominal rate times (1 + ppm / 10^6).
  TransmitterOutput(VirtualClock& clock, std::unique_ptr<AudioSink> sink, double clock_ppm);
  // A transmission still on is written up to the present; the sink is finished.
  ~TransmitterOutput();
  TransmitterOutput(const TransmitterOutput&) = delete;
  TransmitterOutput& operator=(const TransmitterOutput&) = delete;

  void StartTransmission(Nanos now);
  void EndTransmission(Nanos now);
  // A data-register write at `now`: the old tone is rendered up to it, the new one follows.
  void SetTone(Nanos now, std::uint8_t value);

 private:
  void RenderTo(Nanos t);
  void OnClockHook();

  VirtualClock& clock_;
  VirtualClock::HookId hook_;
  std::unique_ptr<AudioSink> sink_;
  std::unique_ptr<ToneGenerator> tone_;
  double rate_ = 0.0;
  bool transmitting_ = false;
  bool transmitted_before_ = false;
  Nanos tx_start_ = 0, tx_end_ = 0, next_render_ = 0;
  std::int64_t tx_samples_ = 0;
  std::vector<float> render_block_;
};

}  // namespace morvik
