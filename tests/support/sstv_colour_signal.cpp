#include "support/sstv_colour_signal.h"

#include <algorithm>
#include <cmath>

#include "support/audio.h"
#include "support/sstv_tones.h"

namespace morvik::test {
namespace {

using namespace sstv_tones;
constexpr double kCalibrationToneSeconds = 0.100;
constexpr double kCalibrationHz[] = {1900, 1500, 1900, 1500, 2300, 1500, 2300, 1500};
constexpr double kScottieStartSyncSeconds = 0.009;
// The Amiga AVT start header as the station's receiver expects it: a white run whose onset lies
// 897 interface ticks of 512 us before the first scan.
constexpr double kAvtHeaderSeconds = 897 * 512e-6;

constexpr double kMs = 1e-3;

// One mode's line, segment by segment. Durations in seconds; a zero field is a segment the mode
// does not have. Sources: the common Windows sender's line builders unless noted.
struct Layout {
  ColourMode mode;
  const char* name;
  int vis_code;
  bool vis_odd_parity = false;
  ColourFamily family;
  int width, height;
  int lines_per_sync = 1;
  double sync_s = 0;
  double porch_s = 0;           // after the sync (Scottie: before red)
  double scan_s = 0;            // luminance, or each colour scan
  double separator_s = 0;       // Robot: before each colour difference; Martin, Scottie, Pasokon: gaps
  double chroma_porch_s = 0;    // Robot: the 1900 Hz porch after each separator
  double chroma_s = 0;          // Robot: each colour-difference scan
  int chroma_px = 0;            // Robot: samples a colour-difference scan
  bool alternating = false;     // Robot 12/36: R-Y on even lines, B-Y on odd lines
};

// clang-format off
const Layout kLayouts[] = {
    // Robot 12: the slowrx-derived SDR table (no widely used sender has it): 9 / 3 / Y / 6 / C.
    {.mode = ColourMode::kRobot12, .name = "robot12", .vis_code = 0, .family = ColourFamily::kRobotColour,
     .width = 320, .height = 120, .sync_s = 9 * kMs, .porch_s = 3 * kMs, .scan_s = 164.0 / 3 * kMs,
     .separator_s = 4.5 * kMs, .chroma_porch_s = 1.5 * kMs, .chroma_s = 82.0 / 3 * kMs, .chroma_px = 160,
     .alternating = true},
    {.mode = ColourMode::kRobot24, .name = "robot24", .vis_code = 4, .family = ColourFamily::kRobotColour,
     .width = 320, .height = 120, .sync_s = 6 * kMs, .porch_s = 2 * kMs, .scan_s = 92 * kMs,
     .separator_s = 3 * kMs, .chroma_porch_s = 1 * kMs, .chroma_s = 46 * kMs, .chroma_px = 320},
    {.mode = ColourMode::kRobot36, .name = "robot36", .vis_code = 8, .family = ColourFamily::kRobotColour,
     .width = 320, .height = 240, .sync_s = 9 * kMs, .porch_s = 3 * kMs, .scan_s = 88 * kMs,
     .separator_s = 4.5 * kMs, .chroma_porch_s = 1.5 * kMs, .chroma_s = 44 * kMs, .chroma_px = 160,
     .alternating = true},
    {.mode = ColourMode::kRobot72, .name = "robot72", .vis_code = 12, .family = ColourFamily::kRobotColour,
     .width = 320, .height = 240, .sync_s = 9 * kMs, .porch_s = 3 * kMs, .scan_s = 138 * kMs,
     .separator_s = 4.5 * kMs, .chroma_porch_s = 1.5 * kMs, .chroma_s = 69 * kMs, .chroma_px = 160},
    // Robot B/W 8 and 12: the Windows sender (6 ms sync, 2 ms porch); 24: the scripted sender;
    // 36: the handbook's table (no sender read has it).
    {.mode = ColourMode::kRobotBw8, .name = "robotbw8", .vis_code = 2, .family = ColourFamily::kRobotBw,
     .width = 320, .height = 120, .sync_s = 6 * kMs, .porch_s = 2 * kMs, .scan_s = 58.897 * kMs},
    {.mode = ColourMode::kRobotBw12, .name = "robotbw12", .vis_code = 6, .vis_odd_parity = true,
     .family = ColourFamily::kRobotBw, .width = 320, .height = 120, .sync_s = 6 * kMs, .porch_s = 2 * kMs,
     .scan_s = 92 * kMs},
    {.mode = ColourMode::kRobotBw24, .name = "robotbw24", .vis_code = 10, .family = ColourFamily::kRobotBw,
     .width = 320, .height = 240, .sync_s = 7 * kMs, .scan_s = 93 * kMs},
    {.mode = ColourMode::kRobotBw36, .name = "robotbw36", .vis_code = 14, .family = ColourFamily::kRobotBw,
     .width = 320, .height = 240, .sync_s = 12 * kMs, .scan_s = 138 * kMs},
    {.mode = ColourMode::kScottie1, .name = "scottie1", .vis_code = 60, .family = ColourFamily::kScottie,
     .width = 320, .height = 256, .sync_s = 9 * kMs, .porch_s = 1.5 * kMs, .scan_s = 138.240 * kMs,
     .separator_s = 1.5 * kMs},
    {.mode = ColourMode::kScottie2, .name = "scottie2", .vis_code = 56, .family = ColourFamily::kScottie,
     .width = 320, .height = 256, .sync_s = 9 * kMs, .porch_s = 1.5 * kMs, .scan_s = 88.064 * kMs,
     .separator_s = 1.5 * kMs},
    {.mode = ColourMode::kScottieDx, .name = "scottiedx", .vis_code = 76, .family = ColourFamily::kScottie,
     .width = 320, .height = 256, .sync_s = 9 * kMs, .porch_s = 1.5 * kMs, .scan_s = 345.600 * kMs,
     .separator_s = 1.5 * kMs},
    {.mode = ColourMode::kMartin1, .name = "martin1", .vis_code = 44, .family = ColourFamily::kMartin,
     .width = 320, .height = 256, .sync_s = 4.862 * kMs, .porch_s = 0.572 * kMs, .scan_s = 146.432 * kMs,
     .separator_s = 0.572 * kMs},
    {.mode = ColourMode::kMartin2, .name = "martin2", .vis_code = 40, .family = ColourFamily::kMartin,
     .width = 320, .height = 256, .sync_s = 4.862 * kMs, .porch_s = 0.572 * kMs, .scan_s = 73.216 * kMs,
     .separator_s = 0.572 * kMs},
    // PD: 20 ms sync, 2.08 ms porch, then Y(n), R-Y, B-Y, Y(n+1) of T each (pixel time x width).
    {.mode = ColourMode::kPd50, .name = "pd50", .vis_code = 93, .family = ColourFamily::kPd, .width = 320,
     .height = 256, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 91.52 * kMs},
    {.mode = ColourMode::kPd90, .name = "pd90", .vis_code = 99, .family = ColourFamily::kPd, .width = 320,
     .height = 256, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 170.24 * kMs},
    {.mode = ColourMode::kPd120, .name = "pd120", .vis_code = 95, .family = ColourFamily::kPd, .width = 640,
     .height = 496, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 121.6 * kMs},
    {.mode = ColourMode::kPd160, .name = "pd160", .vis_code = 98, .family = ColourFamily::kPd, .width = 512,
     .height = 400, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 195.584 * kMs},
    {.mode = ColourMode::kPd180, .name = "pd180", .vis_code = 96, .family = ColourFamily::kPd, .width = 640,
     .height = 496, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 183.04 * kMs},
    {.mode = ColourMode::kPd240, .name = "pd240", .vis_code = 97, .family = ColourFamily::kPd, .width = 640,
     .height = 496, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 244.48 * kMs},
    {.mode = ColourMode::kPd290, .name = "pd290", .vis_code = 94, .family = ColourFamily::kPd, .width = 800,
     .height = 616, .lines_per_sync = 2, .sync_s = 20 * kMs, .porch_s = 2.08 * kMs, .scan_s = 228.8 * kMs},
    // SC2-180: the Windows sender's 5.5437 ms sync, 0.5 ms porch, R, G, B of 235 ms, no gaps.
    {.mode = ColourMode::kSc2_180, .name = "sc2-180", .vis_code = 55, .family = ColourFamily::kRgb,
     .width = 320, .height = 256, .sync_s = 5.5437 * kMs, .porch_s = 0.5 * kMs, .scan_s = 235 * kMs},
    // Pasokon: 25 units of sync, 5-unit gaps, 640-unit scans; a unit is 1/4800, 1/3200, 1/2400 s.
    {.mode = ColourMode::kP3, .name = "p3", .vis_code = 113, .family = ColourFamily::kRgb, .width = 640,
     .height = 496, .sync_s = 25 / 4800.0, .porch_s = 5 / 4800.0, .scan_s = 640 / 4800.0,
     .separator_s = 5 / 4800.0},
    {.mode = ColourMode::kP5, .name = "p5", .vis_code = 114, .family = ColourFamily::kRgb, .width = 640,
     .height = 496, .sync_s = 25 / 3200.0, .porch_s = 5 / 3200.0, .scan_s = 640 / 3200.0,
     .separator_s = 5 / 3200.0},
    {.mode = ColourMode::kP7, .name = "p7", .vis_code = 115, .family = ColourFamily::kRgb, .width = 640,
     .height = 496, .sync_s = 25 / 2400.0, .porch_s = 5 / 2400.0, .scan_s = 640 / 2400.0,
     .separator_s = 5 / 2400.0},
    // Amiga AVT 94 as the station receives it: a start header, then R, G, B of 156.25 ms a line.
    {.mode = ColourMode::kAvt94, .name = "avt94", .vis_code = 72, .family = ColourFamily::kAvt,
     .width = 320, .height = 200, .scan_s = 156.25 * kMs},
};
// clang-format on

double LineSeconds(const Layout& l) {
  switch (l.family) {
    case ColourFamily::kRobotColour:
      return l.sync_s + l.porch_s + l.scan_s + (l.alternating ? 1 : 2) * (l.separator_s + l.chroma_porch_s + l.chroma_s);
    case ColourFamily::kRobotBw: return l.sync_s + l.porch_s + l.scan_s;
    case ColourFamily::kScottie: return 2 * l.separator_s + 3 * l.scan_s + l.sync_s + l.porch_s;
    case ColourFamily::kMartin: return l.sync_s + l.porch_s + 3 * l.scan_s + 3 * l.separator_s;
    case ColourFamily::kPd: return l.sync_s + l.porch_s + 4 * l.scan_s;
    case ColourFamily::kRgb: return l.sync_s + l.porch_s + 3 * l.scan_s + 3 * l.separator_s;
    case ColourFamily::kAvt: return 3 * l.scan_s;
  }
  return 0;
}

const Layout& LayoutOf(ColourMode mode) { return kLayouts[static_cast<int>(mode)]; }

std::vector<ColourModeInfo> MakeInfos() {
  std::vector<ColourModeInfo> out;
  for (const Layout& l : kLayouts)
    out.push_back({l.mode, l.name, l.vis_code, l.vis_odd_parity, l.family, l.width, l.height, l.lines_per_sync,
                   l.sync_s, LineSeconds(l)});
  return out;
}

// Renders segments on one absolute clock: each segment ends at the exact instant its layout
// gives, and the synthesiser rounds that instant to a sample.
class Renderer {
 public:
  Renderer(const Layout& l, const RgbImage& pic, const ColourSignalOptions& o, ToneSynth& synth, ColourSignal& out)
      : l_(l), pic_(pic), o_(o), synth_(synth), out_(out) {}

