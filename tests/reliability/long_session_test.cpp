// A long session: over a thousand scripted operations (fax load, contrast, save, recall copy,
// recall; SSTV load, working copy, recall, save, and the way there and back) in one run. At
// every key wait of the session the stack is as deep as at the same wait of the first round,
// no file is open beyond those open before the session, and the heap holds no more than after
// the first round. (The sanitizer build adds LeakSanitizer's check at exit.)
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>

#include "app/station/screen_table.h"
#include "shell/main_menu.h"
#include "shell/screen.h"
#include "shell/startup.h"
#include "support/fax_picture_file.h"
#include "support/test_rig.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORVIK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIK_ASAN 1
#endif
#endif
#ifdef MORVIK_ASAN
// From the sanitizer runtime (its header ships with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace morvik {
namespace {

namespace fs = std::filesystem;

// Every save of the session syncs its file; on a memory file system that costs nothing, so the
// session runs there when the machine has one.
class MemoryDir {
 public:
  MemoryDir() {
    previous_ = fs::current_path();
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / "morvik-session-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    path_ = templ;
    fs::current_path(path_);
  }
  ~MemoryDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
  }

 private:
  fs::path path_, previous_;
};

std::size_t OpenFiles() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the listing's own descriptor
}

std::size_t HeapBytes() {
#ifdef MORVIK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// One round, twelve operations: on the fax side load a picture, raise its contrast, save it,
// leave it (the recall copy), recall it and leave it again; then to the SSTV side, load a
// picture, leave it (the working copy), recall it, save it, and back to the main menu.
constexpr const char* kRound = "Lfax{enter}CSout{enter}QRQ" "SLsstv{enter}QRSsaved{enter}Q";
constexpr int kOperationsPerRound = 12;
constexpr int kRounds = 84;

struct Wait {
  std::uintptr_t stack;
  std::size_t open_files;
  std::size_t heap;
};

TEST(LongSession, StackFilesAndHeapStayFlat) {
  MemoryDir dir;
  test::WriteFaxPictureFile("fax.480", [](int x, int y) { return (x / 16 + y / 16) % 16; });
  {
    std::vector<std::uint8_t> stv = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};
    for (int i = 0; i < 65535; ++i) stv.push_back(static_cast<std::uint8_t>(i % 320 * 61 / 320));
    test::WriteBytes("sstv.stv", stv);
  }
  std::string keys;
  for (int r = 0; r < kRounds; ++r) keys += kRound;

  const std::size_t files_before = OpenFiles();
  std::vector<Wait> waits;
  waits.reserve(64 * kRounds);
  {
    test::Rig rig(keys);
    rig.platform.keyboard.SetWaitHook([&waits] {
      // The frame address, not a local's: AddressSanitizer may keep locals off the stack.
      waits.push_back({reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), OpenFiles(), HeapBytes()});
    });
    SetUpFaxDisplay(rig.st());
    try {
      RunScreens(rig.st(), Screen::kMainMenu);
    } catch (const ProgramExit&) {
    }
    EXPECT_EQ(rig.st().current_picture_file, "saved.stv");
  }
  EXPECT_EQ(OpenFiles(), files_before);
  ASSERT_EQ(waits.size() % kRounds, 1u) << "every round waits as often (and the run ends at one more wait)";
  const std::size_t per_round = waits.size() / kRounds;
  std::cout << kRounds * kOperationsPerRound << " operations, " << waits.size() << " key waits\n";

  // Round 0 warms up (first allocations of the screens and files); round 1 is the reference.
  for (int r = 1; r < kRounds; ++r)
    for (std::size_t i = 0; i < per_round; ++i) {
      const Wait& w = waits[r * per_round + i];
      const Wait& first = waits[per_round + i];
      ASSERT_EQ(w.stack, waits[i].stack) << "stack depth changed at wait " << i << " of round " << r;
      ASSERT_EQ(w.open_files, files_before) << "a file stays open at wait " << i << " of round " << r;
      ASSERT_LE(w.heap, first.heap + 4096) << "the heap grows: wait " << i << " of round " << r;
    }
  EXPECT_TRUE(std::filesystem::exists("out.480"));
  EXPECT_TRUE(std::filesystem::exists("saved.stv"));
}

}  // namespace
}  // namespace morvik
