#include "convert/capture_to_fax.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fax/image_store.h"
#include "platform/files.h"
#include "platform/input/keyboard.h"
#include "shell/main_menu.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
constexpr int kCaptureWidth = 640, kCaptureRows = 480;

std::vector<std::uint8_t> Capture(const std::function<int(int, int)>& index) {
  std::vector<std::uint8_t> raw(kCaptureWidth * kCaptureRows);
  for (int y = 0; y < kCaptureRows; ++y)
    for (int x = 0; x < kCaptureWidth; ++x) raw[y * kCaptureWidth + x] = static_cast<std::uint8_t>(index(x, y));
  return raw;
}

std::vector<std::uint8_t> Palette(const std::array<std::uint8_t, 16>& intensity) {
  std::vector<std::uint8_t> plt(kCapturePaletteBytes, 0);
  for (int k = 0; k < 16; ++k) plt[7 + 3 * k] = intensity[k];
  return plt;
}

std::array<std::uint8_t, 16> Steps() {
  std::array<std::uint8_t, 16> p{};
  for (int k = 0; k < 16; ++k) p[k] = static_cast<std::uint8_t>(4 * k);
  return p;
}

std::vector<std::string> DirectoryNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CaptureToFax, ConvertsTheChosenColumnsThroughThePaletteRanking) {
  test::TempDir dir;
  // Index from the column, so the picture shows where it starts; reversed intensities, so the
  // ranking is visible in every pixel: index k has intensity 60 - 4k and becomes 15 - k.
  auto index = [](int x, int y) { return (x / 40 + y / 120) % 16; };
  std::array<std::uint8_t, 16> reversed{};
  for (int k = 0; k < 16; ++k) reversed[k] = static_cast<std::uint8_t>(60 - 4 * k);
  test::WriteBytes("cap.raw", Capture(index));
  test::WriteBytes("cap.plt", Palette(reversed));
  test::Rig rig("cap{enter}out{enter}10.5{enter}q{enter}");
  Station& st = rig.st();
  rig.platform.display.SetMode(DisplayMode::kFax640x480);

  EXPECT_EQ(CaptureToFax(st), Screen::kCaptureToFax);
  EXPECT_EQ(st.current_picture_file, "out.480");
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"cap.plt", "cap.raw", "out.480"}));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(st.request.LevelMap()[k], 15 - k);
  // The capture stays on the whole screen, drawn through the ranking.
  const Display& d = rig.platform.display;
  for (int y = 0; y < kCaptureRows; ++y)
    for (int x = 0; x < kCaptureWidth; ++x) ASSERT_EQ(d.GetPixel(x, y), 15 - index(x, y)) << x << "," << y;
  // 10.5 rounds to 10: the picture is capture columns 10..521.
  const auto picture = test::ReadFaxPictureFile("out.480");
  ASSERT_EQ(picture.size(), 512u * 480u);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(picture[y * 512 + x], 15 - index(x + 10, y)) << x << "," << y;
  EXPECT_EQ(test::ReadBytes("out.480").size(), kFaxPictureFileBytes);

  // The dialog starts again; Q returns to the main menu.
  EXPECT_EQ(CaptureToFax(st), Screen::kMainMenu);
}

TEST(CaptureToFax, StartingPixelRoundingAndLimits) {
  const struct {
    const char* typed;
    int start;
  } cases[] = {{"200", 128}, {"-5", 0}, {"10.5", 10}, {"11.5", 12}, {"abc{enter}{enter}1e999", 128}};
  for (const auto& c : cases) {
    test::TempDir dir;
    // Steps of 40 columns: every start 0..128 gives its own picture.
    test::WriteBytes("cap.raw", Capture([](int x, int) { return x / 40; }));
    test::WriteBytes("cap.plt", Palette(Steps()));
    test::Rig rig(std::string("cap{enter}out{enter}") + c.typed + "{enter}");
    rig.platform.display.SetMode(DisplayMode::kFax640x480);
    CaptureToFax(rig.st());
    const auto picture = test::ReadFaxPictureFile("out.480");
    ASSERT_EQ(picture.size(), 512u * 480u) << c.typed;
    for (int x = 0; x < 512; ++x) ASSERT_EQ(picture[x], (x + c.start) / 40) << c.typed << " x " << x;
  }
}

