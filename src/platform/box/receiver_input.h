#pragma once
// The box's receiver side: follows a recording or a live capture device along the virtual clock
// and answers what level the receiver reads at a moment. Input sample index = virtual seconds x
// the (corrected) input rate + an offset that moves when a live device had to drop audio.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/box/demodulator.h"
#include "platform/box/sync_conditioner.h"
#include "platform/virtual_clock.h"

namespace morvik {

class AudioSource;

// Received level of an audio frequency: 1500 Hz (black) is 65, 2300 Hz (white) is 245, on a
// straight line clamped to 0..255; no tone reads as black.
std::uint8_t LevelOfHz(double hz);

// Which reading a strobe latches: the one the receive engines count (the sync conditioner holds
// it back to place a new lock's syncs), or the radio's present state for what the operator
// watches (the tune display), which follows the audio at once.
enum class LevelReading { kEngines, kPresent };

class ReceiverInput {
 public:
  using Nanos = VirtualClock::Nanos;
  static constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

  // The recording's first sample is at virtual time 0. `clock_ppm`: the sound card's true sample
  // rate is its nominal rate times (1 + ppm / 10^6). `sync`: whether the demodulator's readings
  // pass through the sync conditioner.
  ReceiverInput(std::unique_ptr<AudioSource> source, double clock_ppm, const DemodulatorFactory& make_demodulator,
                SyncReading sync);
  ~ReceiverInput();
  ReceiverInput(const ReceiverInput&) = delete;
  ReceiverInput& operator=(const ReceiverInput&) = delete;

  // The level latched by a strobe at virtual time t (demodulating the input up to it).
  std::uint8_t LevelAt(Nanos t, LevelReading reading = LevelReading::kEngines);
  // When the input ends, or kNever while that is not known.
  Nanos EndTime() const { return end_time_; }
  // A live device or a stream of unknown length is followed as the clock runs: from this time on
  // the box calls Attend before a status read. kNever for a recording of known length.
  Nanos AttentionAt() const { return attention_at_; }
  // Takes (and on a live device waits for) the input up to `now`, so the clock never runs ahead
  // of it.
  void Attend(Nanos now);

 private:
  double SampleAt(Nanos t) const;
  Nanos TimeOfSample(std::int64_t sample) const;
  float EstimateAt(double sample, LevelReading reading);
  std::int64_t EstimateIndex(double sample, double delay_samples) const;
  void Store(std::vector<float>& ring, std::int64_t& count, const std::vector<float>& block, std::size_t made);
  double PullInput(std::int64_t needed);
  void DrainDemodulator();
  void RestartDemodulator();
  void InputEnded();
  void UpdateEndTime();

  std::unique_ptr<AudioSource> source_;
  std::unique_ptr<Demodulator> demodulator_;
  double rate_ = 0.0;
  std::int64_t offset_ = 0;        // moves when a live device had to drop samples
  std::int64_t pos_ = 0;           // next input sample the demodulator takes
  std::int64_t end_ = -1;          // index just past the last sample, once known
  Nanos end_time_ = kNever;        // when end_ is, once known
  Nanos attention_at_ = kNever;
  int decimation_ = 1;             // the demodulator's input samples an estimate
  double delay_samples_ = 0.0;     // and its delay
  double present_delay_samples_ = 0.0;  // and that of its present reading
  std::int64_t demod_origin_ = 0;  // input sample where the demodulator last started
  std::int64_t estimates_ = 0;     // estimates made since then
  std::int64_t present_estimates_ = 0;  // and present readings
  std::vector<float> block_;
  std::vector<float> estimate_block_, present_block_;
  std::vector<float> estimate_ring_, present_ring_;
};

}  // namespace morvik
