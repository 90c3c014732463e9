#include "platform/audio/audio_stream_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/audio_file_source.h"
#include "platform/audio/live_quiet.h"
#include "platform/setup_error.h"

namespace morvik {
namespace {

constexpr int kPollMilliseconds = 100;       // how soon a stop request is seen
constexpr int kPipeBytes = 1 << 20;          // a second of 48 kHz PCM ten times over
constexpr std::size_t kCopyBytes = 1 << 16;
constexpr std::size_t kHeadBytes = 1 << 20;  // what a header's parser may go back over

// libsndfile reads WAV and raw PCM from a pipe as they come, but FLAC and Ogg only from what it
// can seek in: for those the pipe is read through a view that keeps the stream's first bytes, so
// the parsers may go back over the headers, and reads on from there in order.
class SeekableHead {
 public:
  explicit SeekableHead(int fd) : fd_(fd) {}
  ~SeekableHead() { ::close(fd_); }

  static SF_VIRTUAL_IO* Io() {
    static SF_VIRTUAL_IO io = {
        .get_filelen = [](void*) -> sf_count_t { return kUnknownLength; },
        .seek = [](sf_count_t offset, int whence, void* self) { return static_cast<SeekableHead*>(self)->Seek(offset, whence); },
        .read = [](void* out, sf_count_t count, void* self) { return static_cast<SeekableHead*>(self)->Read(out, count); },
        .write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        .tell = [](void* self) { return static_cast<SeekableHead*>(self)->at_; },
    };
    return &io;
  }

 private:
  static constexpr sf_count_t kUnknownLength = sf_count_t{1} << 62;  // a stream's: without end

  sf_count_t Seek(sf_count_t offset, int whence) {
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? at_ + offset : -1;
    if (to < 0) return -1;
    if (to <= static_cast<sf_count_t>(head_.size()) || to == seen_) {
      at_ = to;
      return at_;
    }
    if (to < seen_) return -1;  // gone by
    std::vector<char> skipped(static_cast<std::size_t>(std::min<sf_count_t>(to - seen_, kCopyBytes)));
    while (at_ < to && Read(skipped.data(), std::min<sf_count_t>(to - at_, static_cast<sf_count_t>(skipped.size()))) > 0) {
    }
    return at_ == to ? at_ : -1;
  }

  // Fills `count` bytes unless the stream ends first, as a file would.
  sf_count_t Read(void* out, sf_count_t count) {
    char* to = static_cast<char*>(out);
    sf_count_t done = 0;
    while (done < count && at_ < static_cast<sf_count_t>(head_.size()) && at_ < seen_) {
      const auto n = std::min(count - done, static_cast<sf_count_t>(head_.size()) - at_);
      std::memcpy(to + done, head_.data() + at_, static_cast<std::size_t>(n));
      done += n;
      at_ += n;
    }
    if (at_ != seen_) return done;  // the bytes between the head and the newest are gone
    while (done < count) {
      const ssize_t n = ::read(fd_, to + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (head_.size() < kHeadBytes)
        head_.insert(head_.end(), to + done, to + done + std::min<std::size_t>(static_cast<std::size_t>(n), kHeadBytes - head_.size()));
      done += n;
      at_ += n;
      seen_ += n;
    }
    return done;
  }

  int fd_;
  std::vector<char> head_;  // the stream's first bytes
  sf_count_t at_ = 0, seen_ = 0;
};

// libsndfile blocks inside its reads, so the stream reaches it through a pipe of our own: a
// pump thread copies the input across, waiting in short polls so that a stop request (or the
// source's end) closes the pipe, which libsndfile then reads as the stream's end.
class PumpedSource final : public AudioSource {
 public:
  PumpedSource(int in_fd, const std::string& label, int raw_rate, const std::atomic<bool>* stop) : stop_(stop) {
    // The stream's first bytes tell its kind; they go on through the pipe like the rest.
    std::string magic;
    if (raw_rate == 0) {
      char c;
      while (magic.size() < 4 && WaitFor(in_fd, POLLIN)) {
        const ssize_t n = ::read(in_fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        magic += c;
      }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw SetupError("cannot read " + label + ": " + std::strerror(errno));
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // a larger pipe only smooths bursts; failing is harmless
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // The reading end stays open here until the pump is gone, so the pump never writes into a
    // pipe nobody holds (libsndfile closes its end when it refuses the stream).
    held_read_end_ = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
    std::vector<char> quiet;
    if (raw_rate > 0) quiet.assign(static_cast<std::size_t>(kFlushSeconds * raw_rate) * 2, 0);
    pump_ = std::thread([this, in_fd, out_fd = fds[1], magic, quiet = std::move(quiet)] { Pump(in_fd, out_fd, magic, quiet); });
    try {
      if (magic == "fLaC" || magic == "OggS") {
        head_ = std::make_unique<SeekableHead>(fds[0]);
        inner_ = OpenAudioVirtualSource(SeekableHead::Io(), head_.get(), label);
      } else {
        inner_ = OpenAudioDescriptorSource(fds[0], label, raw_rate);
      }
    } catch (...) {
      Shut();
      throw;
    }
  }
  ~PumpedSource() override {
    Shut();
    inner_.reset();
    head_.reset();
  }

  int SampleRate() const override { return inner_->SampleRate(); }
  bool Live() const override { return true; }
  std::int64_t Position() const override { return inner_->Position(); }
  std::size_t Read(float* out, std::size_t max) override { return inner_->Read(out, max); }
  std::int64_t Skip(std::int64_t count) override { return inner_->Skip(count); }

 private:
  bool Stopping() const { return quit_.load() || (stop_ && stop_->load()); }

  void Shut() {
    quit_ = true;
    if (pump_.joinable()) pump_.join();
    if (held_read_end_ >= 0) ::close(held_read_end_);
    held_read_end_ = -1;
  }

  // Waits for `events` on `fd` in short polls; false once a stop is asked for or the fd fails.
  bool WaitFor(int fd, short events) {
    while (!Stopping()) {
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, kPollMilliseconds);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) return (p.revents & POLLNVAL) == 0;
    }
    return false;
  }

