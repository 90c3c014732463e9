// The station on short-wave signals: every SSTV key's generated recording under each short-wave
// condition (two-path fading, deep fades, static crashes, a carrier, each with white noise),
// received through the real box and the real engines with the sync reading plain and qualified;
// per picture the lines lost and the share of rows in place (their own line, within a pixel
// sideways). And off-air recordings against a peer program's reference decode: lines lost and
// the share of rows that correlate above 0.5 with their reference row.
//
//   short_wave [--rate HZ] [--keys 1234567S] [--conditions "moderate,fade 3 s,flutter"] [--sync plain,qualified]
//              [--recordings DIR] [--jobs N] [--seeds N] [--dump DIR] [--set squelch-close=DB ...] [--cost]
#include <png.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sstv_engine.h"
#include "platform/box/demodulator.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/reception_fidelity.h"
#include "support/row_placement.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"

namespace morvik {
namespace {

using test::RecordingCondition;
using test::SstvReceiveModel;

// Parts that are empty are dropped, so "a,,b" gives two entries and a trailing comma adds none.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

DelayLineSettings settings;  // the kept design's, unless --set changes them
// The lambda reads `settings` each time a receiver is made, not when it is itself defined, so
// values from --set take effect although kKept is set up before the arguments are read. The worker
// threads only read `settings`; anything that changes it has to run before they start.
const DemodulatorFactory kKept = [](double rate) { return CreateDelayLineDemodulator(rate, settings); };

// The word goes into the table, the progress lines and the names of the dumped pictures alike.
const char* SyncName(SyncReading s) { return s == SyncReading::kPlain ? "plain" : "qualified"; }

// The header is fixed at 320 x 200, so `screen` has to hold 64000 values for the file to be well
// formed. A path that cannot be opened is passed over without a message, and the run goes on.
void WritePgm(const std::string& path, const std::vector<std::uint8_t>& screen) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P5\n320 200\n255\n");
  // Values 0 to 60 are stretched over the full grey range: 30 becomes 127, 60 becomes 255, and
  // anything higher is held at 255.
  for (std::uint8_t v : screen) std::fputc(v > 60 ? 255 : static_cast<int>(v * 4.25), f);
  std::fclose(f);
}

// A reference decode's luminance (or green), 0..255.
bool ReadReference(const std::string& path, bool green, std::vector<double>& grey, int& width, int& height) {
  png_image image{};
  // libpng's simplified reader refuses an image whose version is not filled in before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is set before the buffer is sized, because PNG_IMAGE_SIZE works from it together
  // with the width and height just read.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which is what lets the loop below find
  // pixel i at byte 3 * i.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  grey.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const png_byte* p = &rgb[3 * i];
    // The three weights sum to 1, so the result stays within 0..255; a pure red pixel of 255 gives
    // about 76.
    grey[i] = green ? p[1] : 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  return true;
}

// Cost of the receiver: ns per input sample over 20 s of tones stepping at random with syncs
// every 150 ms, 15 dB of noise; the thread's own processor time, the best of a few passes.
double NanosPerSample(int rate, SyncReading sync) {
  // The tones and the noise come from fixed seeds, so each call at the same rate times the same
  // input and the figures of the two sync readings can be compared.
  test::ToneSynth synth(rate);
  std::mt19937 random(5);
  while (synth.Seconds() < 20.0) {
    synth.Tone(1200.0, 0.009);
    // 280 tones of 0.5 ms make 140 ms, which with the 9 ms sync gives a line of 149 ms. The tones
    // fall between 1500 and 2299.2 Hz in steps of 0.8 Hz.
    for (int i = 0; i < 280; ++i) synth.Tone(1500.0 + 800.0 * (random() % 1000) / 1000.0, 0.0005);
  }
  std::vector<float> x = synth.Samples();
  test::AddWhiteNoise(x, rate, 15.0, 9);
  // This clock counts only the time the calling thread spends on a processor, so waiting for other
  // threads or programs is left out.
  const auto cpu_ns = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  };
  double best = 1e30;
  for (int pass = 0; pass < 7; ++pass) {
    // Every pass starts with a new receiver, so no filter or squelch state is carried over from
    // the pass before. It is built, and its output buffer allocated, before the clock is read.
    auto demod = kKept(rate);
    if (sync == SyncReading::kQualified) demod = ConditionSyncs(std::move(demod), rate);
    // Room for one output per Decimation() inputs, with two to spare for rounding. Process is
    // given no size for the output, so this buffer has to be large enough for the whole pass.
    std::vector<float> out(x.size() / static_cast<std::size_t>(demod->Decimation()) + 2);
    const double t0 = cpu_ns();
    std::size_t made = 0;
    constexpr std::size_t kBlock = 2048;
    // The input goes in as blocks of 2048 with a shorter last one; each call returns how many
    // values it wrote, and `made` moves the write position on by that much.
    for (std::size_t at = 0; at < x.size(); at += kBlock)
      made += demod->Process(x.data() + at, std::min(kBlock, x.size() - at), out.data() + made);
    // The lowest pass is kept because interruptions and cold caches can only add time.
    best = std::min(best, (cpu_ns() - t0) / static_cast<double>(x.size()));
  }
  return best;
}

