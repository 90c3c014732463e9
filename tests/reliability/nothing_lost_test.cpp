// Nothing lost: every save that replaces a file (.480 by the fax save and the capture
// conversion, .stv and temp.stv by the SSTV save and the fax-to-SSTV conversion, r.1..r.4 by the
// recall copy) leaves either the old file or the whole new one, never a part, however full the
// disk is when it runs; a failed save returns to its menu; the next operation, with room again,
// completes and leaves no strip, chunk or temporary file behind. The full disk is a small tmpfs
// (mounted when the tests run as root and may mount; skipped otherwise); an unwritable
// directory is a read-only mount as root and a mode-0555 directory otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/station/screen_table.h"
#include "convert/capture_to_fax.h"
#include "convert/fax_to_sstv.h"
#include "fax/display_menu.h"
#include "platform/files.h"
#include "reliability/saved_files.h"
#include "shell/main_menu.h"
#include "shell/screen_frame.h"
#include "shell/startup.h"
#include "sstv/display_loop.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_store.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kDiskBytes = 2 << 20;
constexpr std::uint64_t kPageBytes = 4096;  // tmpfs hands out space a page at a time
constexpr const char* kFiller = "filler";

// A tmpfs of a set size mounted on `dir` for the fixture's life.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, std::uint64_t bytes) : dir_(dir) {
    fs::create_directories(dir);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::uint64_t FreeBytes() const {
    struct statvfs v{};
    statvfs(dir_.c_str(), &v);
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
  }
  // Fills the disk until `bytes` (a whole number of pages) are left.
  void LeaveFree(std::uint64_t bytes) {
    const std::uint64_t fill = FreeBytes() - std::min(bytes, FreeBytes());
    std::ofstream out(dir_ / kFiller, std::ios::binary);
    const std::vector<char> block(kPageBytes, 'f');
    for (std::uint64_t done = 0; done < fill; done += kPageBytes) out.write(block.data(), kPageBytes);
  }
  // Everything on it goes.
  void Empty() {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry);
  }
  void RemoveFiller() { fs::remove(dir_ / kFiller); }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Makes a directory that cannot be written to: a read-only tmpfs as root (root passes by file
// modes), mode 0555 otherwise. Files written by `fill` beforehand stay readable.
class UnwritableDir {
 public:
  template <typename Fill>
  UnwritableDir(const fs::path& dir, Fill fill) : dir_(dir) {
    fs::create_directories(dir);
    if (geteuid() == 0) {
      mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
      if (!mounted_) return;
      fill();
      ready_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    } else {
      fill();
      ready_ = chmod(dir.c_str(), 0555) == 0;
    }
  }
  ~UnwritableDir() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    else chmod(dir_.c_str(), 0755);
  }
  bool ready() const { return ready_; }

 private:
  fs::path dir_;
  bool mounted_ = false, ready_ = false;
};

// Test pictures: the old one stands on disk, the new one is on the screen.
int OldAttribute(int x, int y) { return (x / 32 + y / 30) % 16; }
int NewAttribute(int x, int y) { return 15 - (x * 3 + y) / 64 % 16; }

void DrawNewFaxPicture(Station& st) {
  SetUpFaxDisplay(st);
  DisplayFrame(st);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 512; ++x) st.platform.display.PutPixel(128 + x, y, static_cast<std::uint8_t>(NewAttribute(x, y)));
}

void DrawNewSstvPicture(Station& st) {
  BuildSstvGreyMap(st.tables.GreyStepTable());
  st.side = Side::kSstv;
  PrepareSstvScreen(st);
  std::uint8_t* w = st.platform.display.SstvWindow();
  for (int i = 0; i < 64000; ++i) w[i] = static_cast<std::uint8_t>(i / 320 * 61 / 200);
  st.platform.display.MarkChanged();
}

