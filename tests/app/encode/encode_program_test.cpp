// morvik-encode through the built program, its WAV files checked by the test tree's own tone
// analysis against the public timings of each mode (the VIS header, the line syncs, where a
// pixel lies), not against the mode table; the MORVIK fax it writes received by the station.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/bw_sstv_decoder.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;

test::RunResult Encode(const std::vector<std::string>& args) { return test::RunProgram(MORVIK_ENCODE_BINARY, args); }

double MeanHz(const std::vector<double>& track, double t0, double t1, int rate) {
  const auto i0 = static_cast<std::size_t>(t0 * rate), i1 = static_cast<std::size_t>(t1 * rate);
  double sum = 0;
  for (std::size_t i = i0; i < i1 && i < track.size(); ++i) sum += track[i];
  return sum / static_cast<double>(std::max<std::size_t>(1, i1 - i0));
}

// Public timings (sstv-modes notes: VIS table, line layouts), written out here.
struct ModeCase {
  const char* name;
  int vis;
  bool odd_parity;
  double line_ms;
  double sync_ms;
  int syncs;  // line syncs after the header (Scottie: one more before the first line)
};
const ModeCase kModeCases[] = {
    {"robot36", 8, false, 150.0, 9.0, 240},      {"robotbw12", 6, true, 100.0, 6.0, 120},
    {"scottie1", 60, false, 428.22, 9.0, 257},   {"martin1", 44, false, 446.446, 4.862, 256},
    {"pd120", 95, false, 508.48, 20.0, 248},     {"sc2-180", 55, false, 711.0437, 5.5437, 256},
    {"p3", 113, false, 409.375, 5.208, 496},
};

// The header: leader 300 ms of 1900 Hz, break 10 ms of 1200, leader 300 ms, start bit 30 ms of
// 1200, seven data bits least significant first (1100 Hz one, 1300 Hz zero), parity, stop bit
// 30 ms of 1200; then line syncs (1200 Hz) a line period apart, without drift.
TEST(EncodeProgram, VisHeaderAndLineTimingOfEachMode) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 320x256 xc:black black.png"), 0);
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    const std::string wav = std::string(c.name) + ".wav";
    const test::RunResult r = Encode({"--mode", c.name, "--rate", std::to_string(kRate), "black.png", wav});
    ASSERT_EQ(r.status, 0) << r.output;
    int rate = 0;
    const std::vector<float> audio = test::ReadAudio(wav, rate);
    ASSERT_EQ(rate, kRate);
    const std::vector<double> track = test::FrequencyTrack(audio, rate);
    const auto runs = test::SplitToneRuns(track, rate, {1100, 1200, 1300, 1500, 1900, 2300}, 0.0015);
    // Leader, break, leader.
    std::size_t i = 0;
    while (i < runs.size() && runs[i].hz != 1900) ++i;
    ASSERT_LT(i + 3, runs.size());
    EXPECT_NEAR(runs[i].seconds, 0.300, 0.002);
    EXPECT_EQ(runs[i + 1].hz, 1200);
    EXPECT_NEAR(runs[i + 1].seconds, 0.010, 0.001);
    EXPECT_EQ(runs[i + 2].hz, 1900);
    EXPECT_NEAR(runs[i + 2].seconds, 0.300, 0.002);
    // Start bit, the ten 30 ms slots read in their middles.
    const double start = runs[i + 3].start;
    EXPECT_EQ(runs[i + 3].hz, 1200);
    EXPECT_NEAR(MeanHz(track, start + 0.005, start + 0.025, rate), 1200, 15);
    int code = 0, ones = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const double t = start + 0.030 * (bit + 1);
      const double hz = MeanHz(track, t + 0.005, t + 0.025, rate);
      ASSERT_TRUE(std::abs(hz - 1100) < 15 || std::abs(hz - 1300) < 15) << "bit " << bit << ": " << hz;
      const int one = hz < 1200 ? 1 : 0;
      if (bit < 7) code |= one << bit;
      ones += one;
    }
    EXPECT_EQ(code, c.vis);
    EXPECT_EQ(ones % 2, c.odd_parity ? 1 : 0);
    EXPECT_NEAR(MeanHz(track, start + 0.275, start + 0.295, rate), 1200, 15);  // stop bit
    const double header_end = start + 0.300;

    // Every 1200 Hz run after the header is a line sync (the stop bit runs into a first sync).
    std::vector<double> sync_starts;
    std::vector<double> sync_lengths;
    for (const auto& run : runs)
      if (run.hz == 1200 && run.End() > header_end + 0.001) {
        sync_starts.push_back(std::max(run.start, header_end));
        sync_lengths.push_back(run.End() - sync_starts.back());
      }
    ASSERT_EQ(static_cast<int>(sync_starts.size()), c.syncs);
    // Least-squares period and the worst deviation from it: exact timing leaves only the
    // analysis' own sample-level noise.
    const std::size_t first = 1;  // the first may have merged with the stop bit
    const double n = static_cast<double>(sync_starts.size() - first);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = first; k < sync_starts.size(); ++k) {
      const double x = static_cast<double>(k), y = sync_starts[k];
      sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx), phase = (sy - period * sx) / n;
    double worst = 0;
    for (std::size_t k = first; k < sync_starts.size(); ++k)
      worst = std::max(worst, std::abs(sync_starts[k] - (phase + period * static_cast<double>(k))));
    EXPECT_NEAR(period * 1000, c.line_ms, 0.002);
    EXPECT_LT(worst * 1000, 0.1);
    EXPECT_NEAR(sync_lengths[sync_starts.size() / 2] * 1000, c.sync_ms, 0.3);
  }
}

