// The SSTV decoder alone, on the test tree's generated recordings:
//   - fidelity per mode: mean absolute RGB error (of 255) on the flat patches of the test card,
//     clean, in white noise at 20, 10 and 5 dB, with the sound card 0.5 % fast and slow, tuned
//     100 Hz high and low, and on the short-wave channels (two-path fading, deep fades, static,
//     a carrier), with the lines each lost;
//   - detection: the six-minute mix of modes at 10 dB, pictures entered 40 % in, and an hour of
//     band audio with no SSTV in it;
//   - speed: the decoder fed an hour of band audio and the six-minute mix at 48 kHz;
//   - the two off-air recordings against their reference decodes.
//
//   sstv_decode [--modes robot36,martin1] [--conditions "moderate,poor"] [--jobs N] [--no-fidelity] [--no-detection] [--no-speed]
//               [--recordings DIR]
//   sstv_decode --noise-hours N [--jobs N]   N hours of band audio and white noise, the pictures reported
//   sstv_decode --air N [--modes ..] [--conditions ..] [--jobs N]   N transmissions per mode through each
//               rough short-wave path (flutter, its spread swept, carriers, crashes): found, VIS read,
//               lines kept, pictures reported
//   sstv_decode --weak N [--modes ..] [--jobs N]   N transmissions per mode in white noise at 3, 0 and
//               -3 dB: found, median flat-area error, SSIM and blurred-luminance correlation
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/sstv_decoder.h"
#include "picture_scores.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/colour_test_card.h"
#include "support/sstv_colour_signal.h"
#include "support/sstv_decode_check.h"
#include "support/sstv_recordings.h"

