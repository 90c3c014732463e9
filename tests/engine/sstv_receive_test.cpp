#include "engine/sstv_receive.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/sstv_engine.h"
#include "sstv/sstv_menu.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr std::uint8_t kSyncLevel = 5;
constexpr std::uint8_t kUntouched = 201;  // what the screen held before the call

std::uint8_t LevelOfGrey(int g) { return static_cast<std::uint8_t>(65 + 3 * g); }

// The received level tick by tick, as the receive functions count ticks.
class Schedule {
 public:
  Schedule& Sync(int ticks) { return Hold(kSyncLevel, ticks); }
  Schedule& Grey(int g, int ticks) { return Hold(LevelOfGrey(g), ticks); }
  Schedule& Hold(std::uint8_t level, int ticks) {
    levels_.insert(levels_.end(), static_cast<std::size_t>(ticks), level);
    return *this;
  }
  // One tick per grey from `grey(i)`, i = 0..n-1.
  Schedule& Scan(int n, const std::function<int(int)>& grey) {
    for (int i = 0; i < n; ++i) levels_.push_back(LevelOfGrey(grey(i)));
    return *this;
  }
  std::int64_t Ticks() const { return static_cast<std::int64_t>(levels_.size()); }
  std::uint8_t At(std::int64_t tick) const {
    return tick < Ticks() ? levels_[static_cast<std::size_t>(tick)] : LevelOfGrey(0);
  }

 private:
  std::vector<std::uint8_t> levels_;
};

// A station with the SSTV grey map, the scripted port at 378h and the screen filled with kUntouched.
struct EngineRig {
  explicit EngineRig(const std::string& keys = "") : rig(keys), port(rig.platform.clock) {
    rig.platform.ports.Attach(kBase, &port);
    BuildSstvGreyMap(rig.st().tables.GreyStepTable());
    rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    std::uint8_t* w = rig.platform.display.SstvWindow();
    std::fill(w, w + Display::kSstvWindowBytes, kUntouched);
  }
  void Run(std::uint8_t code, const Schedule& s) {
    port.SetLevels([&s](std::int64_t tick) { return s.At(tick); });
    port.StopClockAt(s.Ticks() + 4000);
    rig.st().request.SetFunctionCode(code);
    rig.st().request.SetPort(kBase);
    RunSstvEngine(rig.st());
  }
  std::uint8_t Px(int x, int y) const { return rig.platform.display.SstvWindow()[320 * y + x]; }
  // Ticks consumed so far: an operation ends just after the falling edge, inside its last tick.
  std::int64_t TicksUsed() const { return test::ScriptedPort::TickOf(rig.platform.clock.Now()) + 1; }

  test::Rig rig;
  test::ScriptedPort port;
};

// Sent grey of line `line`, sample i: varied enough that a shifted sample or line shows.
int SentGrey(int line, int i) { return (i * 7 + line * 13 + (i * line) % 5) % 61; }

// Lines with a 10-tick sync and one tick of black after it: that tick ends the sync wait, so the
// first sample of the line is the tick after it.
Schedule SyncedLines(int lines, const std::function<void(Schedule&, int)>& body) {
  Schedule s;
  s.Grey(0, 30);
  for (int line = 0; line < lines; ++line) {
    s.Sync(10).Grey(0, 1);
    body(s, line);
  }
  return s.Sync(10).Grey(0, 1);
}

TEST(SstvReceive, RobotBw36TakesLineAfterLine283Samples) {
  EngineRig e;
  // Line 0 follows the first sync and is not taken: row y shows line y + 1.
  e.Run(kRobotBw36, SyncedLines(201, [](Schedule& s, int line) { s.Scan(283, [line](int i) { return SentGrey(line, i); }); }));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 37; ++x) ASSERT_EQ(e.Px(x, y), kUntouched) << x << "," << y;
    for (int x = 37; x < 320; ++x) ASSERT_EQ(e.Px(x, y), SentGrey(y + 1, x - 37)) << x << "," << y;
  }
  for (std::size_t i = 64000; i < Display::kSstvWindowBytes; ++i)
    ASSERT_EQ(e.rig.platform.display.SstvWindow()[i], kUntouched);
}

TEST(SstvReceive, SkippedScansAreNotSampled) {
  // Each mode's line as its function counts it; the skipped ticks carry white, the taken ones
  // the sent greys. The table gives the one-pixel-a-sample modes.
  const struct {
    const char* name;
    std::uint8_t code;
    int before, after;
  } modes[] = {{"RobotColour72", kRobotColour72, 0, 292}, {"Scottie1", kScottie1, 268, 270}};
  for (const auto& m : modes) {
    EngineRig e;
    e.Run(m.code, SyncedLines(201, [&m](Schedule& s, int line) {
            s.Grey(60, m.before).Scan(283, [line](int i) { return SentGrey(line, i) % 50; }).Grey(60, m.after - 1);
          }));
    for (int y = 0; y < 200; ++y)
      for (int x = 37; x < 320; ++x) ASSERT_EQ(e.Px(x, y), SentGrey(y + 1, x - 37) % 50) << m.name << " " << x << "," << y;
  }
}

