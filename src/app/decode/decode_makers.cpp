/*
 * Supplies the factories through which a run gets its decoders: one for SSTV, one for fax, and one
 * that feeds both from a single front end. Each maker builds a new decoder for the given sample
 * rate, listener and options.
 */
#include "app/decode/decode_makers.h"

#include "decode/fax_decoder.h"
#include "decode/sstv_decoder.h"
#include "modes/sstv_modes.h"

namespace morvik::decode_app {

DecoderMakers RealDecoderMakers() {
  DecoderMakers makers;
  makers.sstv = [](double rate, decode::DecodeListener& listener, const decode::SstvOptions& o) {
    return decode::MakeSstvDecoder(rate, listener, o);
  };
  makers.fax = [](double rate, decode::DecodeListener& listener, const decode::FaxOptions& o) {
    return decode::MakeFaxDecoder(rate, listener, o);
  };
  makers.both = [](double rate, decode::DecodeListener& sstv, const decode::SstvOptions& so,
                   decode::DecodeListener& fax, const decode::FaxOptions& fo) -> std::unique_ptr<decode::StreamDecoder> {
    // The front end must exist before the two band decoders, which are built on its Front(). It is
    // set up once, with the SSTV smoothing and block sizes, and the fax decoder works from that
    // same front end.
    auto shared = std::make_unique<decode::SharedFrontEnd>(rate, decode::kSstvSmoothingSamples, decode::kSstvBlockSamples);
    shared->Add(decode::MakeSstvBandDecoder(shared->Front(), sstv, so));
    shared->Add(decode::MakeFaxBandDecoder(shared->Front(), fax, fo));
    return shared;
  };
  return makers;
}

std::vector<std::string> SstvModeNames() {
  std::vector<std::string> names;
  for (const auto& mode : modes::AllSstvModes()) names.emplace_back(mode.name);
  return names;
}

}  // namespace morvik::decode_app
