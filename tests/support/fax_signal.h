#pragma once
// Fax recordings for receive tests, built from the public timings of the two fax signals, not
// from the sender under test:
//  - MORVIK, in ticks of 512 µs: start signal of 1220 cycles of white 4 ticks / black 4 ticks;
//    phasing of 20 lines of sync 10 ticks + white 512 ticks; picture of 480 lines of sync 10
//    ticks + 512 pixels of one tick. Sync 1200 Hz, grey n (0..15) 1500 + n x 800 / 15 Hz.
//  - 120 lines-per-minute weather fax: 0.5 s lines, 1500 Hz black, 2300 Hz white; start tone
//    (black/white alternating 300 times a second), phasing lines (black with a white pulse at
//    the start of the line), picture lines, stop tone (alternating 450 times a second), black.
// A signal is a schedule of tone segments; it renders to audio (WAV) or, for the scripted port,
// to the box level latched in each tick.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvik::test {

constexpr double kTickSeconds = 512e-6;
constexpr double kSyncHz = 1200.0, kBlackHz = 1500.0, kWhiteHz = 2300.0;

// A picture of grey steps 0..15, row after row.
struct GreyPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;
  GreyPicture(int w, int h, std::function<int(int x, int y)> f);
  std::uint8_t at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// 512 x 480 cards, in bands of 40 rows of vertical bars 8, 16, 32 or 64 pixels wide:
//  wedge: each bar one grey step above its left neighbour (a grey wedge, 15 back to 0);
//  bars: neighbouring bars 7 or 9 steps apart, the hardest edges for the box's demodulator;
//  detail: single-pixel detail (alternating columns, one-pixel lines, a checkerboard, and a
//  different step in every pixel).
GreyPicture WedgeTestCard();
GreyPicture FlatTestCard();
GreyPicture DetailTestCard();

// Which tone stands for grey n:
//  kNominal: 1500 + n x 800 / 15 Hz, the signal table's grey tones;
//  kTableCentred: the tone that the box (1500 Hz -> level 65, 2300 Hz -> level 245, linear)
//    turns into the middle of grey step n's range of the fax GreyStepTable; black and white stay
//    at 1500 and 2300 Hz, which lie five levels or more inside their ranges.
enum class GreyTones { kNominal, kTableCentred };
double GreyHz(int n, GreyTones tones);
// The box's linear level law, for the scripted port: 0 Hz (silence) reads as black.
std::uint8_t BoxLevelForHz(double hz);
// The fax GreyStepTable step that a tone comes back as through the box.
int GreyStepForHz(double hz);

class ToneSchedule {
 public:
  struct Segment {
    double hz;     // 0 = silence
    double ticks;  // length in 512 µs ticks (may be fractional)
  };
  void Add(double hz, double ticks);
  void AddSeconds(double hz, double seconds) { Add(hz, seconds / kTickSeconds); }
  // Alternating two tones, `rate_hz` full cycles a second, for `seconds`.
  void AddAlternation(double hz_a, double hz_b, double rate_hz, double seconds);

  double TotalTicks() const { return total_ticks_; }
  double TotalSeconds() const { return total_ticks_ * kTickSeconds; }
  // Tone at a time (ticks from the start); 0 past the end.
  double HzAtTick(double tick) const;
  const std::vector<Segment>& Segments() const { return segments_; }

  std::vector<float> Render(int sample_rate, double amplitude = 0.5) const;
  bool WriteWav(const std::string& path, int sample_rate) const;
  // The level latched by a strobe in tick k (the tone at 1/32 tick into it, where the engines
  // strobe), for ScriptedPort::SetLevels; `offset_ticks` shifts the signal later.
  std::function<std::uint8_t(std::int64_t)> LevelsForScriptedPort(double offset_ticks = 0.0) const;

 private:
  std::vector<Segment> segments_;
  std::vector<double> starts_;  // start tick of each segment
  double total_ticks_ = 0.0;
};

// MORVIK signal: counts as the table above.
constexpr int kMorvikStartCycles = 1220, kMorvikStartHalfTicks = 4;
constexpr int kMorvikPhasingLines = 20, kMorvikSyncTicks = 10, kMorvikLinePixels = 512;
constexpr int kMorvikLineTicks = kMorvikSyncTicks + kMorvikLinePixels;  // 522
constexpr int kMorvikPictureLines = 480;