// Three pixels from two samples, then the repeated pixel smoothed to the mean of its neighbours.
TEST(SstvReceive, TripleModesMakeThreePixelsFromTwoSamplesAndSmooth) {
  const struct {
    const char* name;
    std::uint8_t code;
    int x0, before, pairs, after, last_x;
  } modes[] = {{"RobotColour36", kRobotColour36, 44, 0, 92, 92, 319}, {"Scottie2", kScottie2, 37, 170, 93, 170, 315}};
  for (const auto& m : modes) {
    EngineRig e;
    e.Run(m.code, SyncedLines(201, [&m](Schedule& s, int line) {
            s.Grey(60, m.before).Scan(2 * m.pairs, [line](int i) { return SentGrey(line, i) % 50; }).Grey(60, m.after - 1);
          }));
    for (int y = 0; y < 200; ++y) {
      const auto sample = [&](int i) { return SentGrey(y + 1, i) % 50; };
      for (int j = 0; j < m.pairs; ++j) {
        const int x = m.x0 + 3 * j;
        ASSERT_EQ(e.Px(x, y), sample(2 * j)) << m.name << " " << x << "," << y;
        ASSERT_EQ(e.Px(x + 1, y), sample(2 * j + 1)) << m.name << " " << x + 1 << "," << y;
        const int third = j + 1 < m.pairs ? (sample(2 * j + 1) + sample(2 * j + 2)) / 2 : sample(2 * j + 1);
        ASSERT_EQ(e.Px(x + 2, y), third) << m.name << " " << x + 2 << "," << y;
      }
      for (int x = 0; x < m.x0; ++x) ASSERT_EQ(e.Px(x, y), kUntouched);
      for (int x = m.last_x + 1; x < 320; ++x) ASSERT_EQ(e.Px(x, y), kUntouched);
    }
  }
}

TEST(SstvReceive, RobotBw8DrawsTwoByTwoBlocksAndSmooths) {
  EngineRig e;
  e.Run(kRobotBw8, SyncedLines(101, [](Schedule& s, int line) { s.Scan(120, [line](int i) { return SentGrey(line, i); }); }));
  const auto sample = [](int k, int i) { return SentGrey(k + 1, i); };
  const auto even = [&](int k, int x) {  // even row 2k after the horizontal pass
    const int i = (x - 80) / 2;
    if ((x - 80) % 2 == 0 || i == 119) return sample(k, i);
    return (sample(k, i) + sample(k, i + 1)) / 2;
  };
  for (int k = 0; k < 100; ++k)
    for (int x = 80; x < 320; ++x) {
      ASSERT_EQ(e.Px(x, 2 * k), even(k, x)) << x << "," << 2 * k;
      // Odd rows 1..197 are the means of their neighbours; row 199 keeps its copies of the
      // last line's samples.
      const int odd = k < 99 ? (even(k, x) + even(k + 1, x)) / 2 : sample(99, (x - 80) / 2);
      ASSERT_EQ(e.Px(x, 2 * k + 1), odd) << x << "," << 2 * k + 1;
    }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(e.Px(x, y), kUntouched);
}

TEST(SstvReceive, RobotBw36FreeNeedsOnlyTwoSyncs) {
  EngineRig e;
  Schedule s;
  s.Grey(0, 30).Sync(10).Grey(0, 200).Sync(10).Grey(0, 1);  // the second sync starts the picture
  for (int line = 0; line < 200; ++line)
    s.Scan(283, [line](int i) { return SentGrey(line, i); }).Grey(0, 10);  // 293 ticks, no sync
  e.Run(kRobotBw36Free, s);
  for (int y = 0; y < 200; ++y)
    for (int x = 37; x < 320; ++x) ASSERT_EQ(e.Px(x, y), SentGrey(y, x - 37)) << x << "," << y;
  EXPECT_EQ(e.TicksUsed(), s.Ticks());  // returns right after the last line's 10 ticks
}

// Amiga AVT 94 pairs of lines as its function counts them, from a header run of `header` ticks.
Schedule AvtSignal(int lead_in, int header) {
  Schedule s;
  s.Grey(0, lead_in).Grey(60, header).Grey(0, 777 - (header - 120));
  for (int pair = 0; pair < 100; ++pair) {
    s.Grey(60, 305).Scan(305, [pair](int i) { return SentGrey(2 * pair, i) % 50; });
    s.Grey(60, 610).Scan(305, [pair](int i) { return SentGrey(2 * pair + 1, i) % 50; }).Grey(60, 306);
    if (pair % 20 == 19) s.Grey(60, 1);
  }
  return s;
}

TEST(SstvReceive, AmigaAvt94IsTimedFromTheHeaderRun) {
  EngineRig e;
  const Schedule s = AvtSignal(500, 120);
  e.Run(kAmigaAvt94, s);
  for (int y = 0; y < 200; ++y) {
    for (int x = 15; x < 320; ++x) ASSERT_EQ(e.Px(x, y), SentGrey(y, x - 15) % 50) << x << "," << y;
    for (int x = 0; x < 15; ++x) ASSERT_EQ(e.Px(x, y), kUntouched);
  }
  EXPECT_EQ(e.TicksUsed(), s.Ticks());  // 36621 ticks for every 40 lines after the header
}

