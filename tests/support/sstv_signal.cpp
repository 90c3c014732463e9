/*
 * Turns a picture into SSTV audio and keeps a matching record of what was sent and when.
 * MakeSstvSignal looks up the mode's timing, then drives one Builder through lead-in silence,
 * optional VIS header, any start sync or bright run, the picture lines and the tail. Nothing is
 * placed by absolute time: each tone follows the last, so the order of calls is the time layout.
 * Sync ends and shown scans are read off the synthesiser's running clock, and GreyAt later
 * searches those scans by time.
 */
#include "support/sstv_signal.h"

#include <algorithm>
#include <cmath>

#include "platform/screen/display.h"
#include "support/audio.h"
#include "support/sstv_tones.h"

namespace morvik::test {
namespace {

using namespace sstv_tones;
// Recorded greys run from 0 to this, so a component of 0.5 is stored as 30.
constexpr double kMaxGrey = 60;

// Public line timings, seconds.
constexpr double kRobotBwSync = 0.005;  // B/W: sync, then the scan to the next sync
// With the scans below, these fill the table's line lengths exactly. Robot 36: 9 + 3 + 88 + 4.5 +
// 1.5 + 44 = 150 ms. Robot 72: 9 + 3 + 138 + 2 x (4.5 + 1.5 + 69) = 300 ms. Change one and the
// table must follow.
constexpr double kRobotSync = 0.009, kRobotPorch = 0.003, kRobotSeparator = 0.0045, kRobotChromaPorch = 0.0015;
constexpr double kRobot36Luma = 0.088, kRobot36Chroma = 0.044;
constexpr double kRobot72Luma = 0.138, kRobot72Chroma = 0.069;
constexpr double kScottieSync = 0.009, kScottieSeparator = 0.0015;
constexpr double kScottie1Scan = 0.138240, kScottie2Scan = 0.088064;
constexpr double kAvtScan = 0.15625;  // 320 pixels of 488.28 µs; three scans a line, no sync
// The AVT start header as the receive function expects it: a bright run whose onset lies
// 897 interface ticks (120 samples and 777 ticks of 512 µs) before the first scan.
constexpr double kAvtHeaderSeconds = 897 * 512e-6;

// Indexed by the numeric value of SstvMode, so the rows must stay in the order of the enum. The
// Scottie 1 line comes to 3 + 414.72 + 9 + 1.5 = 428.22 ms.
const SstvTiming kTimings[] = {
    {"Robot B/W 8", 2, 120, 160, 1.0 / 15},
    {"Robot B/W 36", 14, 240, 320, 0.150},
    {"Robot colour 36", 8, 240, 320, 0.150},
    {"Robot colour 72", 12, 240, 320, 0.300},
    {"Scottie 1", 60, 256, 320, 2 * kScottieSeparator + 3 * kScottie1Scan + kScottieSync + kScottieSeparator},
    {"Scottie 2", 56, 256, 320, 2 * kScottieSeparator + 3 * kScottie2Scan + kScottieSync + kScottieSeparator},
    {"Amiga AVT 94", 76, 200, 320, 3 * kAvtScan},
};

// Linear in frequency: 0.5 gives 1500 + 800 x 0.5 = 1900 Hz. Clamping keeps the tone out of the
// sync range below black.
double HzOf(double unit) { return kBlackHz + (kWhiteHz - kBlackHz) * std::clamp(unit, 0.0, 1.0); }

class Builder {
 public:
  // Picture, options and timing are held by reference and must outlive the builder.
  Builder(const RgbPicture& picture, int rate, const SstvSignalOptions& o, const SstvTiming& t)
      : pic_(picture), synth_(rate, o.amplitude), o_(o), t_(t) {}

  void Tone(double hz, double seconds) { synth_.Tone(hz, seconds); }

  // Sends 0.3 + 0.01 + 0.3 s of leader and break, then ten 30 ms bits: 910 ms in all, or 300 ms
  // without the leader. These tones bypass Sync, so they neither count towards syncs_kept nor
  // appear in sync_ends.
  void Vis(int code) {
    if (o_.vis_leader) {
      Tone(kLeaderHz, kLeaderSeconds);
      Tone(kSyncHz, kBreakSeconds);
      Tone(kLeaderHz, kLeaderSeconds);
    }
    Tone(kSyncHz, kVisBitSeconds);  // start bit
    int ones = 0;
    for (int bit = 0; bit < 7; ++bit) {
      const bool one = (code >> bit) & 1;
      ones += one;
      Tone(one ? kVisOneHz : kVisZeroHz, kVisBitSeconds);
    }
    // The parity bit brings the number of ones to an even total: code 8 has a single one, so a
    // further one (1100 Hz) is sent.
    Tone(ones % 2 ? kVisOneHz : kVisZeroHz, kVisBitSeconds);  // even parity
    Tone(kSyncHz, kVisBitSeconds);                            // stop bit
  }

