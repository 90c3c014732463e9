#include "engine/fax_screen_transfer.h"

#include "engine/engine_areas.h"
#include "engine/fax_engine.h"
#include "engine/picture_area.h"
#include "engine/primitives.h"

namespace morvik {
namespace {
constexpr int kBufferBlockBytes = 8 * kFaxScreenWidth;  // 8 full rows of the ImageBuffer
}  // namespace

void ShowBuffer(EngineAreas& areas) {
  FaxEngineState& s = areas.fax_engine;
  Display& display = areas.platform.display;
  const std::uint8_t* level_map = areas.request.LevelMap();
  if (s.function_code == kShowBufferFirst) {
    s.column = 0;
    s.row = 0;
  }
  // Outside the screen (more blocks than a screen holds) the pixel writes are ignored.
  for (int i = 0; i < kBufferBlockBytes; ++i) {
    const std::uint8_t b = areas.image_buffer[s.buffer_position++];
    display.PutPixel(s.column, s.row, level_map[b]);
    if (++s.column == kFaxScreenWidth) {
      s.column = 0;
      ++s.row;
    }
  }
}

void RemapPicture(EngineAreas& areas) {
  FaxEngineState& s = areas.fax_engine;
  Display& display = areas.platform.display;
  const std::uint8_t* level_map = areas.request.LevelMap();
  s.column = kPictureAreaLeft;
  s.row = 0;
  // Each pixel is read before it is written; PlotNext then moves on.
  while (s.row < kPictureAreaRows) {
    s.io.level = display.GetPixel(s.column, s.row);
    PlotNext(display, s, level_map[s.io.level]);
  }
}

}  // namespace morvik
