// The activity sequence around the fax engine calls: reception from the main menu's keys and
// sending from the display menu's T.
#include "fax/fax_reception.h"

#include <gtest/gtest.h>

#include "engine/fax_test_bench.h"
#include "fax/display_menu.h"
#include "fax/fax_sending.h"
#include "platform/input/keys.h"
#include "shell/main_menu.h"
#include "shell/screen_frame.h"

namespace morvik {
namespace {

void Type(test::FaxBench& b, const std::string& keys) {
  for (const char c : keys) b.rig.platform.keyboard.Press(Key{static_cast<unsigned char>(c)});
}

// Up to five keys typed ahead are thrown away; the engine's first poll takes the sixth, and an
// "a" there aborts at once. The display menu follows with nothing left in the queue.
TEST(FaxActivity, TypedAheadKeys) {
  {
    test::FaxBench b;
    b.port.SetLevels([](std::int64_t) -> std::uint8_t { return 100; });
    Type(b, "12345a");
    EXPECT_EQ(RunFaxActivity(b.st(), kAutoStartCrystal), Screen::kFaxDisplayMenu);
    EXPECT_EQ(b.port.StrobeCount(), 0);
  }
  test::FaxBench b;
  b.port.SetLevels([](std::int64_t) -> std::uint8_t { return 100; });
  b.port.StopClockAt(3000);  // no start signal: the call ends when the clock stops
  Type(b, "aaaaaxb");
  EXPECT_EQ(RunFaxActivity(b.st(), kAutoStartCrystal), Screen::kFaxDisplayMenu);
  EXPECT_GT(b.port.StrobeCount(), 2900);
  EXPECT_FALSE(b.rig.platform.keyboard.Poll());
  EXPECT_EQ(b.st().request.FunctionCode(), kAutoStartCrystal);
  EXPECT_EQ(b.st().request.Port(), test::FaxBench::kPort);
}

// Keys typed during the reception are gone when the display menu takes its first key.
TEST(FaxActivity, KeysTypedDuringReceptionAreDiscarded) {
  test::FaxBench b("{+1}x{+1}y");
  b.port.SetLevels([](std::int64_t) -> std::uint8_t { return 100; });
  b.port.StopClockAt(3 * 1953);
  RunFaxActivity(b.st(), kManualStartLine);
  EXPECT_FALSE(b.rig.platform.keyboard.Poll());
}

// Without an interface the activity returns to the main menu: no request, no port touched.
TEST(FaxActivity, NoInterface) {
  test::FaxBench b;
  b.st().interface_port = 0;
  const auto request = b.st().request.bytes;
  const auto writes = b.rig.platform.ports.WriteCount();
  EXPECT_EQ(RunFaxActivity(b.st(), kWeatherFax), Screen::kMainMenu);
  // T keeps the picture in the display menu and says why nothing was sent.
  EXPECT_EQ(SendFaxPicture(b.st()), Screen::kFaxDisplayMenu);
  EXPECT_EQ(b.st().request.bytes, request);
  EXPECT_EQ(b.rig.platform.ports.WriteCount(), writes);
}

// T: the transmit preamble, the picture, then tone off, whether the sending ran to its end or
// was aborted; each T has its own preamble.
TEST(FaxSending, PreambleThenToneOff) {
  test::FaxBench b("{+30}a");
  b.FillPicture(15);
  EXPECT_EQ(SendFaxPicture(b.st()), Screen::kFaxDisplayMenu);
  EXPECT_EQ(b.st().receive_mode, kTransmitFax);
  const auto& w = b.port.DataWrites();
  ASSERT_GT(w.size(), 4u);
  EXPECT_EQ(w[0].value, 0xFF);
  EXPECT_EQ(w[1].value, 0x00);
  EXPECT_EQ(w.back().value, 0xFF);
  const std::vector<std::uint8_t> preamble = {0x0D, 0x0F, 0x0D, 0x0F, 0x0D, 0x0F, 0x0D, 0x0F,
                                              0x0D, 0x0F, 0x0D, 0x0F, 0x0D, 0x0F, 0x0D, 0x0F};
  const auto& c = b.port.ControlWrites();
  ASSERT_GE(c.size(), 17u);
  EXPECT_TRUE(std::equal(preamble.begin(), preamble.end(), c.begin()));
  EXPECT_EQ(c[16], 0x0F);  // the engine's idle write
  // Aborted 30 s in: the picture lines sent so far, each 513 tones.
  const std::size_t lines = (w.size() - 2 - 2480 - 1) / 513;
  EXPECT_EQ(w.size(), 2 + 2480 + 513 * lines + 1);
  EXPECT_NEAR(static_cast<double>(lines), (30 / 512e-6 - 20712) / 522, 1.0);

  const std::size_t first = w.size();
  SendFaxPicture(b.st());  // a full sending; the picture is unchanged
  EXPECT_EQ(w.size() - first, 2 + 2480 + 513 * 480 + 1u);
  EXPECT_EQ(w[first].value, 0xFF);
  EXPECT_EQ(w[first + 1].value, 0x00);
  EXPECT_EQ(w.back().value, 0xFF);
  EXPECT_EQ(b.Pixel(300, 300), 15);
}

}  // namespace
}  // namespace morvik