  // A line sync, or black in its place once the kept syncs are used up.
  void Sync(double seconds) {
    // The counter moves only when a limit is set, because a negative syncs_kept short-circuits the
    // test. With a limit of 2 the third sync and those after it turn black but keep their length,
    // so line timing doesn't shift.
    const bool kept = o_.syncs_kept < 0 || syncs_++ < o_.syncs_kept;
    Tone(kept ? kSyncHz : kBlackHz, seconds);
    if (kept) out_.sync_ends.push_back(synth_.Seconds());
  }

  // A scan of `pixels` tones across `seconds`, from one component of picture row `row`; `shown`
  // records it as the part a receiver shows.
  template <typename F>
  void Scan(int pixels, double seconds, int row, F unit_at, bool shown) {
    // The start must be read before the first pixel's tone moves the clock on.
    SstvSignal::Scan scan{synth_.Seconds(), seconds, row, {}};
    for (int i = 0; i < pixels; ++i) {
      const double u = std::clamp(unit_at(i), 0.0, 1.0);
      Tone(HzOf(u), seconds / pixels);
      // Stored from the clamped value, so the record agrees with the frequency sent.
      scan.grey.push_back(static_cast<float>(u * kMaxGrey));
    }
    // Scans are appended in time order, which the binary search in GreyAt depends on.
    if (shown) out_.scans.push_back(std::move(scan));
  }

  // Component c (0 red, 1 green, 2 blue, 3 luminance, 4 R-Y, 5 B-Y) of the picture at pixel i
  // of line `line` in a mode of `width` x `t_.lines`.
  double Component(int c, int line, int i, int width) const {
    // Samples the picture at the centre of each output pixel in integer arithmetic. For 160 pixels
    // from a 320 wide picture, pixel 0 reads column 1 and pixel 159 reads column 319.
    const int x = std::min(pic_.width - 1, (2 * i + 1) * pic_.width / (2 * width));
    const int y = std::min(pic_.height - 1, (2 * line + 1) * pic_.height / (2 * t_.lines));
    const auto& p = pic_.At(x, y);
    const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    switch (c) {
      case 3: return luma;
      // The divisors are twice the largest difference, 2 x (1 - 0.299) here and 2 x (1 - 0.114)
      // for blue, so the result fits 0..1 around 0.5. Pure red gives 0.5 + 0.701 / 1.402 = 1, and
      // a grey pixel gives 0.5, which is 1900 Hz.
      case 4: return 0.5 + (p[0] - luma) / 1.402;
      case 5: return 0.5 + (p[2] - luma) / 1.772;
      default: return p[static_cast<std::size_t>(c)];
    }
  }
  double Grey(int line, int i, int width) const { return Component(3, line, i, width); }

  // Must be the last call, as it moves the samples and the record out of the builder.
  SstvSignal Finish() {
    synth_.Silence(o_.tail_seconds);
    out_.sample_rate = synth_.SampleRate();
    out_.samples = std::move(synth_.Samples());
    return std::move(out_);
  }

  ToneSynth& synth() { return synth_; }
  SstvSignal& out() { return out_; }

