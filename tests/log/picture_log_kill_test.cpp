// The picture log of the real morvik-decode killed (SIGKILL) at moments through a run of many
// pictures: after a restart every PNG of the folder is in the log and every row has its file.
#ifdef MORVIK_DECODE_BINARY
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "app/decode/scripted_decoder.h"
#include "log/log_reader.h"
#include "log/picture_log.h"
#include "log/sqlite_db.h"
#include "support/audio.h"
#include "support/colour_test_card.h"
#include "support/run_program.h"
#include "support/sstv_colour_signal.h"
#include "support/test_rig.h"

extern char** environ;

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 11025;
constexpr int kPictures = 16;
constexpr int kKills = 12;

// Waits until the `nth` picture of this run takes its final name in `folder` (the moment
// before its row is written), or `limit` passes.
void WaitForRename(int inotify, int nth, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  alignas(inotify_event) char buffer[4096];
  while (nth > 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{inotify, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = read(inotify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0 && fs::path(e->name).extension() == ".png") --nth;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

// kPictures Robot B/W 8 pictures with a second of quiet after each.
void WriteManyPictures(const std::string& path) {
  RgbImage card(160, 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      std::uint8_t* p = card.At(x, y);
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>((x + y) * 255 / 279);
    }
  ColourSignalOptions o;
  o.sample_rate = kRate;
  const ColourSignal one = MakeColourSignal(ColourMode::kRobotBw8, card, o);
  std::vector<float> all;
  for (int i = 0; i < kPictures; ++i) {
    all.insert(all.end(), one.samples.begin(), one.samples.end());
    all.insert(all.end(), kRate, 0.0f);
  }
  ASSERT_TRUE(WriteWav(path, all, kRate));
}

pid_t StartDecode(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {MORVIK_DECODE_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(PictureLogKill, EveryPictureIsLoggedAfterKillsAtAnyMoment) {
  TempDir dir;
  WriteManyPictures("many.wav");
  WriteQuietWav("quiet.wav", 0.5);
  fs::create_directory("out");
  // How long a whole run takes, so the kills fall within one.
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult whole = RunProgram(MORVIK_DECODE_BINARY, {"--out", "out", "many.wav"});
  const auto run_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(whole.status, 0) << whole.output;
  std::mt19937 random(22);
  std::uniform_int_distribution<long> moment(1, std::max<long>(2, run_ms));
  std::uniform_int_distribution<int> nth(1, kPictures);
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  inotify_add_watch(inotify, "out", IN_MOVED_TO);
  for (int k = 0; k < kKills; ++k) {
    const pid_t pid = StartDecode({"--out", "out", "many.wav"});
    // Half the kills at any moment, half just after a picture's rename.
    if (k % 2) std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    else WaitForRename(inotify, nth(random), std::chrono::milliseconds(10 * run_ms + 1000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(inotify);
  const RunResult restart = RunProgram(MORVIK_DECODE_BINARY, {"--out", "out", "quiet.wav"});
  ASSERT_EQ(restart.status, 0) << restart.output;

  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator("out"))
    if (e.path().extension() == ".png") files.insert(e.path().filename().string());
  EXPECT_GE(files.size(), static_cast<std::size_t>(kPictures));
  log::Db db("out/pictures.db", log::Db::Access::kReadOnly);
  log::Statement check(db, "PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Text(0), "ok");
  std::set<std::string> rows;
  log::Statement s(db, "SELECT png, missing, thumb FROM pictures");
  while (s.Step()) {
    EXPECT_EQ(s.Int(1), 0) << s.Text(0) << " logged without its file";
    EXPECT_TRUE(rows.insert(s.Text(0)).second) << s.Text(0) << " logged twice";
    EXPECT_TRUE(fs::exists("out/" + s.Text(2))) << s.Text(0) << ": no thumbnail";
  }
  EXPECT_EQ(rows, files);
}

}  // namespace
}  // namespace morvik::test
#endif
