// The real program, headless, against what a hostile or careless folder and command line hold:
// devices, FIFOs, directories and links where files are expected, a recording named as the
// output, an endless key script, a failed final snapshot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/audio.h"
#include "support/fax_picture_file.h"
#include "support/fax_signal.h"
#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// MORVIK_UNDER_TEST names another build of the program to run these against.
std::string Binary() {
  const char* other = std::getenv("MORVIK_UNDER_TEST");
  return other ? other : MORVIK_BINARY;
}

// Runs the program through the shell with `prefix` before it (limits, traps), each argument
// quoted, and a time limit, so a hang shows as status 124 rather than a stuck suite.
test::RunResult RunLimited(const std::string& prefix, const std::vector<std::string>& args, int seconds = 20) {
  return test::RunProgram(Binary(), args, prefix + " exec timeout " + std::to_string(seconds));
}

bool OneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

Bytes StvFile(std::uint8_t level) {
  Bytes b = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0xFF, 0xFF};
  for (int i = 0; i < 65535; ++i) b.push_back(static_cast<std::uint8_t>((level + i % 320 / 8) % 64));
  return b;
}

void WriteTone(const std::string& path, int rate) {
  test::ToneSynth synth(rate);
  synth.Tone(1900, 0.5);
  ASSERT_TRUE(test::WriteWav(path, synth.Samples(), rate));
}

