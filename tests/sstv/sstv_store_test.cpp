/*
 * Checks that an SSTV picture survives the trip from the display window to a .stv file and back,
 * first by direct save and load calls, then through the keys of the menu and display loop. Most
 * tests fill the window with a computed pattern and compare it byte by byte, hidden tail included.
 * File names are relative, so a TempDir is made before anything is written and the files land
 * there. Separate Rigs within a test share only that directory, which is how a picture passes from
 * one to another.
 */
#include "sstv/sstv_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "app/station/screen_table.h"
#include "platform/files.h"
#include "platform/input/keyboard.h"
#include "shell/screen.h"
#include "sstv/display_loop.h"
#include "sstv/sstv_menu.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

constexpr std::size_t kVisible = 64000, kWindow = Display::kSstvWindowBytes;

// Visible bytes stay within 0 to 60 and hidden ones within 100 to 200, so the two areas cannot be
// confused. The i / 320 term shifts the pattern from row to row: byte 0 is 0, and byte 320, just
// below it, is 2241 % 61 = 45.
std::uint8_t PictureByte(std::size_t i) {
  return static_cast<std::uint8_t>(i < kVisible ? (i * 7 + i / 320) % 61 : 100 + i % 101);
}

// A prepared SstvScreen whose every window byte, the hidden 1,535 included, is PictureByte(i).
void DrawKnownPicture(Station& st) {
  // Preparation clears the window, so it has to come before the pattern is written.
  PrepareSstvScreen(st);
  std::uint8_t* w = st.platform.display.SstvWindow();
  for (std::size_t i = 0; i < kWindow; ++i) w[i] = PictureByte(i);
}

// A failed ASSERT_EQ leaves only this helper, at the first wrong byte; the calling test carries
// on.
void ExpectKnownPicture(const std::uint8_t* w, const char* what) {
  for (std::size_t i = 0; i < kWindow; ++i) ASSERT_EQ(w[i], PictureByte(i)) << what << ", byte " << i;
}

using test::RunUntilScriptEnds;

using test::TextRow;

// The mode is tested first, so text row 2 is read only when the display is in text mode.
bool ShowsSstvMenu(const Display& d) {
  return d.Mode() == DisplayMode::kText80x25 && TextRow(d, 2).find("<MORVIK SSTV OPTIONS>") != std::string::npos;
}

TEST(SstvScreen, PreparationSetsModePaletteAndLegend) {
  test::Rig rig;
  PrepareSstvScreen(rig.st());
  const Display& d = rig.platform.display;
  EXPECT_EQ(d.Mode(), DisplayMode::kSstv320x200);
  for (int n : {0, 1, 31, 63}) {
    const Rgb6 c = d.Palette(n);
    EXPECT_TRUE(c.r == n && c.g == n && c.b == n) << "entry " << n;
  }
  // "<S>", "<T>", "<Q>", "<C>", "<R>" in colour 15 on text rows 1, 3, 5, 7, 9; rows between empty.
  for (int text_row = 1; text_row <= 10; ++text_row) {
    int ink = 0;
    for (int y = (text_row - 1) * 8; y < text_row * 8; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t v = d.GetPixel(x, y);
        ASSERT_TRUE(v == 0 || v == kSstvLegendColour);
        if (v) {
          // Three characters of 8 pixels end at column 23.
          ASSERT_LT(x, 24);
          ++ink;
        }
      }
    // Rows 1, 3, 5, 7 and 9 must have ink. Row 10 is included to show that nothing is drawn below
    // the last legend.
    EXPECT_EQ(ink > 0, text_row % 2 == 1 && text_row < 10) << "text row " << text_row;
  }
  EXPECT_EQ(d.CursorRow(), 10);
}