namespace {

using namespace morvik;
using namespace morvik::test;

// The fidelity, rough-path and weak-signal tables all generate and decode at this rate; the
// detection and speed runs take the rate from their recordings.
constexpr int kRate = 11025;
// Shared by the fidelity table and the pictures entered partway, so that their errors are measured
// with the same margins.
constexpr int kMarginPx = 8, kMarginRows = 3;

struct Cell {
  double error = -1;  // -1: no picture, or the wrong mode
  int lost = 0;       // lines the mode has that did not come
};

// The order matters: FidelityTable takes columns 0, 1 and 2 as clean, 20 dB and 10 dB and derives
// the bounds of later columns from them. New conditions belong after these three.
std::vector<RecordingCondition> Conditions() {
  std::vector<RecordingCondition> c;
  for (const char* n : {"clean", "20 dB", "10 dB"}) c.push_back(RecordingConditionNamed(n));
  RecordingCondition five;
  five.name = "5 dB", five.snr_db = 5;
  c.push_back(five);
  for (double ppm : {5000.0, -5000.0}) {
    RecordingCondition k;
    // 5000 parts per million is the 0.5 % of the label. FidelityTable recognises these columns by
    // their non-zero clock_ppm and not by name.
    k.name = ppm > 0 ? "+0.5 %" : "-0.5 %", k.clock_ppm = ppm;
    c.push_back(k);
  }
  for (double hz : {100.0, -100.0}) {
    RecordingCondition k;
    k.name = hz > 0 ? "+100 Hz" : "-100 Hz", k.shift_hz = hz;
    c.push_back(k);
  }
  for (const auto& h : HfConditions()) c.push_back(h);
  for (const auto& h : RoughHfConditions()) c.push_back(h);
  return c;
}

// Sends one card through one condition and scores the first finished picture that came out in the
// mode sent. Other pictures are ignored, and with no match the cell keeps its -1.
Cell Measure(const ColourModeInfo& info, const RecordingCondition& c) {
  ColourSignalOptions o;
  o.sample_rate = kRate;
  const RgbImage card = PatchCard(info.width, info.height);
  const ColourSignal s = MakeColourSignal(info.mode, card, o);
  // The noise seed is the same for every mode and condition, so a cell comes out the same on each
  // run and whichever worker computes it.
  const auto x = Recorded(s.samples, kRate, c, 7);
  const auto pics = DecodeSstv(x, kRate);
  Cell cell;
  for (const auto& p : pics)
    if (p.start.mode == info.name && p.ended) {
      cell.error = PatchError(card, p, kMarginPx, kMarginRows);
      // A mode of 256 lines of which 250 arrived counts 6 lost.
      cell.lost = info.height - p.end.lines;
      break;
    }
  return cell;
}

void FidelityTable(const std::vector<const ColourModeInfo*>& modes, int jobs, const std::string& only) {
  // A copy of its own, because the filter below removes entries from it.
  auto conditions = Conditions();
  if (!only.empty())  // the clean one stays: the clock and tuning bounds are stated against it
    std::erase_if(conditions, [&](const RecordingCondition& c) {
      // Commas are put round both the list and the name so that only whole names match: "moderate"
      // in the list does not also pick "moderate 15 dB". The three white-noise conditions stay
      // whatever was asked for, as their columns are read by position.
      return c.name != "clean" && c.name != "20 dB" && c.name != "10 dB" && ("," + only + ",").find("," + c.name + ",") == std::string::npos;
    });
  // Filled by the workers, one cell each, and read only after they have been joined, so no lock is
  // needed.
  std::vector<std::vector<Cell>> cells(modes.size(), std::vector<Cell>(conditions.size()));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; ++j)
    pool.emplace_back([&] {
      // One counter runs over all cells, row by row: with 12 conditions, k = 27 is mode 2 and
      // condition 3.
      for (std::size_t k; (k = next++) < modes.size() * conditions.size();)
        cells[k / conditions.size()][k % conditions.size()] = Measure(*modes[k / conditions.size()], conditions[k % conditions.size()]);
    });
  for (auto& t : pool) t.join();
  std::printf("SSTV fidelity: mean absolute RGB error of 255 on the test card's flat patches (%d Hz)\n", kRate);
  std::printf("targets: clean <= 3, 20 dB <= 6, 10 dB <= 12, 5 dB <= 25, clock and tuning within 1 of clean;\n"
              "short-wave: no lines lost, at most twice the white-noise figure at its SNR. '/n': n lines lost\n");
  std::printf("%-10s", "mode");
  for (const auto& c : conditions) std::printf(" %9s", c.name.c_str());
  std::printf("\n");
  int misses = 0;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    std::printf("%-10s", modes[m]->name);
    // If one of these had no picture, its -1 carries into the bounds below: clean + 1 becomes 0
    // and twice the white-noise figure becomes -2, so cells that depend on it are marked as misses
    // unless their error is within that.
    const double clean = cells[m][0].error, white20 = cells[m][1].error, white10 = cells[m][2].error;
    for (std::size_t k = 0; k < conditions.size(); ++k) {
      const Cell& cell = cells[m][k];
      const RecordingCondition& c = conditions[k];
      char text[32];
      if (cell.error < 0) std::snprintf(text, sizeof text, "none");
      else if (cell.lost > 0) std::snprintf(text, sizeof text, "%.1f/%d", cell.error, cell.lost);
      else std::snprintf(text, sizeof text, "%.1f", cell.error);
      // The chain runs from names to properties: the three noise levels have fixed bounds, clock
      // and tuning offsets are held to the clean figure plus 1, and what is left is taken as
      // short-wave. A clean error of 2.1 allows 3.1 with the clock off.
      double bound = 3;
      if (c.name == "20 dB") bound = 6;
      else if (c.name == "10 dB") bound = 12;
      else if (c.name == "5 dB") bound = 25;
      else if (c.clock_ppm != 0 || c.shift_hz != 0) bound = clean + 1;
      else if (c.name != "clean") bound = 2 * (c.snr_db <= 10 ? white10 : white20);
      const bool hf = c.name != "clean" && bound == 2 * (c.snr_db <= 10 ? white10 : white20);
      // No picture is always a miss. Lost lines count as one only where `hf` is set; in other
      // cells they just show after the slash.
      const bool miss = cell.error < 0 || cell.error > bound || (hf && cell.lost > 0);
      misses += miss;
      std::printf(" %8s%s", text, miss ? "!" : " ");
    }
    std::printf("\n");
  }
  std::printf("('!': outside its target; %d cells)\n\n", misses);
}

