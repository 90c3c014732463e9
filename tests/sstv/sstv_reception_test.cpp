#include "sstv/sstv_reception.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/station/screen_table.h"
#include "engine/sstv_engine.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_store.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kBase = 0x378;

using test::RunUntilScriptEnds;

// An SSTV-side station with an interface at 378h whose level comes from `level_at`.
struct ReceptionRig {
  ReceptionRig(const std::string& keys, std::function<std::uint8_t(std::int64_t)> level_at)
      : rig(keys), port(rig.platform.clock) {
    rig.platform.ports.Attach(kBase, &port);
    rig.st().interface_port = kBase;
    BuildSstvGreyMap(rig.st().tables.GreyStepTable());
    rig.st().side = Side::kSstv;
    port.SetLevels([this, level_at](std::int64_t tick) {
      if (first_strobe_mark < 0) first_strobe_mark = rig.platform.display.GetPixel(12, 154);
      return level_at(tick);
    });
  }
  // Reception of `code` from the SSTV menu's point of view, until the script ends.
  void Receive(std::uint8_t code) {
    rig.st().sstv_function = code;
    RunUntilScriptEnds(rig.st(), Screen::kSstvReception);
  }
  test::Rig rig;
  test::ScriptedPort port;
  int first_strobe_mark = -1;  // the ActiveMark's value while the engine ran
};

// Pixels of an 8 x 8 text cell (row, column from 1) that are not 0.
int CellInk(const Display& d, int row, int column) {
  int n = 0;
  for (int y = (row - 1) * 8; y < row * 8; ++y)
    for (int x = (column - 1) * 8; x < column * 8; ++x) n += d.GetPixel(x, y) != 0;
  return n;
}

TEST(SstvReception, CodeLinesAndActiveMark) {
  const struct {
    std::uint8_t code;
    const char* first;
    const char* second;
  } modes[] = {{kRobotBw8, " 8", "BW"},      {kRobotBw36, "36", "BW"}, {kRobotBw36Free, "36", "BW"},
               {kRobotColour36, "36", "RC"}, {kRobotColour72, "72", "RC"}, {kScottie1, "", "S1"},
               {kScottie2, "", "S2"},        {kAmigaAvt94, "AV", "94"}};
  for (const auto& m : modes) {
    // Black without a sync: the line-synced modes wait until a aborts them; AVT gives up.
    ReceptionRig r("{+0.5}a", [](std::int64_t) { return std::uint8_t{65}; });
    r.Receive(m.code);
    const Display& d = r.rig.platform.display;
    ASSERT_EQ(d.Mode(), DisplayMode::kSstv320x200);
    EXPECT_EQ(r.first_strobe_mark, kActiveMarkOn) << int(m.code);
    for (int y = kActiveMarkTop; y <= kActiveMarkBottom; ++y)
      for (int x = kActiveMarkLeft; x <= kActiveMarkRight; ++x) EXPECT_EQ(d.GetPixel(x, y), 0);
    EXPECT_EQ(r.rig.st().request.FunctionCode(), m.code);
    EXPECT_EQ(r.rig.st().request.Port(), kBase);
    // Drawn as text: compare with the same text drawn on a fresh screen.
    test::Rig ref;
    PrepareSstvScreen(ref.st());
    Display& rd = ref.platform.display;
    rd.Locate(13, 1);
    rd.PrintLine(m.first);
    rd.PrintLine(m.second);
    for (int y = 0; y < 112; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(d.GetPixel(x, y), rd.GetPixel(x, y)) << int(m.code) << " at " << x << "," << y;
    EXPECT_EQ(CellInk(d, 13, 1) + CellInk(d, 13, 2) == 0, m.first[0] == '\0') << int(m.code);  // row 13 blank
    EXPECT_GT(CellInk(d, 14, 1), 0);
  }
}

TEST(SstvReception, NoInterfaceStaysInTheMenu) {
  test::Rig rig;
  rig.st().sstv_function = kRobotBw36;
  rig.platform.display.SetMode(DisplayMode::kText80x25);
  const auto writes = rig.platform.ports.WriteCount();
  EXPECT_EQ(StartSstvReception(rig.st()), Screen::kSstvMenu);
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kText80x25);
  EXPECT_EQ(rig.platform.ports.WriteCount(), writes);
}

TEST(SstvReception, KeysTypedDuringTheReceptionAreLost) {
  test::TempDir dir;
  // Q and S pressed while the engine waits for a sync: the engine takes them and goes on; the
  // display loop never sees them, so nothing is saved.
  ReceptionRig r("{+0.2}Q{+0.2}S{+0.2}a", [](std::int64_t) { return std::uint8_t{65}; });
  r.Receive(kRobotBw36);
  EXPECT_EQ(r.rig.platform.display.Mode(), DisplayMode::kSstv320x200);
  EXPECT_FALSE(std::filesystem::exists(dir / kTempStvFile));
  EXPECT_GT(r.rig.platform.clock.Seconds(), 0.6);
}

TEST(SstvReception, AbortedPictureStillGoesToTheWorkingCopy) {
  test::TempDir dir;
  // Robot 36 B/W lines of grey 30 with 10-tick syncs; a after 2 s, then Q in the display loop.
  const auto level = [](std::int64_t tick) {
    const std::int64_t t = tick % 294;
    return static_cast<std::uint8_t>(t < 10 ? 5 : 65 + 3 * 30);
  };
  ReceptionRig r("{+2}aQ", level);
  r.Receive(kRobotBw36);
  const auto temp = test::ReadBytes(dir / kTempStvFile);
  ASSERT_EQ(temp.size(), kSstvFileBytes);
  EXPECT_EQ(temp[7 + 320 * 2 + 100], 30);   // a received row
  EXPECT_EQ(temp[7 + 320 * 150 + 100], 0);  // not reached: the prepared black
  EXPECT_EQ(r.rig.platform.display.Mode(), DisplayMode::kText80x25);
}

// An Amiga AVT picture begins at x 15, under the ActiveMark's right-hand column: erasing the
// mark keeps the picture there; the mark's other columns get back the black they covered.
TEST(SstvReception, AmigaPictureCoversTheMarkAndErasingItKeepsThePicture) {
  // Bright from the start: the header is found at once and the whole picture is grey 55.
  ReceptionRig r("", [](std::int64_t) { return std::uint8_t{65 + 3 * 55}; });
  r.Receive(kAmigaAvt94);
  const Display& d = r.rig.platform.display;
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(d.GetPixel(16, y), 55) << y;
    EXPECT_EQ(d.GetPixel(15, y), 55) << y;
  }
  for (int y = kActiveMarkTop; y <= kActiveMarkBottom; ++y)
    for (int x = kActiveMarkLeft; x < kActiveMarkRight; ++x) EXPECT_EQ(d.GetPixel(x, y), 0) << x << "," << y;
}

}  // namespace
}  // namespace morvik