  bool WriteAll(int fd, const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      if (!WaitFor(fd, POLLOUT)) return false;
      const ssize_t m = ::write(fd, bytes + done, size - done);
      if (m < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (m < 0) return false;
      done += static_cast<std::size_t>(m);
    }
    return true;
  }

  // `quiet`: raw PCM's silence, sent once whenever the input has been quiet a while (see
  // kQuietBeforeFlushSeconds); empty for a stream with a header.
  void Pump(int in_fd, int out_fd, const std::string& first, const std::vector<char>& quiet) {
    std::vector<char> buffer(kCopyBytes);
    if (!WriteAll(out_fd, first.data(), first.size())) {
      ::close(out_fd);
      return;
    }
    std::int64_t written = static_cast<std::int64_t>(first.size());
    auto last_input = std::chrono::steady_clock::now();
    bool flushed = false;
    while (!Stopping()) {
      pollfd p{in_fd, POLLIN, 0};
      const int r = ::poll(&p, 1, kPollMilliseconds);
      if (r < 0 && errno != EINTR) break;
      if (r <= 0) {
        // Whole samples only, so the silence keeps the stream's alignment.
        if (!quiet.empty() && !flushed && written % 2 == 0 &&
            std::chrono::steady_clock::now() - last_input >= std::chrono::duration<double>(kQuietBeforeFlushSeconds)) {
          if (!WriteAll(out_fd, quiet.data(), quiet.size())) break;
          flushed = true;
        }
        continue;
      }
      if ((p.revents & POLLNVAL) != 0) break;
      const ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // the stream's end, or it failed
      if (!WriteAll(out_fd, buffer.data(), static_cast<std::size_t>(n))) break;
      written += n;
      last_input = std::chrono::steady_clock::now();
      flushed = false;
    }
    ::close(out_fd);
  }

  const std::atomic<bool>* stop_;
  std::atomic<bool> quit_{false};
  int held_read_end_ = -1;
  std::thread pump_;
  std::unique_ptr<SeekableHead> head_;  // FLAC and Ogg only
  std::unique_ptr<AudioSource> inner_;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioStreamSource(int fd, const std::string& label, int raw_rate,
                                                   const std::atomic<bool>* stop) {
  return std::make_unique<PumpedSource>(fd, label, raw_rate, stop);
}

}  // namespace morvik
