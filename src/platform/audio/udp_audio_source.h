#pragma once
// Audio from datagrams on a UDP port, as SDR programs send it: headerless signed 16-bit
// little-endian mono PCM at a rate agreed beforehand. Datagrams carry no sequence numbers, so
// the source tells lost and late ones from the stream's pace: audio that arrives persistently
// behind the sender's clock, as read from the earliest arrivals, is a gap, filled with silence of
// its length where it belongs (the source holds a quarter second back to place it). Jitter that
// comes and goes fills nothing; a pause longer than a stall is no gap but a new start.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/audio/live_quiet.h"

namespace morvik {

struct UdpAudioSettings {
  std::string address = "127.0.0.1";  // a numeric address or a host name; "0.0.0.0" or "::" all
  int port = 0;
  int sample_rate = 48000;
  // The longest pause filled with silence; a longer one starts the stream's clock afresh.
  double longest_gap_s = 10.0;
  // After this long without a datagram, silence (kFlushSeconds, once) ends a picture in progress.
  double quiet_before_flush_s = kQuietBeforeFlushSeconds;
  // Told of gaps as they are found (the first at once, then at most once a minute a count).
  std::function<void(const std::string&)> note;
};

class UdpAudioSource final : public AudioSource {
 public:
  // Binds the port; throws SetupError naming the address when it cannot. Once `stop` is set,
  // Read returns 0 within a tenth of a second.
  UdpAudioSource(const UdpAudioSettings& settings, const std::atomic<bool>* stop);
  ~UdpAudioSource() override;

  int SampleRate() const override { return settings_.sample_rate; }
  bool Live() const override { return true; }
  std::int64_t Position() const override { return position_; }
  std::size_t Read(float* out, std::size_t max) override;
  std::int64_t Skip(std::int64_t count) override;

  // The port bound (the one asked for, or the system's choice for port 0).
  int Port() const { return bound_port_; }
  std::int64_t Gaps() const { return gaps_; }
  std::int64_t FilledSamples() const { return filled_; }
  std::int64_t Datagrams() const { return datagrams_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    std::vector<float> samples;
    Clock::time_point due;  // when it may be read
  };

  int Receive(Clock::time_point now);  // the datagrams taken
  // `arrival_s`: when the datagram came, by the kernel's wall clock.
  void Take(const std::uint8_t* bytes, std::size_t size, double arrival_s, Clock::time_point now);
  void SettleGap(Clock::time_point now);
  void Note(Clock::time_point now, bool last);

  UdpAudioSettings settings_;
  const std::atomic<bool>* stop_;
  int fd_ = -1;
  int bound_port_ = 0;
  std::vector<std::uint8_t> datagram_;
  std::deque<Chunk> chunks_;     // received, not yet read
  std::int64_t chunks_gone_ = 0; // chunks read and dropped from the front
  std::size_t read_in_front_ = 0;  // samples of the front chunk already read
  std::int64_t position_ = 0;    // samples read
  std::int64_t received_ = 0;    // samples taken in (silence included)

  // The stream's clock: arrival time (the kernel's) less the audio's own length so far. Its least value over
  // recent datagrams is the sender's pace; how far a datagram lies behind it is its lag.
  bool started_ = false;
  double base_s_ = 0;            // least offset so far (seconds on the steady clock)
  double period_least_s_ = 0;    // least offset since the period began
  double period_start_s_ = 0;
  // A gap seen but not yet settled: from the chunk at `gap_chunk` on, every datagram has lagged.
  bool gap_open_ = false;
  std::int64_t gap_chunk_ = 0;   // the chunk (counted from the first) its silence goes before
  double gap_least_s_ = 0;       // the least lag seen since it opened
  int gap_datagrams_ = 0;        // how many have lagged
  Clock::time_point gap_since_;

  Clock::time_point last_datagram_{};
  bool flushed_ = true;          // nothing to flush before the first datagram
  std::int64_t gaps_ = 0, filled_ = 0, datagrams_ = 0;
  std::int64_t noted_gaps_ = 0, noted_filled_ = 0;
  Clock::time_point last_note_{};
};

}  // namespace morvik