TEST(CaptureToFax, ShortFilesReadAsZeros) {
  test::TempDir dir;
  test::WriteBytes("cap.raw", std::vector<std::uint8_t>(1000, 15));  // 640 + 360 pixels
  test::WriteBytes("cap.plt", std::vector<std::uint8_t>(7, 63));     // all intensities read as 0
  test::Rig rig("cap{enter}out{enter}0{enter}");
  rig.platform.display.SetMode(DisplayMode::kFax640x480);
  CaptureToFax(rig.st());
  // Every intensity is 0: only entry 15 gets a level (15), the rest get 0.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(rig.st().request.LevelMap()[k], k == 15 ? 15 : 0);
  const auto picture = test::ReadFaxPictureFile("out.480");
  ASSERT_EQ(picture.size(), 512u * 480u);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(picture[y * 512 + x], (y == 0 || (y == 1 && x < 360)) ? 15 : 0) << x << "," << y;
}

TEST(CaptureToFax, MissingSourceCreatesNoFile) {
  for (const char* present : {"cap.raw", "cap.plt", ""}) {
    test::TempDir dir;
    if (std::string(present) == "cap.raw") test::WriteBytes("cap.raw", std::vector<std::uint8_t>(307200, 1));
    if (std::string(present) == "cap.plt") test::WriteBytes("cap.plt", Palette(Steps()));
    const auto before = DirectoryNames();
    test::Rig rig("cap{enter}out{enter}0{enter}");
    rig.platform.display.SetMode(DisplayMode::kFax640x480);
    EXPECT_THROW(CaptureToFax(rig.st()), FileFailure) << present;
    EXPECT_EQ(rig.st().side, Side::kFax);
    EXPECT_EQ(DirectoryNames(), before) << present;
  }
}

// "q" cancels each of the three prompts: no q.480 is written, and the start pixel has a way out.
// An answer for the fax picture that is no file name cancels too: no hidden ".480" is written.
TEST(CaptureToFax, QuitAtEveryPrompt) {
  for (const char* keys : {"q{enter}", "Q{enter}", "cap{enter}q{enter}", "cap{enter}Q{enter}",
                           "cap{enter}out{enter}x{enter}q{enter}", "cap{enter}{enter}0{enter}",
                           "cap{enter}.{enter}0{enter}", "cap{enter}./{enter}0{enter}"}) {
    test::TempDir dir;
    test::WriteBytes("cap.raw", std::vector<std::uint8_t>(307200, 1));
    test::WriteBytes("cap.plt", Palette(Steps()));
    test::Rig rig(keys);
    rig.st().current_picture_file = "old.480";
    EXPECT_EQ(CaptureToFax(rig.st()), Screen::kMainMenu) << keys;
    EXPECT_EQ(rig.st().current_picture_file, "old.480");
    EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"cap.plt", "cap.raw"})) << keys;
  }
}

// A name cut at the line reader's limit is said to be too long and asked for again.
TEST(CaptureToFax, NameTooLongIsAskedAgain) {
  test::TempDir dir;
  test::WriteBytes("cap.raw", std::vector<std::uint8_t>(307200, 1));
  test::WriteBytes("cap.plt", Palette(Steps()));
  test::Rig rig("cap{enter}" + std::string(Keyboard::kMaxLineLength + 3, 'n') + "{enter}out{enter}0{enter}");
  rig.platform.display.SetMode(DisplayMode::kFax640x480);
  EXPECT_EQ(CaptureToFax(rig.st()), Screen::kCaptureToFax);
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"cap.plt", "cap.raw", "out.480"}));
}

TEST(CaptureToFax, TheFaxPictureLoadsOnTheFaxSide) {
  test::TempDir dir;
  auto index = [](int x, int y) { return (x * 3 + y) % 16; };
  test::WriteBytes("cap.raw", Capture(index));
  test::WriteBytes("cap.plt", Palette(Steps()));
  test::Rig rig("cap{enter}out{enter}64{enter}");
  rig.platform.display.SetMode(DisplayMode::kFax640x480);
  CaptureToFax(rig.st());

  test::Rig load("out{enter}");
  load.platform.display.SetMode(DisplayMode::kFax640x480);
  LoadFaxPicture(load.st());
  const Display& d = load.platform.display;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(d.GetPixel(128 + x, y), index(x + 64, y)) << x << "," << y;
  EXPECT_EQ(load.st().current_picture_file, "out.480");
}

}  // namespace
}  // namespace morvik