 private:
  const RgbPicture& pic_;
  ToneSynth synth_;
  const SstvSignalOptions& o_;
  const SstvTiming& t_;
  SstvSignal out_;
  int syncs_ = 0;
};

// The scan takes whatever the sync leaves, so the sync must be shorter than the line. By default
// B/W 8 scans for 66.67 - 5 = 61.67 ms; a line of 130 ticks with a 10 tick sync leaves 120 ticks,
// or 61.44 ms.
void RobotBwLine(Builder& b, const SstvTiming& t, const SstvSignalOptions& o, int line) {
  const double line_s = o.bw_line_seconds > 0 ? o.bw_line_seconds : t.line_seconds;
  const double sync_s = o.bw_sync_seconds > 0 ? o.bw_sync_seconds : kRobotBwSync;
  b.Sync(sync_s);
  b.Scan(t.width, line_s - sync_s, line, [&](int i) { return b.Grey(line, i, t.width); }, true);
}

// Each line carries one colour difference, and the separator's tone tells which: black before R-Y,
// white before B-Y. Half the pixels in half the time keeps both scans at 0.275 ms a pixel.
void Robot36Line(Builder& b, int line) {
  b.Sync(kRobotSync);
  b.Tone(kBlackHz, kRobotPorch);
  b.Scan(320, kRobot36Luma, line, [&](int i) { return b.Component(3, line, i, 320); }, true);
  const bool even = line % 2 == 0;  // R-Y on even lines, B-Y on odd lines
  b.Tone(even ? kBlackHz : kWhiteHz, kRobotSeparator);
  b.Tone(kLeaderHz, kRobotChromaPorch);
  b.Scan(160, kRobot36Chroma, line, [&](int i) { return b.Component(even ? 4 : 5, line, i, 160); }, false);
}

// Both colour differences go out on every line, again marked by a black or white separator. Only
// luminance is recorded as shown.
void Robot72Line(Builder& b, int line) {
  b.Sync(kRobotSync);
  b.Tone(kBlackHz, kRobotPorch);
  b.Scan(320, kRobot72Luma, line, [&](int i) { return b.Component(3, line, i, 320); }, true);
  b.Tone(kBlackHz, kRobotSeparator);
  b.Tone(kLeaderHz, kRobotChromaPorch);
  b.Scan(160, kRobot72Chroma, line, [&](int i) { return b.Component(4, line, i, 160); }, false);
  b.Tone(kWhiteHz, kRobotSeparator);
  b.Tone(kLeaderHz, kRobotChromaPorch);
  b.Scan(160, kRobot72Chroma, line, [&](int i) { return b.Component(5, line, i, 160); }, false);
}

// Scottie: separator, green, separator, blue, sync, separator, red. The sync stands in the
// middle of the line; one extra sync starts the picture.
void ScottieLine(Builder& b, double scan, int line) {
  b.Tone(kBlackHz, kScottieSeparator);
  b.Scan(320, scan, line, [&](int i) { return b.Component(1, line, i, 320); }, true);
  b.Tone(kBlackHz, kScottieSeparator);
  b.Scan(320, scan, line, [&](int i) { return b.Component(2, line, i, 320); }, false);
  // In Scottie 1 this pulse ends 3 + 276.48 + 9 = 288.48 ms into the line.
  b.Sync(kScottieSync);
  b.Tone(kBlackHz, kScottieSeparator);
  b.Scan(320, scan, line, [&](int i) { return b.Component(0, line, i, 320); }, false);
}

// Red, green and blue follow each other without sync or separator, so sync_ends stays empty for
// this mode; green is the recorded scan.
void AvtLine(Builder& b, int line) {
  for (int c = 0; c < 3; ++c)
    b.Scan(320, kAvtScan, line, [&](int i) { return b.Component(c, line, i, 320); }, c == 1);
}

// Draws text into the picture with the display's 8 x 8 font, `scale` picture pixels a dot.
void DrawText(RgbPicture& pic, const std::string& text, int x0, int y0, int scale, float ink) {
  // The text is printed on a fresh display and read back from its top eight dot rows, so it must
  // stay on one text line.
  Display d;
  d.SetMode(DisplayMode::kSstv320x200);
  d.Print(text);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8 * static_cast<int>(text.size()); ++x)
      if (d.GetPixel(x, y))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int px = x0 + x * scale + dx, py = y0 + y * scale + dy;
            // Clips at the right and bottom only; x0 and y0 must not be negative.
            if (px < pic.width && py < pic.height) pic.At(px, py) = {ink, ink, ink};
          }
}

}  // namespace

const SstvTiming& TimingOf(SstvMode mode) { return kTimings[static_cast<int>(mode)]; }

