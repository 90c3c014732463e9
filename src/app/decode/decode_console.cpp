/*
 * Shares one terminal between finished lines, problems and a progress bar. Line and Problem take
 * the mutex, wipe a visible bar and then print; the bar comes back when AddDoneSeconds next draws
 * it. SetTotalSeconds has to come first, since without a positive total nothing is drawn, and
 * EndProgress switches drawing off for good.
 */
#include "app/decode/decode_console.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/input/command_line.h"

namespace morvik::decode_app {
namespace {

constexpr double kShortestWatchedSeconds = 300.0;  // shorter runs end before a bar helps
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 40;

// Rounds to whole seconds and treats negatives as zero: 3725.4 becomes 3725 and prints as 1:02:05.
std::string Clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool progress) : out_(out), err_(err), progress_(progress) {}

void Console::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBar();
  // Cleared so that an old errno is not blamed for this write; EIO stands in when the failure sets
  // none. Only the first error is kept.
  errno = 0;
  const bool written = std::fputs(text.c_str(), out_) >= 0 && std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
  if (!written && output_error_ == 0) output_error_ = errno != 0 ? errno : EIO;
}

void Console::Problem(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBar();
  std::fprintf(err_, "morvik-decode: %s\n", PrintableLine(text).c_str());
  std::fflush(err_);
}

void Console::SetTotalSeconds(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  total_s_ = seconds;
  // Can only turn the bar off, so a console built without progress stays without it.
  progress_ = progress_ && seconds >= kShortestWatchedSeconds;
}

void Console::AddDoneSeconds(double seconds) {
  if (!progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_s_ += seconds;
  const auto now = std::chrono::steady_clock::now();
  // Skips the drawing only; the seconds are already added, so the next draw shows them.
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  DrawBar();
}

void Console::EndProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBar();
  progress_ = false;
}

// The caller must hold mutex_, as for DrawBar; it is not recursive.
void Console::ClearBar() {
  if (!bar_shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  bar_shown_ = false;
}

void Console::DrawBar() {
  if (!progress_ || total_s_ <= 0) return;
  // Clamped so that reading past the announced total cannot overfill the bar. With 450 of 900
  // seconds the part is 0.5: 20 of 40 cells and 50%.
  const double part = std::clamp(done_s_ / total_s_, 0.0, 1.0);
  const int full = static_cast<int>(part * kBarCells);
  std::string bar(static_cast<std::size_t>(full), '=');
  bar.resize(kBarCells, ' ');
  std::fprintf(err_, "\r[%s] %3d%%  %s of %s", bar.c_str(), static_cast<int>(part * 100), Clock(done_s_).c_str(),
               Clock(total_s_).c_str());
  std::fflush(err_);
  bar_shown_ = true;
}

}  // namespace morvik::decode_app
