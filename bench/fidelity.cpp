// Receive fidelity of the box's demodulator designs: every receive key's generated recording
// (SSTV keys 1..7 and S, fax keys 1..5),
// made under each recording condition (noise, sound-card clock error, mistuning), goes through
// the real interface box and the real receive engine once per design; the table gives the mean
// grey error on the picture's flat areas. Also the cost of each design in ns per input sample.
//
//   fidelity [--rate HZ] [--designs a,b] [--keys 1234567S] [--fax 12345] [--conditions "clean,20 dB"]
//            [--jobs N] [--keep DIR] [--dump DIR] [--set design.name=value ...] [--no-cost]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "designs/demodulator_designs.h"
#include "engine/fax_engine.h"
#include "engine/sstv_engine.h"
#include "platform/box/demodulator.h"
#include "support/audio.h"
#include "support/channel.h"
#include "support/fax_signal.h"
#include "support/reception_fidelity.h"
#include "support/sstv_receive_check.h"
#include "support/sstv_signal.h"

namespace morvik {
namespace {

using test::RecordingCondition;
using test::SstvReceiveModel;

// A design by name; "name:variant" is the same design with settings of its own (--set
// name:variant.key=value), to set variants side by side.
struct Design {
  std::string name;
  // Without a colon, find gives npos and substr returns the whole name, so "hilbert" and
  // "hilbert:b" both have the base "hilbert".
  std::string Base() const { return name.substr(0, name.find(':')); }
  QuadratureSettings quadrature;
  DelayLineSettings delay_line;
  ZeroCrossingSettings zero_crossing;
  HilbertSettings hilbert;
  // Set when the listed name is exactly "kept": the factory then uses CreateDemodulator with its
  // own settings and ignores the four structs above.
  bool kept = false;

  // Each lambda copies the settings struct, so the factory it returns does not depend on this
  // Design staying alive or unchanged. The sample rate is left open until the receiver or the cost
  // measurement calls it. An unknown base name ends the whole process with status 2.
  DemodulatorFactory Factory() const {
    if (kept) return [](double rate) { return CreateDemodulator(rate); };
    const std::string base = Base();
    if (base == "quadrature") return [s = quadrature](double rate) { return CreateQuadratureDemodulator(rate, s); };
    if (base == "delay-line") return [s = delay_line](double rate) { return CreateDelayLineDemodulator(rate, s); };
    if (base == "zero-crossing")
      return [s = zero_crossing](double rate) { return CreateZeroCrossingDemodulator(rate, s); };
    if (base == "hilbert") return [s = hilbert](double rate) { return CreateHilbertDemodulator(rate, s); };
    std::fprintf(stderr, "fidelity: no design %s\n", name.c_str());
    std::exit(2);
  }

