// The listeners attached to an input channel, through the whole run on a real recording and a
// real folder: what the picture log and the live feed rely on.
#include "service/input_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/audio/audio_stream_source.h"

#include "app/decode/scripted_decoder.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

struct Heard {
  std::string source;
  int begun = 0, final_rows = 0, preview_rows = 0;
  std::vector<std::string> saved;       // PNG paths as reported
  std::vector<bool> in_place;           // each one there when reported
  std::int64_t audio = 0;
  double last_at_s = -1;
  bool ended = false;
};

class Recorder final : public service::ChannelListener {
 public:
  void PictureBegun(const std::string& source, int index, const decode::PictureStart&) override {
    heard.source = source;
    EXPECT_EQ(index, heard.begun + 1);
    ++heard.begun;
  }
  void RowReady(const std::string&, int, int, std::span<const std::uint8_t>, bool final) override {
    ++(final ? heard.final_rows : heard.preview_rows);
  }
  void PictureReported(const std::string&, const service::PictureReport& report) override {
    heard.saved.push_back(report.png);
    heard.in_place.push_back(!report.png.empty() && fs::exists(report.png));
  }
  void AudioRead(const std::string&, std::span<const float> block, double at_s) override {
    EXPECT_GT(at_s, heard.last_at_s);
    heard.last_at_s = at_s;
    heard.audio += static_cast<std::int64_t>(block.size());
  }
  void StreamEnded(const std::string&) override { heard.ended = true; }
  Heard heard;
};

TEST(InputChannel, ListenersHearEveryPictureItsRowsAndItsFileOnceInPlace) {
  TempDir dir;
  WriteQuietWav("a.wav", 3.0);
  WriteQuietWav("b.wav", 2.0);
  ScriptedPicture p;
  p.start_s = 0.5;
  p.previews = true;
  ScriptedPicture q = p;
  q.start_s = 1.5;
  q.rows = 8;
  q.ended = false;  // left open: saved when the recording ends
  std::mutex mutex;
  std::vector<std::unique_ptr<Recorder>> recorders;
  decode_app::RunControl control;
  control.attach = [&](service::InputChannel& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    channel.AddListener(*recorders.emplace_back(std::make_unique<Recorder>()));
  };
  const DecodeRun run = RunDecodeWith({"-j", "2", "--out", "out", "a.wav", "b.wav"}, ScriptedMakers({p, q}), control);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(recorders.size(), 2u);
  std::sort(recorders.begin(), recorders.end(), [](auto& x, auto& y) { return x->heard.source < y->heard.source; });
  const struct {
    const char* source;
    std::int64_t samples;
    std::vector<std::string> saved;
  } want[] = {{"a.wav", 3 * 8000, {"out/a-01-robot36.png", "out/a-02-robot36.png"}},
              {"b.wav", 2 * 8000, {"out/b-01-robot36.png", "out/b-02-robot36.png"}}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Heard& h = recorders[i]->heard;
    EXPECT_EQ(h.source, want[i].source);
    EXPECT_EQ(h.begun, 2);
    EXPECT_EQ(h.final_rows, 16 + 8);
    EXPECT_EQ(h.preview_rows, 16 + 8);
    EXPECT_EQ(h.saved, want[i].saved);
    EXPECT_EQ(h.in_place, std::vector<bool>(2, true));
    EXPECT_EQ(h.audio, want[i].samples);
    EXPECT_FALSE(h.ended) << "a recording's end is no stream's end";
  }
}

// Problems as they are reported, for the channel's own words.
class Notes final : public service::Reporter {
 public:
  void Line(const std::string&) override {}
  void Problem(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back(text);
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

class StreamStates final : public service::ChannelListener {
 public:
  void StreamStalled(const std::string&, double silent_s) override { events.push_back("stalled " + Rounded(silent_s)); }
  void StreamResumed(const std::string&, double silent_s) override { events.push_back("resumed " + Rounded(silent_s)); }
  void StreamEnded(const std::string&) override { events.push_back("ended"); }
  static std::string Rounded(double s) { return std::to_string(static_cast<int>(s * 10 + 0.5)); }  // tenths
  std::vector<std::string> events;
};

// A live stream through a real pipe whose writer pauses, then ends: the pause is reported once
// when it passes the stall time and again when audio returns, and the end is reported; a stop
// request ends a stream whose writer has gone silent.
TEST(InputChannel, AStalledStreamIsReportedAndWaitedForAndItsEndIsReported) {
  // One block of the channel's reads (the reader waits for a whole one from a pipe).
  const std::vector<std::int16_t> quiet(4096);
  for (const bool stop_while_silent : {false, true}) {
    SCOPED_TRACE(stop_while_silent ? "stopped while silent" : "paused, then ended");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> stop{false};
    Notes notes;
    StreamStates states;
    service::ChannelSettings settings;
    settings.name = "rx";
    settings.name_stem = "rx";
    settings.live = true;
    service::InputChannel channel(OpenAudioStreamSource(fds[0], "the pipe", 8000, &stop), settings, ScriptedMakers({}),
                                  notes);
    channel.AddListener(states);
    channel.Start(stop);
    std::thread writer([&] {
      ASSERT_EQ(::write(fds[1], quiet.data(), quiet.size() * 2), static_cast<ssize_t>(quiet.size() * 2));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      if (stop_while_silent) {
        stop = true;
        return;
      }
      ASSERT_EQ(::write(fds[1], quiet.data(), quiet.size() * 2), static_cast<ssize_t>(quiet.size() * 2));
      ::close(fds[1]);
    });
    while (!channel.Done()) {
      channel.Watch(std::chrono::steady_clock::now(), std::chrono::milliseconds(300));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    const service::ChannelOutcome outcome = channel.Join();
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.complete, !stop_while_silent);
    // The stall is seen at 0.3 s (and a 20 ms watch step); the audio returns at about 0.7 s.
    // Tenths of a second, with room for a loaded machine's scheduling.
    const auto tenths = [](const std::string& event) { return std::stoi(event.substr(event.find(' ') + 1)); };
    ASSERT_GE(states.events.size(), 1u);
    EXPECT_EQ(states.events[0].rfind("stalled ", 0), 0u) << states.events[0];
    EXPECT_GE(tenths(states.events[0]), 3);
    EXPECT_LE(tenths(states.events[0]), 6);
    if (stop_while_silent) {
      EXPECT_EQ(states.events.size(), 1u) << "a stop is no stream's end";
      ::close(fds[1]);
      continue;
    }
    ASSERT_EQ(states.events.size(), 3u);
    EXPECT_EQ(states.events[1].rfind("resumed ", 0), 0u) << states.events[1];
    EXPECT_GE(tenths(states.events[1]), 6);
    EXPECT_LE(tenths(states.events[1]), 10);
    EXPECT_EQ(states.events[2], "ended");
    ASSERT_EQ(notes.said.size(), 2u);
    EXPECT_EQ(notes.said[0].rfind("rx: no audio for 0 s; waiting for it", 0), 0u) << notes.said[0];
    EXPECT_EQ(notes.said[1].rfind("rx: audio again after 1 s", 0), 0u) << notes.said[1];
  }
}

}  // namespace
}  // namespace morvik::test
