// The stop signals of a program that saves when asked to stop, through real signals in a child
// process: the first only asks, a second ends the program at once, or, while a save is under
// way, as soon as the save is done.
#include "platform/save_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/test_rig.h"

namespace morvik {
namespace {

// The child's end: the signal that ended it, 0 when it exited.
int RunChild(bool saving, int signal_number) {
  const pid_t child = fork();
  if (child == 0) {
    static std::atomic<bool> stop{false};
    CatchStopSignals(stop);
    raise(signal_number);
    if (!stop.load()) _exit(3);  // the first signal must only ask
    {
      std::optional<SaveGuard> guard;
      if (saving) guard.emplace();
      raise(signal_number);  // the second, during the save
      std::ofstream("saved") << "whole";
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 100 + WEXITSTATUS(status);
}

TEST(SaveGuard, ASecondSignalWaitsForTheSaveUnderWay) {
  test::TempDir dir;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove("saved");
    EXPECT_EQ(RunChild(true, sig), sig);
    EXPECT_TRUE(std::filesystem::exists("saved"));
    std::filesystem::remove("saved");
    EXPECT_EQ(RunChild(false, sig), sig);
    EXPECT_FALSE(std::filesystem::exists("saved"));
  }
}

}  // namespace
}  // namespace morvik
