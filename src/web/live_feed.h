#pragma once
// What the live page and /api/live show while pictures come in: for each source the picture
// being received (its rows so far, kept in memory), its tuning (a waterfall row of 300-2700 Hz,
// the input level, whether a picture is locked) and the pictures it has saved.
//
// The decoding threads post to an inbound queue that only the feed's own thread empties, so a
// decoder never waits on a viewer; that thread turns each post into server-sent-event text once,
// appends it to a ring every viewer reads from at its own pace, and keeps each source's state
// for a viewer that joins (or falls so far behind that the ring has moved on: it misses rows,
// then gets the state again, whole).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decode/events.h"
#include "log/picture_record.h"

namespace morvik::web {

inline constexpr double kWaterfallLowHz = 300, kWaterfallHighHz = 2700;
inline constexpr int kWaterfallBins = 160;             // 15 Hz a bin
inline constexpr double kTuningRowsPerSecond = 4;
inline constexpr std::size_t kRingBytes = 8 << 20;     // events kept for viewers behind
inline constexpr std::size_t kInboundBytes = 32 << 20; // posts waiting for the feed's thread
inline constexpr int kMaxKeptRows = 4096;              // of the picture in progress, a source
// Rows go out to viewers in ticks, each row once a tick however often it changed, and at most
// kRowsPerTick a source: the fastest mode on the air sends some 15 rows a second, while a
// recording decoded flat out makes thousands no one can watch (they wait, or the picture's end
// passes them by).
inline constexpr auto kRowTick = std::chrono::milliseconds(100);
inline constexpr int kRowsPerTick = 12;

class LiveFeed;

// One source's end of the feed, used from its channel's thread only.
class LiveSource {
 public:
  LiveSource(LiveFeed& feed, std::string name);
  void PictureBegun(int index, const decode::PictureStart& start);
  void Row(int index, int row, std::span<const std::uint8_t> pixels, bool final);
  void PictureEnded(int index, int lines, const decode::PictureEnd& end, const std::string& png);
  // Audio as read, `at_s` seconds into the stream (the rate follows from two blocks).
  void Audio(std::span<const float> block, double at_s);
  void State(const std::string& state);  // "receiving", "stalled", "ended"

 private:
  LiveFeed& feed_;
  std::string name_;
  double rate_ = 0, last_at_s_ = -1;
  std::size_t last_block_ = 0;
  std::vector<float> window_;   // the latest audio, a ring
  std::size_t window_at_ = 0;
  double since_row_s_ = 0;
  std::chrono::steady_clock::time_point last_row_at_{};
};

class LiveFeed {
 public:
  LiveFeed();
  ~LiveFeed();
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // A picture's row is in the log (any thread).
  void Saved(const log::PictureRecord& record);

  // A viewer's place in the feed; 0: new (the state comes first).
  struct Cursor {
    std::uint64_t next = 0;
  };
  // Appends the events after `cursor` to `out` (up to about `max_bytes`), waiting up to `wait`
  // for one. False once the feed stops.
  bool Next(Cursor& cursor, std::string& out, std::size_t max_bytes, std::chrono::milliseconds wait);
  void Stop();

  // Posts dropped because the feed's thread fell behind (rows and audio only).
  std::uint64_t Dropped() const;

 private:
  friend class LiveSource;
  struct Post {
    enum class Kind { kBegun, kRow, kEnded, kAudio, kState, kSaved } kind;
    Post(Kind k, std::string from) : kind(k), source(std::move(from)) {}
    std::string source;
    int index = 0, row = 0, lines = 0;
    bool final = false;
    double rate = 0;
    decode::PictureStart start;
    decode::PictureEnd end;
    std::string text;                 // png or state
    std::vector<std::uint8_t> bytes;  // a row's pixels
    std::vector<float> audio;
    log::PictureRecord record;
    std::size_t Size() const { return bytes.size() + audio.size() * sizeof(float) + 256; }
  };
  struct SourceState {
    std::optional<std::string> started;  // the picture in progress: its event text
    int index = 0, row_bytes = 0;
    std::vector<std::vector<std::uint8_t>> rows;  // as last sent; empty rows not yet come
    std::string mode;                    // of the picture in progress
    std::string tuning;                  // the last tuning event text
    std::string ended;                   // the last picture's end event text
    std::map<int, std::pair<bool, std::vector<std::uint8_t>>> unsent;  // row: final, pixels
    std::string state = "receiving";
  };
  void Send(Post post);
  void Run();
  void Handle(Post& post);
  void Append(std::string text);
  void SendRows(const std::string& name, SourceState& s, int most);
  std::string Snapshot() const;

  mutable std::mutex in_mutex_;
  std::condition_variable in_wake_;
  std::vector<Post> inbound_;
  std::size_t inbound_bytes_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;

  mutable std::mutex ring_mutex_;
  std::condition_variable ring_wake_;
  struct Event {
    std::uint64_t seq;
    std::shared_ptr<const std::string> text;
  };
  std::deque<Event> ring_;
  std::size_t ring_bytes_ = 0;
  std::uint64_t next_seq_ = 1;
  std::map<std::string, SourceState> sources_;
  bool stopped_ = false;

  std::thread thread_;
};

// Base64 of bytes (the rows and waterfall travel so in JSON).
std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace morvik::web
