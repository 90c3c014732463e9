// The program run after each saved picture, as real processes: its argument and input, one at a
// time, and every way it can fail reported while the pictures go on.
#include "service/picture_hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/decode/scripted_decoder.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// A recording named with everything a shell would act on: the program gets the picture's path
// as one argument, byte for byte, and its JSON line; nothing else runs; the second picture's run
// starts only after the first's has ended.
TEST(PictureHook, TheProgramGetsThePathAndTheJsonAndNothingElseRuns) {
  TempDir dir;
  const std::string stem = "x;touch pwned;$(touch pwned2)`touch pwned3`'\"&|*  <b>";
  WriteQuietWav(stem + ".wav", 3.0);
  WriteScript("hook.sh",
              "n=$(cat count 2>/dev/null || echo 0); n=$((n+1)); echo $n > count\n"
              "printf '%s' \"$1\" > arg$n\n"
              "cat > json$n\n"
              "echo start $n >> order; sleep 0.2; echo end $n >> order\n");
  ScriptedPicture a, b;
  a.start_s = 0.2;
  b.start_s = 1.5;
  const DecodeRun run =
      RunDecodeWith({"--json", "--no-log", "--out", "out", "--on-picture", "./hook.sh", stem + ".wav"}, ScriptedMakers({a, b}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Slurp("arg1"), "out/" + stem + "-01-robot36.png");
  EXPECT_EQ(Slurp("arg2"), "out/" + stem + "-02-robot36.png");
  const std::string lines = run.out;
  const std::size_t first_end = lines.find('\n');
  EXPECT_EQ(Slurp("json1"), lines.substr(0, first_end + 1));
  EXPECT_EQ(Slurp("json2"), lines.substr(first_end + 1));
  EXPECT_EQ(Slurp("order"), "start 1\nend 1\nstart 2\nend 2\n");
  for (const char* never : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(never)) << never;
}

class Notes final : public service::Reporter {
 public:
  void Line(const std::string&) override {}
  void Problem(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back(text);
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

// A program that fails, is not there, dies, hangs, or ignores its input: each run's fault is
// one line naming the program and the picture, and the next picture's run still comes.
TEST(PictureHook, EveryFailureIsReportedAndTheNextPictureStillGoesOut) {
  TempDir dir;
  WriteScript("fails.sh", "exit 3\n");
  WriteScript("dies.sh", "kill -9 $$\n");
  WriteScript("hangs.sh", "sleep 30\n");
  WriteScript("deaf.sh", "exit 0\n");  // never reads the JSON
  WriteScript("last.sh", "cat > last.json\n");
  const struct {
    std::string program;
    std::string said;  // "" nothing
  } cases[] = {
      {"./fails.sh", "ended with status 3"},
      {"./no-such-program", "cannot run it: No such file or directory"},
      {"./dies.sh", "ended by signal 9 (Killed)"},
      {"./hangs.sh", "still running after 300 ms; stopped"},
      {"./deaf.sh", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Notes notes;
    service::PictureReport report;
    report.file = "rec.wav";
    report.index = 1;
    report.start.mode = "robot36";
    report.png = "out/rec-01-robot36.png";
    {
      service::PictureHookSettings settings;
      settings.program = c.program;
      settings.time_limit = std::chrono::milliseconds(300);
      service::PictureHook hook(settings, notes);
      hook.PictureReported("rec.wav", report);
      report.png = "out/rec-02-robot36.png";
      hook.PictureReported("rec.wav", report);
    }
    const std::vector<std::string> want =
        c.said.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{"--on-picture " + c.program + " out/rec-01-robot36.png: " + c.said,
                                                  "--on-picture " + c.program + " out/rec-02-robot36.png: " + c.said};
    EXPECT_EQ(notes.said, want);
  }
  // A picture without a file is not handed on; the queue is bounded.
  Notes notes;
  {
    service::PictureHookSettings settings;
    settings.program = "./last.sh";
    settings.longest_queue = 1;
    service::PictureHook hook(settings, notes);
    service::PictureReport report;
    hook.PictureReported("rec.wav", report);
    report.png = "out/a.png";
    for (int i = 0; i < 20; ++i) hook.PictureReported("rec.wav", report);
  }
  EXPECT_FALSE(notes.said.empty());
  for (const auto& s : notes.said) EXPECT_NE(s.find("waiting already; out/a.png is not handed on"), std::string::npos) << s;
  EXPECT_TRUE(fs::exists("last.json"));
}

}  // namespace
}  // namespace morvik::test
