// Built into morvik_decode_sdl.so only (see app/decode/decode_window.h): the window that shows
// the picture being received. The decoding threads hand rows in under a lock; the main thread
// copies what changed into a texture and presents it, at most once a frame.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <mutex>
#include <vector>

#include "app/decode/decode_window.h"

namespace morvik::decode_app {
namespace {

constexpr int kChartRowsShown = 900;   // an open-ended chart scrolls through this many rows
constexpr int kLargestWindowWidth = 1200, kLargestWindowHeight = 900;
constexpr double kLargestScale = 2.0;  // a 320 x 240 picture shows at 640 x 480

class SdlPictureWindow final : public PictureWindow {
 public:
  SdlPictureWindow(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  ~SdlPictureWindow() override {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  int Begin(const std::string& title, int width, int height, int channels) override {
    std::lock_guard<std::mutex> lock(mutex_);
    title_ = title;
    width_ = std::max(1, width);
    open_ended_ = height <= 0;
    rows_ = open_ended_ ? kChartRowsShown : height;
    channels_ = channels;
    newest_row_ = -1;
    rgb_.assign(static_cast<std::size_t>(width_) * rows_ * 3, 0);
    new_picture_ = dirty_ = true;
    return ++picture_;
  }

  void Row(int picture, int row, std::span<const std::uint8_t> pixels) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (picture != picture_ || row < 0 || (!open_ended_ && row >= rows_) || pixels.size() != static_cast<std::size_t>(width_) * channels_) return;
    if (open_ended_) {
      // Rows skipped since the newest are cleared, so a gap shows as black.
      for (int r = std::max(newest_row_ + 1, row - rows_ + 1); r < row; ++r)
        std::fill_n(&rgb_[static_cast<std::size_t>(r % rows_) * width_ * 3], width_ * 3, std::uint8_t{0});
      newest_row_ = std::max(newest_row_, row);
      if (row <= newest_row_ - rows_) return;  // scrolled out already
    }
    std::uint8_t* out = &rgb_[static_cast<std::size_t>(row % rows_) * width_ * 3];
    if (channels_ == 3) {
      std::copy(pixels.begin(), pixels.end(), out);
    } else {
      for (int x = 0; x < width_; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = pixels[x];
    }
    dirty_ = true;
  }

  bool Pump() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) return false;
      if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_q)) return false;
      if (e.type == SDL_WINDOWEVENT) dirty_ = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (new_picture_) {
      new_picture_ = false;
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width_, rows_);
      SDL_SetWindowTitle(window_, ("morvik-decode  " + title_).c_str());
      const double scale = std::min({kLargestScale, static_cast<double>(kLargestWindowWidth) / width_,
                                     static_cast<double>(kLargestWindowHeight) / rows_});
      SDL_SetWindowSize(window_, std::max(1, static_cast<int>(width_ * scale)), std::max(1, static_cast<int>(rows_ * scale)));
      SDL_RenderSetLogicalSize(renderer_, width_, rows_);
      if (!shown_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      shown_ = true;
      SDL_ShowWindow(window_);
    }
    if (!dirty_ || !texture_) return true;
    dirty_ = false;
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), width_ * 3);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (open_ended_ && newest_row_ >= rows_) {
      // The ring's oldest rows (just after the newest) at the top, the newest at the bottom.
      const int split = newest_row_ % rows_ + 1;
      const SDL_Rect old_src{0, split, width_, rows_ - split}, old_dst{0, 0, width_, rows_ - split};
      const SDL_Rect new_src{0, 0, width_, split}, new_dst{0, rows_ - split, width_, split};
      SDL_RenderCopy(renderer_, texture_, &old_src, &old_dst);
      SDL_RenderCopy(renderer_, texture_, &new_src, &new_dst);
    } else {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  std::mutex mutex_;
  std::string title_;
  int picture_ = 0;  // the number of the picture on show
  int width_ = 1, rows_ = 1, channels_ = 3, newest_row_ = -1;
  bool open_ended_ = false, new_picture_ = false, dirty_ = false, shown_ = false;
  std::vector<std::uint8_t> rgb_;
};

std::unique_ptr<PictureWindow> OpenWindow(std::string& fault) {
  // The display the environment names: Wayland, else X, else only a console with direct
  // rendering. SDL's invisible drivers (offscreen, dummy), which would show nothing and wait for
  // a close that never comes, are used only when asked for by name.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  std::string missing;
  if (!asked && !std::getenv("WAYLAND_DISPLAY")) {
    const char* x_display = std::getenv("DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x_display ? "x11" : "KMSDRM");
    missing = x_display ? std::string("no X display ") + x_display : "no display (DISPLAY is not set)";
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fault = missing.empty() ? SDL_GetError() : missing;
    return nullptr;
  }
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!asked && (driver == "offscreen" || driver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    fault = "no display";
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow("morvik-decode", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    fault = SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  return std::make_unique<SdlPictureWindow>(window, renderer);
}

}  // namespace
}  // namespace morvik::decode_app

extern "C" __attribute__((visibility("default"))) const morvik::decode_app::DecodeWindowEntries*
morvik_decode_window_entries() {
  static const morvik::decode_app::DecodeWindowEntries entries{morvik::decode_app::OpenWindow};
  return &entries;
}