RgbPicture SmoothCard(int width, int height) {
  RgbPicture pic{width, height, std::vector<std::array<float, 3>>(static_cast<std::size_t>(width * height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      // All three components stay within 0.1 to 0.9, so none is flattened by clamping when sent
      // directly as a scan.
      const double r = 0.5 + 0.4 * std::sin(2 * M_PI * (u + 0.5 * v));
      const double g = 0.1 + 0.8 * (0.5 * u + 0.5 * (0.5 + 0.5 * std::cos(2 * M_PI * 1.5 * v)));
      const double b = 0.9 - 0.8 * v * (1 - 0.5 * u);
      pic.At(x, y) = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
    }
  return pic;
}

RgbPicture TestCard(const std::string& label, int width, int height) {
  RgbPicture pic{width, height, std::vector<std::array<float, 3>>(static_cast<std::size_t>(width * height))};
  const auto grey = [](double v) {
    const float f = static_cast<float>(v);
    return std::array<float, 3>{f, f, f};
  };
  // Later drawing covers earlier: the circle goes over the bands, then the box over both, then the
  // label.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      double g;
      if (v < 0.25) g = 0.55;                                   // background of the label band
      else if (v < 0.45) g = std::floor(u * 8) / 7;             // eight-step wedge
      else if (v < 0.75) g = 0.15 + 0.7 * u;                    // ramp
      else g = ((x / 16 + y / 16) % 2) ? 0.85 : 0.2;            // checkerboard
      // Both offsets are in picture widths, which keeps the circle round at any aspect. At 320
      // wide its radius is 0.22 x 320 = 70.4 pixels.
      const double cx = u - 0.5, cy = (v - 0.6) * height / width;
      if (std::abs(std::hypot(cx, cy) - 0.22) < 0.01) g = 1.0;  // circle
      pic.At(x, y) = grey(g);
    }
  // The label area: a dark box in the top left with the label in white.
  const int box_w = std::min(width, 16 * static_cast<int>(label.size()) + 16), box_h = height / 5;
  for (int y = 4; y < box_h; ++y)
    for (int x = 40; x < std::min(width, 40 + box_w); ++x) pic.At(x, y) = grey(0.05);
  // Centres the 16 pixel high text in the box: at height 256 the box covers rows 4 to 50 and the
  // text starts at row 19.
  DrawText(pic, label, 48, 4 + (box_h - 4 - 16) / 2, 2, 1.0f);
  return pic;
}

std::optional<double> SstvSignal::GreyAt(double t) const {
  // Finds the first scan starting after t, so the one before it is the only candidate; there is
  // none when t precedes the first scan.
  auto it = std::upper_bound(scans.begin(), scans.end(), t, [](double v, const Scan& s) { return v < s.start; });
  if (it == scans.begin()) return std::nullopt;
  const Scan& s = *(it - 1);
  const double f = (t - s.start) / s.seconds;
  // A scan includes its start but not its end, which also keeps the index below the pixel count.
  if (f < 0 || f >= 1) return std::nullopt;
  return s.grey[static_cast<std::size_t>(f * static_cast<double>(s.grey.size()))];
}

SstvSignal MakeSstvSignal(SstvMode mode, const RgbPicture& picture, int sample_rate, const SstvSignalOptions& o) {
  const SstvTiming& t = TimingOf(mode);
  Builder b(picture, sample_rate, o, t);
  b.synth().Silence(o.lead_in_seconds);
  if (o.vis) b.Vis(t.vis_code);
  // A negative count means the whole picture, and a larger one than the mode has is cut to the
  // mode's.
  const int lines = o.lines < 0 ? t.lines : std::min(o.lines, t.lines);
  // This pulse uses up one of syncs_kept and comes first in sync_ends, so with all syncs kept line
  // n's own sync is entry n + 1.
  if (mode == SstvMode::kScottie1 || mode == SstvMode::kScottie2) b.Sync(kScottieSync);
  if (mode == SstvMode::kAmigaAvt94) {
    // Noted before the tone, so it marks the onset; the first scan follows 897 x 0.512 = 459.264
    // ms later.
    b.out().header_start = b.synth().Seconds();
    b.Tone(kWhiteHz, kAvtHeaderSeconds);
  }
  for (int line = 0; line < lines; ++line) switch (mode) {
      case SstvMode::kRobotBw8:
      case SstvMode::kRobotBw36: RobotBwLine(b, t, o, line); break;
      case SstvMode::kRobotColour36: Robot36Line(b, line); break;
      case SstvMode::kRobotColour72: Robot72Line(b, line); break;
      case SstvMode::kScottie1: ScottieLine(b, kScottie1Scan, line); break;
      case SstvMode::kScottie2: ScottieLine(b, kScottie2Scan, line); break;
      case SstvMode::kAmigaAvt94: AvtLine(b, line); break;
    }
  return b.Finish();
}

}  // namespace morvik::test
