#pragma once
// Recordings in the MP, MR and ML modes (16-bit VIS headers) and the narrow MP-N and MC-N modes
// (the four-symbol FSK header, 1900 Hz syncs, video 2044..2300 Hz), and FSK IDs after a picture,
// built from the public timings and nothing of the program under test:
//   MP:   sync 9 ms, porch 1 ms, Y(n), R-Y, B-Y, Y(n+1), each of T ms; 320 x 256, 128 syncs
//   MR:   sync 9, porch 1, Y of T, R-Y and B-Y of T/2, each scan's last pixel held 0.1 ms; 320 x 256
//   ML:   as MR, 640 x 496
//   MP-N: as MP on the narrow tones; MC-N: sync 8, porch 0.5, R, G, B of T each; 320 x 256
//   16-bit VIS: leaders and break as the 8-bit one, start bit, sixteen bits least significant
//   first (low byte 0x23), stop bit. Narrow header: 1900 Hz 300 ms, 2100 Hz 100 ms, 1900 Hz 22 ms,
//   symbols 0x2D, 0x15, N, N xor 0x15 (six bits of 22 ms, least significant first, 1 = 1900 Hz).
//   FSK ID with a lead-in: 1500 Hz 300 ms (1900 after a narrow mode), 2100 Hz 100 ms, 1900 Hz
//   22 ms, symbols 0x2A, the call (ASCII - 0x20), 0x01, the XOR of the call's symbols, 2100 Hz
//   100 ms; without one: symbols 0x20, 0x2A, the call, 0x01, straight after the last line.
#include <string>
#include <vector>

#include "support/sstv_colour_signal.h"

namespace morvik::test {

struct ExtendedModeInfo {
  const char* name;   // as --list-modes prints it
  int code;           // 16-bit VIS, or the narrow header's N
  bool narrow;
  char family;        // 'P' MP, 'R' MR/ML, 'C' MC
  int width, height;
  double scan_ms;     // T
  double line_ms;     // sync to sync (MP: two picture lines)
};

// The nineteen modes, MP73 ... ML320 then MP73-N ... MC180-N.
const std::vector<ExtendedModeInfo>& ExtendedModes();
const ExtendedModeInfo& ExtendedModeNamed(const std::string& name);

enum class FskIdForm { kLeadIn, kBare };

struct ExtendedSignalOptions {
  int sample_rate = 11025;
  double amplitude = 0.5;
  double lead_in_seconds = 0.5, tail_seconds = 1.0;
  bool header = true;
  ColourMatrix matrix = ColourMatrix::kStudio;
  std::string fskid;                 // sent after the picture; empty: none
  FskIdForm fskid_form = FskIdForm::kLeadIn;
  bool fskid_bad_check = false;      // the check symbol sent wrong
  int code = -1;                     // the header's code instead of the mode's (-1: the mode's)
  int syncs = -1;                    // sync-to-sync lines sent; -1: all
};

struct ExtendedSignal {
  std::vector<float> samples;
  int sample_rate = 0;
  double vis_start = -1;   // seconds: where the header begins
  double picture_start = 0;
  double end = 0;          // end of the last line
  int rows = 0;            // picture rows sent
};

ExtendedSignal MakeExtendedSignal(const std::string& mode, const RgbImage& picture, const ExtendedSignalOptions& o = {});

// An FSK ID from the synthesiser's present time on; `bad_check`: its check symbol wrong.
void AppendFskId(class ToneSynth& synth, const std::string& call, FskIdForm form, bool narrow, bool bad_check = false);

}  // namespace morvik::test
