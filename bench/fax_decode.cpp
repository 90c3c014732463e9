// The fax decoder alone: its fidelity table (correlation with the sent chart, both IOCs, every
// line rate, clean and at 10 dB; MORVIK fax grey-step error at 20 dB) and its speed on a
// 20-minute chart at 48 kHz, in times faster than real time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>

#include "decode/fax_decoder.h"
#include "support/channel.h"
#include "support/fax_signal.h"

namespace {

using namespace morvik;

struct Rows : decode::DecodeListener {
  std::vector<std::vector<std::uint8_t>> rows;
  decode::PictureEnd end;
  int pictures = 0;
  void PictureStarted(const decode::PictureStart&) override { ++pictures; rows.clear(); }
  void LineReady(int, std::span<const std::uint8_t> p, bool) override { rows.emplace_back(p.begin(), p.end()); }
  void PictureEnded(const decode::PictureEnd& e) override { end = e; }
};

double Correlate(const Rows& r, const test::GreyChart& c) {
  std::vector<std::uint8_t> a, b;
  for (std::size_t y = 0; y < r.rows.size() && static_cast<int>(y) < c.height; ++y) {
    a.insert(a.end(), r.rows[y].begin(), r.rows[y].end());
    b.insert(b.end(), c.grey.begin() + static_cast<long>(y) * c.width, c.grey.begin() + static_cast<long>(y + 1) * c.width);
  }
  return test::Correlation(a, b);
}

}  // namespace

int main() {
  constexpr int kRate = 11025;
  std::printf("radiofax fidelity (correlation with the sent chart, 60 lines)\n  ioc  lpm   clean   10 dB  clock ppm\n");
  for (int ioc : {576, 288})
    for (int lpm : {60, 90, 120, 240}) {
      const test::GreyChart chart = test::RadiofaxTestChart(test::RadiofaxWidth(ioc), 60, lpm);
      test::RadiofaxOptions o;
      o.ioc = ioc;
      o.lpm = lpm;
      const std::vector<float> clean = test::RadiofaxSignal(chart, o, kRate);
      double r[2];
      double ppm = 0;
      for (int k = 0; k < 2; ++k) {
        std::vector<float> audio = clean;
        if (k) test::AddWhiteNoise(audio, kRate, 10, 7);
        Rows rows;
        auto d = decode::MakeFaxDecoder(kRate, rows);
        d->Feed(audio.data(), audio.size());
        d->Finish();
        r[k] = rows.pictures == 1 ? Correlate(rows, chart) : 0;
        if (!k) ppm = rows.end.clock_ppm;
      }
      std::printf("  %3d  %3d  %6.4f  %6.4f  %6.1f\n", ioc, lpm, r[0], r[1], ppm);
    }
  {
    const test::GreyPicture card = test::WedgeTestCard();
    test::MorvikSignalOptions o;
    o.tones = test::GreyTones::kNominal;
    for (double snr : {0.0, 20.0, 10.0}) {
      std::vector<float> audio = test::MorvikSignal(card, o).Render(kRate);
      if (snr > 0) test::AddWhiteNoise(audio, kRate, snr, 5);
      Rows rows;
      auto d = decode::MakeFaxDecoder(kRate, rows);
      d->Feed(audio.data(), audio.size());
      d->Finish();
      double e = 0;
      long n = 0;
      for (std::size_t y = 0; y < rows.rows.size(); ++y)
        for (int x = 0; x < 512; ++x, ++n) e += std::abs(rows.rows[y][x] / 17.0 - card.at(x, static_cast<int>(y)));
      std::printf("morvik fax %s: %zu rows, mean error %.3f grey steps of 15\n", snr > 0 ? (snr == 20 ? "20 dB" : "10 dB") : "clean",
                  rows.rows.size(), n ? e / n : 99.0);
    }
  }
  {
    // 20 minutes of chart at 120 lpm, IOC 576, 48 kHz.
    constexpr int kFast = 48000;
    const test::GreyChart chart = test::RadiofaxTestChart(test::RadiofaxWidth(576), 2400, 120);
    const std::vector<float> audio = test::RadiofaxSignal(chart, test::RadiofaxOptions{}, kFast);
    double best = 1e9;
    int rows_got = 0;
    for (int run = 0; run < 3; ++run) {
      Rows rows;
      const auto t0 = std::chrono::steady_clock::now();
      auto d = decode::MakeFaxDecoder(kFast, rows);
      for (std::size_t at = 0; at < audio.size(); at += 65536) d->Feed(audio.data() + at, std::min<std::size_t>(65536, audio.size() - at));
      d->Finish();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      rows_got = static_cast<int>(rows.rows.size());
    }
    const double seconds = static_cast<double>(audio.size()) / kFast;
    std::printf("20-minute chart at 48 kHz: %.1f s of audio, %d rows, decoded in %.3f s = %.0f x real time\n", seconds,
                rows_got, best, seconds / best);
  }
  return 0;
}
