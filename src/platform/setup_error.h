#pragma once
// A file, device or script given on the command line that cannot be used (exit status 2).
#include <stdexcept>

namespace morvik {

class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace morvik