void WriteOldFile(const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".480") == 0) {
    test::WriteFaxPictureFile(name, OldAttribute);
  } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".stv") == 0) {
    Bytes b = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};
    for (int i = 0; i < 65535; ++i) b.push_back(static_cast<std::uint8_t>(i % 61));
    test::WriteBytes(name, b);
  } else {  // r.k: section k of an old fax picture, without the zeros that follow the strip file
    test::WriteFaxPictureFile("old-recall.480", OldAttribute);
    const Bytes all = test::ReadBytes("old-recall.480");
    const std::size_t k = static_cast<std::size_t>(name.back() - '1');
    test::WriteBytes(name, Bytes(all.begin() + k * 32768, all.begin() + k * 32768 + 31151));
    fs::remove("old-recall.480");
  }
}

// One operation that replaces files, named by the stem of the file the operator types.
struct Operation {
  const char* name;
  Side side;                                           // whose menu a failure returns to
  std::vector<std::string> (*kept)(const std::string& stem);  // the files it replaces
  void (*sources)(const std::string& stem);            // the files it reads
  Screen (*prepare)(Station& st);                      // the picture on show, the first screen
  std::string (*keys)(const std::string& stem);
  bool names_a_directory;                              // the typed name may point elsewhere
  bool makes_strip_files;                              // goes through 1.bin..4.bin
  // The screen a failure of the named file's save shows, when it is not just the side's menu:
  // the fax save stays in the display menu with the picture and says "Not saved"; the SSTV
  // save's menu says so in a line (a failure at temp.stv, before it, shows the plain menu).
  std::vector<std::uint8_t> (*failure_screen)(const std::string& stem) = nullptr;
  bool menu_also = true;  // the side's plain menu is a failure screen too
};

std::vector<std::uint8_t> Rendered(const Display& d) {
  std::vector<std::uint8_t> rgb;
  int w, h;
  d.Render(rgb, w, h);
  return rgb;
}

std::vector<std::uint8_t> FaxSaveFailed(const std::string&) {
  test::Rig rig;
  DrawNewFaxPicture(rig.st());
  ShowPanelNotice(rig.st(), "Not saved");
  return Rendered(rig.platform.display);
}

std::vector<std::uint8_t> SstvSaveFailed(const std::string& stem) {
  test::Rig rig;
  SetUpFaxDisplay(rig.st());
  BuildSstvGreyMap(rig.st().tables.GreyStepTable());
  rig.st().side = Side::kSstv;
  rig.st().sstv_menu_notice = "Image not saved: " + stem + ".stv";
  try {
    RunScreens(rig.st(), Screen::kSstvMenu);
  } catch (const ProgramExit&) {
  }
  return Rendered(rig.platform.display);
}

void NoSources(const std::string&) {}
std::string Typed(const std::string& s) { return s + "{enter}"; }

const Operation kOperations[] = {
    {"FaxSave", Side::kFax, [](const std::string& s) { return std::vector<std::string>{s + ".480"}; }, NoSources,
     [](Station& st) {
       DrawNewFaxPicture(st);
       return Screen::kFaxDisplayMenu;
     },
     [](const std::string& s) { return "S" + Typed(s); }, true, true, FaxSaveFailed, false},
    {"RecallCopy", Side::kFax, [](const std::string&) { return std::vector<std::string>{"r.1", "r.2", "r.3", "r.4"}; },
     NoSources,
     [](Station& st) {
       DrawNewFaxPicture(st);
       return Screen::kFaxDisplayMenu;
     },
     [](const std::string&) { return std::string("Q"); }, false, false},
    {"SstvSave", Side::kSstv, [](const std::string& s) { return std::vector<std::string>{"temp.stv", s + ".stv"}; },
     NoSources,
     [](Station& st) {
       DrawNewSstvPicture(st);
       return Screen::kSstvDisplayLoop;
     },
     [](const std::string& s) { return "S" + Typed(s); }, true, false, SstvSaveFailed},
    {"CaptureToFax", Side::kFax, [](const std::string& s) { return std::vector<std::string>{s + ".480"}; },
     [](const std::string&) {
       Bytes palette(728, 0), capture(307200);
       for (int k = 0; k < 16; ++k) palette[7 + 3 * k] = static_cast<std::uint8_t>(4 * k);
       for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<std::uint8_t>(NewAttribute(i % 640, i / 640));
       test::WriteBytes("cap.plt", palette);
       test::WriteBytes("cap.raw", capture);
     },
     [](Station& st) {
       SetUpFaxDisplay(st);
       return Screen::kCaptureToFax;
     },
     [](const std::string& s) { return Typed("cap") + Typed(s) + Typed("0"); }, true, true},
    {"FaxToSstv", Side::kSstv, [](const std::string& s) { return std::vector<std::string>{"temp.stv", s + ".stv"}; },
     [](const std::string& s) {
       test::WriteFaxPictureFile(s + ".480", NewAttribute);
       test::WriteFaxPictureFile("listed.480", NewAttribute);  // the dialog lists the current directory first
     },
     [](Station& st) {
       BuildSstvGreyMap(st.tables.GreyStepTable());
       st.side = Side::kSstv;
       return Screen::kFaxToSstv;
     },
     [](const std::string& s) { return Typed(s); }, true, true},
};