// Symbols of `bits` 22 ms bits each from `t` on, least significant first (1900 Hz one).
std::vector<int> FskSymbols(const std::vector<double>& track, double t, int count, int rate) {
  std::vector<int> out;
  for (int k = 0; k < count; ++k) {
    int s = 0;
    for (int b = 0; b < 6; ++b) {
      const double at = t + 0.022 * (6 * k + b);
      if (MeanHz(track, at + 0.004, at + 0.018, rate) < 2000) s |= 1 << b;
    }
    out.push_back(s);
  }
  return out;
}

// The 16-bit header of MP73 (0x2523 between the start and stop bits), the narrow one of MP73-N
// (1900 Hz 300 ms, 2100 Hz 100 ms, a 22 ms start bit, symbols 0x2D 0x15 N N^0x15), then after the
// picture the FSK ID (1500 Hz 300 ms, 2100 Hz 100 ms, start bit, 0x2A, the call less 0x20, 0x01,
// the XOR, 2100 Hz) and the CW ID, "DE" and the call at 1000 Hz, 40 ms a dot.
TEST(EncodeProgram, ExtendedHeadersFskIdAndCwId) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 320x256 xc:gray black.png"), 0);
  const std::string call = "AB1CD";
  for (const char* mode : {"MP73", "mp73-n"}) {  // names in any case
    SCOPED_TRACE(mode);
    const bool narrow = std::string(mode) == "mp73-n";
    ASSERT_EQ(Encode({"--mode", mode, "--rate", std::to_string(kRate), "--fskid", call, "--cwid", call, "black.png", "x.wav"}).status, 0);
    int rate = 0;
    const std::vector<float> audio = test::ReadAudio("x.wav", rate);
    const std::vector<double> track = test::FrequencyTrack(audio, rate);
    const auto runs = test::SplitToneRuns(track, rate, {1000, 1100, 1200, 1300, 1500, 1900, 2044, 2100, 2300}, 0.0015);
    ASSERT_FALSE(runs.empty());
    if (!narrow) {
      std::size_t i = 0;
      while (i < runs.size() && runs[i].hz != 1900) ++i;
      ASSERT_LT(i + 3, runs.size());
      const double start = runs[i + 3].start;  // the start bit, after leader, break, leader
      int code = 0;
      for (int bit = 0; bit < 16; ++bit) {
        const double t = start + 0.030 * (bit + 1);
        if (MeanHz(track, t + 0.005, t + 0.025, rate) < 1200) code |= 1 << bit;
      }
      EXPECT_EQ(code, 0x2523);
      EXPECT_NEAR(MeanHz(track, start + 0.515, start + 0.535, rate), 1200, 15);  // stop bit
    } else {
      const auto lead = std::find_if(runs.begin(), runs.end(), [](const test::ToneRun& r) { return r.hz != 0; });
      ASSERT_NE(lead, runs.end());
      const double head = lead->start;
      EXPECT_EQ(lead->hz, 1900);
      EXPECT_NEAR(lead->seconds, 0.300, 0.003);
      EXPECT_NEAR(MeanHz(track, head + 0.310, head + 0.390, rate), 2100, 10);
      EXPECT_EQ(FskSymbols(track, head + 0.422, 4, rate), (std::vector<int>{0x2D, 0x15, 0x02, 0x02 ^ 0x15}));
    }
    // The FSK ID: the last 100 ms of 2100 Hz after 300 ms of its lead-in (1500 Hz; 1900 Hz narrow).
    std::size_t k = runs.size();
    while (k-- > 1)
      if (runs[k].hz == 2100 && std::abs(runs[k].seconds - 0.100) < 0.005 && runs[k - 1].hz == (narrow ? 1900 : 1500) &&
          runs[k - 1].seconds > 0.29)
        break;
    ASSERT_GT(k, 0u);
    std::vector<int> want{0x2A};
    int check = 0;
    for (char c : call) want.push_back(c - 0x20), check ^= c - 0x20;
    want.push_back(0x01);
    want.push_back(check);
    EXPECT_EQ(FskSymbols(track, runs[k].End() + 0.022, static_cast<int>(want.size()), rate), want);
    // The CW ID: D E  A B 1 C D: 3 + 1 + 2 + 4 + 5 + 4 + 3 elements, dots 40 ms, dashes 120 ms.
    int dots = 0, dashes = 0, other = 0;
    for (const auto& run : runs) {
      if (run.hz != 1000) continue;
      if (std::abs(run.seconds - 0.040) < 0.004) ++dots;
      else if (std::abs(run.seconds - 0.120) < 0.004) ++dashes;
      else ++other;
    }
    EXPECT_EQ(dots, 12);
    EXPECT_EQ(dashes, 10);
    EXPECT_EQ(other, 0);
  }
}

