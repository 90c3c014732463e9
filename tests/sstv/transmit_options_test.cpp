#include "sstv/transmit_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/station/screen_table.h"
#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "shell/startup.h"
#include "sstv/sstv_reception.h"
#include "sstv/sstv_store.h"
#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;
constexpr std::size_t kWindow = Display::kSstvWindowBytes;

using test::TextRow;

// A picture as it stands after a send: the label drawn in; the ActiveMark's erasure gives back
// the pixels it covered.
std::vector<std::uint8_t> AfterSend(std::vector<std::uint8_t> p, const std::uint8_t* label) {
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 59; ++x) p[static_cast<std::size_t>(320 * y + 64 + x)] = label[59 * y + x];
  return p;
}

// The SSTV side with a picture on the screen (every byte of the window set, the hidden ones
// too) and a scripted interface, entering the transmit options as the display loop's T does.
struct Options {
  explicit Options(const std::string& keys, bool interface = true) : rig(keys), port(rig.platform.clock) {
    Station& st = rig.st();
    st.station_text = "W1XYZ";
    CaptureStationLabel(st);
    st.side = Side::kSstv;
    st.sstv_function = kRobotBw36;
    if (interface) {
      rig.platform.ports.Attach(kPort, &port);
      st.interface_port = kPort;
    }
    PrepareSstvScreen(st);
    std::uint8_t* s = rig.platform.display.SstvWindow();
    for (std::size_t i = 0; i < kWindow; ++i) s[i] = static_cast<std::uint8_t>((i % 320 + i / 320 * 3) % 61);
    picture.assign(s, s + kWindow);
  }
  void Run() {
    try {
      RunScreens(rig.st(), Screen::kSstvTransmitOptions);
    } catch (const ProgramExit&) {
    }
  }
  std::vector<std::uint8_t> Shown() const {
    const std::uint8_t* s = rig.platform.display.SstvWindow();
    return {s, s + kWindow};
  }
  // temp.stv's picture bytes (after the 7-byte block header).
  std::vector<std::uint8_t> TempStv() const {
    const auto bytes = test::ReadBytes(dir / kTempStvFile);
    if (bytes.size() < 7) return {};
    return {bytes.begin() + 7, bytes.end()};
  }
  std::vector<std::uint8_t> Labelled() const { return AfterSend(picture, rig.station->tables.StationLabel()); }
  int Syncs() const {
    int n = 0;
    for (const auto& w : port.DataWrites()) n += w.value == kToneSync;
    return n;
  }

  test::TempDir dir;
  test::Rig rig;
  test::ScriptedPort port;
  std::vector<std::uint8_t> picture;
};

TEST(SstvTransmitOptions, ShowsTheOptionsAndStoresThePictureFirst) {
  Options o("");
  o.Run();
  const Display& d = o.rig.platform.display;
  ASSERT_EQ(d.Mode(), DisplayMode::kText80x25);
  const struct {
    int row;
    const char* text;
  } rows[] = {{1, "<TRANSMIT OPTIONS>"}, {2, ""}, {3, ""}, {4, "<1>  8 Second B&W"}, {5, ""},
              {6, "<2> 36 Second B&W"},  {7, ""}, {8, "<Q>uit Transmit"},     {9, ""}, {10, ""},
              {11, "Key desired option..."}};
  for (const auto& r : rows) {
    const std::string t = r.text;
    // Centred as the frame centres a heading: from column 40 minus half the full text's length.
    const std::size_t length = r.row == 8 ? t.size() + 2 : t.size();
    EXPECT_EQ(TextRow(d, r.row), t.empty() ? "" : std::string(39 - length / 2, ' ') + t) << "row " << r.row;
  }
  EXPECT_EQ(o.TempStv(), o.picture);
  EXPECT_TRUE(o.port.DataWrites().empty());
}

TEST(SstvTransmitOptions, QuitReturnsThePictureUnchangedWithoutLabel) {
  for (const char* keys : {"q", "Q", "x3{f1}{enter}Q"}) {
    Options o(keys);
    o.Run();
    EXPECT_EQ(o.rig.platform.display.Mode(), DisplayMode::kSstv320x200) << keys;
    EXPECT_EQ(o.Shown(), o.picture) << keys;
    EXPECT_EQ(o.TempStv(), o.picture) << keys;
    EXPECT_EQ(o.rig.st().sstv_function, kRobotBw36) << keys;
    EXPECT_TRUE(o.port.DataWrites().empty()) << keys;
    EXPECT_TRUE(o.port.ControlWrites().empty()) << keys;
  }
}