// Leaves the pixels as packed RGB rows, three bytes a pixel. The size is already set when the
// pixels themselves fail to read, so callers have to go by the result and not by the width.
bool ReadPng(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& rgb) {
  png_image image{};
  // Needed by libpng before the first call; the format further down has to be set before the
  // buffer is sized from it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Elapsed time by the steady clock, which does not jump when the system's time is set. It counts
// real time, so a busy machine lowers the speeds reported.
double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Detection() {
  RecordingOptions o;
  o.snr_db = 10;
  const SstvRecording mix = MultiPictureRecording(SixMinuteModeMix(), o);
  const auto pics = DecodeSstv(mix.samples, mix.sample_rate);
  std::printf("detection: six-minute mix (%.0f s) at 10 dB: %zu sent, %zu found\n", mix.Seconds(), mix.pictures.size(),
              pics.size());
  // Sent and found are paired by position alone, so one picture missed or reported twice shifts
  // every pair after it; the two times on a line show whether they belong together. Going to the
  // longer of the two lists prints surplus pictures against "-" and missing ones as not found.
  for (std::size_t i = 0; i < std::max(pics.size(), mix.pictures.size()); ++i) {
    const char* sent = i < mix.pictures.size() ? ColourModeOf(mix.pictures[i].mode).name : "-";
    if (i < pics.size())
      std::printf("  sent %-9s found %-9s vis %3d at %6.1f s (header at %6.1f s) lines %3d  clock %5.0f ppm  %+5.1f Hz  %4.1f dB\n",
                  sent, pics[i].start.mode.c_str(), pics[i].start.vis, pics[i].start.start_s,
                  i < mix.pictures.size() ? mix.pictures[i].vis_start : -1.0, pics[i].end.lines, pics[i].end.clock_ppm,
                  pics[i].end.offset_hz, pics[i].end.snr_db);
    else
      std::printf("  sent %-9s not found\n", sent);
  }
  std::printf("entered 40 %% of the way in (no header), at 20 dB:\n");
  for (ColourMode m : {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kScottie2, ColourMode::kPd120,
                       ColourMode::kP3}) {
    RecordingOptions e;
    e.snr_db = 20;
    const SstvRecording r = EnteredPartway(m, 0.4, e);
    const auto found = DecodeSstv(r.samples, r.sample_rate);
    const auto& info = ColourModeOf(m);
    if (found.empty()) {
      std::printf("  %-9s not found\n", info.name);
      continue;
    }
    // The first line of the picture that is in the recording at all; the rows above it were never
    // sent and must not count as errors.
    const int first = r.pictures[0].first_line;
    // Decoded lines are counted back from the bottom of the picture: 150 lines of 256 are rows 106
    // to 255. The error is taken from two rows after the first one sent, leaving out the start of
    // the recording.
    std::printf("  %-9s found %-9s rows %d..%d (sent %d..%d), error on them %.1f\n", info.name, found[0].start.mode.c_str(),
                info.height - found[0].end.lines, info.height - 1, first, info.height - 1,
                PatchError(r.pictures[0].sent, found[0], kMarginPx, kMarginRows, first + 2, info.height));
  }
}

// Feeds one hour as 3600 blocks of a second each, so memory use does not grow with the length of
// the audio.
void NoiseHour(int rate) {
  BandNoise noise(rate, 11);
  // Declared before the decoder, which is handed it by reference, so that it is destroyed after
  // the decoder.
  PictureRecorder rec;
  auto d = decode::MakeSstvDecoder(rate, rec, {});
  std::vector<float> block(static_cast<std::size_t>(rate));
  double decoding = 0;
  for (int s = 0; s < 3600; ++s) {
    noise.Read(block.data(), block.size());
    // The clock starts after the block has been generated, so the figure holds the decoder's work
    // and not the noise source's.
    const auto t0 = std::chrono::steady_clock::now();
    d->Feed(block.data(), block.size());
    decoding += Seconds(t0);
  }
  // The recorder is read only after Finish, when the decoder has been told that no more audio
  // follows.
  d->Finish();
  std::printf("an hour of band audio (noise, static, speech-like audio, carriers) at %d Hz: %zu pictures reported; "
              "decoder %.2f s, %.0f x real time\n", rate, rec.pictures.size(), decoding, 3600 / decoding);
  for (const auto& p : rec.pictures)
    std::printf("  reported: %s (VIS %d) at %.1f s, %d lines, %.1f dB\n", p.start.mode.c_str(), p.start.vis, p.start.start_s,
                p.end.lines, p.end.snr_db);
}

// `hours` hours of audio with no SSTV at 11025 Hz, `jobs` at once: the even ones band audio
// (BandNoise, seeds from 101), the odd ones white noise; the pictures each reported.
void NoiseHours(int hours, int jobs) {
  constexpr int kNoiseRate = 11025;
  // One entry per hour, sized before the threads start; each worker fills only the entries of the
  // hours it took.
  std::vector<std::vector<DecodedPicture>> found(static_cast<std::size_t>(hours));
  std::vector<std::vector<decode::HeardHeader>> heard(static_cast<std::size_t>(hours));
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j)
    threads.emplace_back([&] {
      for (int h; (h = next++) < hours;) {
        // Each hour has a recorder and decoder of its own, so nothing heard in one hour can affect
        // the next and the result does not depend on the number of jobs.
        PictureRecorder rec;
        auto d = decode::MakeSstvDecoder(kNoiseRate, rec, {});
        BandNoise noise(kNoiseRate, 101 + static_cast<std::uint32_t>(h));
        std::vector<float> block(static_cast<std::size_t>(kNoiseRate));
        for (int t = 0; t < 3600; ++t) {
          // `h` counts from 0 but is printed from 1, so "hour 1" is band audio and "hour 2" white
          // noise.
          if (h % 2 == 0) {
            noise.Read(block.data(), block.size());
          } else {
            // The noise is added to what the block holds, so without clearing it the noise of
            // earlier seconds would pile up.
            std::fill(block.begin(), block.end(), 0.0f);
            AddWhiteNoise(block, kNoiseRate, -10, 0.125, 1000u * static_cast<std::uint32_t>(h) + static_cast<std::uint32_t>(t));
          }
          d->Feed(block.data(), block.size());
        }
        d->Finish();
        // Moved out only after Finish, as the decoder may write to the recorder until then.
        found[static_cast<std::size_t>(h)] = std::move(rec.pictures);
        heard[static_cast<std::size_t>(h)] = std::move(rec.headers);
      }
    });
  for (auto& t : threads) t.join();
  std::size_t total = 0, headers = 0;
  // Printed after the join in order of hours, whatever order the workers finished in.
  for (int h = 0; h < hours; ++h) {
    const auto& pics = found[static_cast<std::size_t>(h)];
    total += pics.size();
    headers += heard[static_cast<std::size_t>(h)].size();
    std::printf("hour %d (%s): %zu pictures reported, %zu headers of no mode\n", h + 1,
                h % 2 == 0 ? "band audio" : "white noise", pics.size(), heard[static_cast<std::size_t>(h)].size());
    for (const auto& p : pics)
      std::printf("  reported: %s (VIS %d) at %.1f s, %d lines, %.1f dB%s%s\n", p.start.mode.c_str(), p.start.vis,
                  p.start.start_s, p.end.lines, p.end.snr_db, p.end.fskid.empty() ? "" : ", FSK ID ", p.end.fskid.c_str());
    for (const auto& x : heard[static_cast<std::size_t>(h)]) std::printf("  header heard: 0x%x at %.1f s\n", x.code, x.start_s);
  }
  std::printf("%d hours of audio with no SSTV at %d Hz: %zu pictures reported, %zu headers of no mode\n", hours, kNoiseRate,
              total, headers);
}

