/*
 * Measurements of the SSTV decoder and its front end, run by hand: they print figures and assert
 * nothing. GoogleTest skips names that begin with DISABLED_ unless told to run disabled tests too.
 * Most of them make a patch card, turn it into a signal, spoil it if asked, decode it and print
 * the error against the card; others time the code or set real recordings against reference
 * pictures. Environment variables pick the mode and the conditions, and apart from the table of
 * conditions, a test that reads PROBE_MODE needs it set to a known mode name.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include "support/channel.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_colour_signal.h"

namespace morvik::test {
TEST(SstvProbe, DISABLED_Conditions) {
  const char* only = std::getenv("PROBE_MODE");
  struct C { const char* name; double snr, ppm, hz; };
  // Zero means the condition is not applied, so a signal-to-noise ratio of 0 dB cannot be asked
  // for here. Clock errors are in parts per million: 5000 is 0.5 %.
  const C conds[] = {{"clean",0,0,0},{"20dB",20,0,0},{"10dB",10,0,0},{"5dB",5,0,0},{"+0.5%",0,5000,0},{"-0.5%",0,-5000,0},{"+100Hz",0,0,100},{"-100Hz",0,0,-100}};
  for (const auto& info : ColourModes()) {
    // PROBE_MODE is optional here: unset, every mode gets a row of the table.
    if (only && std::string(only) != info.name) continue;
    const RgbImage card = PatchCard(info.width, info.height);
    ColourSignalOptions o; o.sample_rate = 11025;
    const auto sig = MakeColourSignal(info.mode, card, o);
    std::printf("%-10s", info.name);
    for (const C& c : conds) {
      std::vector<float> x = sig.samples;
      if (c.ppm) x = WithClockError(x, c.ppm);
      if (c.hz) x = Shifted(x, o.sample_rate, c.hz);
      // Noise goes in last, so it is neither stretched by the clock error nor moved by the
      // frequency shift.
      if (c.snr) AddWhiteNoise(x, o.sample_rate, c.snr, 7);
      const auto pics = DecodeSstv(x, o.sample_rate);
      // Anything but one picture of the right mode has no meaningful error, so the count and the
      // first mode found are printed instead, as in "5dB:n=0".
      if (pics.size() != 1 || pics[0].start.mode != info.name) { std::printf(" %s:n=%zu%s", c.name, pics.size(), pics.empty() ? "" : pics[0].start.mode.c_str()); continue; }
      // The 6 and 3 are the pixels and rows left out at patch edges, where filter blur would count
      // as error.
      std::printf(" %s:%.2f", c.name, PatchError(card, pics[0], 6, 3));
      if (c.ppm || c.hz || c.snr) std::printf("(%.0f/%.0f/%.0f)", pics[0].end.clock_ppm, pics[0].end.offset_hz, pics[0].end.snr_db);
    }
    std::printf("\n");
  }
}
}
namespace morvik::test {
TEST(SstvProbe, DISABLED_One) {
  const auto mode = *ColourModeNamed(std::getenv("PROBE_MODE"));
  // PROBE_SNR must be set as well; a value of 0 leaves the signal without noise.
  const double snr = std::atof(std::getenv("PROBE_SNR"));
  const auto& info = ColourModeOf(mode);
  const RgbImage card = PatchCard(info.width, info.height);
  ColourSignalOptions o; o.sample_rate = 11025;
  const auto sig = MakeColourSignal(mode, card, o);
  std::vector<float> x = sig.samples;
  if (snr) AddWhiteNoise(x, o.sample_rate, snr, 7);
  const auto pics = DecodeSstv(x, o.sample_rate);
  std::printf("sent: vis %.3f..%.3f pic %.3f end %.3f\n", sig.vis_start, sig.vis_end, sig.picture_start, sig.end);
  for (const auto& p : pics) {
    // The flags are summed, giving the number of rows that were reported as final.
    int nf = 0; for (auto f : p.final_rows) nf += f;
    std::printf("%s vis %d start %.3f end %.3f lines %d finalrows %d err %.2f ppm %.0f off %.1f snr %.1f\n", p.start.mode.c_str(), p.start.vis, p.start.start_s, p.end.end_s, p.end.lines, nf, PatchError(card, p, 6, 3), p.end.clock_ppm, p.end.offset_hz, p.end.snr_db);
  }
}
}
namespace morvik::test {
TEST(SstvProbe, DISABLED_Partway) {
  const auto mode = *ColourModeNamed(std::getenv("PROBE_MODE"));
  const auto& info = ColourModeOf(mode);
  const RgbImage card = PatchCard(info.width, info.height);
  // The recording starts 40 % into the picture and a further 0.3 of a line on, so it does not open
  // on a line boundary.
  ColourSignalOptions o; o.sample_rate = 8000; o.start_fraction = 0.4; o.start_offset_seconds = 0.3 * info.line_seconds;
  // PROBE_NOVIS swaps that for a picture sent from its top without a header, and its value is the
  // number of lines: 60 sends the first 60.
  if (std::getenv("PROBE_NOVIS")) { o.start_fraction = 0; o.start_offset_seconds = 0; o.vis = false; o.lines = std::atoi(std::getenv("PROBE_NOVIS")); }
  const auto sig = MakeColourSignal(mode, card, o);
  const auto pics = DecodeSstv(sig.samples, o.sample_rate);
  std::printf("first %d whole %d end %d\n", sig.first_line, sig.first_whole_line, sig.end_line);
  for (const auto& p : pics) {
    std::printf("%s lines %d\n", p.start.mode.c_str(), p.end.lines);
    // Samples about 16 rows and 8 columns: a height of 256 gives rows 0, 16, 32 up to 240. The
    // steps are whole-number divisions, so the picture must be at least 16 high and 8 wide for the
    // loops to advance.
    for (int y = 0; y < p.start.height; y += p.start.height / 16) {
      std::printf("row %3d:", y);
      // For a grey picture the comparisons give 0, so its one value is printed three times; for
      // colour they give indexes 1 and 2.
      for (int x = 0; x < p.start.width; x += p.start.width / 8) { const auto* q = &p.pixels[(y * p.start.width + x) * p.start.channels]; std::printf(" %3d,%3d,%3d", q[0], q[p.start.channels > 1], q[2 * (p.start.channels > 1)]); }
      // The card's value is taken at column 0, so it compares with the first triple of the row.
      const auto* c = card.At(0, y); std::printf("   card %d,%d,%d\n", c[0], c[1], c[2]);
    }
  }
}
}
namespace morvik::test {
TEST(SstvProbe, DISABLED_Pulses) {
  const auto mode = *ColourModeNamed(std::getenv("PROBE_MODE"));
  const auto& info = ColourModeOf(mode);
  const RgbImage card = PatchCard(info.width, info.height);
  ColourSignalOptions o; o.sample_rate = 8000; o.vis = false; o.lines = 20;
  const auto sig = MakeColourSignal(mode, card, o);
  // The true sync times are printed first, to set beside the mode worked out from those pulses
  // alone.
  std::printf("sync starts:"); for (double t : sig.sync_starts) std::printf(" %.4f", t); std::printf("\n");
  const auto pics = DecodeSstv(sig.samples, o.sample_rate);
  for (const auto& p : pics) std::printf("%s lines %d\n", p.start.mode.c_str(), p.end.lines);
}
}
#include <chrono>
namespace morvik::test {
TEST(SstvProbe, DISABLED_Speed) {
  const int rate = 48000;
  std::vector<float> all;
  for (ColourMode m : {ColourMode::kMartin1, ColourMode::kRobot36, ColourMode::kPd120, ColourMode::kScottie1}) {
    const auto& info = ColourModeOf(m);
    ColourSignalOptions o; o.sample_rate = rate;
    auto s = MakeColourSignal(m, PatchCard(info.width, info.height), o);
    all.insert(all.end(), s.samples.begin(), s.samples.end());
  }
  std::vector<float> silence(rate * 300, 0.0f);
  AddWhiteNoise(silence, rate, 0, 1);
  // Five minutes of faint noise rather than digital zeros, so the time spent searching when no
  // picture is there counts too.
  for (auto& v : silence) v *= 0.01f;
  all.insert(all.end(), silence.begin(), silence.end());
  // The clock starts once all the audio is built, so only decoding is timed.
  const auto t0 = std::chrono::steady_clock::now();
  const auto pics = DecodeSstv(all, rate, "", 48000);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu pictures, %.1f s of audio in %.3f s: %.0fx\n", pics.size(), all.size() / double(rate), s, all.size() / double(rate) / s);
}
}
#include "decode/front_end.h"
namespace morvik::test {
TEST(SstvProbe, DISABLED_FrontEndSpeed) {
  for (int rate : {44100, 48000, 96000}) {
  std::vector<float> x(rate * 60);
  // The step of 0.25 radian per sample is the same at each rate, so the tone moves with it: about
  // 1910 Hz at 48000 and 3820 Hz at 96000.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(i * 0.25);
  decode::FrontEnd fe(rate, 9);
  std::vector<decode::BandSample> out;
  const auto t0 = std::chrono::steady_clock::now();
  for (int rep = 0; rep < 5; ++rep)
    for (std::size_t i = 0; i < x.size(); i += 4096) { out.clear(); fe.Process(x.data() + i, std::min<std::size_t>(4096, x.size() - i), out); }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Five passes over 60 s make the 300 s of audio; the nanoseconds are per input sample.
  std::printf("rate %d: front end %.2f ns/sample, %.0fx\n", rate, s * 1e9 / (5.0 * x.size()), 300.0 / s);
  }
}
}
#include <png.h>
#include "support/audio.h"
#include "support/test_rig.h"
namespace morvik::test {
TEST(SstvProbe, DISABLED_Recordings) {
  for (std::string name : {"offair-robot36-fade", "offair-scottie2-noisy"}) {
    int rate = 0;
    const auto x = ReadAudio("/work/shared/recordings/" + name + ".wav", rate);
    const auto pics = DecodeSstv(x, rate);
    int w, h; std::vector<std::uint8_t> ref;
    ReadPng("/work/shared/recordings/" + name + ".ref.png", w, h, ref);
    for (const auto& p : pics) {
      std::printf("%s: %s vis %d start %.2f end %.2f lines %d ppm %.0f off %.1f snr %.1f\n", name.c_str(), p.start.mode.c_str(), p.start.vis, p.start.start_s, p.end.end_s, p.end.lines, p.end.clock_ppm, p.end.offset_hz, p.end.snr_db);
      png_image img{}; img.version = PNG_IMAGE_VERSION; img.width = p.start.width; img.height = p.start.height; img.format = p.start.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
      png_image_write_to_file(&img, ("/tmp/" + name + "-" + p.start.mode + ".png").c_str(), 0, p.pixels.data(), 0, nullptr);
      // One width and three bytes per pixel index both images below, so other sizes and grey
      // pictures are left out.
      if (w == p.start.width && p.start.channels == 3) {
        double sum = 0; long n = 0;
        for (int y = 0; y < std::min(h, p.start.height); ++y) for (int xx = 0; xx < w; ++xx) for (int c = 0; c < 3; ++c) { sum += std::abs(int(ref[(y*w+xx)*3+c]) - int(p.pixels[(y*w+xx)*3+c])); ++n; }
        std::printf("  vs reference %dx%d: mean abs RGB %.2f\n", w, h, sum / n);
        double best = 1e9, bs = 0, bd = 0;
        const int rows = std::min(h, p.end.lines);
        // Tries each pairing of scale and shift and keeps the one with the least mean difference,
        // to show slant-free timing errors along the line. With scale 1.05 and shift -10, our
        // column 200 is set against reference column 200.
        for (double sc = 0.85; sc <= 1.15; sc += 0.005) for (double d = -30; d <= 30; d += 0.5) {
          double e = 0; long m = 0;
          for (int y = 0; y < rows; y += 2) for (int xx = 40; xx < 280; xx += 2) {
            // Columns that fall outside the reference are skipped and not counted, so the mean
            // stays comparable between shifts.
            const int rx = static_cast<int>(std::lround(sc * xx + d)); if (rx < 0 || rx >= w) continue;
            for (int c = 0; c < 3; ++c) e += std::abs(int(ref[(y*w+rx)*3+c]) - int(p.pixels[(y*w+xx)*3+c]));
            m += 3; }
          if (m && e / m < best) best = e / m, bs = sc, bd = d; }
        std::printf("  best ref x = %.3f * x + %.1f: %.2f\n", bs, bd, best);
        {
          const auto blur = [&](const std::vector<std::uint8_t>& img, int x0, int y0, int c) { double t = 0; int k = 0;
            // Coordinates are clamped at the borders, so 25 values are summed everywhere; at the
            // top left corner the corner pixel counts nine times. Averaging this way hides fine
            // noise and leaves differences of level and colour.
            for (int dy = -2; dy <= 2; ++dy) for (int dx = -2; dx <= 2; ++dx) { int yy = std::clamp(y0 + dy, 0, rows - 1), xx = std::clamp(x0 + dx, 0, w - 1); t += img[(yy*w+xx)*3+c]; ++k; } return t / k; };
          double e = 0; long m = 0;
          for (int y = 0; y < rows; ++y) for (int xx = 0; xx < w; ++xx) for (int c = 0; c < 3; ++c) { e += std::abs(blur(ref, xx, y, c) - blur(p.pixels, xx, y, c)); ++m; }
          std::printf("  5x5-blurred mean abs RGB: %.2f\n", e / m);
          for (int c = 0; c < 3; ++c) { double sx=0, sy=0, sxx=0, sxy=0; long k=0;
            for (int y = 0; y < rows; ++y) for (int xx = 0; xx < w; ++xx) { double a = blur(p.pixels, xx, y, c), b = blur(ref, xx, y, c); sx+=a; sy+=b; sxx+=a*a; sxy+=a*b; ++k; }
            // Least-squares line from our values to the reference: a slope away from 1 shows a
            // gain difference, the constant a level difference. If the reference were twice ours
            // plus 10, it would print 2.000 and 10.0.
            const double sl = (k*sxy - sx*sy)/(k*sxx - sx*sx); std::printf("  ch %d: ours mean %.1f ref mean %.1f, ref = %.3f ours + %.1f\n", c, sx/k, sy/k, sl, (sy - sl*sx)/k); }
        }
        for (int c = 0; c < 3; ++c) {
          double b2 = 1e9, d2 = 0;
          // Shift only, for each colour by itself: channels that settle on different shifts point
          // to timing within the line, not to the line's start. Columns reached run from 10 to
          // 308, so a width of 320 needs no bounds test.
          for (double d = -30; d <= 30; d += 0.5) { double e = 0; long m = 0;
            for (int y = 0; y < rows; y += 2) for (int xx = 40; xx < 280; xx += 2) { const int rx = static_cast<int>(std::lround(xx + d)); e += std::abs(int(ref[(y*w+rx)*3+c]) - int(p.pixels[(y*w+xx)*3+c])); ++m; }
            if (e / m < b2) b2 = e / m, d2 = d; }
          std::printf("  channel %d: ref x = x + %.1f (%.2f)\n", c, d2, b2);
        }
      }
    }
  }
}
}
namespace morvik::test {
TEST(SstvProbe, DISABLED_Hf) {
  const auto mode = *ColourModeNamed(std::getenv("PROBE_MODE"));
  // PROBE_COND names the recording condition to apply and must be set along with PROBE_MODE.
  const auto& c = RecordingConditionNamed(std::getenv("PROBE_COND"));
  const auto& info = ColourModeOf(mode);
  const RgbImage card = PatchCard(info.width, info.height);
  ColourSignalOptions o; o.sample_rate = 11025;
  const auto sig = MakeColourSignal(mode, card, o);
  const auto x = Recorded(sig.samples, o.sample_rate, c, 7);
  const auto pics = DecodeSstv(x, o.sample_rate);
  for (const auto& p : pics) std::printf("%s vis %d start %.2f end %.2f lines %d err %.2f ppm %.0f off %.1f snr %.1f\n", p.start.mode.c_str(), p.start.vis, p.start.start_s, p.end.end_s, p.end.lines, PatchError(card, p, 8, 3), p.end.clock_ppm, p.end.offset_hz, p.end.snr_db);
  // PROBE_PNG is the path to write to, and just the first picture found is saved.
  if (std::getenv("PROBE_PNG") && !pics.empty()) { const auto& p = pics[0]; png_image img{}; img.version = PNG_IMAGE_VERSION; img.width = p.start.width; img.height = p.start.height; img.format = PNG_FORMAT_RGB; png_image_write_to_file(&img, std::getenv("PROBE_PNG"), 0, p.pixels.data(), 0, nullptr); }
}
}
