#pragma once
// Fax transmissions of a picture: the station's MORVIK fax (start signal, phasing lines, 480
// lines of 512 pixels in 16 grey steps, one 512 µs tick a pixel) and radiofax charts (start
// signal at the IOC's rate, phasing lines, the picture, stop signal, black).
#include "encode/fm_synth.h"
#include "modes/fax_modes.h"
#include "picture/image.h"

namespace morvik::encode {

constexpr double kFaxQuietSeconds = 0.25;

// `picture` is RGB, 512 x 480.
void EncodeMorvikFax(const picture::Image& picture, FmSynth& synth);
double MorvikFaxSeconds();

// `picture` is RGB, ioc.width_px wide, any number of rows.
void EncodeRadiofax(const modes::RadiofaxIoc& ioc, int lpm, const picture::Image& picture, FmSynth& synth);
// Phasing lines sent at a line rate: the table's count, or more to last its phasing time.
int RadiofaxPhasingLines(int lpm);

}  // namespace morvik::encode
