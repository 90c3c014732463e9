#pragma once
// Finds the fax start and stop signals in the video (0 black, 1 white): each is the picture
// switched between black and white at a fixed rate (radiofax start 300 or 675 times a second,
// stop 450; MORVIK fax start 244.14). The video is cut into windows of 1/8 s; for each rate the
// share of the window's varying power that lies at that rate is measured (a Goertzel filter);
// a square wave puts 81 % there, noise and pictures a small share.
#include <array>
#include <cstdint>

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
  struct Bin {
    FaxTone tone;
    double coefficient;
    double s1 = 0, s2 = 0;
  };
  std::array<Bin, 4> bins_;
  int window_, taken_ = 0;
  double sum_ = 0, sum_squares_ = 0;
  FaxTone last_ = FaxTone::kNone;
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
};

}  // namespace morvik::decode
