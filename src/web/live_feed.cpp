/*
 * Turns what the decoders report into server-sent events and hands them to any number of viewers.
 * A LiveSource packs each report into a Post and Send queues it under in_mutex_; Run takes the
 * whole queue once a tick, and Handle updates the source's state and appends event text to the
 * ring under ring_mutex_. Rows take a detour through unsent, from which SendRows releases a few
 * each tick. Next reads the ring from a viewer's cursor, or falls back on Snapshot. The two
 * mutexes are not held together, so a viewer copying text doesn't hold up a decoder that is
 * posting.
 */
#include "web/live_feed.h"

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "web/picture_json.h"
#include "web/text_escape.h"

namespace morvik::web {
namespace {

constexpr double kWaterfallFloorDb = -90;  // dB below a full-scale tone: the waterfall's black
constexpr double kFinestBinHz = 12;        // the analysis window is long enough for this

// The blank line ends the event. json has to be a single line, since a line break inside it would
// cut the data field short.
std::string SseEvent(const char* name, const std::string& json) {
  return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

// Doubles from 256 until a bin is 12 Hz or finer, with 16384 as the cap. At 48000 Hz, 2048 gives
// 23.4 Hz and 4096 gives 11.7, so 4096 is used.
std::size_t WindowLength(double rate) {
  std::size_t n = 256;
  while (rate / static_cast<double>(n) > kFinestBinHz && n < 16384) n *= 2;
  return n;
}

double Db(double ratio) { return ratio > 0 ? 20 * std::log10(ratio) : -200; }

std::string Number(double v, int decimals) { return JsonNumber(std::optional<double>(v), decimals); }

// The waterfall row and levels of one window of audio (oldest sample first).
std::string TuningJson(const std::string& source, std::span<const float> samples, double rate, bool locked,
                       const std::string& mode) {
  const std::size_t n = samples.size();
  std::vector<std::complex<float>> in(n), out(n);
  double sum_squares = 0, peak = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    in[i] = static_cast<float>(samples[i] * hann);
    sum_squares += static_cast<double>(samples[i]) * samples[i];
    peak = std::max(peak, static_cast<double>(std::abs(samples[i])));
  }
  fftplan plan = fft_create_plan(static_cast<unsigned int>(n), in.data(), out.data(), LIQUID_FFT_FORWARD, 0);
  fft_execute(plan);
  fft_destroy_plan(plan);
  // A full-scale tone under the Hann window peaks at n/4.
  const double full_scale = static_cast<double>(n) / 4;
  std::vector<std::uint8_t> bins(kWaterfallBins);
  const double bin_hz = rate / static_cast<double>(n);
  const double step_hz = (kWaterfallHighHz - kWaterfallLowHz) / kWaterfallBins;
  for (int b = 0; b < kWaterfallBins; ++b) {
    const double lo = kWaterfallLowHz + b * step_hz, hi = lo + step_hz;
    // A band takes the FFT bins it touches, at least one, and keeps the strongest. At 48000 Hz
    // with 4096 samples a bin is 11.72 Hz, so 300-315 Hz takes bins 25 and 26. The n / 2 cap is
    // half the sample rate: at 4000 Hz, bands above 2000 Hz find no bins and come out black.
    std::size_t k0 = static_cast<std::size_t>(std::floor(lo / bin_hz)), k1 = static_cast<std::size_t>(std::ceil(hi / bin_hz));
    k1 = std::min(std::max(k1, k0 + 1), n / 2);
    double strongest = 0;
    for (std::size_t k = k0; k < k1; ++k) strongest = std::max(strongest, static_cast<double>(std::abs(out[k])));
    const double db = std::clamp(Db(strongest / full_scale), kWaterfallFloorDb, 0.0);
    // -90 dB maps to 0 and 0 dB to 255; -45 dB gives 127.5, rounded to 128.
    bins[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(std::lround((db - kWaterfallFloorDb) / -kWaterfallFloorDb * 255));
  }
  // A sine's RMS is its peak divided by the square root of 2, so the factor applied below makes a
  // full-scale tone read 0 dBFS.
  const double rms = n ? std::sqrt(sum_squares / static_cast<double>(n)) : 0;
  return "{\"source\":" + JsonString(source) + ",\"level_dbfs\":" + Number(std::max(-120.0, Db(rms * std::sqrt(2.0))), 1) +
         ",\"peak_dbfs\":" + Number(std::max(-120.0, Db(peak)), 1) + ",\"lock\":" + (locked ? "true" : "false") +
         ",\"mode\":" + (locked ? JsonString(mode) : std::string("null")) + ",\"low_hz\":" + Number(kWaterfallLowHz, 0) +
         ",\"high_hz\":" + Number(kWaterfallHighHz, 0) + ",\"floor_db\":" + Number(kWaterfallFloorDb, 0) +
         ",\"bins\":\"" + Base64(bins) + "\"}";
}

}  // namespace

std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left over. A lone 0x4D gives "TQ==": its top six bits are 19 (T), the
  // other two, shifted up, are 16 (Q). A second byte would fill the third digit.
  if (i < bytes.size()) {
    const std::uint32_t v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

LiveSource::LiveSource(LiveFeed& feed, std::string name) : feed_(feed), name_(std::move(name)) {}

void LiveSource::PictureBegun(int index, const decode::PictureStart& start) {
  LiveFeed::Post p(LiveFeed::Post::Kind::kBegun, name_);
  p.index = index;
  p.start = start;
  feed_.Send(std::move(p));
}

void LiveSource::Row(int index, int row, std::span<const std::uint8_t> pixels, bool final) {
  LiveFeed::Post p(LiveFeed::Post::Kind::kRow, name_);
  p.index = index;
  p.row = row;
  p.final = final;
  p.bytes.assign(pixels.begin(), pixels.end());
  feed_.Send(std::move(p));
}

void LiveSource::PictureEnded(int index, int lines, const decode::PictureEnd& end, const std::string& png) {
  LiveFeed::Post p(LiveFeed::Post::Kind::kEnded, name_);
  p.index = index;
  p.lines = lines;
  p.end = end;
  p.text = png;
  feed_.Send(std::move(p));
}

void LiveSource::State(const std::string& state) {
  LiveFeed::Post p(LiveFeed::Post::Kind::kState, name_);
  p.text = state;
  feed_.Send(std::move(p));
}

void LiveSource::Audio(std::span<const float> block, double at_s) {
  if (block.empty()) return;
  // The first block only leaves its time and size. The second settles the rate: 4800 samples, then
  // a start 0.1 s later, give 48000 Hz. Until time moves forward the rate stays 0 and there is no
  // window to fill.
  if (rate_ == 0) {
    // The rate follows from where two blocks begin.
    if (last_at_s_ >= 0 && at_s > last_at_s_) rate_ = std::round(static_cast<double>(last_block_) / (at_s - last_at_s_));
    last_at_s_ = at_s;
    last_block_ = block.size();
    if (rate_ == 0) return;
    window_.assign(WindowLength(rate_), 0.0f);
  }
  for (const float v : block) {
    // A NaN or infinity would spread through the whole FFT, so it is stored as silence.
    window_[window_at_] = std::isfinite(v) ? v : 0.0f;
    window_at_ = (window_at_ + 1) % window_.size();
  }
  // kTuningRowsPerSecond of the stream's time and of the wall clock's: a recording decoded flat out
  // sends no more than a live source.
  since_row_s_ += static_cast<double>(block.size()) / rate_;
  if (since_row_s_ < 1.0 / kTuningRowsPerSecond) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_row_at_ < std::chrono::duration<double>(1.0 / kTuningRowsPerSecond)) return;
  // Reset only when a row goes out, so after a block held back by the wall clock the next one
  // tries again at once.
  since_row_s_ = 0;
  last_row_at_ = now;
  LiveFeed::Post p(LiveFeed::Post::Kind::kAudio, name_);
  p.rate = rate_;
  p.audio.reserve(window_.size());
  // window_at_ now points at the oldest sample, so the ring is unrolled from there to put the
  // audio in time order.
  p.audio.insert(p.audio.end(), window_.begin() + static_cast<std::ptrdiff_t>(window_at_), window_.end());
  p.audio.insert(p.audio.end(), window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(window_at_));
  feed_.Send(std::move(p));
}

LiveFeed::LiveFeed() : thread_([this] { Run(); }) {}

LiveFeed::~LiveFeed() { Stop(); }

// A later call, such as the destructor's after an explicit Stop, returns early because the thread
// is already joined. stopping_ is set under the lock so that the wait in Run can't miss it.
// stopped_ follows the join, so posts already queued are handled before viewers are turned away.
void LiveFeed::Stop() {
  {
    std::lock_guard lock(in_mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  in_wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(ring_mutex_);
    stopped_ = true;
  }
  ring_wake_.notify_all();
}

void LiveFeed::Saved(const log::PictureRecord& record) {
  Post p(Post::Kind::kSaved, record.source);
  p.record = record;
  Send(std::move(p));
}

std::uint64_t LiveFeed::Dropped() const {
  std::lock_guard lock(in_mutex_);
  return dropped_;
}

void LiveFeed::Send(Post post) {
  {
    std::lock_guard lock(in_mutex_);
    // Only rows and audio give way when the queue is full: a lost row leaves a gap, while a lost
    // start would make Handle refuse the rows of that picture. Once stopping_ is set, every kind
    // is refused and counted.
    const bool droppable = post.kind == Post::Kind::kRow || post.kind == Post::Kind::kAudio;
    if (stopping_ || (droppable && inbound_bytes_ + post.Size() > kInboundBytes)) {
      ++dropped_;
      return;
    }
    // Counted before the move, which empties the vectors that Size measures.
    inbound_bytes_ += post.Size();
    inbound_.push_back(std::move(post));
  }
  // No wake-up: the feed's thread takes the posts at its next tick, so a decoder pays no
  // system call a row.
}

void LiveFeed::Run() {
  std::vector<Post> work;
  for (;;) {
    {
      std::unique_lock lock(in_mutex_);
      // Only stopping ends the wait early; otherwise this is a plain 100 ms tick. On stop the loop
      // still goes round until the queue is empty.
      in_wake_.wait_for(lock, kRowTick, [&] { return stopping_; });
      if (inbound_.empty() && stopping_) return;
      // The swap keeps the lock short, so decoders can post while Handle works, and the queue gets
      // back the storage work used before.
      work.swap(inbound_);
      inbound_bytes_ = 0;
    }
    for (Post& p : work) Handle(p);
    work.clear();
    {
      std::lock_guard lock(ring_mutex_);
      for (auto& [name, s] : sources_) SendRows(name, s, kRowsPerTick);
    }
    ring_wake_.notify_all();
  }
}

void LiveFeed::Append(std::string text) {
  // Called with ring_mutex_ held.
  ring_bytes_ += text.size();
  // Sequence numbers rise by one without gaps, which Next relies on to index the ring. The newest
  // event stays even if it alone exceeds kRingBytes.
  ring_.push_back(Event{next_seq_++, std::make_shared<const std::string>(std::move(text))});
  while (ring_bytes_ > kRingBytes && ring_.size() > 1) {
    ring_bytes_ -= ring_.front().text->size();
    ring_.pop_front();
  }
}

void LiveFeed::Handle(Post& p) {
  const std::string source = JsonString(p.source);
  std::string tuning_text;
  // The FFT runs without ring_mutex_, so viewers aren't held up by it. What is read here can't go
  // stale before the lock below, as only the feed's thread changes sources_.
  if (p.kind == Post::Kind::kAudio) {
    bool locked = false;
    std::string mode;
    {
      std::lock_guard lock(ring_mutex_);
      const auto it = sources_.find(p.source);
      if (it != sources_.end() && it->second.started) {
        locked = true;
        mode = it->second.mode;
      }
    }
    tuning_text = SseEvent("tuning", TuningJson(p.source, p.audio, p.rate, locked, mode));
  }
  std::lock_guard lock(ring_mutex_);
  SourceState& s = sources_[p.source];
  switch (p.kind) {
    case Post::Kind::kBegun: {
      const auto& st = p.start;
      const std::string text = SseEvent(
          "started", "{\"source\":" + source + ",\"picture\":" + std::to_string(p.index) + ",\"mode\":" + JsonString(st.mode) +
                         ",\"vis\":" + (st.vis >= 0 ? std::to_string(st.vis) : "null") + ",\"width\":" + std::to_string(st.width) +
                         ",\"height\":" + std::to_string(st.height) + ",\"channels\":" + std::to_string(st.channels) +
                         ",\"start_s\":" + Number(st.start_s, 3) + "}");
      s.started = text;
      s.mode = st.mode;
      s.index = p.index;
      s.row_bytes = st.width * st.channels;
      s.rows.clear();
      s.unsent.clear();
      if (st.height > 0 && st.height <= kMaxKeptRows) s.rows.reserve(static_cast<std::size_t>(st.height));
      Append(text);
      break;
    }
    case Post::Kind::kRow: {
      if (!s.started || p.index != s.index || p.row < 0) break;
      if (p.row < kMaxKeptRows) {
        // Rows may skip ahead; the gap is left as empty vectors, which Snapshot passes over.
        if (s.rows.size() <= static_cast<std::size_t>(p.row)) s.rows.resize(static_cast<std::size_t>(p.row) + 1);
        // Copied, because the move into unsent below takes the bytes.
        s.rows[static_cast<std::size_t>(p.row)] = p.bytes;
      }
      // The latest of the row, sent at the next tick; a long chart keeps only its newest rows unsent.
      s.unsent[p.row] = {p.final, std::move(p.bytes)};
      if (s.unsent.size() > static_cast<std::size_t>(kMaxKeptRows)) s.unsent.erase(s.unsent.begin());
      break;
    }
    case Post::Kind::kEnded: {
      if (s.index == p.index) {
        // The last rows have to go out before the end event, at most 12 of them; any still waiting
        // are discarded with the picture.
        SendRows(p.source, s, kRowsPerTick);
        s.started.reset();
        s.rows.clear();
        s.unsent.clear();
      }
      const auto& e = p.end;
      s.ended = SseEvent("ended", "{\"source\":" + source + ",\"picture\":" + std::to_string(p.index) + ",\"lines\":" +
                                std::to_string(p.lines) + ",\"complete\":" + Number(e.complete, 3) + ",\"snr_db\":" +
                                Number(e.snr_db, 1) + ",\"offset_hz\":" + Number(e.offset_hz, 1) + ",\"saved\":" +
                                (p.text.empty() ? "false" : "true") + "}");
      Append(s.ended);
      break;
    }
    case Post::Kind::kAudio:
      s.tuning = tuning_text;
      Append(std::move(tuning_text));
      break;
    case Post::Kind::kState:
      s.state = p.text;
      Append(SseEvent("state", "{\"source\":" + source + ",\"state\":" + JsonString(p.text) + "}"));
      break;
    case Post::Kind::kSaved:
      Append(SseEvent("saved", PictureJson(p.record)));
      break;
  }
}

void LiveFeed::SendRows(const std::string& name, SourceState& s, int most) {
  // Called with ring_mutex_ held: the oldest rows waiting first, so a picture fills top down.
  const std::string source = JsonString(name);
  for (int n = 0; n < most && !s.unsent.empty(); ++n) {
    auto it = s.unsent.begin();
    Append(SseEvent("row", "{\"source\":" + source + ",\"picture\":" + std::to_string(s.index) + ",\"row\":" +
                               std::to_string(it->first) + ",\"final\":" + (it->second.first ? "true" : "false") +
                               ",\"pixels\":\"" + Base64(it->second.second) + "\"}"));
    s.unsent.erase(it);
  }
}

std::string LiveFeed::Snapshot() const {
  // Called with ring_mutex_ held: each source's state as the events that made it, after a
  // "sync" that tells the page to forget what it drew.
  std::string out = SseEvent("sync", "{}");
  for (const auto& [name, s] : sources_) {
    const std::string source = JsonString(name);
    out += SseEvent("state", "{\"source\":" + source + ",\"state\":" + JsonString(s.state) + "}");
    if (!s.tuning.empty()) out += s.tuning;
    if (!s.started) {
      out += s.ended;
      continue;
    }
    out += *s.started;
    // Kept rows go out as not final. One that still waits in unsent is sent again at a later tick,
    // with its real flag.
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      if (s.rows[r].empty()) continue;
      out += SseEvent("row", "{\"source\":" + source + ",\"picture\":" + std::to_string(s.index) + ",\"row\":" +
                              std::to_string(r) + ",\"final\":false,\"pixels\":\"" + Base64(s.rows[r]) + "\"}");
    }
  }
  return out + ": now live\n\n";
}

bool LiveFeed::Next(Cursor& cursor, std::string& out, std::size_t max_bytes, std::chrono::milliseconds wait) {
  std::unique_lock lock(ring_mutex_);
  // A new viewer (next is 0) doesn't wait, since there is state to send. A timeout without an
  // event returns true and leaves out unchanged, which gives ReadLive its chance to check for
  // stopping.
  const auto ready = [&] { return stopped_ || (!ring_.empty() && ring_.back().seq >= cursor.next) || cursor.next == 0; };
  ring_wake_.wait_for(lock, wait, ready);
  if (stopped_) return false;
  const std::uint64_t first = ring_.empty() ? next_seq_ : ring_.front().seq;
  if (cursor.next == 0 || cursor.next < first) {
    // New, or so far behind that the ring has moved on: the state, whole, then what follows.
    out += Snapshot();
    cursor.next = next_seq_;
    return true;
  }
  // With events 40 to 50 in the ring, a cursor of 43 starts at offset 3, while 30 would have got
  // the snapshot above and moved to 51. The size is tested after an event is appended, so a large
  // one still gets through and out can end up past max_bytes.
  for (auto it = ring_.begin() + static_cast<std::ptrdiff_t>(cursor.next - first); it != ring_.end(); ++it) {
    out += *it->text;
    cursor.next = it->seq + 1;
    if (out.size() >= max_bytes) break;
  }
  return true;
}

}  // namespace morvik::web
