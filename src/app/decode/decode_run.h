#pragma once
// morvik-decode's run: the checks made before any decoding, then every recording (or the
// capture device) read once through every decoder wanted, with the pictures saved and reported.
#include <atomic>
#include <functional>
#include <memory>

#include "app/decode/decode_console.h"
#include "app/decode/decode_options.h"
#include "decode/fax_decoder.h"
#include "decode/sstv_decoder.h"

namespace morvik::decode_app {

// Exit statuses.
inline constexpr int kExitRead = 0;          // every input read, pictures found or not
inline constexpr int kExitFault = 1;         // a picture could not be saved, or the device stopped
inline constexpr int kExitUsage = 2;         // bad option, recording, device or folder
inline constexpr int kExitInterrupted = 130; // recordings left unread at an interrupt

// How the decoders are made: the real ones in the program, scripted ones in tests.
struct DecoderMakers {
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::SstvOptions&)> sstv;
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::FaxOptions&)> fax;
  // Both on one shared front end, where both are wanted (unset: the two above, each on its own).
  std::function<std::unique_ptr<decode::StreamDecoder>(double, decode::DecodeListener&, const decode::SstvOptions&,
                                                       decode::DecodeListener&, const decode::FaxOptions&)>
      both;
};

struct RunControl {
  // Set (by a signal handler, say) to stop reading; pictures in progress are saved.
  std::atomic<bool>* interrupted = nullptr;
};

int RunDecode(const DecodeOptions& options, const DecoderMakers& makers, Console& console, const RunControl& control = {});

}  // namespace morvik::decode_app