TEST(SstvReceive, AmigaAvt94HeaderSearch) {
  {  // 119 bright samples, then grey 49: no header in that run; the next full run is found
    EngineRig e;
    Schedule s;
    s.Grey(0, 10).Grey(60, 119).Grey(49, 1).Grey(0, 5);
    const Schedule rest = AvtSignal(0, 120);
    for (std::int64_t t = 0; t < rest.Ticks(); ++t) s.Hold(rest.At(t), 1);
    e.Run(kAmigaAvt94, s);
    EXPECT_EQ(e.Px(15, 0), SentGrey(0, 0) % 50);
    EXPECT_EQ(e.Px(319, 199), SentGrey(199, 304) % 50);
  }
  {  // no header within 12000 samples: returns after them, nothing written
    EngineRig e;
    Schedule s;
    for (int i = 0; i < 200; ++i) s.Grey(60, 119).Grey(10, 1);
    e.Run(kAmigaAvt94, s);
    EXPECT_EQ(e.TicksUsed(), 12000);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(e.rig.platform.display.SstvWindow()[i], kUntouched);
  }
}

TEST(SstvReceive, LowerCaseAAbortsUpperCaseDoesNot) {
  const auto signal = SyncedLines(201, [](Schedule& s, int line) { s.Scan(283, [line](int i) { return SentGrey(line, i); }); });
  {
    EngineRig e("{+1}A");
    e.Run(kRobotBw36, signal);
    EXPECT_EQ(e.Px(319, 199), SentGrey(200, 282));
  }
  {
    // a at 1 s: rows received by then stay, the rest keep what the screen held; no smoothing
    EngineRig e("{+1}a");
    e.Run(kRobotBw36, signal);
    const int rows = static_cast<int>(1.0 / (294 * 512e-6)) - 1;  // about 5 full rows
    for (int y = 0; y < rows; ++y) EXPECT_EQ(e.Px(100, y), SentGrey(y + 1, 63)) << y;
    for (int y = rows + 2; y < 200; ++y) ASSERT_EQ(e.Px(100, y), kUntouched) << y;
    EXPECT_LT(e.TicksUsed(), 1.0 / 512e-6 + 300);  // within one line of the key
  }
  {
    EngineRig e("{+1}a");
    e.Run(kRobotColour36, SyncedLines(201, [](Schedule& s, int line) {
            s.Scan(184, [line](int i) { return SentGrey(line, i); }).Grey(0, 91);
          }));
    EXPECT_EQ(e.Px(46, 0), SentGrey(1, 1));  // the repeated pixel: not smoothed
  }
}

TEST(SstvEngine, UnknownCodesOnlyWriteTheIdleControl) {
  for (const std::uint8_t code : {0, 10, 19, 22, 29, 31, 255}) {
    EngineRig e;
    e.Run(code, Schedule{});
    EXPECT_EQ(e.port.ControlWrites(), std::vector<std::uint8_t>{0x0F}) << int(code);
    EXPECT_TRUE(e.port.DataWrites().empty());
    EXPECT_EQ(e.Px(160, 100), kUntouched);
  }
}

TEST(SstvEngine, StoppedClockEndsAReception) {
  EngineRig e;
  Schedule s;
  s.Grey(0, 100);
  e.Run(kRobotBw36, s);  // no sync at all, then the clock stops: the call still returns
  EXPECT_EQ(e.Px(37, 0), kUntouched);
}

TEST(ReduceFaxScreen, SumsFourAttributesIntoTheImageBuffer) {
  test::Rig rig;
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  std::fill(rig.st().image_buffer.begin(), rig.st().image_buffer.end(), 77);
  const auto ports_before = rig.platform.ports.WriteCount();
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) d.PutPixel(x, y, 15);
  rig.st().request.SetFunctionCode(kReduceFaxScreen);
  RunSstvEngine(rig.st());
  const auto& buf = rig.st().image_buffer;
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 320; ++c) ASSERT_EQ(buf[320 * r + c], c < 64 ? 0 : 60) << c << "," << r;
  EXPECT_EQ(buf[64000], 77);
  EXPECT_EQ(rig.platform.ports.WriteCount(), ports_before);  // port field 0: no register written

  // Each output byte sums the 2 x 2 block at column 128 + 2c, row 40 + 2r.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) d.PutPixel(x, y, static_cast<std::uint8_t>((x * 3 + y * 5) % 16));
  RunSstvEngine(rig.st());
  for (const auto [c, r] : {std::pair{0, 0}, {255, 199}, {17, 93}}) {
    const int x = 128 + 2 * c, y = 40 + 2 * r;
    const int sum = d.GetPixel(x, y) + d.GetPixel(x + 1, y) + d.GetPixel(x, y + 1) + d.GetPixel(x + 1, y + 1);
    EXPECT_EQ(buf[320 * r + 64 + c], sum) << c << "," << r;
  }
}

}  // namespace
}  // namespace morvik
