#include "platform/audio/udp_audio_source.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/setup_error.h"

namespace morvik {
namespace {

constexpr std::size_t kLargestDatagramBytes = 65536;
constexpr int kReceiveBufferBytes = 4 << 20;     // some seconds of bursts at any common rate
constexpr int kPollMilliseconds = 100;           // how soon a stop request is seen
constexpr int kDatagramsPerWake = 256;           // then the reader gets its audio
constexpr double kHoldSeconds = 0.25;            // how long a lag must last to be a gap
constexpr double kLagToleranceSeconds = 0.005;   // lateness that is only the sender's jitter
constexpr double kPacePeriodSeconds = 5.0;       // the sender's pace read afresh this often
constexpr auto kNoteInterval = std::chrono::minutes(1);

double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string Fixed(double v, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

}  // namespace

UdpAudioSource::UdpAudioSource(const UdpAudioSettings& settings, const std::atomic<bool>* stop)
    : settings_(settings), stop_(stop), datagram_(kLargestDatagramBytes) {
  const std::string where = settings_.address + ":" + std::to_string(settings_.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(settings_.port);
  if (const int e = ::getaddrinfo(settings_.address.c_str(), port.c_str(), &hints, &found); e != 0)
    throw SetupError("cannot receive audio on " + where + ": " + ::gai_strerror(e));
  std::string fault = "no address";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      fault = std::strerror(errno);
      continue;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    // The kernel's arrival time of each datagram, so that the reader's own delays (a busy
    // decoder, a loaded machine) are not taken for the sender's.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      fault = std::strerror(errno);
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) throw SetupError("cannot receive audio on " + where + ": " + fault);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  bound_port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

UdpAudioSource::~UdpAudioSource() {
  Note(Clock::now(), true);
  if (fd_ >= 0) ::close(fd_);
}

void UdpAudioSource::Note(Clock::time_point now, bool last) {
  if (!settings_.note || gaps_ == noted_gaps_) return;
  if (noted_gaps_ > 0 && !last && now - last_note_ < kNoteInterval) return;
  const std::int64_t gaps = gaps_ - noted_gaps_;
  const double filled_s = static_cast<double>(filled_ - noted_filled_) / settings_.sample_rate;
  std::string text;
  if (noted_gaps_ == 0 && gaps == 1)
    text = "a gap of " + Fixed(filled_s, 3) + " s in the audio (datagrams lost or late), filled with silence";
  else
    text = std::to_string(gaps) + (noted_gaps_ == 0 ? "" : " more") + " gaps in the audio (datagrams lost or late), " +
           Fixed(filled_s, 3) + " s filled with silence; " + std::to_string(gaps_) + " in all";
  settings_.note(text);
  noted_gaps_ = gaps_;
  noted_filled_ = filled_;
  last_note_ = now;
}

void UdpAudioSource::Take(const std::uint8_t* bytes, std::size_t size, double arrival_s, Clock::time_point now) {
  const std::size_t count = size / 2;  // an odd last byte is no sample
  if (count == 0) return;
  ++datagrams_;
  Chunk chunk;
  chunk.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    chunk.samples[i] = static_cast<float>(v) / 32768.0f;
  }
  chunk.due = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kHoldSeconds));

  const double rate = settings_.sample_rate;
  const double offset = arrival_s - static_cast<double>(received_ + static_cast<std::int64_t>(count)) / rate;
  if (!started_ || offset - base_s_ > settings_.longest_gap_s) {
    // The first datagram, or the first after a pause too long to fill: the clock starts here.
    started_ = true;
    base_s_ = period_least_s_ = offset;
    period_start_s_ = arrival_s;
    gap_open_ = false;
  }
  base_s_ = std::min(base_s_, offset);  // a sender ahead of the pace so far sets it
  period_least_s_ = std::min(period_least_s_, offset);
  const double lag = offset - base_s_;
  if (gap_open_) {
    if (lag <= kLagToleranceSeconds) gap_open_ = false;  // it caught up: only jitter
    else {
      gap_least_s_ = std::min(gap_least_s_, lag);
      ++gap_datagrams_;
    }
  } else if (lag > kLagToleranceSeconds) {
    gap_open_ = true;
    gap_chunk_ = chunks_gone_ + static_cast<std::int64_t>(chunks_.size());
    gap_least_s_ = lag;
    gap_datagrams_ = 1;
    gap_since_ = now;
  }
  chunks_.push_back(std::move(chunk));
  received_ += static_cast<std::int64_t>(count);
  last_datagram_ = now;
  flushed_ = false;
  // A sender whose clock runs a little slow falls behind the pace of long ago without losing
  // anything: the pace is read afresh each period from its earliest arrivals.
  if (!gap_open_ && arrival_s - period_start_s_ >= kPacePeriodSeconds) {
    base_s_ = period_least_s_;
    period_least_s_ = std::numeric_limits<double>::infinity();
    period_start_s_ = arrival_s;
  }
}

