#pragma once
// Checking what the SSTV decoder made of a generated recording: an event recorder that keeps
// every picture (its start, its rows as last delivered, its end), a test card of flat colour
// patches, and the mean absolute RGB error over the inside of those patches.
#include <cstdint>
#include <string>
#include <vector>

#include "decode/events.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {

struct DecodedPicture {
  decode::PictureStart start;
  decode::PictureEnd end;
  bool ended = false;
  std::vector<std::uint8_t> pixels;  // width x height x channels, rows as last delivered
  std::vector<std::uint8_t> final_rows;  // per row: came with `final` set
  int previews = 0, finals = 0;
  bool final_changed = false;        // a row came again after it had come final
};

class PictureRecorder : public decode::DecodeListener {
 public:
  void PictureStarted(const decode::PictureStart& s) override;
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override;
  void PictureEnded(const decode::PictureEnd& e) override;
  void HeaderHeard(const decode::HeardHeader& h) override { headers.push_back(h); }
  std::vector<DecodedPicture> pictures;
  std::vector<decode::HeardHeader> headers;  // headers of no mode
  int events_out_of_order = 0;  // a row or an end without a picture started
};

// Feeds `samples` to a fresh SSTV decoder in blocks of `block` samples and returns what it saw.
std::vector<DecodedPicture> DecodeSstv(const std::vector<float>& samples, int sample_rate,
                                       const std::string& forced_mode = "", std::size_t block = 4000);

// Patches of flat colour (saturated primaries, greys, skin and sky tones) in a 4 x 3 grid.
RgbImage PatchCard(int width, int height);

// Mean absolute error (of 255) over R, G, B inside the patches, the patches' edges left out
// (`margin_px` across, `margin_rows` down). Rows [first_row, end_row) only; grey pictures are
// compared with the card's luminance.
double PatchError(const RgbImage& card, const DecodedPicture& got, int margin_px, int margin_rows,
                  int first_row = 0, int end_row = -1);

}  // namespace morvik::test
