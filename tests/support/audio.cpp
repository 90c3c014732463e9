/*
 * Builds test recordings sample by sample, moves them to and from sound files through libsndfile,
 * and estimates a tone's frequency. The synthesiser's timed methods turn a running time into a
 * target sample count and append until the buffer reaches it, so the buffer's length is the write
 * position. Tones share one phase, which silence leaves where it was.
 */
#include "support/audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace morvik::test {

ToneSynth::ToneSynth(int sample_rate, double amplitude) : rate_(sample_rate), amplitude_(amplitude) {}

std::int64_t ToneSynth::SampleAt(double t) const { return static_cast<std::int64_t>(std::llround(t * rate_)); }

void ToneSynth::Emit(double hz) {
  samples_.push_back(static_cast<float>(amplitude_ * std::sin(phase_)));
  phase_ += 2.0 * M_PI * hz / rate_;
  // Taking off a full turn keeps the phase small, so sin() stays precise in long recordings.
  if (phase_ > 2.0 * M_PI) phase_ -= 2.0 * M_PI;
}

void ToneSynth::Tone(double hz, double seconds) {
  // The target is a total, not a length: at 11025 Hz one 30 ms tone ends at sample 331 (330.75),
  // three at 992 (992.25), not 993.
  const auto end = SampleAt(time_ + seconds);
  while (static_cast<std::int64_t>(samples_.size()) < end) Emit(hz);
  time_ += seconds;
}

void ToneSynth::Silence(double seconds) {
  const auto end = SampleAt(time_ + seconds);
  while (static_cast<std::int64_t>(samples_.size()) < end) samples_.push_back(0.0f);
  time_ += seconds;
}

void ToneSynth::ToneUntil(double hz, double end_seconds) {
  const auto end = SampleAt(end_seconds);
  while (static_cast<std::int64_t>(samples_.size()) < end) Emit(hz);
  // An instant already passed must not turn the clock back.
  time_ = std::max(time_, end_seconds);
}

void ToneSynth::SilenceUntil(double end_seconds) {
  const auto end = SampleAt(end_seconds);
  while (static_cast<std::int64_t>(samples_.size()) < end) samples_.push_back(0.0f);
  time_ = std::max(time_, end_seconds);
}

bool WriteWav(const std::string& path, const std::vector<float>& samples, int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  // The close comes first in the test so that the handle is released even after a short write.
  return sf_close(f) == 0 && ok;
}

WavWriter::WavWriter(const std::string& path, int sample_rate) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Write(const float* samples, std::size_t count) {
  if (!file_) return false;
  const auto n = static_cast<sf_count_t>(count);
  if (sf_write_float(static_cast<SNDFILE*>(file_), samples, n) != n) failed_ = true;
  return !failed_;
}

bool WavWriter::Close() {
  if (!file_) return false;
  if (sf_close(static_cast<SNDFILE*>(file_)) != 0) failed_ = true;
  // Clearing the handle keeps the destructor from closing it twice; a second Close returns false.
  file_ = nullptr;
  return !failed_;
}

std::vector<float> ReadAudio(const std::string& path, int& sample_rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<float> out;
  sample_rate = 0;
  if (!f) return out;
  sample_rate = info.samplerate;
  std::vector<float> frame(static_cast<std::size_t>(info.channels) * 4096);
  sf_count_t got;
  while ((got = sf_readf_float(f, frame.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < got; ++i) out.push_back(frame[static_cast<std::size_t>(i * info.channels)]);
  sf_close(f);
  return out;
}

double MeasureFrequency(const std::vector<float>& s, int rate, double start, double seconds) {
  const auto a = static_cast<std::size_t>(std::max(0.0, start * rate));
  const auto b = std::min(s.size(), static_cast<std::size_t>((start + seconds) * rate));
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = a + 1; i < b; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // Samples of -0.1 and 0.3 put the crossing 0.25 of a sample after the first.
      const double t = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (first < 0) first = t;
      else ++crossings;
      last = t;
    }
  }
  if (crossings == 0) return 0.0;
  // The first upward crossing only starts the span, so 10 later ones over 100 samples at 8000 Hz
  // give 800 Hz.
  return crossings * rate / (last - first);
}

}  // namespace morvik::test
