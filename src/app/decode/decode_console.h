#pragma once
// Where morvik-decode's words go: a line a picture on standard output, problems on standard
// error, and, on a terminal, a progress bar for long recordings. Safe to call from the decoding
// threads; lines never interleave and the bar is cleared before a line and drawn again after.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "service/reporter.h"

namespace morvik::decode_app {

class Console final : public service::Reporter {
 public:
  // `progress`: draw the bar on `err` (the caller checks it is a terminal).
  Console(std::FILE* out, std::FILE* err, bool progress);

  void Line(const std::string& text) override;     // standard output
  void Problem(const std::string& text) override;  // "morvik-decode: <text>" on standard error

  // The bar: seconds of audio the run will read in all, then as they are read. It shows only
  // when the total is long enough to be worth watching.
  void SetTotalSeconds(double seconds);
  void AddDoneSeconds(double seconds) override;
  void EndProgress();  // clears the bar for good
  // The errno of the first line that could not be written to standard output; 0 while none.
  int OutputError() const { return output_error_; }

 private:
  void ClearBar();
  void DrawBar();

  std::FILE* out_;
  std::FILE* err_;
  bool progress_;
  std::mutex mutex_;
  double total_s_ = 0, done_s_ = 0;
  bool bar_shown_ = false;
  int output_error_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace morvik::decode_app