// `file` is a base name, to which ".wav" and ".ref.png" are added; `code` picks the mode to
// receive in, and `green` has the reference read as its green channel instead of its luminance.
struct OffAir {
  const char* file;
  std::uint8_t code;
  bool green;
};
constexpr OffAir kOffAir[] = {{"offair-robot36-fade", kRobotColour36, false},
                              {"offair-scottie2-noisy", kScottie2, true}};

int Main(int argc, char** argv) {
  int rate = 48000, jobs = 8, seeds = 1;
  bool cost = false;
  std::string keys = "1234567S", recordings, dump;
  std::vector<std::string> condition_names;
  std::vector<SyncReading> syncs = {SyncReading::kPlain, SyncReading::kQualified};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current one and moves the loop's own `i` past it, so a value is
    // not read again as an option. Without a following argument the program ends with status 2.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "short_wave: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--rate") rate = std::stoi(value());
    else if (a == "--jobs") jobs = std::stoi(value());
    else if (a == "--seeds") seeds = std::stoi(value());
    else if (a == "--keys") keys = value();
    else if (a == "--conditions") condition_names = Split(value(), ',');
    else if (a == "--recordings") recordings = value();
    else if (a == "--dump") dump = value();
    else if (a == "--cost") cost = true;
    else if (a == "--set") {  // a setting of the delay-line design, to try variants
      // The text splits at the first '=': "squelch-close=3" gives the key "squelch-close" and the
      // value 3.
      const std::string kv = value();
      const std::string key = kv.substr(0, kv.find('='));
      const double v = std::stod(kv.substr(kv.find('=') + 1));
      if (key == "squelch-close") settings.squelch_close_db = v;
      else if (key == "squelch-open") settings.squelch_open_db = v;
      else if (key == "smooth-below") settings.smooth_below_db = v;
      else if (key == "sharp-above") settings.sharp_above_db = v;
      else {
        std::fprintf(stderr, "short_wave: no setting %s\n", key.c_str());
        return 2;
      }
    }
    else if (a == "--sync") {
      // The list given replaces the default pair, and its order is the order of the table's rows.
      // Any word other than "plain" selects the qualified reading.
      syncs.clear();
      for (const auto& s : Split(value(), ',')) syncs.push_back(s == "plain" ? SyncReading::kPlain : SyncReading::kQualified);
    } else {
      std::fprintf(stderr, "short_wave: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  // The conditions chosen, with their place in the whole list: a recording's noise depends on
  // its key, condition and seed alone, whichever conditions are run.
  // The rough ones (flutter, spread, carriers in the band, crashes over the header) only by name.
  std::vector<RecordingCondition> conditions;
  // Runs parallel to `conditions`: entry k is the place of conditions[k] in the full list, and the
  // two are always extended together.
  std::vector<int> condition_place;
  const auto chosen = [&](const RecordingCondition& c) {
    return std::find(condition_names.begin(), condition_names.end(), c.name) != condition_names.end();
  };
  for (const auto& c : test::HfConditions())
    if (condition_names.empty() || chosen(c)) {
      // The place is found by subtracting addresses, which needs `c` to be a reference into the
      // list and HfConditions() to give the same list on each call.
      condition_place.push_back(static_cast<int>(&c - test::HfConditions().data()));
      conditions.push_back(c);
    }
  // Places of the rough conditions start at 100, which keeps them apart from the ordinary list's.
  constexpr int kRoughPlace = 100;
  for (const auto& c : test::RoughHfConditions())
    if (chosen(c)) {
      condition_place.push_back(kRoughPlace + static_cast<int>(&c - test::RoughHfConditions().data()));
      conditions.push_back(c);
    }
  std::vector<const SstvReceiveModel*> models;
  // Position in this string is the mode code counted from kRobotBw8, so the codes of the receive
  // models have to follow one another in the order of these keys.
  const std::string key_of_code = "1234567S";
  for (const auto& m : test::SstvReceiveModels())
    if (keys.find(key_of_code[static_cast<std::size_t>(m.code - kRobotBw8)]) != std::string::npos) models.push_back(&m);

  // mkdtemp writes the name it chose over the six X's, hence the writable string. A directory of
  // its own lets several runs go on at once without sharing recordings.
  std::string templ = (std::filesystem::temp_directory_path() / "morvik-short-wave-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  const std::string dir = templ;
  if (!dump.empty()) std::filesystem::create_directories(dump);

  // Per key: the clean placement, then every condition and seed with every sync reading.
  struct Job {
    // Points into the list of receive models; the table and the lookup of the clean match compare
    // these addresses, not the models' contents.
    const SstvReceiveModel* m;
    std::size_t condition;
    int seed;
  };
  std::vector<Job> work;
  for (const auto* m : models)
    for (std::size_t c = 0; c < conditions.size(); ++c)
      for (int seed = 0; seed < seeds; ++seed) work.push_back({m, c, seed});
  // Sized in full before any thread starts. Each job writes only its own row, so the results need
  // no lock and the vector never moves under the workers.
  std::vector<std::vector<test::RowPlacement>> results(work.size(), std::vector<test::RowPlacement>(syncs.size()));
  const test::RgbPicture card = test::FlatPatchCard();
  std::mutex lock;
  std::vector<test::SstvMatch> clean_match(models.size());
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
      threads.emplace_back([&] {
        // The atomic increment hands each index to exactly one thread; a thread stops at the first
        // index past the end.
        for (std::size_t j; (j = next++) < models.size();) {
          const SstvReceiveModel& m = *models[j];
          const test::SstvSignal clean = test::MakeSstvSignal(m.mode, card, rate);
          const std::string wav = dir + "/clean" + std::to_string(j) + ".wav";
          test::WriteWav(wav, clean.samples, rate);
          // The clean reference is received with the plain reading whatever --sync says, so both
          // readings are placed against the same match.
          const auto screen = test::ReceiveSstvRecording(wav, m.code, test::SstvStartSeconds(m, clean), 0.0, kKept,
                                                         SyncReading::kPlain);
          clean_match[j] = test::MeasureSstvFidelity(m, clean, screen.data()).match;
          std::filesystem::remove(wav);
        }
      });
    for (auto& t : threads) t.join();
  }
  // The second pass starts only after the first has been joined, since PlaceRows needs the clean
  // match of its model.
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t j; (j = next++) < work.size();) {
      const Job& job = work[j];
      const SstvReceiveModel& m = *job.m;
      const std::size_t mi = static_cast<std::size_t>(std::find(models.begin(), models.end(), job.m) - models.begin());
      const RecordingCondition& c = conditions[job.condition];
      const test::SstvSignal clean = test::MakeSstvSignal(m.mode, card, rate);
      // Model, condition and seed together name the job, which keeps the temporary recordings of
      // parallel workers apart.
      std::string label = std::string(m.name) + "_" + c.name + "_" + std::to_string(job.seed);
      std::replace(label.begin(), label.end(), ' ', '_');
      const std::string wav = dir + "/" + label + ".wav";
      // Built from the place in the full list and not from job.condition, which shifts with
      // --conditions. Place 102 with seed 1 adds 1021 to the model's base.
      const auto seed = static_cast<std::uint32_t>(7000 + 100 * m.code + 10 * condition_place[job.condition] + job.seed);
      test::WriteWav(wav, test::Recorded(clean.samples, rate, c, seed), rate);
      // All sync readings receive the same recording, so a difference between them does not come
      // from the noise.
      for (std::size_t s = 0; s < syncs.size(); ++s) {
        const auto screen =
            test::ReceiveSstvRecording(wav, m.code, test::SstvStartSeconds(m, clean), 0.0, kKept, syncs[s]);
        results[j][s] = test::PlaceRows(m, clean, screen.data(), clean_match[mi]);
        if (!dump.empty()) WritePgm(dump + "/" + label + "_" + SyncName(syncs[s]) + ".pgm", screen);
      }
      std::filesystem::remove(wav);
      // The progress line is put together by several prints; the lock keeps lines of different
      // workers from mixing.
      std::lock_guard<std::mutex> g(lock);
      std::fprintf(stderr, "%-14s %-11s seed %d:", m.name, c.name.c_str(), job.seed);
      for (std::size_t s = 0; s < syncs.size(); ++s)
        std::fprintf(stderr, " %s lost %d extra %d in place %.1f%%", SyncName(syncs[s]), results[j][s].lines_lost,
                     results[j][s].rows_extra, 100 * results[j][s].InPlace());
      std::fprintf(stderr, "\n");
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  std::filesystem::remove_all(dir);

  // Table: lines lost per picture (mean over the seeds) / rows in place, per sync reading.
  if (!work.empty()) {
    std::printf("SSTV on short-wave conditions, %d Hz recordings: lines lost per picture, rows in place\n\n| key |", rate);
    for (const auto& c : conditions) std::printf(" %s |", c.name.c_str());
    std::printf("\n|---|");
    for (std::size_t c = 0; c < conditions.size(); ++c) std::printf("---|");
    std::printf("\n");
    for (std::size_t s = 0; s < syncs.size(); ++s)
      for (const auto* m : models) {
        std::printf("| %s, %s |", m->name, SyncName(syncs[s]));
        for (std::size_t c = 0; c < conditions.size(); ++c) {
          double lost = 0, in_place = 0;
          int n = 0;
          // A model and condition have one job per seed, so `n` ends as the seed count. It cannot
          // be 0 here, because without seeds `work` is empty and the table is skipped. Losses of 3
          // and 4 lines over two seeds print as 3.5.
          for (std::size_t j = 0; j < work.size(); ++j)
            if (work[j].m == m && work[j].condition == c) {
              lost += results[j][s].lines_lost;
              in_place += results[j][s].InPlace();
              ++n;
            }
          std::printf(" %.3g / %.0f %% |", lost / n, 100 * in_place / n);
        }
        std::printf("\n");
      }
    std::printf("\n");
  }
  // Timed on the main thread once the workers have been joined, so they do not compete with it for
  // caches and processors.
  if (cost)
    for (const SyncReading s : syncs)
      std::printf("Receiver cost at %d Hz, sync %s: %.1f ns per input sample\n\n", rate, SyncName(s),
                  NanosPerSample(rate, s));
  if (!recordings.empty()) {
    std::printf("Off-air recordings: lines lost, rows matching the reference decode (correlation > 0.5)\n\n");
    std::printf("| recording | sync | lines lost | rows matching |\n|---|---|---|---|\n");
    for (const auto& r : kOffAir) {
      const std::string base = recordings + "/" + r.file;
      std::vector<double> ref;
      int w = 0, h = 0;
      // A recording without a readable reference is reported and left out; the others still run.
      if (!ReadReference(base + ".ref.png", r.green, ref, w, h)) {
        std::fprintf(stderr, "short_wave: cannot read %s.ref.png\n", base.c_str());
        continue;
      }
      const SstvReceiveModel& m = test::SstvReceiveModelFor(r.code);
      for (const SyncReading s : syncs) {
        // The start is given as 0.0 here, where the generated recordings pass the start worked out
        // from their clean signal.
        const auto screen = test::ReceiveSstvRecording(base + ".wav", r.code, 0.0, 0.0, kKept, s);
        const test::ReferenceMatch f = test::MatchReference(m, screen.data(), ref, w, h);
        if (!dump.empty()) WritePgm(dump + "/" + r.file + "_" + SyncName(s) + ".pgm", screen);
        std::printf("| %s | %s | %d | %.0f %% (%d of %d; offset %d, x %.1f + %.3f c) |\n", r.file, SyncName(s), f.lines_lost,
                    100 * f.Matching(), f.rows_matching, f.rows, f.row_offset, f.x0, f.x_scale);
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace morvik

int main(int argc, char** argv) { return morvik::Main(argc, argv); }