  void At(double t) { t_ = t; }
  double Now() const { return t_; }
  void Tone(double hz, double seconds) {
    t_ += seconds;
    synth_.ToneUntil(hz, t_);
  }
  void Sync(double seconds) {
    if (t_ >= o_.lead_in_seconds - 1e-9) out_.sync_starts.push_back(t_);
    Tone(kSyncHz, seconds);
  }
  // A scan of `pixels` values across `seconds`; value_at(i) gives pixel i's value 0..255.
  template <typename F>
  void Scan(int pixels, double seconds, F value_at) {
    const double start = t_;
    for (int i = 0; i < pixels; ++i) synth_.ToneUntil(ValueHz(value_at(i), o_.mapping), start + (i + 1) * seconds / pixels);
    t_ = start + seconds;
  }

  // The source pixel under sample i of `pixels` across picture line `line`.
  const std::uint8_t* Source(int i, int pixels, int line) const {
    const int x = std::min(pic_.width - 1, static_cast<int>((2LL * i + 1) * pic_.width / (2LL * pixels)));
    const int y = std::min(pic_.height - 1, static_cast<int>((2LL * line + 1) * pic_.height / (2LL * l_.height)));
    return pic_.At(x, y);
  }
  double Rgb(int c, int i, int pixels, int line) const { return Source(i, pixels, line)[c]; }
  // Component c (0 Y, 1 Cr, 2 Cb) averaged over the picture lines in [line, line + count).
  double Yc(int c, int i, int pixels, int line, int count = 1) const {
    double sum = 0;
    for (int k = 0; k < count; ++k) sum += ToYCrCb(Source(i, pixels, std::min(line + k, l_.height - 1)), o_.matrix)[c];
    return sum / count;
  }

