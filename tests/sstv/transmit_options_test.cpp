#include "sstv/transmit_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "shell/startup.h"
#include "sstv/sstv_reception.h"
#include "sstv/sstv_store.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;
constexpr std::size_t kWindow = Display::kSstvWindowBytes;

std::string TextRow(const Display& d, int row) {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += d.CharAt(row, c);
  return s.substr(0, s.find_last_not_of(' ') + 1);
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
      RunScreens(rig.st(), Screen{SstvTransmitOptions});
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
  // The picture as it stands after a send: the label drawn in, the ActiveMark erased to 0.
  std::vector<std::uint8_t> Labelled() const {
    std::vector<std::uint8_t> p = picture;
    const std::uint8_t* label = rig.station->tables.StationLabel();
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 59; ++x) p[static_cast<std::size_t>(320 * y + 64 + x)] = label[59 * y + x];
    for (int y = kActiveMarkTop; y <= kActiveMarkBottom; ++y)
      for (int x = kActiveMarkLeft; x <= kActiveMarkRight; ++x) p[static_cast<std::size_t>(320 * y + x)] = 0;
    return p;
  }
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

}  // namespace
}  // namespace morvik
