#pragma once
// An SSTV transmission of a picture in any mode of the mode table: the VIS header (leader,
// break, leader, start bit, seven data bits least significant first, parity bit, stop bit), the
// mode's extra first sync or start header where it has one, then every line as the table lays it
// out, the colours converted as the mode defines.
#include "encode/fm_synth.h"
#include "modes/sstv_modes.h"
#include "picture/image.h"

namespace morvik::encode {

// Silence before the header and after the last line, so a receiver sees the whole signal.
constexpr double kSstvQuietSeconds = 0.25;

// The length of the whole transmission, seconds.
double SstvTransmissionSeconds(const modes::SstvMode& mode);

// `picture` is RGB, mode.width_px x mode.height_px.
void EncodeSstv(const modes::SstvMode& mode, const picture::Image& picture, FmSynth& synth);

}  // namespace morvik::encode
