// Audio datagrams on a real loopback socket, sent at the stream's own pace from another thread:
// lost datagrams become silence of their length where they were, jitter fills nothing, and a
// stop request ends a silent port.
#include "platform/audio/udp_audio_source.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace morvik {
namespace {

constexpr int kRate = 48000;
constexpr int kDatagramSamples = 480;  // 10 ms, as SDR programs send
constexpr int kDatagrams = 120;

// The sample at `index` of the test stream: a value that tells where it came from, never 0.
std::int16_t StreamSample(std::int64_t index) { return static_cast<std::int16_t>(1 + index % 30000); }

struct Sent {
  std::set<int> dropped;        // datagram numbers never sent
  int late = -1;                // this datagram goes out `late_ms` after its time, the next on time
  int late_ms = 0;
  int catch_up_ms = 0;          // the ones after the next wait this long after the late one
};

void SendStream(int port, const Sent& how) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> bytes(2 * kDatagramSamples);
  for (int d = 0; d < kDatagrams; ++d) {
    auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(d + 1) * kDatagramSamples * 1000000 / kRate);
    if (d == how.late) due += std::chrono::milliseconds(how.late_ms);
    if (how.late >= 0 && d >= how.late + 2) {
      const auto late_at = start + std::chrono::microseconds(static_cast<std::int64_t>(how.late + 1) * kDatagramSamples *
                                                             1000000 / kRate) +
                           std::chrono::milliseconds(how.late_ms + how.catch_up_ms);
      due = std::max(due, late_at);
    }
    std::this_thread::sleep_until(due);
    if (how.dropped.count(d)) continue;
    for (int i = 0; i < kDatagramSamples; ++i) {
      const auto v = static_cast<std::uint16_t>(StreamSample(static_cast<std::int64_t>(d) * kDatagramSamples + i));
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

struct Received {
  std::vector<float> audio;
  std::int64_t gaps = 0, filled = 0;
  std::vector<std::string> notes;
};

// `away_at_s`, `away_s`: the reader stops reading for a while, as a busy decoder does.
Received ReceiveStream(const Sent& how, double quiet_before_flush_s = kQuietBeforeFlushSeconds, double away_at_s = -1,
                       double away_s = 0) {
  std::atomic<bool> stop{false};
  Received r;
  UdpAudioSettings settings;
  settings.port = 0;  // any free port
  settings.sample_rate = kRate;
  settings.note = [&r](const std::string& text) { r.notes.push_back(text); };
  settings.quiet_before_flush_s = quiet_before_flush_s;
  UdpAudioSource source(settings, &stop);
  std::thread sender([&] {
    SendStream(source.Port(), how);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the held-back quarter second comes out
    stop = true;
  });
  std::vector<float> block(4096);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t n; (n = source.Read(block.data(), block.size())) > 0;) {
    r.audio.insert(r.audio.end(), block.begin(), block.begin() + n);
    if (away_at_s >= 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= away_at_s) {
      std::this_thread::sleep_for(std::chrono::duration<double>(away_s));
      away_at_s = -1;
    }
  }
  sender.join();
  r.gaps = source.Gaps();
  r.filled = source.FilledSamples();
  return r;
}

float Expected(std::int64_t index) { return static_cast<float>(StreamSample(index)) / 32768.0f; }

TEST(UdpAudioSource, LostDatagramsBecomeSilenceWhereTheyWereAndJitterFillsNothing) {
  const struct {
    const char* name;
    Sent how;
    int gap_at_datagram;  // -1: none
    int gap_datagrams;
    double away_at_s = -1, away_s = 0;
  } cases[] = {
      {"steady", {}, -1, 0},
      {"five lost", {{60, 61, 62, 63, 64}}, 60, 5},
      {"one late by 40 ms", {{}, 70, 40}, -1, 0},
      // Two datagrams 40 and 30 ms late are read, then the reader is away while the rest catch
      // up: on its return the catch-up waiting in the socket shows there was no gap.
      {"two late while the reader is away", {{}, 70, 40, 60}, -1, 0, 0.77, 0.35},
  };
  // The streams run at once, each on its own port, as they take real time.
  std::vector<std::future<Received>> streams;
  for (const auto& c : cases) streams.push_back(std::async(std::launch::async, [&c] { return ReceiveStream(c.how, kQuietBeforeFlushSeconds, c.away_at_s, c.away_s); }));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    const Received r = streams[k].get();
    const std::int64_t sent = static_cast<std::int64_t>(kDatagrams - c.gap_datagrams) * kDatagramSamples;
    if (c.gap_at_datagram < 0) {
      EXPECT_EQ(r.gaps, 0);
      ASSERT_EQ(static_cast<std::int64_t>(r.audio.size()), sent);
      for (std::int64_t i = 0; i < sent; ++i)
        if (r.audio[static_cast<std::size_t>(i)] != Expected(i)) {
          ADD_FAILURE() << "sample " << i;
          break;
        }
      EXPECT_TRUE(r.notes.empty());
      continue;
    }
    EXPECT_EQ(r.gaps, 1);
    const std::int64_t lost = static_cast<std::int64_t>(c.gap_datagrams) * kDatagramSamples;
    EXPECT_NEAR(static_cast<double>(r.filled), static_cast<double>(lost), kRate * 0.005);
    ASSERT_EQ(static_cast<std::int64_t>(r.audio.size()), sent + r.filled);
    const std::int64_t at = static_cast<std::int64_t>(c.gap_at_datagram) * kDatagramSamples;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(r.audio.size()); ++i) {
      const std::int64_t from = i < at ? i : i < at + r.filled ? -1 : i - r.filled + lost;
      const float want = from < 0 ? 0.0f : Expected(from);
      if (r.audio[static_cast<std::size_t>(i)] != want) {
        ADD_FAILURE() << "sample " << i << " (the gap is at " << at << ")";
        break;
      }
    }
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("a gap of 0.05"), std::string::npos) << r.notes[0];
  }
}

