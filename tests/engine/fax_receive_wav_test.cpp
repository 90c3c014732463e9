// Generated MORVIK and weather-fax recordings through the real interface box into the fax
// receive functions; the received picture is compared with the picture sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "engine/fax_engine.h"
#include "platform/box/interface_box.h"
#include "platform/input/options.h"
#include "shell/startup.h"
#include "support/fax_signal.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr std::uint8_t kUntouched = 9;

struct Received {
  std::vector<std::uint8_t> picture;  // 512 x 480 attributes of the PictureArea
  int at(int x, int y) const { return picture[static_cast<std::size_t>(y) * 512 + x]; }
};

// One engine call of `code` on the recording, started `start_seconds` into it.
Received Receive(const std::string& wav, std::uint8_t code, const std::string& keys = "", double start_seconds = 0) {
  test::Rig rig(keys);
  Options options;
  options.rx_file = wav;
  auto box = CreateInterfaceBox(options, rig.platform.clock);
  rig.platform.ports.Attach(kBase, box.get());
  SetUpFaxDisplay(rig.st());
  Display& d = rig.platform.display;
  d.FillBox(128, 0, 639, 479, kUntouched);
  rig.platform.clock.AdvanceTo(static_cast<VirtualClock::Nanos>(start_seconds * 1e9));
  rig.st().request.SetFunctionCode(code);
  rig.st().request.SetPort(kBase);
  RunFaxEngine(rig.st());
  Received r;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) r.picture.push_back(d.GetPixel(128 + x, y));
  return r;
}

// Where each receive key puts the sent picture (the tick counts of the receive functions):
// auto start takes the sync of phasing line 9, so rows 0..10 show phasing and row 11 is line 0;
// crystal-locked after auto start the first pixel is sampled 6 ticks into the line, after
// manual start 11 ticks, line-triggered 1 tick after each sync ends. Manual start on a
// recording of white carrier and then the picture lines, as when the key is pressed at the end
// of the phasing: crystal-locked from line 0, line-triggered from line 1 (line 0's sync only
// starts it).
struct KeyModel {
  std::uint8_t code;
  bool start_and_phasing;
  int line_of_row0;  // sent line shown in row 0
  int column_shift;  // row pixel i shows sent pixel i + shift
};
constexpr KeyModel kKeys[] = {
    {kAutoStartCrystal, true, -11, 6},
    {kAutoStartLine, true, -11, 1},
    {kManualStartCrystal, false, 0, 11},
    {kManualStartLine, false, 1, 1},
};

struct Figures {
  test::PictureMatch all;
  test::PictureMatch interior;  // pixels whose sent neighbours on both sides share their grey
};

Figures Compare(const Received& r, const test::GreyPicture& sent, const KeyModel& k) {
  Figures f;
  for (int y = 0; y < 480; ++y) {
    const int line = y + k.line_of_row0;
    if (line < 0 || line >= 480) continue;
    for (int x = 0; x + k.column_shift < 512; ++x) {
      const int sx = x + k.column_shift;
      const int want = sent.at(sx, line);
      f.all.Add(r.at(x, y), want);
      if (sx > 0 && sx < 511 && sent.at(sx - 1, line) == want && sent.at(sx + 1, line) == want)
        f.interior.Add(r.at(x, y), want);
    }
  }
  return f;
}

void Report(const char* card, int rate, int key, const Figures& f) {
  std::printf("%-6s card %5d Hz key %d: %.2f%% of %ld pixels exact, mean error %.3f grey steps; "
              "inside flat areas %.2f%% exact\n",
              card, rate, key, 100 * f.all.ExactFraction(), f.all.pixels, f.all.MeanAbsError(),
              100 * f.interior.ExactFraction());
}

