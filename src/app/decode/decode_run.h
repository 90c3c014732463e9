#pragma once
// morvik-decode's run: the checks made before any decoding, then every recording read once (or
// every live source, each on its own thread, until it ends or the run is interrupted) through
// every decoder wanted, with the pictures saved and reported.
#include <atomic>
#include <functional>
#include <memory>

#include "app/decode/decode_console.h"
#include "app/decode/decode_options.h"
#include "service/input_channel.h"

namespace morvik::decode_app {

// Exit statuses.
inline constexpr int kExitRead = 0;          // every input read, pictures found or not
inline constexpr int kExitFault = 1;         // a picture could not be saved, or the device stopped
inline constexpr int kExitUsage = 2;         // bad option, recording, device or folder
inline constexpr int kExitInterrupted = 130; // recordings left unread at an interrupt

// How the decoders are made: the real ones in the program, scripted ones in tests.
using DecoderMakers = service::DecoderMakers;

struct RunControl {
  // Set (by a signal handler, say) to stop reading; pictures in progress are saved.
  std::atomic<bool>* interrupted = nullptr;
  // Called for each input channel before it reads (a recording's on the thread that reads it, a
  // live source's on the calling thread): where further listeners of every source are attached.
  std::function<void(service::InputChannel&)> attach;
};

int RunDecode(const DecodeOptions& options, const DecoderMakers& makers, Console& console, const RunControl& control = {});

}  // namespace morvik::decode_app