// Runs the operation in a fresh station; returns the screen the run ended on.
std::vector<std::uint8_t> RunOperation(const Operation& op, const std::string& stem) {
  test::Rig rig(op.keys(stem));
  const Screen first = op.prepare(rig.st());
  try {
    RunScreens(rig.st(), first);
  } catch (const ProgramExit&) {
  }
  std::vector<std::uint8_t> screen;
  int w, h;
  rig.platform.display.Render(screen, w, h);
  return screen;
}

// The menu a failed operation shows, as a fresh run draws it.
std::vector<std::uint8_t> MenuScreen(Side side) {
  test::Rig rig;
  SetUpFaxDisplay(rig.st());
  Screen first = Screen::kMainMenu;
  if (side == Side::kSstv) {
    BuildSstvGreyMap(rig.st().tables.GreyStepTable());
    rig.st().side = Side::kSstv;
    first = Screen::kSstvMenu;
  }
  try {
    RunScreens(rig.st(), first);
  } catch (const ProgramExit&) {
  }
  std::vector<std::uint8_t> rgb;
  int w, h;
  rig.platform.display.Render(rgb, w, h);
  return rgb;
}

bool ShowsFailure(const Operation& op, const std::string& stem, const std::vector<std::uint8_t>& screen,
                  const std::vector<std::uint8_t>& menu) {
  if (op.failure_screen && screen == op.failure_screen(stem)) return true;
  return (!op.failure_screen || op.menu_also) && screen == menu;
}

std::vector<std::string> LeftBehind(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string n = entry.path().filename().string();
    if (n == "1.bin" || n == "2.bin" || n == "3.bin" || n == "4.bin" || n == "temp.bin" ||
        n.find(".morvik-tmp") != std::string::npos)
      names.push_back(n);
  }
  return names;
}

std::vector<std::string> TemporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& n : LeftBehind(dir))
    if (n.find(".morvik-tmp") != std::string::npos) names.push_back(n);
  return names;
}

class NothingLost : public ::testing::TestWithParam<Operation> {};

TEST_P(NothingLost, FullDiskLeavesOldOrWholeNewFile) {
  const Operation& op = GetParam();
  test::TempDir dir;
  SmallDisk disk(dir / "disk", kDiskBytes);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  fs::current_path(dir / "disk");
  const std::string stem = "mine";
  const std::vector<std::string> kept = op.kept(stem);

  const auto set_up = [&] {
    disk.Empty();
    op.sources(stem);
    for (const std::string& k : kept) WriteOldFile(k);
  };
  set_up();
  std::map<std::string, Bytes> old_bytes, new_bytes;
  for (const std::string& k : kept) old_bytes[k] = test::ReadBytes(k);
  RunOperation(op, stem);
  for (const std::string& k : kept) {
    new_bytes[k] = test::ReadBytes(k);
    ASSERT_NE(new_bytes[k], old_bytes[k]) << k << " not replaced on a roomy disk";
  }
  const std::vector<std::uint8_t> menu = MenuScreen(op.side);

  int failures = 0;
  for (std::uint64_t free_bytes = 0;; free_bytes += kPageBytes) {
    SCOPED_TRACE(std::to_string(free_bytes) + " bytes free");
    set_up();
    disk.LeaveFree(free_bytes);
    const auto screen = RunOperation(op, stem);
    bool complete = true;
    for (const std::string& k : kept) {
      const Bytes now = test::ReadBytes(k);
      EXPECT_TRUE(now == old_bytes[k] || now == new_bytes[k]) << k << " is neither the old file nor the whole new one";
      complete = complete && now == new_bytes[k];
    }
    EXPECT_EQ(TemporaryFiles("."), std::vector<std::string>{});
    if (complete) break;
    ++failures;
    EXPECT_TRUE(ShowsFailure(op, stem, screen, menu)) << "a failed " << op.name << " does not show its menu";
    // With room again the same operation completes and tidies what the failed one left.
    disk.RemoveFiller();
    RunOperation(op, stem);
    for (const std::string& k : kept) EXPECT_EQ(test::ReadBytes(k), new_bytes[k]) << k << " after the disk has room";
    EXPECT_EQ(LeftBehind("."), std::vector<std::string>{});
    if (HasFailure()) break;
    ASSERT_LT(free_bytes, kDiskBytes) << "never completed";
  }
  EXPECT_GT(failures, 0);
  fs::current_path(dir.path());
}

