// Whole-process benchmark: runs the program headless from a recording to a saved picture file
// (or from a picture file to a sent WAV) several times per case and prints, for each, the audio
// duration, the median wall time, how many times faster than real time that is, the median CPU
// time and the peak resident memory of the child.
//
// Usage: whole_process MORVIK_BINARY RECORDINGS_DIR [--runs N] [--rates R1,R2] [--only TEXT]
//                      [--against OTHER_BINARY]
// RECORDINGS_DIR is what make_recordings wrote. With --against, the other binary (an earlier
// build, say) runs beside the first, case by case, and gets a table of its own.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSstvFileBytes = 65542;   // block file of the 65,535-byte SSTV window
constexpr std::size_t kFaxFileBytes = 131072;   // four 32,768-byte strip sections

struct Case {
  std::string label;      // e.g. "SSTV 2 receive"
  int rate;
  std::string recording;  // input WAV in the recordings directory ("" for a send)
  std::string send_file;  // picture file in the recordings directory that the run loads and sends
  std::vector<std::string> args;
  std::string product;    // file the run must leave behind
  std::size_t product_bytes;  // its size, 0 when only its audio counts
};

struct Sample {
  double wall_seconds;
  double cpu_seconds;
  long max_rss_kb;
};

struct Outcome {
  std::string fault;  // empty while the runs succeed
  double audio_seconds = 0;
  std::vector<Sample> samples;
};

double AudioSeconds(const fs::path& wav) {
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// Runs the binary in `dir` with output to /dev/null; returns the exit status (-1 when killed).
int Run(const std::string& binary, const std::vector<std::string>& args, const fs::path& dir, Sample& sample) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);  // the child must not write out the parent's buffered table
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
      _exit(127);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return -1;
  const auto end = std::chrono::steady_clock::now();
  sample.wall_seconds = std::chrono::duration<double>(end - start).count();
  sample.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  sample.max_rss_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run of a case in a fresh directory; false with `o.fault` set when it fails.
bool RunOnce(const std::string& binary, const fs::path& recordings, const fs::path& work, const Case& c, Outcome& o) {
  const fs::path dir = work / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (!c.send_file.empty()) fs::copy_file(recordings / c.send_file, dir / c.send_file);
  std::vector<std::string> args = c.args;
  if (!c.recording.empty()) {
    args.insert(args.begin(), {"--rx", (recordings / c.recording).string()});
    o.audio_seconds = AudioSeconds(recordings / c.recording);
  }
  Sample s{};
  const int status = Run(binary, args, dir, s);
  if (status != 0) {
    o.fault = "exit status " + std::to_string(status);
    return false;
  }
  const fs::path product = dir / c.product;
  std::error_code ec;
  const auto bytes = fs::file_size(product, ec);
  if (ec || (c.product_bytes && bytes != c.product_bytes)) {
    o.fault = "no " + c.product + " of the expected size";
    return false;
  }
  if (c.recording.empty()) o.audio_seconds = AudioSeconds(product);
  o.samples.push_back(s);
  return true;
}

