#pragma once
// The live window of morvik-decode: the picture being received, building up in colour. The SDL
// side lives in a module of its own (morvik_decode_sdl.so, beside the program), loaded only
// when a window is asked for, so a headless decode never loads SDL.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvik::decode_app {

class PictureWindow {
 public:
  virtual ~PictureWindow() = default;
  // Called from the decoding threads (safe from any thread): the picture on show is the one
  // begun last; Begin returns its number, and rows of an earlier picture (another recording's,
  // with -j) are passed over. `height` 0: open-ended (a chart), shown scrolling.
  virtual int Begin(const std::string& title, int width, int height, int channels) = 0;
  virtual void Row(int picture, int row, std::span<const std::uint8_t> pixels) = 0;
  // From the program's main thread only: draws what changed and handles the window's events;
  // false once the operator has closed it (the close button, Esc or Q).
  virtual bool Pump() = 0;
};

// Opens the window (hidden until a picture begins). Throws a std::runtime_error naming the
// fault when there is no display or the module cannot be loaded.
std::unique_ptr<PictureWindow> OpenPictureWindow();

// The module's one entry point.
struct DecodeWindowEntries {
  std::unique_ptr<PictureWindow> (*open_window)(std::string& fault);
};

}  // namespace morvik::decode_app

extern "C" const morvik::decode_app::DecodeWindowEntries* morvik_decode_window_entries();
