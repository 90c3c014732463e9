#pragma once
// The SSTV picture decoder: finds every picture in a stream (by its VIS header, or by its line
// syncs alone), fits its line timing and reports its rows in colour.
#include <memory>
#include <optional>
#include <string>

#include "decode/events.h"

namespace morvik::decode {

struct SstvOptions {
  std::string forced_mode;            // a mode name from the mode table; empty: found automatically
  std::optional<double> clock_ppm;    // known sound-card clock error; unset: measured
  bool straighten = true;             // false (--no-slant): keep the raw timing
};

std::unique_ptr<StreamDecoder> MakeSstvDecoder(double sample_rate, DecodeListener& listener,
                                               const SstvOptions& options = {});

}  // namespace morvik::decode
