#include "platform/audio/audio_stream_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/audio_file_source.h"
#include "platform/setup_error.h"

namespace morvik {
namespace {

constexpr int kPollMilliseconds = 100;       // how soon a stop request is seen
constexpr int kPipeBytes = 1 << 20;          // a second of 48 kHz PCM ten times over
constexpr std::size_t kCopyBytes = 1 << 16;

// libsndfile blocks inside its reads, so the stream reaches it through a pipe of our own: a
// pump thread copies the input across, waiting in short polls so that a stop request (or the
// source's end) closes the pipe, which libsndfile then reads as the stream's end.
class PumpedSource final : public AudioSource {
 public:
  PumpedSource(int in_fd, const std::string& label, int raw_rate, const std::atomic<bool>* stop) : stop_(stop) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw SetupError("cannot read " + label + ": " + std::strerror(errno));
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // a larger pipe only smooths bursts; failing is harmless
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // The reading end stays open here until the pump is gone, so the pump never writes into a
    // pipe nobody holds (libsndfile closes its end when it refuses the stream).
    held_read_end_ = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
    pump_ = std::thread([this, in_fd, out_fd = fds[1]] { Pump(in_fd, out_fd); });
    try {
      inner_ = OpenAudioDescriptorSource(fds[0], label, raw_rate);
    } catch (...) {
      Shut();
      throw;
    }
  }
  ~PumpedSource() override {
    Shut();
    inner_.reset();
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

  void Pump(int in_fd, int out_fd) {
    std::vector<char> buffer(kCopyBytes);
    while (WaitFor(in_fd, POLLIN)) {
      const ssize_t n = ::read(in_fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // the stream's end, or it failed
      for (ssize_t done = 0; done < n;) {
        if (!WaitFor(out_fd, POLLOUT)) goto end;
        const ssize_t m = ::write(out_fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (m < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (m < 0) goto end;
        done += m;
      }
    }
  end:
    ::close(out_fd);
  }

  const std::atomic<bool>* stop_;
  std::atomic<bool> quit_{false};
  int held_read_end_ = -1;
  std::thread pump_;
  std::unique_ptr<AudioSource> inner_;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioStreamSource(int fd, const std::string& label, int raw_rate,
                                                   const std::atomic<bool>* stop) {
  return std::make_unique<PumpedSource>(fd, label, raw_rate, stop);
}

}  // namespace morvik
