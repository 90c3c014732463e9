#include "engine/sstv_transmit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/primitives.h"
#include "engine/sstv_engine.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "shell/startup.h"
#include "sstv/transmit_options.h"
#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kPort = 0x378;
constexpr double kTickNanos = 512'000.0;

// The two send modes as the air sees them.
struct ModeFigures {
  std::uint8_t code;
  std::uint8_t vis_byte;
  int first_x, pixels, pixel_step, rows_used, row_step;
  int porch_before, porch_after;
  int lines, line_ticks, total_ticks;
};
constexpr ModeFigures kModes[] = {
    {kSendBw8, 0x82, 57, 120, 2, 100, 2, 0, 0, 120, 130, 16697},
    {kSendBw36, 0x8E, 64, 256, 1, 200, 1, 13, 14, 240, 293, 71417},
};

struct Write {
  double tick;  // ticks since the engine was called
  std::uint8_t value;
};

// Runs one send of the SstvScreen as it stands after `paint`, started just after a falling edge
// (as every engine call after the shell's preamble and flushes starts within a tick), and returns
// the data-register writes.
struct SendRun {
  explicit SendRun(std::uint8_t code, const std::string& keys = "") : rig(keys), port(rig.platform.clock) {
    rig.platform.ports.Attach(kPort, &port);
    rig.st().interface_port = kPort;
    rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    rig.st().request.SetFunctionCode(code);
    rig.st().request.SetPort(kPort);
  }
  std::uint8_t* Screen() { return rig.platform.display.SstvWindow(); }
  std::vector<Write> Run() {
    rig.platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(kTickNanos * 0.5) + 1000);
    TransmitPreamble(rig.st());
    const std::size_t before = port.DataWrites().size();
    const VirtualClock::Nanos start = rig.platform.clock.Now();
    RunSstvEngine(rig.st());
    std::vector<Write> w;
    for (std::size_t i = before; i < port.DataWrites().size(); ++i)
      w.push_back({static_cast<double>(port.DataWrites()[i].at - start) / kTickNanos, port.DataWrites()[i].value});
    return w;
  }
  test::Rig rig;
  test::ScriptedPort port;
};

// Used rows in the order they go out: every fifth one twice.
std::vector<int> SentRowOrder(int rows_used) {
  std::vector<int> order;
  for (int r = 0; r < rows_used; ++r) {
    order.push_back(r);
    if ((r + 1) % 5 == 0) order.push_back(r);
  }
  return order;
}

std::uint8_t Pattern(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 13) % 61); }

// A time measured between two writes: whole ticks, give or take the cost of the status reads.
void ExpectTicks(double measured, double expected, const std::string& what) {
  EXPECT_NEAR(measured, expected, 0.05) << what;
}

TEST(SstvSend, HeaderLinesAndTotalsAsCounted) {
  for (const ModeFigures& m : kModes) {
    SCOPED_TRACE("code " + std::to_string(m.code));
    SendRun run(m.code);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) run.Screen()[320 * y + x] = Pattern(x, y);
    const std::vector<Write> w = run.Run();
    const int per_line = 1 + (m.porch_before ? 1 : 0) + m.pixels + (m.porch_after ? 1 : 0);
    ASSERT_EQ(w.size(), 10u + static_cast<std::size_t>(m.lines * per_line) + 1u);

    // The 512-tick lead-in holds the preamble's 00h; then the VIS header: start bit 1200 Hz,
    // eight data bits least significant first, stop bit; 58, 59, 58, ... ticks each.
    ExpectTicks(w[0].tick, kSendLeadInTicks, "lead-in");
    EXPECT_EQ(w[0].value, kToneSync);
    EXPECT_EQ(w[9].value, kToneSync);
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t v = w[1 + bit].value;
      ASSERT_TRUE(v == kToneVisZero || v == kToneVisOne);
      byte |= (v == kToneVisOne) << bit;
    }
    EXPECT_EQ(byte, m.vis_byte);
    for (int i = 0; i < 10; ++i) ExpectTicks(w[i + 1].tick - w[i].tick, i % 2 ? 59 : 58, "VIS bit " + std::to_string(i));

    // Lines: sync, porches, pixels in the order of the used rows, every line the same length.
    const std::vector<int> order = SentRowOrder(m.rows_used);
    ASSERT_EQ(static_cast<int>(order.size()), m.lines);
    std::size_t i = 10;
    const double header_end = kSendLeadInTicks + 585;
    for (int line = 0; line < m.lines; ++line) {
      const double line_start = header_end + static_cast<double>(line) * m.line_ticks;
      ASSERT_EQ(w[i].value, kToneSync) << "line " << line;
      ExpectTicks(w[i].tick, line_start, "sync of line " + std::to_string(line));
      ++i;
      double first_pixel = line_start + kSendSyncTicks;
      if (m.porch_before) {
        EXPECT_EQ(w[i].value, kToneBlack);
        ExpectTicks(w[i].tick - line_start, kSendSyncTicks, "sync length");
        first_pixel += m.porch_before;
        ++i;
      }
      const int y = order[static_cast<std::size_t>(line)] * m.row_step;
      for (int k = 0; k < m.pixels; ++k, ++i) {
        const int x = m.first_x + k * m.pixel_step;
        ASSERT_EQ(w[i].value, kToneBlack + Pattern(x, y)) << "line " << line << " pixel " << k;
        // Each pixel tone starts just after the rising edge that opens its tick, half a tick after
        // the falling edge that ended the wait before it.
        ASSERT_NEAR(w[i].tick, first_pixel + 0.5 + k, 0.05) << "line " << line << " pixel " << k;
      }
      if (m.porch_after) {
        EXPECT_EQ(w[i].value, kToneBlack);
        ExpectTicks(line_start + m.line_ticks - w[i].tick, m.porch_after, "back porch");
        ++i;
      }
    }
    EXPECT_EQ(w[i].value, kToneOff);
    ExpectTicks(w[i].tick, m.total_ticks, "total");
  }
}

