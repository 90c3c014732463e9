// The fax engine's transmit function (6), the buffer display (10, 11), the remap (12) and the
// entry's handling of other codes, on a scripted port.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fax_engine.h"
#include "engine/fax_test_bench.h"
#include "support/fax_signal.h"

namespace morvik {
namespace {

using test::FaxBench;

// Half-tick index of a write: 2k just after the rising edge of tick k, 2k + 1 after its falling edge.
long HalfTick(VirtualClock::Nanos at) { return static_cast<long>(at / (test::ScriptedPort::kTickNanos / 2)); }

void DrawCard(FaxBench& b, const test::GreyPicture& card) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) b.display().PutPixel(128 + x, y, card.at(x, y));
}

// Every tone value and the half tick it is written in: lead-in of 512 ticks; start signal of
// 1220 x (white 4, black 4) and phasing of 20 x (sync 10, white 512), changing after falling
// edges; 480 lines of sync and 512 pixels, the pixels changing after rising edges, 522 ticks a
// line. The picture goes out exactly as the screen shows it.
TEST(FaxTransmit, SendsThePictureAreaTickByTick) {
  FaxBench b;
  const test::GreyPicture card = test::DetailTestCard();
  DrawCard(b, card);
  b.Run(kTransmitFax);

  struct Write {
    long half_tick;
    int value;
  };
  std::vector<Write> want;
  for (int i = 0; i < 1220; ++i) {
    want.push_back({2 * (511 + 8 * i) + 1, 149});
    want.push_back({2 * (515 + 8 * i) + 1, 89});
  }
  for (int j = 0; j < 20; ++j) {
    want.push_back({2 * (10271 + 522 * j) + 1, 48});
    want.push_back({2 * (10281 + 522 * j) + 1, 149});
  }
  for (int j = 0; j < 480; ++j) {
    want.push_back({2 * (20711 + 522 * j) + 1, 48});
    for (int i = 0; i < 512; ++i) want.push_back({2 * (20722 + 522 * j + i), 89 + 4 * card.at(i, j)});
  }
  const auto& got = b.port.DataWrites();
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  for (std::size_t n = 0; n < want.size(); ++n)
    if ((got[n].value != want[n].value || HalfTick(got[n].at) != want[n].half_tick) && ++wrong < 5)
      ADD_FAILURE() << "write " << n << ": " << int{got[n].value} << " at half tick " << HalfTick(got[n].at)
                    << ", want " << want[n].value << " at " << want[n].half_tick;
  EXPECT_EQ(wrong, 0);
  // The call ends half a tick into the last pixel: 271272 ticks from the start, less that half.
  EXPECT_NEAR(b.Ticks(), 271271.5, 0.1);
  EXPECT_EQ(b.st().fax_engine.row, 480);
  EXPECT_EQ(b.st().fax_engine.column, 128);
  EXPECT_EQ(b.port.ControlWrites(), std::vector<std::uint8_t>{0x0F});
  EXPECT_EQ(b.port.StrobeCount(), 0);
}

TEST(FaxTransmit, FlatPicturesSendOneTone) {
  for (const int attribute : {0, 15}) {
    FaxBench b;
    b.FillPicture(static_cast<std::uint8_t>(attribute));
    b.Run(kTransmitFax);
    const auto& w = b.port.DataWrites();
    ASSERT_EQ(w.size(), 2440u + 40u + 480u * 513u);
    for (std::size_t n = 2480; n < w.size(); ++n)
      ASSERT_EQ(w[n].value, (n - 2480) % 513 == 0 ? 48 : 89 + 4 * attribute) << n;
  }
}

// The abort key is first polled after picture line 0: an "a" typed during the start signal
// ends the call there, with the line's last pixel tone left on.
TEST(FaxTransmit, AbortTakesEffectAfterTheFirstLine) {
  FaxBench b("{+1}a");
  b.FillPicture(15);
  b.Run(kTransmitFax);
  EXPECT_EQ(b.port.DataWrites().size(), 2440u + 40u + 513u);
  EXPECT_EQ(b.port.DataWrites().back().value, 149);
  EXPECT_EQ(b.st().fax_engine.row, 1);
}

void FillBuffer(Station& st, int offset) {
  for (int i = 0; i < 5120; ++i) st.image_buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i + offset) % 16);
}

