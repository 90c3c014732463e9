#pragma once
// The real decoders and the mode names, as the program and the fuzz target use them.
#include <string>
#include <vector>

#include "app/decode/decode_run.h"

namespace morvik::decode_app {

// The SSTV and fax decoders of src/decode/.
DecoderMakers RealDecoderMakers();
// The SSTV mode names of the mode table, in its order (--mode takes these and the fax modes).
std::vector<std::string> SstvModeNames();

}  // namespace morvik::decode_app