TEST(SstvSend, ToneCodesAreTheScreenBytePlus89InEightBits) {
  const struct {
    std::uint8_t fill;
    std::set<int> pixel_codes;
  } cases[] = {{60, {149}}, {0, {89}}, {255, {88}}, {166, {255}}, {167, {0}}};
  for (const auto& c : cases) {
    SendRun run(kSendBw36);
    std::fill(run.Screen(), run.Screen() + 64000, c.fill);
    std::set<int> codes;
    for (const Write& w : run.Run()) codes.insert(w.value);
    std::set<int> expected = {kToneSync, kToneVisZero, kToneVisOne, kToneBlack, kToneOff};
    expected.insert(c.pixel_codes.begin(), c.pixel_codes.end());
    EXPECT_EQ(codes, expected) << "fill " << int(c.fill);
  }
}

TEST(SstvSend, LabelAreaReachesTheAirAsEachModeSamplesIt) {
  // A byte per screen position tells which positions were sent: 8-second mode sends only the
  // odd columns of the label area (x 65..121) and its even rows; the 36-second mode all of it.
  for (const ModeFigures& m : kModes) {
    SendRun run(m.code);
    std::fill(run.Screen(), run.Screen() + 64000, 0);
    for (int y = 0; y < 15; ++y)
      for (int x = 64; x <= 122; ++x) run.Screen()[320 * y + x] = 60;
    int white = 0;
    for (const Write& w : run.Run()) white += w.value == kToneWhite;
    // 36 s: 15 rows of 59, rows 4, 9 and 14 twice. 8 s: rows 0..14 even = used rows 0..7, used
    // row 4 twice; odd columns 65..121 are 29 pixels.
    EXPECT_EQ(white, m.code == kSendBw36 ? 18 * 59 : 9 * 29) << "code " << int(m.code);
  }
}

TEST(SstvSend, AbortKeyIsTakenOncePerUsedRowAfterItsFirstLine) {
  // Times are seconds of virtual time from the start of the run (the engine starts at 0.26 ms);
  // header: 0.262 .. 0.562 s; a 36-second line lasts 0.150 s, an 8-second one 0.0666 s.
  const struct {
    std::uint8_t code;
    const char* keys;
    int lines;
  } cases[] = {
      {kSendBw36, "{+0.4}a", 1},               // during the VIS header: waits for the first line
      {kSendBw36, "{+0.4}A", 240},             // upper case is taken and thrown away
      {kSendBw36, "{+0.4}x{+0.1}b", 240},      // other keys too
      {kSendBw36, "{+1.2}a", 5},               // in used row 4's first line: no repeat follows
      {kSendBw36, "{+1.35}a", 7},              // in the repeat of row 4: the poll is after row 5
      {kSendBw8, "{+0.6}a", 1},
      {kSendBw8, "{+0.9}a", 7},                // in the repeat of used row 4
  };
  for (const auto& c : cases) {
    SendRun run(c.code, c.keys);
    const std::vector<Write> w = run.Run();
    int syncs = 0;
    for (std::size_t i = 10; i < w.size(); ++i) syncs += w[i].value == kToneSync;
    EXPECT_EQ(syncs, c.lines) << c.keys;
    EXPECT_EQ(w.back().value, kToneOff) << c.keys;
    EXPECT_FALSE(run.rig.platform.keyboard.Poll().has_value()) << c.keys;
  }
}

