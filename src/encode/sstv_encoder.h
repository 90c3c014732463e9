#pragma once
// An SSTV transmission of a picture in any mode of the mode table: the VIS header (leader,
// break, leader, start bit, seven data bits least significant first and a parity bit, or sixteen
// data bits, stop bit; the narrow modes' FSK header), the mode's extra first sync or start header
// where it has one, then every line as the table lays it out, the colours converted as the mode
// defines; after it, an FSK ID and a CW ID when asked for.
#include <cstddef>
#include <string>
#include <string_view>

#include "encode/fm_synth.h"
#include "modes/sstv_modes.h"
#include "picture/image.h"

namespace morvik::encode {

// Silence before the header and after the last line, so a receiver sees the whole signal.
constexpr double kSstvQuietSeconds = 0.25;

struct SstvSendOptions {
  modes::Levels levels = modes::Levels::kStudio;  // the luminance modes' scale
  std::string fskid;  // a call sign sent as an FSK ID after the picture (empty: none)
  std::string cwid;   // a call sign sent in Morse after that, as "DE CALL" (empty: none)
};

// The characters an FSK ID carries (six bits each: ASCII 0x20..0x5F, so no lower case) and how
// many; morvik-encode checks a call sign against these.
constexpr std::size_t kFskIdLongest = 16;
bool FskIdSendable(std::string_view call);
// Whether every character has a Morse code (letters, digits, '/', '?', '.', ',', '=', space).
bool CwIdSendable(std::string_view call);

// The length of the whole transmission, seconds.
double SstvTransmissionSeconds(const modes::SstvMode& mode, const SstvSendOptions& options = {});

// `picture` is RGB, mode.width_px x mode.height_px.
void EncodeSstv(const modes::SstvMode& mode, const picture::Image& picture, FmSynth& synth,
                const SstvSendOptions& options = {});

}  // namespace morvik::encode
