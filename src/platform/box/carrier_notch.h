#pragma once
// A neighbour's steady carrier taken out of the received audio before the box reads its
// frequency. A picture signal is one tone at a time; a carrier is a second one that stays put
// and never stops while the picture's tones move. The notch follows only such a line: narrow in
// a third of a second's spectrum, there in every 40 ms of it, alone of its kind, and weaker than
// the rest of the band at the same time, in two frames looked at (about 1.4 s). A fax's steady white or its phasing line is the only
// tone while it lasts and a start signal shows several steady lines at once, so neither is cut.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace morvik {

class CarrierNotch {
 public:
  explicit CarrierNotch(double sample_rate);
  ~CarrierNotch();
  CarrierNotch(const CarrierNotch&) = delete;
  CarrierNotch& operator=(const CarrierNotch&) = delete;

  // Looks at `count` samples and, while a carrier is followed, writes them notched to `out`.
  // Returns `in` when nothing needed taking out, else `out` (room for `count`).
  const float* Process(const float* in, std::size_t count, float* out);
  // Forgets everything, as after a gap in the input.
  void Reset();
  // The carrier being notched, or 0 while none is.
  double NotchHz() const { return active_ ? notch_hz_ : 0.0; }

 private:
  struct Line {
    double hz = 0, power = 0;
  };
  void FrameFilled();
  void Analyse();
  bool Continuous(double hz) const;
  void Tune(double hz);

  double rate_;
  int decimation_ = 1;
  double frame_rate_ = 0;  // of the decimated signal the spectrum is taken of
  std::size_t frame_ = 0;  // samples in a frame
  std::vector<float> window_, frame_samples_, power_;
  std::vector<double> prefix_;
  std::size_t filled_ = 0;   // samples of the frame being filled
  std::size_t passing_ = 0;  // input samples to go by before the next frame
  int summed_ = 0;
  float sum_ = 0;
  struct Fft;
  std::unique_ptr<Fft> fft_;

  // The line followed: frames in a row that showed it as a carrier, frames since it was last seen.
  double track_hz_ = 0;
  int evidence_ = 0, missed_ = 0;
  bool active_ = false;
  // The notch: a second-order section with zeros on the unit circle at notch_hz_.
  double notch_hz_ = 0;
  double b1_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace morvik
