#include "shell/probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/primitives.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "support/audio.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

std::string Row(const Display& d, int row) { return test::TextRow(d, row); }

std::string Trimmed(const std::string& s) { return s.substr(s.find_first_not_of(' ')); }

struct ProbeRig {
  explicit ProbeRig(const std::string& keys = "") : rig(keys), port(rig.platform.clock), other(rig.platform.clock) {}
  void Attach(std::uint16_t base) { rig.platform.ports.Attach(base, &port); }
  Station& st() { return rig.st(); }
  const Display& d() { return rig.platform.display; }
  test::Rig rig;
  test::ScriptedPort port, other;
};

// What the probe screen shows when the interface answers at a base: the lines of the bases
// before it completed by "No Interface", and the label of the answering base alone.
TEST(InterfaceProbe, TakesTheFirstBaseThatAnswers) {
  const struct {
    std::uint16_t base;
    std::uint16_t second;  // another interface, 0 = none
    int label_row;
  } cases[] = {{0x3BC, 0, 4}, {0x378, 0, 6}, {0x278, 0, 8}, {0x3BC, 0x278, 4}, {0x378, 0x278, 6}};
  for (const auto& c : cases) {
    ProbeRig r;
    r.Attach(c.base);
    if (c.second) r.rig.platform.ports.AttachAnother(c.second, &r.other);
    RunProbeScreen(r.st());
    EXPECT_EQ(r.st().interface_port, c.base);
    EXPECT_EQ(Trimmed(Row(r.d(), 1)), "<MORVIK PARALLEL PORT CHECK>");
    const char* labels[] = {"Port 03BCh: ", "Port 0378h: ", "Port 0278h: "};
    for (int i = 0; i < 3; ++i) {
      const int row = 4 + 2 * i;
      if (row < c.label_row) EXPECT_EQ(Row(r.d(), row), std::string(labels[i]) + "No Interface");
      if (row == c.label_row) EXPECT_EQ(Row(r.d(), row) + " ", labels[i]);
      if (row > c.label_row) EXPECT_EQ(Row(r.d(), row), "");
      EXPECT_EQ(Row(r.d(), row + 1), "");
    }
    EXPECT_EQ(r.rig.platform.process.BellCount(), 0);
    EXPECT_EQ(r.rig.platform.ports.WriteCount(), 0u) << "the probe only reads";
  }
}

TEST(InterfaceProbe, BaseAnswersOnlyForSetThenClear) {
  const struct {
    const char* what;
    std::int64_t start_tick;
    std::int64_t stop_tick;
    bool steady_high;
    bool answers;
  } cases[] = {
      {"running clock", 0, -1, false, true},
      {"steady at 0", 0, 0, false, false},
      {"steady at 1", 0, 0, true, false},
      // 500 reads of 16 µs last 8 ms, 15.6 ticks: a clock that starts only after them is too late.
      {"clear through the first 500 reads", 16, -1, false, false},
      {"set seen, then stuck high", 0, 10, true, false},
  };
  for (const auto& c : cases) {
    test::Rig rig;
    test::ScriptedPort port(rig.platform.clock);
    port.StartClockAt(c.start_tick);
    port.StopClockAt(c.stop_tick, c.steady_high);
    rig.platform.ports.Attach(0x378, &port);
    EXPECT_EQ(InterfaceProbe(rig.st(), 0x378), c.answers) << c.what;
  }
}

const char* const kErrorScreen[] = {
    "",
    "",
    "The program failed to find a fax-modified VXL Interface connected to a",
    "parallel port. This may have been cause by:",
    "",
    "    (1) You did not have the interface connected",
    "",
    "    (2) Power was not applied to the interface",
    "",
    "    (3) Your interface has not been modified for fax",
    "",
    "If the problem is a lack of power to your interface, apply power and key",
    "<T> to test again. Otherwise, key <C> to continue or <Q> to quit the program.",
    "",
    "Key selection....",
};

TEST(InterfaceProbe, ErrorScreenWhenNoBaseAnswers) {
  ProbeRig r("xc");  // a key the screen does not list is passed over
  r.Attach(0x378);
  r.port.StopClockAt(0, true);
  RunProbeScreen(r.st());
  EXPECT_EQ(r.st().interface_port, 0);
  EXPECT_EQ(r.rig.platform.process.BellCount(), 1);
  EXPECT_EQ(Trimmed(Row(r.d(), 1)), "<PARALLEL PORT INTERCONNECT ERROR>");
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Row(r.d(), i + 2), kErrorScreen[i]) << "line " << i + 2;
  for (int row = 17; row <= 25; ++row) EXPECT_EQ(Row(r.d(), row), "");
}

