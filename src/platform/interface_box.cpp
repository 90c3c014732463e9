/*
 * Creates no interface box: whatever the options say, the factory returns nullptr.
 */
#include "platform/interface_box.h"

#include "platform/options.h"
#include "platform/session.h"

namespace morvik {

std::unique_ptr<PortDevice> CreateInterfaceBox(const Options& /*options*/, VirtualClock& /*clock*/) {
  return nullptr;
}

}  // namespace morvik
