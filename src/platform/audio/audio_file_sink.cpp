#include "platform/audio/audio_file_sink.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/setup_error.h"

namespace morvik {
namespace {

constexpr std::uint64_t kBytesPerFrame = 2;  // 16-bit mono

class WavFileSink final : public AudioSink {
 public:
  WavFileSink(SNDFILE* file, std::string path, int rate, std::uint64_t limit_frames)
      : file_(file), path_(std::move(path)), rate_(rate), limit_frames_(limit_frames), room_frames_(limit_frames) {
    pending_.reserve(kBlockSamples);
  }
  ~WavFileSink() override { Finish(); }

  int SampleRate() const override { return rate_; }

  // The box renders the tone at every data-register write, often a few dozen samples; they are
  // gathered into blocks, since libsndfile hands every call to the file system.
  void Write(const float* samples, std::size_t count) override {
    while (file_ && count > 0) {
      const std::size_t n = std::min(count, kBlockSamples - pending_.size());
      pending_.insert(pending_.end(), samples, samples + n);
      samples += n;
      count -= n;
      if (pending_.size() == kBlockSamples) Flush();
    }
  }

  void WriteGap(std::size_t samples) override {
    static const std::vector<float> zeros(4096, 0.0f);
    while (samples > 0) {
      const std::size_t n = std::min(samples, zeros.size());
      Write(zeros.data(), n);
      samples -= n;
    }
  }

  void Finish() override {
    Flush();
    if (!file_) return;
    if (sf_close(file_) != 0) std::fprintf(stderr, "morvik: error closing %s\n", path_.c_str());
    file_ = nullptr;
  }

 private:
  static constexpr int kHeaderUpdateSeconds = 10;
  static constexpr std::size_t kBlockSamples = 8192;

  void Flush() {
    if (!file_ || pending_.empty()) return;
    const bool full = pending_.size() > room_frames_;
    const auto count = static_cast<sf_count_t>(full ? room_frames_ : pending_.size());
    const bool written = sf_write_float(file_, pending_.data(), count) == count;
    since_header_ += pending_.size();
    room_frames_ -= static_cast<std::uint64_t>(count);
    pending_.clear();
    if (!written) return Fail();
    if (full) return Stop();
    // Keep the header's length current now and then, so that a run that is killed still
    // leaves a readable file.
    if (since_header_ >= static_cast<std::size_t>(rate_) * kHeaderUpdateSeconds) {
      sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
      since_header_ = 0;
    }
  }

  void Fail() {
    // A full disk mid-run: say so once and stop writing; the run goes on.
    std::fprintf(stderr, "morvik: cannot write %s: %s\n", path_.c_str(), sf_strerror(file_));
    sf_close(file_);
    file_ = nullptr;
  }

  void Stop() {
    // A header cannot count past 4 GiB: the file ends here, whole, and the run goes on.
    std::fprintf(stderr, "morvik: %s reached the size limit of a WAV file after %.0f s; the rest is not written\n",
                 path_.c_str(), static_cast<double>(limit_frames_) / rate_);
    sf_close(file_);
    file_ = nullptr;
  }

  SNDFILE* file_;
  std::string path_;
  int rate_;
  std::uint64_t limit_frames_;
  std::uint64_t room_frames_;  // frames the file can still take
  std::size_t since_header_ = 0;
  std::vector<float> pending_;  // written, not yet handed to libsndfile
};

}  // namespace

std::unique_ptr<AudioSink> CreateWavFileSink(const std::string& path, int sample_rate, std::uint64_t data_limit_bytes) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw SetupError("cannot create audio file " + path + ": " + sf_strerror(nullptr));
  // Floats beyond -1..1 are clipped rather than wrapped.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return std::make_unique<WavFileSink>(file, path, sample_rate, data_limit_bytes / kBytesPerFrame);
}

}  // namespace morvik
