#include "engine/fax_screen_reduction.h"

#include "engine/engine_areas.h"
#include "engine/picture_area.h"

namespace morvik {

namespace {
// The SSTV window's 200 rows: 64 black columns, then 256 columns each summing a 2 x 2 block of
// the PictureArea from row 40 down.
constexpr int kSstvRows = Display::kSstvHeight;
constexpr int kBlackColumns = 64, kReducedColumns = 256, kFirstFaxRow = 40, kFirstFaxColumn = kPictureAreaLeft;
}  // namespace

void ReduceFaxScreen(EngineAreas& areas) {
  const Display& d = areas.platform.display;
  std::uint8_t* out = areas.image_buffer.data();
  for (int r = 0; r < kSstvRows; ++r) {
    const int y = kFirstFaxRow + 2 * r;
    for (int c = 0; c < kBlackColumns; ++c) *out++ = 0;
    for (int c = 0; c < kReducedColumns; ++c) {
      const int x = kFirstFaxColumn + 2 * c;
      *out++ = static_cast<std::uint8_t>(d.GetPixel(x, y) + d.GetPixel(x + 1, y) + d.GetPixel(x, y + 1) +
                                         d.GetPixel(x + 1, y + 1));
    }
  }
}

}  // namespace morvik
