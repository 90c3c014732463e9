#pragma once
// The fax decoders: radiofax charts (any IOC and line rate, started and stopped by their own
// signals) and MORVIK fax pictures, at full resolution.
#include <memory>
#include <optional>
#include <string>

#include "decode/events.h"
#include "decode/shared_front_end.h"

namespace morvik::decode {

struct FaxOptions {
  std::string forced_mode;            // "wefax" or "morvik-fax"; empty: found automatically
  int lpm = 0;                        // lines per minute given (--lpm); 0: from the phasing
  int ioc = 0;                        // index of cooperation given; 0: from the start signal
  std::optional<double> clock_ppm;    // known sound-card clock error; unset: measured
  bool straighten = true;             // false (--no-slant): keep the raw timing
};

// The decoder with a front end of its own. Rates under 6 kHz cannot carry the fax band: such a
// stream is read and nothing is found.
std::unique_ptr<StreamDecoder> MakeFaxDecoder(double sample_rate, DecodeListener& listener,
                                              const FaxOptions& options = {});
// The decoder on a front end shared with other decoders (any smoothing); `front` must outlive
// it. Nothing, where the front end's rate cannot carry the fax band.
std::unique_ptr<BandDecoder> MakeFaxBandDecoder(const FrontEnd& front, DecodeListener& listener,
                                                const FaxOptions& options = {});

}  // namespace morvik::decode
