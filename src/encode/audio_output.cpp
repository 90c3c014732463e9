/*
 * Encodes mono audio as WAV, FLAC or Ogg Vorbis through libsndfile, writing to the descriptor of a
 * ProgramOutput. The constructor settles the format from the path and opens the encoder; Write and
 * WriteGap then feed it, and Commit closes it before committing the output. A failed write or
 * close is remembered in the shared File, so a later Commit throws instead of committing.
 */
#include "encode/audio_output.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/program_output.h"

namespace morvik::encode {

std::optional<AudioFormat> AudioFormatOf(const std::string& path) {
  // Standard output, a device or a FIFO gets a WAV whatever its name.
  struct stat st {};
  if (path == "-" || (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))))
    return AudioFormat::kWav;
  const auto dot = path.find_last_of('.'), slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: in "out.d/take" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == "wav") return AudioFormat::kWav;
  if (e == "flac") return AudioFormat::kFlac;
  if (e == "ogg" || e == "oga") return AudioFormat::kOgg;
  return std::nullopt;
}

struct AudioOutput::File {
  ProgramOutput out;
  SNDFILE* sf = nullptr;
  bool failed = false;
  File(const std::string& path, const std::vector<std::string>& inputs) : out(path, inputs) {}
  // Runs before `out` is destroyed, so the encoder is closed while its output object still exists.
  ~File() {
    if (sf) sf_close(sf);
  }
};

AudioOutput::AudioOutput(const std::string& path, int sample_rate, const std::vector<std::string>& inputs)
    : path_(path), rate_(sample_rate) {
  const std::optional<AudioFormat> format = AudioFormatOf(path);
  if (!format) throw std::runtime_error(path + ": the audio is written as .wav, .flac or .ogg (or - for a WAV on standard output)");
  file_ = std::make_unique<File>(path, inputs);
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = *format == AudioFormat::kWav    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                : *format == AudioFormat::kFlac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                                : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  // SF_FALSE leaves the descriptor open after sf_close, since `out` still has to commit.
  file_->sf = sf_open_fd(file_->out.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!file_->sf) throw std::runtime_error(path + ": cannot create (" + sf_strerror(nullptr) + ")");
  // Samples at full scale are clipped, not wrapped.
  sf_command(file_->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::Write(const float* samples, std::size_t count) {
  if (!file_->sf) return;
  if (sf_write_float(file_->sf, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
    file_->failed = true;
    throw std::runtime_error(path_ + ": cannot write (" + sf_strerror(file_->sf) + ")");
  }
}

void AudioOutput::WriteGap(std::size_t samples) {
  static const std::vector<float> zeros(4096, 0.0f);
  while (samples > 0) {
    // A gap of 10000 samples goes out as 4096, 4096 and 1808.
    const std::size_t n = std::min(samples, zeros.size());
    Write(zeros.data(), n);
    samples -= n;
  }
}

void AudioOutput::Finish() {
  if (!file_->sf) return;
  // Closing can still write buffered data and headers, so its status counts as a write result. The
  // null handle makes a second Finish, such as Commit's, do nothing.
  const int status = sf_close(file_->sf);
  file_->sf = nullptr;
  if (status != 0) file_->failed = true;
}

void AudioOutput::Commit() {
  Finish();
  if (file_->failed) throw std::runtime_error(path_ + ": cannot write the file completely");
  file_->out.Commit();
}

}  // namespace morvik::encode
