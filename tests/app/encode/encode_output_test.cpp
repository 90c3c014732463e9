// Where morvik-encode's audio goes: the format its name's extension names, standard output, a
// device or FIFO written into and never replaced, and no partial file after a stop signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_rig.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;

constexpr double kRobot36Seconds = 0.5 + 0.91 + 240 * 0.150;  // quiet, header, lines

test::RunResult Encode(const std::vector<std::string>& args, const std::string& prefix = "",
                       const std::string& stdout_to = "") {
  return test::RunProgram(MORVIK_ENCODE_BINARY, args, prefix, stdout_to);
}

// The file's major format (SF_FORMAT_WAV, ...) and its length in seconds; 0 when unreadable.
int FormatOf(const std::string& path, double& seconds) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  seconds = static_cast<double>(info.frames) / info.samplerate;
  return info.format & SF_FORMAT_TYPEMASK;
}

TEST(EncodeOutput, TheExtensionNamesTheFormat) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 32x24 xc:orange in.png"), 0);
  const struct {
    std::string out;
    int format;
  } cases[] = {{"a.wav", SF_FORMAT_WAV}, {"b.FLAC", SF_FORMAT_FLAC}, {"c.ogg", SF_FORMAT_OGG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const test::RunResult r = Encode({"--mode", "robot36", "--rate", "11025", "in.png", c.out});
    ASSERT_EQ(r.status, 0) << r.output;
    double seconds = 0;
    EXPECT_EQ(FormatOf(c.out, seconds), c.format);
    EXPECT_NEAR(seconds, kRobot36Seconds, 0.05);
  }
  // "-": a WAV on standard output, as a pipe or a file takes it.
  const test::RunResult piped = Encode({"--mode", "robot36", "--rate", "11025", "in.png", "-"}, "", "| cat > piped.wav");
  EXPECT_EQ(piped.status, 0) << piped.output;
  const test::RunResult redirected = Encode({"--mode", "robot36", "--rate", "11025", "in.png", "-"}, "", ">file.wav");
  EXPECT_EQ(redirected.status, 0) << redirected.output;
  for (const char* name : {"piped.wav", "file.wav"}) {
    double seconds = 0;
    EXPECT_EQ(FormatOf(name, seconds), SF_FORMAT_WAV) << name;
    EXPECT_NEAR(seconds, kRobot36Seconds, 0.05) << name;
  }
}

// A FIFO (with a reader) and a device node (a private null device, where the test may make one)
// at the output's name stay what they are, and the FIFO's reader gets the whole WAV.
TEST(EncodeOutput, ADeviceOrFifoIsWrittenIntoNeverReplaced) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 32x24 xc:orange in.png"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(test::RunShell("(timeout 20 cat fifo > got.wav &)"), 0);
  // The encoder refuses a FIFO without a reader, so it starts once the reader has the FIFO open
  // (a loaded machine may take a while to start it). The test holds a writing end of its own
  // until the encoder is done, so the reader sees the end of the stream only after the WAV.
  int held = -1;
  for (int i = 0; i < 1000 && held < 0; ++i)
    if ((held = open("fifo", O_WRONLY | O_NONBLOCK)) < 0) usleep(10000);
  ASSERT_GE(held, 0) << "the reader did not open the FIFO";
  const test::RunResult r = Encode({"--mode", "robot36", "--rate", "11025", "in.png", "fifo"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(stat("fifo", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  for (int i = 0; i < 100 && !fs::exists("got.wav"); ++i) usleep(20000);
  double seconds = 0;
  for (int i = 0; i < 100 && FormatOf("got.wav", seconds) == 0; ++i) usleep(20000);
  EXPECT_EQ(FormatOf("got.wav", seconds), SF_FORMAT_WAV);
  EXPECT_NEAR(seconds, kRobot36Seconds, 0.05);

  // A FIFO no one reads: refused at once, not waited on.
  ASSERT_EQ(mkfifo("unread", 0600), 0);
  const test::RunResult unread = Encode({"--mode", "robot36", "in.png", "unread"}, "timeout 20");
  EXPECT_EQ(unread.status, 2) << unread.output;
  EXPECT_EQ(unread.output, "morvik-encode: unread: cannot write (no reader on the FIFO)\n");

  if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device node can be made here";
  const test::RunResult dev = Encode({"--mode", "robot36", "in.png", "null"});
  EXPECT_EQ(dev.status, 0) << dev.output;
  ASSERT_EQ(stat("null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
}

// SIGINT, SIGTERM or SIGHUP while the audio is being written: the run ends by the signal and
// leaves nothing, neither the output nor its temporary.
TEST(EncodeOutput, AStopSignalLeavesNoPartialFile) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 320x256 xc:orange in.png"), 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(MORVIK_ENCODE_BINARY, "morvik-encode", "--mode", "pd290", "--rate", "96000", "in.png", "out.wav",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits for the temporary to appear, then stops the run while it is being written.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const auto& e : fs::directory_iterator(".")) seen = seen || e.path().filename().string().rfind("out.wav.part", 0) == 0;
      if (!seen) usleep(500);
    }
    kill(child, sig);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the run ended before the signal: " << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"in.png"});
  }
}

// A label wider than the picture: drawn as far as it fits, with a warning that says so; one that
// fits draws in silence.
TEST(EncodeOutput, ALabelThatDoesNotFitIsWarnedOf) {
  test::TempDir dir;
  ASSERT_EQ(test::RunShell("convert -size 32x24 xc:orange in.png"), 0);
  const test::RunResult fits = Encode({"--mode", "robot36", "--rate", "11025", "--label", "W1XYZ", "in.png", "a.wav"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.output, "");
  const test::RunResult cut =
      Encode({"--mode", "robot36", "--rate", "11025", "--label", "W1XYZ/P CQ CQ CQ DE W1XYZ", "in.png", "b.wav"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.output,
            "morvik-encode: warning: --label: 25 characters do not fit the picture's width; the first 19 are drawn\n");
  EXPECT_TRUE(fs::exists("b.wav"));
}

}  // namespace
}  // namespace morvik
