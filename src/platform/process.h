#pragma once
// Program end and the console bell.
#include <functional>

namespace morvik {

// Thrown to end the program; main() catches it, finishes output files and exits with `status`.
struct ProgramExit {
  int status = 0;
};

class Process {
 public:
  [[noreturn]] void Exit(int status) { throw ProgramExit{status}; }
  void Bell() {
    ++bells_;
    if (bell_hook_) bell_hook_();
  }
  int BellCount() const { return bells_; }
  void SetBellHook(std::function<void()> hook) { bell_hook_ = std::move(hook); }

 private:
  int bells_ = 0;
  std::function<void()> bell_hook_;
};

}  // namespace morvik
