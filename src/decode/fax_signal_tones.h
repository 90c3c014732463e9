#pragma once
// Finds the fax start and stop signals in the video (0 black, 1 white): each is the picture
// switched between black and white at a fixed rate (radiofax start 300 or 675 times a second,
// stop 450; MORVIK fax start 244.14). The video is cut into windows of 1/8 s; for each rate the
// share of the window's varying power that lies at that rate is measured (a Goertzel filter);
// a square wave puts 81 % there, noise and pictures a small share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/state_hash.h"

namespace morvik::decode {

enum class FaxTone { kNone, kMorvikStart, kStart576, kStart288, kStop };

class FaxToneWindows {
 public:
  static constexpr double kWindowSeconds = 0.125;

  explicit FaxToneWindows(double working_rate);
  int WindowSamples() const { return window_; }

  // Takes one video sample; returns true when a window has just been completed, whose tone
  // (or kNone) Last() gives.
  bool Take(float video);
  FaxTone Last() const { return last_; }

 private:
  // The four Goertzel filters two to a register (each lane's steps those of one filter alone).
  using Pair = double __attribute__((vector_size(16)));
  std::array<FaxTone, 4> tones_;
  std::array<double, 4> coefficients_;
  Pair coefficient_[2], s1_[2] = {}, s2_[2] = {};
  int window_, taken_ = 0;
  double sum_ = 0, sum_squares_ = 0;
  FaxTone last_ = FaxTone::kNone;

 public:
  // As after `samples` video samples.
  void StartAt(std::int64_t samples) { taken_ = static_cast<int>(samples % window_); }
  void AddState(StateHash& h) const {
    h.Bytes(s1_, sizeof s1_);
    h.Bytes(s2_, sizeof s2_);
    h.Add(taken_, sum_, sum_squares_, last_);
  }
};

// Finds the radiofax start and stop signals sent as a steady audio tone at their rate (300 or
// 675 Hz, 450 Hz), as some senders send them: far below the picture band, so they are looked for
// in the audio itself. The audio is brought to 6..12 kHz by summing runs of samples and kept for
// a few seconds; a stretch of it is judged on demand: the share of its varying power at each
// rate (a steady tone puts nearly all of it there, noise and speech a small share).
class FaxSteadyTones {
 public:
  // `delay_seconds`: the times asked about run this far ahead of the audio's own (time t is the
  // audio's instant t - delay).
  FaxSteadyTones(double input_rate, double delay_seconds);
  void Take(const float* samples, std::size_t count);

  struct Judgement {
    FaxTone tone = FaxTone::kNone;  // kStart576, kStart288, kStop or kNone
    double power = 0;                // the tone's mean power (amplitude squared over 2)
  };
  // The stretch of audio [begin, end) seconds, at most FaxToneWindows::kWindowSeconds of it;
  // kNone for a stretch not (or no longer) held.
  Judgement Judge(double begin_seconds, double end_seconds) const;

 private:
  void Push(float sum) {
    ring_[static_cast<std::size_t>(count_++) & mask_] = sum * scale_;
  }
  double delay_;
  int run_;                     // audio samples summed into one
  float scale_;                 // 1 / run_
  double rate_;                 // the sums' rate: the input rate / run_
  std::vector<float> ring_;     // the sums, as means
  std::size_t mask_;
  std::int64_t count_ = 0;      // sums made
  float sum_ = 0;               // of a run begun in the last block
  int summed_ = 0;
  std::vector<float> phasors_;  // for each rate: cos and sin of its phase at each sum of a stretch
  std::size_t longest_;         // sums a stretch may hold

 public:
  // As after `samples` samples of audio, none of them held.
  void StartAt(std::int64_t samples) {
    count_ = samples / run_;
    summed_ = static_cast<int>(samples % run_);
  }
  void AddState(StateHash& h) const { h.Add(ring_, count_, sum_, summed_); }
};

// Consecutive windows of one tone: a signal is confirmed after `confirm` of them and over after
// `lapse` windows without it.
class FaxToneRun {
 public:
  FaxToneRun(int confirm, int lapse) : confirm_(confirm), lapse_(lapse) {}
  // Takes the tone of window `index`; returns true on the window that confirms a run.
  bool Take(bool present, std::int64_t index);
  // After a confirmed run: true on the window that ends it.
  bool Ended() const { return ended_; }
  std::int64_t FirstWindow() const { return first_; }
  std::int64_t LastWindow() const { return last_; }

 private:
  int confirm_, lapse_;
  int run_ = 0, missing_ = 0;
  bool confirmed_ = false, ended_ = false;
  std::int64_t first_ = 0, last_ = 0;

 public:
  void AddState(StateHash& h) const { h.Add(run_, missing_, confirmed_, ended_, first_, last_); }
};

}  // namespace morvik::decode
