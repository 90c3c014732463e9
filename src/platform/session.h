#pragma once
// Builds the platform a run needs from the command-line options: the interface box on its
// port, the front end, the key script, pacing and snapshots.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/screen/frontend.h"
#include "platform/input/options.h"
#include "platform/platform.h"

namespace morvik {

// A file, device or script given on the command line that cannot be used (exit status 2).
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Session {
 public:
  explicit Session(const Options& options);  // throws SetupError
  ~Session();

  Platform& platform() { return *platform_; }
  // End of the run: the final snapshot, output audio flushed and closed, window closed.
  void Finish();

 private:
  void OnWaitBegins();

  Options options_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<PortDevice> box_;
  std::unique_ptr<Frontend> frontend_;
  int snapshot_number_ = 0;
  bool snapshot_warned_ = false;
  bool finished_ = false;
};

}  // namespace morvik