// The machine's load average over the last minute: other work running beside the benchmark
// slows it, so the tables say what it was.
std::string LoadAverage() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  char text[64] = {};
  const bool ok = std::fscanf(f, "%63s", text) == 1;
  std::fclose(f);
  return ok ? text : "unknown";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<Case> Cases(const std::vector<int>& rates) {
  std::vector<Case> cases;
  for (const int rate : rates) {
    const std::string r = std::to_string(rate);
    for (const char* key : {"1", "2", "3", "4", "5"}) {
      cases.push_back({std::string("fax ") + key + " receive", rate, std::string("fax-") + key + "-" + r + ".wav", "",
                       {"--headless", "--keys", std::string(key) + "Srx{enter}"}, "rx.480", kFaxFileBytes});
    }
    for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "S"}) {
      cases.push_back({std::string("SSTV ") + key + " receive", rate, std::string("sstv-") + key + "-" + r + ".wav", "",
                       {"--headless", "--keys", std::string("S") + key + "Srx{enter}"}, "rx.stv", kSstvFileBytes});
    }
    if (rate == 48000)
      cases.push_back({"SSTV 2 long", rate, "sstv-2-long-48000.wav", "",
                       {"--headless", "--keys", "S2Srx{enter}"}, "rx.stv", kSstvFileBytes});
    cases.push_back({"fax send", rate, "", "send.480",
                     {"--headless", "--tx", "tx.wav", "--tx-rate", r, "--keys", "Lsend{enter}T"}, "tx.wav", 0});
    for (const char* option : {"1", "2"}) {
      cases.push_back({std::string("SSTV send ") + option, rate, "", "send.stv",
                       {"--headless", "--tx", "tx.wav", "--tx-rate", r, "--keys", std::string("SLsend{enter}T") + option,
                        "BENCH"},
                       "tx.wav", 0});
    }
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: whole_process MORVIK_BINARY RECORDINGS_DIR [--runs N] [--rates R1,R2] [--only TEXT]"
                 " [--against OTHER_BINARY]\n");
    return 2;
  }
  std::vector<std::string> binaries = {fs::absolute(argv[1]).string()};
  const fs::path recordings = fs::absolute(argv[2]);
  int runs = 5;
  std::vector<int> rates = {11025, 48000};
  std::optional<std::string> only;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--runs") runs = std::max(1, std::atoi(value.c_str()));
    else if (name == "--against") binaries.push_back(fs::absolute(value).string());
    else if (name == "--only") only = value;
    else if (name == "--rates") {
      rates.clear();
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t comma = value.find(',', at);
        rates.push_back(std::atoi(value.substr(at, comma - at).c_str()));
        at = comma == std::string::npos ? value.size() : comma + 1;
      }
    }
  }

  // The runs' working directories: under TMPDIR (or /tmp). Every save ends with an fsync, so the
  // disk there shows in the wall times of short recordings; TMPDIR=/dev/shm leaves it out.
  std::string pattern = (fs::temp_directory_path() / "morvik-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("whole_process: mkdtemp");
    return 1;
  }
  const fs::path work = pattern;

  // Round after round, every case once a round (and each binary after the other): a machine
  // whose load changes while the benchmark runs weighs on all cases alike.
  std::vector<Case> cases;
  for (const Case& c : Cases(rates)) {
    if (only && c.label.find(*only) == std::string::npos) continue;
    if (!c.recording.empty() && !fs::exists(recordings / c.recording)) {
      std::printf("%-16s %6d  skipped: no recording %s\n", c.label.c_str(), c.rate, c.recording.c_str());
      continue;
    }
    if (!c.send_file.empty() && !fs::exists(recordings / c.send_file)) {
      std::printf("%-16s %6d  skipped: no picture %s to send\n", c.label.c_str(), c.rate, c.send_file.c_str());
      continue;
    }
    cases.push_back(c);
  }
  std::vector<std::vector<Outcome>> outcomes(binaries.size(), std::vector<Outcome>(cases.size()));
  const std::string load_before = LoadAverage();
  for (int round = 0; round < runs; ++round)
    for (std::size_t i = 0; i < cases.size(); ++i)
      for (std::size_t b = 0; b < binaries.size(); ++b)
        if (round == 0 || outcomes[b][i].fault.empty())
          RunOnce(binaries[b], recordings, work, cases[i], outcomes[b][i]);
  const std::string load_after = LoadAverage();

  int failures = 0;
  for (std::size_t b = 0; b < binaries.size(); ++b) {
    if (b > 0) std::printf("\n");
    if (binaries.size() > 1) std::printf("%s\n", binaries[b].c_str());
    std::printf("%d runs a case in %s; wall and CPU times are medians, best is the fastest run's wall time; RSS is\n"
                "the largest of the runs\n", runs,
                work.parent_path().c_str());
    std::printf("load average %s at the start, %s at the end (%ld processors)\n\n", load_before.c_str(),
                load_after.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-16s %6s %9s %10s %12s %9s %9s %8s\n", "case", "rate", "audio s", "wall ms", "x real time",
                "best ms", "CPU ms", "RSS MB");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const Outcome& o = outcomes[b][i];
      if (!o.fault.empty()) {
        std::printf("%-16s %6d  FAILED: %s\n", c.label.c_str(), c.rate, o.fault.c_str());
        ++failures;
        continue;
      }
      std::vector<double> wall, cpu;
      long rss = 0;
      for (const Sample& s : o.samples) {
        wall.push_back(s.wall_seconds);
        cpu.push_back(s.cpu_seconds);
        rss = std::max(rss, s.max_rss_kb);
      }
      const double w = Median(wall);
      std::printf("%-16s %6d %9.1f %10.1f %12.0f %9.1f %9.1f %8.1f\n", c.label.c_str(), c.rate, o.audio_seconds,
                  1e3 * w, o.audio_seconds / w, 1e3 * *std::min_element(wall.begin(), wall.end()), 1e3 * Median(cpu),
                  static_cast<double>(rss) / 1024.0);
    }
  }
  fs::remove_all(work);
  return failures ? 1 : 0;
}
