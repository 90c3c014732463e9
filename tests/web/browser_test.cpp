// The live page and the gallery of the real morvik-decode in Debian's headless chromium, through
// tests/web/browser/live_gallery.mjs (playwright-core, installed by scripts/install-deps.sh).
// Its screenshots are kept in <build>/browser-screenshots/.
#ifdef MORVIK_DECODE_BINARY
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/audio.h"
#include "support/run_program.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 11025;

// Red climbs from 0 at the left edge to 255 at the right, and blue falls from 255 at the top to 0
// at the bottom. Dividing by the size less one reaches both ends exactly, and needs width and
// height of at least 2.
RgbImage Card(int width, int height) {
  RgbImage card(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = card.At(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
      // A hard step halfway down: with 240 rows, rows 0 to 119 get 200 and the rest 40.
      p[1] = y < height / 2 ? 200 : 40;
      p[2] = static_cast<std::uint8_t>(255 - y * 255 / (height - 1));
    }
  return card;
}

void WriteRecording(const std::string& path, ColourMode mode, int width, int height) {
  ColourSignalOptions o;
  o.sample_rate = kRate;
  // kRate samples are one second of silence; the same amount follows the picture.
  std::vector<float> samples(kRate, 0.0f);
  const ColourSignal s = MakeColourSignal(mode, Card(width, height), o);
  samples.insert(samples.end(), s.samples.begin(), s.samples.end());
  samples.insert(samples.end(), kRate, 0.0f);
  // A failed ASSERT returns from this helper only, so the calling test is marked failed but
  // carries on.
  ASSERT_TRUE(WriteWav(path, samples, kRate));
}

TEST(BrowserGallery, LiveRowsThenTheGalleryAndItsFilters) {
  const fs::path script = fs::path(MORVIK_SOURCE_DIR) / "tests/web/browser/live_gallery.mjs";
  // Without the browser tools the test is skipped, except where CI is set in the environment:
  // there it fails, so a broken setup can't pass unnoticed.
  if (!fs::exists(fs::path(MORVIK_SOURCE_DIR) / "tests/web/browser/node_modules/playwright-core") ||
      std::system("command -v chromium >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "playwright-core or chromium missing: scripts/install-deps.sh installs them";
    GTEST_SKIP() << "playwright-core or chromium missing (scripts/install-deps.sh installs them)";
  }
  // The screenshots go beside the decoder binary, outside the temporary directory, so they outlive
  // the test.
  const fs::path shots = fs::path(MORVIK_DECODE_BINARY).parent_path() / "browser-screenshots";
  fs::create_directories(shots);
  // Has to come before the recordings, whose relative names land in the current directory.
  TempDir dir;
  WriteRecording("live.wav", ColourMode::kRobot36, 320, 240);
  // The file name is itself HTML: a page that inserted it unescaped would create an image element
  // and run its onerror handler.
  WriteRecording("<img src=x onerror=alert(1)>.wav", ColourMode::kRobotBw8, 160, 120);
  const RunResult r = RunProgram("node", {script.string(), MORVIK_DECODE_BINARY, "live.wav",
                                          "<img src=x onerror=alert(1)>.wav", "out", shots.string()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(shots / "live.png"));
  EXPECT_TRUE(fs::exists(shots / "gallery.png"));
}

}  // namespace
}  // namespace morvik::test
#endif
