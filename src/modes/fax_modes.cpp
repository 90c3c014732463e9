/*
 * Looks up radiofax settings by linear search: an unlisted index gives nullptr, an unlisted line
 * rate gives false.
 */
#include "modes/fax_modes.h"

#include <algorithm>

namespace morvik::modes {

const RadiofaxIoc* FindRadiofaxIoc(int ioc) {
  for (const RadiofaxIoc& r : kRadiofaxIocs)
    if (r.ioc == ioc) return &r;
  return nullptr;
}

bool IsRadiofaxLpm(int lpm) {
  return std::find(std::begin(kRadiofaxLpms), std::end(kRadiofaxLpms), lpm) != std::end(kRadiofaxLpms);
}

}  // namespace morvik::modes