TEST(SstvTransmitOptions, SendsWithTheLabelAfterThePreamble) {
  const struct {
    const char* keys;
    std::uint8_t code;
    int lines;
  } cases[] = {{"1", kSendBw8, 120}, {"x2", kSendBw36, 240}};
  for (const auto& c : cases) {
    Options o(c.keys);
    o.Run();
    EXPECT_EQ(o.rig.st().sstv_function, c.code);
    EXPECT_EQ(o.rig.platform.display.Mode(), DisplayMode::kSstv320x200);
    EXPECT_EQ(o.Shown(), o.Labelled()) << c.keys;
    EXPECT_EQ(o.TempStv(), o.picture) << "temp.stv keeps the picture without the label";

    // Preamble: FFh, 00h, eight 0Dh pulses on the control register; then the engine's idle write.
    const auto& ctl = o.port.ControlWrites();
    ASSERT_GE(ctl.size(), 17u);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ctl[2 * i], kControlPreamble);
      EXPECT_EQ(ctl[2 * i + 1], kControlIdle);
    }
    EXPECT_EQ(ctl[16], kControlIdle);
    const auto& data = o.port.DataWrites();
    ASSERT_GT(data.size(), 4u);
    EXPECT_EQ(data[0].value, kToneOff);
    EXPECT_EQ(data[1].value, kTonePreamble);
    EXPECT_EQ(data[data.size() - 2].value, kToneOff);  // the engine's
    EXPECT_EQ(data.back().value, kToneOff);            // and the shell's
    EXPECT_EQ(o.Syncs(), 2 + c.lines);                 // VIS start and stop bits, then the lines

    // The first line carries row 0 with the label in it.
    const auto labelled = o.Labelled();
    const std::size_t first_pixel = 2 + 10 + 1 + (c.code == kSendBw36 ? 1 : 0);
    const int step = c.code == kSendBw36 ? 1 : 2, x0 = c.code == kSendBw36 ? 64 : 57;
    for (int k = 0; k < (c.code == kSendBw36 ? 256 : 120); ++k)
      ASSERT_EQ(data[first_pixel + static_cast<std::size_t>(k)].value, kToneBlack + labelled[static_cast<std::size_t>(x0 + step * k)])
          << c.keys << " pixel " << k;
  }
}

TEST(SstvTransmitOptions, SendingAgainDrawsTheSameLabelOverIt) {
  Options once("2"), twice("2T2");
  once.Run();
  twice.Run();
  EXPECT_EQ(twice.Shown(), once.Shown());
  EXPECT_EQ(twice.Syncs(), 2 * once.Syncs());
  EXPECT_EQ(twice.TempStv(), once.Labelled()) << "the second T stores the labelled picture";
}

TEST(SstvTransmitOptions, WithoutInterfaceTheSstvMenuFollowsAndThePictureIsKept) {
  Options o("", false);
  o.Run();
  const Display& d = o.rig.platform.display;
  EXPECT_EQ(d.Mode(), DisplayMode::kText80x25);
  EXPECT_EQ(TextRow(d, 2), std::string(29, ' ') + "<MORVIK SSTV OPTIONS>");
  EXPECT_EQ(o.TempStv(), o.picture);
  EXPECT_EQ(o.rig.platform.ports.WriteCount(), 0u);
}

// ---- the operator's flow through the program and the interface box ---------------------------

constexpr double kTickSeconds = 512e-6;

// Broad areas, a ramp and bars over the whole picture.
std::uint8_t FlowPicture(int x, int y) {
  if (y < 70) return static_cast<std::uint8_t>(x * 60 / 319);
  if (y < 140) return ((x / 8) % 2) ? 50 : 10;
  return static_cast<std::uint8_t>(((x / 40) + (y / 20)) % 4 * 20);
}

std::vector<std::uint8_t> StvPixels(const std::filesystem::path& file) {
  const auto bytes = test::ReadBytes(file);
  return bytes.size() == 7 + kWindow ? std::vector<std::uint8_t>(bytes.begin() + 7, bytes.end())
                                     : std::vector<std::uint8_t>{};
}

// Used rows in the order they go out: every fifth one twice.
std::vector<int> SentRowOrder(int rows_used) {
  std::vector<int> order;
  for (int r = 0; r < rows_used; ++r) {
    order.push_back(r);
    if ((r + 1) % 5 == 0) order.push_back(r);
  }
  return order;
}

