// The carrier notch on the front end's band signal: a steady carrier beside a picture is found
// within a block or two and taken out; a signal's own steady tones (a long tuning tone, a chart's
// white with its black pulses, a picture of flat patches) and band noise leave it idle, the band
// passing through untouched.
#include "decode/carrier_notch.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "decode/front_end.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"

namespace morvik::test {
namespace {

constexpr int kRate = 11025;

std::vector<std::complex<float>> Band(const std::vector<float>& audio) {
  decode::FrontEnd front(kRate);
  std::vector<decode::BandSample> out;
  front.Process(audio.data(), audio.size(), out);
  std::vector<std::complex<float>> z(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) z[i] = out[i].z;
  return z;
}

std::vector<float> Picture(ColourMode mode, double share) {
  const auto& info = ColourModeOf(mode);
  ColourSignalOptions o;
  o.sample_rate = kRate;
  o.lines = static_cast<int>(info.height * share) / info.lines_per_sync * info.lines_per_sync;
  return MakeColourSignal(mode, PatchCard(info.width, info.height), o).samples;
}

TEST(CarrierNotch, ASteadyCarrierBesideAPictureIsTakenOut) {
  for (const double hz : {800.0, 1100.0, 1750.0, 2100.0}) {
    SCOPED_TRACE(hz);
    const std::vector<float> sent = Picture(ColourMode::kMartin1, 0.15);
    std::vector<float> with = sent;
    AddCarrier(with, kRate, SignalPower(sent, kRate), hz, -10.0);
    const auto clean = Band(sent), carried = Band(with);
    decode::CarrierNotch notch(decode::kWorkingRateHz);
    // What the notch leaves of the carrier: its output less the band without the carrier, from
    // 3 s on (two blocks at most to find it); against the carrier's own power in the band.
    double left = 0, carrier = 0;
    for (std::size_t n = 0; n < carried.size(); ++n) {
      const std::complex<float> out = notch.Process(carried[n]);
      if (n < 3 * decode::kWorkingRateHz) continue;
      left += std::norm(out - clean[n]);
      carrier += std::norm(carried[n] - clean[n]);
    }
    EXPECT_TRUE(notch.Active());
    EXPECT_NEAR(notch.CarrierHz(), hz, 0.5);
    EXPECT_LT(left, 0.01 * carrier);  // 20 dB down
  }
}

TEST(CarrierNotch, ASignalsOwnSteadyTonesAndNoisePassUntouched) {
  struct Case {
    std::string name;
    std::vector<float> audio;
  };
  std::vector<Case> cases;
  {
    ToneSynth s(kRate);
    s.Tone(1900, 10.0);  // a long tuning tone
    cases.push_back({"1900 Hz for 10 s", s.Samples()});
  }
  {
    ToneSynth s(kRate);
    for (int line = 0; line < 40; ++line) s.Tone(2300, 0.475), s.Tone(1500, 0.025);  // a chart's white
    cases.push_back({"white with black pulses", s.Samples()});
  }
  {
    ToneSynth s(kRate);
    for (int line = 0; line < 40; ++line) s.Tone(1500, 0.475), s.Tone(2300, 0.025);  // phasing lines
    cases.push_back({"black with white pulses", s.Samples()});
  }
  cases.push_back({"flat patches", Picture(ColourMode::kPd120, 0.2)});
  cases.push_back({"sync tones of a dark picture", Picture(ColourMode::kRobot36, 0.3)});
  std::vector<float> noise(static_cast<std::size_t>(kRate) * 20, 0.0f);
  AddWhiteNoise(noise, kRate, -10, 0.125, 4);
  cases.push_back({"white noise", noise});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const double snr : {0.0, 10.0}) {
      std::vector<float> audio = c.audio;
      if (snr > 0) AddWhiteNoise(audio, kRate, snr, 2);
      decode::CarrierNotch notch(decode::kWorkingRateHz);
      bool untouched = true;
      for (const std::complex<float> z : Band(audio)) untouched = untouched && notch.Process(z) == z;
      EXPECT_TRUE(untouched) << snr << " dB, " << notch.CarrierHz() << " Hz";
    }
  }
}

}  // namespace
}  // namespace morvik::test
