// Round trips through the two programs: a test card through morvik-encode in every mode (the
// luminance modes at both levels, each SSTV send with an FSK ID) and back through morvik-decode,
// compared on the flat areas of the card (mean absolute RGB error of 255 under 4, 2.5 for the
// MP, MR, ML and narrow modes), the levels told and the call read back exactly, the 120-line
// modes' pictures at 4:3 both ways; a radiofax chart back with a correlation of at least 0.98.
// An extra check beside the encoder's own timing tests and the decoder's tests on the test
// tree's generators.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "modes/sstv_modes.h"
#include "support/png_text.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 11025;
// Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

std::string BarsCommand(int width, int height, const std::string& file) {
  std::string c = "convert";
  for (const auto& b : kBars)
    c += " -size " + std::to_string(width / 8) + "x" + std::to_string(height) + " 'xc:rgb(" + std::to_string(b[0]) +
         "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + ")'";
  return c + " +append " + file;
}

// The one picture morvik-decode wrote for `wav` into the current directory; `report`: its JSON line.
std::string DecodedPicture(const std::string& wav, std::string* report = nullptr) {
  const test::RunResult r = test::RunProgram(MORVIK_DECODE_BINARY, {"--json", "--no-log", wav});
  EXPECT_EQ(r.status, 0) << r.output;
  if (report) *report = r.output;
  const std::string stem = fs::path(wav).stem().string() + "-01-";
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind(stem, 0) == 0) return e.path().string();
  ADD_FAILURE() << "no picture decoded: " << r.output;
  return {};
}

struct Trip {
  std::string mode;
  std::string levels;  // "studio", "full"; empty: the default
};

class RoundTrip : public ::testing::TestWithParam<Trip> {};

TEST_P(RoundTrip, FlatAreasComeBack) {
  test::TempDir dir;
  const std::string mode = GetParam().mode, levels = GetParam().levels;
  const modes::SstvMode* sstv = modes::FindSstvMode(mode);
  // SSTV pictures are shown (and sent from and decoded into) 4:3.
  const int width = sstv ? sstv->width_px : 512, height = sstv ? sstv->height_px * modes::ShownRowsPerRow(*sstv) : 480;
  ASSERT_EQ(test::RunShell(BarsCommand(width, height, "card.png")), 0);
  std::vector<std::string> args{"--mode", mode, "--rate", std::to_string(kRate)};
  if (!levels.empty()) args.insert(args.end(), {"--levels", levels});
  const std::string call = "DL0ABC/P12345678";  // 16 characters
  if (sstv) args.insert(args.end(), {"--fskid", call});
  args.insert(args.end(), {"card.png", "tx.wav"});
  const test::RunResult r = test::RunProgram(MORVIK_ENCODE_BINARY, args);
  ASSERT_EQ(r.status, 0) << r.output;
  std::string report;
  const std::string png = DecodedPicture("tx.wav", &report);
  ASSERT_FALSE(png.empty());
  if (sstv) {
    EXPECT_NE(report.find("\"fskid\":\"" + call + "\""), std::string::npos) << report;
    const std::string told = sstv->colour == modes::ColourSpace::kRgb ? "null" : "\"" + (levels.empty() ? std::string("studio") : levels) + "\"";
    EXPECT_NE(report.find("\"levels\":" + told), std::string::npos) << report;
    // The figures galleries keep, in the file itself.
    const auto texts = test::PngTextChunks(png);
    EXPECT_EQ(texts.count("Mode") ? texts.at("Mode") : "", mode);
    EXPECT_EQ(texts.count("FSK ID") ? texts.at("FSK ID") : "", call);
    EXPECT_EQ(texts.count("Levels") ? texts.at("Levels") : "", sstv->colour == modes::ColourSpace::kRgb ? "" : told.substr(1, told.size() - 2));
    for (const char* key : {"SNR dB", "Clock ppm", "Offset Hz"}) EXPECT_EQ(texts.count(key), 1u) << key;
    EXPECT_EQ(texts.count("Start UTC"), 0u);  // a recording's start is no time of day
  }
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadPng(png, w, h, rgb));
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  // Grey modes carry the luminance; MORVIK fax its 16 steps.
  const bool grey = !sstv || sstv->colour == modes::ColourSpace::kGrey;
  const int bar = width / 8;
  double error = 0;
  long n = 0;
  for (int k = 0; k < 8; ++k) {
    const double y = 0.299 * kBars[k][0] + 0.587 * kBars[k][1] + 0.114 * kBars[k][2];
    const double step = std::round(y * 15 / 255) * 255 / 15;
    for (int row = height / 20; row < height - height / 20; ++row)
      for (int x = k * bar + bar * 15 / 100; x < (k + 1) * bar - bar * 15 / 100; ++x)
        for (int c = 0; c < 3; ++c) {
          const double want = !grey ? kBars[k][c] : sstv ? y : step;
          error += std::abs(rgb[3 * (static_cast<std::size_t>(row) * w + x) + c] - want);
          ++n;
        }
  }
  std::printf("%s %s: mean RGB error %.2f of 255\n", mode.c_str(), levels.c_str(), error / n);
  EXPECT_LT(error / n, sstv && sstv->vis >= 0x100 ? 2.5 : 4.0);
}

std::vector<Trip> AllModes() {
  std::vector<Trip> trips;
  for (const modes::SstvMode& m : modes::AllSstvModes()) {
    if (m.colour == modes::ColourSpace::kRgb) {
      trips.push_back({std::string(m.name), ""});
    } else {
      trips.push_back({std::string(m.name), "studio"});
      trips.push_back({std::string(m.name), "full"});
    }
  }
  trips.push_back({"morvik-fax", ""});
  return trips;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, RoundTrip, ::testing::ValuesIn(AllModes()), [](const auto& info) {
  std::string name = info.param.mode + (info.param.levels.empty() ? "" : "_" + info.param.levels);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// A chart as wide as IOC 576's line (no scaling): twelve grey bars in no order, back at its
// size, correlated with what was sent.
TEST(RoundTripChart, WefaxCorrelates) {
  test::TempDir dir;
  const int greys[12] = {0, 200, 60, 255, 120, 30, 180, 90, 240, 10, 150, 70};
  std::string c = "convert";
  for (int g : greys) c += " -size 150x200 'xc:gray(" + std::to_string(g) + ")'";
  ASSERT_EQ(test::RunShell(c + " -size 9x200 'xc:gray(100)' +append chart.png"), 0);
  ASSERT_EQ(test::RunProgram(MORVIK_ENCODE_BINARY, {"--mode", "wefax", "--rate", std::to_string(kRate), "chart.png",
                                                    "chart.wav"}).status,
            0);
  const std::string png = DecodedPicture("chart.wav");
  ASSERT_FALSE(png.empty());
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadPng(png, w, h, rgb));
  ASSERT_EQ(w, 1809);
  ASSERT_GE(h, 190);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  long n = 0;
  for (int y = 0; y < std::min(h, 200); ++y)
    for (int x = 0; x < 1809; ++x) {
      const double a = x < 1800 ? greys[x / 150] : 100, b = rgb[3 * (static_cast<std::size_t>(y) * w + x)];
      sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
      ++n;
    }
  const double cov = sab / n - sa / n * sb / n;
  const double r = cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
  std::printf("wefax: correlation %.4f over %d rows\n", r, std::min(h, 200));
  EXPECT_GE(r, 0.98);
}

}  // namespace
}  // namespace morvik
