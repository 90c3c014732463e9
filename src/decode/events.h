#pragma once
// What a picture decoder reports while it reads a stream of audio. The decoders know nothing of
// files or screens: the PNG writer, the JSON lines, the progress bar and the live window are
// listeners of these events, and tests listen with a recorder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "decode/state_hash.h"

namespace morvik::decode {

// A picture has begun.
struct PictureStart {
  std::string mode;     // the mode's name as --list-modes prints it ("robot36", "wefax", ...)
  int vis = -1;         // VIS code read from the header; -1 when the picture was found without one
  int width = 0;        // pixels a row
  int height = 0;       // rows expected; 0 when open-ended (a chart runs until its stop signal)
  int channels = 3;     // bytes a pixel: 3 = RGB, 1 = grey
  double start_s = 0;   // seconds into the stream where the picture (its header, if any) begins
  int ioc = 0;          // charts only: index of cooperation
  int lpm = 0;          // charts only: lines per minute
};

// A picture has ended; its figures.
struct PictureEnd {
  double end_s = 0;       // seconds into the stream where the last line ended
  int lines = 0;          // rows received (rows 0..lines-1 hold picture; an SSTV picture found from
                          // its syncs partway through holds them at its last rows); 0: too little
                          // came to keep (an SSTV picture under a quarter), nothing to save
  double clock_ppm = 0;   // sound-card clock correction applied (measured or given)
  double offset_hz = 0;   // receiver tuning error measured and corrected
  double snr_db = 0;      // signal-to-noise ratio measured over the picture, in 3 kHz
  double complete = 0;    // share of the mode's lines received, 0..1 (a chart that ended: 1)
  std::string levels;     // luminance scale the sender used: "studio" or "full"; empty for RGB
                          // modes and charts
  std::string fskid;      // call sign read from an FSK ID after the picture; empty when none
};

// A picture header read whole whose code names no mode.
struct HeardHeader {
  int code = 0;         // as read: the VIS byte with its parity bit, a 16-bit code, or a narrow
                        // header's (the mode's number in its third symbol)
  double start_s = 0;   // seconds into the stream where the header began
};

class DecodeListener {
 public:
  virtual ~DecodeListener() = default;
  virtual void PictureStarted(const PictureStart&) {}
  // Row `row` of the current picture, width * channels bytes. A row may come more than once (a
  // preview first, then the row again once the line fit has straightened it); once a row has
  // come with `final` set it never changes again, so a listener may write it out.
  virtual void LineReady(int /*row*/, std::span<const std::uint8_t> /*pixels*/, bool /*final*/) {}
  virtual void PictureEnded(const PictureEnd&) {}
  virtual void HeaderHeard(const HeardHeader&) {}
};

// A decoder fed blocks of mono audio (floats in -1..1) at the rate it was made for.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  virtual void Feed(const float* samples, std::size_t count) = 0;
  // The stream has ended: a picture in progress ends with what came.
  virtual void Finish() = 0;

  // For decoding one recording in stretches on several threads: a stretch's decoder starts
  // partway in, and takes over from the one before it at a sample where their states are the
  // same, from which on both would give the same events.
  // Sets a new decoder up as if `samples` samples had been fed already, `feed` at a time: its
  // positions, and the counters and phasors that depend on the count alone; what depends on the
  // audio is as after silence. False: it cannot start partway.
  virtual bool StartAt(std::int64_t samples, std::size_t /*feed*/) { return samples == 0; }
  // Adds to `hash` everything the decoder's further events depend on (between two Feed calls);
  // false where it cannot say, and no state is compared.
  virtual bool AddState(StateHash& /*hash*/) const { return false; }
  // Whether it has read something of its state that starting partway could not give it: its
  // events since may differ from a whole pass's.
  virtual bool Unsure() const { return false; }
};

}  // namespace morvik::decode
