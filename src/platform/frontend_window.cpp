/*
 * Offers no window: the factory throws SetupError, whose message points the user to --headless.
 */
#include "platform/frontend.h"
#include "platform/platform.h"
#include "platform/session.h"

namespace morvik {

std::unique_ptr<Frontend> CreateWindowFrontend(Platform& /*platform*/, const Options& /*options*/) {
  throw SetupError("no window front end in this build; use --headless");
}

}  // namespace morvik