// With `only_noise` just the hour of band audio is run; otherwise the mix is timed at both rates
// first and the hour follows.
void Speed(bool only_noise) {
  if (only_noise) return NoiseHour(48000);
  RecordingOptions o;
  o.sample_rate = 48000;
  o.snr_db = 20;
  const SstvRecording mix = MultiPictureRecording(SixMinuteModeMix(), o);
  // The recording is already made at this point, so only decoding is timed; the same holds for the
  // second run.
  const auto t0 = std::chrono::steady_clock::now();
  const auto pics = DecodeSstv(mix.samples, mix.sample_rate, "", 48000);
  const double s = Seconds(t0);
  std::printf("speed: six-minute mix at 48 kHz, 20 dB (%zu pictures): decoder %.3f s, %.0f x real time\n", pics.size(), s,
              mix.Seconds() / s);
  o.sample_rate = 44100;
  const SstvRecording mix44 = MultiPictureRecording(SixMinuteModeMix(), o);
  const auto t1 = std::chrono::steady_clock::now();
  // The pictures are dropped, since this run is there for its time alone.
  DecodeSstv(mix44.samples, mix44.sample_rate, "", 44100);
  std::printf("       the same at 44.1 kHz: %.0f x real time\n", mix44.Seconds() / Seconds(t1));
  NoiseHour(48000);
}

