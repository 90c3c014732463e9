#pragma once
// The SSTV picture decoder: finds every picture in a stream (by its VIS header, or by its line
// syncs alone), fits its line timing and reports its rows in colour.
#include <memory>
#include <optional>
#include <string>

#include "decode/events.h"
#include "decode/shared_front_end.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {

struct SstvOptions {
  std::string forced_mode;            // a mode name from the mode table; empty: found automatically
  std::optional<double> clock_ppm;    // known sound-card clock error; unset: measured
  bool straighten = true;             // false (--no-slant): keep the raw timing
  std::optional<modes::Levels> levels;  // the luminance modes' scale; unset: told per picture
};

// The frequency the sync and header detectors read is the front end's, averaged over this many
// working samples (1.5 ms: short against the shortest sync, Martin's 4.9 ms, long enough to calm
// the noise); the decoder takes the band of this many input samples at a time.
inline constexpr int kSstvSmoothingSamples = 9;
inline constexpr std::size_t kSstvBlockSamples = 4096;

// The decoder with a front end of its own.
std::unique_ptr<StreamDecoder> MakeSstvDecoder(double sample_rate, DecodeListener& listener,
                                               const SstvOptions& options = {});
// The decoder on a front end shared with other decoders; `front` must smooth over
// kSstvSmoothingSamples and outlive the decoder.
std::unique_ptr<BandDecoder> MakeSstvBandDecoder(const FrontEnd& front, DecodeListener& listener,
                                                 const SstvOptions& options = {});

}  // namespace morvik::decode
