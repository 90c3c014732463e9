/*
 * Keeps a screen in memory for two graphics modes and one text mode, and turns it into RGB bytes
 * on request. SetMode points pixels_ at the current mode's store, loads a default palette and
 * clears; drawing then works on that store, while text mode keeps characters and attributes in
 * cells. Printing goes through a cursor counted from 1, which wraps and scrolls. Render looks
 * colours up in the palette only at the end, so a palette change also recolours what is already
 * drawn.
 */
#include "platform/screen/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/screen/font.h"

namespace morvik {
namespace {

constexpr int kTextCols = 80, kTextRows = 25;

constexpr Rgb6 kEgaPalette[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// The adapter's default 256-colour palette: the 16 EGA colours, 16 greys, then nine rings of
// 24 hues (three brightnesses, three saturations each), then eight blacks.
void DefaultVgaPalette(std::array<Rgb6, 256>& p) {
  for (int i = 0; i < 16; ++i) p[i] = kEgaPalette[i];
  constexpr std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {greys[i], greys[i], greys[i]};
  constexpr std::uint8_t rings[9][5] = {{0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Each entry picks, for red, green and blue, one of a ring's five levels: {0, 0, 4} with the
  // first ring gives {0, 0, 63}, a full blue at index 32. The 9 * 24 = 216 colours end at index
  // 247, which leaves the last eight for black.
  constexpr std::uint8_t hue[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                       {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                       {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                       {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int n = 32;
  for (const auto& ring : rings)
    for (const auto& h : hue) p[n++] = {ring[h[0]], ring[h[1]], ring[h[2]]};
  for (; n < 256; ++n) p[n] = {0, 0, 0};
}

// Scales 0..63 to 0..255; adding 31, about half the divisor, rounds to the nearest value: 21
// becomes 85, 42 becomes 170 and 63 becomes 255.
std::uint8_t To8Bit(std::uint8_t c6) { return static_cast<std::uint8_t>((c6 * 255 + 31) / 63); }

}  // namespace

// SetMode keeps a raw pointer into these buffers, so they need their full size before it runs and
// must not be resized afterwards.
Display::Display()
    : fax_(kFaxWidth * kFaxHeight, 0),
      sstv_(kSstvWindowBytes, 0),
      text_cells_(kTextCols * kTextRows, ' '),
      text_attr_(kTextCols * kTextRows, kTextForeground) {
  SetMode(DisplayMode::kText80x25);
}

void Display::SetMode(DisplayMode mode) {
  // Must be set before the call to Clear at the end, which chooses what to wipe by mode_.
  mode_ = mode;
  switch (mode) {
    case DisplayMode::kFax640x480:
      pixels_ = fax_.data();
      pixels_width_ = kFaxWidth;
      pixels_height_ = kFaxHeight;
      pixel_mask_ = 0x0F;
      break;
    case DisplayMode::kSstv320x200:
      pixels_ = sstv_.data();
      pixels_width_ = kSstvWidth;
      pixels_height_ = kSstvHeight;
      pixel_mask_ = 0xFF;
      break;
    case DisplayMode::kText80x25:
      // With a size of 0 by 0, FillBox clips every box away and returns before it would use the
      // null pointer.
      pixels_ = nullptr;
      pixels_width_ = pixels_height_ = 0;
      break;
  }
  if (mode == DisplayMode::kSstv320x200) {
    std::fill(sstv_.begin(), sstv_.end(), 0);  // a mode switch clears the whole window
    DefaultVgaPalette(palette_);
  } else {
    for (int i = 0; i < 256; ++i) palette_[i] = i < 16 ? kEgaPalette[i] : Rgb6{};
  }
  text_colour_ = mode == DisplayMode::kText80x25 ? kTextForeground : kDefaultForeground;
  Clear();
}

void Display::Clear() {
  switch (mode_) {
    case DisplayMode::kFax640x480:
      std::fill(fax_.begin(), fax_.end(), 0);
      break;
    case DisplayMode::kSstv320x200:
      // Clearing the mode blanks the visible picture; the hidden tail of the window is kept.
      std::fill(sstv_.begin(), sstv_.begin() + kSstvWidth * kSstvHeight, 0);
      break;
    case DisplayMode::kText80x25:
      std::fill(text_cells_.begin(), text_cells_.end(), ' ');
      std::fill(text_attr_.begin(), text_attr_.end(), kTextForeground);
      break;
  }
  cursor_row_ = cursor_column_ = 1;
  ++changes_;
}

void Display::SetPalette(int index, Rgb6 colour) {
  // Out-of-range input wraps instead of failing: index 256 sets entry 0, and a component of 64
  // becomes 0.
  palette_[static_cast<std::size_t>(index & 0xFF)] = {static_cast<std::uint8_t>(colour.r & 63),
                                                       static_cast<std::uint8_t>(colour.g & 63),
                                                       static_cast<std::uint8_t>(colour.b & 63)};
  ++changes_;
}

// Red sits in the lowest byte and blue in the third: 0x3F0000 is full blue. The top byte is
// ignored.
void Display::SetPalettePacked(int index, std::uint32_t bgr) {
  SetPalette(index, {static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
                     static_cast<std::uint8_t>((bgr >> 16) & 0xFF)});
}

int Display::Width() const {
  switch (mode_) {
    case DisplayMode::kFax640x480: return kFaxWidth;
    case DisplayMode::kSstv320x200: return kSstvWidth;
    // Text cells are 8 by 16 pixels, so the text screen renders as 640 by 400.
    case DisplayMode::kText80x25: return kTextCols * 8;
  }
  return 0;
}

int Display::Height() const {
  switch (mode_) {
    case DisplayMode::kFax640x480: return kFaxHeight;
    case DisplayMode::kSstv320x200: return kSstvHeight;
    case DisplayMode::kText80x25: return kTextRows * 16;
  }
  return 0;
}

// Bresenham's line in integer arithmetic, for every direction, with both end points included. From
// (0,0) to (2,1) it visits (0,0), (1,1) and (2,1).
void Display::Line(int x0, int y0, int x1, int y1, std::uint8_t colour, std::uint16_t pattern) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (pattern & 0x8000) PutPixel(x0, y0, colour);
    // Rotates the pattern by one bit per step, drawn or not, so it repeats every 16 pixels; 0xAAAA
    // draws the first, third, fifth and so on.
    pattern = static_cast<std::uint16_t>(pattern << 1 | pattern >> 15);
    if (x0 == x1 && y0 == y1) break;
    // Both tests need the error as it was before either step; when both hold, the line moves
    // diagonally.
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void Display::Box(int x0, int y0, int x1, int y1, std::uint8_t colour, std::uint16_t pattern) {
  // Each edge starts with the pattern's highest bit.
  Line(x0, y0, x1, y0, colour, pattern);
  Line(x0, y1, x1, y1, colour, pattern);
  Line(x0, y0, x0, y1, colour, pattern);
  Line(x1, y0, x1, y1, colour, pattern);
}

void Display::FillBox(int x0, int y0, int x1, int y1, std::uint8_t colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // The part on the screen, row by row.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  // The corners are inclusive, so the last valid column is the width minus 1. A box wholly off the
  // screen ends up with its corners crossed and is dropped by the test below.
  x1 = std::min(x1, pixels_width_ - 1);
  y1 = std::min(y1, pixels_height_ - 1);
  if (x0 > x1 || y0 > y1) return;
  for (int y = y0; y <= y1; ++y) {
    std::uint8_t* row = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels_width_);
    std::fill(row + x0, row + x1 + 1, static_cast<std::uint8_t>(colour & pixel_mask_));
  }
  ++changes_;
}

int Display::TextRows() const {
  // Fax mode has 480 / 16 = 30 rows; the picture mode's 200 / 8 and the text mode both give 25.
  return mode_ == DisplayMode::kFax640x480 ? 30 : 25;
}

int Display::TextColumns() const { return mode_ == DisplayMode::kSstv320x200 ? 40 : 80; }

void Display::Locate(int row, int column) {
  cursor_row_ = std::clamp(row, 1, TextRows());
  cursor_column_ = std::clamp(column, 1, TextColumns());
}

void Display::DrawGlyph(int row, int column, unsigned char c) {
  ++changes_;
  if (mode_ == DisplayMode::kText80x25) {
    // There is no range check on this path: row and column must lie on the text screen, which the
    // cursor handling in Print and EraseBack ensures.
    const std::size_t at = static_cast<std::size_t>(row - 1) * kTextCols + (column - 1);
    text_cells_[at] = static_cast<char>(c);
    text_attr_[at] = text_colour_;
    return;
  }
  const bool tall = mode_ == DisplayMode::kFax640x480;
  const int h = tall ? 16 : 8;
  const int x0 = (column - 1) * 8, y0 = (row - 1) * h;
  if (x0 < 0 || y0 < 0 || x0 + 8 > pixels_width_ || y0 + h > pixels_height_) {
    for (int r = 0; r < h; ++r) {
      const unsigned bits = tall ? kFont8x16[c][r] : kFont8x8[c][r];
      for (int b = 0; b < 8; ++b) PutPixel(x0 + b, y0 + r, (bits & (0x80u >> b)) ? text_colour_ : 0);
    }
    return;
  }
  // The whole cell is on the screen: its rows are written straight into the pixel store (the
  // menus print thousands of cells).
  const std::uint8_t ink = text_colour_ & pixel_mask_;
  std::uint8_t* px = pixels_ + static_cast<std::size_t>(y0) * static_cast<std::size_t>(pixels_width_) + x0;
  for (int r = 0; r < h; ++r, px += pixels_width_) {
    const unsigned bits = tall ? kFont8x16[c][r] : kFont8x8[c][r];
    // The font's highest bit is the leftmost pixel. Unset bits write 0, so a glyph fully replaces
    // what its cell held, and printing a blank erases it.
    for (int b = 0; b < 8; ++b) px[b] = (bits & (0x80u >> b)) ? ink : 0;
  }
}

void Display::ScrollUp() {
  ++changes_;
  switch (mode_) {
    case DisplayMode::kText80x25:
      // The rows overlap their new place by all but one row, which memmove allows and memcpy
      // doesn't.
      std::memmove(text_cells_.data(), text_cells_.data() + kTextCols, kTextCols * (kTextRows - 1));
      std::memmove(text_attr_.data(), text_attr_.data() + kTextCols, kTextCols * (kTextRows - 1));
      std::fill(text_cells_.end() - kTextCols, text_cells_.end(), ' ');
      std::fill(text_attr_.end() - kTextCols, text_attr_.end(), kTextForeground);
      break;
    case DisplayMode::kFax640x480:
      std::memmove(fax_.data(), fax_.data() + 16 * kFaxWidth, kFaxWidth * (kFaxHeight - 16));
      std::fill(fax_.end() - 16 * kFaxWidth, fax_.end(), 0);
      break;
    case DisplayMode::kSstv320x200: {
      // Only the visible picture moves, by one text row of 8 pixel lines; the bytes behind it in
      // the window stay as they are.
      const std::size_t visible = kSstvWidth * kSstvHeight, row = 8 * kSstvWidth;
      std::memmove(sstv_.data(), sstv_.data() + row, visible - row);
      std::fill(sstv_.begin() + (visible - row), sstv_.begin() + visible, 0);
      break;
    }
  }
}

void Display::NewLine() {
  cursor_column_ = 1;
  if (cursor_row_ >= TextRows()) {
    ScrollUp();
    cursor_row_ = TextRows();
  } else {
    ++cursor_row_;
  }
}

void Display::Print(std::string_view text) {
  for (const char ch : text) {
    // Wraps only when another character comes. A text that fills the bottom row leaves the cursor
    // one past the last column without scrolling, and a PrintLine that exactly fills a row adds no
    // empty one.
    if (cursor_column_ > TextColumns()) NewLine();
    DrawGlyph(cursor_row_, cursor_column_, static_cast<unsigned char>(ch));
    ++cursor_column_;
  }
}

void Display::PrintLine(std::string_view text) {
  Print(text);
  NewLine();
}

void Display::EraseBack() {
  if (cursor_column_ > 1) {
    // After a full row the cursor stands one past the end, so this step lands on the last
    // character. From column 1 the erase goes back to the end of the row above, which lets
    // ReadLine undo wrapped input.
    --cursor_column_;
  } else if (cursor_row_ > 1) {
    --cursor_row_;
    cursor_column_ = TextColumns();
  } else {
    return;
  }
  DrawGlyph(cursor_row_, cursor_column_, ' ');
}

char Display::CharAt(int row, int column) const {
  // The graphics modes keep pixels and no characters, so there, as for positions off the screen,
  // the answer is a blank.
  if (mode_ != DisplayMode::kText80x25 || row < 1 || row > kTextRows || column < 1 || column > kTextCols)
    return ' ';
  return text_cells_[static_cast<std::size_t>(row - 1) * kTextCols + (column - 1)];
}

std::size_t Display::PlanarBlockBytes(int width, int height) {
  // Four header bytes, then for each row four bit planes, each padded to whole bytes: a block 10
  // wide and 2 high takes 4 + 2 * 4 * 2 = 20 bytes.
  return 4 + static_cast<std::size_t>(height) * 4 * ((width + 7) / 8);
}

// The caller's buffer must hold PlanarBlockBytes(width, height) bytes. Width and height are stored
// low byte first, in 16 bits each.
void Display::GetPlanarBlock(int x0, int y0, int width, int height, std::uint8_t* out) const {
  const int row_bytes = (width + 7) / 8;
  out[0] = static_cast<std::uint8_t>(width & 0xFF);
  out[1] = static_cast<std::uint8_t>(width >> 8);
  out[2] = static_cast<std::uint8_t>(height & 0xFF);
  out[3] = static_cast<std::uint8_t>(height >> 8);
  std::uint8_t* p = out + 4;
  for (int r = 0; r < height; ++r) {
    // The planes are built by setting single bits, so the row has to start at zero.
    std::memset(p, 0, 4 * static_cast<std::size_t>(row_bytes));
    for (int x = 0; x < width; ++x) {
      const std::uint8_t a = GetPixel(x0 + x, y0 + r);
      // Bit n of the colour goes to plane n: colour 5 at x = 9 sets 0x40 in the second byte of
      // planes 0 and 2.
      for (int plane = 0; plane < 4; ++plane)
        if (a & (1 << plane)) p[plane * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    p += 4 * row_bytes;
  }
}

bool Display::PutPlanarBlock(int x0, int y0, const std::uint8_t* block, std::size_t size) {
  if (size < 4) return false;
  const int width = block[0] | block[1] << 8, height = block[2] | block[3] << 8;
  // A block is drawn whole or not at all: the position and size checks come before the first
  // pixel, so a refused block leaves the screen unchanged.
  if (x0 < 0 || y0 < 0 || x0 + width > Width() || y0 + height > Height()) return false;
  // A buffer longer than its header calls for is accepted, and the surplus is ignored.
  if (PlanarBlockBytes(width, height) > size) return false;
  const int row_bytes = (width + 7) / 8;
  const std::uint8_t* p = block + 4;
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t a = 0;
      for (int plane = 0; plane < 4; ++plane)
        if (p[plane * row_bytes + x / 8] & (0x80 >> (x % 8))) a |= static_cast<std::uint8_t>(1 << plane);
      PutPixel(x0 + x, y0 + r, a);
    }
    p += 4 * row_bytes;
  }
  return true;
}

void Display::Render(std::vector<std::uint8_t>& rgb, int& width, int& height) const {
  width = Width();
  height = Height();
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::array<std::array<std::uint8_t, 3>, 256> lut;
  // Converts the palette once per call, so that each pixel costs only a table lookup.
  for (int i = 0; i < 256; ++i) lut[i] = {To8Bit(palette_[i].r), To8Bit(palette_[i].g), To8Bit(palette_[i].b)};
  std::uint8_t* out = rgb.data();
  if (mode_ == DisplayMode::kText80x25) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t cell = static_cast<std::size_t>(y / 16) * kTextCols + x / 8;
        const unsigned char c = static_cast<unsigned char>(text_cells_[cell]);
        const std::uint8_t attr = text_attr_[cell];
        const bool ink = kFont8x16[c][y % 16] & (0x80 >> (x % 8));
        // The attribute's low four bits choose the ink and the high four the background: 0x1F is
        // white on blue.
        const auto& col = lut[ink ? (attr & 0x0F) : (attr >> 4)];
        *out++ = col[0];
        *out++ = col[1];
        *out++ = col[2];
      }
    }
    return;
  }
  const std::uint8_t* src = mode_ == DisplayMode::kFax640x480 ? fax_.data() : sstv_.data();
  // Reads just the visible pixels, so the hidden tail of the SSTV window never reaches the output.
  for (int i = 0; i < width * height; ++i) {
    const auto& col = lut[src[i]];
    *out++ = col[0];
    *out++ = col[1];
    *out++ = col[2];
  }
}

}  // namespace morvik