void UdpAudioSource::SettleGap(Clock::time_point now) {
  auto held = [&] { return gap_open_ && Seconds(now) - Seconds(gap_since_) >= kHoldSeconds; };
  if (!held()) return;
  // Judge the gap on every datagram that has come: a reader kept from the socket for a while
  // (a loaded machine) finds the stream's catch-up waiting there, and a late datagram is no gap.
  while (Receive(now) == kDatagramsPerWake) {
  }
  if (!held()) return;
  gap_open_ = false;
  // One late datagram with nothing after it (the stream's short last one, say) proves no gap.
  const auto fill = static_cast<std::int64_t>(std::llround(gap_least_s_ * settings_.sample_rate));
  if (fill <= 0 || gap_datagrams_ < 2) return;
  const auto at = static_cast<std::size_t>(gap_chunk_ - chunks_gone_);
  Chunk silence;
  silence.samples.assign(static_cast<std::size_t>(fill), 0.0f);
  silence.due = at < chunks_.size() ? chunks_[at].due : now;
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(std::min(at, chunks_.size())), std::move(silence));
  received_ += fill;
  ++gaps_;
  filled_ += fill;
  Note(now, false);
}

int UdpAudioSource::Receive(Clock::time_point now) {
  int i = 0;
  for (; i < kDatagramsPerWake; ++i) {
    iovec data{datagram_.data(), datagram_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    if (n < 0) break;  // nothing more waiting (or a passing fault: the next poll tells)
    // Without the kernel's time (it always gives it on Linux), the time it is read.
    double arrival_s = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec at;
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        arrival_s = static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
      }
    Take(datagram_.data(), static_cast<std::size_t>(n), arrival_s, now);
  }
  return i;
}

std::size_t UdpAudioSource::Read(float* out, std::size_t max) {
  if (max == 0) return 0;
  while (!(stop_ && stop_->load())) {
    const Clock::time_point now = Clock::now();
    SettleGap(now);
    if (!flushed_ && !gap_open_ && chunks_.empty() &&
        std::chrono::duration<double>(now - last_datagram_).count() >= settings_.quiet_before_flush_s) {
      // The stream has gone quiet: the silence that lets the decoders end what they have. It
      // counts as audio received, so datagrams that come again soon fill only the rest of the pause.
      Chunk silence;
      silence.samples.assign(static_cast<std::size_t>(kFlushSeconds * settings_.sample_rate), 0.0f);
      silence.due = now;
      received_ += static_cast<std::int64_t>(silence.samples.size());
      chunks_.push_back(std::move(silence));
      flushed_ = true;
    }
    std::size_t n = 0;
    while (n < max && !chunks_.empty()) {
      const Chunk& front = chunks_.front();
      if (front.due > now || (gap_open_ && chunks_gone_ >= gap_chunk_)) break;  // held back
      const std::size_t take = std::min(max - n, front.samples.size() - read_in_front_);
      std::copy_n(front.samples.begin() + static_cast<std::ptrdiff_t>(read_in_front_), take, out + n);
      n += take;
      read_in_front_ += take;
      if (read_in_front_ == front.samples.size()) {
        chunks_.pop_front();
        ++chunks_gone_;
        read_in_front_ = 0;
      }
    }
    if (n > 0) {
      position_ += static_cast<std::int64_t>(n);
      return n;
    }
    // Nothing to give yet: wait for a datagram, the front chunk's time, or the open gap's.
    double wait_s = kPollMilliseconds / 1000.0;
    if (!chunks_.empty()) wait_s = std::min(wait_s, Seconds(chunks_.front().due) - Seconds(now));
    if (gap_open_) wait_s = std::min(wait_s, Seconds(gap_since_) + kHoldSeconds - Seconds(now));
    if (!flushed_)
      wait_s = std::min(wait_s, Seconds(last_datagram_) + settings_.quiet_before_flush_s - Seconds(now));
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, std::max(1, static_cast<int>(std::ceil(wait_s * 1000))));
    if (r > 0) Receive(Clock::now());
  }
  return 0;
}

std::int64_t UdpAudioSource::Skip(std::int64_t count) {
  std::vector<float> scratch(4096);
  std::int64_t passed = 0;
  while (passed < count) {
    const std::size_t got = Read(scratch.data(), static_cast<std::size_t>(std::min<std::int64_t>(count - passed, 4096)));
    if (got == 0) break;
    passed += static_cast<std::int64_t>(got);
  }
  return passed;
}

}  // namespace morvik
