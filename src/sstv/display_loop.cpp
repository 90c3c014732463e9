#include "sstv/display_loop.h"

#include <algorithm>
#include <cmath>

#include "engine/picture_area.h"
#include "shell/screen_frame.h"
#include "shell/station.h"
#include "sstv/sstv_store.h"

namespace morvik {
namespace {

constexpr int kWidth = Display::kSstvWidth, kHeight = Display::kSstvHeight;
constexpr int kHistogramFirstColumn = 50;  // columns 50..319: 270 x 200 = 54,000 pixels
constexpr int kWorkAreaFirstColumn = kSstvWorkAreaLeft;
constexpr int kMaxLevel = 63;

// Histogram screen: bars hang from the baseline at row 10, one every 5 columns from 110; the
// cursor stands above the baseline and reaches level 64, one step right of the last bar.
constexpr int kBaselineRow = 10;
constexpr int kCursorTopRow = 5;
constexpr int kFirstBarColumn = 110;
constexpr int kLastCursorColumn = 430;
constexpr int kBarSpacing = 5;
constexpr int kCountsPerBarPixel = 20;
constexpr int kLongestBar = 469;  // to row 479
constexpr std::uint8_t kInk = Display::kDefaultForeground;

int LevelAt(int column) { return (column - kFirstBarColumn) / kBarSpacing; }

void DrawHistogram(Display& d, const SstvHistogram& counts) {
  d.Line(kFirstBarColumn, kBaselineRow, kLastCursorColumn, kBaselineRow, kInk);
  for (int level = 0; level < kHistogramLevels; ++level) {
    const int x = kFirstBarColumn + kBarSpacing * level;
    const int h = std::min<int>(static_cast<int>(counts[level] / kCountsPerBarPixel), kLongestBar);
    d.Line(x, kBaselineRow, x, kBaselineRow + h, kInk);
  }
}

// Key C. Returns the display loop after a stretch, the SSTV menu after Q.
Screen ContrastAdjustment(Station& station) {
  Platform& p = station.platform;
  Display& d = p.display;
  p.process.Bell();
  const SstvHistogram counts = CountSstvLevels(d.SstvWindow());
  SaveSstvScreen(station, kTempStvFile);
  d.Clear();
  d.SetMode(DisplayMode::kFax640x480);
  DrawHistogram(d, counts);

  int x = kFirstBarColumn;
  int black_point = -1;  // unset until B
  int white_point;
  for (;;) {
    d.Line(x, kBaselineRow, x, kCursorTopRow, kInk);
    const char key = WaitKey(station);
    d.Line(x, kBaselineRow, x, kCursorTopRow, 0);
    d.PutPixel(x, kBaselineRow, kInk);  // the erase also took the baseline and the bar's top
    if (key == '+' && x != kLastCursorColumn) {
      x += kBarSpacing;
    } else if (key == '-' && x != kFirstBarColumn) {
      x -= kBarSpacing;
    } else if (key == 'Q') {
      return Screen::kSstvMenu;
    } else if (key == 'B' && black_point < 0) {
      black_point = x;
      x = kLastCursorColumn;
    } else if (key == 'W') {
      white_point = x;
      break;
    }
  }
  // W before any B: the black point is taken at level 0, where the cursor started.
  const int b = black_point < 0 ? 0 : LevelAt(black_point);
  const int w = LevelAt(white_point);
  p.process.Bell();
  PrepareSstvScreen(station);
  LoadSstvScreen(station, kTempStvFile);
  StretchWorkArea(d.SstvWindow(), b, w);
  d.MarkChanged();
  p.process.Bell();
  return Screen::kSstvDisplayLoop;
}

}  // namespace

SstvHistogram CountSstvLevels(const std::uint8_t* window) {
  SstvHistogram counts{};
  for (int y = 0; y < kHeight; ++y)
    for (int x = kHistogramFirstColumn; x < kWidth; ++x) {
      const std::uint8_t v = window[y * kWidth + x];
      if (v < kHistogramLevels) ++counts[v];
    }
  return counts;
}

float ContrastGain(int black_level, int white_level) {
  if (white_level <= black_level) return 0.0f;
  return 63.0f / static_cast<float>(white_level - black_level);
}

std::uint8_t StretchLevel(std::uint8_t v, int black_level, float gain) {
  const int raised = std::max<int>(v, black_level);
  const double stretched = std::floor(static_cast<double>(raised - black_level) * static_cast<double>(gain));
  return static_cast<std::uint8_t>(std::min<double>(stretched, kMaxLevel));
}

void StretchWorkArea(std::uint8_t* window, int black_level, int white_level) {
  const float gain = ContrastGain(black_level, white_level);
  if (gain == 0.0f) return;  // white point at or left of the black point: nothing to stretch
  for (int y = 0; y < kHeight; ++y)
    for (int x = kWorkAreaFirstColumn; x < kWidth; ++x) {
      std::uint8_t& v = window[y * kWidth + x];
      v = StretchLevel(v, black_level, gain);
    }
}

Screen SstvDisplayLoop(Station& station) {
  Display& d = station.platform.display;
  for (;;) {
    switch (WaitKey(station)) {
      case 'Q':
        SaveSstvScreen(station, kTempStvFile);
        d.Clear();
        return Screen::kSstvMenu;
      case 'S':
        SaveSstvScreen(station, kTempStvFile);
        d.Clear();
        return Screen::kSaveSstvPicture;
      case 'T': return Screen::kSstvTransmitOptions;
      case 'C': return ContrastAdjustment(station);
      case 'R': return Screen::kSstvRepair;
      default: break;
    }
  }
}

}  // namespace morvik
