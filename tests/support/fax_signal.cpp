/*
 * Generates test pictures and the fax transmissions that carry them, and holds the conversions
 * between grey step, tone frequency and sampled level. MorvikSignal and WeatherFaxSignal write a
 * picture into a ToneSchedule, a list of tones timed in ticks, which can then be rendered to
 * audio, saved as a WAV file or read tick by tick as levels. RadiofaxSignal instead feeds a
 * synthesiser directly, with timing set by the line rate. The functions returning start and stop
 * times repeat the arithmetic of the signal builders, so the two must be changed together.
 */
#include "support/fax_signal.h"

#include <algorithm>
#include <cmath>

#include "shell/startup.h"
#include "support/audio.h"

namespace morvik::test {
namespace {

// The box's level law: 1500 Hz -> 65, 2300 Hz -> 245.
constexpr double kBlackLevel = 65.0, kWhiteLevel = 245.0;
constexpr double kLevelsPerHz = (kWhiteLevel - kBlackLevel) / (kWhiteHz - kBlackHz);

// Inverse of the level law, at 180 / 800 = 0.225 levels per Hz: level 83.5, the middle of step 2,
// gives 1500 + 18.5 / 0.225, about 1582 Hz.
double HzForLevel(double level) { return kBlackHz + (level - kBlackLevel) / kLevelsPerHz; }

// Middle of grey step n's range in the fax GreyStepTable: eight levels a step from 64 + 8n
// for steps 1..7, sixteen a step from 128 for steps 8..15.
double MiddleLevelOfStep(int n) {
  // Step 1 covers levels 72..79, so its middle is 75.5; step 8 covers 128..143, so its middle is
  // 135.5.
  if (n < 8) return 64 + 8 * n + 3.5;
  return 128 + 16 * (n - 8) + 7.5;
}

}  // namespace

GreyPicture::GreyPicture(int w, int h, std::function<int(int x, int y)> f) : width(w), height(h) {
  grey.resize(static_cast<std::size_t>(w) * h);
  // The mask wraps values above 15, and the test cards rely on it to repeat their grey steps.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(f(x, y) & 15);
}

constexpr int kBarWidths[] = {8, 16, 32, 64};

GreyPicture WedgeTestCard() {
  // Twelve bands of 40 lines cycle through the four bar widths. In band 0 the bars climb one step
  // every 8 pixels, and the bar at x = 128 has value 16, which wraps to 0.
  return GreyPicture(512, 480, [](int x, int y) {
    const int band = y / 40;
    return x / kBarWidths[band % 4] + band;
  });
}

GreyPicture FlatTestCard() {
  // Steps of 7 make neighbouring bars differ strongly (0, 7, 14, then 21 wrapped to 5), and since
  // 7 is odd all sixteen steps occur before the sequence repeats.
  return GreyPicture(512, 480, [](int x, int y) {
    const int band = y / 40;
    return (x / kBarWidths[band % 4]) * 7 + band * 5;
  });
}

GreyPicture DetailTestCard() {
  return GreyPicture(512, 480, [](int x, int y) {
    switch (y / 120) {
      case 0: return (x % 2) ? 15 : 0;         // alternating black and white columns
      case 1: return (x % 8 == 0) ? 15 : 4;    // one-pixel lines on grey
      case 2: return ((x + y) % 2) ? 12 : 3;   // checkerboard
      default: return (x * 5 + y) % 16;        // every pixel a different step from its neighbour
    }
  });
}

double GreyHz(int n, GreyTones tones) {
  // Steps 0 and 15 stay at exact black and white in both tone sets; the middle of step 15, level
  // 247.5, would lie above the white level.
  if (tones == GreyTones::kNominal || n == 0 || n == 15) return kBlackHz + n * (kWhiteHz - kBlackHz) / 15.0;
  return HzForLevel(MiddleLevelOfStep(n));
}

std::uint8_t BoxLevelForHz(double hz) {
  // HzAtTick reports 0 outside the schedule, and silence is stored as 0 too, so both read as
  // black.
  if (hz <= 0.0) return static_cast<std::uint8_t>(kBlackLevel);
  const double level = std::round(kBlackLevel + (hz - kBlackHz) * kLevelsPerHz);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

int GreyStepForHz(double hz) {
  std::uint8_t table[256];
  BuildFaxGreyStepTable(table);
  return table[BoxLevelForHz(hz)];
}

void ToneSchedule::Add(double hz, double ticks) {
  if (ticks <= 0.0) return;
  // Adjoining equal tones are merged into one segment, so a flat run of pixels renders as one long
  // tone. starts_ grows only together with segments_, which keeps their indexes matched.
  if (!segments_.empty() && segments_.back().hz == hz) {
    segments_.back().ticks += ticks;
  } else {
    segments_.push_back({hz, ticks});
    starts_.push_back(total_ticks_);
  }
  total_ticks_ += ticks;
}

void ToneSchedule::AddAlternation(double hz_a, double hz_b, double rate_hz, double seconds) {
  // The count is rounded to whole half cycles, then each half is fitted so that the total still
  // equals the seconds asked for.
  const int halves = static_cast<int>(std::lround(seconds * rate_hz * 2));
  const double half_ticks = seconds / halves / kTickSeconds;
  for (int i = 0; i < halves; ++i) Add(i % 2 ? hz_b : hz_a, half_ticks);
}

double ToneSchedule::HzAtTick(double tick) const {
  if (tick < 0.0 || tick >= total_ticks_) return 0.0;
  // Finds the first segment starting after the tick and steps back one, so a tick exactly on a
  // boundary belongs to the later tone. The range test above ensures that there is a segment to
  // step back to.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), tick);
  return segments_[static_cast<std::size_t>(it - starts_.begin()) - 1].hz;
}

std::vector<float> ToneSchedule::Render(int sample_rate, double amplitude) const {
  ToneSynth synth(sample_rate, amplitude);
  for (const Segment& s : segments_) {
    if (s.hz > 0.0) synth.Tone(s.hz, s.ticks * kTickSeconds);
    else synth.Silence(s.ticks * kTickSeconds);
  }
  return synth.Samples();
}

bool ToneSchedule::WriteWav(const std::string& path, int sample_rate) const {
  return test::WriteWav(path, Render(sample_rate), sample_rate);
}

std::function<std::uint8_t(std::int64_t)> ToneSchedule::LevelsForScriptedPort(double offset_ticks) const {
  // Reading slightly inside the tick keeps a small rounding error in the accumulated starts from
  // picking the previous tone.
  constexpr double kStrobeIntoTick = 1.0 / 32;
  // The returned function holds a pointer to this schedule, which must outlive it. A positive
  // offset delays the signal: with 10, tick 10 reads the schedule's start.
  return [this, offset_ticks](std::int64_t k) {
    return BoxLevelForHz(HzAtTick(static_cast<double>(k) + kStrobeIntoTick - offset_ticks));
  };
}

double MorvikPictureStartTick(const MorvikSignalOptions& o) {
  double t = o.lead_in_seconds / kTickSeconds;
  // Agrees with MorvikSignal only while kMorvikLineTicks equals kMorvikSyncTicks plus
  // kMorvikLinePixels, the two parts it sends for each phasing line.
  if (o.start_and_phasing)
    t += kMorvikStartCycles * 2 * kMorvikStartHalfTicks + kMorvikPhasingLines * kMorvikLineTicks;
  return t;
}

ToneSchedule MorvikSignal(const GreyPicture& picture, const MorvikSignalOptions& o) {
  ToneSchedule s;
  s.AddSeconds(o.lead_in_hz, o.lead_in_seconds);
  if (o.start_and_phasing) {
    for (int i = 0; i < kMorvikStartCycles; ++i) {
      s.Add(kWhiteHz, kMorvikStartHalfTicks);
      s.Add(kBlackHz, kMorvikStartHalfTicks);
    }
    for (int i = 0; i < kMorvikPhasingLines; ++i) {
      s.Add(kSyncHz, kMorvikSyncTicks);
      s.Add(kWhiteHz, kMorvikLinePixels);
    }
  }
  for (int y = 0; y < kMorvikPictureLines; ++y) {
    s.Add(kSyncHz, kMorvikSyncTicks);
    for (int x = 0; x < kMorvikLinePixels; ++x) {
      // Positions outside the picture are sent as black, so a smaller picture still fills every
      // line and keeps the timing.
      const int g = (x < picture.width && y < picture.height) ? picture.at(x, y) : 0;
      s.Add(GreyHz(g, o.tones), 1.0);
    }
  }
  s.AddSeconds(0.0, o.trailing_seconds);
  return s;
}

double WeatherFaxPhasingStartTick(const WeatherFaxOptions& o) {
  return (o.lead_in_seconds + o.start_tone_seconds) / kTickSeconds;
}

double WeatherFaxPictureStartTick(const WeatherFaxOptions& o) {
  return WeatherFaxPhasingStartTick(o) + o.phasing_lines * kWeatherFaxLineSeconds / kTickSeconds;
}

ToneSchedule WeatherFaxSignal(const GreyPicture& picture, const WeatherFaxOptions& o) {
  constexpr double kStartToneRateHz = 300.0, kStopToneRateHz = 450.0;
  ToneSchedule s;
  s.AddSeconds(0.0, o.lead_in_seconds);
  s.AddAlternation(kWhiteHz, kBlackHz, kStartToneRateHz, o.start_tone_seconds);
  for (int i = 0; i < o.phasing_lines; ++i) {
    s.AddSeconds(kWhiteHz, o.phasing_pulse_seconds);
    s.AddSeconds(kBlackHz, kWeatherFaxLineSeconds - o.phasing_pulse_seconds);
  }
  // A line lasts the same time at any picture width. No sync tone separates the lines, so only the
  // phasing lines show where a line begins.
  const double pixel_seconds = kWeatherFaxLineSeconds / picture.width;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) s.AddSeconds(GreyHz(picture.at(x, y), o.tones), pixel_seconds);
  s.AddAlternation(kWhiteHz, kBlackHz, kStopToneRateHz, o.stop_tone_seconds);
  s.AddSeconds(kBlackHz, o.black_after_seconds);
  return s;
}

// ---- radiofax at any IOC and line rate ----

namespace {

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost column.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
};
constexpr const char* kChartText = "WX FAX 576 HPA";

bool GlyphPixel(char c, int gx, int gy) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return (g.rows[gy] >> (4 - gx)) & 1;
  // A character without a glyph, such as the space in kChartText, is left blank.
  return false;
}

}  // namespace

