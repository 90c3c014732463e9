// The fax decoder on random fax-like audio (start and stop alternations, phasing pulses, MORVIK
// syncs, steady tones, silence, noise, impossible samples) at random rates with random options:
// every run ends, each picture's rows come once, in order and final, and every picture that
// starts ends with finite figures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>

#include "decode/fax_decoder.h"

namespace morvik::test {
namespace {

// Checks the order of the decoder's calls as they arrive: start, rows counted from 0, end, with no
// picture inside another. A breach sets fault, which stays set, so one look after the run covers
// every call.
struct EventChecker : decode::DecodeListener {
  int width = 0, next = 0, pictures = 0;
  bool open = false, fault = false;
  void PictureStarted(const decode::PictureStart& s) override {
    fault |= open || s.width <= 0 || s.channels != 1;
    open = true;
    width = s.width;
    next = 0;
    ++pictures;
  }
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override {
    fault |= !open || row != next || !final || static_cast<int>(pixels.size()) != width;
    ++next;
  }
  void PictureEnded(const decode::PictureEnd& e) override {
    // next has counted the rows delivered, so the reported line count must equal it.
    fault |= !open || e.lines != next || !std::isfinite(e.clock_ppm) || !std::isfinite(e.snr_db) ||
             !std::isfinite(e.offset_hz) || !std::isfinite(e.end_s);
    open = false;
  }
};

TEST(FaxDecoderStress, RandomFaxLikeAudioEndsCleanly) {
  // The fixed seed repeats the same raw draws, so a failing run can be found again by its traced
  // number.
  std::mt19937 rng(20261224);
  // At 4000 the 2300 Hz tone lies above half the rate and folds down to 1700 Hz.
  const int rates[] = {4000, 6000, 8000, 11025, 22050, 48000};
  const double alternations[] = {300, 675, 450, 244.14};
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    const int rate = rates[rng() % 6];
    decode::FaxOptions o;
    const int mode = static_cast<int>(rng() % 4);
    if (mode == 1) o.forced_mode = "wefax";
    if (mode == 2) o.forced_mode = "morvik-fax";
    if (rng() % 3 == 0) o.lpm = std::vector<int>{60, 90, 120, 240, 77}[rng() % 5];
    if (rng() % 3 == 0) o.ioc = std::vector<int>{576, 288, 300}[rng() % 3];
    // The cast to int comes before the subtraction, which would wrap round in unsigned arithmetic;
    // the range is -10000 to 9999 ppm.
    if (rng() % 4 == 0) o.clock_ppm = static_cast<double>(static_cast<int>(rng() % 20000) - 10000);
    o.straighten = rng() % 5 != 0;
    EventChecker checker;
    auto decoder = decode::MakeFaxDecoder(rate, checker, o);
    // Carried across segments, so the tone changes frequency without a jump in phase.
    double phase = 0;
    std::vector<float> block;
    const int segments = 10 + static_cast<int>(rng() % 30);
    for (int s = 0; s < segments; ++s) {
      const int kind = static_cast<int>(rng() % 9);
      const double seconds = std::uniform_real_distribution<double>(0.001, 3.0)(rng);
      const double alternation = alternations[rng() % 4];
      const double steady_hz = 1000.0 + rng() % 1600;
      block.resize(static_cast<std::size_t>(seconds * rate));
      for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double hz = steady_hz;
        // One cycle is 1 / alternation seconds, half at each tone: at 300, 1/600 s of 2300 Hz and
        // then 1/600 s of 1500 Hz. Kinds 0 and 8 keep the steady tone.
        if (kind == 1 || kind == 2) hz = std::fmod(t * alternation * 2, 2.0) < 1 ? 2300 : 1500;
        if (kind == 3) hz = std::fmod(t * 2, 1.0) < 0.05 ? 2300 : 1500;                            // phasing, 120 lpm
        if (kind == 4) hz = std::fmod(t / 0.267264, 1.0) < 0.019 ? 1200 : 1500 + 800 * ((i / 64) % 2);  // MORVIK lines
        phase += 2 * M_PI * hz / rate;
        float x = 0.5f * static_cast<float>(std::sin(phase));
        if (kind == 5) x = 0;
        // Only the sample is replaced, not phase, so later segments are sound again.
        if (kind == 6) x = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : -1e30f;
        if (kind == 7) x = std::normal_distribution<float>(0, 0.3f)(rng);
        block[i] = x;
      }
      for (std::size_t at = 0; at < block.size();) {
        // At least one sample is taken each time, so the loop ends; block edges fall anywhere in
        // the signal.
        const std::size_t n = std::min<std::size_t>(block.size() - at, 1 + rng() % 20000);
        decoder->Feed(block.data() + at, n);
        at += n;
      }
    }
    decoder->Finish();
    decoder->Finish();                              // a second end changes nothing
    decoder->Feed(block.data(), block.size());      // nor audio after it
    // Looked at after the extra calls, so a row or an end reported after Finish counts as a fault
    // too.
    EXPECT_FALSE(checker.fault);
    EXPECT_FALSE(checker.open);
  }
}

}  // namespace
}  // namespace morvik::test
