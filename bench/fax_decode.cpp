// The fax decoder alone: its fidelity table (correlation with the sent chart, both IOCs, every
// line rate, clean and at 10 dB; MORVIK fax grey-step error at 20 dB) and its speed on a
// 20-minute chart at 48 kHz, in times faster than real time.
#include <chrono>
#include <random>
#include <cmath>
#include <cstdio>
#include <span>

#include "decode/fax_decoder.h"
#include "support/channel.h"
#include "support/fax_signal.h"

namespace {

using namespace morvik;

// Collects what a decoder reports. A new picture clears rows but not the count, so rows holds the
// latest picture only, and callers check that pictures is 1 before scoring it. Rows are kept in
// order of arrival, without regard to the line number passed in.
struct Rows : decode::DecodeListener {
  std::vector<std::vector<std::uint8_t>> rows;
  decode::PictureEnd end;
  int pictures = 0;
  void PictureStarted(const decode::PictureStart&) override { ++pictures; rows.clear(); }
  void LineReady(int, std::span<const std::uint8_t> p, bool) override { rows.emplace_back(p.begin(), p.end()); }
  void PictureEnded(const decode::PictureEnd& e) override { end = e; }
};

// Pairs decoded and sent rows by index from the top, so the pixels match up only when both have
// the same width. Rows past the chart's height are ignored and absent rows are not counted against
// the score, which is why the short-wave table prints the row count as well.
double Correlate(const Rows& r, const test::GreyChart& c) {
  std::vector<std::uint8_t> a, b;
  for (std::size_t y = 0; y < r.rows.size() && static_cast<int>(y) < c.height; ++y) {
    a.insert(a.end(), r.rows[y].begin(), r.rows[y].end());
    b.insert(b.end(), c.grey.begin() + static_cast<long>(y) * c.width, c.grey.begin() + static_cast<long>(y + 1) * c.width);
  }
  return test::Correlation(a, b);
}

}  // namespace