// Truncates: 288 gives 904 and 576 gives 1809.
int RadiofaxWidth(int ioc) { return static_cast<int>(ioc * M_PI); }
double RadiofaxLineSeconds(int lpm) { return 60.0 / lpm; }

GreyChart RadiofaxTestChart(int width, int height, int lpm) {
  GreyChart c;
  c.width = width;
  c.height = height;
  c.grey.assign(static_cast<std::size_t>(width) * height, 255);
  // Keeps a bar's duration the same at every width and line rate: at 60 lpm a pixel lasts twice as
  // long, so the bar gets half as many pixels.
  const double scale = width / 904.0 * lpm / 120.0;  // bar widths in IOC 288 pixels at 120 lpm
  const int dead = static_cast<int>(std::lround(0.045 * width));
  const int wedge_end = dead + static_cast<int>(0.40 * width);
  const int bars_end = wedge_end + static_cast<int>(0.25 * width);
  const int border = std::max(2, static_cast<int>(std::lround(3 * scale)));
  const int glyph_px = std::max(1, height / 12);  // text: 7 glyph rows of this many rows
  const int glyph_cols = std::max(1, static_cast<int>(std::lround(3 * scale)));  // and columns
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int g = 255;
      if (x < dead) {
        g = 255;
      } else if (x < wedge_end) {
        // Grey wedge, black to white in 16 steps; the lower half runs the other way.
        int step = (x - dead) * 16 / (wedge_end - dead);
        if (y >= height / 2) step = 15 - step;
        g = step * 17;
      } else if (x < bars_end) {
        // Resolution bars: groups of black/white pairs, 2, 3, 4, 6, 8, 12 IOC-288 pixels each.
        constexpr int kWidths[] = {16, 12, 8, 6, 4, 3};
        const int group = (x - wedge_end) * 6 / (bars_end - wedge_end);
        // At least one pixel, since a small scale could round the width to 0 and the next line
        // divides by it.
        const int bar = std::max(1, static_cast<int>(std::lround(kWidths[group] * scale)));
        g = ((x - wedge_end) / bar) % 2 ? 255 : 0;
        if (y % 20 < 2) g = 255 - g;  // a horizontal rule across them
      } else if (x >= width - border) {
        g = 0;
      } else {
        // Text, black on white, in lines of glyphs.
        const int glyph_w = glyph_cols * 6, line_h = glyph_px * 9;
        const int tx = x - bars_end - glyph_cols * 2, ty = y % line_h - glyph_px;
        // Each text line starts three characters further into the string. Left of the text tx is
        // negative but smaller in size than one glyph cell or equal to a third of it, so the
        // quotient is 0 and the index stays valid.
        const int index = tx / glyph_w + (y / line_h) * 3;
        const int gx = (tx % glyph_w) / glyph_cols, gy = ty / glyph_px;
        const char ch = kChartText[index % 14];
        if (tx >= 0 && ty >= 0 && gy < 7 && gx < 5 && GlyphPixel(ch, gx, gy)) g = 0;
      }
      c.grey[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(g);
    }
  }
  return c;
}