// Martin 1: a white block in columns 160..167 lies in each of the three 146.432 ms scans at
// 0.4576 ms a pixel from sync start + 4.862 + 0.572 ms (green), then after 0.572 ms gaps.
TEST(EncodeProgram, PixelsWhereThePublicLayoutPutsThem) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 320x256 xc:black -fill white -draw 'rectangle 160,0 167,255' block.png"), 0);
  ASSERT_EQ(Encode({"--mode", "martin1", "--rate", "48000", "block.png", "m1.wav"}).status, 0);
  int rate = 0;
  const std::vector<float> audio = test::ReadAudio("m1.wav", rate);
  const auto runs = test::SplitToneRuns(test::FrequencyTrack(audio, rate), rate, {1200, 1500, 1900, 2300}, 0.0015);
  constexpr double kPixel = 0.4576e-3, kScan = 146.432e-3, kGap = 0.572e-3, kSync = 4.862e-3;
  // Syncs by their ends (the first runs on from the VIS stop bit): the last 256 1200 Hz runs.
  std::vector<double> syncs, whites;
  for (const auto& run : runs) {
    if (run.hz == 1200) syncs.push_back(run.End() - kSync);
    if (run.hz == 2300) whites.push_back(run.start);
  }
  ASSERT_GE(syncs.size(), 256u);
  syncs.erase(syncs.begin(), syncs.end() - 256);
  ASSERT_EQ(whites.size(), 3u * 256u);
  double worst = 0;
  for (std::size_t line = 0; line < 256; ++line)
    for (int scan = 0; scan < 3; ++scan) {
      const double want = syncs[line] + kSync + kGap + scan * (kScan + kGap) + 160 * kPixel;
      worst = std::max(worst, std::abs(whites[3 * line + static_cast<std::size_t>(scan)] - want));
    }
  EXPECT_LT(worst * 1000, 0.05);
}

