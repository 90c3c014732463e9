#pragma once
// Stop signals for a program that saves what it has when asked to stop. The first SIGINT,
// SIGTERM or SIGHUP sets a flag the program watches; a second one ends the program by that
// signal at once, unless a save is under way (a SaveGuard alive): then it ends the program as the
// last save finishes, so no picture is lost half-written and no temporary is left.
#include <atomic>

namespace morvik {

// `stop` is set by the first signal. SIGPIPE is ignored: a reader of the report that goes away
// must not end the run.
void CatchStopSignals(std::atomic<bool>& stop);

class SaveGuard {
 public:
  SaveGuard();
  ~SaveGuard();
  SaveGuard(const SaveGuard&) = delete;
  SaveGuard& operator=(const SaveGuard&) = delete;
};

}  // namespace morvik
