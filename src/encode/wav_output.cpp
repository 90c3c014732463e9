/*
 * Streams samples into a temporary file beside the target and renames it into place on success.
 * Commit closes the file itself and throws if an earlier write or the close failed. Until the
 * rename succeeds, destruction removes the temporary file.
 */
#include "encode/wav_output.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace morvik::encode {

struct WavOutput::File {
  SNDFILE* sf = nullptr;
  int fd = -1;
  bool failed = false;
  ~File() {
    if (sf) sf_close(sf);
  }
};

WavOutput::WavOutput(const std::string& path, int sample_rate) : file_(new File), path_(path), rate_(sample_rate) {
  std::vector<char> name(path.begin(), path.end());
  // The same directory keeps the rename within one filesystem; mkstemp replaces the six X's in
  // place, hence the writable, terminated buffer.
  const std::string suffix = ".partXXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  file_->fd = mkstemp(name.data());
  if (file_->fd < 0) throw std::runtime_error(path + ": cannot create (" + std::strerror(errno) + ")");
  temp_ = name.data();
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too.
  file_->sf = sf_open_fd(file_->fd, SFM_WRITE, &info, SF_TRUE);
  // The destructor does not run when a constructor throws, so the temporary file is removed here.
  if (!file_->sf) {
    ::unlink(temp_.c_str());
    throw std::runtime_error(path + ": cannot create (" + sf_strerror(nullptr) + ")");
  }
  // Samples at full scale are clipped, not wrapped.
  sf_command(file_->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavOutput::~WavOutput() {
  if (!committed_) {
    file_.reset();
    ::unlink(temp_.c_str());
  }
}

void WavOutput::Write(const float* samples, std::size_t count) {
  if (!file_->sf) return;
  if (sf_write_float(file_->sf, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
    file_->failed = true;
    throw std::runtime_error(path_ + ": cannot write (" + sf_strerror(file_->sf) + ")");
  }
}

void WavOutput::WriteGap(std::size_t samples) {
  static const std::vector<float> zeros(4096, 0.0f);
  while (samples > 0) {
    const std::size_t n = std::min(samples, zeros.size());
    Write(zeros.data(), n);
    samples -= n;
  }
}

void WavOutput::Finish() {
  if (!file_->sf) return;
  const int status = sf_close(file_->sf);
  file_->sf = nullptr;
  if (status != 0) file_->failed = true;
}

void WavOutput::Commit() {
  Finish();
  if (file_->failed) throw std::runtime_error(path_ + ": cannot write the file completely");
  // The umask can be read only by setting it, so it is put straight back. mkstemp creates the file
  // as 0600; a mask of 022 makes it 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    throw std::runtime_error(path_ + ": cannot write (" + std::strerror(errno) + ")");
  committed_ = true;
}

}  // namespace morvik::encode
