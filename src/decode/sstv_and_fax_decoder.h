#pragma once
// The SSTV decoder and the fax decoders on one shared front end (decode/shared_front_end.h):
// what a run that looks for every kind of picture feeds, so the audio is filtered once.
#include <memory>

#include "decode/events.h"
#include "decode/fax_decoder.h"
#include "decode/sstv_decoder.h"

namespace morvik::decode {

// `sstv` hears the SSTV pictures, `fax` the charts and MORVIK fax pictures.
std::unique_ptr<StreamDecoder> MakeSstvAndFaxDecoder(double rate, DecodeListener& sstv, const SstvOptions& sstv_options,
                                                     DecodeListener& fax, const FaxOptions& fax_options);

}  // namespace morvik::decode