// Each block prints its own table. No figure is held against a limit, and the exit status is 0
// whatever the results.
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
      // Pass 0 decodes the clean signal and also supplies the clock figure; pass 1 decodes a copy
      // with noise at 10 dB. Each pass has a fresh decoder and listener, so nothing carries over.
      for (int k = 0; k < 2; ++k) {
        std::vector<float> audio = clean;
        if (k) test::AddWhiteNoise(audio, kRate, 10, 7);
        Rows rows;
        auto d = decode::MakeFaxDecoder(kRate, rows);
        d->Feed(audio.data(), audio.size());
        d->Finish();
        // A chart that was missed or split into several pictures scores 0, not the correlation of
        // whichever part came last.
        r[k] = rows.pictures == 1 ? Correlate(rows, chart) : 0;
        if (!k) ppm = rows.end.clock_ppm;
      }
      std::printf("  %3d  %3d  %6.4f  %6.4f  %6.1f\n", ioc, lpm, r[0], r[1], ppm);
    }
  {
    // Short-wave conditions (fading paths, deep fades, static, a carrier; white noise with each).
    std::printf("short wave, 60-line chart at 120 lpm: correlation (rows; found by start, ended by stop)\n");
    for (int ioc : {576, 288}) {
      const test::GreyChart chart = test::RadiofaxTestChart(test::RadiofaxWidth(ioc), 60, 120);
      test::RadiofaxOptions o;
      o.ioc = ioc;
      const std::vector<float> clean = test::RadiofaxSignal(chart, o, kRate);
      std::printf("  IOC %d:", ioc);
      for (const test::RecordingCondition& c : test::HfConditions()) {
        Rows rows;
        auto d = decode::MakeFaxDecoder(kRate, rows);
        const std::vector<float> audio = test::Recorded(clean, kRate, c, 3);
        d->Feed(audio.data(), audio.size());
        d->Finish();
        std::printf("  %s %.3f (%zu)", c.name.c_str(), rows.pictures == 1 ? Correlate(rows, chart) : 0.0, rows.rows.size());
      }
      std::printf("\n");
    }
  }
  {
    // Sound-card clock errors: the clock measured, and how far a vertical edge of the chart (the
    // first white-to-black edge of the resolution bars) moves from row 5 to row 95.
    const test::GreyChart chart = test::RadiofaxTestChart(test::RadiofaxWidth(576), 100, 120);
    // Column where the search for the edge starts, past the left margin and the grey wedge, whose
    // own steps could be taken for it. A chart 1810 pixels wide gives 81 + 724 = 805. The
    // fractions must agree with the layout the test chart draws.
    const int dead = static_cast<int>(std::lround(0.045 * chart.width)), wedge_end = dead + static_cast<int>(0.40 * chart.width);
    // Finds the first fall through mid grey and returns its position in fractions of a pixel, or
    // -1 if there is none. Values of 200 and then 50 at column x give x + 72.5 / 150, about x +
    // 0.48. It reads one pixel beyond the last x, so `to` must itself be a valid column.
    const auto edge_at = [](const std::vector<std::uint8_t>& row, int from, int to) {
      for (int x = from; x < to; ++x)
        if (row[x] >= 128 && row[x + 1] < 128) return x + (row[x] - 127.5) / (row[x] - row[x + 1]);
      return -1.0;
    };
    const std::vector<std::uint8_t> sent(chart.grey.begin() + 5 * chart.width, chart.grey.begin() + 6 * chart.width);
    const double edge = edge_at(sent, wedge_end, wedge_end + 200);
    std::printf("clock error, IOC 576 at 120 lpm, 100 lines at 48 kHz\n  true ppm  with phasing: ppm  drift px | forced, no phasing: ppm\n");
    test::RadiofaxOptions o;
    test::RadiofaxOptions bare;
    // With the start, phasing and stop parts all set to nothing, the decoder has only the picture
    // lines to measure the clock from.
    bare.start_seconds = bare.lead_in_seconds = bare.stop_seconds = bare.black_after_seconds = 0;
    bare.phasing_lines = 0;
    const std::vector<float> with = test::RadiofaxSignal(chart, o, 48000), without = test::RadiofaxSignal(chart, bare, 48000);
    // As a yardstick for the drift column, an uncorrected error of 1000 ppm shifts the picture by
    // a thousandth of a line per line, about 163 pixels between rows 5 and 95 at 1810 pixels a
    // line.
    for (double ppm : {-1000.0, -500.0, 500.0, 1000.0}) {
      Rows a, b;
      auto da = decode::MakeFaxDecoder(48000, a);
      const std::vector<float> wa = test::WithClockError(with, ppm);
      da->Feed(wa.data(), wa.size());
      da->Finish();
      // The bare signal has no start tone or phasing to announce it, so the mode and line rate are
      // given by hand.
      decode::FaxOptions forced;
      forced.forced_mode = "wefax";
      forced.lpm = 120;
      auto db = decode::MakeFaxDecoder(48000, b, forced);
      const std::vector<float> wb = test::WithClockError(without, ppm);
      db->Feed(wb.data(), wb.size());
      db->Finish();
      // Row 95 exists only if more than 95 rows came out; 99 marks a picture that was too short to
      // measure.
      const double drift = a.rows.size() > 95 ? edge_at(a.rows[95], static_cast<int>(edge) - 10, static_cast<int>(edge) + 10) -
                                                    edge_at(a.rows[5], static_cast<int>(edge) - 10, static_cast<int>(edge) + 10)
                                              : 99;
      std::printf("  %+7.0f  %+17.1f  %+8.2f | %+22.1f\n", ppm, a.end.clock_ppm, drift, b.end.clock_ppm);
    }
  }
  {
    const test::GreyPicture card = test::WedgeTestCard();
    test::MorvikSignalOptions o;
    o.tones = test::GreyTones::kNominal;
    // Here 0 stands for the clean signal, not for 0 dB: noise is added only when the value is
    // above zero.
    for (double snr : {0.0, 20.0, 10.0}) {
      std::vector<float> audio = test::MorvikSignal(card, o).Render(kRate);
      if (snr > 0) test::AddWhiteNoise(audio, kRate, snr, 5);
      Rows rows;
      auto d = decode::MakeFaxDecoder(kRate, rows);
      d->Feed(audio.data(), audio.size());
      d->Finish();
      double e = 0;
      long n = 0;
      // Dividing by 17 brings a decoded byte onto the card's scale of 0 to 15: 255 becomes 15 and
      // 136 becomes 8. The result stays fractional, so errors smaller than a step count too.
      for (std::size_t y = 0; y < rows.rows.size(); ++y)
        for (int x = 0; x < 512; ++x, ++n) e += std::abs(rows.rows[y][x] / 17.0 - card.at(x, static_cast<int>(y)));
      // With no rows decoded, n is zero and 99 is printed in place of a division by zero.
      std::printf("morvik fax %s: %zu rows, mean error %.3f grey steps of 15\n", snr > 0 ? (snr == 20 ? "20 dB" : "10 dB") : "clean",
                  rows.rows.size(), n ? e / n : 99.0);
    }
  }
  {
    // An hour of band noise (white, and white with bursts of static and a wandering tone now and
    // then), fed as a sound card would: no chart may come of it.
    constexpr int kNoiseRate = 11025;
    for (int kind = 0; kind < 2; ++kind) {
      Rows rows;
      auto d = decode::MakeFaxDecoder(kNoiseRate, rows);
      // Fixed seeds, 11 and 12 for the two kinds, give the same noise on every run with the same
      // library.
      std::mt19937 rng(11 + kind);
      std::normal_distribution<float> gauss(0.0f, 0.1f);
      std::vector<float> block(kNoiseRate);
      // Carried across the one-second blocks, so the carrier changes frequency without a jump in
      // phase.
      double phase = 0;
      for (int s = 0; s < 3600; ++s) {
        for (int i = 0; i < kNoiseRate; ++i) {
          float x = gauss(rng);
          if (kind == 1) {
            if (s % 7 == 3 && i < 2000) x *= 8.0f;  // a crash of static
            if (s % 60 < 20) {                        // a carrier drifting through the band
              // For the first 20 seconds of each minute the tone climbs 60 Hz a second, from 1200
              // to 2340 Hz. Its power, 0.02, is twice that of the plain noise, 0.01.
              phase += 2 * M_PI * (1200.0 + 60.0 * (s % 20)) / kNoiseRate;
              x += 0.2f * static_cast<float>(std::sin(phase));
            }
          }
          block[static_cast<std::size_t>(i)] = x;
        }
        d->Feed(block.data(), block.size());
      }
      d->Finish();
      std::printf("an hour of %s: %d charts reported\n", kind ? "noise with static and a drifting carrier" : "white band noise",
                  rows.pictures);
    }
  }
  {
    // 20 minutes of chart at 120 lpm, IOC 576, 48 kHz.
    constexpr int kFast = 48000;
    const test::GreyChart chart = test::RadiofaxTestChart(test::RadiofaxWidth(576), 2400, 120);
    const std::vector<float> audio = test::RadiofaxSignal(chart, test::RadiofaxOptions{}, kFast);
    double best = 1e9;
    int rows_got = 0;
    // The fastest of three runs is kept, as other load on the machine can only lengthen a run. The
    // time covers making the decoder, feeding and finishing, but not building the signal.
    for (int run = 0; run < 3; ++run) {
      Rows rows;
      const auto t0 = std::chrono::steady_clock::now();
      auto d = decode::MakeFaxDecoder(kFast, rows);
      // Blocks of 65536 samples are about 1.37 s of audio; the last one is cut to what remains.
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
