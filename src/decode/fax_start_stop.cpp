#include "decode/fax_start_stop.h"


namespace morvik::decode {
namespace {

constexpr int kStartConfirmWindows = 8;  // 1 s of a 5 s start signal
constexpr int kToneLapseWindows = 2;
// The start signal as a steady audio tone: 2.5 s of a 5 s one confirms it, and one lasting over
// 12 s is a carrier (or hum), not a start; it must be followed by phasing. Either signal in that
// form during a chart counts when it is no more than 6 dB below the chart's own tones.
constexpr int kSteadyStartConfirmWindows = 20, kSteadyStartMaxWindows = 96;
constexpr double kSteadyMinLevel = 0.25;
// ... and is looked for only where the band holds under half the chart's mean power (a chart's own
// tones are in it; a steady signal outside the band has replaced them).
constexpr double kSteadyBandGate = 0.5;

}  // namespace

FaxStartStop::FaxStartStop(double working_rate, double input_rate, double band_delay_seconds, bool wefax, bool morvik)
    : wr_(working_rate),
      wefax_(wefax),
      morvik_(morvik),
      windows_(working_rate / 2),
      start_runs_{FaxToneRun(kStartConfirmWindows, kToneLapseWindows), FaxToneRun(kStartConfirmWindows, kToneLapseWindows),
                  FaxToneRun(kStartConfirmWindows, kToneLapseWindows)},
      stop_run_(kStopConfirmWindows, kToneLapseWindows),
      steady_(input_rate, band_delay_seconds),
      steady_start_runs_{FaxToneRun(kSteadyStartConfirmWindows, kToneLapseWindows),
                         FaxToneRun(kSteadyStartConfirmWindows, kToneLapseWindows)},
      steady_stop_run_(kStopConfirmWindows, kToneLapseWindows) {}

void FaxStartStop::OnWindow(std::int64_t w, FaxTone tone, FaxStartStopListener& listener) {
  const double window = 2.0 * windows_.WindowSamples();  // working samples (pairs of steps)
  const FaxTone starts[3] = {FaxTone::kMorvikStart, FaxTone::kStart576, FaxTone::kStart288};
  for (int s = 0; s < 3; ++s) {
    FaxToneRun& run = start_runs_[s];
    const bool confirmed = run.Take(tone == starts[s], w);
    const bool allowed = s == 0 ? morvik_ : wefax_;
    if (confirmed && allowed && !listener.SyncsSince(run.FirstWindow() * window)) listener.OnStart(s, false, run.FirstWindow() * window);
    if (run.Ended() && listener.AwaitsStartEnd(s, false)) listener.OnStartEnded((run.LastWindow() + 1) * window);
  }
  if (stop_run_.Take(tone == FaxTone::kStop, w)) listener.OnStop(stop_run_.FirstWindow() * window);
  // The same signals as steady audio tones, over the same stretch of audio.
  const double band_power = window_power_ / window;
  window_power_ = 0;
  if (!wefax_) return;
  const double picture_power = listener.PicturePower();
  FaxSteadyTones::Judgement steady;
  if (picture_power == 0 || band_power < kSteadyBandGate * picture_power)
    steady = steady_.Judge(static_cast<double>(w) * window / wr_, static_cast<double>(w + 1) * window / wr_);
  const bool loud = picture_power == 0 || 2 * steady.power >= kSteadyMinLevel * picture_power;
  for (int s = 1; s < 3; ++s) {
    FaxToneRun& run = steady_start_runs_[s - 1];
    if (run.Take(steady.tone == starts[s] && loud, w)) listener.OnStart(s, true, run.FirstWindow() * window);
    if (!listener.AwaitsStartEnd(s, true)) continue;
    const bool too_long = run.LastWindow() - run.FirstWindow() >= kSteadyStartMaxWindows;
    if (too_long) {
      listener.OnSteadyCarrier();
    } else if (run.Ended()) {
      listener.OnStartEnded((run.LastWindow() + 1) * window);
    }
  }
  if (steady_stop_run_.Take(steady.tone == FaxTone::kStop && loud, w)) listener.OnStop(steady_stop_run_.FirstWindow() * window);
}

}  // namespace morvik::decode
