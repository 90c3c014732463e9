// The picture files and lines the decoders' events become, on a real disk: a 120-line picture
// written 4:3 (each received line twice), the figures in the PNG's text chunks (the start time
// only for a live source), and one line for a header of no mode.
#include "service/picture_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/png_text.h"
#include "support/test_rig.h"

namespace morvik::service {
namespace {

class Lines final : public Reporter {
 public:
  void Line(const std::string& text) override { lines.push_back(text); }
  void Problem(const std::string& text) override { problems.push_back(text); }
  std::vector<std::string> lines, problems;
};

struct Saved {
  std::string line;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::map<std::string, std::string> texts;
};

// A Robot 24 picture, 320 x 120, row r all of value r, ended with levels and an FSK ID.
Saved Save(bool live) {
  Lines lines;
  RecordingOutput rec;
  rec.label = "rx";
  rec.name_stem = live ? "" : "rx";
  rec.live = live;
  rec.out_dir = ".";
  rec.reporter = &lines;
  rec.wall_time = [](double) { return std::chrono::system_clock::time_point(std::chrono::seconds(1800000000)); };
  PictureOutput out(rec);
  out.PictureStarted({.mode = "robot24", .vis = 4, .width = 320, .height = 120, .channels = 3, .start_s = 1.0});
  for (int r = 0; r < 120; ++r) {
    const std::vector<std::uint8_t> row(320 * 3, static_cast<std::uint8_t>(r));
    out.LineReady(r, row, true);
  }
  out.PictureEnded({.end_s = 25.0, .lines = 120, .clock_ppm = 12.5, .offset_hz = -3.0, .snr_db = 20.0, .complete = 1.0,
                    .levels = "full", .fskid = "DL1ABC"});
  EXPECT_TRUE(lines.problems.empty());
  Saved s;
  if (lines.lines.size() != 1) return s;
  s.line = lines.lines[0];
  const std::string png = s.line.substr(s.line.rfind("  ") + 2);
  EXPECT_TRUE(test::ReadPng(png, s.width, s.height, s.rgb)) << png;
  s.texts = test::PngTextChunks(png);
  return s;
}

TEST(PictureOutput, ATallModeIsWrittenFourByThreeWithItsFigures) {
  test::TempDir dir;
  const Saved s = Save(false);
  ASSERT_EQ(s.width, 320);
  ASSERT_EQ(s.height, 240);
  for (int y = 0; y < 240; ++y) EXPECT_EQ(s.rgb[static_cast<std::size_t>(y) * 320 * 3 + 5], y / 2) << y;
  EXPECT_NE(s.line.find("120 lines"), std::string::npos) << s.line;  // as received
  EXPECT_NE(s.line.find("levels full  FSK ID DL1ABC"), std::string::npos) << s.line;
  const std::map<std::string, std::string> want = {{"Mode", "robot24"}, {"SNR dB", "20.0"}, {"Clock ppm", "+12.5"},
                                                   {"Offset Hz", "-3.0"}, {"Levels", "full"}, {"FSK ID", "DL1ABC"}};
  EXPECT_EQ(s.texts, want);
  // Live, the picture's UTC start too.
  const Saved live = Save(true);
  EXPECT_EQ(live.texts.count("Start UTC") ? live.texts.at("Start UTC") : "", "2027-01-15T08:00:00Z");
}

TEST(PictureOutput, AHeaderOfNoModeIsOneLine) {
  test::TempDir dir;
  for (bool json : {false, true}) {
    Lines lines;
    RecordingOutput rec;
    rec.label = "rx.wav";
    rec.name_stem = "rx";
    rec.out_dir = ".";
    rec.json = json;
    rec.reporter = &lines;
    PictureOutput out(rec);
    out.HeaderHeard({.code = 0x3323, .start_s = 12.5});
    out.HeaderHeard({.code = 0x11, .start_s = 1.0});
    ASSERT_EQ(lines.lines.size(), 2u);
    if (json) {
      EXPECT_EQ(lines.lines[0], R"({"file":"rx.wav","header_heard":"VIS 0x3323","start_s":12.500})");
    } else {
      EXPECT_EQ(lines.lines[0], "rx.wav  header heard: VIS 0x3323, no such mode");
      EXPECT_EQ(lines.lines[1], "rx.wav  header heard: VIS 0x11, no such mode");
    }
  }
}

}  // namespace
}  // namespace morvik::service