  void Line(int line);  // renders the sync group that starts with picture line `line`

 private:
  const Layout& l_;
  const RgbImage& pic_;
  const ColourSignalOptions& o_;
  ToneSynth& synth_;
  ColourSignal& out_;
  double t_ = 0;
};

void Renderer::Line(int line) {
  const Layout& l = l_;
  const int w = l.width;
  switch (l.family) {
    case ColourFamily::kRobotColour: {
      Sync(l.sync_s);
      Tone(kBlackHz, l.porch_s);
      Scan(w, l.scan_s, [&](int i) { return Yc(0, i, w, line); });
      if (l.alternating) {
        // The pair shares its chroma: R-Y goes out on the even line, B-Y on the odd one, each the
        // mean of the two lines; the separator before it says which (1500 Hz even, 2300 Hz odd).
        const bool even = line % 2 == 0;
        const int pair = line - line % 2;
        Tone(even ? kBlackHz : kWhiteHz, l.separator_s);
        Tone(kLeaderHz, l.chroma_porch_s);
        Scan(l.chroma_px, l.chroma_s, [&](int i) { return Yc(even ? 1 : 2, i, l.chroma_px, pair, 2); });
      } else {
        Tone(kBlackHz, l.separator_s);
        Tone(kLeaderHz, l.chroma_porch_s);
        Scan(l.chroma_px, l.chroma_s, [&](int i) { return Yc(1, i, l.chroma_px, line); });
        Tone(kWhiteHz, l.separator_s);
        Tone(kLeaderHz, l.chroma_porch_s);
        Scan(l.chroma_px, l.chroma_s, [&](int i) { return Yc(2, i, l.chroma_px, line); });
      }
      break;
    }
    case ColourFamily::kRobotBw:
      Sync(l.sync_s);
      if (l.porch_s > 0) Tone(kBlackHz, l.porch_s);
      Scan(w, l.scan_s, [&](int i) { return Yc(0, i, w, line); });
      break;
    case ColourFamily::kScottie:
      Tone(kBlackHz, l.separator_s);
      Scan(w, l.scan_s, [&](int i) { return Rgb(1, i, w, line); });
      Tone(kBlackHz, l.separator_s);
      Scan(w, l.scan_s, [&](int i) { return Rgb(2, i, w, line); });
      Sync(l.sync_s);
      Tone(kBlackHz, l.porch_s);
      Scan(w, l.scan_s, [&](int i) { return Rgb(0, i, w, line); });
      break;
    case ColourFamily::kMartin:
      Sync(l.sync_s);
      Tone(kBlackHz, l.porch_s);
      for (int c : {1, 2, 0}) {
        Scan(w, l.scan_s, [&](int i) { return Rgb(c, i, w, line); });
        Tone(kBlackHz, l.separator_s);
      }
      break;
    case ColourFamily::kPd:
      // Chroma of the pair is the mean of its two lines.
      Sync(l.sync_s);
      Tone(kBlackHz, l.porch_s);
      Scan(w, l.scan_s, [&](int i) { return Yc(0, i, w, line); });
      Scan(w, l.scan_s, [&](int i) { return Yc(1, i, w, line, 2); });
      Scan(w, l.scan_s, [&](int i) { return Yc(2, i, w, line, 2); });
      Scan(w, l.scan_s, [&](int i) { return Yc(0, i, w, line + 1); });
      break;
    case ColourFamily::kRgb:
      Sync(l.sync_s);
      Tone(kBlackHz, l.porch_s);
      for (int c : {0, 1, 2}) {
        Scan(w, l.scan_s, [&](int i) { return Rgb(c, i, w, line); });
        if (l.separator_s > 0) Tone(kBlackHz, l.separator_s);
      }
      break;
    case ColourFamily::kAvt:
      for (int c : {0, 1, 2}) Scan(w, l.scan_s, [&](int i) { return Rgb(c, i, w, line); });
      break;
  }
}

void SendVis(ToneSynth& synth, double& t, int code, bool odd_parity, int flip_bit) {
  const auto tone = [&](double hz, double seconds) {
    t += seconds;
    synth.ToneUntil(hz, t);
  };
  tone(kLeaderHz, kLeaderSeconds);
  tone(kSyncHz, kBreakSeconds);
  tone(kLeaderHz, kLeaderSeconds);
  tone(kSyncHz, kVisBitSeconds);  // start bit
  int ones = 0;
  for (int bit = 0; bit < 8; ++bit) {
    bool one;
    if (bit < 7) {
      one = (code >> bit) & 1;
      ones += one;
    } else {
      one = (ones % 2 == 1) != odd_parity;  // the parity bit makes the count even (odd)
    }
    if (bit == flip_bit) one = !one;
    tone(one ? kVisOneHz : kVisZeroHz, kVisBitSeconds);
  }
  tone(kSyncHz, kVisBitSeconds);  // stop bit
}

}  // namespace

const std::vector<ColourModeInfo>& ColourModes() {
  static const std::vector<ColourModeInfo> infos = MakeInfos();
  return infos;
}

const ColourModeInfo& ColourModeOf(ColourMode mode) { return ColourModes()[static_cast<std::size_t>(mode)]; }

std::optional<ColourMode> ColourModeNamed(const std::string& name) {
  for (const auto& m : ColourModes())
    if (name == m.name) return m.mode;
  return std::nullopt;
}

double ValueHz(double value, ValueMapping mapping) {
  const double v = std::clamp(value, 0.0, 255.0);
  if (mapping == ValueMapping::k800Over256) return kBlackHz + std::floor(std::lround(v) * 800 / 256.0);
  return kBlackHz + 800 * v / 255;
}

std::array<double, 3> ToYCrCb(const std::uint8_t* p, ColourMatrix matrix) {
  const double r = p[0], g = p[1], b = p[2];
  std::array<double, 3> out;
  if (matrix == ColourMatrix::kStudio) {
    out = {16 + 0.256773 * r + 0.504097 * g + 0.097900 * b, 128 + 0.439187 * r - 0.367766 * g - 0.071421 * b,
           128 - 0.148213 * r - 0.290974 * g + 0.439187 * b};
  } else {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    out = {y, 128 + (r - y) / 1.402, 128 + (b - y) / 1.772};
  }
  for (double& v : out) v = std::clamp(v, 0.0, 255.0);
  return out;
}

double ColourSignal::LineStart(int line) const {
  const int lps = ColourModeOf(mode).lines_per_sync;
  return picture_start + (line / lps) * line_seconds;
}

ColourSignal MakeColourSignal(ColourMode mode, const RgbImage& picture, const ColourSignalOptions& o) {
  const Layout& l = LayoutOf(mode);
  const ColourModeInfo& info = ColourModeOf(mode);
  ColourSignal out;
  out.mode = mode;
  out.sample_rate = o.sample_rate;
  out.line_seconds = info.line_seconds;
  ToneSynth synth(o.sample_rate, o.amplitude);
  synth.SilenceUntil(o.lead_in_seconds);
  double t = o.lead_in_seconds;

  const int lps = l.lines_per_sync;
  const bool partway = o.start_fraction > 0 || o.start_offset_seconds > 0;
  const int first_group = static_cast<int>(std::floor(std::clamp(o.start_fraction, 0.0, 1.0) * l.height)) / lps;
  out.first_line = std::min(first_group * lps, l.height);
  out.first_whole_line = std::min(out.first_line + (o.start_offset_seconds > 0 ? lps : 0), l.height);
  out.end_line = o.lines < 0 ? l.height : std::min(l.height, out.first_line + (o.lines + lps - 1) / lps * lps);

  // Room for the whole recording at once (the headers and every line sent, at most).
  const double most_seconds =
      o.lead_in_seconds + 2.5 + (out.end_line - out.first_line) / lps * info.line_seconds + o.tail_seconds;
  synth.Samples().reserve(static_cast<std::size_t>(most_seconds * o.sample_rate) + 16);

  if (!partway) {
    if (o.calibration_tones)
      for (double hz : kCalibrationHz) synth.ToneUntil(hz, t += kCalibrationToneSeconds);
    if (o.vis) {
      out.vis_start = t;
      SendVis(synth, t, o.vis_code < 0 ? l.vis_code : o.vis_code, l.vis_odd_parity, o.vis_flip_bit);
      out.vis_end = t;
    }
    if (l.family == ColourFamily::kScottie && o.scottie_start_sync) {
      out.sync_starts.push_back(t);
      synth.ToneUntil(kSyncHz, t += kScottieStartSyncSeconds);
    }
    if (l.family == ColourFamily::kAvt) synth.ToneUntil(kWhiteHz, t += kAvtHeaderSeconds);
    out.picture_start = t;
  } else {
    out.picture_start = o.lead_in_seconds - first_group * info.line_seconds - o.start_offset_seconds;
  }

  Renderer r(l, picture, o, synth, out);
  for (int line = out.first_line; line < out.end_line; line += lps) {
    r.At(out.LineStart(line));
    r.Line(line);
  }
  out.end = std::max(o.lead_in_seconds, out.LineStart(out.end_line));
  synth.SilenceUntil(out.end + o.tail_seconds);
  out.samples = std::move(synth.Samples());
  return out;
}

}  // namespace morvik::test