// Robot B/W 36 read back by the test tree's black-and-white receiver: eight grey bars, sent at
// the studio levels of the colour modes' luminance.
TEST(EncodeProgram, GreyPictureReadBackByAnIndependentReceiver) {
  test::TempDir dir;
  std::string bars = "convert";
  for (int k = 0; k < 8; ++k) bars += " -size 40x240 xc:'gray(" + std::to_string(k * 255 / 7) + ")'";
  ASSERT_EQ(test::RunShell(bars + " +append bars.png"), 0);
  ASSERT_EQ(Encode({"--mode", "robotbw36", "--rate", std::to_string(kRate), "bars.png", "bw.wav"}).status, 0);
  int rate = 0;
  const std::vector<float> audio = test::ReadAudio("bw.wav", rate);
  const auto picture = test::DecodeBwSstv(audio, rate, 320);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->vis_code, 14);
  EXPECT_TRUE(picture->parity_ok);
  ASSERT_EQ(picture->Lines(), 240);
  double error = 0;
  int n = 0;
  for (int line = 0; line < 240; ++line)
    for (int bar = 0; bar < 8; ++bar) {
      // Luminance at studio levels: black 16, white 235 of 255 (as the widely used senders).
      error += std::abs(picture->At(line, 40 * bar + 20) * 255 - (16 + 219.0 * (bar * 255 / 7) / 255));
      ++n;
    }
  EXPECT_LT(error / n, 2.0);
}

// Radiofax: 5 s of start signal (video switched black/white 300 times a second at IOC 576, 675
// at 288), phasing lines with a white pulse at their start, the chart's lines, 5 s of stop
// signal at 450 Hz and 10 s of black.
TEST(EncodeProgram, RadiofaxSignals) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 1809x20 xc:white chart.png"), 0);
  struct Case {
    std::string ioc, lpm;
    double start_hz, line_s;
    int rows;  // 1809 x 20 scaled to the IOC's width
  };
  for (const Case& c : {Case{"576", "120", 300, 0.5, 20}, Case{"288", "60", 675, 1.0, 10}}) {
    SCOPED_TRACE(c.ioc);
    const test::RunResult r = Encode({"--mode", "wefax", "--ioc", c.ioc, "--lpm", c.lpm, "chart.png", "fax.wav"});
    ASSERT_EQ(r.status, 0) << r.output;
    int rate = 0;
    const std::vector<float> audio = test::ReadAudio("fax.wav", rate);
    const std::vector<double> track = test::FrequencyTrack(audio, rate);
    const auto runs = test::SplitToneRuns(track, rate, {1500, 2300}, 0.0002);
    // The start signal: the first run of alternations lasting 5 s.
    std::size_t i = 0;
    while (runs[i].hz == 0) ++i;
    const double t0 = runs[i].start;
    int halves = 0;
    while (i < runs.size() && runs[i].start < t0 + 4.999) ++halves, ++i;
    EXPECT_NEAR(halves / 5.0 / 2, c.start_hz, 1);
    while (i < runs.size() && !(runs[i].hz == 2300 && runs[i].seconds > 0.01)) ++i;  // the first phasing pulse
    ASSERT_LT(i, runs.size());
    EXPECT_NEAR(runs[i].start - t0, 5.0, 0.002);
    // Twenty phasing lines: white for 5 % of the line, then black.
    const double phasing = t0 + 5.0;
    for (int line = 0; line < 20; ++line) {
      const double at = phasing + line * c.line_s;
      EXPECT_NEAR(MeanHz(track, at + 0.01 * c.line_s, at + 0.04 * c.line_s, rate), 2300, 20) << line;
      EXPECT_NEAR(MeanHz(track, at + 0.1 * c.line_s, at + 0.9 * c.line_s, rate), 1500, 20) << line;
    }
    // The white chart, then the stop signal and the black.
    const double chart = phasing + 20 * c.line_s, stop = chart + c.rows * c.line_s;
    EXPECT_NEAR(MeanHz(track, chart + 0.05, stop - 0.05, rate), 2300, 10);
    int stop_halves = 0;
    for (const auto& run : runs)
      if (run.start > stop - 0.001 && run.End() < stop + 5.001) ++stop_halves;
    EXPECT_NEAR(stop_halves / 5.0 / 2, 450, 3);
    EXPECT_NEAR(MeanHz(track, stop + 5.1, stop + 14.9, rate), 1500, 10);
    EXPECT_NEAR(static_cast<double>(audio.size()) / rate, stop + 15.0 + 0.25, 0.01);
  }
}

