#pragma once
// The display adapter the program draws on: three modes, a 256-entry 6-bit palette, pixels,
// lines and rectangles with a 16-bit line pattern, text at a cursor, and planar block transfer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvik {

enum class DisplayMode {
  kFax640x480,   // 16 attributes, 8 x 16 text cells (80 x 30)
  kText80x25,    // character cells, shown with the 8 x 16 font (640 x 400)
  kSstv320x200,  // 256 colours, one byte per pixel in a 65,535-byte window, 8 x 8 text (40 x 25)
};

struct Rgb6 {
  std::uint8_t r = 0, g = 0, b = 0;  // 0..63
};

class Display {
 public:
  static constexpr int kFaxWidth = 640, kFaxHeight = 480;
  static constexpr int kSstvWidth = 320, kSstvHeight = 200;
  static constexpr std::size_t kSstvWindowBytes = 65535;
  static constexpr std::uint8_t kDefaultForeground = 15;  // graphics modes
  static constexpr std::uint8_t kTextForeground = 7;      // 80 x 25 text mode

  Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Selects a mode: clears it, resets the palette to the mode's default and the cursor to 1,1.
  void SetMode(DisplayMode mode);
  DisplayMode Mode() const { return mode_; }
  // Clears the current mode (all pixels / cells 0, cursor to row 1, column 1).
  void Clear();

  // Palette: 256 entries of 6-bit red, green and blue.
  void SetPalette(int index, Rgb6 colour);
  // Packed as blue x 65536 + green x 256 + red.
  void SetPalettePacked(int index, std::uint32_t bgr);
  Rgb6 Palette(int index) const { return palette_[static_cast<std::size_t>(index & 0xFF)]; }

  // Pixels of the graphics modes; outside the screen (and in the text mode) a write is ignored
  // and a read gives 0. The engines call these once per received sample, so they stay inline.
  int Width() const;
  int Height() const;
  void PutPixel(int x, int y, std::uint8_t colour) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(pixels_width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(pixels_height_))
      return;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels_width_) + static_cast<std::size_t>(x)] =
        colour & pixel_mask_;
    ++changes_;
  }
  std::uint8_t GetPixel(int x, int y) const {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(pixels_width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(pixels_height_))
      return 0;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels_width_) + static_cast<std::size_t>(x)];
  }

  // Lines and rectangles; the pattern's highest bit decides the first pixel; a 0 bit leaves the
  // pixel alone. The pattern runs on along the line.
  void Line(int x0, int y0, int x1, int y1, std::uint8_t colour, std::uint16_t pattern = 0xFFFF);
  void Box(int x0, int y0, int x1, int y1, std::uint8_t colour, std::uint16_t pattern = 0xFFFF);
  void FillBox(int x0, int y0, int x1, int y1, std::uint8_t colour);

  // Text at the cursor (rows and columns counted from 1). Print wraps at the right edge; a new
  // line past the last row scrolls the screen up by one text row.
  int TextRows() const;
  int TextColumns() const;
  void Locate(int row, int column);
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  void SetTextColour(std::uint8_t colour) { text_colour_ = colour; }
  std::uint8_t TextColour() const { return text_colour_; }
  void Print(std::string_view text);
  void PrintLine(std::string_view text = {});
  // Erases the character cell before the cursor and moves the cursor onto it (line editing).
  void EraseBack();
  // Character at a cell of the 80 x 25 text mode (' ' elsewhere); for tests and snapshots.
  char CharAt(int row, int column) const;

  // The 320 x 200 mode's pixel window: byte 320 y + x; bytes 64000..65534 are not shown.
  std::uint8_t* SstvWindow() { return sstv_.data(); }
  const std::uint8_t* SstvWindow() const { return sstv_.data(); }
  // Tells the front end that bytes were written through SstvWindow().
  void MarkChanged() { ++changes_; }

  // Planar block of the 640 x 480 mode: a 4-byte header (width in pixels, height, 16-bit
  // little-endian) then `height` rows, each four planes of ceil(width/8) bytes, plane 0 first,
  // leftmost pixel in the most significant bit.
  static std::size_t PlanarBlockBytes(int width, int height);
  void GetPlanarBlock(int x0, int y0, int width, int height, std::uint8_t* out) const;
  // Draws a block at (x0, y0) from its header. Returns false, drawing nothing, when the block
  // would reach outside the screen or `size` is shorter than the header says.
  bool PutPlanarBlock(int x0, int y0, const std::uint8_t* block, std::size_t size);

  // The screen as 8-bit RGB at its native size (640 x 480, 640 x 400 for text, 320 x 200), each
  // 6-bit component c as round(c x 255 / 63).
  void Render(std::vector<std::uint8_t>& rgb, int& width, int& height) const;
  // Counts changes, so a front end can skip presenting an unchanged screen.
  std::uint64_t ChangeCount() const { return changes_; }

 private:
  void DrawGlyph(int row, int column, unsigned char c);
  void NewLine();
  void ScrollUp();

  DisplayMode mode_ = DisplayMode::kText80x25;
  std::array<Rgb6, 256> palette_{};
  std::vector<std::uint8_t> fax_;      // 640 x 480 attributes
  std::vector<std::uint8_t> sstv_;     // 65,535-byte window
  std::vector<char> text_cells_;       // 80 x 25 characters
  std::vector<std::uint8_t> text_attr_;
  // The pixel store of the current mode: fax_ or sstv_, or none (0 x 0) in the text mode.
  std::uint8_t* pixels_ = nullptr;
  int pixels_width_ = 0, pixels_height_ = 0;
  std::uint8_t pixel_mask_ = 0xFF;  // 0Fh in the 16-attribute mode
  int cursor_row_ = 1, cursor_column_ = 1;
  std::uint8_t text_colour_ = kTextForeground;
  std::uint64_t changes_ = 0;
};

}  // namespace morvik