TEST(SstvFile, SaveWritesTheWholeWindowAsABlockFileAndLoadRestoresIt) {
  test::TempDir dir;
  test::Rig rig;
  DrawKnownPicture(rig.st());
  SaveSstvScreen(rig.st(), "pic.stv");
  const auto bytes = test::ReadBytes(dir / "pic.stv");
  ASSERT_EQ(bytes.size(), kSstvFileBytes);
  // The segment and length words are stored low byte first: 00 A0 is A000h, and FF FF is 65,535,
  // the whole window with its 1,535 hidden bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 7),
            (std::vector<std::uint8_t>{0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF}));
  for (std::size_t i = 0; i < kWindow; ++i) ASSERT_EQ(bytes[7 + i], PictureByte(i)) << i;

  PrepareSstvScreen(rig.st());  // clears the window, hidden bytes included
  // The last hidden byte was 100 + 65534 % 101 = 186. Seeing 0 here means the comparison after the
  // load can pass only if the load brought it back.
  EXPECT_EQ(rig.platform.display.SstvWindow()[kWindow - 1], 0);
  LoadSstvScreen(rig.st(), "pic.stv");
  ExpectKnownPicture(rig.platform.display.SstvWindow(), "after load");

  // A working copy saved from the ImageBuffer (segment 6000h) loads to the same picture.
  auto from_buffer = bytes;
  // Byte 2 is the high half of the segment word, so A000h becomes 6000h. The load must fill the
  // display window for either value.
  from_buffer[2] = 0x60;
  test::WriteBytes(dir / "buffer.stv", from_buffer);
  PrepareSstvScreen(rig.st());
  LoadSstvScreen(rig.st(), "buffer.stv");
  ExpectKnownPicture(rig.platform.display.SstvWindow(), "segment 6000h");
}

// The number of bytes loaded is the smaller of the length word and the data after the seven header
// bytes: 1000 of 5000 in the first case, 300 of a claimed 65,535 in the second. A file without a
// complete header changes nothing, and the first byte is not checked, so the text file loads 16
// bytes.
TEST(SstvFile, LoadsWhatIsThereAndKeepsTheRest) {
  test::TempDir dir;
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    std::size_t loaded;  // leading window bytes replaced by 0x33
  } cases[] = {
      {"length word 1000", [] {
         std::vector<std::uint8_t> f{0xFD, 0, 0xA0, 0, 0, 0xE8, 0x03};
         f.resize(7 + 5000, 0x33);
         return f;
       }(), 1000},
      {"file shorter than its length word", [] {
         std::vector<std::uint8_t> f{0xFD, 0, 0xA0, 0, 0, 0xFF, 0xFF};
         f.resize(7 + 300, 0x33);
         return f;
       }(), 300},
      {"header only", {0xFD, 0, 0xA0, 0, 0, 0xFF, 0xFF}, 0},
      {"empty file", {}, 0},
      {"three bytes", {0xFD, 0x00, 0xA0}, 0},
      {"text, not a block file", [] {
         std::vector<std::uint8_t> f{'h', 'e', 'l', 'l', 'o', 0x10, 0x00};  // length word 16
         f.resize(7 + 100, 0x33);
         return f;
       }(), 16},
  };
  for (const auto& c : cases) {
    test::Rig rig;
    // Each case starts from the full pattern, so bytes past the loaded part show whether they were
    // left alone.
    DrawKnownPicture(rig.st());
    test::WriteBytes(dir / "in.stv", c.file);
    LoadSstvScreen(rig.st(), "in.stv");
    const std::uint8_t* w = rig.platform.display.SstvWindow();
    for (std::size_t i = 0; i < kWindow; ++i)
      ASSERT_EQ(w[i], i < c.loaded ? 0x33 : PictureByte(i)) << c.what << ", byte " << i;
  }
}

// Unlike an empty file, which loads nothing without complaint, a file that does not exist throws.
TEST(SstvFile, MissingFileFails) {
  test::TempDir dir;
  test::Rig rig;
  EXPECT_THROW(LoadSstvScreen(rig.st(), "none.stv"), FileFailure);
}

// A save cut short by the disk (here a file-size limit) fails and leaves the earlier file whole.
TEST(SstvFile, FailedSaveLeavesTheEarlierFileIntact) {
  test::TempDir dir;
  test::Rig rig;
  DrawKnownPicture(rig.st());
  SaveSstvScreen(rig.st(), "pic.stv");
  const auto before = test::ReadBytes(dir / "pic.stv");

  PrepareSstvScreen(rig.st());  // a different (blank) picture
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignoring it before the limit is set makes the oversized
  // write return an error, which the save can report as FileFailure.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 20,000 bytes is less than the 65,542 of a picture file, so the write breaks off partway. Only
  // the soft limit is lowered, which lets the old value be set again afterwards.
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    SaveSstvScreen(rig.st(), "pic.stv");
  } catch (const FileFailure&) {
    failed = true;
  }
  // The limit applies to the whole process, so it is lifted before the checks and before later
  // tests write files.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  EXPECT_EQ(test::ReadBytes(dir / "pic.stv"), before);
  // No partly written file may remain either: rfind with position 0 returns 0 exactly when the
  // name starts with ".pic.stv.".
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".pic.stv.", 0), 0u) << entry.path();
}

