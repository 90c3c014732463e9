#pragma once
// Where an input channel's words go: a line a picture, problems, and the audio read (for a
// progress bar). Called from the decoding threads, so an implementation must be thread-safe.
#include <string>

namespace morvik::service {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Line(const std::string& text) = 0;
  virtual void Problem(const std::string& text) = 0;
  virtual void AddDoneSeconds(double /*seconds*/) {}
};

}  // namespace morvik::service
