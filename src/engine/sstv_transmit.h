#pragma once
// SSTV send functions 20 (8-second) and 21 (36-second black-and-white) with their VIS header.
#include <cstdint>

namespace morvik {

struct Station;
class Primitives;
struct SstvEngineState;

// One send mode: the VIS data byte and how the SstvScreen is walked and timed.
struct SstvSendMode {
  std::uint8_t vis_byte;        // seven-bit VIS code with even parity in bit 7
  int first_x;                  // first pixel read on row 0
  int pixels_per_line;
  int pixel_step;               // screen bytes from one sent pixel to the next
  int rows_used;
  int row_step;                 // screen rows from one used row to the next
  int porch_before_ticks;       // black between the sync and the pixels
  int porch_after_ticks;        // black after the pixels
};

constexpr int kSendLeadInTicks = 512;  // the preamble's 00h is held this long before the VIS
constexpr int kVisBits = 10;           // start bit, eight data bits, stop bit
constexpr int kVisShortBitTicks = 58;  // bits alternate 58, 59, 58, ... (585 ticks in all)
constexpr int kVisLongBitTicks = 59;
constexpr int kSendSyncTicks = 10;
constexpr int kRepeatEveryRows = 5;    // every fifth used row is sent twice

constexpr SstvSendMode kSendBw8Mode{0x82, 57, 120, 2, 100, 2, 0, 0};
constexpr SstvSendMode kSendBw36Mode{0x8E, 64, 256, 1, 200, 1, 13, 14};

// Sends the picture on the SstvScreen in the mode of s.function_code (20 or 21).
void RunSstvSend(Station& station, Primitives& p, SstvEngineState& s);

}  // namespace morvik