double RadiofaxStartSeconds(const RadiofaxOptions& o) { return o.lead_in_seconds; }

double RadiofaxChartSeconds(const RadiofaxOptions& o) {
  return o.lead_in_seconds + o.start_seconds + o.phasing_lines * RadiofaxLineSeconds(o.lpm);
}

double RadiofaxStopSeconds(const RadiofaxOptions& o, int chart_lines) {
  return RadiofaxChartSeconds(o) + chart_lines * RadiofaxLineSeconds(o.lpm);
}

std::vector<float> RadiofaxSignal(const GreyChart& chart, const RadiofaxOptions& o, int sample_rate) {
  const double line = RadiofaxLineSeconds(o.lpm);
  const double start_rate = o.ioc == 288 ? 675.0 : 300.0, stop_rate = 450.0;
  ToneSynth s(sample_rate);
  s.Silence(o.lead_in_seconds);
  const auto alternate = [&](double rate, double seconds) {
    // Sends one tone at the signalling rate itself in place of the switching between black and
    // white.
    if (o.steady_tone_signals) return s.Tone(rate, seconds);
    const int halves = static_cast<int>(std::lround(seconds * rate * 2));
    for (int i = 0; i < halves; ++i) s.Tone(i % 2 ? kBlackHz : kWhiteHz, 0.5 / rate);
  };
  alternate(start_rate, o.start_seconds);
  for (int i = 0; i < o.phasing_lines; ++i) {
    s.Tone(kWhiteHz, 0.05 * line);
    s.Tone(kBlackHz, 0.95 * line);
  }
  const double pixel = line / chart.width;
  for (int y = 0; y < chart.height; ++y)
    for (int x = 0; x < chart.width; ++x) s.Tone(kBlackHz + chart.at(x, y) * (kWhiteHz - kBlackHz) / 255.0, pixel);
  alternate(stop_rate, o.stop_seconds);
  s.Tone(kBlackHz, o.black_after_seconds);
  s.Silence(o.trailing_seconds);
  return s.Samples();
}

double Correlation(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Only the common length is compared. Means are removed and the spread divided out, so an even
  // change of brightness or contrast leaves the result alone; a flat input has no spread and gives
  // 0 instead of a division by zero.
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n;
  mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = a[i] - ma, y = b[i] - mb;
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace morvik::test
