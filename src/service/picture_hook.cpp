#include "service/picture_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvik::service {
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(20);

}  // namespace

PictureHook::PictureHook(PictureHookSettings settings, Reporter& reporter)
    : settings_(std::move(settings)), reporter_(reporter), worker_([this] { Work(); }) {}

PictureHook::~PictureHook() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void PictureHook::PictureReported(const std::string&, const PictureReport& report) {
  if (report.png.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= settings_.longest_queue) {
      reporter_.Problem("--on-picture " + settings_.program + ": " + std::to_string(queue_.size()) +
                        " pictures are waiting already; " + report.png + " is not handed on");
      return;
    }
    queue_.push_back({report.png, JsonLine(report)});
  }
  wake_.notify_one();
}

void PictureHook::Work() {
  // A program that ends without reading its input makes the write fail with EPIPE rather than
  // end the whole process: SIGPIPE is held back on this thread (and taken away after each run).
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    RunOne(job);
    const timespec none{};
    while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
    }
  }
}

void PictureHook::RunOne(const Job& job) {
  const std::string what = "--on-picture " + settings_.program + " " + job.png;
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    reporter_.Problem(what + ": " + std::strerror(errno));
    return;
  }
  // The program reads the JSON on its standard input; what it prints goes to our standard error,
  // so that our standard output stays the report lines. It has no other descriptor of ours, and
  // a process group of its own, so a Ctrl-C at the terminal leaves a run in progress to finish.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string program = settings_.program, png = job.png;
  char* argv[] = {program.data(), png.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    reporter_.Problem(what + ": cannot run it: " + std::strerror(spawned));
    return;
  }
  const std::string line = job.json + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(input[1], line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // it does not read its input: that is its affair
    done += static_cast<std::size_t>(n);
  }
  ::close(input[1]);

  const auto deadline = std::chrono::steady_clock::now() + settings_.time_limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reporter_.Problem(what + ": still running after " + std::to_string(settings_.time_limit.count()) +
                        " ms; stopped");
      return;
    }
    std::this_thread::sleep_for(kWaitStep);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    reporter_.Problem(what + ": ended with status " + std::to_string(WEXITSTATUS(status)));
  else if (WIFSIGNALED(status))
    reporter_.Problem(what + ": ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")");
}

}  // namespace morvik::service
