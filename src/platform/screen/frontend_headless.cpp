#include "platform/screen/frontend.h"
#include "platform/platform.h"

namespace morvik {
namespace {

class HeadlessFrontend final : public Frontend {
 public:
  // The script is used up and the program waits for a key: the run ends with status 0.
  void Idle() override { throw ProgramExit{0}; }
};

}  // namespace

std::unique_ptr<Frontend> CreateHeadlessFrontend(Platform& /*platform*/) {
  return std::make_unique<HeadlessFrontend>();
}

}  // namespace morvik
