// The real morvik-decode serving a folder with no input: it adopts the pictures the log lacks,
// says where it listens, answers over loopback, and ends cleanly at an interrupt.
#ifdef MORVIK_DECODE_BINARY
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "picture/png_row_writer.h"
#include "support/test_rig.h"
#include "web/http_client.h"

// Runs the built program as a child process with its stderr on a pipe, reads the port from the
// line it prints there, and sends each request to that port. The picture has to be on disk before
// the spawn, and the interrupt has to come before waitpid, which would otherwise block.
extern char** environ;

namespace morvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ServeProgram, AFolderIsServedUntilInterrupted) {
  TempDir dir;
  fs::create_directory("pics");
  {
    picture::PngRowWriter png("pics", 16, 8, 3);
    std::vector<std::uint8_t> row(16 * 3, 200);
    for (int y = 0; y < 8; ++y) png.WriteRow(row);
    // The start time expected below can only come from this name: 20270103-184512 becomes
    // 2027-01-03T18:45:12.000Z.
    png.Finish("20270103-184512-robot36.png");
  }
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  // Port 0 lets the system pick a free one, hence the search for it in the output.
  std::string binary = MORVIK_DECODE_BINARY, serve = "--serve=127.0.0.1:0", out = "--out", folder = "pics";
  char* argv[] = {binary.data(), serve.data(), out.data(), folder.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end still open, read would never see end of file if the child died
  // early, and the loop below would hang.
  close(err[1]);

  std::string said;
  std::smatch m;
  const std::regex line("serving the live view and the gallery on http://127\\.0\\.0\\.1:(\\d+)/ \\(this machine only\\)");
  char buffer[512];
  // One read may end mid-line, so the search covers everything gathered so far.
  for (ssize_t n; !std::regex_search(said, m, line) && (n = read(err[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ASSERT_TRUE(std::regex_search(said, m, line)) << said;
  const int port = std::stoi(m[1]);

  HttpReply latest;
  // Up to 50 tries with 100 ms pauses, about five seconds, since the picture may not be logged yet
  // when the port is announced.
  for (int i = 0; i < 50 && latest.status != 200; ++i) {
    latest = Request(port, "/latest.json");
    if (latest.status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(latest.status, 200);
  EXPECT_NE(latest.body.find("\"png\":\"20270103-184512-robot36.png\""), std::string::npos) << latest.body;
  EXPECT_NE(latest.body.find("\"start_utc\":\"2027-01-03T18:45:12.000Z\""), std::string::npos) << latest.body;
  EXPECT_EQ(Request(port, "/thumbs/1.jpg").status, 200);

  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists("pics/pictures.db-wal"));  // closed cleanly, the journal folded in
}

}  // namespace
}  // namespace morvik::test
#endif
