#pragma once
// The fax decoders: radiofax charts (any IOC and line rate, started and stopped by their own
// signals) and MORVIK fax pictures, at full resolution.
#include <memory>
#include <optional>
#include <string>

#include "decode/events.h"

namespace morvik::decode {

struct FaxOptions {
  std::string forced_mode;            // "wefax" or "morvik-fax"; empty: found automatically
  int lpm = 0;                        // lines per minute given (--lpm); 0: from the phasing
  int ioc = 0;                        // index of cooperation given; 0: from the start signal
  std::optional<double> clock_ppm;    // known sound-card clock error; unset: measured
  bool straighten = true;             // false (--no-slant): keep the raw timing
};

std::unique_ptr<StreamDecoder> MakeFaxDecoder(double sample_rate, DecodeListener& listener,
                                              const FaxOptions& options = {});

}  // namespace morvik::decode