// A final snapshot that cannot be written leaves whatever stood at its path, says so in one
// line and ends the run with status 2.
TEST(HostileRuns, FailedFinalSnapshotKeepsWhatStoodThereAndExitsTwo) {
  test::TempDir dir;
  const std::vector<std::string> run = {"--headless", "--keys", "c", "--snapshot"};
  auto with = [&](const std::string& path) {
    auto args = run;
    args.push_back(path);
    return args;
  };
  {
    const test::RunResult r = RunLimited("", with("/no/such/dir/x.png"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(OneLine(r.output)) << r.output;
  }
  // A device node that takes no data (the full device): kept, not removed.
  if (mknod("full", S_IFCHR | 0666, makedev(1, 7)) == 0) {
    const test::RunResult r = RunLimited("", with("full"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(OneLine(r.output)) << r.output;
    EXPECT_TRUE(fs::is_character_file("full"));
  }
  // A disk with no room for the new picture (a file-size limit of 4 KiB): the old one stays.
  const Bytes old(5000, 0x42);
  test::WriteBytes("keep.png", old);
  const test::RunResult r = RunLimited("trap '' XFSZ; ulimit -f 8;", with("keep.png"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(test::ReadBytes("keep.png"), old);
  std::vector<std::string> left, want = {"keep.png"};  // no temporary file stays
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  if (fs::exists("full")) want.insert(want.begin(), "full");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, want);
}

// Links planted at the working names (ln -s /elsewhere/victim 1.bin) are replaced by the
// load, save, recall copy, repair and conversion that use them; the victim stays as it was.
TEST(HostileRuns, PlantedLinksAtWorkingNamesLeaveTheirTargetsAlone) {
  const struct {
    const char* link;
    const char* keys;
  } cases[] = {
      {"1.bin", "cLgood{enter}"},          {"4.bin", "cLgood{enter}Sgood2{enter}"},
      {"r.1", "cLgood{enter}Q"},           {"temp.stv", "cSLpic{enter}Q"},
      {"repair.stv", "cSLpic{enter}RQN"},  {"temp.bin", "cFcap{enter}out{enter}0{enter}"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    fs::create_directory("elsewhere");
    const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};
    test::WriteBytes("elsewhere/victim", victim);
    test::WriteBytes("good.480", test::FaxPictureFileBytes(test::WedgeTestCard()));
    test::WriteBytes("pic.stv", StvFile(10));
    test::WriteBytes("cap.raw", Bytes(307200, 3));
    test::WriteBytes("cap.plt", Bytes(728, 20));
    fs::create_symlink(fs::absolute("elsewhere/victim"), c.link);
    const test::RunResult r = RunLimited("", {"--headless", "--keys", c.keys});
    EXPECT_EQ(r.status, 0) << c.link << ": " << r.output;
    EXPECT_EQ(test::ReadBytes("elsewhere/victim"), victim) << c.link;
  }
}

// An output (--tx, --snapshot) naming one of the run's inputs (--rx, --keys-file) or the other
// output, by its name or another, is refused before anything is written.
TEST(HostileRuns, AnOutputNamingAnotherFileOfTheRunIsRefused) {
  test::TempDir dir;
  WriteTone("rec.wav", 11025);
  test::WriteBytes("keys.txt", {'S', '2', 'S', 'x', '{', 'e', 'n', 't', 'e', 'r', '}'});
  test::WriteBytes("tx.wav", {'o', 'l', 'd'});
  const Bytes recording = test::ReadBytes("rec.wav"), keys = test::ReadBytes("keys.txt"), tx = test::ReadBytes("tx.wav");
  fs::create_symlink("rec.wav", "other.wav");
  fs::create_symlink("keys.txt", "other.txt");
  const std::vector<std::string> base = {"--headless", "--rx", "rec.wav", "--keys-file", "keys.txt"};
  const struct {
    std::vector<std::string> more;
    const char* says;
  } cases[] = {
      {{"--tx", "rec.wav"}, "--tx rec.wav is the --rx recording"},
      {{"--tx", "./rec.wav"}, "--tx ./rec.wav is the --rx recording"},
      {{"--tx", "other.wav"}, "--tx other.wav is the --rx recording"},
      {{"--snapshot", "other.wav"}, "--snapshot other.wav is the --rx recording"},
      {{"--tx", "other.txt"}, "--tx other.txt is the --keys-file key script"},
      {{"--snapshot", "keys.txt"}, "--snapshot keys.txt is the --keys-file key script"},
      {{"--tx", "tx.wav", "--snapshot", "./tx.wav"}, "--snapshot ./tx.wav is the --tx file"},
      {{"--tx", "new.wav", "--snapshot", "new.wav"}, "--snapshot new.wav is the --tx file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const test::RunResult r = RunLimited("", args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(r.output, std::string("morvik: ") + c.says + "; it would be overwritten\n");
    EXPECT_EQ(test::ReadBytes("rec.wav"), recording);
    EXPECT_EQ(test::ReadBytes("keys.txt"), keys);
    EXPECT_EQ(test::ReadBytes("tx.wav"), tx);
    EXPECT_FALSE(fs::exists("new.wav"));
  }
}

// A FIFO or a directory where a picture, capture or working file is expected: the file
// operation fails (back to the side's menu) at once instead of hanging or loading nothing as a
// blank picture. The screen at the end is the one a run without the odd file shows.
TEST(HostileRuns, FifoOrDirectoryWhereAFileIsExpectedFailsAtOnce) {
  const struct {
    const char* name;
    bool fifo;
    const char* keys;
    const char* same_screen_as;  // keys of a run, without the odd file, that ends on that screen
  } cases[] = {
      {"x.480", true, "cLx{enter}", "c"},          {"x.480", false, "cLx{enter}", "c"},
      {"x.stv", true, "cSLx{enter}", "cS"},        {"temp.stv", true, "cSR", "cS"},
      {"x.raw", true, "cFx{enter}out{enter}0{enter}", "c"},
      {"1.bin", true, "cLgood{enter}", "cLgood{enter}"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteBytes("good.480", test::FaxPictureFileBytes(test::WedgeTestCard()));
    test::WriteBytes("x.plt", Bytes(728, 20));
    if (c.fifo) ASSERT_EQ(mkfifo(c.name, 0644), 0);
    else fs::create_directory(c.name);
    const std::vector<std::string> common = {"--headless", "--time", "12:00", "--snapshot"};
    auto args = common;
    args.insert(args.end(), {"odd.png", "--keys", c.keys});
    const test::RunResult r = RunLimited("", args);
    EXPECT_EQ(r.status, 0) << c.name << " " << c.keys << ": " << r.output;
    fs::remove(c.name);
    args = common;
    args.insert(args.end(), {"plain.png", "--keys", c.same_screen_as});
    ASSERT_EQ(RunLimited("", args).status, 0);
    EXPECT_EQ(test::ReadBytes("odd.png"), test::ReadBytes("plain.png")) << c.name << " " << c.keys;
  }
}

// A key script must be a readable regular file of at most 16 MiB: anything else is one line
// and status 2, before it is read.
TEST(HostileRuns, KeyScriptThatIsNoSmallRegularFileIsRefused) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  {
    std::FILE* big = std::fopen("big.txt", "wb");
    ASSERT_NE(big, nullptr);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 17; ++i) std::fwrite(block.data(), 1, block.size(), big);
    std::fclose(big);
  }
  for (const char* script : {"/dev/zero", ".", "fifo", "big.txt"}) {
    const test::RunResult r = RunLimited("", {"--headless", "--keys-file", script});
    EXPECT_EQ(r.status, 2) << script << ": " << r.output;
    EXPECT_TRUE(OneLine(r.output)) << script << ": " << r.output;
    EXPECT_NE(r.output.find(script), std::string::npos) << r.output;
  }
}

// A pace too slow to compute and a recording whose rate cannot carry the 2300 Hz white tone
// are refused with one line and status 2; the lowest rate that can is accepted.
TEST(HostileRuns, UnusableSpeedAndRecordingRateAreRefused) {
  test::TempDir dir;
  WriteTone("low.wav", 4000);
  WriteTone("lowest.wav", 4800);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--headless", "--speed", "1e-300", "--keys", "cq"}, 2},
      {{"--headless", "--speed", "0.0001", "--keys", "cq"}, 2},
      {{"--headless", "--rx", "low.wav", "--keys", "q"}, 2},
      {{"--headless", "--rx", "lowest.wav", "--keys", "q"}, 0},
      {{"--headless", "--speed", "0", "--keys", "cq"}, 0},
  };
  for (const auto& c : cases) {
    const test::RunResult r = RunLimited("", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.output;
    if (c.status == 2) EXPECT_TRUE(OneLine(r.output)) << r.output;
    else EXPECT_EQ(r.output, "");
  }
}

// Starts the program with stderr on `err_fd` (SIGPIPE at its default, as a shell leaves it);
// returns the child's pid.
pid_t Start(const std::vector<std::string>& args, int err_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    const std::string binary = Binary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// SIGINT, SIGTERM or SIGHUP while a tone goes into --tx: the WAV's header counts every byte
// the file holds, and the program ends by that signal.
TEST(HostileRuns, StopSignalsFinishTheWavFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    test::TempDir dir;
    const pid_t pid = Start({"--headless", "--tx", "out.wav", "--tx-rate", "192000", "--speed", "1", "--keys", "C{+100}"}, -1);
    ASSERT_GT(pid, 0);
    // Stopped once the tone is well under way (a slow start, as under a sanitizer, waits longer).
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::file_size("out.wav", ec) > 44 + 3 * 16384 && !ec) break;
      usleep(10000);
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": status " << status;
    const Bytes wav = test::ReadBytes("out.wav");
    ASSERT_GT(wav.size(), 44u + 10000u) << sig;
    EXPECT_EQ(Le32(wav, 4) + 8, wav.size()) << sig;
    EXPECT_EQ(Le32(wav, 40) + 44, wav.size()) << sig;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out.wav"}) << sig;
  }
}

// A stderr pipe whose reader has gone: the warning written to it is lost, the save that
// follows is made and the run ends normally.
TEST(HostileRuns, ClosedStderrPipeDoesNotEndTheRun) {
  test::TempDir dir;
  test::WriteBytes("good.480", test::FaxPictureFileBytes(test::WedgeTestCard()));
  fs::create_directories("shots/0001.png");  // the first snapshot cannot be written: a warning
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t pid = Start({"--headless", "--snapshot-dir", "shots", "--keys", "cLgood{enter}Sout{enter}"}, fds[1]);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(test::PictureOfFaxFile(test::ReadBytes("out.480")).grey, test::WedgeTestCard().grey);
}

}  // namespace
}  // namespace morvik
