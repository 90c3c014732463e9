// The listeners attached to an input channel, through the whole run on a real recording and a
// real folder: what the picture log and the live feed rely on.
#include "service/input_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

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

}  // namespace
}  // namespace morvik::test
