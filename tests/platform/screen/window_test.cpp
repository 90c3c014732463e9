// The SDL2 window under a private X server (Xvfb): the main menu shows as in the headless
// snapshot, typing q ends the program, and without a display the program refuses to start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_rig.h"

extern char** environ;

namespace morvik {
namespace {

using namespace std::chrono_literals;

bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts `argv` with extra environment entries; returns its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
  std::vector<std::string> env_strings(env_extra);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

// Waits up to `limit` for the process to end; its exit status, or -1 if it did not end.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitExit(pid, 3000ms) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A private X server on a free display number, ended by its process id.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::filesystem::path& dir) {
    const std::string number_file = (dir / "display.txt").string();
    pid_ = Spawn({"sh", "-c", "exec Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>'" + number_file +
                                  "' >'" + (dir / "xvfb.log").string() + "' 2>&1"},
                 {});
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      std::ifstream in(number_file);
      std::string n;
      if (std::getline(in, n) && !n.empty()) {
        display_ = ":" + n;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  ~PrivateXServer() { Stop(pid_); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Window, ShowsTheMainMenuAndTypingQEndsTheProgram) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  test::TempDir dir;
  const test::RunResult headless = test::RunMorvik({"--headless", "--keys", "c", "--snapshot", "menu.png"});
  ASSERT_EQ(headless.status, 0) << headless.output;

  PrivateXServer x(dir.path());
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string env = "DISPLAY=" + x.display() + " ";
  // Key c continues from the probe's error screen (no interface box); the window then waits at
  // the main menu for the operator.
  const pid_t morvik = Spawn({MORVIK_BINARY, "--keys", "c"}, {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11"});
  ASSERT_GT(morvik, 0);
  const std::string window = Shell(env + "timeout 20 xdotool search --sync --name '^morvik$' | head -n1");
  ASSERT_FALSE(window.empty()) << "no window named morvik";

  // The window is 960 x 720, exactly 4:3: the 640 x 480 menu scaled by 1.5 with no border.
  int w = 0, h = 0;
  std::vector<std::uint8_t> shot;
  const auto box15 = [&] { return 3 * ((static_cast<std::size_t>(440 * 3 / 2) * w) + 620 * 3 / 2); };
  for (int attempt = 0; attempt < 50; ++attempt) {  // until the menu has been presented
    Shell(env + "import -window " + window + " shot.png");
    if (test::ReadPng(dir / "shot.png", w, h, shot) && w == 960 && h == 720 && shot[box15()] != 0) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 720);
  int mw = 0, mh = 0;
  std::vector<std::uint8_t> menu;
  ASSERT_TRUE(test::ReadPng(dir / "menu.png", mw, mh, menu));
  ASSERT_EQ(mw, 640);
  // Every screen pixel, sampled at its centre in the window, has the snapshot's colour.
  int differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int wx = (2 * x + 1) * 3 / 4, wy = (2 * y + 1) * 3 / 4;
      for (int c = 0; c < 3; ++c)
        if (std::abs(shot[3 * (static_cast<std::size_t>(wy) * 960 + wx) + c] - menu[3 * (static_cast<std::size_t>(y) * 640 + x) + c]) > 2) {
          ++differ;
          break;
        }
    }
  EXPECT_LT(differ, 640 * 480 / 200) << "pixels that differ from the headless snapshot";
  for (int i = 0; i < 16; ++i) {  // the grey boxes, 4i of 63
    const std::size_t at = 3 * (static_cast<std::size_t>(660) * 960 + (40 * i + 20) * 3 / 2);
    EXPECT_NEAR(shot[at], std::lround(4 * i * 255.0 / 63), 2) << "box " << i;
  }

  Shell(env + "xdotool windowfocus --sync " + window + " type q");
  const int status = WaitExit(morvik, 10000ms);
  if (status == -1) Stop(morvik);
  EXPECT_EQ(status, 0) << "typing q did not end the program";
}

TEST(Window, WithoutADisplayTheProgramRefusesToStart) {
  test::TempDir dir;
  for (const char* driver : {"", "SDL_VIDEODRIVER=x11"}) {
    const std::string out = Shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") + driver +
                                  " '" MORVIK_BINARY "' --keys cq 2>&1; echo \"status $?\"");
    EXPECT_NE(out.find("status 2"), std::string::npos) << out;
    EXPECT_NE(out.find("morvik: cannot open a window"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line of message: " << out;
  }
}

}  // namespace
}  // namespace morvik
