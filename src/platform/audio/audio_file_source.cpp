#include "platform/audio/audio_file_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <cmath>
#include <vector>

#include "platform/audio/sample_range.h"
#include "platform/setup_error.h"

namespace morvik {
namespace {

// Twice the 2300 Hz white tone and room for the band filter's edge.
constexpr int kMinSampleRateHz = 4800;

class AudioFileSource final : public AudioSource {
 public:
  AudioFileSource(SNDFILE* file, const SF_INFO& info)
      : file_(file), info_(info), seekable_(info.seekable != 0) {
    if (info_.channels > 1) interleaved_.resize(kChunkFrames * static_cast<std::size_t>(info_.channels));
  }
  ~AudioFileSource() override { sf_close(file_); }

  int SampleRate() const override { return info_.samplerate; }
  std::int64_t Frames() const override {
    // Some containers (a stream, a pipe) do not say how long they are.
    return info_.frames >= 0 && info_.frames < SF_COUNT_MAX ? info_.frames : -1;
  }
  std::int64_t Position() const override { return position_; }
  bool SeeksExactly() const override {
    if (!seekable_ || Frames() < 0) return false;
    switch (info_.format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
      case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW:
      case SF_FORMAT_ALAW:
        return true;
      default:
        return false;
    }
  }

  std::size_t Read(float* out, std::size_t max) override {
    if (ended_ || max == 0) return 0;
    sf_count_t got;
    if (info_.channels == 1) {
      got = sf_readf_float(file_, out, static_cast<sf_count_t>(max));
    } else {
      const auto want = static_cast<sf_count_t>(std::min(max, kChunkFrames));
      got = sf_readf_float(file_, interleaved_.data(), want);
      for (sf_count_t i = 0; i < got; ++i) out[i] = interleaved_[static_cast<std::size_t>(i * info_.channels)];
    }
    if (got <= 0) {
      ended_ = true;
      return 0;
    }
    // Integer formats read within -1..1, but a float recording may hold any value, infinities
    // and NaN included, which would spoil the demodulator's filters for the rest of the
    // recording: such samples are limited to -1..1, and a NaN reads as silence.
    if (!WithinFullScale(out, static_cast<std::size_t>(got)))
      for (sf_count_t i = 0; i < got; ++i) out[i] = std::isnan(out[i]) ? 0.0f : std::clamp(out[i], -1.0f, 1.0f);
    position_ += got;
    return static_cast<std::size_t>(got);
  }

  std::int64_t Skip(std::int64_t count) override {
    if (ended_ || count <= 0) return 0;
    if (seekable_) {
      const sf_count_t at = sf_seek(file_, static_cast<sf_count_t>(count), SEEK_CUR);
      if (at >= 0) {
        const std::int64_t passed = at - position_;
        position_ = at;
        return passed;
      }
      seekable_ = false;  // fall back to reading
    }
    std::vector<float> scratch(kChunkFrames);
    std::int64_t passed = 0;
    while (passed < count) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - passed, kChunkFrames));
      const std::size_t got = Read(scratch.data(), want);
      if (got == 0) break;
      passed += static_cast<std::int64_t>(got);
    }
    return passed;
  }

 private:
  static constexpr std::size_t kChunkFrames = 4096;

  SNDFILE* file_;
  SF_INFO info_;
  bool seekable_;
  bool ended_ = false;
  std::int64_t position_ = 0;
  std::vector<float> interleaved_;
};

// Why libsndfile would not open a file, in words that say what is wrong with it.
std::string OpenFault(int error, int system_error) {
  switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "not a recording in a format that can be read (WAV, FLAC, OGG, AIFF, AU, ...)";
    case SF_ERR_SYSTEM: return system_error != 0 ? std::strerror(system_error) : "cannot be opened";
    case SF_ERR_MALFORMED_FILE: return "a damaged recording (its header is not whole)";
    case SF_ERR_UNSUPPORTED_ENCODING: return "a recording in an encoding that cannot be read";
    default: break;
  }
  std::string text = sf_error_number(error);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return "not a recording that can be read (" + text + ")";
}

// Opens through `open` with the format preset for raw PCM, then checks what came.
template <typename Open>
std::unique_ptr<AudioSource> OpenChecked(const std::string& label, int raw_rate, Open open) {
  SF_INFO info{};
  if (raw_rate > 0) {
    info.samplerate = raw_rate;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  }
  errno = 0;
  SNDFILE* file = open(info);
  if (!file) throw SetupError("cannot read audio file " + label + ": " + OpenFault(sf_error(nullptr), errno));
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    throw SetupError("cannot read audio file " + label + ": no usable audio in it");
  }
  if (info.samplerate < kMinSampleRateHz) {
    sf_close(file);
    throw SetupError("cannot read audio file " + label + ": " + std::to_string(info.samplerate) +
                     " Hz is too low a sample rate to carry the 2300 Hz white tone (at least " +
                     std::to_string(kMinSampleRateHz) + " Hz)");
  }
  return std::make_unique<AudioFileSource>(file, info);
}

}  // namespace

std::unique_ptr<AudioSource> OpenAudioFileSource(const std::string& path, int raw_rate) {
  return OpenChecked(path, raw_rate, [&](SF_INFO& info) { return sf_open(path.c_str(), SFM_READ, &info); });
}

std::unique_ptr<AudioSource> OpenAudioDescriptorSource(int fd, const std::string& label, int raw_rate) {
  // libsndfile closes the descriptor with the file, or at once when it cannot open it.
  return OpenChecked(label, raw_rate, [&](SF_INFO& info) { return sf_open_fd(fd, SFM_READ, &info, SF_TRUE); });
}

std::unique_ptr<AudioSource> OpenAudioVirtualSource(SF_VIRTUAL_IO* io, void* user, const std::string& label) {
  return OpenChecked(label, 0, [&](SF_INFO& info) { return sf_open_virtual(io, SFM_READ, &info, user); });
}

}  // namespace morvik
