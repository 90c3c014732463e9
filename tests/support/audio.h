#pragma once
// Test-tree audio: a phase-continuous tone synthesiser for building recordings from a signal's
// public timings, and WAV reading and writing through libsndfile.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvik::test {

class ToneSynth {
 public:
  explicit ToneSynth(int sample_rate, double amplitude = 0.5);

  // Appends a tone of `hz` lasting `seconds`; the phase runs on from the previous tone and the
  // durations add up exactly (sample boundaries are rounded from the exact running time).
  void Tone(double hz, double seconds);
  void Silence(double seconds);
  // Appends a tone of `hz` up to the absolute instant `end_seconds` from the first sample, so a
  // caller that places every segment on its own clock never accumulates rounding; nothing when
  // that instant has already passed (a recording that begins partway through a signal).
  void ToneUntil(double hz, double end_seconds);
  void SilenceUntil(double end_seconds);
  // Appends `seconds` whose frequency is given per instant (seconds from the segment's start).
  template <typename F>
  void Sweep(double seconds, F hz_at) {
    const double t0 = time_;
    const auto end = SampleAt(time_ + seconds);
    while (static_cast<std::int64_t>(samples_.size()) < end) {
      const double t = static_cast<double>(samples_.size()) / rate_ - t0;
      Emit(hz_at(t));
    }
    time_ += seconds;
  }

  double Seconds() const { return time_; }
  int SampleRate() const { return rate_; }
  const std::vector<float>& Samples() const { return samples_; }
  std::vector<float>& Samples() { return samples_; }

 private:
  std::int64_t SampleAt(double t) const;
  void Emit(double hz);

  int rate_;
  double amplitude_;
  double phase_ = 0.0;
  double time_ = 0.0;
  std::vector<float> samples_;
};

// 16-bit PCM WAV, mono. Returns false when the file cannot be written.
bool WriteWav(const std::string& path, const std::vector<float>& samples, int sample_rate);
// A 16-bit PCM mono WAV file written block by block, for recordings too long to hold.
class WavWriter {
 public:
  WavWriter(const std::string& path, int sample_rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  bool ok() const { return file_ != nullptr; }
  bool Write(const float* samples, std::size_t count);
  bool Close();  // false when a write or the close failed

 private:
  void* file_ = nullptr;
  bool failed_ = false;
};
// Reads the first channel of any file libsndfile reads; rate receives the sample rate.
std::vector<float> ReadAudio(const std::string& path, int& sample_rate);

// Instantaneous frequency estimate of a steady stretch: counts zero crossings over
// [start, start + seconds) with linear interpolation of the crossing instants.
double MeasureFrequency(const std::vector<float>& samples, int sample_rate, double start, double seconds);

}  // namespace morvik::test
