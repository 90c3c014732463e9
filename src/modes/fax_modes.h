#pragma once
// The fax transmissions as data: radiofax (HF weather fax) by index of cooperation and line rate,
// and the station's own MORVIK fax line format. The decoder and the encoder read the same rows.
#include <string_view>

namespace morvik::modes {

// Radiofax tones and signals common to every IOC and line rate.
struct RadiofaxSignal {
  double black_hz;             // picture black; grey levels linear up to white
  double white_hz;
  double start_seconds;        // start signal: the video switched black/white at the IOC's rate
  double stop_hz;              // stop signal: black/white alternation rate, both IOCs
  double stop_seconds;
  double black_after_stop_seconds;
  double phasing_white_fraction;  // each phasing line: white for this share of the line from its
                                  // start (the line start), black for the rest
  int phasing_lines_sent;      // phasing lines an encoder sends (stations send 30 s worth)
  double phasing_seconds_sent;  // ... or this long, whichever is longer
};
inline constexpr RadiofaxSignal kRadiofax = {
    .black_hz = 1500.0,
    .white_hz = 2300.0,
    .start_seconds = 5.0,
    .stop_hz = 450.0,
    .stop_seconds = 5.0,
    .black_after_stop_seconds = 10.0,
    .phasing_white_fraction = 0.05,
    .phasing_lines_sent = 20,
    .phasing_seconds_sent = 10.0,
};

// One index of cooperation: its start signal and its line width.
struct RadiofaxIoc {
  int ioc;
  double start_hz;  // black/white alternation rate of the start signal
  int width_px;     // pixels a line for square pixels: IOC x pi, truncated
  int default_lpm;  // line rate used when a chart gives none
};
inline constexpr RadiofaxIoc kRadiofaxIocs[] = {
    {.ioc = 576, .start_hz = 300.0, .width_px = 1809, .default_lpm = 120},
    {.ioc = 288, .start_hz = 675.0, .width_px = 904, .default_lpm = 120},
};

// Standard drum speeds, lines per minute.
inline constexpr int kRadiofaxLpms[] = {60, 90, 120, 240};

const RadiofaxIoc* FindRadiofaxIoc(int ioc);
bool IsRadiofaxLpm(int lpm);
inline double RadiofaxLineSeconds(int lpm) { return 60.0 / lpm; }

// MORVIK fax, in ticks of 512 µs: start signal of white/black half-cycles, phasing lines of sync
// then white, picture lines of sync then one pixel a tick.
struct MorvikFaxFormat {
  double tick_seconds;
  double sync_hz, black_hz, white_hz;
  int grey_steps;              // grey n of grey_steps - 1 at black + n x (white - black) / 15
  int start_cycles;            // white half then black half
  int start_half_ticks;
  int phasing_lines;           // sync then white_px ticks of white
  int sync_ticks;
  int width_px;                // one tick each
  int height_lines;
  int LineTicks() const { return sync_ticks + width_px; }
  double LineSeconds() const { return LineTicks() * tick_seconds; }
  double StartRateHz() const { return 1.0 / (2 * start_half_ticks * tick_seconds); }
  double StartSeconds() const { return start_cycles * 2 * start_half_ticks * tick_seconds; }
};
inline constexpr MorvikFaxFormat kMorvikFax = {
    .tick_seconds = 512e-6,
    .sync_hz = 1200.0,
    .black_hz = 1500.0,
    .white_hz = 2300.0,
    .grey_steps = 16,
    .start_cycles = 1220,
    .start_half_ticks = 4,
    .phasing_lines = 20,
    .sync_ticks = 10,
    .width_px = 512,
    .height_lines = 480,
};

// Mode names as --list-modes prints them.
inline constexpr std::string_view kWefaxModeName = "wefax";
inline constexpr std::string_view kMorvikFaxModeName = "morvik-fax";

}  // namespace morvik::modes
