// The SDL2 window: the current display mode scaled into the window with the 4:3 aspect of a
// monitor (letterboxed), keyboard events into the key queue, frames presented at most 60 times a
// second from inside the busy loops so a reception visibly builds up.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/latin1.h"
#include "platform/platform.h"
#include "platform/screen/frontend.h"
#include "platform/setup_error.h"

namespace morvik {
namespace {

using WallClock = std::chrono::steady_clock;

constexpr int kWindowWidth = 960, kWindowHeight = 720;  // 1.5 x 640 x 480, already 4:3
constexpr auto kFramePeriod = std::chrono::microseconds(16'667);  // at most 60 frames a second
constexpr auto kEventPeriod = std::chrono::milliseconds(4);       // keyboard looked at 250 times a second
constexpr int kIdleWaitMilliseconds = 17;                        // one frame

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Keys that produce no text event: Enter, Escape and Backspace as their characters, function
// and cursor keys as keys without a character. 0 for a key the program does not use.
int KeyCodeFor(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::kEnter;
    case SDLK_ESCAPE: return Key::kEscape;
    case SDLK_BACKSPACE: return Key::kBackspace;
    case SDLK_TAB: return '\t';
    case SDLK_UP: return Key::kUp;
    case SDLK_DOWN: return Key::kDown;
    case SDLK_LEFT: return Key::kLeft;
    case SDLK_RIGHT: return Key::kRight;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return Key::kF1 + (sym - SDLK_F1);
  return 0;
}

class WindowFrontend final : public Frontend {
 public:
  explicit WindowFrontend(Platform& platform) : platform_(platform) {
    // The display the environment names: Wayland, else X, else only a console with direct
    // rendering. SDL's invisible drivers (offscreen, dummy) are used only when asked for by name.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    std::string missing;  // what to say when no display opens
    if (!asked && !std::getenv("WAYLAND_DISPLAY")) {
      const char* x_display = std::getenv("DISPLAY");
      SDL_SetHint(SDL_HINT_VIDEODRIVER, x_display ? "x11" : "KMSDRM");
      missing = x_display ? std::string("no X display ") + x_display : "no display (DISPLAY is not set)";
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      throw SetupError("cannot open a window: " + (missing.empty() ? OneLine(SDL_GetError()) : missing) +
                       " (use --headless)");
    video_up_ = true;
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!asked && (driver == "offscreen" || driver == "dummy")) {
      Close();
      throw SetupError("cannot open a window: no display (use --headless)");
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window_ = SDL_CreateWindow("morvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth,
                               kWindowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // No vsync: a present must never hold up a busy loop that is decoding faster than real time.
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      const std::string why = OneLine(SDL_GetError());
      Close();
      throw SetupError("cannot open a window: " + why + " (use --headless)");
    }
    SDL_StartTextInput();
    Present(true);
  }
  ~WindowFrontend() override { Close(); }

  // Called once a virtual millisecond: events every kEventPeriod, and a frame as soon as one is due.
  void Pump() override {
    const auto now = WallClock::now();
    if (now >= next_events_) {
      next_events_ = now + kEventPeriod;
      SDL_Event e;
      while (SDL_PollEvent(&e)) Handle(e);
    }
    if (now >= next_frame_) Present(false);
  }

  void Idle() override {
    Present(false);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kIdleWaitMilliseconds)) {
      Handle(e);
      while (SDL_PollEvent(&e)) Handle(e);
    }
    // While the program waits for the operator, virtual time follows the wall clock, so the
    // menu's blanking and the clock line keep real time.
    VirtualClock& clock = platform_.clock;
    if (clock.Speed() > 0.0) clock.AdvanceTo(clock.PacedLimit());
  }

  void Close() override {
    if (!video_up_) return;
    video_up_ = false;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

 private:
  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: throw ProgramExit{0};
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw ProgramExit{0};
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          stale_ = true;
        break;
      case SDL_TEXTINPUT:
        for (const char c : Latin1FromUtf8(e.text.text)) {
          const auto code = static_cast<unsigned char>(c);
          if (code >= 0x20 && code != 0x7F) platform_.keyboard.Press(Key{code});
        }
        break;
      case SDL_KEYDOWN:
        if (const int code = KeyCodeFor(e.key.keysym.sym)) platform_.keyboard.Press(Key{code});
        break;
      default: break;
    }
  }

  // Draws the display into the largest 4:3 rectangle centred in the window. Skipped when nothing
  // changed (whoever writes the SSTV window directly says so with MarkChanged). Frames keep to a
  // 60-a-second schedule while they keep up with it.
  void Present(bool force) {
    const auto now = WallClock::now();
    if (!force && now < next_frame_) return;
    const Display& d = platform_.display;
    if (!force && !stale_ && d.ChangeCount() == shown_changes_) return;
    next_frame_ = now - next_frame_ < kFramePeriod ? next_frame_ + kFramePeriod : now + kFramePeriod;
    shown_changes_ = d.ChangeCount();
    stale_ = false;

    int w = 0, h = 0;
    d.Render(rgb_, w, h);
    if (!texture_ || w != texture_width_ || h != texture_height_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
      texture_width_ = w;
      texture_height_ = h;
      if (!texture_) return;
    }
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), w * 3);

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_Rect dest{0, 0, out_w, out_h};
    if (out_w * 3 > out_h * 4) {
      dest.w = out_h * 4 / 3;
      dest.x = (out_w - dest.w) / 2;
    } else {
      dest.h = out_w * 3 / 4;
      dest.y = (out_h - dest.h) / 2;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
  }

  Platform& platform_;
  bool video_up_ = false;  // SDL's video subsystem is initialised
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::uint64_t shown_changes_ = ~std::uint64_t{0};
  bool stale_ = true;
  WallClock::time_point next_events_{}, next_frame_{};
};

}  // namespace

std::unique_ptr<Frontend> CreateWindowFrontend(Platform& platform, const Options& /*options*/) {
  return std::make_unique<WindowFrontend>(platform);
}

}  // namespace morvik