TEST(InterfaceProbe, ErrorScreenKeysInEitherCase) {
  for (const char* keys : {"c", "C"}) {
    ProbeRig r(keys);
    RunProbeScreen(r.st());
    EXPECT_EQ(r.st().interface_port, 0) << keys;
    EXPECT_EQ(r.rig.platform.process.BellCount(), 1) << keys;
  }
  for (const char* keys : {"q", "Q"}) {
    ProbeRig r(keys);
    try {
      RunProbeScreen(r.st());
      ADD_FAILURE() << keys << " did not end the program";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.status, 0);
    }
  }
  // T tests all three bases again: here the interface has been switched on in the meantime
  // (its clock starts after the first round of 3 x 1000 reads, 48 ms).
  for (const char* keys : {"t", "T"}) {
    ProbeRig r(keys);
    r.Attach(0x3BC);
    r.port.StartClockAt(100);
    RunProbeScreen(r.st());
    EXPECT_EQ(r.st().interface_port, 0x3BC) << keys;
    EXPECT_EQ(r.rig.platform.process.BellCount(), 1) << keys;
    EXPECT_EQ(Row(r.d(), 4), "Port 03BCh:") << keys;
  }
}

// The real box on a recording: found at its --port, with the bases before it reported empty.
TEST(InterfaceProbe, FindsTheBoxAtItsPort) {
  test::TempDir dir;
  test::ToneSynth synth(11025);
  synth.Tone(1900, 1.0);
  ASSERT_TRUE(test::WriteWav((dir / "rx.wav").string(), synth.Samples(), 11025));
  for (std::uint16_t base : {0x3BC, 0x378, 0x278}) {
    test::Rig rig;
    Options o;
    o.rx_file = (dir / "rx.wav").string();
    o.port = base;
    auto box = CreateInterfaceBox(o, rig.platform.clock);
    rig.platform.ports.Attach(base, box.get());
    RunProbeScreen(rig.st());
    EXPECT_EQ(rig.st().interface_port, base);
    const Display& d = rig.platform.display;
    EXPECT_EQ(Row(d, 4), base == 0x3BC ? "Port 03BCh:" : "Port 03BCh: No Interface");
    if (base == 0x278) {
      EXPECT_EQ(Row(d, 6), "Port 0378h: No Interface");
      EXPECT_EQ(Row(d, 8), "Port 0278h:");
    }
  }
}

bool SamePng(const std::filesystem::path& a, const std::filesystem::path& b) {
  int wa, ha, wb, hb;
  std::vector<std::uint8_t> pa, pb;
  return test::ReadPng(a, wa, ha, pa) && test::ReadPng(b, wb, hb, pb) && wa == wb && ha == hb && pa == pb;
}

// End to end with the program: with a recording the probe finds the box and the first screen
// that waits is the main menu; without any audio the error screen comes first and C leads on
// to the same main menu.
TEST(InterfaceProbe, ProgramReachesTheMainMenu) {
  test::TempDir dir;
  test::ToneSynth synth(11025);
  synth.Tone(1500, 2.0);
  ASSERT_TRUE(test::WriteWav((dir / "some.wav").string(), synth.Samples(), 11025));
  const auto with_box = test::RunMorvik({"--headless", "--rx", "some.wav", "--keys", "q", "--snapshot-dir", "D"});
  EXPECT_EQ(with_box.status, 0) << with_box.output;
  const auto none = test::RunMorvik({"--headless", "--keys", "c", "--snapshot-dir", "E"});
  EXPECT_EQ(none.status, 0) << none.output;
  ASSERT_TRUE(std::filesystem::exists(dir / "D/0001.png"));
  ASSERT_TRUE(std::filesystem::exists(dir / "E/0002.png"));
  EXPECT_TRUE(SamePng(dir / "D/0001.png", dir / "E/0002.png")) << "both are the main menu";
  EXPECT_FALSE(SamePng(dir / "E/0001.png", dir / "E/0002.png")) << "the error screen comes first";
  int w, h;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadPng(dir / "D/0001.png", w, h, rgb));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);  // the main menu is on the 640 x 480 fax screen
  ASSERT_TRUE(test::ReadPng(dir / "E/0001.png", w, h, rgb));
  EXPECT_EQ(h, 400);  // the error screen is on the text screen
}

}  // namespace
}  // namespace morvik