TEST(SstvSend, LeavesTheScreenAsItWas) {
  SendRun run(kSendBw8);
  for (std::size_t i = 0; i < Display::kSstvWindowBytes; ++i) run.Screen()[i] = static_cast<std::uint8_t>(i * 31);
  const std::vector<std::uint8_t> before(run.Screen(), run.Screen() + Display::kSstvWindowBytes);
  run.Run();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), run.Screen()));
}

// ---- through the interface box, measured in the written WAV --------------------------------------

constexpr double kTickSeconds = 512e-6;
constexpr int kWavRate = 11025;

// One send through the real box into out.wav: preamble, engine, tone off, as the shell sends.
struct BoxSend {
  explicit BoxSend(std::uint8_t code) {
    Options o;
    o.tx_file = (dir / "out.wav").string();
    o.tx_rate = kWavRate;
    box = CreateInterfaceBox(o, rig.platform.clock);
    rig.platform.ports.Attach(kPort, box.get());
    rig.st().interface_port = kPort;
    rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    rig.st().request.SetFunctionCode(code);
    rig.st().request.SetPort(kPort);
  }
  std::uint8_t* Screen() { return rig.platform.display.SstvWindow(); }
  std::vector<float> Send() {
    // The preamble comes just after a falling edge, as after the shell's own clock waits, so the
    // engine's first tick is a whole one.
    rig.platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(kTickNanos * 0.5) + 1000);
    TransmitPreamble(rig.st());
    RunSstvEngine(rig.st());
    ToneOff(rig.st());
    box.reset();  // finishes the file
    int rate = 0;
    std::vector<float> audio = test::ReadAudio((dir / "out.wav").string(), rate);
    EXPECT_EQ(rate, kWavRate);
    return audio;
  }
  test::TempDir dir;
  test::Rig rig;
  std::unique_ptr<PortDevice> box;
};

struct Tone {
  double hz;  // 0: silence
  double ticks;
};

// What a white picture sounds like, tone by tone, from the counts: the lead-in, the VIS bits
// (58, 59, ... ticks), then per line the sync, the porches and the pixels. A pixel tone starts
// at a rising clock edge, half a tick after the falling edge that ended the wait before it, and
// the last one ends at the falling edge of its own tick.
std::vector<Tone> WhitePictureTones(const ModeFigures& m) {
  std::vector<Tone> t = {{0, kSendLeadInTicks}};
  auto add = [&t](double hz, double ticks) {
    if (t.back().hz == hz) t.back().ticks += ticks;
    else t.push_back({hz, ticks});
  };
  add(1200, 58);
  for (int bit = 0; bit < 8; ++bit) add((m.vis_byte >> bit) & 1 ? 1100 : 1300, bit % 2 == 0 ? 59 : 58);
  add(1200, 59);
  for (int line = 0; line < m.lines; ++line) {
    if (m.porch_before) {
      add(1200, kSendSyncTicks);
      add(1500, m.porch_before + 0.5);
      add(2300, m.pixels - 0.5);
      add(1500, m.porch_after);
    } else {
      add(1200, kSendSyncTicks + 0.5);
      add(2300, m.pixels - 0.5);
    }
  }
  return t;
}

