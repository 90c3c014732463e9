#include "platform/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/box/interface_box.h"
#include "platform/input/key_script.h"
#include "platform/input/latin1.h"
#include "platform/screen/snapshot.h"
#include "platform/stop_signals.h"

namespace morvik {
namespace {

constexpr std::size_t kMaxKeyScriptBytes = 16 << 20;

// A key script is a regular file of at most 16 MiB; anything else (a device such as
// /dev/zero, a FIFO, a directory) is refused before it is read.
std::string ReadKeyScriptFile(const std::string& path) {
  const std::string fault = "cannot read key script " + path + ": ";
  // O_NONBLOCK matters for a FIFO: a plain open for reading would hang until a writer came, before
  // the file type could be checked.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SetupError(fault + std::strerror(errno));
  struct stat st{};
  // The type is taken from the open descriptor, not the path, so the file checked is the file
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw SetupError(fault + "not a regular file");
  }
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read error is kept first.
      const int e = errno;
      close(fd);
      throw SetupError(fault + std::strerror(e));
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
    // Checked after each block, so memory stays bounded even if the file grows while it is read.
    // Exactly 16 MiB still passes.
    if (text.size() > kMaxKeyScriptBytes) {
      close(fd);
      throw SetupError(fault + "larger than 16 MiB");
    }
  }
  close(fd);
  return text;
}

// One file under two names (a link, "./", another path): the same device and inode, or, for a
// file not made yet, the same absolute path.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  return std::filesystem::weakly_canonical(a, ea) == std::filesystem::weakly_canonical(b, eb) && !ea && !eb;
}

// Every file the run writes (--tx, --snapshot) is none of the files it reads (--rx,
// --keys-file) and not the other one it writes: it would overwrite it.
void RefuseOverwritingTheRunsFiles(const Options& o) {
  struct File {
    const char* what;  // as the refusal names it
    const std::optional<std::string>& path;
  };
  const File files[] = {{"--rx recording", o.rx_file}, {"--keys-file key script", o.keys_file}, {"--tx file", o.tx_file}};
  const File outputs[] = {{"--tx", o.tx_file}, {"--snapshot", o.snapshot}};
  for (const File& out : outputs) {
    if (!out.path) continue;
    for (const File& other : files) {
      if (&other.path == &out.path) break;  // an output is checked against those before it
      if (other.path && SameFile(*out.path, *other.path))
        throw SetupError(std::string(out.what) + " " + *out.path + " is the " + other.what + "; it would be overwritten");
    }
  }
}

}  // namespace

Session::Session(const Options& options) : options_(options) {
  RefuseOverwritingTheRunsFiles(options);
  platform_ = std::make_unique<Platform>(options.start_time ? *options.start_time : -1.0);
  Platform& p = *platform_;

  KeyScript script;
  if (options.keys_file) {
    const std::string text = Latin1FromUtf8(ReadKeyScriptFile(*options.keys_file));
    try {
      script = ParseKeyScript(text);
    } catch (const KeyScriptError& e) {
      const std::size_t at = e.position();
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
      const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
      const std::size_t column = newline == std::string::npos ? at + 1 : at - newline;
      throw SetupError("key script " + *options.keys_file + ", line " + std::to_string(line) + ", column " +
                       std::to_string(column) + ": " + e.fault());
    }
  }
  if (options.keys) {
    try {
      const KeyScript more = ParseKeyScript(Latin1FromUtf8(*options.keys));
      script.insert(script.end(), more.begin(), more.end());
    } catch (const KeyScriptError& e) {
      throw SetupError("--keys, position " + std::to_string(e.position() + 1) + ": " + e.fault());
    }
  }
  p.keyboard.SetScript(std::move(script));

  if (options.snapshot_dir) {
    struct stat st{};
    const char* dir = options.snapshot_dir->c_str();
    if (stat(dir, &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(dir, 0777) != 0)
      throw SetupError("cannot create snapshot directory " + *options.snapshot_dir);
  }

  box_ = CreateInterfaceBox(options, p.clock);
  if (box_) p.ports.Attach(options.port, box_.get());

  frontend_ = options.headless ? CreateHeadlessFrontend(p) : CreateWindowFrontend(p, options);
  Frontend* fe = frontend_.get();
  InstallStopSignals();
  auto stop_if_asked = [] {
    if (const int s = PendingStopSignal()) throw ProgramExit{128 + s};
  };
  p.keyboard.SetIdleHandler([fe, stop_if_asked] {
    stop_if_asked();
    fe->Idle();
  });
  p.keyboard.SetWaitHook([this] { OnWaitBegins(); });
  p.clock.AddHook([fe, stop_if_asked] {
    stop_if_asked();
    fe->Pump();
  });
  p.clock.SetSpeed(options.EffectiveSpeed());
}

Session::~Session() {
  // An exception leaving a destructor would terminate the process. After an explicit Finish this
  // call does nothing.
  try {
    Finish();
  } catch (...) {
  }
}

void Session::OnWaitBegins() {
  if (!options_.snapshot_dir) return;
  char name[32];
  // The number grows even when the write fails, so a file's number stays the number of its wait.
  // Four digits are a minimum: after 9999 comes 10000.
  std::snprintf(name, sizeof name, "/%04d.png", ++snapshot_number_);
  const std::string path = *options_.snapshot_dir + name;
  if (!WriteSnapshot(platform_->display, path) && !snapshot_warned_) {
    snapshot_warned_ = true;  // once: the run goes on without its snapshots
    std::fprintf(stderr, "morvik: cannot write snapshot %s\n", path.c_str());
  }
}

void Session::Finish() {
  if (finished_) return;
  // Set before the work, so a Finish that throws part way is not repeated by the destructor.
  finished_ = true;
  // A failure is recorded rather than thrown, so the window and the box are still closed.
  if (options_.snapshot && !WriteSnapshot(platform_->display, *options_.snapshot)) {
    snapshot_failed_ = true;
    std::fprintf(stderr, "morvik: cannot write snapshot %s\n", options_.snapshot->c_str());
  }
  if (frontend_) frontend_->Close();
  box_.reset();  // flushes and closes the output audio
}

}  // namespace morvik
