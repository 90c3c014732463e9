#include "shell/screen_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/screen/font.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr VirtualClock::Nanos kMilli = 1'000'000, kSecond = 1'000'000'000;

// The 80 characters of a FaxScreen text row, read back from its pixels by matching each cell
// against the 8 x 16 font ('?' for a cell that matches no glyph).
std::string FaxRowText(const Display& d, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) {
    char found = '?';
    for (int c = 32; c < 127 && found == '?'; ++c) {
      bool same = true;
      for (int r = 0; r < 16 && same; ++r)
        for (int b = 0; b < 8 && same; ++b)
          same = ((kFont8x16[c][r] & (0x80 >> b)) != 0) == (d.GetPixel(col * 8 + b, (row - 1) * 16 + r) != 0);
      if (same) found = static_cast<char>(c);
    }
    text += found;
  }
  return text;
}

std::string Padded(const std::string& s, std::size_t width = 16) { return s + std::string(width - s.size(), ' '); }

TEST(CentredHeading, StartsAtColumnFortyLessHalfTheLength) {
  const struct {
    int length, column;
  } cases[] = {{28, 26}, {34, 23}, {17, 32}, {56, 12}, {21, 30}, {1, 40}, {0, 40}};
  Display d;
  d.SetMode(DisplayMode::kText80x25);
  for (const auto& c : cases) {
    const std::string text(static_cast<std::size_t>(c.length), 'h');
    EXPECT_EQ(CentredColumn(text), c.column) << c.length;
    d.Clear();
    d.Locate(4, 1);
    CentredHeading(d, text);
    if (c.length > 0) {
      EXPECT_EQ(d.CharAt(4, c.column - 1), ' ');
      EXPECT_EQ(d.CharAt(4, c.column), 'h') << c.length;  // on the current line ...
    }
    EXPECT_EQ(d.CursorRow(), 5);  // ... which it ends
    EXPECT_EQ(d.CursorColumn(), 1);
  }
}

TEST(DisplayFrame, DrawsTheEmptyFrameAndTheDisplayMenu) {
  test::Rig rig;
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  d.FillBox(0, 0, 639, 479, 5);  // whatever stood there before
  DisplayFrame(rig.st());
  for (int x = 128; x <= 639; ++x) {
    ASSERT_EQ(d.GetPixel(x, 0), 7);
    ASSERT_EQ(d.GetPixel(x, 479), 7);
  }
  for (int y = 0; y <= 479; ++y) {
    ASSERT_EQ(d.GetPixel(128, y), 7);
    ASSERT_EQ(d.GetPixel(639, y), 7);
    ASSERT_EQ(d.GetPixel(127, y), 0);
    ASSERT_EQ(d.GetPixel(129 + y % 500, 1 + y % 478), 0);  // inside the PictureArea
  }
  const std::map<int, std::string> texts = {{1, "   MORVIK"}, {2, "DISPLAY MENU"}, {7, "<S>ave Image"},
                                            {9, "<T>ransmit"}, {11, "<C>ontrast"}, {23, "** COMMAND **"}};
  for (int row = 1; row <= 30; ++row) {
    const auto it = texts.find(row);
    EXPECT_EQ(FaxRowText(d, row).substr(0, 16), Padded(it == texts.end() ? "" : it->second)) << "row " << row;
  }
}

TEST(DisplayFrame, StatusTextsReplaceEachOther) {
  test::Rig rig;
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kFax640x480);
  DisplayFrame(rig.st());
  EXPECT_EQ(FaxRowText(d, 13).substr(0, 16), Padded(""));  // left for the caller
  ShowActiveStatus(rig.st());
  EXPECT_EQ(FaxRowText(d, 13).substr(0, 16), Padded("<A>bort"));
  EXPECT_EQ(FaxRowText(d, 23).substr(0, 16), Padded("** ACTIVE **"));
  ShowCommandStatus(rig.st());
  EXPECT_EQ(FaxRowText(d, 13).substr(0, 16), Padded("<Q>uit "));
  EXPECT_EQ(FaxRowText(d, 23).substr(0, 16), Padded("** COMMAND **"));
  ShowActiveStatus(rig.st());
  EXPECT_EQ(FaxRowText(d, 23).substr(0, 16), Padded("** ACTIVE **"));
}

// MenuKeyWait with an empty script: `idle` runs each time the wait finds no key (call 1, 2,
// ...) and moves the clock or presses a key. A marker pixel shows whether the screen was blanked.
struct MenuWaitRig {
  explicit MenuWaitRig(double start_time_of_day) : rig("", start_time_of_day) {
    rig.platform.display.SetMode(DisplayMode::kFax640x480);
    rig.platform.display.PutPixel(100, 100, 9);
  }
  char Run(std::function<void(int call)> idle) {
    rig.platform.keyboard.SetIdleHandler([idle, n = 0]() mutable { idle(++n); });
    entered = rig.platform.clock.Now();
    rig.platform.display.PutPixel(100, 100, 9);
    return MenuKeyWait(rig.st());
  }
  bool Blank() const { return rig.platform.display.GetPixel(100, 100) == 0; }
  void Press(char c) { rig.platform.keyboard.Press(Key{static_cast<unsigned char>(c)}); }
  VirtualClock& clock() { return rig.platform.clock; }