// One transmission per seed through each condition: of the transmissions, how many gave a picture
// in the mode sent, how many of those had their header read, the median share of the mode's rows
// kept, and how many pictures were reported in all (one a transmission is right).
void AirTable(std::vector<const ColourModeInfo*> modes, int seeds, int jobs, const std::string& only) {
  std::vector<RecordingCondition> conditions;
  for (const char* n : {"clean", "15 dB", "10 dB", "moderate", "crashes"}) conditions.push_back(RecordingConditionNamed(n));
  RecordingCondition moderate15 = RecordingConditionNamed("moderate");
  // The name is changed along with the level, so that --conditions can pick this one apart from
  // the plain "moderate".
  moderate15.name = "moderate 15 dB", moderate15.snr_db = 15;
  conditions.push_back(moderate15);
  for (const double snr : {5.0, 3.0, 0.0}) {
    RecordingCondition weak;
    // For 0 dB the level is set to 1e-9, which is as good as 0 dB but is not the value zero
    // itself. The label is still "0 dB".
    weak.name = std::to_string(static_cast<int>(snr)) + " dB", weak.snr_db = snr > 0 ? snr : 1e-9;
    conditions.push_back(weak);
  }
  for (const auto& c : RoughHfConditions()) conditions.push_back(c);
  if (!only.empty())
    std::erase_if(conditions, [&](const RecordingCondition& c) { return ("," + only + ",").find("," + c.name + ",") == std::string::npos; });
  // The result of one transmission. `rows` is a share of the mode's height from 0 to 1, and
  // `reports` counts finished pictures of any mode.
  struct Run {
    bool found = false, vis = false;
    double rows = 0;
    int reports = 0;
  };
  // Runs lie in order of mode, then condition, then seed. With 12 conditions and 10 seeds this is
  // 120, so run 265 is mode 2 with 25 left over: condition 2, seed 5.
  const std::size_t per_mode = conditions.size() * static_cast<std::size_t>(seeds);
  std::vector<Run> runs(modes.size() * per_mode);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; ++j)
    pool.emplace_back([&] {
      for (std::size_t k; (k = next++) < runs.size();) {
        const ColourModeInfo& info = *modes[k / per_mode];
        const RecordingCondition& c = conditions[k % per_mode / static_cast<std::size_t>(seeds)];
        const auto seed = static_cast<std::uint32_t>(k % static_cast<std::size_t>(seeds));
        ColourSignalOptions o;
        o.sample_rate = kRate;
        const ColourSignal s = MakeColourSignal(info.mode, PatchCard(info.width, info.height), o);
        // The noise seed depends on the transmission's number only, so transmission 3 has the same
        // seed in every mode and condition.
        const auto pics = DecodeSstv(Recorded(s.samples, kRate, c, 100 + 17 * seed), kRate);
        Run& r = runs[k];
        // With AIR_VERBOSE set each decoded picture is listed, in the order the workers get to
        // them and ahead of the table.
        if (std::getenv("AIR_VERBOSE"))
          for (const auto& p : pics)
            std::printf("  %s %s seed %u: %s vis %d %.1f-%.1f s lines %d\n", info.name, c.name.c_str(), seed, p.start.mode.c_str(),
                        p.start.vis, p.start.start_s, p.end.end_s, p.end.lines);
        for (const auto& p : pics) {
          // Pictures that never ended are not counted as reports and cannot be the one found.
          if (!p.ended) continue;
          ++r.reports;
          if (p.start.mode != info.name) continue;
          const double rows = static_cast<double>(p.end.lines) / info.height;
          // If several pictures have the right mode, the one with most rows stands for the
          // transmission, and the header flag is taken from that same picture. A negative `vis`
          // means no header was read.
          if (!r.found || rows > r.rows) r.found = true, r.vis = p.start.vis >= 0, r.rows = rows;
        }
      }
    });
  for (auto& t : pool) t.join();
  std::printf("SSTV on rough paths, %d transmissions a cell (%d Hz): found/sent, VIS read, median %% of rows kept,\n"
              "pictures reported\n", seeds, kRate);
  std::printf("%-16s", "condition");
  for (const auto* m : modes) std::printf(" %16s", m->name);
  std::printf("\n");
  for (std::size_t c = 0; c < conditions.size(); ++c) {
    std::printf("%-16s", conditions[c].name.c_str());
    for (std::size_t m = 0; m < modes.size(); ++m) {
      int found = 0, vis = 0, reports = 0;
      std::vector<double> rows;
      for (int s = 0; s < seeds; ++s) {
        // The inverse of the split made in the workers; the two have to change together.
        const Run& r = runs[m * per_mode + c * static_cast<std::size_t>(seeds) + static_cast<std::size_t>(s)];
        found += r.found, vis += r.vis, reports += r.reports;
        // A transmission not found enters as 0 rows, so the median covers all transmissions and
        // falls as more are missed.
        rows.push_back(r.found ? r.rows : 0.0);
      }
      std::sort(rows.begin(), rows.end());
      char text[40];
      // The middle of the sorted shares, the upper one for an even count: with 10 seeds the sixth
      // smallest. main allows no fewer than one seed, so there is always an entry.
      std::snprintf(text, sizeof text, "%d/%d %d %3.0f%% %d", found, seeds, vis, 100 * rows[rows.size() / 2], reports);
      std::printf(" %16s", text);
    }
    std::printf("\n");
  }
}

