/*
 * Connects the command line program to the real decoders and the mode table. RealDecoderMakers
 * fills a set of callbacks through which a run creates its decoders, so the run itself need not
 * name the concrete factories.
 */
#include "app/decode/decode_makers.h"

#include "decode/fax_decoder.h"
#include "decode/sstv_and_fax_decoder.h"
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
  // One decoder serves both kinds at a single sample rate, but each kind reports to its own
  // listener and has its own options.
  makers.both = [](double rate, decode::DecodeListener& sstv, const decode::SstvOptions& so,
                   decode::DecodeListener& fax, const decode::FaxOptions& fo) {
    return decode::MakeSstvAndFaxDecoder(rate, sstv, so, fax, fo);
  };
  return makers;
}

std::vector<std::string> SstvModeNames() {
  std::vector<std::string> names;
  // Builds a string of its own for each name, in table order.
  for (const auto& mode : modes::AllSstvModes()) names.emplace_back(mode.name);
  return names;
}

}  // namespace morvik::decode_app
