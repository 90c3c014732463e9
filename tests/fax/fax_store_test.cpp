// The fax image store on a real disk: save, load, recall and the recall copy, their file
// layouts, and the failure paths.
#include "fax/image_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/station/screen_table.h"
#include "fax/display_menu.h"
#include "platform/files.h"
#include "platform/input/keyboard.h"
#include "platform/screen/font.h"
#include "shell/main_menu.h"
#include "shell/screen_frame.h"
#include "shell/startup.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using test::GreyPicture;

// A station on the fax display with the frame drawn.
struct Fax {
  explicit Fax(const std::string& keys = "") : rig(keys) {
    SetUpFaxDisplay(rig.st());
    DisplayFrame(rig.st());
  }
  Station& st() { return rig.st(); }
  Display& d() { return rig.platform.display; }
  void Draw(const GreyPicture& p) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 512; ++x) d().PutPixel(128 + x, y, p.at(x, y));
  }
  GreyPicture Shown() {
    return GreyPicture(512, 480, [this](int x, int y) { return d().GetPixel(128 + x, y); });
  }
  std::vector<std::uint8_t> Screen() {
    std::vector<std::uint8_t> s;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) s.push_back(d().GetPixel(x, y));
    return s;
  }
  test::Rig rig;
};

bool NoStripFiles() {
  for (int k = 1; k <= 4; ++k)
    if (fs::exists(StripFileName(k))) return false;
  return true;
}

// The main menu's grey scale stands at the bottom of the screen.
bool ShowsMainMenu(Display& d) {
  for (int i = 0; i < 16; ++i)
    if (d.GetPixel(40 * i + 20, 440) != i) return false;
  return true;
}

using test::RunUntilScriptEnds;

TEST(FaxStore, SaveWritesTheFileLayoutAndLeavesTheScreen) {
  test::TempDir dir;
  Fax f("card{enter}");
  const GreyPicture card = test::DetailTestCard();
  f.Draw(card);
  f.d().Locate(kStatusKeyRow, 1);
  f.d().PrintLine("<Q>uit ");
  const auto before = f.Screen();
  EXPECT_EQ(SaveFaxPicture(f.st()), Screen::kFaxDisplayMenu);
  EXPECT_EQ(f.Screen(), before);  // the prompt's strip is put back
  EXPECT_EQ(f.st().current_picture_file, "card.480");
  // 131072 bytes: four sections of block header, strip header, rows, and the 2037 zeros after.
  EXPECT_EQ(test::ReadBytes("card.480"), test::FaxPictureFileBytes(card, kStripBlockSegment));
  EXPECT_TRUE(NoStripFiles());
}

TEST(FaxStore, SavedPictureLoadsBackIdentical) {
  test::TempDir dir;
  const GreyPicture card = test::DetailTestCard();
  {
    Fax f("card{enter}");
    f.Draw(card);
    SaveFaxPicture(f.st());
  }
  Fax f("card{enter}");
  f.d().FillBox(0, 0, 639, 479, 3);
  EXPECT_EQ(LoadFaxPicture(f.st()), Screen::kFaxDisplayMenu);
  EXPECT_EQ(f.Shown().grey, card.grey);
  EXPECT_EQ(f.st().current_picture_file, "card.480");
  EXPECT_TRUE(NoStripFiles());
  // The frame's panel, with "<Q>uit " on row 13.
  EXPECT_EQ(f.d().GetPixel(0, 0), 0);
}

// A .480 written from the layout alone loads as the picture it holds.
TEST(FaxStore, LoadsAFileWrittenFromTheLayout) {
  test::TempDir dir;
  const GreyPicture card = test::FlatTestCard();
  test::WriteBytes("flat.480", test::FaxPictureFileBytes(card, 0xBEEF));
  Fax f("flat{enter}");
  LoadFaxPicture(f.st());
  EXPECT_EQ(f.Shown().grey, card.grey);
}

// The building blocks: a strip file is the whole StripBuffer as a block file, 31151 bytes.
TEST(FaxStore, StripFileLayout) {
  test::TempDir dir;
  Fax f;
  const GreyPicture card = test::DetailTestCard();
  f.Draw(card);
  CaptureStrip(f.st(), 120);
  WriteStripBlockFile(f.st(), "1.bin");
  const auto bytes = test::ReadBytes("1.bin");
  ASSERT_EQ(bytes.size(), kStripFileBytes);
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 11);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFD, 0x00, 0x00, 0x36, 0x00, 0xA8, 0x79, 0x00, 0x02, 0x78, 0x00}));
  const auto file = test::FaxPictureFileBytes(card, 0);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + test::kSectionBytes));
}