TEST(SstvStoreFlow, SaveWritesTheWorkingCopyAndTheNamedFile) {
  test::TempDir dir;
  for (const char* name : {"name", "Q"}) {  // "Q" is a file name here: the save has no cancel
    test::Rig rig(std::string("S") + name + "{enter}");
    DrawKnownPicture(rig.st());
    // The test starts in the display loop without passing through kEnterSstv, so it sets the side
    // itself.
    rig.st().side = Side::kSstv;
    RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
    const std::string file = std::string(name) + ".stv";
    EXPECT_EQ(rig.st().current_picture_file, file);
    for (const std::string f : {file, std::string(kTempStvFile)}) {
      const auto bytes = test::ReadBytes(dir / f);
      ASSERT_EQ(bytes.size(), kSstvFileBytes) << f;
      for (std::size_t i = 0; i < kWindow; ++i) ASSERT_EQ(bytes[7 + i], PictureByte(i)) << f << ", byte " << i;
    }
    EXPECT_TRUE(ShowsSstvMenu(rig.platform.display));
  }
}

// A save the file system refuses returns to the SSTV menu, which says so in a line, with the
// bell: a failed save no longer looks like a good one. The picture waits in temp.stv.
TEST(SstvStoreFlow, SaveUnderARefusedNameReturnsToTheMenuSayingSo) {
  test::TempDir dir;
  // The directory nodir does not exist, so the named file cannot be created, while temp.stv goes
  // to the current directory and succeeds.
  test::Rig rig("Snodir/x{enter}");
  DrawKnownPicture(rig.st());
  rig.st().side = Side::kSstv;
  RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
  EXPECT_TRUE(ShowsSstvMenu(rig.platform.display));
  EXPECT_EQ(TextRow(rig.platform.display, 21), std::string(25, ' ') + "Image not saved: nodir/x.stv");
  EXPECT_EQ(rig.platform.process.BellCount(), 1);
  EXPECT_EQ(test::ReadBytes(dir / kTempStvFile).size(), kSstvFileBytes);
}