  // `key=value` for one of the design's settings (key without the variant).
  void Set(const std::string& key, double v) {
    // The table is rebuilt on each call because its pointers lead to the fields of this very
    // object; a shared table would write into another design after a copy.
    std::map<std::string, double*> fields = {
        {"quadrature.average", &quadrature.average_seconds},
        {"delay-line.rate", &delay_line.min_working_rate_hz},
        {"delay-line.transition", &delay_line.transition_hz},
        {"delay-line.sharp-cutoff", &delay_line.sharp_cutoff_hz},
        {"delay-line.sharp-lag", &delay_line.sharp_lag_seconds},
        {"delay-line.sharp-window", &delay_line.sharp_window_seconds},
        {"delay-line.smooth-cutoff", &delay_line.smooth_cutoff_hz},
        {"delay-line.smooth-lag", &delay_line.smooth_lag_seconds},
        {"delay-line.smooth-window", &delay_line.smooth_window_seconds},
        {"delay-line.sharp-above", &delay_line.sharp_above_db},
        {"delay-line.smooth-below", &delay_line.smooth_below_db},
        {"delay-line.squelch-close", &delay_line.squelch_close_db},
        {"delay-line.squelch-open", &delay_line.squelch_open_db},
        {"zero-crossing.low", &zero_crossing.low_hz},
        {"zero-crossing.high", &zero_crossing.high_hz},
        {"zero-crossing.window", &zero_crossing.window_seconds},
        {"hilbert.rate", &hilbert.min_working_rate_hz},
        {"hilbert.high", &hilbert.high_hz},
        {"hilbert.transition", &hilbert.transition_hz},
        {"hilbert.low", &hilbert.low_hz},
        {"hilbert.window", &hilbert.window_seconds},
    };
    // The order is an integer and does not fit the table of double pointers, so it is handled
    // apart; 3.7 becomes 3. The count check comes before the lookup because operator[] would
    // insert a null pointer for an unknown key.
    if (key == "zero-crossing.order") zero_crossing.order = static_cast<int>(v);
    else if (fields.count(key)) *fields[key] = v;
    else {
      std::fprintf(stderr, "fidelity: no setting %s\n", key.c_str());
      std::exit(2);
    }
  }
};

// A condition of the table: how the recording was made and the box's clock correction.
struct Run {
  RecordingCondition condition;
  double box_clock_ppm = 0.0;
  // The label is also what --conditions is compared with and part of the recording's file name, so
  // a corrected run has to be asked for with the full "name corrected".
  std::string Label() const {
    return box_clock_ppm != 0.0 ? condition.name + " corrected" : condition.name;
  }
};

std::vector<Run> AllRuns() {
  std::vector<Run> runs;
  for (const auto& c : test::RecordingConditions()) {
    runs.push_back({c, 0.0});
    // A condition with a clock error gets a second run in which the box is told exactly that
    // error. For 100 ppm the list holds one run with correction 0 and one with 100, which shows
    // what the correction wins back.
    if (c.clock_ppm != 0.0) runs.push_back({c, c.clock_ppm});
  }
  return runs;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  // Empty parts are dropped: "a,,b" gives two names and an empty string gives none, which for
  // --conditions means no filter.
  while (std::getline(in, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Cost of a design: ns per input sample over 20 s of tones stepping at random, 15 dB of noise.
double NanosPerSample(const Design& d, int rate) {
  test::ToneSynth synth(rate);
  // The fixed seed gives every design the same tone sequence, so their costs can be compared. The
  // factor runs from 0 to 0.999, so the tones lie between 1200 and about 2299 Hz, each lasting
  // half a millisecond.
  std::mt19937 random(5);
  while (synth.Seconds() < 20.0) synth.Tone(1200.0 + 1100.0 * (random() % 1000) / 1000.0, 0.0005);
  std::vector<float> x = synth.Samples();
  test::AddWhiteNoise(x, rate, 15.0, 9);
  auto demod = d.Factory()(rate);
  // There is one estimate for every Decimation() input samples. The division rounds down, so two
  // spare places cover an incomplete last group: 960000 samples at a decimation of 4 give room for
  // 240002.
  std::vector<float> out(x.size() / static_cast<std::size_t>(demod->Decimation()) + 2);
  // The thread's own processor time, the best of a few passes: other work on the machine
  // counts as little as it can.
  const auto cpu_ns = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
  };
  double best = 1e30;
  for (int pass = 0; pass < 7; ++pass) {
    // Each pass starts from the reset state, and the reset stays outside the timed stretch because
    // the clock is read after it.
    demod->Reset();
    const double t0 = cpu_ns();
    std::size_t made = 0;
    constexpr std::size_t kBlock = 2048;
    for (std::size_t at = 0; at < x.size(); at += kBlock)
      made += demod->Process(x.data() + at, std::min(kBlock, x.size() - at), out.data() + made);
    // The time is divided by input samples, not by estimates, so designs that decimate differently
    // remain comparable.
    best = std::min(best, (cpu_ns() - t0) / static_cast<double>(x.size()));
  }
  return best;
}

// The received SstvScreen as a grey picture (grey g of 60 shown as 4.25 g).
void WritePgm(const std::string& path, const std::vector<std::uint8_t>& screen) {
  // A path that cannot be opened skips the picture without a message, so the directory given with
  // --dump has to exist beforehand.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P5\n320 200\n255\n");
  // The header promises 320 x 200 pixels of one byte, so the screen must hold 64000 values. Grey
  // 60 gives 255 and grey 30 gives 127 after truncation; values above 60 are drawn white.
  for (std::uint8_t v : screen) std::fputc(v > 60 ? 255 : static_cast<int>(v * 4.25), f);
  std::fclose(f);
}

// Sharpness of a design: the time its estimate takes to rise from 10 % to 90 % of a step from
// black (1500 Hz) to white (2300 Hz), in ticks.
double RiseTicks(const Design& d, int rate) {
  test::ToneSynth synth(rate);
  synth.Tone(1500.0, 0.2);
  synth.Tone(2300.0, 0.2);
  const std::vector<float>& x = synth.Samples();
  auto demod = d.Factory()(rate);
  std::vector<float> out(x.size() / static_cast<std::size_t>(demod->Decimation()) + 2);
  const std::size_t made = demod->Process(x.data(), x.size(), out.data());
  // For example, a decimation of 4 at 48000 Hz gives an estimate every 83.3 microseconds, or about
  // 0.163 ticks.
  const double step = demod->Decimation() / static_cast<double>(rate) / 512e-6;  // ticks per estimate
  // -1 means not crossed yet. Only the first upward crossing of each level is kept, so ripple
  // after the step cannot move it.
  double t10 = -1, t90 = -1;
  for (std::size_t j = static_cast<std::size_t>(0.1 / 512e-6 / step); j < made; ++j) {  // past the start-up
    const double a = out[j - 1], b = out[j];
    // The step is 800 Hz high, so 10 % lies at 1580 Hz and 90 % at 2220 Hz. The crossing is
    // interpolated between two estimates: from 1500 to 1660 Hz it falls halfway. A constant delay
    // of the design shifts both times equally and drops out of the difference.
    if (t10 < 0 && a < 1580.0 && b >= 1580.0) t10 = (static_cast<double>(j) - 1 + (1580.0 - a) / (b - a)) * step;
    if (t90 < 0 && a < 2220.0 && b >= 2220.0) t90 = (static_cast<double>(j) - 1 + (2220.0 - a) / (b - a)) * step;
  }
  return t90 - t10;
}

// One recording of the table: an SSTV key or a fax key under one condition.
struct Job {
  const SstvReceiveModel* sstv = nullptr;
  std::uint8_t fax = 0;  // FaxFunction
  // Index into the runs left after the --conditions filter, not into the full list.
  std::size_t run;
  std::string Name() const { return sstv ? std::string(sstv->name) : FaxName(fax); }
  static std::string FaxName(std::uint8_t code) {
    static const char* names[] = {"", "AutoStartCrystal", "AutoStartLine", "ManualStartCrystal", "ManualStartLine",
                                  "WeatherFax"};
    // The code indexes the array directly, so it must be 0 to 5; the empty first entry lets key 1
    // stand at index 1.
    return names[code];
  }
};

// One design's figures for one job. Only the member that matches the job's kind is filled in; the
// other keeps its default.
struct Result {
  test::SstvFidelity sstv;
  test::FaxFidelity fax;
};

int Main(int argc, char** argv) {
  int rate = 48000;
  int jobs = 8;
  std::string keys = "1234567S", fax_keys = "12345";
  std::vector<std::string> design_names = {"quadrature", "delay-line", "zero-crossing", "hilbert"};
  std::vector<std::string> condition_names;
  std::vector<std::pair<std::string, double>> sets;
  std::string keep, dump;
  bool cost = true, edges = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fidelity: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      // Advancing the loop's own i consumes the value, so the loop goes on with the argument after
      // it.
      return argv[++i];
    };
    if (a == "--rate") rate = std::stoi(value());
    else if (a == "--jobs") jobs = std::stoi(value());
    else if (a == "--keys") keys = value();
    else if (a == "--fax") fax_keys = value();
    else if (a == "--designs") design_names = Split(value(), ',');
    else if (a == "--conditions") condition_names = Split(value(), ',');
    else if (a == "--keep") keep = value();
    else if (a == "--dump") dump = value();
    else if (a == "--no-cost") cost = false;
    else if (a == "--edges") edges = true;
    else if (a == "--set") {
      const std::string kv = value();
      const auto eq = kv.find('=');
      // Settings are only collected here and applied once all arguments are read, so --set may
      // come before or after --designs.
      sets.emplace_back(kv.substr(0, eq), std::stod(kv.substr(eq + 1)));
    } else {
      std::fprintf(stderr, "fidelity: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  std::vector<Design> designs;
  for (const auto& n : design_names) {
    Design d;
    d.name = n;
    d.kept = n == "kept";
    // A setting must begin with the full design name and a dot, and the variant is then cut out:
    // for "hilbert:b", the key "hilbert:b.low" reaches Set as "hilbert.low", while "hilbert.low"
    // itself leaves that variant alone.
    for (const auto& [k, v] : sets)
      if (k.rfind(n + ".", 0) == 0) d.Set(d.Base() + k.substr(n.size()), v);
    designs.push_back(d);
  }
  std::vector<Run> runs;
  for (const auto& r : AllRuns())
    if (condition_names.empty() || std::find(condition_names.begin(), condition_names.end(), r.Label()) !=
                                       condition_names.end())
      runs.push_back(r);

  std::vector<const SstvReceiveModel*> models;
  // The position in this string is the function code minus kRobotBw8, so it relies on eight
  // consecutive codes in this order: the first is key 1, the one seven higher is S.
  const std::string key_of_code = "1234567S";
  for (const auto& m : test::SstvReceiveModels())
    if (keys.find(key_of_code[static_cast<std::size_t>(m.code - kRobotBw8)]) != std::string::npos) models.push_back(&m);

  std::string dir = keep;
  if (dir.empty()) {
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // name of the new directory.
    std::string templ = (std::filesystem::temp_directory_path() / "morvik-fidelity-XXXXXX").string();
    if (!mkdtemp(templ.data())) return 1;
    dir = templ;
  } else {
    std::filesystem::create_directories(dir);
  }

  // One job a recording: make it, then receive it with every design.
  std::vector<Job> work;
  for (const auto* m : models)
    for (std::size_t r = 0; r < runs.size(); ++r) work.push_back({m, 0, r});
  for (char k : fax_keys)
    for (std::size_t r = 0; r < runs.size(); ++r) work.push_back({nullptr, static_cast<std::uint8_t>(k - '0'), r});
  // Sized in full before the threads start: each worker writes only to the row of its own job and
  // nothing is reallocated, so the results need no lock.
  std::vector<std::vector<Result>> results(work.size(), std::vector<Result>(designs.size()));
  std::atomic<std::size_t> next{0};
  std::mutex print;
  const test::RgbPicture card = test::FlatPatchCard();
  const test::GreyPicture fax_card = test::FlatTestCard();
  const auto worker = [&] {
    // The atomic increment hands each index to one worker only; a worker ends when it draws an
    // index past the list.
    for (std::size_t j; (j = next++) < work.size();) {
      const Job& job = work[j];
      const Run& run = runs[job.run];
      std::string label = job.Name() + " " + run.Label();
      std::replace(label.begin(), label.end(), ' ', '_');
      const std::string wav = dir + "/" + label + ".wav";
      // The seed depends on the job, not on the thread, so the number of workers does not change a
      // recording: fax key 3 in run 2 gets 3002. Because the run index counts filtered runs,
      // leaving out earlier conditions changes the seed.
      const auto seed = static_cast<std::uint32_t>(1000 * (job.sstv ? job.sstv->code : job.fax) + job.run);
      if (job.sstv) {
        const SstvReceiveModel& m = *job.sstv;
        const test::SstvSignal clean = test::MakeSstvSignal(m.mode, card, rate);
        test::WriteWav(wav, test::Recorded(clean.samples, rate, run.condition, seed), rate);
        // The picture expected: each line placed where the box sees its mark (stretched by the
        // card's clock unless the box corrects it), its pixels on the true clock.
        const test::SstvSignal seen = test::AnchoredTimeline(m, clean, run.condition.clock_ppm - run.box_clock_ppm);
        // The start time is looked up in the file as recorded, so this timeline carries the full
        // clock error even when the box corrects it. With 100 ppm corrected, the line above uses 0
        // and this one 100.
        const test::SstvSignal recorded = test::StretchedTimeline(clean, run.condition.clock_ppm);
        for (std::size_t d = 0; d < designs.size(); ++d) {
          const auto screen = test::ReceiveSstvRecording(wav, m.code, test::SstvStartSeconds(m, recorded),
                                                         run.box_clock_ppm, designs[d].Factory());
          results[j][d].sstv = test::MeasureSstvFidelity(m, seen, screen.data());
          if (!dump.empty()) WritePgm(dump + "/" + label + "_" + designs[d].name + ".pgm", screen);
        }
      } else {
        const test::FaxRecording fax = test::MakeFaxRecording(job.fax, fax_card);
        test::WriteWav(wav, test::Recorded(fax.sent.Render(rate), rate, run.condition, seed), rate);
        for (std::size_t d = 0; d < designs.size(); ++d) {
          const auto picture = test::ReceiveFaxRecording(wav, job.fax, run.box_clock_ppm, designs[d].Factory());
          results[j][d].fax = test::MeasureFaxFidelity(job.fax, picture, fax.sent, fax.first_tick);
        }
      }
      // The file is needed until the last design has received it; deleting it now keeps the
      // temporary directory to about one recording per worker.
      if (keep.empty()) std::filesystem::remove(wav);
      // Held to the end of the loop body so that one job's progress line is not mixed with
      // another's; making and receiving recordings run outside the lock.
      std::lock_guard<std::mutex> lock(print);
      std::fprintf(stderr, "%-18s %-18s", job.Name().c_str(), run.Label().c_str());
      for (std::size_t d = 0; d < designs.size(); ++d) {
        const Result& r = results[j][d];
        if (job.sstv)
          std::fprintf(stderr, " %s %.2f (edge %.2f, cover %.2f, first %d)", designs[d].name.c_str(), r.sstv.flat_error,
                       r.sstv.edge_error, r.sstv.coverage, r.sstv.match.first_sync);
        else
          std::fprintf(stderr, " %s %.1f%% (error %.2f, rows %d, skipped %d, start %+.1f lines)", designs[d].name.c_str(),
                       100 * r.fax.within_one_step, r.fax.flat_error, r.fax.rows, r.fax.rows_skipped, r.fax.start_lines);
      }
      std::fprintf(stderr, "\n");
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, jobs); ++t) threads.emplace_back(worker);
  // All workers must be done before the directory is removed and the tables read the results.
  for (auto& t : threads) t.join();
  if (keep.empty()) std::filesystem::remove_all(dir);

  // Prints one row per job of the chosen kind, in work order; figure turns a Result into the text
  // of a cell. Tables go to standard output and progress to standard error, so they can be
  // redirected separately.
  const auto table = [&](const char* title, bool sstv, auto figure) {
    std::printf("%s, %d Hz recordings\n\n| mode | condition |", title, rate);
    for (const auto& d : designs) std::printf(" %s |", d.name.c_str());
    std::printf("\n|---|---|");
    for (std::size_t d = 0; d < designs.size(); ++d) std::printf("---|");
    std::printf("\n");
    for (std::size_t j = 0; j < work.size(); ++j) {
      if ((work[j].sstv != nullptr) != sstv) continue;
      std::printf("| %s | %s |", work[j].Name().c_str(), runs[work[j].run].Label().c_str());
      for (std::size_t d = 0; d < designs.size(); ++d) {
        const Result& r = results[j][d];
        // With less than half the picture covered, or fewer than 10 fax rows, a mean would say
        // little, so the cell reads "lost"; coverage of exactly 0.5 or 10 rows still shows its
        // figure.
        const bool lost = sstv ? r.sstv.coverage < 0.5 : r.fax.rows < 10;
        if (lost) std::printf(" lost |");
        else std::printf(" %s |", figure(r).c_str());
      }
      std::printf("\n");
    }
    std::printf("\n");
  };
  const auto fixed = [](double v, int places) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", places, v);
    return std::string(b);
  };
  if (!models.empty()) {
    table("SSTV: mean grey error (of 60) on flat areas", true, [&](const Result& r) { return fixed(r.sstv.flat_error, 2); });
    if (edges)
      table("SSTV: mean grey error (of 60) at edges", true, [&](const Result& r) { return fixed(r.sstv.edge_error, 2); });
  }
  if (!fax_keys.empty()) {
    table("Fax: mean grey-step error (of 15) on flat areas", false, [&](const Result& r) { return fixed(r.fax.flat_error, 2); });
    table("Fax: flat-area pixels within one grey step, %", false,
          [&](const Result& r) { return fixed(100 * r.fax.within_one_step, 1); });
  }
  // Measured after the workers have been joined, so they do not compete for the processor or its
  // caches.
  if (cost) {
    std::printf("Cost and sharpness at %d Hz\n\n| design | ns per input sample | rise 10-90 %%, ticks |\n|---|---|---|\n",
                rate);
    for (const auto& d : designs)
      std::printf("| %s | %.1f | %.2f |\n", d.name.c_str(), NanosPerSample(d, rate), RiseTicks(d, rate));
  }
  return 0;
}

}  // namespace
}  // namespace morvik

// Status 0 means the tables were printed, 1 that no temporary directory could be made, and 2 a
// rejected argument, design or setting.
int main(int argc, char** argv) { return morvik::Main(argc, argv); }
