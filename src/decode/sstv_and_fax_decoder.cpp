#include "decode/sstv_and_fax_decoder.h"

#include "decode/shared_front_end.h"

namespace morvik::decode {

std::unique_ptr<StreamDecoder> MakeSstvAndFaxDecoder(double rate, DecodeListener& sstv, const SstvOptions& sstv_options,
                                                     DecodeListener& fax, const FaxOptions& fax_options) {
  // The front end is the SSTV decoder's (its smoothing and block), which the fax decoders take.
  auto shared = std::make_unique<SharedFrontEnd>(rate, kSstvSmoothingSamples, kSstvBlockSamples);
  shared->Add(MakeSstvBandDecoder(shared->Front(), sstv, sstv_options));
  shared->Add(MakeFaxBandDecoder(shared->Front(), fax, fax_options));
  return shared;
}

}  // namespace morvik::decode
