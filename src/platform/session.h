#pragma once
// Builds the platform a run needs from the command-line options: the interface box on its
// port, the front end, the key script, pacing and snapshots.
#include <memory>
#include <string>

#include "platform/input/options.h"
#include "platform/platform.h"
#include "platform/screen/frontend.h"
#include "platform/setup_error.h"

namespace morvik {

class Session {
 public:
  explicit Session(const Options& options);  // throws SetupError
  ~Session();

  Platform& platform() { return *platform_; }
  // End of the run: the final snapshot, output audio flushed and closed, window closed.
  void Finish();
  // The final snapshot was asked for and could not be written (the run then ends with status 2).
  bool SnapshotFailed() const { return snapshot_failed_; }

 private:
  void OnWaitBegins();

  Options options_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<PortDevice> box_;
  std::unique_ptr<Frontend> frontend_;
  int snapshot_number_ = 0;
  bool snapshot_warned_ = false;
  bool finished_ = false;
  bool snapshot_failed_ = false;
};

}  // namespace morvik
