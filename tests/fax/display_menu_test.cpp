// The display menu's keys and the contrast remap.
#include "fax/display_menu.h"

#include <gtest/gtest.h>

#include "engine/fax_test_bench.h"
#include "fax/fax_sending.h"
#include "fax/image_store.h"
#include "shell/screen_frame.h"

namespace morvik {
namespace {

TEST(ContrastMap, StretchesThreeToFifteen) {
  const std::array<std::uint8_t, 16> want = {0, 0, 0, 0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15};
  EXPECT_EQ(ContrastMap(), want);
}

// C remaps every PictureArea pixel, the frame's outline included, and writes only the code and
// LevelMap entries 0..15; applied twice it applies the map twice. It needs no interface.
TEST(DisplayMenu, Contrast) {
  for (const bool interface : {true, false}) {
    SCOPED_TRACE(interface);
    test::FaxBench b("cC");
    if (!interface) b.st().interface_port = 0;
    DisplayFrame(b.st());
    for (int y = 1; y < 479; ++y)
      for (int x = 1; x < 511; ++x) b.display().PutPixel(128 + x, y, static_cast<std::uint8_t>(x % 16));
    std::uint8_t* map = b.st().request.LevelMap();
    for (int i = 16; i < 256; ++i) map[i] = 0xEE;
    // The port field keeps what the last interface function wrote: 0 when none ran.
    const std::uint16_t port_field = interface ? 0x1234 : 0;
    b.st().request.SetPort(port_field);
    const auto writes = b.rig.platform.ports.WriteCount();
    EXPECT_THROW(FaxDisplayMenu(b.st()), ProgramExit);  // c, C, then the script is used up
    const int twice[16] = {0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 6, 8, 10, 11, 12, 15};
    for (int x = 1; x < 511; ++x) ASSERT_EQ(b.Pixel(x, 100), twice[x % 16]) << x;
    EXPECT_EQ(b.Pixel(511, 100), 2);  // outline, attribute 7
    EXPECT_EQ(b.Pixel(0, 0), 2);
    EXPECT_EQ(b.st().request.FunctionCode(), kRemapPicture);
    EXPECT_EQ(b.st().request.Port(), port_field);
    for (int i = 16; i < 256; ++i) ASSERT_EQ(map[i], 0xEE);
    if (!interface) EXPECT_EQ(b.rig.platform.ports.WriteCount(), writes);
  }
}

TEST(DisplayMenu, ContrastBlackensAttributesZeroToThree) {
  test::FaxBench b("C");
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) b.display().PutPixel(128 + x, y, static_cast<std::uint8_t>((x + y) % 4));
  EXPECT_THROW(FaxDisplayMenu(b.st()), ProgramExit);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(b.Pixel(x, y), 0);
}

// The menu's keys in either case; other keys are ignored.
TEST(DisplayMenu, Keys) {
  const struct {
    const char* keys;
    Screen next;
  } cases[] = {{"s", Screen::kSaveFaxPicture},  {"S", Screen::kSaveFaxPicture}, {"t", Screen::kSendFaxPicture},
               {"xT", Screen::kSendFaxPicture}, {"q", Screen::kMakeRecallCopy}, {"1a{f1}Q", Screen::kMakeRecallCopy}};
  for (const auto& c : cases) {
    test::FaxBench b(c.keys);
    EXPECT_EQ(FaxDisplayMenu(b.st()), c.next) << c.keys;
  }
}

}  // namespace
}  // namespace morvik