TEST_P(NothingLost, UnwritableDirectoryLeavesOldFile) {
  const Operation& op = GetParam();
  if (!op.names_a_directory) GTEST_SKIP() << op.name << " writes only into the current directory";
  test::TempDir dir;
  const std::string stem = "locked/mine";
  std::vector<std::string> locked;
  for (const std::string& k : op.kept(stem))
    if (k.compare(0, 7, "locked/") == 0) locked.push_back(k);
  ASSERT_FALSE(locked.empty());
  std::map<std::string, Bytes> old_bytes;
  UnwritableDir unwritable(dir / "locked", [&] {
    op.sources(stem);
    for (const std::string& k : locked) {
      WriteOldFile(k);
      old_bytes[k] = test::ReadBytes(k);
    }
  });
  if (!unwritable.ready()) GTEST_SKIP() << "no way to make a directory unwritable here";

  const auto screen = RunOperation(op, stem);
  for (const std::string& k : locked) EXPECT_EQ(test::ReadBytes(k), old_bytes[k]) << k;
  EXPECT_TRUE(ShowsFailure(op, stem, screen, MenuScreen(op.side))) << "a failed " << op.name << " does not show its menu";
  EXPECT_EQ(TemporaryFiles("locked"), std::vector<std::string>{});
  EXPECT_EQ(TemporaryFiles("."), std::vector<std::string>{});

  // The next operation, into the current directory, completes and tidies up.
  op.sources("mine");
  RunOperation(op, "mine");
  for (const std::string& k : op.kept("mine")) EXPECT_EQ(test::SavedFileFault(k), "") << k;
  EXPECT_EQ(LeftBehind("."), std::vector<std::string>{});
}

// A save cut off by a crash or a power cut leaves its temporary file, and a load or save cut
// off leaves strip files; the next save of that name replaces and removes them.
TEST_P(NothingLost, InterruptedSaveLeftoversGoAtTheNextSave) {
  const Operation& op = GetParam();
  test::TempDir dir;
  op.sources("mine");
  const Bytes half(10000, 0x5A);
  for (const std::string& k : op.kept("mine")) {
    WriteOldFile(k);
    // The fixed temporary name of earlier versions, and a unique one untouched for minutes.
    test::WriteBytes("." + k + ".morvik-tmp", half);
    const std::string stale = "." + k + ".Ab12Cd.morvik-tmp";
    test::WriteBytes(stale, half);
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  for (const char* strip : {"1.bin", "2.bin", "3.bin"}) test::WriteBytes(strip, half);
  RunOperation(op, "mine");
  for (const std::string& k : op.kept("mine")) EXPECT_EQ(test::SavedFileFault(k), "") << k;
  if (op.makes_strip_files)
    EXPECT_EQ(LeftBehind("."), std::vector<std::string>{});
  else
    EXPECT_EQ(TemporaryFiles("."), std::vector<std::string>{});
}

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

INSTANTIATE_TEST_SUITE_P(EveryReplacingSave, NothingLost, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