TEST(FaxStore, AnswerQCancels) {
  test::TempDir dir;
  const GreyPicture card = test::DetailTestCard();
  for (const char* answer : {"q{enter}", "Q{enter}"}) {
    Fax f(answer);
    f.Draw(card);
    const auto before = f.Screen();
    f.st().current_picture_file = "old.480";
    EXPECT_EQ(SaveFaxPicture(f.st()), Screen::kFaxDisplayMenu);
    EXPECT_EQ(f.Screen(), before);
    EXPECT_EQ(f.st().current_picture_file, "old.480");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  test::WriteBytes("pic.480", test::FaxPictureFileBytes(card));
  Fax f("q{enter}");
  EXPECT_EQ(LoadFaxPicture(f.st()), Screen::kMainMenu);
}

// The text of a FaxScreen text row, read back from the pixels against the font.
std::string RowText(Display& d, int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) {
    char found = '?';
    for (int c = 32; c < 127 && found == '?'; ++c) {
      bool same = true;
      for (int r = 0; r < 16 && same; ++r)
        for (int b = 0; b < 8 && same; ++b)
          same = ((kFont8x16[c][r] & (0x80 >> b)) != 0) == (d.GetPixel(8 * col + b, 16 * (row - 1) + r) != 0);
      if (same) found = static_cast<char>(c);
    }
    text += found;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The listing: heading, two empty lines, the path, the names of up to eight characters padded
// to eight, the free space, an empty line and the question.
// Every picture file is listed, names longer than eight characters included; one that would
// run past the line's end starts the next line.
TEST(FaxStore, LoadListsThePictureFiles) {
  test::TempDir dir;
  const std::string wide(60, 'w');
  for (const std::string& name : std::vector<std::string>{"one.480", "twelvechars.480", "b.480", "x.stv", wide + ".480"})
    test::WriteBytes(name, {0});
  Fax f;  // the key script is empty: the run ends at the question
  EXPECT_THROW(LoadFaxPicture(f.st()), ProgramExit);
  EXPECT_EQ(RowText(f.d(), 1), std::string(31, ' ') + "MORVIK IMAGE LOAD");
  EXPECT_EQ(RowText(f.d(), 2), "");
  EXPECT_EQ(RowText(f.d(), 3), "");
  EXPECT_EQ(RowText(f.d(), 4), fs::current_path().string().substr(0, 80));
  const int names_row = 4 + (static_cast<int>(fs::current_path().string().size()) + 79) / 80;
  EXPECT_EQ(RowText(f.d(), names_row), "b       .480    one     .480    twelvechars.480");
  EXPECT_EQ(RowText(f.d(), names_row + 1), wide + ".480");
  const std::string free = RowText(f.d(), names_row + 2);
  EXPECT_NE(free.find(" Bytes free"), std::string::npos) << free;
  EXPECT_EQ(RowText(f.d(), names_row + 3), "");
  EXPECT_EQ(RowText(f.d(), names_row + 4), "Enter file name (no extension) or <Q> to quit?");
}

// Failures abandon the operation: back to the main menu, nothing created in place of a file.
TEST(FaxStore, LoadFailures) {
  test::TempDir dir;
  {
    Fax f("card{enter}");  // no .480 to list
    EXPECT_THROW(LoadFaxPicture(f.st()), FileFailure);
    RunUntilScriptEnds(f.st(), Screen::kLoadFaxPicture);
    EXPECT_TRUE(ShowsMainMenu(f.d()));
  }
  test::WriteBytes("other.480", test::FaxPictureFileBytes(test::WedgeTestCard()));
  Fax f("missing{enter}");
  EXPECT_THROW(LoadFaxPicture(f.st()), FileFailure);
  EXPECT_FALSE(fs::exists("missing.480"));
  EXPECT_TRUE(NoStripFiles());
}

// Bad .480 files: missing bytes read as zero and a length word of 0 loads nothing (the strip
// drawn is what the StripBuffer held); a length word beyond the StripBuffer, or a strip header
// that would reach outside the screen or past the StripBuffer, is a failure.
TEST(FaxStore, BadPictureFiles) {
  test::TempDir dir;
  const GreyPicture card = test::FlatTestCard();
  const auto good = test::FaxPictureFileBytes(card);
  const auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  constexpr std::size_t kS2 = test::kSectionBytes, kS4 = 3 * test::kSectionBytes;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    bool loads;
  };
  std::vector<std::uint8_t> short_file(good.begin(), good.begin() + kS2 + 20000);
  const Case cases[] = {
      {"short file", short_file, true},
      {"length 0", with(kS2 + 5, {0x00, 0x00}), true},
      {"length 100", with(kS2 + 5, {100, 0x00}), true},
      {"length 31144 + 1", with(kS2 + 5, {0xA9, 0x79}), false},
      {"length 65535", with(kS2 + 5, {0xFF, 0xFF}), false},
      {"width 513", with(kS2 + 7, {0x01, 0x02}), false},
      {"height 121 at the bottom", with(kS4 + 9, {121, 0}), false},
      {"height 122 past the buffer", with(7, {0x00, 0x02, 122, 0}), false},
      {"empty file", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes("bad.480", c.file);
    Fax f("bad{enter}");
    if (c.loads) {
      EXPECT_EQ(LoadFaxPicture(f.st()), Screen::kFaxDisplayMenu);
      EXPECT_TRUE(NoStripFiles());
    } else {
      EXPECT_THROW(LoadFaxPicture(f.st()), FileFailure);
    }
  }
  // What the short file shows: strip 1 whole, strip 2 as far as the file goes, then zeros; the
  // empty sections 3 and 4 load nothing, so strip 2 is drawn again in their place.
  test::WriteBytes("bad.480", short_file);
  Fax f("bad{enter}");
  LoadFaxPicture(f.st());
  const int rows_in_file = (20000 - 11) / 256;
  for (int y = 0; y < 480; ++y) {
    const int strip_row = y < 120 ? y : (y - 120) % 120;
    for (int x = 0; x < 512; x += 7) {
      const int want = y < 120 ? card.at(x, y) : strip_row < rows_in_file ? card.at(x, 120 + strip_row) : strip_row == rows_in_file ? -1 : 0;
      if (want >= 0) ASSERT_EQ(f.d().GetPixel(128 + x, y), want) << x << "," << y;
    }
  }
}

// A save that cannot be written (a write-protected picture, a missing folder) stays in the
// display menu with the picture as it was, says "Not saved" in the panel with the bell, and
// leaves an earlier file of that name as it was; the strip files it made are gone after the
// next save, which clears the notice.
TEST(FaxStore, FailedSaveKeepsThePictureAndTheEarlierFile) {
  test::TempDir dir;
  const auto old_file = test::FaxPictureFileBytes(test::WedgeTestCard());
  test::WriteBytes("card.480", old_file);
  fs::permissions("card.480", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);  // write-protected
  for (const char* keys : {"card{enter}", "no/such/dir/card{enter}"}) {
    Fax f(keys);
    f.Draw(test::DetailTestCard());
    EXPECT_EQ(SaveFaxPicture(f.st()), Screen::kFaxDisplayMenu) << keys;
    EXPECT_EQ(f.Shown().grey, test::DetailTestCard().grey) << keys;
    EXPECT_EQ(RowText(f.d(), kPanelNoticeRow).substr(0, kPanelNoticeColumns), "Not saved      ") << keys;
    EXPECT_EQ(f.rig.platform.process.BellCount(), 1) << keys;
    EXPECT_EQ(test::ReadBytes("card.480"), old_file);
  }
  fs::permissions("card.480", fs::perms::owner_write, fs::perm_options::add);
  Fax f("card{enter}");
  f.Draw(test::DetailTestCard());
  ShowPanelNotice(f.st(), "Not saved");
  SaveFaxPicture(f.st());
  EXPECT_EQ(RowText(f.d(), kPanelNoticeRow).substr(0, kPanelNoticeColumns), std::string(kPanelNoticeColumns, ' '));
  EXPECT_TRUE(NoStripFiles());
  EXPECT_EQ(test::PictureOfFaxFile(test::ReadBytes("card.480")).grey, test::DetailTestCard().grey);
}

// An answer that is no file name cancels the save (nothing hidden is written); one cut at the
// line's limit says "Name too long". A long answer stays on the prompt's row, showing its
// tail, and the DisplayPanel under it keeps its texts.
TEST(FaxStore, SaveRefusesNoNameAndTooLongAndKeepsTheAnswerOnItsRow) {
  const std::string long_name(Keyboard::kMaxLineLength + 5, 'n');
  const struct {
    std::string answer;
    const char* notice;
  } cases[] = {
      {"", ""}, {".", ""}, {"sub/", ""}, {"sub/.", ""}, {long_name, "Name too long"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    fs::create_directory("sub");
    Fax f(c.answer + "{enter}");
    f.Draw(test::DetailTestCard());
    EXPECT_EQ(SaveFaxPicture(f.st()), Screen::kFaxDisplayMenu) << c.answer;
    EXPECT_EQ(f.Shown().grey, test::DetailTestCard().grey) << c.answer;
    std::string notice = c.notice;
    notice.resize(kPanelNoticeColumns, ' ');
    EXPECT_EQ(RowText(f.d(), kPanelNoticeRow).substr(0, kPanelNoticeColumns), notice) << c.answer;
    EXPECT_EQ(RowText(f.d(), 2).substr(0, 12), "DISPLAY MENU") << c.answer;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sub"}) << c.answer;
    EXPECT_TRUE(fs::is_empty("sub"));
  }
  // While it is typed: 30 characters after the prompt, which leaves room for 24 on row 1.
  test::TempDir dir;
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
  Fax f(name);
  f.Draw(test::DetailTestCard());
  EXPECT_THROW(SaveFaxPicture(f.st()), ProgramExit);  // the script ends before Enter
  EXPECT_EQ(RowText(f.d(), 1).substr(19), "Filename (no extension, <Q> to quit? " + name.substr(6));
  EXPECT_EQ(RowText(f.d(), 2).substr(0, 12), "DISPLAY MENU");
}

// Q writes r.1..r.4 (strip files of the picture's quarters) and sets RecallCopyMade; R draws
// them back and deletes them.
TEST(FaxStore, RecallCopyAndRecall) {
  test::TempDir dir;
  const GreyPicture card = test::DetailTestCard();
  {
    Fax f;
    f.Draw(card);
    EXPECT_EQ(MakeRecallCopy(f.st()), Screen::kMainMenu);
    EXPECT_TRUE(f.st().recall_copy_made);
  }
  const auto file = test::FaxPictureFileBytes(card, 0);
  for (int k = 1; k <= 4; ++k) {
    const auto r = test::ReadBytes(RecallFileName(k));
    ASSERT_EQ(r.size(), kStripFileBytes);
    EXPECT_TRUE(std::equal(r.begin(), r.end(), file.begin() + test::kSectionBytes * (k - 1))) << k;
  }
  Fax f;
  f.d().FillBox(0, 0, 639, 479, 3);
  EXPECT_EQ(RecallFaxPicture(f.st()), Screen::kFaxDisplayMenu);
  EXPECT_EQ(f.Shown().grey, card.grey);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(fs::exists(RecallFileName(k)));
}

TEST(FaxStore, RecallFailures) {
  test::TempDir dir;
  {
    Fax f;
    EXPECT_THROW(RecallFaxPicture(f.st()), FileFailure);  // no r.1
    RunUntilScriptEnds(f.st(), Screen::kRecallFaxPicture);
    EXPECT_TRUE(ShowsMainMenu(f.d()));
  }
  Fax f;
  MakeRecallCopy(f.st());
  fs::remove("r.3");
  EXPECT_THROW(RecallFaxPicture(f.st()), FileFailure);
  EXPECT_FALSE(fs::exists("r.1"));
  EXPECT_FALSE(fs::exists("r.2"));
  EXPECT_TRUE(fs::exists("r.4"));
}

// A recall copy cut short leaves RecallCopyMade as it was.
TEST(FaxStore, FailedRecallCopy) {
  test::TempDir dir;
  fs::create_directories("r.2/full");
  Fax f;
  EXPECT_THROW(MakeRecallCopy(f.st()), FileFailure);
  EXPECT_FALSE(f.st().recall_copy_made);
}

// Quitting deletes r.1..r.4 when the display menu's Q made them, and leaves them otherwise.
TEST(FaxStore, RecallFilesOnQuitting) {
  test::TempDir dir;
  {
    Fax f("Qq");
    RunUntilScriptEnds(f.st(), Screen::kFaxDisplayMenu);
    EXPECT_TRUE(f.st().recall_copy_made);
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(fs::exists(RecallFileName(k))) << k;
  }
  {
    Fax f("Q");
    RunUntilScriptEnds(f.st(), Screen::kFaxDisplayMenu);  // ends waiting at the main menu
    EXPECT_TRUE(ShowsMainMenu(f.d()));
  }
  Fax f("q");
  f.st().recall_copy_made = false;  // as after a visit to the SSTV menu
  RunUntilScriptEnds(f.st(), Screen::kMainMenu);
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(fs::exists(RecallFileName(k))) << k;
}

}  // namespace
}  // namespace morvik