// Loads pic.stv, sends it with the transmit option, then receives the recording with the SSTV
// menu's key in a second run. The receiver takes the first 100 (8 s) or 200 (36 s) of the 120 or
// 240 lines sent, so received line k is the k-th line sent, repeats included; each line starts
// at the end of its sync, so the picture lands where the mode's scan puts it after the sync.
TEST(SstvSendFlow, APictureSentIsReceivedAsItWasSentWithItsLabel) {
  const struct {
    char option;
    std::vector<std::string> rate_args;
    int vis_code, lines_sent, total_ticks;
    double max_error;  // mean grey error, levels of 60
  } cases[] = {
      {'2', {}, 14, 240, 71417, 1.5},  // the box's own rate, as the operator runs it
      {'1', {"--tx-rate", "11025"}, 2, 120, 16697, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("option ") + c.option);
    test::TempDir dir;
    std::vector<std::uint8_t> file = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};
    for (std::size_t i = 0; i < kWindow; ++i)
      file.push_back(i < 64000 ? FlowPicture(static_cast<int>(i % 320), static_cast<int>(i / 320)) : 0);
    test::WriteBytes(dir / "pic.stv", file);

    std::vector<std::string> args = {"--headless", "--tx", "out.wav"};
    args.insert(args.end(), c.rate_args.begin(), c.rate_args.end());
    args.insert(args.end(), {"--keys", std::string("SLpic{enter}T") + c.option + "QQ", "W1XYZ"});
    const test::RunResult tx = test::RunMorvik(args);
    ASSERT_EQ(tx.status, 0) << tx.output;

    // The display loop's Q stored what was sent: the picture with the label drawn in.
    const std::vector<std::uint8_t> sent = StvPixels(dir / kTempStvFile);
    ASSERT_FALSE(sent.empty());
    test::Rig labeller;
    labeller.st().station_text = "W1XYZ";
    CaptureStationLabel(labeller.st());
    EXPECT_EQ(sent, AfterSend({file.begin() + 7, file.end()}, labeller.st().tables.StationLabel()));

    // The recording is the whole transmission: from the preamble (inside the lead-in's first
    // tick) to the tone-off; the VIS start bit comes at the end of the 512th tick.
    int rate = 0;
    const std::vector<float> audio = test::ReadAudio((dir / "out.wav").string(), rate);
    const double seconds = static_cast<double>(audio.size()) / rate;
    EXPECT_GT(seconds, (c.total_ticks - 1) * kTickSeconds);
    EXPECT_LE(seconds, c.total_ticks * kTickSeconds + 1.0 / rate);
    std::size_t first = 0;
    while (first < audio.size() && std::abs(audio[first]) < 0.01f) ++first;
    EXPECT_NEAR(seconds - static_cast<double>(first) / rate, (c.total_ticks - 512) * kTickSeconds, 2.0 / rate);
    const auto decoded = test::DecodeBwSstv(audio, rate, 100);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->vis_code, c.vis_code);
    EXPECT_EQ(decoded->Lines(), c.lines_sent);

    std::filesystem::rename(dir / kTempStvFile, dir / "sent.stv");
    const test::RunResult rx = test::RunMorvik({"--headless", "--rx", "out.wav", "--keys", std::string("S") + c.option + "Q"});
    ASSERT_EQ(rx.status, 0) << rx.output;
    const std::vector<std::uint8_t> got = StvPixels(dir / kTempStvFile);
    ASSERT_FALSE(got.empty());

    // Each received line against the line sent, allowing the line a tick either way: the sync's
    // end is found to the tick.
    const bool bw36 = c.option == '2';
    const std::vector<int> order = SentRowOrder(bw36 ? 200 : 100);
    double error = 0, ink = 0, background = 0;
    int pixels = 0, ink_pixels = 0, background_pixels = 0;
    for (int k = 0; k < (bw36 ? 200 : 100); ++k) {
      const int sent_row = order[static_cast<std::size_t>(k)] * (bw36 ? 1 : 2);
      const int got_row = bw36 ? k : 2 * k;
      // 36 s: sent x 64 + i is received at x 50 + i; 8 s: sent pixel j + 1 (x 59 + 2j) is the
      // sample written at x 80 + 2j.
      auto sent_at = [&](int i) { return sent[static_cast<std::size_t>(320 * sent_row + (bw36 ? 64 + i : 59 + 2 * i))]; };
      auto got_at = [&](int i) { return got[static_cast<std::size_t>(320 * got_row + (bw36 ? 50 + i : 80 + 2 * i))]; };
      const int count = bw36 ? 256 : 119;
      double best = 1e9;
      for (int shift = -1; shift <= 1; ++shift) {
        double e = 0;
        for (int i = 1; i + 1 < count; ++i) e += std::abs(got_at(i + shift) - sent_at(i));
        best = std::min(best, e);
      }
      error += best;
      pixels += count - 2;
      if (sent_row < 15)
        for (int i = 0; i < count; ++i) {
          const int x = bw36 ? 64 + i : 59 + 2 * i;
          if (x > 122) break;
          (sent_at(i) ? ink : background) += got_at(i);
          ++(sent_at(i) ? ink_pixels : background_pixels);
        }
    }
    error /= pixels;
    ink /= ink_pixels;
    background /= background_pixels;
    EXPECT_LT(error, c.max_error);
    EXPECT_GT(ink - background, 15);  // the label's strokes, a pixel or two wide, stand out
  }
}

}  // namespace
}  // namespace morvik
