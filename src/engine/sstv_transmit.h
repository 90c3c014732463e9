#pragma once
// SSTV send functions 20 (8-second) and 21 (36-second black-and-white) with their VIS header.
#include <cstdint>

namespace morvik {

struct EngineAreas;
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

// 8-second black and white: every other pixel of every other row, 120 x 100.
constexpr SstvSendMode kSendBw8Mode{
    .vis_byte = 0x82,
    .first_x = 57,
    .pixels_per_line = 120,
    .pixel_step = 2,
    .rows_used = 100,
    .row_step = 2,
    .porch_before_ticks = 0,
    .porch_after_ticks = 0,
};
// 36-second black and white: 256 pixels of each of the 200 rows.
constexpr SstvSendMode kSendBw36Mode{
    .vis_byte = 0x8E,
    .first_x = 64,
    .pixels_per_line = 256,
    .pixel_step = 1,
    .rows_used = 200,
    .row_step = 1,
    .porch_before_ticks = 13,
    .porch_after_ticks = 14,
};

// Sends the picture on the SstvScreen in the mode of s.function_code (20 or 21). The abort key,
// polled after each line, ends it with the tone off and EngineAborted.
void RunSstvSend(EngineAreas& areas, Primitives& p, SstvEngineState& s);

}  // namespace morvik