struct MorvikSignalOptions {
  double lead_in_seconds = 0.5;   // before the signal: silence, or a steady tone of lead_in_hz
  double lead_in_hz = 0.0;
  double trailing_seconds = 0.5;  // silence after it
  bool start_and_phasing = true;  // false: the picture lines only
  GreyTones tones = GreyTones::kTableCentred;
};
ToneSchedule MorvikSignal(const GreyPicture& picture, const MorvikSignalOptions& options = {});
// Tick at which picture line 0's sync begins.
double MorvikPictureStartTick(const MorvikSignalOptions& options);

// 120 lines-per-minute weather fax.
constexpr double kWeatherFaxLineSeconds = 0.5;
struct WeatherFaxOptions {
  double lead_in_seconds = 0.5;
  double start_tone_seconds = 5.0;  // 300 Hz black/white alternation
  int phasing_lines = 60;           // 30 s
  double phasing_pulse_seconds = 0.025;
  double stop_tone_seconds = 5.0;   // 450 Hz alternation
  double black_after_seconds = 10.0;
  GreyTones tones = GreyTones::kTableCentred;
};
// Each picture row is one 0.5 s line; its pixels share the line evenly.
ToneSchedule WeatherFaxSignal(const GreyPicture& picture, const WeatherFaxOptions& options = {});
// Tick at which the first phasing line (its white pulse) begins, and the first picture line.
double WeatherFaxPhasingStartTick(const WeatherFaxOptions& options);
double WeatherFaxPictureStartTick(const WeatherFaxOptions& options);

// Agreement of a received picture with the expected one over a region.
struct PictureMatch {
  long pixels = 0;
  long exact = 0;
  double total_abs_error = 0.0;
  double ExactFraction() const { return pixels ? static_cast<double>(exact) / pixels : 0.0; }
  double MeanAbsError() const { return pixels ? total_abs_error / pixels : 0.0; }
  void Add(int got, int want) {
    ++pixels;
    exact += got == want;
    total_abs_error += got > want ? got - want : want - got;
  }
};

// Radiofax at any IOC and line rate, from the public conventions: 1500 Hz black to 2300 Hz
// white, linear; start signal (the video switched black/white 300 times a second at IOC 576,
// 675 at IOC 288), phasing lines (white for the first 5 % of the line, black after), the chart
// (IOC x pi pixels a line, spread evenly over the line), stop signal (450 a second), black.
struct GreyChart {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // 0 black .. 255 white, row after row
  std::uint8_t at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};
// A test chart `width` pixels wide: a white dead sector at the line start (4.5 % of the line), a
// grey wedge of 16 steps, resolution bars (black/white pairs from 0.55 to 3.3 ms each: 2 to 12
// pixels at IOC 288 and 120 lines a minute, as wide in time at other widths and rates), text, and
// a black border at the right end.
GreyChart RadiofaxTestChart(int width, int height, int lpm = 120);
int RadiofaxWidth(int ioc);  // IOC x pi, truncated: 1809, 904
double RadiofaxLineSeconds(int lpm);

struct RadiofaxOptions {
  int ioc = 576;
  int lpm = 120;
  double lead_in_seconds = 1.0;   // silence before the signal
  double start_seconds = 5.0;     // 0: no start signal
  int phasing_lines = 20;         // 0: no phasing
  double stop_seconds = 5.0;      // 0: no stop signal
  double black_after_seconds = 10.0;
  double trailing_seconds = 0.5;  // silence at the end
  // Start and stop signals as a steady audio tone at their rate (300, 675 or 450 Hz), as some
  // senders send them, instead of the video switched black/white at that rate.
  bool steady_tone_signals = false;
};
std::vector<float> RadiofaxSignal(const GreyChart& chart, const RadiofaxOptions& options, int sample_rate);
// Seconds from the recording's start to the start signal, to the chart's first line and to the
// stop signal.
double RadiofaxStartSeconds(const RadiofaxOptions& options);
double RadiofaxChartSeconds(const RadiofaxOptions& options);
double RadiofaxStopSeconds(const RadiofaxOptions& options, int chart_lines);

// Agreement of two pictures: Pearson correlation of their pixels.
double Correlation(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace morvik::test
