#pragma once
// A phase-continuous FM tone synthesiser on an absolute time line. Every tone and pixel is given
// by the instant it ends, counted from the start of the transmission, so durations never drift by
// rounding; within each output sample the phase advances by the exact integral of the frequency
// over that sample, so a tone change between two samples still lands at its true instant.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio/audio_sink.h"

namespace morvik::encode {

class FmSynth {
 public:
  // Samples go to `out` in blocks; amplitude 0..1 of full scale.
  FmSynth(AudioSink& out, double amplitude);
  ~FmSynth();
  FmSynth(const FmSynth&) = delete;
  FmSynth& operator=(const FmSynth&) = delete;

  // Holds `hz` from the present instant until `end_s` (no change when end_s is not later).
  void HoldUntil(double hz, double end_s);
  // Silence (no tone) until end_s; the phase runs on, so the next tone starts cleanly.
  void SilenceUntil(double end_s);
  // `hz.size()` equal pixels from the present instant to end_s.
  void ScanUntil(std::span<const double> hz, double end_s);
  // The instant reached, seconds from the start.
  double Now() const { return now_s_; }
  // The last partial sample is written and the sink finished.
  void Finish();

  std::uint64_t SamplesWritten() const { return samples_; }

 private:
  void Advance(double hz, double end_s, float level);
  void Flush();

  AudioSink& out_;
  double rate_;
  double amplitude_;
  double now_s_ = 0;
  double cycles_ = 0;        // phase of the last sample emitted, in cycles (0..1)
  double pending_ = 0;       // cycles gathered so far in the sample being built
  double level_ = 0;         // amplitude of the sample being built (0 in silence)
  std::uint64_t samples_ = 0;
  std::vector<float> block_;
  bool finished_ = false;
};

}  // namespace morvik::encode