  test::Rig rig;
  VirtualClock::Nanos entered = 0;
};

TEST(MenuKeyWait, ExactlyOneHundredFiftySecondsDoesNotBlankTheFirstReadingBeyondDoes) {
  // Entered at noon at once, and at 00:19:52 after the program ran for almost six minutes (an
  // instant where plain floating-point seconds would make 150 s read as a hair more).
  for (const auto& [start, ran] : {std::pair{12 * 3600.0, VirtualClock::Nanos{0}},
                                   std::pair{1192.0, VirtualClock::Nanos{348'684'948'871}}}) {
    MenuWaitRig w(start);
    w.clock().AdvanceTo(ran);
    // Each time-of-day reading costs 1 ms: t0 is read at entry + 1 ms, each later reading 1 ms
    // after the clock stands when it is taken.
    const VirtualClock::Nanos t0_at = ran + kMilli;
    const char key = w.Run([&](int call) {
      if (call == 1) w.clock().AdvanceTo(t0_at + 150 * kSecond - kMilli);  // next reading: t0 + 150 s
      if (call == 2) EXPECT_FALSE(w.Blank()) << "blanked at exactly 150 s, start " << start;
      if (call == 3) {
        EXPECT_TRUE(w.Blank());  // the reading 1 ms later did
        EXPECT_EQ(w.clock().Now(), t0_at + 150 * kSecond + kMilli);
        w.Press('1');
      }
    });
    EXPECT_EQ(key, '1');
    EXPECT_TRUE(w.rig.st().screen_blanked);
  }

  MenuWaitRig quick(12 * 3600.0);
  const char k = quick.Run([&](int call) {
    quick.clock().AdvanceTo(quick.entered + 149 * kSecond);
    if (call == 2) quick.Press('l');  // lower case comes back upper case
  });
  EXPECT_EQ(k, 'L');
  EXPECT_FALSE(quick.Blank());
  EXPECT_FALSE(quick.rig.st().screen_blanked);
}

// The wait is measured across midnight too (modulo 24 hours): a wait entered at 23:58 blanks
// 150 s later, at 00:00:30, as one entered at noon does.
TEST(MenuKeyWait, AWaitEnteredAt235800BlanksAfter150SecondsAcrossMidnight) {
  for (const double start : {23 * 3600.0 + 58 * 60, 23 * 3600.0 + 59 * 60 + 59, 12 * 3600.0}) {
    MenuWaitRig w(start);
    bool blanked_in_time = false;
    w.Run([&](int) {
      if (w.Blank()) {
        blanked_in_time = w.clock().Now() - w.entered <= 151 * kSecond;
        w.Press('x');
      } else if (w.clock().Now() - w.entered >= 1000 * kSecond) {
        w.Press('x');
      } else {
        w.clock().Advance(kSecond);
      }
    });
    EXPECT_TRUE(w.rig.st().screen_blanked) << "start " << start;
    EXPECT_TRUE(blanked_in_time) << "start " << start;
  }
}

TEST(WaitKey, NeverBlanksAndGivesKeysWithoutACharacterAsZero) {
  MenuWaitRig w(12 * 3600.0);
  w.rig.platform.keyboard.SetIdleHandler([&] {
    if (w.clock().Now() < 1000 * kSecond) w.clock().Advance(10 * kSecond);
    else w.Press('t');
  });
  EXPECT_EQ(WaitKey(w.rig.st()), 'T');
  EXPECT_FALSE(w.Blank());
  test::Rig keys("{f1}{up}c");
  EXPECT_EQ(WaitKey(keys.st()), 0);
  EXPECT_EQ(WaitKey(keys.st()), 0);
  EXPECT_EQ(WaitKey(keys.st()), 'C');
}

TEST(PromptLine, PrintsThePromptAQuestionMarkAndTheAnswerThenEndsTheLine) {
  test::Rig rig("pic{bs}x 1{enter}");
  Display& d = rig.platform.display;
  d.SetMode(DisplayMode::kText80x25);
  d.Locate(3, 1);
  d.Print("Enter file name");
  EXPECT_EQ(PromptLine(rig.st(), ""), "pix 1");
  std::string row;
  for (int c = 1; c <= 24; ++c) row += d.CharAt(3, c);
  EXPECT_EQ(row, "Enter file name? pix 1  ");
  EXPECT_EQ(d.CursorRow(), 4);
  EXPECT_EQ(d.CursorColumn(), 1);

  test::Rig fax("a{enter}");
  fax.platform.display.SetMode(DisplayMode::kFax640x480);
  fax.platform.display.Locate(1, 20);
  EXPECT_EQ(PromptLine(fax.st(), "Filename"), "a");
  EXPECT_EQ(FaxRowText(fax.platform.display, 1).substr(19, 14), "Filename? a   ");
}

}  // namespace
}  // namespace morvik