// Answers that are no name, a name cut at the line's limit or a working file's name are
// refused and asked again; the next good answer is saved. Nothing hidden, cut or working is
// written.
TEST(SstvStoreFlow, SaveAsksAgainForNoNameTooLongOrAWorkingName) {
  const std::string long_name(Keyboard::kMaxLineLength + 5, 'n');
  const struct {
    std::string answer;
    const char* says;  // on the line under the refused answer
  } cases[] = {
      {"", ""}, {".", ""}, {"sub/", ""}, {"sub/..", ""},
      {long_name, "Name too long"},
      {"temp", "temp.stv is a working file of the station"},
      {"repair", "repair.stv is a working file of the station"},
      {"./repair", "./repair.stv is a working file of the station"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // The directory has to exist: an accepted "sub/" could then leave a hidden ".stv" inside it,
    // which the is_empty check below would find.
    std::filesystem::create_directory("sub");
    // The second answer is saved only if the first was refused and the question came back;
    // otherwise "good" would be typed at another screen and good.stv would be missing.
    test::Rig rig("S" + c.answer + "{enter}good{enter}");
    DrawKnownPicture(rig.st());
    rig.st().side = Side::kSstv;
    RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
    EXPECT_EQ(rig.st().current_picture_file, "good.stv") << c.answer;
    EXPECT_EQ(test::ReadBytes(dir / "good.stv").size(), kSstvFileBytes) << c.answer;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before the whole listing is
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.stv", "sub", "temp.stv"})) << c.answer;
    EXPECT_TRUE(std::filesystem::is_empty("sub")) << c.answer;
  }
  // What the refusal looks like: the answer, the reason, and the question again.
  test::TempDir dir;
  // With no second answer in the script, the run stops at the repeated question and leaves the
  // refusal on the screen.
  test::Rig rig("Stemp{enter}");
  DrawKnownPicture(rig.st());
  rig.st().side = Side::kSstv;
  RunUntilScriptEnds(rig.st(), Screen::kSstvDisplayLoop);
  const Display& d = rig.platform.display;
  EXPECT_EQ(TextRow(d, 4), "Image filename (8 char. max., no extension)? temp");
  EXPECT_EQ(TextRow(d, 5), "temp.stv is a working file of the station");
  EXPECT_EQ(TextRow(d, 6), "Image filename (8 char. max., no extension)?");
}

TEST(SstvStoreFlow, RecallShowsTheWorkingCopy) {
  test::TempDir dir;
  {
    test::Rig maker;
    DrawKnownPicture(maker.st());
    SaveSstvScreen(maker.st(), kTempStvFile);
  }
  // This Rig never drew the pattern, so the picture can only have come from temp.stv.
  test::Rig rig("R");
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  EXPECT_EQ(rig.platform.display.Mode(), DisplayMode::kSstv320x200);
  ExpectKnownPicture(rig.platform.display.SstvWindow(), "recalled");
}

// The missing file must not surface as an exception here; the R key has to end on the menu.
TEST(SstvStoreFlow, RecallWithoutAWorkingCopyReturnsToTheMenu) {
  test::TempDir dir;
  test::Rig rig("R");
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  EXPECT_TRUE(ShowsSstvMenu(rig.platform.display));
}

TEST(SstvStoreFlow, LoadListsPicturesAndLoadsTheNamedOne) {
  test::TempDir dir;
  {
    test::Rig maker;
    DrawKnownPicture(maker.st());
    SaveSstvScreen(maker.st(), "pic.stv");
    SaveSstvScreen(maker.st(), "longer.stv");
  }
  test::Rig rig("Lpic");  // the script ends at the prompt: the listing is on the screen
  RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
  const Display& d = rig.platform.display;
  EXPECT_EQ(TextRow(d, 1), std::string(31, ' ') + "<SSTV IMAGE LOAD>");
  EXPECT_EQ(TextRow(d, 4), std::filesystem::current_path().string());
  // Names are padded to eight columns before the extension, and both pictures share one row.
  EXPECT_NE(TextRow(d, 5).find("longer  .stv"), std::string::npos);
  EXPECT_NE(TextRow(d, 5).find("pic     .stv"), std::string::npos);
  // The free space differs from machine to machine, so only the text after the number is compared.
  EXPECT_NE(TextRow(d, 6).find(" Bytes free"), std::string::npos);
  EXPECT_EQ(TextRow(d, 9), "Image to load (no extension) or <Q> to Quit? pic");

  // The same keys with Enter added complete the answer. The station then holds the file name with
  // its extension.
  test::Rig load("Lpic{enter}");
  RunUntilScriptEnds(load.st(), Screen::kEnterSstv);
  EXPECT_EQ(load.st().current_picture_file, "pic.stv");
  EXPECT_EQ(load.platform.display.Mode(), DisplayMode::kSstv320x200);
  ExpectKnownPicture(load.platform.display.SstvWindow(), "loaded");
}

TEST(SstvStoreFlow, LoadCancelsOrFailsBackToTheMenu) {
  test::TempDir dir;
  {
    test::Rig none("L");  // no .stv file at all: back to the menu without a question
    RunUntilScriptEnds(none.st(), Screen::kEnterSstv);
    EXPECT_TRUE(ShowsSstvMenu(none.platform.display));
  }
  {
    test::Rig maker;
    DrawKnownPicture(maker.st());
    SaveSstvScreen(maker.st(), "pic.stv");
  }
  for (const char* answer : {"q", "Q", "missing"}) {
    test::Rig rig(std::string("L") + answer + "{enter}");
    // A marker value, to show that cancelling leaves the current file name as it was.
    rig.st().current_picture_file = "before";
    RunUntilScriptEnds(rig.st(), Screen::kEnterSstv);
    EXPECT_TRUE(ShowsSstvMenu(rig.platform.display)) << answer;
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(answer) + ".stv"))) << answer;
    // Only the one-letter answers q and Q have their end at index 1, so the marker is checked for
    // the cancels and not for "missing".
    if (answer[1] == '\0') EXPECT_EQ(rig.st().current_picture_file, "before");
  }
}

}  // namespace
}  // namespace morvik
