// The box's carrier notch on the test tree's recordings: a neighbour's carrier under a picture is
// followed and taken out, the band around it left as it was; no fax signal (start signal,
// phasing, steady white, picture) and no SSTV picture alone is ever cut.
#include "platform/box/carrier_notch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/fax_engine.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/reception_fidelity.h"
#include "support/sstv_signal.h"

namespace morvik {
namespace {

constexpr int kRate = 11025;
constexpr std::size_t kBlock = 2048;  // as the box reads its input

struct Notching {
  std::vector<float> out;
  std::vector<double> notch_hz;  // per block
};

Notching Notched(const std::vector<float>& in, int rate = kRate) {
  CarrierNotch notch(rate);
  Notching r;
  r.out.resize(in.size());
  std::vector<float> scratch(kBlock);
  for (std::size_t at = 0; at < in.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, in.size() - at);
    const float* got = notch.Process(in.data() + at, n, scratch.data());
    std::copy(got, got + n, r.out.begin() + static_cast<std::ptrdiff_t>(at));
    r.notch_hz.push_back(notch.NotchHz());
  }
  return r;
}

double SecondsOfBlock(std::size_t b, int rate = kRate) { return static_cast<double>(b * kBlock) / rate; }

// Power at `hz` over samples [from, to).
double PowerAt(const std::vector<float>& x, double hz, std::size_t from, std::size_t to, int rate = kRate) {
  std::complex<double> acc = 0;
  for (std::size_t n = from; n < to; ++n) acc += static_cast<double>(x[n]) * std::polar(1.0, -2 * M_PI * hz * n / rate);
  return std::norm(acc) / static_cast<double>(to - from);
}

double Power(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t n = from; n < to; ++n) s += static_cast<double>(x[n]) * x[n];
  return s / static_cast<double>(to - from);
}

TEST(CarrierNotch, FollowsACarrierUnderAPictureAndTakesItOut) {
  const test::SstvSignal robot = test::MakeSstvSignal(test::SstvMode::kRobotColour36, test::FlatPatchCard(), kRate);
  const double signal_power = test::SignalPower(robot.samples, kRate);
  const double picture_from = robot.sync_ends.front();
  for (const double carrier_hz : {800.0, 1100.0, 1750.0, 2100.0}) {
    std::vector<float> x = robot.samples;
    test::AddCarrier(x, kRate, signal_power, carrier_hz, -10.0);
    test::AddWhiteNoise(x, kRate, 20.0, signal_power, 3);
    const Notching r = Notched(x);
    // Followed within two seconds of the picture's start, and to its end.
    for (std::size_t b = 0; b + 1 < r.notch_hz.size(); ++b)
      if (SecondsOfBlock(b) > picture_from + 2.0) ASSERT_NEAR(r.notch_hz[b], carrier_hz, 2.0) << carrier_hz << " Hz at block " << b;
    // Over the picture's second half: the carrier 30 dB down, everything else within 0.5 dB.
    const std::size_t from = x.size() / 2, to = x.size() - kRate;
    EXPECT_LT(PowerAt(r.out, carrier_hz, from, to), 1e-3 * PowerAt(x, carrier_hz, from, to)) << carrier_hz;
    const double carrier_power = 0.1 * signal_power;
    const double rest_in = Power(x, from, to) - carrier_power, rest_out = Power(r.out, from, to);
    EXPECT_NEAR(10 * std::log10(rest_out / rest_in), 0.0, 0.5) << carrier_hz;
  }
}

TEST(CarrierNotch, HoldsACarrierOnAFadingPathThroughThePictureAndLetsGoOnceItStops) {
  // Under a Scottie 1 picture on the "moderate" path, a 2100 Hz carrier: the picture's tones
  // crossing it, with the path's fading, hid it in a frame now and then, and it was dropped (and
  // found again) twice in this recording; it is held from when it is found to the picture's end.
  const test::SstvSignal scottie = test::MakeSstvSignal(test::SstvMode::kScottie1, test::FlatPatchCard(), kRate);
  const double picture_end = static_cast<double>(scottie.samples.size()) / kRate - 1.0;
  const Notching held = Notched(test::Recorded(scottie.samples, kRate, test::RecordingConditionNamed("carrier 2100 Hz"), 4));
  std::size_t b = 0;
  while (b < held.notch_hz.size() && held.notch_hz[b] == 0) ++b;
  EXPECT_LT(SecondsOfBlock(b), 4.0);
  for (; SecondsOfBlock(b) < picture_end; ++b) ASSERT_NEAR(held.notch_hz[b], 2100.0, 2.0) << "block " << b;

  // A carrier that stops halfway through is let go within 3 s.
  std::vector<float> x = scottie.samples;
  const double power = test::SignalPower(x, kRate);
  const std::size_t half = x.size() / 2;
  for (std::size_t n = 0; n < half; ++n)
    x[n] += static_cast<float>(std::sqrt(2 * 0.1 * power) * std::sin(2 * M_PI * 1100.0 * static_cast<double>(n) / kRate));
  test::AddWhiteNoise(x, kRate, 20.0, power, 5);
  const Notching stopped = Notched(x);
  const double stop = static_cast<double>(half) / kRate;
  for (std::size_t k = 0; k < stopped.notch_hz.size(); ++k) {
    if (SecondsOfBlock(k) > 4.0 && SecondsOfBlock(k + 1) < stop) EXPECT_NEAR(stopped.notch_hz[k], 1100.0, 2.0) << k;
    if (SecondsOfBlock(k) > stop + 3.0) EXPECT_EQ(stopped.notch_hz[k], 0.0) << k;
  }
}

// Whatever a transmission sends alone never looks like a carrier: every picture is one tone at a
// time, and the steady lines of a fax's start signal, phasing and white come alone or several
// at once.
TEST(CarrierNotch, CutsNoTransmissionOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<Case> cases;
  for (const std::uint8_t code : {kAutoStartCrystal, kAutoStartLine, kWeatherFax}) {
    const test::FaxRecording fax = test::MakeFaxRecording(code, test::FlatTestCard());
    cases.push_back({"fax", fax.sent.Render(kRate)});
  }
  for (const test::SstvMode mode : {test::SstvMode::kRobotColour36, test::SstvMode::kRobotColour72, test::SstvMode::kScottie1,
                                   test::SstvMode::kScottie2, test::SstvMode::kRobotBw8})
    cases.push_back({"sstv", test::MakeSstvSignal(mode, test::FlatPatchCard(), kRate).samples});
  test::ToneSynth white(kRate);
  white.Tone(2300.0, 20.0);
  cases.push_back({"20 s of white", white.Samples()});
  for (const Case& c : cases)
    for (const double snr_db : {0.0, 25.0, 10.0}) {
      std::vector<float> x = c.samples;
      if (snr_db > 0) test::AddWhiteNoise(x, kRate, snr_db, 7);
      const Notching r = Notched(x);
      for (std::size_t b = 0; b < r.notch_hz.size(); ++b)
        ASSERT_EQ(r.notch_hz[b], 0.0) << c.name << " at " << snr_db << " dB, " << SecondsOfBlock(b) << " s";
      EXPECT_EQ(r.out, x) << c.name;
    }
}

}  // namespace
}  // namespace morvik