TEST(SstvSendAudio, VisSyncPorchesLinesAndTotalMeasuredInTheWav) {
  for (const ModeFigures& m : kModes) {
    SCOPED_TRACE("code " + std::to_string(m.code));
    BoxSend send(m.code);
    std::fill(send.Screen(), send.Screen() + 64000, 60);
    const std::vector<float> audio = send.Send();

    // The file holds the transmission from the preamble to the tone-off: its length is the total.
    EXPECT_NEAR(static_cast<double>(audio.size()) / kWavRate, m.total_ticks * kTickSeconds, 1.0 / kWavRate);

    const std::vector<test::ToneRun> runs =
        test::SplitToneRuns(test::FrequencyTrack(audio, kWavRate), kWavRate, {1100, 1200, 1300, 1500, 2300});
    const std::vector<Tone> expected = WhitePictureTones(m);
    ASSERT_EQ(runs.size(), expected.size());
    int syncs = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i].hz, expected[i].hz) << "tone " << i;
      // Edges are read where the frequency crosses halfway from one tone to the next (the first
      // where the signal rises out of silence), to within about a sample.
      EXPECT_NEAR(runs[i].seconds, expected[i].ticks * kTickSeconds, 0.0002) << "tone " << i;
      syncs += i > 1 && runs[i].hz == 1200;
    }
    EXPECT_EQ(syncs, m.lines);  // the first line's sync is joined to the stop bit
    // The frequencies themselves, measured by zero crossings in the middle of the start bit and of
    // the first two data bits.
    const double start_bit = kSendLeadInTicks * kTickSeconds;
    EXPECT_NEAR(test::MeasureFrequency(audio, kWavRate, start_bit + 0.005, 0.02), 1200, 3);
    EXPECT_NEAR(test::MeasureFrequency(audio, kWavRate, start_bit + 58 * kTickSeconds + 0.005, 0.02), 1300, 3);
    EXPECT_NEAR(test::MeasureFrequency(audio, kWavRate, start_bit + 117 * kTickSeconds + 0.005, 0.02), 1100, 3);
  }
}

// A picture of broad areas, a ramp and bars (the station label is drawn over its top left).
std::uint8_t TestPicture(int x, int y) {
  if (y < 70) return static_cast<std::uint8_t>(x * 60 / 319);
  if (y < 140) return ((x / 8) % 2) ? 50 : 10;
  return static_cast<std::uint8_t>(((x / 40) + (y / 20)) % 4 * 20);
}

TEST(SstvSendAudio, AnIndependentReceiverReadsTheVisCodeAndThePicture) {
  for (const ModeFigures& m : kModes) {
    SCOPED_TRACE("code " + std::to_string(m.code));
    BoxSend send(m.code);
    send.rig.st().station_text = "W1XYZ";
    CaptureStationLabel(send.rig.st());
    send.rig.platform.display.SetMode(DisplayMode::kSstv320x200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) send.Screen()[320 * y + x] = TestPicture(x, y);
    DrawStationLabel(send.rig.st());
    const std::vector<std::uint8_t> sent(send.Screen(), send.Screen() + 64000);
    const std::vector<float> audio = send.Send();

    // Two columns for every tick of the scan, which runs from the end of a sync to the start of
    // the next: the pixels stand at half a tick after the front porch (36 s) or the sync (8 s).
    const double scan_ticks = m.line_ticks - kSendSyncTicks - (m.porch_before ? 0 : 0.5);
    const int columns = static_cast<int>(2 * scan_ticks);
    const auto pic = test::DecodeBwSstv(audio, kWavRate, columns);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->vis_code, m.vis_byte & 0x7F);
    EXPECT_TRUE(pic->parity_ok);
    ASSERT_EQ(pic->Lines(), m.lines);

    const std::vector<int> order = SentRowOrder(m.rows_used);
    const int first_column = m.porch_before ? 2 * m.porch_before + 1 : 0;
    double error = 0, ink = 0, background = 0;
    int pixels = 0, ink_pixels = 0, background_pixels = 0;
    for (int line = 0; line < m.lines; ++line) {
      const int y = order[static_cast<std::size_t>(line)] * m.row_step;
      for (int k = 0; k < m.pixels; ++k) {
        const int x = m.first_x + k * m.pixel_step;
        const int c = first_column + 2 * k;
        const double got = (pic->At(line, c) + pic->At(line, std::min(c + 1, columns - 1))) / 2;
        if (y < 15 && x >= 64 && x <= 122) {
          // The label's strokes are one or two pixels wide, finer than the tone's bandwidth
          // resolves in full: it must stand out from its background.
          const bool is_ink = sent[static_cast<std::size_t>(320 * y + x)] != 0;
          (is_ink ? ink : background) += got;
          ++(is_ink ? ink_pixels : background_pixels);
        } else {
          error += std::abs(got - sent[static_cast<std::size_t>(320 * y + x)] / 60.0);
          ++pixels;
        }
      }
    }
    error /= pixels;
    ink /= ink_pixels;
    background /= background_pixels;
    EXPECT_LT(error, 0.03);
    EXPECT_GT(ink - background, 0.5);
  }
}

}  // namespace
}  // namespace morvik
