#pragma once
// The start and stop signals of a fax transmission, as the video switched between black and
// white at their rates and as steady audio tones at those rates, each confirmed over its first
// second (or 2.5 s of a steady tone) and followed to its end.
#include <complex>
#include <cstdint>
#include <span>

#include "decode/fax_band.h"
#include "decode/fax_signal_tones.h"

#include "decode/state_hash.h"

namespace morvik::decode {

// The start signals by number: 0 MORVIK, 1 radiofax IOC 576, 2 radiofax IOC 288.
class FaxStartStopListener {
 public:
  virtual ~FaxStartStopListener() = default;
  // Start signal `signal` confirmed, begun at working sample `begin`.
  virtual void OnStart(int signal, bool steady, double begin) = 0;
  // The start signal awaited has ended at `end`.
  virtual void OnStartEnded(double end) = 0;
  virtual void OnStop(double begin) = 0;
  // The steady start awaited lasts too long for one: a carrier or hum at its rate.
  virtual void OnSteadyCarrier() = 0;
  // Whether the end of start signal `signal` (come as the video, or steady) is awaited.
  virtual bool AwaitsStartEnd(int signal, bool steady) const = 0;
  // Whether a MORVIK picture's line syncs went on from working sample `at`: then an alternation
  // at a start signal's rate is picture detail, not a new start.
  virtual bool SyncsSince(double at) const = 0;
  // The mean band power of the picture being received; 0 outside a picture.
  virtual double PicturePower() const = 0;
};

class FaxStartStop {
 public:
  static constexpr int kStopConfirmWindows = 8;  // 1 s of the 5 s stop signal

  FaxStartStop(double working_rate, double input_rate, double band_delay_seconds, bool wefax, bool morvik);

  // The input audio of a block, for the steady tones.
  void TakeAudio(std::span<const float> audio) { steady_.Take(audio.data(), audio.size()); }
  // The band power of each step.
  void AddPower(float power) { window_power_ += power; }
  // A pair of steps and its video (FaxVideo of it), held through a static crash.
  void TakePair(float video, bool tone, bool crash, FaxStartStopListener& listener) {
    // Through a crash the detectors see the video hold its last value.
    if (!crash || !tone) last_video_ = tone ? video : 0.0f;
    if (windows_.Take(last_video_)) OnWindow(window_index_++, windows_.Last(), listener);
  }

 private:
  void OnWindow(std::int64_t w, FaxTone tone, FaxStartStopListener& listener);

  double wr_;
  bool wefax_, morvik_;
  float last_video_ = 0.0f;
  FaxToneWindows windows_;
  std::int64_t window_index_ = 0;
  double window_power_ = 0;  // sum of |z|^2 over the tone window being filled
  FaxToneRun start_runs_[3];
  FaxToneRun stop_run_;
  FaxSteadyTones steady_;
  FaxToneRun steady_start_runs_[2];  // IOC 576, 288
  FaxToneRun steady_stop_run_;

 public:
  // As after `pairs` pairs of steps and `samples` samples of audio.
  void StartAt(std::int64_t pairs, std::int64_t samples) {
    windows_.StartAt(pairs);
    window_index_ = pairs / windows_.WindowSamples();
    steady_.StartAt(samples);
  }
  void AddState(StateHash& h) const {
    h.Add(last_video_, window_index_, window_power_);
    windows_.AddState(h);
    for (const FaxToneRun& r : start_runs_) r.AddState(h);
    stop_run_.AddState(h);
    steady_.AddState(h);
    for (const FaxToneRun& r : steady_start_runs_) r.AddState(h);
    steady_stop_run_.AddState(h);
  }
};

}  // namespace morvik::decode
