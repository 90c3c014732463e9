#pragma once
// The no-tone gate of the demodulators and decoders.
#include <algorithm>

namespace morvik {

// Decides where the input carries no tone: digital silence, or an amplitude far below the level
// the recording has been working at (which forgets a loud passage over about ten seconds).
class ToneGate {
 public:
  explicit ToneGate(double estimates_per_second);
  // `amplitude`: the tone's amplitude around the estimate's instant.
  bool Tone(float amplitude) {
    working_ = std::max(amplitude, working_ * decay_);
    return amplitude >= kSilenceAmplitude && amplitude >= kFarBelowWorking * working_;
  }
  void Reset() { working_ = 0.0f; }
  template <typename Hash>
  void AddState(Hash& h) const {
    h.Add(working_);
  }

 private:
  static constexpr float kSilenceAmplitude = 1e-4f;  // -80 dBFS: digital silence, dither included
  static constexpr float kFarBelowWorking = 0.03f;   // -30 dB under the working level
  float decay_;
  float working_ = 0.0f;
};

}  // namespace morvik
