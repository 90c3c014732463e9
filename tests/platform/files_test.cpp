// The file operations on a real disk against what an operator's folder may hold: links planted
// at working names, FIFOs, directories and devices where a picture is expected, write-protected
// pictures and two saves of one name at the same moment.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes kVictim = {'v', 'i', 'c', 't', 'i', 'm'};

// A working file is made afresh: a symbolic or hard link planted at its name is replaced, and
// the file it pointed at stays as it was.
TEST(Files, WorkingFilesAreNotWrittenThroughPlantedLinks) {
  test::TempDir dir;
  fs::create_directory("elsewhere");
  test::WriteBytes("elsewhere/victim", kVictim);
  fs::create_symlink("elsewhere/victim", "1.bin");
  fs::create_hard_link("elsewhere/victim", "temp.bin");
  for (const char* name : {"1.bin", "temp.bin"}) {
    OutputFile f(name);
    f.Write("new", 3);
    f.Close();
    EXPECT_FALSE(fs::is_symlink(name)) << name;
    EXPECT_EQ(test::ReadBytes(name), (Bytes{'n', 'e', 'w'})) << name;
  }
  // A save renames its finished copy over the name: a link there is replaced, not followed.
  fs::create_symlink("elsewhere/victim", "temp.stv");
  SafeOutputFile f("temp.stv");
  f.Write("new", 3);
  f.Commit();
  EXPECT_FALSE(fs::is_symlink("temp.stv"));
  EXPECT_EQ(test::ReadBytes("elsewhere/victim"), kVictim);
}

// Only a regular file is read: a FIFO would block the open for ever, a directory reads as an
// empty file, a device as an endless one.
TEST(Files, OnlyRegularFilesAreOpenedForReading) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo("fifo.480", 0644), 0);
  fs::create_directory("dir.480");
  for (const char* name : {"fifo.480", "dir.480", "/dev/zero"}) EXPECT_THROW(InputFile{name}, FileFailure) << name;
  test::WriteBytes("ok.480", kVictim);
  InputFile ok("ok.480");
  std::uint8_t byte = 0;
  EXPECT_EQ(ok.Read(&byte, 1), 1u);
}

// A file without write permission is write-protected: a save under its name fails and leaves it.
TEST(Files, WriteProtectedFileIsNotReplaced) {
  test::TempDir dir;
  test::WriteBytes("ro.480", kVictim);
  fs::permissions("ro.480", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(SafeOutputFile{"ro.480"}, FileFailure);
  EXPECT_EQ(test::ReadBytes("ro.480"), kVictim);
  EXPECT_EQ(fs::status("ro.480").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Two saves of one name open at the same moment each write their own temporary file: the one
// committed last stands whole, never a splice of both.
TEST(Files, TwoSavesOfOneNameAtOnceLeaveOneWholePicture) {
  test::TempDir dir;
  const Bytes a(65542, 0xAA), b(65542, 0xBB);
  SafeOutputFile first("same.stv"), second("same.stv");
  EXPECT_NE(first.TemporaryName(), second.TemporaryName());
  for (std::size_t at = 0; at < a.size(); at += 8192) {
    const std::size_t n = std::min<std::size_t>(8192, a.size() - at);
    first.Write(a.data() + at, n);
    second.Write(b.data() + at, n);
  }
  first.Commit();
  second.Commit();
  EXPECT_EQ(test::ReadBytes("same.stv"), b);
  // Made with the mode a plain create gives, not the 0600 of a private temporary file.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status("same.stv").permissions() & fs::perms::all), 0666 & ~mask);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"same.stv"});
}

}  // namespace
}  // namespace morvik
