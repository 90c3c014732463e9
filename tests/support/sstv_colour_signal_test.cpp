// The colour SSTV generator checked against the published numbers, read back from its audio by
// the simplest independent means: a frequency track, tone runs, and mean frequencies at the
// instants the published layouts give.
#include "support/sstv_colour_signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>

#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/sstv_signal.h"

namespace morvik::test {
namespace {

// The published numbers, written out here apart from the generator's own table: VIS code, the
// line period in ms (PD: per two lines) and whether the header has odd parity.
struct Published {
  const char* name;
  int vis;
  double line_ms;
  bool odd_parity = false;
};
const Published kPublished[] = {
    {"robot12", 0, 100},       {"robot24", 4, 200},          {"robot36", 8, 150},      {"robot72", 12, 300},
    {"robotbw8", 2, 66.897},   {"robotbw12", 6, 100, true},  {"robotbw24", 10, 100},   {"robotbw36", 14, 150},
    {"scottie1", 60, 428.22},  {"scottie2", 56, 277.692},    {"scottiedx", 76, 1050.3}, {"martin1", 44, 446.446},
    {"martin2", 40, 226.798},  {"pd50", 93, 388.16},         {"pd90", 99, 703.04},     {"pd120", 95, 508.48},
    {"pd160", 98, 804.416},    {"pd180", 96, 754.24},        {"pd240", 97, 1000.0},    {"pd290", 94, 937.28},
    {"sc2-180", 55, 711.0437}, {"p3", 113, 409.375},         {"p5", 114, 614.0625},    {"p7", 115, 818.75},
    {"avt94", 72, 468.75},
};

RgbImage Flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbImage pic(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = pic.At(x, y);
      p[0] = r, p[1] = g, p[2] = b;
    }
  return pic;
}

ColourMode ModeNamed(const char* name) {
  const auto mode = ColourModeNamed(name);
  EXPECT_TRUE(mode.has_value()) << name;
  return mode.value_or(ColourMode::kRobot36);
}

// The VIS header read from tone runs alone: after the second leader, the 1200 Hz start bit, then
// 1100 Hz (one) and 1300 Hz (zero) runs, each worth its length in 30 ms bits, up to the stop bit.
// Returns the eight bits as sent (parity in bit 7), or -1.
int ReadVisBits(const std::vector<float>& samples, int rate) {
  const auto runs = SplitToneRuns(FrequencyTrack(samples, rate), rate, {1100, 1200, 1300, 1500, 1900, 2300});
  std::size_t i = 0;
  int leaders = 0;
  for (; i < runs.size() && leaders < 2; ++i)
    if (runs[i].hz == 1900 && runs[i].seconds > 0.25) ++leaders;
  if (leaders < 2 || i >= runs.size() || runs[i].hz != 1200 || std::abs(runs[i].seconds - 0.030) > 0.004) return -1;
  int bits = 0, count = 0;
  for (++i; i < runs.size() && (runs[i].hz == 1100 || runs[i].hz == 1300); ++i) {
    const int n = static_cast<int>(std::lround(runs[i].seconds / 0.030));
    for (int k = 0; k < n; ++k, ++count)
      if (runs[i].hz == 1100) bits |= 1 << count;
  }
  if (count != 8 || i >= runs.size() || runs[i].hz != 1200) return -1;
  return bits;
}

TEST(ColourSignal, VisHeaderOfEveryModeReadsBackWithItsParity) {
  constexpr int kRate = 11025;
  for (const Published& p : kPublished) {
    SCOPED_TRACE(p.name);
    const ColourModeInfo& m = ColourModeOf(ModeNamed(p.name));
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.lines = 1;
    const auto pic = Flat(m.width, m.height, 255, 255, 255);  // white after the header: no run is mistaken
    const int bits = ReadVisBits(MakeColourSignal(m.mode, pic, o).samples, kRate);
    ASSERT_GE(bits, 0);
    EXPECT_EQ(bits & 0x7f, p.vis);
    EXPECT_EQ(std::popcount(static_cast<unsigned>(bits)) % 2, p.odd_parity ? 1 : 0);

    o.vis_flip_bit = 7;  // a bad parity bit: the data stands, the parity check fails
    const int flipped = ReadVisBits(MakeColourSignal(m.mode, pic, o).samples, kRate);
    EXPECT_EQ(flipped, bits ^ 0x80);
  }
}

// Rising edges into sync pulses (below 1350 Hz, between sync and black), lasting at least
// `min_seconds`. The AVT mode has no sync: its red scan (sent black) stands in.
std::vector<double> PulseStarts(const std::vector<double>& track, int rate, double limit_hz, double min_seconds) {
  std::vector<double> out;
  std::size_t begin = 0;
  bool in = false;
  for (std::size_t i = 0; i <= track.size(); ++i) {
    const bool low = i < track.size() && track[i] != 0 && track[i] < limit_hz;
    if (low && !in) begin = i;
    if (!low && in && static_cast<double>(i - begin) / rate >= min_seconds)
      out.push_back(static_cast<double>(begin) / rate);
    in = low;
  }
  return out;
}

// Least-squares slope of the starts against their index.
double FittedPeriod(const std::vector<double>& t) {
  const double n = static_cast<double>(t.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double x = static_cast<double>(i);
    sx += x, sy += t[i], sxx += x * x, sxy += x * t[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(ColourSignal, LinePeriodOfEveryModeMatchesThePublishedOneToASampleOverThePicture) {
  constexpr int kRate = 8000;
  constexpr int kGroups = 64;  // sync periods measured a mode; the clock is absolute, so any span shows drift
  for (const Published& p : kPublished) {
    SCOPED_TRACE(p.name);
    const ColourModeInfo& m = ColourModeOf(ModeNamed(p.name));
    const bool avt = m.family == ColourFamily::kAvt;
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis = false;
    o.scottie_start_sync = false;
    o.lines = kGroups * m.lines_per_sync;
    // Cyan: every scan well above the sync tone; AVT's red scan is black, the rest white.
    const auto s = MakeColourSignal(m.mode, Flat(m.width, m.height, 0, 255, 255), o);
    const auto track = FrequencyTrack(s.samples, kRate);
    const auto starts =
        avt ? PulseStarts(track, kRate, 1900, 0.1) : PulseStarts(track, kRate, 1350, 0.6 * m.sync_seconds);
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(kGroups));
    const double period = FittedPeriod(starts);
    // The drift the period error builds up across the measured span, in samples.
    EXPECT_LT(std::abs(period - p.line_ms * 1e-3) * (kGroups - 1) * kRate, 1.0) << period * 1e3 << " ms";
    EXPECT_NEAR(m.line_seconds * 1e3, p.line_ms, 1e-9);
  }
}

// Where each colour component lies after the sync start of an even and an odd picture line,
// from the published layouts (ms): Robot 36 alternates R-Y and B-Y with a 1500 / 2300 Hz
// separator before it; Robot 72 and 24 send both; PD sends Y, R-Y, B-Y, Y after one sync.
struct Window {
  char component;  // 'Y', 'U' (R-Y), 'V' (B-Y), or 'S' for the separator (its frequency itself)
  double start_ms, length_ms;
  double hz = 0;   // 'S': the frequency expected
};
struct ColourLayout {
  const char* name;
  int line;  // picture line whose sync the windows follow
  std::vector<Window> windows;
};
const ColourLayout kColourLayouts[] = {
    {"robot36", 0, {{'Y', 12, 88}, {'S', 100, 4.5, 1500}, {'U', 106, 44}}},
    {"robot36", 1, {{'Y', 12, 88}, {'S', 100, 4.5, 2300}, {'V', 106, 44}}},
    {"robot12", 0, {{'Y', 12, 54.667}, {'S', 66.667, 4.5, 1500}, {'U', 72.667, 27.333}}},
    {"robot12", 1, {{'Y', 12, 54.667}, {'S', 66.667, 4.5, 2300}, {'V', 72.667, 27.333}}},
    {"robot72", 0, {{'Y', 12, 138}, {'S', 150, 4.5, 1500}, {'U', 156, 69}, {'S', 225, 4.5, 2300}, {'V', 231, 69}}},
    {"robot24", 0, {{'Y', 8, 92}, {'S', 100, 3, 1500}, {'U', 104, 46}, {'S', 150, 3, 2300}, {'V', 154, 46}}},
    {"pd50", 0, {{'Y', 22.08, 91.52}, {'U', 113.6, 91.52}, {'V', 205.12, 91.52}, {'Y', 296.64, 91.52}}},
    {"pd120", 0, {{'Y', 22.08, 121.6}, {'U', 143.68, 121.6}, {'V', 265.28, 121.6}, {'Y', 386.88, 121.6}}},
    {"pd290", 0, {{'Y', 22.08, 228.8}, {'U', 250.88, 228.8}, {'V', 479.68, 228.8}, {'Y', 708.48, 228.8}}},
};

// The studio-level inverse (BT.601) the common receivers apply.
std::array<double, 3> StudioToRgb(double y, double cr, double cb) {
  const double l = 1.164457 * (y - 16);
  return {l + 1.596128 * (cr - 128), l - 0.813022 * (cr - 128) - 0.391786 * (cb - 128), l + 2.017364 * (cb - 128)};
}

TEST(ColourSignal, PatchColourSurvivesAReferenceDemodulationInTheLuminanceModes) {
  constexpr int kRate = 48000;
  constexpr std::uint8_t kColour[3] = {200, 60, 120};
  for (const ColourLayout& c : kColourLayouts) {
    SCOPED_TRACE(std::string(c.name) + " line " + std::to_string(c.line));
    const ColourModeInfo& m = ColourModeOf(ModeNamed(c.name));
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis = false;
    o.lines = 4;
    const auto s = MakeColourSignal(m.mode, Flat(m.width, m.height, kColour[0], kColour[1], kColour[2]), o);
    const auto syncs = PulseStarts(FrequencyTrack(s.samples, kRate), kRate, 1350, 0.6 * m.sync_seconds);
    ASSERT_GE(syncs.size(), 2u);
    const double sync = syncs[static_cast<std::size_t>(c.line / m.lines_per_sync)];
    std::map<char, double> value;
    for (const Window& w : c.windows) {
      // The middle 60 % of the window, away from the glides at its edges.
      const double hz = MeasureFrequency(s.samples, kRate, sync + (w.start_ms + 0.2 * w.length_ms) * 1e-3,
                                         0.6 * w.length_ms * 1e-3);
      if (w.component == 'S') EXPECT_NEAR(hz, w.hz, 5) << "separator at " << w.start_ms;
      else value[w.component] = (hz - 1500) * 255 / 800;
    }
    // Each component against the matrix on its own, then the colour back through the inverse.
    const auto ycc = ToYCrCb(kColour, ColourMatrix::kStudio);
    EXPECT_NEAR(value['Y'], ycc[0], 1.0);
    const double cr = value.count('U') ? value['U'] : ycc[1], cb = value.count('V') ? value['V'] : ycc[2];
    if (value.count('U')) EXPECT_NEAR(cr, ycc[1], 1.0);
    if (value.count('V')) EXPECT_NEAR(cb, ycc[2], 1.0);
    const auto rgb = StudioToRgb(value['Y'], cr, cb);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[static_cast<std::size_t>(k)], kColour[k], 3.0) << "component " << k;
  }
}

TEST(ColourSignal, RgbModesSendTheirScansInThePublishedOrder) {
  // Offsets (ms) from the sync start of a picture line to the middle of its three colour scans.
  struct Order {
    const char* name;
    double r_ms, g_ms, b_ms;  // Scottie: red follows the sync; the green and blue after it are the next line's
  };
  const Order kOrders[] = {
      {"martin1", 5.434 + 2 * 147.004 + 73.216, 5.434 + 73.216, 5.434 + 147.004 + 73.216},
      {"scottie1", 10.5 + 69.12, 10.5 + 138.24 + 1.5 + 69.12, 10.5 + 2 * 139.74 + 69.12},
      {"sc2-180", 6.0437 + 117.5, 6.0437 + 235 + 117.5, 6.0437 + 470 + 117.5},
      {"p5", 9.375 + 100, 9.375 + 201.5625 + 100, 9.375 + 2 * 201.5625 + 100},
  };
  constexpr int kRate = 48000;
  constexpr std::uint8_t kColour[3] = {40, 140, 240};
  for (const Order& ord : kOrders) {
    SCOPED_TRACE(ord.name);
    const ColourModeInfo& m = ColourModeOf(ModeNamed(ord.name));
    ColourSignalOptions o;
    o.sample_rate = kRate;
    o.vis = false;
    o.scottie_start_sync = false;
    o.lines = 3;
    const auto s = MakeColourSignal(m.mode, Flat(m.width, m.height, kColour[0], kColour[1], kColour[2]), o);
    const auto syncs = PulseStarts(FrequencyTrack(s.samples, kRate), kRate, 1350, 0.6 * m.sync_seconds);
    ASSERT_GE(syncs.size(), 2u);
    const double at[3] = {ord.r_ms, ord.g_ms, ord.b_ms};
    for (int k = 0; k < 3; ++k) {
      const double hz = MeasureFrequency(s.samples, kRate, syncs[0] + at[k] * 1e-3 - 0.01, 0.02);
      EXPECT_NEAR((hz - 1500) * 255 / 800, kColour[k], 1.0) << "component " << k;
    }
  }
}

TEST(ColourSignal, StartPartwayDropsTheHeaderAndKeepsTheLineClock) {
  constexpr int kRate = 8000;
  const ColourModeInfo& m = ColourModeOf(ColourMode::kMartin1);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.start_fraction = 0.4;
  o.start_offset_seconds = 0.1;
  const auto s = MakeColourSignal(m.mode, Flat(m.width, m.height, 0, 255, 255), o);
  EXPECT_EQ(s.vis_start, -1);
  EXPECT_EQ(s.first_line, 102);  // 40 % of 256 lines, rounded down
  EXPECT_EQ(s.first_whole_line, 103);
  const auto syncs = PulseStarts(FrequencyTrack(s.samples, kRate), kRate, 1350, 0.6 * m.sync_seconds);
  ASSERT_EQ(syncs.size(), 256u - 103u);
  // The first sync whole in the recording is line 103's, 100 ms short of a line after the lead-in.
  EXPECT_NEAR(syncs[0], o.lead_in_seconds + m.line_seconds - 0.1, 1.5 / kRate);
  EXPECT_NEAR(syncs[0], s.LineStart(103), 1.5 / kRate);
}

TEST(ColourSignal, Avt94IsTheStationGeneratorsSignal) {
  // The station's generator takes components 0..1; the same picture in bytes.
  const RgbPicture smooth = SmoothCard(320, 200);
  RgbImage bytes(320, 200);
  RgbPicture exact = smooth;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint8_t>(std::lround(smooth.At(x, y)[static_cast<std::size_t>(c)] * 255));
        bytes.At(x, y)[c] = v;
        exact.At(x, y)[static_cast<std::size_t>(c)] = static_cast<float>(v / 255.0);
      }
  SstvSignalOptions so;
  so.vis = false;
  const SstvSignal station = MakeSstvSignal(SstvMode::kAmigaAvt94, exact, 48000, so);
  ColourSignalOptions o;
  o.vis = false;
  o.lead_in_seconds = so.lead_in_seconds;
  o.tail_seconds = so.tail_seconds;
  const ColourSignal ours = MakeColourSignal(ColourMode::kAvt94, bytes, o);
  ASSERT_EQ(ours.samples.size(), station.samples.size());
  double worst = 0;
  for (std::size_t i = 0; i < ours.samples.size(); ++i)
    worst = std::max(worst, static_cast<double>(std::abs(ours.samples[i] - station.samples[i])));
  EXPECT_LT(worst, 0.01);  // the same tones, to rounding
}

}  // namespace
}  // namespace morvik::test
