// One recording decoded in stretches on N threads with the real decoders, as morvik-decode -j N
// decodes it: each stretch's span read and its thread's CPU time, the seams, and the busiest
// thread's CPU time beside one thread's. On a machine shared with other work the wall time of
// N threads says little; the busiest thread's CPU time is what the wall time comes to with N
// free cores.
//   stretch_threads FILE [--lead-in SECONDS] N [N...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "decode/sstv_and_fax_decoder.h"
#include "platform/audio/audio_file_source.h"
#include "service/stretch_decode.h"

namespace {

using namespace morvik;

constexpr std::size_t kBlock = 4096;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Quiet final : service::Reporter {
  void Line(const std::string&) override {}
  void Problem(const std::string&) override {}
};

struct Count final : decode::DecodeListener {
  int pictures = 0;
  void PictureEnded(const decode::PictureEnd&) override { ++pictures; }
};

std::vector<std::unique_ptr<decode::StreamDecoder>> Decoders(double rate, decode::DecodeListener& a, decode::DecodeListener& b) {
  std::vector<std::unique_ptr<decode::StreamDecoder>> d;
  d.push_back(decode::MakeSstvAndFaxDecoder(rate, a, {}, b, {}));
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stretch_threads FILE N [N...]\n");
    return 2;
  }
  const std::string path = argv[1];
  double lead_in_s = service::StretchSettings{}.lead_in_s;
  int first_n = 2;
  if (std::string(argv[2]) == "--lead-in" && argc > 4) lead_in_s = std::atof(argv[3]), first_n = 4;
  auto probe = OpenAudioFileSource(path);
  const double rate = probe->SampleRate();
  // One thread: the whole recording in one pass.
  double one_cpu = 0;
  {
    Count sstv, fax;
    const double t0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    auto source = OpenAudioFileSource(path);
    auto decoders = Decoders(rate, sstv, fax);
    std::vector<float> block(kBlock);
    while (const std::size_t n = source->Read(block.data(), block.size()))
      for (auto& d : decoders) d->Feed(block.data(), n);
    for (auto& d : decoders) d->Finish();
    one_cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    std::printf("%s: %.0f s of audio, one thread %.3f s CPU, %d pictures; lead-in %.0f s\n", path.c_str(),
                static_cast<double>(probe->Frames()) / rate, one_cpu, sstv.pictures + fax.pictures, lead_in_s);
  }
  for (int a = first_n; a < argc; ++a) {
    service::StretchSettings settings;
    settings.stretches = std::atoi(argv[a]);
    settings.lead_in_s = lead_in_s;
    const service::StretchPlan plan = service::PlanStretches(probe->Frames(), rate, kBlock, settings);
    Count sstv, fax;
    Quiet quiet;
    const std::atomic<bool> stop{false};
    const double w0 = Seconds(CLOCK_MONOTONIC);
    const auto outcome = service::DecodeInStretches(
        plan, kBlock, [&] { return OpenAudioFileSource(path); },
        [rate](decode::DecodeListener& s, decode::DecodeListener& f) { return Decoders(rate, s, f); }, sstv, fax, quiet, stop);
    const double wall = Seconds(CLOCK_MONOTONIC) - w0;
    if (!outcome) {
      std::printf("-j %s: not cut (%d stretch)\n", argv[a], plan.Stretches());
      continue;
    }
    double busiest = 0, total = 0, read = 0;
    std::string seams;
    for (const auto& t : outcome->threads) {
      busiest = std::max(busiest, t.cpu_s), total += t.cpu_s;
      read += static_cast<double>(t.until - t.from) / rate;
    }
    for (const std::int64_t s : outcome->seams) seams += s < 0 ? " -" : " " + std::to_string(static_cast<int>(s / rate));
    std::printf("-j %-2s %d stretches: busiest thread %.3f s CPU (%.2fx one thread), all %.3f s CPU, %.0f s of audio read "
                "(%.2fx), wall %.3f s; seams at%s s; %d pictures\n",
                argv[a], plan.Stretches(), busiest, one_cpu / busiest, total,
                read, read * rate / static_cast<double>(probe->Frames()), wall, seams.c_str(), sstv.pictures + fax.pictures);
    for (std::size_t k = 0; k < outcome->threads.size(); ++k) {
      const auto& t = outcome->threads[k];
      std::printf("    stretch %zu: cut %6.0f s, read %6.0f .. %6.0f s, %.3f s CPU\n", k,
                  static_cast<double>(plan.cuts[k]) / rate, static_cast<double>(t.from) / rate,
                  static_cast<double>(t.until) / rate, t.cpu_s);
    }
  }
  return 0;
}