// One transmission of the colour test card per seed in white noise at 3, 0 and -3 dB (in 3 kHz):
// how many gave a picture in the mode sent, and of those the median error on the flat areas, the
// median SSIM of the luminance and the median correlation of the blurred luminances (missing rows
// count as black), and the pictures reported in all.
void WeakTable(const std::vector<const ColourModeInfo*>& modes, int seeds, int jobs) {
  const std::vector<double> snrs = {3.0, 0.0, -3.0};
  // The scores mean something only when `found` is set; `reports` is valid either way.
  struct Run {
    bool found = false;
    double error = 0, ssim = 0, corr = 0;
    int reports = 0;
  };
  // The same layout as in AirTable, with the noise levels in place of the conditions.
  const std::size_t per_mode = snrs.size() * static_cast<std::size_t>(seeds);
  std::vector<Run> runs(modes.size() * per_mode);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; ++j)
    pool.emplace_back([&] {
      for (std::size_t k; (k = next++) < runs.size();) {
        const ColourModeInfo& info = *modes[k / per_mode];
        const double snr = snrs[k % per_mode / static_cast<std::size_t>(seeds)];
        const auto seed = static_cast<std::uint32_t>(k % static_cast<std::size_t>(seeds));
        const ColourTestCard card = MakeColourTestCard(info.mode);
        ColourSignalOptions o;
        o.sample_rate = kRate;
        std::vector<float> x = MakeColourSignal(info.mode, card.picture, o).samples;
        AddWhiteNoise(x, kRate, snr, 300 + 31 * seed);
        const auto pics = DecodeSstv(x, kRate);
        Run& r = runs[k];
        // Points into `pics` and is used only within this pass of the loop.
        const DecodedPicture* best = nullptr;
        for (const auto& p : pics) {
          if (!p.ended) continue;
          // Counted before the mode is looked at, so a picture in the wrong mode raises the
          // reports without counting as found.
          ++r.reports;
          // The size has to match as well as the mode, because the copy below reads width times
          // height pixels from the picture. Among several the one with most lines wins.
          if (p.start.mode == info.name && p.start.width == info.width && p.start.height == info.height &&
              (!best || p.end.lines > best->end.lines))
            best = &p;
        }
        if (std::getenv("WEAK_VERBOSE")) std::fprintf(stderr, "  %s %.0f dB seed %u: %zu pictures\n", info.name, snr, seed, pics.size());
        if (std::getenv("WEAK_VERBOSE"))
          for (const auto& p : pics)
            std::printf("  %s %.0f dB seed %u: %s vis %d %.1f-%.1f s lines %d\n", info.name, snr, seed, p.start.mode.c_str(),
                        p.start.vis, p.start.start_s, p.end.end_s, p.end.lines);
        // The run stays at found = false but keeps its count of reports for the table.
        if (!best) continue;
        RgbImage got(info.width, info.height);
        // With three channels each goes to its own place; otherwise the first channel is copied to
        // red, green and blue, so that a grey picture can be scored by the same functions.
        const int ch = best->start.channels;
        for (std::size_t i = 0; i < static_cast<std::size_t>(info.width) * info.height; ++i)
          for (int c = 0; c < 3; ++c) got.rgb[3 * i + c] = best->pixels[i * ch + (ch == 3 ? c : 0)];
        // The scores are taken against what CarriedBy gives for this mode, not against the card
        // itself, and both luminances below come from pictures of the same size.
        const RgbImage sent = CarriedBy(info.mode, card.picture);
        const auto ys = bench::Luminance(sent.rgb), yg = bench::Luminance(got.rgb);
        r.found = true;
        r.error = ScoreFlatAreas(sent, got, card.areas).mean_error;
        r.ssim = bench::Ssim(ys, yg, info.width, info.height);
        r.corr = bench::BlurredCorrelation(ys, yg, info.width, info.height);
      }
    });
  for (auto& t : pool) t.join();
  std::printf("SSTV in white noise, %d transmissions a cell (%d Hz): found/sent, median flat-area error,\n"
              "median SSIM, median blurred-luminance correlation, pictures reported\n", seeds, kRate);
  std::printf("%-10s", "mode");
  for (const double snr : snrs) std::printf(" %28.0f dB", snr);
  std::printf("\n");
  for (std::size_t m = 0; m < modes.size(); ++m) {
    std::printf("%-10s", modes[m]->name);
    for (std::size_t c = 0; c < snrs.size(); ++c) {
      int found = 0, reports = 0;
      std::vector<double> e, q, r;
      for (int s = 0; s < seeds; ++s) {
        const Run& run = runs[m * per_mode + c * static_cast<std::size_t>(seeds) + static_cast<std::size_t>(s)];
        reports += run.reports;
        // Only transmissions found enter the medians, unlike in AirTable where a miss counts as 0,
        // so the scores have to be read together with the found count.
        if (!run.found) continue;
        ++found, e.push_back(run.error), q.push_back(run.ssim), r.push_back(run.corr);
      }
      // Takes the list by value, so sorting leaves the caller's order alone. For an even count it
      // gives the upper of the two middle values: of four, the third smallest.
      const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
      };
      char text[64];
      // With none found there is nothing to take a median of, and dashes fill the three places to
      // keep the columns aligned.
      if (found)
        std::snprintf(text, sizeof text, "%2d/%d %5.1f %.3f %.3f %2d", found, seeds, median(e), median(q), median(r), reports);
      else
        std::snprintf(text, sizeof text, "%2d/%d     -     -     - %2d", found, seeds, reports);
      std::printf(" %31s", text);
    }
    std::printf("\n");
  }
}