// morvik-fax: the station receives what the encoder sends (main menu key 1: started by the
// start signal, timed by its clock) exactly as it receives its own fax.
TEST(EncodeProgram, StationReceivesMorvikFax) {
  test::TempDir dir;
  std::string bars = "convert";
  for (int k = 0; k < 8; ++k) bars += " -size 64x480 xc:'gray(" + std::to_string(k * 255 / 7) + ")'";
  ASSERT_EQ(test::RunShell(bars + " +append bars.png"), 0);
  ASSERT_EQ(Encode({"--mode", "morvik-fax", "--rate", std::to_string(kRate), "bars.png", "fax.wav"}).status, 0);
  const test::RunResult r = test::RunMorvik({"--headless", "--rx", "fax.wav", "--keys", "1Sgot{enter}qq"});
  ASSERT_EQ(r.status, 0) << r.output;
  const test::GreyPicture got = test::PictureOfFaxFile(test::ReadBytes("got.480"));
  int exact = 0, compared = 0;
  for (int y = 20; y < 460; ++y)
    for (int bar = 0; bar < 8; ++bar) {
      const int x = 64 * bar + 32;
      const int step = static_cast<int>(std::lround((bar * 255 / 7) * 15 / 255.0));
      exact += got.at(x, y) == test::GreyStepForHz(test::GreyHz(step, test::GreyTones::kNominal));
      ++compared;
    }
  EXPECT_EQ(exact, compared);
}

// Each fault: status 2, one line naming what is wrong, no WAV file left.
TEST(EncodeProgram, BadArgumentsRefusedInOneLine) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 8x8 xc:white ok.png"), 0);
  test::WriteBytes("bad.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10});
  // The same picture under a second name (a hard link), one named as audio, and a folder.
  ASSERT_EQ(test::RunShell("ln ok.png same.wav && cp ok.png pic.wav && mkdir d.wav"), 0);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--mode", "martin9", "ok.png", "o.wav"}, "--mode martin9: no such mode"},
      {{"ok.png", "o.wav"}, "--mode: give the transmission"},
      {{"--mode", "martin1", "--ioc", "576", "ok.png", "o.wav"}, "--mode wefax only"},
      {{"--mode", "wefax", "--ioc", "300", "ok.png", "o.wav"}, "--ioc 300: 576 or 288"},
      {{"--mode", "wefax", "--lpm", "100", "ok.png", "o.wav"}, "--lpm 100: 60, 90, 120 or 240"},
      {{"--mode", "martin1", "--rate", "1000", "ok.png", "o.wav"}, "--rate 1000"},
      {{"--mode", "martin1", "missing.png", "o.wav"}, "missing.png: cannot open"},
      {{"--mode", "martin1", "bad.jpg", "o.wav"}, "bad.jpg: cannot read the picture"},
      {{"--mode", "martin1", "ok.png", "nodir/o.wav"}, "nodir/o.wav: cannot create"},
      {{"--mode", "martin1", "ok.png"}, "a picture file and an output file"},
      {{"--mode", "martin1", "ok.png", "o.png"}, "o.png: the audio is written as .wav, .flac or .ogg"},
      {{"--mode", "martin1", "ok.png", "ok.png"}, "ok.png: the audio is written as"},
      {{"--mode", "martin1", "pic.wav", "pic.wav"}, "pic.wav: is the input as well"},
      {{"--mode", "martin1", "ok.png", "same.wav"}, "same.wav: is the input (ok.png) as well"},
      {{"--mode", "martin1", "ok.png", "d.wav"}, "d.wav: is a folder"},
      {{"--mode", "martin1", "--frobnicate", "ok.png", "o.wav"}, "--frobnicate: unknown option (see --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const test::RunResult r = Encode(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind("morvik-encode: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++files;
    EXPECT_EQ(files, 5);  // ok.png, bad.jpg, same.wav, pic.wav and d.wav only
  }
  for (const char* kept : {"ok.png", "pic.wav"}) {
    std::ifstream in(kept, std::ios::binary);
    char signature[4] = {};
    in.read(signature, 4);
    EXPECT_EQ(std::string(signature, 4), "\x89PNG") << kept << " is no longer the picture";
  }
  const test::RunResult list = Encode({"--list-modes"});
  EXPECT_EQ(list.status, 0);
  for (const char* name : {"robot36", "scottie1", "martin1", "pd120", "avt94", "morvik-fax", "wefax"})
    EXPECT_NE(list.output.find(std::string("\n") + name + " "), std::string::npos) << name;
  EXPECT_EQ(Encode({"--version"}).output, std::string("morvik-encode ") + MORVIK_VERSION + "\n");
}

}  // namespace
}  // namespace morvik