// Code 10 draws 8 full rows from column 0, row 0; each code 11 goes on where the last call
// stopped, from buffer byte 0 again; 10 and 59 x 11 fill rows 0..479 and leave column 0, row 480.
TEST(FaxScreenTransfer, ShowBufferBlocks) {
  FaxBench b;
  std::uint8_t* map = b.st().request.LevelMap();
  for (int i = 0; i < 16; ++i) map[i] = static_cast<std::uint8_t>(15 - i);
  for (int block = 0; block < 60; ++block) {
    FillBuffer(b.st(), block);
    b.st().request.SetFunctionCode(block == 0 ? kShowBufferFirst : kShowBufferNext);
    RunFaxEngine(b.st());
  }
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(b.display().GetPixel(x, y), 15 - (x + 640 * (y % 8) + y / 8) % 16) << x << "," << y;
  EXPECT_EQ(b.st().fax_engine.column, 0);
  EXPECT_EQ(b.st().fax_engine.row, 480);
  // One more block lies below the screen: ignored.
  b.st().request.SetFunctionCode(kShowBufferNext);
  RunFaxEngine(b.st());
  EXPECT_EQ(b.st().fax_engine.row, 488);
  EXPECT_EQ(b.port.DataWrites().size(), 0u);
}

TEST(FaxScreenTransfer, ShowBufferNextFirstAfterStartUpDrawsFromTheTop) {
  FaxBench b;
  std::uint8_t* map = b.st().request.LevelMap();
  for (int i = 0; i < 16; ++i) map[i] = static_cast<std::uint8_t>(i);
  FillBuffer(b.st(), 0);
  b.st().request.SetFunctionCode(kShowBufferNext);
  RunFaxEngine(b.st());
  for (int x = 0; x < 640; ++x) ASSERT_EQ(b.display().GetPixel(x, 0), x % 16);
  EXPECT_EQ(b.st().fax_engine.row, 8);
}

// Code 12 maps every PictureArea pixel once through LevelMap entries 0..15; columns 0..127 stay.
TEST(FaxScreenTransfer, RemapPicture) {
  FaxBench b;
  const test::GreyPicture card = test::DetailTestCard();
  DrawCard(b, card);
  b.display().FillBox(0, 0, 127, 479, 6);
  std::uint8_t* map = b.st().request.LevelMap();
  for (int i = 0; i < 16; ++i) map[i] = static_cast<std::uint8_t>(i);
  b.st().request.SetFunctionCode(kRemapPicture);
  RunFaxEngine(b.st());
  for (int i = 0; i < 16; ++i) map[i] = static_cast<std::uint8_t>((i + 1) % 16);  // applied twice: + 2
  RunFaxEngine(b.st());
  RunFaxEngine(b.st());
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 512; ++x) ASSERT_EQ(b.Pixel(x, y), (card.at(x, y) + 2) % 16);
    ASSERT_EQ(b.display().GetPixel(127, y), 6);
  }
  EXPECT_EQ(b.st().fax_engine.row, 480);
  EXPECT_EQ(b.st().fax_engine.column, 128);
}

// Codes outside the table: the idle write to the control register and nothing else; with the
// port field 0 not even that.
TEST(FaxEngine, OtherCodesOnlyWriteTheIdleControlValue) {
  for (const int code : {0, 7, 8, 9, 13, 30, 255}) {
    FaxBench b;
    b.FillPicture(5);
    b.st().fax_engine.column = 300;
    b.st().fax_engine.row = 7;
    b.Run(static_cast<std::uint8_t>(code));
    EXPECT_EQ(b.port.ControlWrites(), std::vector<std::uint8_t>{0x0F}) << code;
    EXPECT_TRUE(b.port.DataWrites().empty());
    EXPECT_EQ(b.st().fax_engine.column, 300);
    EXPECT_EQ(b.st().fax_engine.row, 7);
    EXPECT_EQ(b.Pixel(0, 0), 5);
    const auto before = b.rig.platform.ports.WriteCount();
    b.Run(static_cast<std::uint8_t>(code), 0);
    EXPECT_EQ(b.rig.platform.ports.WriteCount(), before);
  }
}

}  // namespace
}  // namespace morvik