struct CardCase {
  const char* name;
  test::GreyPicture (*make)();
  double min_exact, max_error;
  double min_interior_exact;
};
// Line-triggered, a few rows come out a pixel off, their sync's end seen a tick apart; the
// detail card's few "interior" pixels sit between one-pixel features.
const CardCase kCards[] = {
    {"wedge", test::WedgeTestCard, 0.98, 0.1, 0.999},
    {"bars", test::FlatTestCard, 0.94, 0.1, 0.995},
    {"detail", test::DetailTestCard, 0.3, 1.5, 0.0},
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class FaxWavReception : public ::testing::TestWithParam<std::tuple<CardCase, int>> {};

// Each of keys 1..4 on a recording with the table-centred grey tones, at 11,025 and 48,000 Hz.
// Inside flat areas every pixel comes back exact; what is lost is the pixel on either side of
// an edge, which the box's demodulator smears over a little less than a tick.
TEST_P(FaxWavReception, KeysOneToFourReceiveThePictureSent) {
  const auto& [c, rate] = GetParam();
  const test::GreyPicture card = c.make();
  test::TempDir dir;
  for (const bool phasing : {true, false}) {
    test::MorvikSignalOptions o;
    o.start_and_phasing = phasing;
    if (!phasing) o.lead_in_hz = test::kWhiteHz;
    const std::string wav = (dir / "in.wav").string();
    ASSERT_TRUE(test::MorvikSignal(card, o).WriteWav(wav, rate));
    for (int key = 1; key <= 4; ++key) {
      const KeyModel& k = kKeys[key - 1];
      if (k.start_and_phasing != phasing) continue;
      const Received r = Receive(wav, k.code);
      const Figures f = Compare(r, card, k);
      Report(c.name, rate, key, f);
      EXPECT_GE(f.all.ExactFraction(), c.min_exact) << "key " << key;
      EXPECT_LT(f.all.MeanAbsError(), c.max_error) << "key " << key;
      EXPECT_GE(f.interior.ExactFraction(), c.min_interior_exact) << "key " << key;
      if (phasing)  // rows 0..10: phasing lines 9..19, white
        for (int y = 0; y < 11; ++y) ASSERT_EQ(r.at(100, y), 15) << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, FaxWavReception,
                         ::testing::Combine(::testing::ValuesIn(kCards), ::testing::Values(11025, 48000)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Weather fax through the box: the start tone passes, the white pulse of the first phasing line
// starts the picture, and row r comes from the received line 16 (r / 5) + 3 (r % 5), one pixel
// every two ticks; the recording's end stops the clock and ends the call with the rows taken.
// The eleven white samples that start it are taken as a group once a first one is white, so
// where the start falls in the pulse depends on where the groups fell in the start tone before
// it: its first sample is one of the pulse's first 11 ticks.
TEST(FaxWavReception, WeatherFax) {
  // 32-pixel bars, each line one step on from the one before, so a wrong line shows everywhere.
  const test::GreyPicture card(488, 120, [](int x, int y) { return x / 32 + y; });
  test::WeatherFaxOptions o;
  o.phasing_lines = 20;
  const test::ToneSchedule s = test::WeatherFaxSignal(card, o);
  const double phasing = test::WeatherFaxPhasingStartTick(o);
  const double picture = test::WeatherFaxPictureStartTick(o);
  const double line_ticks = test::kWeatherFaxLineSeconds / test::kTickSeconds;
  const std::int64_t pulse = static_cast<std::int64_t>(std::ceil(phasing - 1.0 / 32));
  constexpr int kLineStarts[5] = {0, 2929, 5859, 8788, 11718};
  test::TempDir dir;
  for (const int rate : {11025, 48000}) {
    const std::string wav = (dir / "wefax.wav").string();
    ASSERT_TRUE(s.WriteWav(wav, rate));
    const Received r = Receive(wav, kWeatherFax);
    const auto compare = [&](std::int64_t first_white, int& rows) {
      const std::int64_t first_pixel = first_white + 11;
      test::PictureMatch m;
      rows = 0;
      for (int y = 0; y < 480; ++y) {
        const std::int64_t start = first_pixel + 15625 * (y / 5) + kLineStarts[y % 5];
        const double line = (static_cast<double>(start) - picture) / line_ticks;
        if (start + 976 > picture + card.height * line_ticks) break;
        if (line < 0) continue;
        ++rows;
        for (int i = 0; i < 488; ++i) m.Add(r.at(i, y), test::GreyStepForHz(s.HzAtTick(start + 2 * i + 1.0 / 32)));
      }
      return m;
    };
    int rows = 0;
    test::PictureMatch m;
    for (std::int64_t d = 0; d < 11; ++d) {
      int n = 0;
      const test::PictureMatch c = compare(pulse + d, n);
      if (c.ExactFraction() > m.ExactFraction()) {
        m = c;
        rows = n;
      }
    }
    for (int y = 0; y < 480; ++y) ASSERT_EQ(r.at(500, y), kUntouched);  // columns 616..639 are not drawn
    std::printf("weather fax %5d Hz: %d picture rows, %.2f%% of %ld pixels exact, mean error %.3f grey steps\n", rate,
                rows, 100 * m.ExactFraction(), m.pixels, m.MeanAbsError());
    EXPECT_GE(rows, 35);
    EXPECT_GE(m.ExactFraction(), 0.98);
    EXPECT_LT(m.MeanAbsError(), 0.1);
  }
}

}  // namespace
}  // namespace morvik