// A recording that cannot be read is reported and passed over, and a missing reference only leaves
// out the comparison.
void Recordings(const std::string& dir) {
  std::printf("off-air recordings (reference: a peer program's decode)\n");
  for (std::string name : {"offair-robot36-fade", "offair-scottie2-noisy"}) {
    int rate = 0;
    const auto x = ReadAudio(dir + "/" + name + ".wav", rate);
    if (x.empty()) {
      std::printf("  %s: cannot be read\n", name.c_str());
      continue;
    }
    const auto pics = DecodeSstv(x, rate);
    int w = 0, h = 0;
    std::vector<std::uint8_t> ref;
    const bool have_ref = ReadPng(dir + "/" + name + ".ref.png", w, h, ref);
    // Every picture decoded from the recording is listed and compared, not just the first.
    for (const auto& p : pics) {
      std::printf("  %s: %s (VIS %d) from %.2f s, %d lines, clock %.0f ppm, %+.1f Hz, %.1f dB", name.c_str(),
                  p.start.mode.c_str(), p.start.vis, p.start.start_s, p.end.lines, p.end.clock_ppm, p.end.offset_hz,
                  p.end.snr_db);
      // The comparison goes pixel by pixel without scaling, so it needs equal widths and a colour
      // picture; otherwise the line ends after the decoder's own figures.
      if (have_ref && w == p.start.width && p.start.channels == 3) {
        // The lower of the two heights, so neither image is read past its end and lines that were
        // not decoded do not count as errors.
        const int rows = std::min(h, p.end.lines);
        // The mean of one channel over a square of 2r + 1 pixels a side: r = 0 is the pixel
        // itself, r = 2 averages 25.
        const auto at = [&](const std::vector<std::uint8_t>& img, int x0, int y0, int c, int r) {
          double t = 0;
          int k = 0;
          for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
              // Positions outside the compared area are moved to its edge, so border pixels weigh
              // more there and the divisor stays the same.
              const int yy = std::clamp(y0 + dy, 0, rows - 1), xx = std::clamp(x0 + dx, 0, w - 1);
              t += img[(static_cast<std::size_t>(yy) * w + xx) * 3 + c], ++k;
            }
          return t / k;
        };
        double raw = 0, blurred = 0;
        long n = 0;
        for (int y = 0; y < rows; ++y)
          for (int xx = 0; xx < w; ++xx)
            for (int c = 0; c < 3; ++c) {
              // Errors add up over pixels and channels, and `n` counts each channel of each pixel
              // once. The blurred figure evens out fine noise and shifts of a pixel or so, leaving
              // broader differences in colour.
              raw += std::abs(at(ref, xx, y, c, 0) - at(p.pixels, xx, y, c, 0));
              blurred += std::abs(at(ref, xx, y, c, 2) - at(p.pixels, xx, y, c, 2));
              ++n;
            }
        std::printf("; against the reference: mean abs RGB %.1f, %.1f after a 5 x 5 blur of both", raw / n, blurred / n);
      }
      std::printf("\n");
    }
    if (pics.empty()) std::printf("  %s: no picture\n", name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const ColourModeInfo*> modes;
  // Half the hardware threads, and at least one: 8 gives 4, while 1, or the 0 returned when the
  // number is not known, gives 1.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  bool fidelity = true, detection = true, speed = true, noise_only = false;
  int noise_hours = 0, air = 0, weak = 0;
  std::string only_conditions;
  // The macro has to be a string literal, since the two parts are joined at compile time.
  std::string recordings = MORVIK_SOURCE_DIR "/../shared/recordings";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--modes" && i + 1 < argc) {
      std::string list = argv[++i];
      // Walks the list from comma to comma: for "robot36,martin1" the first name ends at 7, the
      // next starts at 8, and after it `at` is 16, past the length of 15, which ends the loop.
      // Names that are not known are skipped.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (auto m = ColourModeNamed(list.substr(at, comma - at))) modes.push_back(&ColourModeOf(*m));
        at = comma + 1;
      }
    } else if (a == "--jobs" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which is raised to 1 here; the counts of the
      // other options are treated alike.
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--conditions" && i + 1 < argc) {
      only_conditions = argv[++i];
    } else if (a == "--no-fidelity") {
      fidelity = false;
    } else if (a == "--no-detection") {
      detection = false;
    } else if (a == "--noise-hour") {
      // Speed is switched off as well, yet Speed() is still called because of `noise_only`, and
      // then runs nothing but the band audio.
      noise_only = true, fidelity = detection = speed = false;
    } else if (a == "--noise-hours" && i + 1 < argc) {
      noise_hours = std::max(1, std::atoi(argv[++i])), fidelity = detection = speed = false;
    } else if (a == "--air" && i + 1 < argc) {
      air = std::max(1, std::atoi(argv[++i])), fidelity = detection = speed = false;
    } else if (a == "--weak" && i + 1 < argc) {
      weak = std::max(1, std::atoi(argv[++i])), fidelity = detection = speed = false;
    } else if (a == "--no-speed") {
      speed = false;
    } else if (a == "--recordings" && i + 1 < argc) {
      recordings = argv[++i];
    } else {
      std::fprintf(stderr, "usage: sstv_decode [--modes a,b] [--conditions a,b] [--jobs N] [--no-fidelity] [--no-detection] [--no-speed] [--noise-hours N] [--recordings DIR]\n");
      return 2;
    }
  }
  // Also reached when none of the names given was known, in which case all modes are run.
  if (modes.empty())
    for (const auto& m : ColourModes()) modes.push_back(&m);
  if (fidelity) FidelityTable(modes, jobs, only_conditions);
  if (detection) Detection();
  if (speed || noise_only) Speed(noise_only);
  // The comma runs the function for its output and then returns 0. Leaving here skips the off-air
  // recordings.
  if (noise_hours > 0) return NoiseHours(noise_hours, jobs), 0;
  if (air > 0 || weak > 0) {
    std::vector<const ColourModeInfo*> chosen = modes;
    // Whether modes were named is judged by the count, so naming as many as there are in all also
    // falls back to this short list.
    if (chosen.size() == ColourModes().size()) {  // a few of every family unless named
      chosen.clear();
      for (const char* n : {"robot36", "robot72", "martin1", "scottie1", "pd120", "pd180"})
        if (auto m = ColourModeNamed(n)) chosen.push_back(&ColourModeOf(*m));
    }
    // If both --weak and --air are given only the weak-signal table is run. It has fixed noise
    // levels and so takes no list of conditions.
    if (weak > 0) return WeakTable(chosen, weak, jobs), 0;
    return AirTable(chosen, air, jobs, only_conditions), 0;
  }
  // Runs whatever the --no- options say; only the long noise, rough-path and weak-signal runs
  // return before it.
  Recordings(recordings);
  return 0;
}