// A stream that goes quiet is followed, once, by the silence that lets a decoder end its picture.
TEST(UdpAudioSource, AQuietStreamIsFollowedOnceBySilence) {
  const Received r = ReceiveStream({}, 0.3);  // the 600 ms after the stream are quiet
  const std::size_t sent = static_cast<std::size_t>(kDatagrams) * kDatagramSamples;
  ASSERT_EQ(r.audio.size(), sent + static_cast<std::size_t>(kFlushSeconds * kRate));
  EXPECT_EQ(r.audio[sent - 1], Expected(static_cast<std::int64_t>(sent) - 1));
  EXPECT_TRUE(std::all_of(r.audio.begin() + static_cast<std::ptrdiff_t>(sent), r.audio.end(), [](float v) { return v == 0; }));
  EXPECT_EQ(r.gaps, 0);
}

// Datagrams of any size a sender may put out: empty, a lone byte, an odd length, the largest UDP
// carries; every whole sample in them is read, in order.
TEST(UdpAudioSource, DatagramsOfAnySizeGiveTheirWholeSamples) {
  std::atomic<bool> stop{false};
  UdpAudioSettings settings;
  settings.sample_rate = kRate;
  UdpAudioSource source(settings, &stop);
  const std::size_t sizes[] = {0, 1, 3, 2000, 65507};
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int big = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(source.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<float> want;
  for (const std::size_t size : sizes) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + size);
    for (std::size_t i = 0; i + 1 < size; i += 2)
      want.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8))) / 32768.0f);
    ASSERT_EQ(::sendto(fd, bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), static_cast<ssize_t>(size));
  }
  ::close(fd);
  std::vector<float> got(want.size() + 1);
  std::size_t n = 0;
  while (n < want.size()) {
    const std::size_t r = source.Read(got.data() + n, want.size() - n);
    ASSERT_GT(r, 0u);
    n += r;
  }
  got.resize(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(source.Datagrams(), 3) << "the empty one and the lone byte carry no sample";
}

TEST(UdpAudioSource, AStopEndsASilentPortAndABusyPortIsRefused) {
  std::atomic<bool> stop{false};
  UdpAudioSettings settings;
  UdpAudioSource source(settings, &stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  float sample;
  EXPECT_EQ(source.Read(&sample, 1), 0u);
  stopper.join();

  settings.port = source.Port();
  try {
    UdpAudioSource second(settings, &stop);
    ADD_FAILURE() << "bound a port in use";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("cannot receive audio on 127.0.0.1:" + std::to_string(settings.port)),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace morvik
